// Atoms of the names the plug-in compares and writes (PDF keys, structure types,
// annotation subtypes, node names, private names).
//
// Host atoms exist only once the host's tables are imported, so each name is a
// global that asks the host for its atom the first time it is read and keeps it
// for the rest of the process.
#pragma once

#include "hft/Core.h"

// Pairs one atom string with the host atom cached for it, then declares one global of this class
// for each entry of a macro list. A read goes through get(), which answers from the cache or calls
// lookUpAtom(), and that stores the host's answer in the mutable field for later reads. The same
// list is expanded here into declarations and in miAtoms.cpp into definitions, so a name added to
// it gets both. The first read of a global needs the host's tables in place; constructing one
// doesn't.
class CLazyAtom {
 public:
  // Keeps the pointer without copying the characters and makes no host call. Both are needed for
  // the constinit definitions in miAtoms.cpp: a constructor that asked the host could not run at
  // compile time. The string has to outlive the object, which the literals in the list do.
  constexpr explicit CLazyAtom(const char* name) : m_atom(kNullAtom), m_name(name) {}

  // Asks the host (bare: a raise passes through to the caller's frame), keeps
  // the answer and returns it. A look-up only caches, so it is allowed on a
  // const global too.
  BTAtom lookUpAtom() const;

  // kNullAtom doubles as the sign for "not asked yet". If the host raises during the look-up,
  // m_atom is not assigned, so the next read asks again; the same happens if the answer itself is
  // kNullAtom. Once another value is stored, a read costs one comparison.
  BTAtom get() const { return m_atom != kNullAtom ? m_atom : lookUpAtom(); }
  // Lets a global stand wherever a BTAtom is expected. A plain comparison or argument can
  // therefore be the first read, with the host call and possible raise that come with it. Type
  // deduction does not use this conversion: auto x = Font_K copies the whole object, cache
  // included, so write BTAtom x = Font_K.
  operator BTAtom() const { return get(); }

  // Needs no atom and so makes no host call; it can be used before the host's tables are imported.
  const char* name() const { return m_name; }
  // Tests the cache without filling it, unlike get() or a comparison of the object with an atom.
  bool isLookedUp() const { return m_atom != kNullAtom; }

 private:
  // Mutable because get() and lookUpAtom() are const, yet the first read has to store its answer.
  // It starts as kNullAtom, the value both tests above rely on.
  mutable BTAtom m_atom;
  // Borrowed and not freed here. It is still needed after construction, because the look-up that
  // reads it may come much later.
  const char* m_name;
};

// Global name, atom string.
#define QORM_ATOM_LIST(X) \
    X(CanEdit_K, "CanEdit") \
    X(Annot_K, "Annot") \
    X(Font_K, "Font") \
    X(Resources_K, "Resources") \
    X(Properties_K, "Properties") \
    X(Subtype_K, "Subtype") \
    X(XObject_K, "XObject") \
    X(PieceInfo_K, "PieceInfo") \
    X(Page_K, "P") \
    X(Image_K, "Image") \
    X(PS_K, "PS") \
    X(Type0_K, "Type0") \
    X(Type3_K, "Type3") \
    X(Symbol_K, "Symbol") \
    X(ZapfDingbats_K, "Zapf Dingbats") \
    X(Appearance_K, "AP") \
    X(AppearanceSub_K, "AS") \
    X(Approved_K, "Approved") \
    X(AsIs_K, "AsIs") \
    X(Circle_K, "Circle") \
    X(Confidential_K, "Confidential") \
    X(Departmental_K, "Departmental") \
    X(Draft_K, "Draft") \
    X(Experimental_K, "Experimental") \
    X(Expired_K, "Expired") \
    X(Final_K, "Final") \
    X(ForComment_K, "ForComment") \
    X(ForPublicRelease_K, "ForPublicRelease") \
    X(FreeText_K, "FreeText") \
    X(FileAttachment_K, "FileAttachment") \
    X(Highlight_K, "Highlight") \
    X(Ink_K, "Ink") \
    X(Link_K, "Link") \
    X(Line_K, "Line") \
    X(Movie_K, "Movie") \
    X(Normal_K, "N") \
    X(NotApproved_K, "NotApproved") \
    X(NotForPublicRelease_K, "NotForPublicRelease") \
    X(Popup_K, "Popup") \
    X(Rect_K, "Rect") \
    X(Sold_K, "Sold") \
    X(Square_K, "Square") \
    X(Squiggly_K, "Squiggly") \
    X(Stamp_K, "Stamp") \
    X(StrikeOut_K, "StrikeOut") \
    X(Sound_K, "Sound") \
    X(TopSecret_K, "TopSecret") \
    X(TrapNet_K, "TrapNet") \
    X(Underline_K, "Underline") \
    X(Widget_K, "Widget") \
    X(Attributes_K, "A") \
    X(Alt_K, "Alt") \
    X(ID_K, "ID") \
    X(Lang_K, "Lang") \
    X(MC_K, "MC") \
    X(MCID_K, "MCID") \
    X(MCR_K, "MCR") \
    X(Object_K, "Obj") \
    X(OBJR_K, "OBJR") \
    X(Owner_K, "O") \
    X(PDSPage_K, "Pg") \
    X(Parent_K, "P") \
    X(ParentTree_K, "ParentTree") \
    X(ParentTreeNextKey_K, "ParentTreeNextKey") \
    X(PDSKids_K, "K") \
    X(PDSSubtype_K, "S") \
    X(Revision_K, "R") \
    X(Stream_K, "Stm") \
    X(StreamOwn_K, "StmOwn") \
    X(StructElem_K, "StructElem") \
    X(StructParent_K, "StructParent") \
    X(StructParents_K, "StructParents") \
    X(StructTreeRoot_K, "StructTreeRoot") \
    X(Title_K, "T") \
    X(Type_K, "Type") \
    X(Article_K, "Art") \
    X(BibEntry_K, "BibEntry") \
    X(BlockQuote_K, "BlockQuote") \
    X(Caption_K, "Caption") \
    X(Code_K, "Code") \
    X(Div_K, "Div") \
    X(Figure_K, "Figure") \
    X(Form_K, "Form") \
    X(Formula_K, "Formula") \
    X(Heading_K, "H") \
    X(H1_K, "H1") \
    X(H2_K, "H2") \
    X(H3_K, "H3") \
    X(H4_K, "H4") \
    X(H5_K, "H5") \
    X(H6_K, "H6") \
    X(Index_K, "Index") \
    X(List_K, "L") \
    X(Lbl_K, "Lbl") \
    X(LBody_K, "LBody") \
    X(LI_K, "LI") \
    X(NonStruct_K, "NonStruct") \
    X(Note_K, "Note") \
    X(Paragraph_K, "P") \
    X(Part_K, "Part") \
    X(Quote_K, "Quote") \
    X(Reference_K, "Reference") \
    X(Sect_K, "Sect") \
    X(Span_K, "Span") \
    X(StructureRoot_K, "StructureRoot") \
    X(Table_K, "Table") \
    X(TD_K, "TD") \
    X(TH_K, "TH") \
    X(TOC_K, "TOC") \
    X(TOCI_K, "TOCI") \
    X(TR_K, "TR") \
    X(MarkInfo_K, "MarkInfo") \
    X(MarkedPDF_K, "MarkedPDF") \
    X(Marked_K, "Marked") \
    X(LastModified_K, "LastModified") \
    X(ActualText_K, "ActualText") \
    X(Artifact_K, "Artifact") \
    X(BR_K, "BR") \
    X(NoWBs_K, "NoWBs") \
    X(ReversedChars_K, "ReversedChars") \
    X(Tab_K, "Tab") \
    X(WB_K, "WB") \
    X(Expansion_K, "E") \
    X(FontSize_K, "FontSize") \
    X(FontWeight_K, "FontWeight") \
    X(FontStyle_K, "FontStyle") \
    X(Italic_K, "Italic") \
    X(FontVariant_K, "FontVariant") \
    X(SmallCaps_K, "SmallCaps") \
    X(InlineMarkup_K, "InlineMarkup") \
    X(Layout_K, "Layout") \
    X(Placement_K, "Placement") \
    X(Inline_K, "Inline") \
    X(AutoTextStyle_K, "AutoTextStyle") \
    X(Ruby_K, "Ruby") \
    X(RB_K, "RB") \
    X(RT_K, "RT") \
    X(RP_K, "RP") \
    X(BBox_K, "BBox") \
    X(Label_K, "Label") \
    X(ListBody_K, "ListBody") \
    X(OptionalContent_K, "OC") \
    X(OCG_K, "OCG") \
    X(OCMD_K, "OCMD") \
    X(OCProperties_K, "OCProperties") \
    X(FormParentTag_K, "FormParentTag") \
    X(PDEContentTag_K, "PDEContentTag") \
    X(ContentOwnerTag_K, "ContentOwnerTag") \
    X(XFormList_K, "XFormList") \
    X(FontColor_K, "FontColor") \
    X(PageRoot_K, "PageRoot") \
    X(ContainingObj_K, "ContainingObj") \
    X(FontConvert_K, "FontConvert") \
    X(DocumentFragmentName_K, "document-fragment") \
    X(CDATASectionName_K, "cdata-section") \
    X(CommentName_K, "comment") \
    X(DocumentName_K, "document") \
    X(TextName_K, "text") \
    X(MCRefName_K, "mc-ref") \
    X(ContentName_K, "content") \
    X(PageName_K, "page") \
    X(SpanLineBreak_K, "SpanLineBreak") \
    X(SpanFontChange_K, "SpanFontChange") \
    X(SpanColourChange_K, "SpanColourChange") \
    X(SpanSizeChange_K, "SpanSizeChange") \
    X(AutoSpan_K, "AutoSpan") \
    X(FontName_K, "FontName") \
    X(FontFamily_K, "FontFamily") \
    X(FontFamilyAlt_K, "FontFamilyAlt") \
    X(FontStretch_K, "FontStretch") \
    X(FontColour_K, "Color") \
    X(FontFamilyClass_K, "FontFamilyClass") \
    X(QormFriend_K, "QormFriend") \
    X(ACCMagic_K, "QormACCMagic") \
    X(SAMagic_K, "QormSAMagic") \
    X(QormBVCabinet_K, "QormBVCabinet") \
    X(QormBVDocument_K, "QormBVDocument") \
    X(V_K, "V") \
    X(Name_K, "Name") \
    X(M_K, "M") \
    X(Kids_K, "Kids") \
    X(Off_K, "Off") \
    X(Opt_K, "Opt") \
    X(AnnotParent_K, "Parent") \
    X(QuadPoints_K, "QuadPoints") \
    X(CharInSelection_K, "CharInSelection") \
    X(PrivateWordBreakFlags_K, "PrivateWordBreakFlags") \
    X(DOMTextSelection_K, "DOMTextSelection") \
    X(Text_K, "Text") \
    X(TagSuspect_K, "TagSuspect") \
    X(Matrix_K, "Matrix") \
    X(NullSpan_K, "NullSpan") \
    X(ParagraphSpan_K, "ParagraphSpan") \
    X(DirectEntrySpan_K, "DirectEntrySpan") \
    X(ClipSpan_K, "ClipSpan") \
    X(ExtraCharSpan_K, "ExtraCharSpan") \
    X(HyphenSpan_K, "HyphenSpan") \
    X(StyleSpan_K, "StyleSpan") \
    X(ArtifactSpan_K, "ArtifactSpan") \
    X(LI_Label_K, "LI_Label") \
    X(LI_Title_K, "LI_Title") \
    X(TOCI_Label_K, "TOCI_Label") \
    X(TOCI_Title_K, "TOCI_Title") \
    X(TOCI_Leader_K, "TOCI_Leader") \
    X(TOCI_Page_K, "TOCI_Page")

// Drops the string, which only the definition needs: X(Font_K, "Font") becomes extern CLazyAtom
// Font_K; in each file that includes this header.
#define QORM_DECLARE_LAZY_ATOM(NAME, STRING) extern CLazyAtom NAME;
// Names in the list must be unique, as each becomes a global, but strings may repeat. Page_K,
// Parent_K and Paragraph_K all carry "P": they are three objects with three caches, and each asks
// the host on its own first read.
QORM_ATOM_LIST(QORM_DECLARE_LAZY_ATOM)
#undef QORM_DECLARE_LAZY_ATOM
