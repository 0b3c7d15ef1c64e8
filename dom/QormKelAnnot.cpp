// The annotation texts of object nodes: the viewer's name and value, and the
// display type of form fields and annotations.
#include "content/FormUtils.h"
#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"
#include "foundation/miZStrings.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "hft/VellViewUserInterface.h"

namespace {

// Asks the viewer for one kind of annotation text. False covers a missing viewer table, a null
// text, a raise and an answer of 0, so callers cannot tell these apart.
bool viewerText(KelObj const& obj, long page, int32_t kind, BTText* text) {
  if (!gVellViewUserInterfaceHFT || !text) return false;
  uint16_t answer = 0;
  KelObj o = obj;
  int32_t p = static_cast<int32_t>(page);
  if (!inHostFrame([&] { answer = VVUIGetAnnotText(o, p, kind, text); })) return false;
  return answer > 0;
}

// The display type keys by annotation subtype.
struct TypeKey {
  const CLazyAtom* subtype;
  StrIDS key;
};
// Holds the addresses of the lazy atoms; their values are fetched by get() at comparison time, so
// building the table asks for no atom.
const TypeKey kTypeKeys[] = {
    {&Text_K, IDS_ANNOT_TEXT},         {&Link_K, IDS_ANNOT_LINK},         {&Movie_K, IDS_ANNOT_MOVIE},
    {&Sound_K, IDS_ANNOT_SOUND},       {&Stamp_K, IDS_ANNOT_STAMP},       {&Line_K, IDS_ANNOT_LINE},
    {&Square_K, IDS_ANNOT_SQUARE},     {&Circle_K, IDS_ANNOT_CIRCLE},     {&Ink_K, IDS_ANNOT_INK},
    {&StrikeOut_K, IDS_ANNOT_STRIKE},  {&Highlight_K, IDS_ANNOT_HIGHLIGHT}, {&Underline_K, IDS_ANNOT_UNDERLINE},
    {&Squiggly_K, IDS_ANNOT_SQUIGGLY}, {&Popup_K, IDS_ANNOT_POPUP},       {&FileAttachment_K, IDS_ANNOT_FA},
    {&TrapNet_K, IDS_ANNOT_TRAP},      {&FreeText_K, IDS_ANNOT_FREETEXT},
};

}  // namespace

bool QORMKelAnnotHelper::isStructured(KelObj const& obj) { return KelObjIsInStructureTree_SAFE(obj); }

bool QORMKelAnnotHelper::getName(KelObj const& obj, long page, BTText*& text) {
  return viewerText(obj, page, kVVUIAnnotName, text);
}

bool QORMKelAnnotHelper::getValue(KelObj const& obj, long page, BTText*& text) {
  return viewerText(obj, page, kVVUIAnnotValue, text);
}

// Works on a text the caller supplies: for Form it takes the field's type property, for Annot a
// display string chosen by subtype. Other names leave the text alone.
bool QORMKelAnnotHelper::getType(KelObj const& obj, uint16_t name, BTText*& text) {
  if (!text) return false;
  if (name == static_cast<BTAtom>(Form_K)) {
    PDDoc* doc = nullptr;
    KelObj o = obj;
    if (!inHostFrame([&] { doc = PDDocFromKelDoc(KelObjGetDoc(o)); })) return false;
    KelObj annot;
    CPDField* field = nullptr;
    if (!PDAnnotFromKelObj_SAFE(obj, annot) || !PDAnnotToPDField_SAFE(annot, field)) return false;
    char* type = PDFieldGetNamedProperty_SAFE(doc, field, "type");
    if (type) {
      // The write has its own frame and its result is ignored, so a raise still reaches the VSFree
      // below.
      BTText* t = text;
      inHostFrame([&] { BTTextSetPDText(t, type); });
      VSFree(type);
    }
    return true;
  }
  if (name == static_cast<BTAtom>(Annot_K)) {
    BTText* t = text;
    KelObj o = obj;
    inHostFrame([&] {
      BTAtom subtype = KelDictGetName_RAISE(o, Subtype_K);
      // The unknown key stands when the subtype is null or not in the table; a Link subtype, for
      // example, selects IDS_ANNOT_LINK.
      StrIDS key = IDS_ANNOT_UNKNOWN;
      for (const TypeKey& k : kTypeKeys)
        if (subtype != kNullAtom && subtype == k.subtype->get()) key = k.key;
      miGetZStringEx(key, t);
    });
    return false;
  }
  return false;
}

BTText* QORMKelNode::getValue() {
  if (m_kind != kQormKelForm && m_kind != kQormKelAnnot) return nullptr;
  BTText* text = nullptr;
  if (!inHostFrame([&] { text = BTTextNew(); })) return nullptr;
  // The result is ignored: without a viewer answer the new text is returned as it is, not null.
  // Null comes back for other node kinds or when creating the text fails.
  QORMKelAnnotHelper::getValue(static_cast<OPAQUE_64_BITS>(*this), m_page, text);
  return text;
}
