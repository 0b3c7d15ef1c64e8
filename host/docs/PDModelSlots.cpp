// The PDModel table (documents, pages, annotations, number trees) and the
// annotation walk of CoreTool.
#include "host/docs/DocInternal.h"
#include "host/text/HostText.h"
#include "hft/CoreTool.h"
#include "hft/PDModel.h"

namespace host {
namespace docs {

namespace {

// An annotation: a dictionary with a /Subtype name and a /Rect array, or one
// that says /Type /Annot.
bool isAnnotDict(QPDFObjectHandle o) {
  if (!o.isDictionary()) return false;
  QPDFObjectHandle type = o.getKey("/Type");
  // An explicit /Annot type is enough even without /Rect, which is why pdAnnotGetRect still checks
  // the rectangle itself.
  if (type.isName() && type.getName() == "/Annot") return true;
  // /Type is optional in annotations, so << /Subtype /Link /Rect [...] >> is accepted on its
  // shape. Both keys are needed, as /Subtype alone also occurs in fonts and XObjects.
  return o.getKey("/Subtype").isName() && o.getKey("/Rect").isArray();
}

// Entry check for slots that need a real annotation; anything isAnnotDict refuses raises
// kPDErrNotAnnot.
QPDFObjectHandle annotDict(PDAnnot annot) {
  QPDFObjectHandle o = handle(annot);
  if (!isAnnotDict(o)) throw Raise{kPDErrNotAnnot};
  return o;
}

void pdAnnotGetRect(PDAnnot annot, BTFixedRect* rect) {
  if (!rect) throw Raise{kHostErrNullArgument};
  QPDFObjectHandle r = annotDict(annot).getKey("/Rect");
  if (!r.isArray() || r.getArrayNItems() < 4) throw Raise{kKelErrBadType};
  BTFixed v[4];
  // All four numbers are converted before rect is written, so an item that is no number raises
  // with the caller's rectangle unchanged.
  for (int i = 0; i < 4; ++i) v[i] = fixedOf(r.getArrayItem(i));
  // The two corners may be stored in any order, so they are sorted: [100 200 50 80] gives left 50,
  // right 100, bottom 80, top 200.
  rect->left = std::min(v[0], v[2]);
  rect->right = std::max(v[0], v[2]);
  rect->bottom = std::min(v[1], v[3]);
  rect->top = std::max(v[1], v[3]);
}

KelObj pdAnnotGetKelObj(PDAnnot annot) {
  handle(annot);  // stale values raise
  return annot;
}

// A PDAnnot and its KelObj are the same value, so the conversion is just the check.
PDAnnot pdAnnotFromKelObj(KelObj dict) {
  annotDict(dict);
  return dict;
}

PDDoc* pdDocCreate() { return newScratch(); }

void pdDocClose(PDDoc* doc) {
  // Called for its check alone, before anything is closed or counted.
  docRef(doc);
  close(doc);
  countScratchClose();
}

uint32_t pdDocGetFlags(PDDoc* doc) { return docRef(doc).flags; }

// Adds bits and clears none: flags 1 with f 4 become 5. The call is also noted in flagCalls, even
// when it changes no bit.
void pdDocSetFlags(PDDoc* doc, uint32_t f) {
  Doc& d = docRef(doc);
  d.flagCalls.emplace_back(75, f);
  d.flags |= f;
}

// Counterpart of pdDocSetFlags: clears the bits in f, so flags 5 with f 1 become 4, and notes the
// call in the same list.
void pdDocClearFlags(PDDoc* doc, uint32_t f) {
  Doc& d = docRef(doc);
  d.flagCalls.emplace_back(263, f);
  d.flags &= ~f;
}

KelDoc* pdDocGetKelDoc(PDDoc* doc) { return kelDoc(doc); }
int32_t pdDocGetNumPages(PDDoc* doc) { return pageCount(doc); }
PDPage* pdDocAcquirePage(PDDoc* doc, int32_t pageNum) { return acquirePage(doc, pageNum); }
void pdPageRelease(PDPage* page) { releasePage(page); }
PDDoc* pdPageGetDoc(PDPage* page) { return pageDoc(page); }

// The page's dictionary as a value of the page's own document, so it can go straight into the
// kelDict slots.
KelObj pdPageGetKelObj(PDPage* page) {
  PDDoc* doc = pageDoc(page);
  return toKel(doc, pageDict(page));
}

int32_t pdPageNumFromKelObj(KelObj pageDict) {
  // The null value has no document to search, so it answers -1 before docOf is called.
  if (pageDict.a == 0 && pageDict.b == 0) return -1;
  PDDoc* doc = docOf(pageDict);
  return pageNumberOf(doc, handle(pageDict));
}

int16_t pdPageGetRotate(PDPage* page) { return static_cast<int16_t>(rotation(pageDict(page))); }

// A missing or malformed /Annots reads as an empty array, so callers need no special case. That
// array is a fresh one that is not attached to the page; writing to it would not change the page.
QPDFObjectHandle annotsOf(PDPage* page) {
  QPDFObjectHandle a = pageDict(page).getKey("/Annots");
  return a.isArray() ? a : QPDFObjectHandle::newArray();
}

// index counts raw /Annots entries, and the entry is returned whatever its type. pdAnnotFromKelObj
// is the slot that checks it.
PDAnnot pdPageGetAnnot(PDPage* page, int32_t index) {
  PDDoc* doc = pageDoc(page);
  QPDFObjectHandle a = annotsOf(page);
  if (index < 0 || index >= a.getArrayNItems()) throw Raise{kKelErrRange};
  return toKel(doc, a.getArrayItem(index));
}

// Counts every array entry, including those that are no dictionary, so it is the upper bound for
// pdPageGetAnnot's index.
int32_t pdPageGetNumAnnots(PDPage* page) { return annotsOf(page).getArrayNItems(); }

// Goes through effectiveResources with the document instead of reading the page's own /Resources
// key.
KelObj pdPageGetResources(PDPage* page) {
  PDDoc* doc = pageDoc(page);
  return toKel(doc, effectiveResources(doc, pageDict(page)));
}

const char* pdGetHostEncoding() { return host::text::kDocumentEncoding; }

PDDoc* pdDocFromKelDoc(KelDoc* doc) { return pdDoc(doc); }

// A number tree is the value of its root dictionary; anything else is the
// invalid tree {0, 0}.
PDNumTree pdNumTreeFromKelObj(KelObj dict) {
  QPDFObjectHandle o = handle(dict);
  if (!o.isDictionary()) return PDNumTree{0, 0};
  return PDNumTree{dict.a, dict.b};
}

// Every number tree slot resolves its tree here again, since a PDNumTree is just the two numbers
// of a value. root and doc are set only when the answer is true.
bool treeRoot(PDNumTree tree, QPDFObjectHandle* root, PDDoc** doc) {
  KelObj v{tree.a, tree.b};
  if (v == kNullObj) return false;
  QPDFObjectHandle o = handle(v);
  if (!o.isDictionary()) return false;
  *root = o;
  *doc = docOf(v);
  return true;
}

uint16_t pdNumTreeIsValid(PDNumTree tree) {
  QPDFObjectHandle root;
  PDDoc* doc = nullptr;
  return treeRoot(tree, &root, &doc) ? 1 : 0;
}

// Answers 0 both for an invalid tree and for a missing key, and leaves value untouched then. A
// null value pointer turns the call into a test for the key.
uint16_t pdNumTreeGet(PDNumTree tree, int32_t key, KelObj* value) {
  QPDFObjectHandle root;
  PDDoc* doc = nullptr;
  if (!treeRoot(tree, &root, &doc)) return 0;
  QPDFObjectHandle v;
  if (!numberTreeGet(doc, root, key, &v)) return 0;
  if (value) *value = toKel(doc, v);
  return 1;
}

void pdNumTreeEnum(PDNumTree tree, PDNumTreeEnumProc proc, void* clientData) {
  if (!proc) throw Raise{kHostErrNullArgument};
  QPDFObjectHandle root;
  PDDoc* doc = nullptr;
  if (!treeRoot(tree, &root, &doc)) return;
  // cachedLeaves returns a reference into the document's cache, which may be rebuilt when the
  // callback changes the document. The pairs are therefore copied out before the first callback.
  std::vector<std::pair<KelObj, KelObj>> pairs;
  for (const NumLeaf& leaf : cachedLeaves(doc, root)) {
    pairs.emplace_back(toKel(doc, leaf.keyObj), toKel(doc, leaf.value));
  }
  // Pairs come in ascending key order with one pair per key, as numberTreeLeaves leaves them. The
  // key is passed as the integer object from the tree.
  for (const auto& [k, v] : pairs) {
    bool more = true;
    KelObj key = k, value = v;
    callPlugin([&] { more = proc(key, value, clientData); });
    if (!more) return;
  }
}

void ctPageEnumAnnots(PDPage* page, CTAnnotEnumProc proc, void* clientData) {
  if (!proc) throw Raise{kHostErrNullArgument};
  PDDoc* doc = pageDoc(page);
  QPDFObjectHandle a = annotsOf(page);
  std::vector<std::pair<int32_t, KelObj>> annots;
  int n = a.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = a.getArrayItem(i);
    // Entries that are no dictionary are skipped but still use up their index: [dict null dict]
    // reports 0 and 2, so each index also works with pdPageGetAnnot.
    if (item.isDictionary()) annots.emplace_back(i, toKel(doc, item));
  }
  for (const auto& [i, v] : annots) {
    bool more = true;
    KelObj annot = v;
    int32_t index = i;
    // The callback takes the annotation in two parameters, and both receive the same value.
    callPlugin([&] { more = proc(annot, annot, index, clientData); });
    if (!more) return;
  }
}

// PDNumTreeFromKelObj and PDNumTreeFromDict are two selectors for one function.
void registerPDModelSlots() {
  HOST_SLOT(PDAnnotGetRect, pdAnnotGetRect);
  HOST_SLOT(PDAnnotGetKelObj, pdAnnotGetKelObj);
  HOST_SLOT(PDAnnotFromKelObj, pdAnnotFromKelObj);
  HOST_SLOT(PDDocCreate, pdDocCreate);
  HOST_SLOT(PDDocClose, pdDocClose);
  HOST_SLOT(PDDocGetFlags, pdDocGetFlags);
  HOST_SLOT(PDDocSetFlags, pdDocSetFlags);
  HOST_SLOT(PDDocGetKelDoc, pdDocGetKelDoc);
  HOST_SLOT(PDDocGetNumPages, pdDocGetNumPages);
  HOST_SLOT(PDDocAcquirePage, pdDocAcquirePage);
  HOST_SLOT(PDPageRelease, pdPageRelease);
  HOST_SLOT(PDPageGetDoc, pdPageGetDoc);
  HOST_SLOT(PDPageGetKelObj, pdPageGetKelObj);
  HOST_SLOT(PDPageNumFromKelObj, pdPageNumFromKelObj);
  HOST_SLOT(PDPageGetRotate, pdPageGetRotate);
  HOST_SLOT(PDPageGetAnnot, pdPageGetAnnot);
  HOST_SLOT(PDPageGetNumAnnots, pdPageGetNumAnnots);
  HOST_SLOT(PDPageGetResources, pdPageGetResources);
  HOST_SLOT(PDDocClearFlags, pdDocClearFlags);
  HOST_SLOT(PDGetHostEncoding, pdGetHostEncoding);
  HOST_SLOT(PDDocFromKelDoc, pdDocFromKelDoc);
  HOST_SLOT(PDNumTreeFromKelObj, pdNumTreeFromKelObj);
  HOST_SLOT(PDNumTreeFromDict, pdNumTreeFromKelObj);
  HOST_SLOT(PDNumTreeIsValid, pdNumTreeIsValid);
  HOST_SLOT(PDNumTreeGet, pdNumTreeGet);
  HOST_SLOT(PDNumTreeEnum, pdNumTreeEnum);
  HOST_SLOT(CTPageEnumAnnots, ctPageEnumAnnots);
}

}  // namespace

// No reset function here; the area docs-kel passes the one for documents.
HOST_AREA("docs-pdmodel", registerPDModelSlots, nullptr);

}  // namespace docs
}  // namespace host
