/*
 * Turns form-field and annotation nodes into one piece of replacement text each for a text sink.
 * The two node functions collect a name or type label and a value into owned host texts, join them
 * in a third text and pass that to the sink with the rectangle enclosing the node's quads. An
 * unnamed annotation goes through a chain of fallbacks: the stamp table first, then a walk of its
 * appearance stream. During that walk the sink's own collected text is swapped out, so the flush,
 * swap, walk, flush and restore must keep their order.
 */
#include "content/AnnotText.h"

#include "content/FormUtils.h"
#include "dom/QormKel.h"
#include "foundation/CErr.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "foundation/miZStrings.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"
#include "hft/PDFEditRead.h"
#include "hft/PDModel.h"

namespace {

BTText* newEmptyText_THROW() {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNew(); });
  return t;
}

// A null text and a failed host call both count as empty, so callers move on to their next
// fallback instead of stopping.
bool isEmpty_SAFE(BTText* t) {
  uint16_t e = 1;
  if (!t || !inHostFrame([&] { e = BTTextIsEmpty(t); })) return true;
  return e != 0;
}

// A null text to append adds nothing, so the sink's parenthesis and space texts can be passed on
// unchecked.
void append_THROW(BTText* to, BTText* what) {
  if (what) hostThrowing([&] { BTTextCat(to, what); });
}

BTFixedRect enclosingRect(QORMNode& node) {
  QuadVector quads;
  node.getQuads(quads, -1);
  return FixedQuadVectorToEnclosingRect(quads);
}

// The composed text between two line breaks, as the node's own text.
void sendComposed(QORMKelNode& node, CTextAccess& sink, BTText* composed, const BTFixedRect& rect) {
  sink.processLineBreak(kNullAtom);
  sink.processReplacementText(node.getNodeName(), composed, rect, kQormReplOther, false);
  sink.processLineBreak(kNullAtom);
}

// The atom is held by pointer and its get() is called only during the search, not while the table
// is set up.
struct StampKey {
  const CLazyAtom* name;
  StrIDS key;
};
const StampKey kStamps[] = {
    {&Approved_K, IDS_ANNOT_RS_APPROVED},
    {&AsIs_K, IDS_ANNOT_RS_ASIS},
    {&Confidential_K, IDS_ANNOT_RS_CONFIDENTIAL},
    {&Departmental_K, IDS_ANNOT_RS_DEPARTMENTAL},
    {&Draft_K, IDS_ANNOT_RS_DRAFT},
    {&Experimental_K, IDS_ANNOT_RS_EXPERIMENTAL},
    {&Expired_K, IDS_ANNOT_RS_EXPIRED},
    {&Final_K, IDS_ANNOT_RS_FINAL},
    {&ForComment_K, IDS_ANNOT_RS_FORCOMMENT},
    {&ForPublicRelease_K, IDS_ANNOT_RS_FORPUBLICRELEASE},
    {&NotApproved_K, IDS_ANNOT_RS_NOTAPPROVED},
    {&NotForPublicRelease_K, IDS_ANNOT_RS_NOTFORPUBLICRELEASE},
    {&Sold_K, IDS_ANNOT_RS_SOLD},
    {&TopSecret_K, IDS_ANNOT_RS_TOPSECRET},
};

}  // namespace

// The flag is set after the string has been fetched, so a host error in the fetch also answers
// false. A stamp whose name is not in the table answers false too, which sends
// QormNodeProcessAnnot on to the appearance words.
bool KelStampAnnotGetName_SAFE(KelObj annot, BTText* name) {
  if (!name) return false;
  bool found = false;
  bool ok = inHostFrame([&] {
    if (KelDictGetName_RAISE(annot, Subtype_K) != static_cast<BTAtom>(Stamp_K)) return;
    BTAtom n = KelDictGetName_RAISE(annot, Name_K);
    if (n == kNullAtom) return;
    for (const StampKey& s : kStamps)
      if (n == s.name->get()) {
        miGetZStringEx(s.key, name);
        found = true;
        return;
      }
  });
  return ok && found;
}

// If /N is a dictionary and /AS is /On, the result is the stream stored under /On in /N. A missing
// or non-name /AS gives no appearance, as no state is picked by default.
bool AnnotGetAppearance_SAFE(KelObj annot, KelObj& appearance) {
  KelObj found = KelNullObject();
  bool ok = inHostFrame([&] {
    KelObj ap = KelDictGet(annot, Appearance_K);
    if (KelObjGetType(ap) != kKelDictType) return;
    KelObj n = KelDictGet(ap, Normal_K);
    if (KelObjGetType(n) == kKelStreamType) {
      found = n;
      return;
    }
    if (KelObjGetType(n) != kKelDictType) return;
    KelObj as = KelDictGet(annot, AppearanceSub_K);
    if (KelObjGetType(as) != kKelNameType) return;
    KelObj s = KelDictGet(n, KelNameValue(as));
    if (KelObjGetType(s) == kKelStreamType) found = s;
  });
  // The output is written on every path, and after a host error it is the null object rather than
  // a half-finished find.
  appearance = ok ? found : KelNullObject();
  return ok && KelObjGetType(appearance) == kKelStreamType;
}

bool OBJRProcessContent_THROW(KelObj obj, uint16_t tag, long page, CTextAccess& sink) {
  if (page == -1 || kelType_THROW(obj) != kKelDictType) return false;
  // /Type is optional in annotation dictionaries.
  KelObj type = kelDictGet_THROW(obj, Type_K);
  if (kelType_THROW(type) != kKelNullType &&
      (kelType_THROW(type) != kKelNameType || kelName_THROW(type) != static_cast<BTAtom>(Annot_K)))
    return false;
  KelObj appearance;
  if (!AnnotGetAppearance_SAFE(obj, appearance)) return false;
  // Declared ahead of the content so that it is destroyed after it: the page whose resources may
  // be borrowed below outlives the walk.
  CSmartPDPage holder;
  KelObj resources = KelNullObject();
  bool ok = inHostFrame([&] { resources = KelDictGet(appearance, Resources_K); });
  if (!ok) return false;
  // An appearance stream without its own resources uses those of the page it is shown on, so that
  // the names in the stream can still be looked up.
  if (kelType_SAFE(resources) == kKelNullType) {
    PDDoc* doc = nullptr;
    if (!inHostFrame([&] { doc = PDDocFromKelDoc(KelObjGetDoc(obj)); })) return false;
    holder.AssignPage(doc, static_cast<int32_t>(page));
    PDPage* p = holder.page();
    if (!inHostFrame([&] { resources = KelDictGet(PDPageGetKelObj(p), Resources_K); })) return false;
  }
  PDEContent* content = nullptr;
  if (!inHostFrame([&] { content = PDEContentCreateFromKelObj(&appearance, &resources); }) || !content) return false;
  QormHeldContent held{content};
  PDEElementEnumTextPriv(tag, reinterpret_cast<PDEElement*>(content), false, sink);
  sink.processLineBreak(tag);
  // True means that the walk took place, even if it met no words.
  return true;
}

void QormNodeProcessForm(QORMKelNode& node, CTextAccess& sink, bool labels, bool includeHidden) {
  if (node.kind() != kQormKelForm) return;
  BTText* space = sink.getSpaceText();
  QormOwnedText name(newEmptyText_THROW());
  QormOwnedText value(newEmptyText_THROW());
  sink.setHardBreak();
  BTFixedRect rect = enclosingRect(node);
  KelObj obj = static_cast<OPAQUE_64_BITS>(node);
  long page = node.getPageNum();
  CPDField* field = nullptr;
  KelAnnotToPDField_SAFE(obj, field);
  // If no field was found the pointer is null and the hidden test answers false, so such a node is
  // treated as visible. A hidden field leaves one space in its place, without the line breaks that
  // sendComposed adds.
  if (!includeHidden && PDFieldIsHidden_SAFE(static_cast<PDDoc*>(node), field)) {
    if (space) sink.processReplacementText(node.getNodeName(), space, rect, kQormReplOther, false);
    return;
  }
  if (labels) {
    QORMKelAnnotHelper::getName(obj, page, name.text);
    if (isEmpty_SAFE(name.text)) QORMKelAnnotHelper::getType(obj, Form_K, name.text);
  }
  QORMKelAnnotHelper::getValue(obj, page, value.text);
  // The helper found no value, so the field view is asked. Passing false keeps the plain view from
  // returning the node's text content; it then gives an empty text.
  if (isEmpty_SAFE(value.text)) {
    CFormObj* view = QormNodeToCFormObj(&node);
    // Deletes the view even when getValue throws.
    struct Delete {
      CFormObj* v;
      ~Delete() { delete v; }
    } del{view};
    bool answered = false;
    value.reset(view->getValue(false, answered));
  }
  // With labels on, name City and value Rome give "(City) Rome", if the sink's texts are plain
  // parentheses and a space. An empty name drops the parentheses and the space as well, and an
  // empty result is still sent.
  QormOwnedText composed(newEmptyText_THROW());
  if (labels && !isEmpty_SAFE(name.text)) {
    append_THROW(composed.text, sink.getOpenParenthesis());
    append_THROW(composed.text, name.text);
    append_THROW(composed.text, sink.getCloseParenthesis());
    append_THROW(composed.text, space);
  }
  if (!isEmpty_SAFE(value.text)) append_THROW(composed.text, value.text);
  sendComposed(node, sink, composed.text, rect);
}

namespace {

// Gathers the words of the annotation's appearance into contents. The pending
// words of the page are delivered before the swap and the appearance's own
// after it, so none lands on the wrong side; the sink gets its collected text back on
// every path, and the contents text is given back only once the sink no
// longer holds it.
void appearanceWordsInto(QormOwnedText& contents, KelObj obj, long page, CTextAccess& sink) {
  // The annotation's text stands apart from the page's words: the line break
  // that would follow them ends the pending word before it is flushed.
  sink.processLineBreak(kNullAtom);
  sink.endWordAccess();
  BTText* saved = sink.m_collected;
  // Ownership moves to the sink for the length of the walk, so the text never has two owners.
  sink.m_collected = contents.release();
  struct PutBack {
    CTextAccess& sink;
    BTText* saved;
    QormOwnedText& contents;
    ~PutBack() {
      // Takes whatever text the sink holds by now, so it does not matter whether the walk kept the
      // same object.
      contents.reset(sink.m_collected);
      sink.m_collected = saved;
    }
  } putBack{sink, saved, contents};
  OBJRProcessContent_THROW(obj, Annot_K, page, sink);
  sink.endWordAccess();
}

}  // namespace

void QormNodeProcessAnnot(QORMKelNode& node, CTextAccess& sink, bool labels) {
  if (node.kind() != kQormKelAnnot) return;
  BTText* space = sink.getSpaceText();
  QormOwnedText name(newEmptyText_THROW());
  QormOwnedText contents(newEmptyText_THROW());
  long page = node.getPageNum();
  KelObj obj = static_cast<OPAQUE_64_BITS>(node);
  sink.setHardBreak();
  BTFixedRect rect = enclosingRect(node);
  QORMKelAnnotHelper::getName(obj, page, name.text);
  if (!isEmpty_SAFE(name.text)) {
    QORMKelAnnotHelper::getValue(obj, page, contents.text);
  } else {
    // The type label stands in for the missing name, so from here on the annotation counts as
    // named when labels are on.
    if (labels) QORMKelAnnotHelper::getType(obj, Annot_K, name.text);
    if (!KelStampAnnotGetName_SAFE(obj, contents.text)) appearanceWordsInto(contents, obj, page, sink);
  }
  QormOwnedText composed(newEmptyText_THROW());
  // The parentheses enclose name and contents together, unlike in the form case, where they
  // enclose the name alone. Name Note with contents "see above" gives "(Note see above)".
  if (labels) append_THROW(composed.text, sink.getOpenParenthesis());
  bool named = !isEmpty_SAFE(name.text);
  if (named) append_THROW(composed.text, name.text);
  if (!isEmpty_SAFE(contents.text)) {
    if (named) append_THROW(composed.text, space);
    append_THROW(composed.text, contents.text);
  }
  if (labels) append_THROW(composed.text, sink.getCloseParenthesis());
  sendComposed(node, sink, composed.text, rect);
}
