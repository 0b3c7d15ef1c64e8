/*
 * Reads, edits and searches a document's structure tree through host calls, and keeps host raises
 * from jumping over C++ scopes. Thin wrappers turn a raise into an exception or into a default
 * value, while the _RAISE helpers let it pass and so have to run inside a caller's frame. The
 * utilities build on these: a search yields a kid index, the index yields the kid's reference, and
 * the reference yields its page. The counting code walks the tree with its own stack and a set of
 * visited elements, entering a frame separately for each look-up.
 */
#include "foundation/CPDSEditUtil.h"

#include <set>
#include <utility>
#include <vector>

#include "foundation/CSmartPDPage.h"
#include "foundation/miAtoms.h"

namespace {

// A call under the _SAFE contract: the default on a raise.
template <class R, class F>
R safely(R fallback, F&& call) {
  // The value travels through the captured variable, because the frame itself reports just whether
  // the block completed. A return inside call leaves that lambda and not this function, which is
  // why the searches below can return an index from within their loops. Callers cannot tell a
  // raise from a real result equal to the fallback.
  R result = fallback;
  if (!inHostFrame([&] { result = call(); })) return fallback;
  return result;
}

// The null object into an out argument a raise interrupted.
void clearOut(KelObj* out) {
  // Out arguments may be null, so the pointer is tested before it is written.
  if (out) *out = KelNewNull();
}

}  // namespace

// ============================================================================
// Structure reads
// ============================================================================

uint16_t PDDocGetStructTreeRoot_THROW(PDDoc* doc, KelObj* root) {
  return throwingResult([&] { return PDDocGetStructTreeRoot(doc, root); });
}

int32_t PDSTreeRootGetNumKids_SAFE(const KelObj& root) {
  // A raise counts as no kids, so a loop bounded by this number does not run.
  return safely<int32_t>(0, [&] { return PDSTreeRootGetNumKids(root); });
}

void PDSTreeRootGetKid_THROW(const KelObj& root, int32_t index, KelObj* kid) {
  throwingResult([&] { PDSTreeRootGetKid(root, index, kid); });
}

uint16_t PDSTreeRootGetRoleMap_SAFE(const KelObj& root, KelObj* roleMap) {
  uint16_t found = 0;
  // This does not go through safely because two things need resetting after a raise: the return
  // value and the object behind roleMap, which the host may already have written.
  if (!inHostFrame([&] { found = PDSTreeRootGetRoleMap(root, roleMap); })) {
    clearOut(roleMap);
    return 0;
  }
  return found;
}

uint16_t PDSTreeRootGetClassMap_SAFE(const KelObj& root, KelObj* classMap) {
  uint16_t found = 0;
  // As with the role map, a raise ends in 0 and a null classMap, so a caller sees the same result
  // as for a tree without a class map.
  if (!inHostFrame([&] { found = PDSTreeRootGetClassMap(root, classMap); })) {
    clearOut(classMap);
    return 0;
  }
  return found;
}

uint16_t PDSTreeRootGetElementFromID_THROW(const KelObj& root, const char* id, int32_t length, KelObj* element) {
  return throwingResult([&] { return PDSTreeRootGetElementFromID(root, id, length, element); });
}

BTAtom PDSElementGetType_SAFE(const KelObj& element) {
  // kNullAtom stands for a raise here, so compare the result with it before using it as a type.
  return safely<BTAtom>(kNullAtom, [&] { return PDSElementGetType(element); });
}

void PDSElementGetParent_THROW(const KelObj& element, KelObj* parent, uint16_t* parentIsRoot) {
  throwingResult([&] { PDSElementGetParent(element, parent, parentIsRoot); });
}

int32_t PDSElementGetNumAttrObjs_SAFE(const KelObj& element) {
  return safely<int32_t>(0, [&] { return PDSElementGetNumAttrObjs(element); });
}

int32_t PDSElementGetAttrObj_THROW(const KelObj& element, int32_t index, KelObj* attrObj) {
  return throwingResult([&] { return PDSElementGetAttrObj(element, index, attrObj); });
}

int32_t PDSElementGetNumKids_SAFE(const KelObj& element) {
  return safely<int32_t>(0, [&] { return PDSElementGetNumKids(element); });
}

uint16_t PDSElementGetStructTreeRoot_THROW(const KelObj& element, KelObj* root) {
  return throwingResult([&] { return PDSElementGetStructTreeRoot(element, root); });
}

BTAtom PDSAttrObjGetOwner_SAFE(const KelObj& attrObj) {
  return safely<BTAtom>(kNullAtom, [&] { return PDSAttrObjGetOwner(attrObj); });
}

void PDSMCGetParent_THROW(PDEContainer* container, const KelObj& streamObj, KelObj* parent) {
  // The argument order changes here: this wrapper takes the container first, the host call takes
  // the stream object first.
  throwingResult([&] { PDSMCGetParent(streamObj, container, parent); });
}

void PDSOBJGetParent_THROW(const KelObj& obj, KelObj* parent) {
  throwingResult([&] { PDSOBJGetParent(obj, parent); });
}

BTAtom PDSRoleMapGetDirectMap_THROW(const KelObj& roleMap, BTAtom type) {
  return throwingResult([&] { return PDSRoleMapGetDirectMap(roleMap, type); });
}

BTAtom PDSElementGetKidEx_THROW(const KelObj& element, int32_t index, KelObj* kid, int32_t* mcid, void** pointer,
                                KelObj* owner) {
  // The returned atom tells which kind of kid was found, and so which out argument matters.
  // PDSMCGetKidID_SAFE, for example, reads the MCID just when the kind is MC_K.
  return throwingResult([&] { return PDSElementGetKidEx(element, index, kid, mcid, pointer, owner); });
}

// ============================================================================
// Structure writes
// ============================================================================

void PDDocCreateStructTreeRoot_THROW(PDDoc* doc, KelObj* root) {
  // The write wrappers undo nothing themselves. A caller that makes several edits in a row has to
  // deal with the earlier ones when a later one throws.
  throwingResult([&] { PDDocCreateStructTreeRoot(doc, root); });
}
void PDDocRemoveStructTreeRoot_THROW(PDDoc* doc) {
  throwingResult([&] { PDDocRemoveStructTreeRoot(doc); });
}
void PDSTreeRootInsertKid_THROW(const KelObj& root, const KelObj& kid, int32_t index) {
  // The host takes the kid before the index, while PDSTreeRootGetKid takes the index before its
  // out argument.
  throwingResult([&] { PDSTreeRootInsertKid(root, kid, index); });
}
void PDSTreeRootRemoveKid_THROW(const KelObj& root, const KelObj& kid) {
  throwingResult([&] { PDSTreeRootRemoveKid(root, kid); });
}
void PDSTreeRootReplaceKid_THROW(const KelObj& root, const KelObj& oldKid, const KelObj& newKid) {
  throwingResult([&] { PDSTreeRootReplaceKid(root, oldKid, newKid); });
}
void PDSTreeRootCreateRoleMap_THROW(const KelObj& root, KelObj* roleMap) {
  throwingResult([&] { PDSTreeRootCreateRoleMap(root, roleMap); });
}
void PDSTreeRootRemoveRoleMap_THROW(const KelObj& root) {
  throwingResult([&] { PDSTreeRootRemoveRoleMap(root); });
}
void PDSTreeRootCreateClassMap_THROW(const KelObj& root, KelObj* classMap) {
  throwingResult([&] { PDSTreeRootCreateClassMap(root, classMap); });
}
void PDSTreeRootRemoveClassMap_THROW(const KelObj& root) {
  throwingResult([&] { PDSTreeRootRemoveClassMap(root); });
}
void PDSElementCreate_THROW(PDDoc* doc, KelObj* element) {
  throwingResult([&] { PDSElementCreate(doc, element); });
}
void PDSElementSetType_THROW(const KelObj& element, BTAtom type) {
  throwingResult([&] { PDSElementSetType(element, type); });
}
void PDSElementAddAttrObj_THROW(const KelObj& element, const KelObj& attrObj) {
  throwingResult([&] { PDSElementAddAttrObj(element, attrObj); });
}
void PDSElementRemoveAttrObj_THROW(const KelObj& element, const KelObj& attrObj) {
  throwingResult([&] { PDSElementRemoveAttrObj(element, attrObj); });
}
void PDSElementAddClass_THROW(const KelObj& element, BTAtom classAtom) {
  throwingResult([&] { PDSElementAddClass(element, classAtom); });
}
void PDSElementRemoveClass_THROW(const KelObj& element, BTAtom classAtom) {
  throwingResult([&] { PDSElementRemoveClass(element, classAtom); });
}
void PDSElementInsertKid_THROW(const KelObj& element, const KelObj& kid, int32_t index) {
  throwingResult([&] { PDSElementInsertKid(element, kid, index); });
}
void PDSElementInsertMCAsKid_THROW(const KelObj& element, const KelObj& streamObj, PDEContainer* container,
                                   int32_t index) {
  // Marked content is named by the pair of its stream object and its container, so the two must
  // belong together. Removing and replacing such a kid use the same pair.
  throwingResult([&] { PDSElementInsertMCAsKid(element, streamObj, container, index); });
}
void PDSElementInsertOBJAsKid_THROW(const KelObj& element, const KelObj& pageObj, const KelObj& obj,
                                    int32_t index) {
  throwingResult([&] { PDSElementInsertOBJAsKid(element, pageObj, obj, index); });
}
void PDSElementRemoveKid_THROW(const KelObj& element, const KelObj& kid) {
  throwingResult([&] { PDSElementRemoveKid(element, kid); });
}
void PDSElementRemoveKidMC_THROW(const KelObj& element, const KelObj& streamObj, PDEContainer* container) {
  throwingResult([&] { PDSElementRemoveKidMC(element, streamObj, container); });
}
void PDSElementReplaceKid_THROW(const KelObj& element, const KelObj& oldKid, const KelObj& newKid) {
  throwingResult([&] { PDSElementReplaceKid(element, oldKid, newKid); });
}
void PDSElementReplaceKidMC_THROW(const KelObj& element, const KelObj& oldStreamObj, PDEContainer* oldContainer,
                                  const KelObj& newStreamObj, PDEContainer* newContainer) {
  // Two pairs are passed, first the old stream and container, then the new ones. The types are the
  // same in both, so the compiler will not notice a swap.
  throwingResult([&] { PDSElementReplaceKidMC(element, oldStreamObj, oldContainer, newStreamObj, newContainer); });
}
void PDSElementReplaceKidOBJ_THROW(const KelObj& element, const KelObj& oldObj, const KelObj& newObj,
                                   const KelObj& newPageObj) {
  // The page comes last and belongs to the new object, whereas PDSElementInsertOBJAsKid takes the
  // page before the object.
  throwingResult([&] { PDSElementReplaceKidOBJ(element, oldObj, newObj, newPageObj); });
}
void PDSElementRemoveKidOBJ_THROW(const KelObj& element, const KelObj& obj) {
  throwingResult([&] { PDSElementRemoveKidOBJ(element, obj); });
}
void PDSElementInsertMCAsKidEx_THROW(const KelObj& element, const KelObj& pageObj, PDEContainer* container,
                                     int32_t index, const KelObj& streamObj, const KelObj& owner) {
  throwingResult([&] { PDSElementInsertMCAsKidEx(element, pageObj, container, index, streamObj, owner); });
}
void PDSRoleMapMap_THROW(const KelObj& roleMap, BTAtom source, BTAtom target) {
  throwingResult([&] { PDSRoleMapMap(roleMap, source, target); });
}
void PDSRoleMapUnMapSrc_THROW(const KelObj& roleMap, BTAtom source, BTAtom target) {
  throwingResult([&] { PDSRoleMapUnMapSrc(roleMap, source, target); });
}
void PDSRoleMapUnMapDst_THROW(const KelObj& roleMap, BTAtom target) {
  throwingResult([&] { PDSRoleMapUnMapDst(roleMap, target); });
}
void PDSClassMapAddAttrObj_THROW(const KelObj& classMap, BTAtom classAtom, const KelObj& attrObj) {
  throwingResult([&] { PDSClassMapAddAttrObj(classMap, classAtom, attrObj); });
}
void PDSClassMapRemoveClass_THROW(const KelObj& classMap, BTAtom classAtom) {
  throwingResult([&] { PDSClassMapRemoveClass(classMap, classAtom); });
}
void PDSClassMapRemoveAttrObj_THROW(const KelObj& classMap, BTAtom classAtom, const KelObj& attrObj) {
  throwingResult([&] { PDSClassMapRemoveAttrObj(classMap, classAtom, attrObj); });
}

// ============================================================================
// Structure utilities
// ============================================================================

bool PDDocGetDefaultLanguage_SAFE(PDDoc* doc, KelObj* out) {
  // Cleared before the host is called, so out holds null both when the catalog has no Lang entry
  // and when a raise ends the look-up.
  if (out) *out = KelNewNull();
  bool found = false;
  KelObj lang = KelNewNull();
  hostThrowing([&] {
    KelDoc* kelDoc = PDDocGetKelDoc(doc);
    KelObj catalog = KelDocGetRoot(kelDoc);
    found = KelDictGetIfKnown_RAISE(catalog, Lang_K, &lang);
  });
  // The value goes through a local and reaches out after the frame has completed, so the caller
  // does not see a half-finished read.
  if (found && out) *out = lang;
  return found;
}

bool PDDocIsTaggedPDF_SAFE(PDDoc* doc, KelObj* out) {
  // Every host call inside the frame: a raise before it would jump over the
  // callers' C++ scopes.
  bool tagged = false;
  KelObj root = KelNewNull();
  if (!inHostFrame([&] {
        KelDoc* kelDoc = PDDocGetKelDoc(doc);
        KelObj catalog = KelDocGetRoot(kelDoc);
        // The root is read before the MarkInfo tests, whose early return would otherwise skip it.
        // A catalog with a StructTreeRoot but no MarkInfo therefore gives false and still fills
        // out with the root.
        root = KelDictGet(catalog, StructTreeRoot_K);
        KelObj markInfo = KelDictGet(catalog, MarkInfo_K);
        if (KelObjGetType(markInfo) != kKelDict) return;
        KelObj marked = KelDictGet(markInfo, Marked_K);
        // The type test guards the read: a Marked entry that is missing or is not a boolean counts
        // as not tagged.
        tagged = KelObjGetType(marked) == kKelBoolean && KelBooleanValue(marked) != 0;
      })) {
    clearOut(out);
    return false;
  }
  if (out) *out = root;
  return tagged;
}

bool KelDocGetStructTreeRoot_SAFE(KelDoc* doc, KelObj* out) {
  uint16_t found = 0;
  if (!inHostFrame([&] {
        PDDoc* pdDoc = PDDocFromKelDoc(doc);
        // The host writes straight into out, which is why the raise path has to clear it.
        found = PDDocGetStructTreeRoot(pdDoc, out);
      })) {
    clearOut(out);
    return false;
  }
  return found != 0;
}

void PDSMCRGetPage_THROW(const KelObj& ref, const KelObj& element, KelObj* page) {
  KelObj pg = KelNewNull();
  // The caller's object is set to null first, so after a throw it does not hold an earlier page.
  if (page) *page = pg;
  hostThrowing([&] {
    const int32_t type = KelObjGetType(ref);
    // The reference's own page wins. An integer reference is a bare MCID and has no entries, so
    // its page can come just from the element; a reference of another type skips both look-ups and
    // ends in the raise below.
    if (type == kKelDict) pg = KelDictGet(ref, PDSPage_K);
    // A reference without a page of its own lies on its element's page.
    if ((type == kKelDict || type == kKelInteger) && KelObjGetType(pg) != kKelDict)
      pg = KelDictGet(element, PDSPage_K);
    if (KelObjGetType(pg) != kKelDict) hostRaise(kHostErrNoPage);
  });
  if (page) *page = pg;
}

int32_t PDSMCRGetMCID_THROW(const KelObj& ref) {
  CKelObj r(ref);
  // A kid reference has two forms: a dictionary with an MCID entry, or the MCID itself. The
  // integer 7 and a dictionary whose MCID is 7 both give 7.
  CKelObj v = r.getType() == kKelDict ? CKelDict(r).get(MCID_K) : r;
  return CKelInteger(v).value();
}

bool GetParentTree_RAISE(const KelObj& obj, PDNumTree* tree) {
  // A tree made from the null object is the starting value, so the early returns below leave the
  // caller with that and not with an unset tree.
  PDNumTree t = PDNumTreeFromKelObj(KelNewNull());
  if (tree) *tree = t;
  // The document is taken from the object in the next step, and a null object cannot lead to the
  // document meant, so it stops here.
  if (KelObjGetType(obj) == kKelNull) return false;
  KelDoc* kelDoc = KelObjGetDoc(obj);
  KelObj root = KelNewNull();
  // This look-up has a frame of its own, so a raise in it reads as no structure tree. The calls
  // after it still raise into the caller's frame.
  if (!KelDocGetStructTreeRoot_SAFE(kelDoc, &root)) return false;
  KelObj p = KelDictGet(root, ParentTree_K);
  if (KelObjGetType(p) != kKelDict) return false;
  t = PDNumTreeFromKelObj(p);
  if (tree) *tree = t;
  // Having a ParentTree dictionary is not enough for true; the host must also accept it as a
  // number tree. The tree is stored in either case, so callers go by the return value.
  return PDNumTreeIsValid(t) != 0;
}

CKelObj GetParentTreeEntryForContainer_RAISE(const KelObj& obj, BTAtom key) {
  // The key chooses which entry of obj holds its number in the parent tree. If StructParents is 4,
  // the result is what the tree stores under 4; a missing or non-integer entry gives an empty
  // result.
  KelObj k = KelDictGet(obj, key);
  CKelObj result;
  if (KelObjGetType(k) != kKelInteger) return result;
  const int32_t n = KelIntegerValue(k);
  PDNumTree tree{};
  if (GetParentTree_RAISE(obj, &tree)) {
    // Zero means that the tree has nothing under n. Clearing drops whatever the host may have
    // written through ptr().
    if (PDNumTreeGet(tree, n, result.ptr()) == 0) result.clear();
  }
  return result;
}

CKelObj PDSElementGetDirectKid_RAISE(const KelObj& element, int32_t index) {
  CKelObj result;
  // An element without a K entry has no kids, so the result stays empty for every index.
  if (KelDictKnown(element, PDSKids_K) == 0) return result;
  KelObj k = KelDictGet(element, PDSKids_K);
  if (KelObjGetType(k) == kKelArray) {
    result = KelArrayGet(k, index);
  } else if (index == 0) {
    result = k;
  }
  return result;
}

CKelObj PDSElementGetDirectKid_THROW(const KelObj& element, int32_t index) {
  CKelObj result;
  // The result object lives outside the frame, so the value outlasts the lambda and is returned
  // once the frame has ended.
  hostThrowing([&] { result = PDSElementGetDirectKid_RAISE(element, index); });
  return result;
}

int32_t PDSTreeRootGetKidID_SAFE(const KelObj& root, const KelObj& kid) {
  return safely<int32_t>(-1, [&] {
    // A linear search that returns the first match, counted from 0; -1 means not found, and also
    // that the host raised during the search. With kids A, B and C, looking for C gives 2.
    const int32_t count = PDSTreeRootGetNumKids(root);
    for (int32_t i = 0; i < count; ++i) {
      KelObj k = KelNewNull();
      PDSTreeRootGetKid(root, i, &k);
      if (KelObjEqual(k, kid) != 0) return i;
    }
    return -1;
  });
}

int32_t PDSElementGetKidID_SAFE(const KelObj& element, const KelObj& kid) {
  return safely<int32_t>(-1, [&] {
    const int32_t count = PDSElementGetNumKids(element);
    for (int32_t i = 0; i < count; ++i) {
      KelObj k = KelNewNull();
      const BTAtom kind = PDSElementGetKid(element, i, &k, nullptr, nullptr);
      // Marked-content kids are left out because they are found by number, through
      // PDSMCGetKidID_SAFE. They still take up an index: if kid 0 is marked content and kid 1 is
      // the element sought, the result is 1.
      if ((kind == StructElem_K || kind == OBJR_K) && KelObjEqual(k, kid) != 0) return i;
    }
    return -1;
  });
}

int32_t PDSMCGetKidID_SAFE(const KelObj& element, int32_t mcid) {
  return safely<int32_t>(-1, [&] {
    const int32_t count = PDSElementGetNumKids(element);
    for (int32_t i = 0; i < count; ++i) {
      KelObj k = KelNewNull();
      KelObj owner = KelNewNull();
      // Reset on each pass, so a kid for which the host sets no MCID cannot match through the
      // number of the kid before it.
      int32_t kidMcid = -1;
      const BTAtom kind = PDSElementGetKidEx(element, i, &k, &kidMcid, nullptr, &owner);
      // The kind is tested as well as the number, since the MCID means something just for
      // marked-content kids. The owner is fetched but not compared, so the first kid with this
      // MCID wins whatever stream it lies in.
      if (kind == MC_K && kidMcid == mcid) return i;
    }
    return -1;
  });
}

BTAtom GetAtomValue_RAISE(const KelObj& dict, BTAtom key, int32_t index) {
  KelObj v = KelNewNull();
  if (!KelDictGetIfKnown_RAISE(dict, key, &v)) return kNullAtom;
  if (KelObjGetType(v) == kKelArray) {
    // A negative index has no item either.
    if (index < 0 || index >= KelArrayLength(v)) return kNullAtom;
    return KelNameValue(KelArrayGet(v, index));
  }
  // A lone value acts as a list of one, so index 0 gives it and other indexes give kNullAtom. A
  // caller can count up from 0 until kNullAtom without knowing which form is stored.
  if (index != 0) return kNullAtom;
  return KelNameValue(v);
}

BTAtom GetAtomValue_THROW(const KelObj& dict, BTAtom key, int32_t index) {
  return throwingResult([&] { return GetAtomValue_RAISE(dict, key, index); });
}

int32_t OBJRGetPageNum_SAFE(const KelObj& ref, const KelObj& parent) {
  return safely<int32_t>(-1, [&] {
    KelObj pg = KelNewNull();
    // The page is sought in the reference, then in the parent element. The type test before the
    // first read matters because a kid need not be a dictionary; with no page in either place the
    // result is -1.
    if (KelObjGetType(ref) == kKelDict) pg = KelDictGet(ref, PDSPage_K);
    if (KelObjGetType(pg) != kKelDict) pg = KelDictGet(parent, PDSPage_K);
    if (KelObjGetType(pg) != kKelDict) return -1;
    return PDPageNumFromKelObj(pg);
  });
}

// Two routes lead to the page. The first goes through the structure tree: parent element, index of
// obj among its kids, then the page of the reference at that index. The second reads the page
// entry of an annotation. The result is -1 when neither gives a page, but a raise while the parent
// is looked up is thrown.
int32_t PDSObjGetPageNumber_THROW(const KelObj& obj) {
  int32_t result = -1;
  CKelObj parent;
  hostThrowing([&] { PDSOBJGetParent(obj, parent.ptr()); });
  if (parent.getType() == kKelDict) {
    // The index is used again in PDSElementGetDirectKid_THROW, so both functions must number the
    // kids alike. The second look-up is needed because the search compares the object itself,
    // while the page is read from the reference to it.
    const int32_t i = PDSElementGetKidID_SAFE(parent, obj);
    // Not found among the parent's kids: there is no reference to read.
    if (i >= 0) {
      CKelObj ref = PDSElementGetDirectKid_THROW(parent, i);
      result = OBJRGetPageNum_SAFE(ref, parent);
    }
  }
  // Reached with -1 also when the tree has a reference but no usable page. The dictionary test
  // must come before CKelDict is built from obj.
  if (result == -1 && CKelObj(obj).getType() == kKelDict) {
    CKelDict d(obj);
    KelObj type = KelNewNull();
    if (KelDictGetIfKnown_THROW(obj, Type_K, &type) && CKelObj(type).getType() == kKelName &&
        CKelName(type).value() == Annot_K && d.known(Page_K)) {
      result = PDPageNumFromKelObj_SAFE(d.get(Page_K));
    }
  }
  return result;
}

bool KelObjIsInStructureTree_SAFE(const KelObj& obj) {
  return safely<bool>(false, [&] {
    // A form XObject (a stream) takes part through its dictionary.
    const int32_t type = KelObjGetType(obj);
    if (type != kKelDict && type != kKelStream) return false;
    KelObj v = KelDictGet(obj, StructParent_K);
    // StructParents is tried when StructParent is absent. Presence alone decides, so a value of 0
    // counts as being in the tree.
    if (KelObjGetType(v) == kKelNull) v = KelDictGet(obj, StructParents_K);
    return KelObjGetType(v) != kKelNull;
  });
}

bool PDSElementIsTreeRoot_SAFE(const KelObj& obj) {
  return safely<bool>(false, [&] {
    if (KelObjGetType(obj) == kKelNull) return false;
    KelObj root = KelNewNull();
    // A tree root is recognised by being its own root: the host finds the root for obj, and the
    // two must be equal. For an ordinary element the root found is another object, so the answer
    // is false.
    return PDSElementGetStructTreeRoot(obj, &root) != 0 && KelObjEqual(root, obj) != 0;
  });
}

// ---- counting ----

namespace {

// Deeper elements are not followed: the count only serves estimates, and a
// damaged file must not make it endless.
constexpr size_t kMaxCountDepth = 256;

// Ordered by miKelObjLess, since a set needs an order for its keys. It is what stops a loop in the
// tree: an element that is its own descendant is refused the second time.
typedef std::set<KelObj, miKelObjLess> VisitedSet;

// The structure-element kid i of element: false when it is none or its
// look-up raises. Every host call stays inside the frame, so no raise can
// reach the C++ state of the walk.
bool structElemKid(const KelObj& element, uint32_t i, KelObj* out) {
  KelObj kid = KelNewNull();
  BTAtom kind = kNullAtom;
  if (!inHostFrame([&] {
        KelObj k = PDSElementGetDirectKid_RAISE(element, static_cast<int32_t>(i));
        const int32_t type = KelObjGetType(k);
        // Leaves the lambda with kind still kNullAtom, so integer kids, which are bare MCIDs, are
        // turned down by the test after the frame.
        if (type != kKelDict) return;
        KelObj t = KelNewNull();
        if (KelDictGetIfKnown_RAISE(k, Type_K, &t)) {
          kind = KelNameValue(t);
        } else {
          // Type is optional on a structure element, so a dictionary without one is taken as an
          // element.
          kind = StructElem_K;
        }
        kid = k;
      }))
    return false;
  if (kind != StructElem_K) return false;
  *out = kid;
  return true;
}

int32_t kidCount(const KelObj& element) {
  int32_t n = 0;
  // A raise gives 0, so a damaged element is itself counted and its kids are skipped.
  if (!inHostFrame([&] { n = PDSElementGetNumKids(element); })) return 0;
  return n;
}

// Counts element and the elements below it, without recursion: an explicit
// stack of (element, next kid, kid count).
void countTree(const KelObj& element, uint32_t& count, VisitedSet& visited) {
  struct Level {
    KelObj element;
    uint32_t next;
    uint32_t kids;
  };
  std::vector<Level> stack;
  // The start element is marked and counted without a test, so a caller that shares visited
  // between calls must check it first. For an element with kids A and B, where A has a kid C, the
  // count goes 1, then A 2, C 3 and B 4.
  visited.insert(element);
  count = count + 1;
  stack.push_back({element, 0, static_cast<uint32_t>(kidCount(element))});
  while (!stack.empty()) {
    // This reference is good just until the stack changes: pop_back ends the level and push_back
    // may move the storage. The loop therefore does not touch top after either of them.
    Level& top = stack.back();
    if (top.next >= top.kids) {
      stack.pop_back();
      continue;
    }
    // The position advances before the kid is examined, so the continue statements below cannot
    // bring the loop back to the same kid.
    const uint32_t i = top.next++;
    KelObj kid = KelNewNull();
    if (!structElemKid(top.element, i, &kid)) continue;
    if (!visited.insert(kid).second) continue;  // reached before: counted once
    count = count + 1;
    // Comes after the count, so with 256 levels on the stack a further kid is still counted but
    // its own kids are not looked at.
    if (stack.size() >= kMaxCountDepth) continue;
    const uint32_t kids = static_cast<uint32_t>(kidCount(kid));
    stack.push_back({kid, 0, kids});
  }
}

}  // namespace

// Adds to count without resetting it, so totals can be built up over several calls: 5 on entry and
// a tree of 4 elements give 9. The visited set is new on each call, so an element reachable from
// two start elements is counted in both calls.
void PDSElementCountElements(const KelObj& element, uint32_t& count) {
  VisitedSet visited;
  countTree(element, count, visited);
}

uint32_t PDSTreeRootCountElements_SAFE(const KelObj& root) {
  uint32_t count = 0;
  int32_t n = 0;
  if (!inHostFrame([&] { n = PDSTreeRootGetNumKids(root); })) n = 0;
  // One set serves all the root's kids, so an element reachable from two of them is counted once.
  // The root itself is not counted.
  VisitedSet visited;
  for (int32_t i = 0; i < n; ++i) {
    KelObj kid = KelNewNull();
    // A kid whose look-up raises is passed over and the rest are still counted, so the total may
    // be too low but the call does not fail.
    if (!inHostFrame([&] { PDSTreeRootGetKid(root, i, &kid); })) continue;
    // Needed because countTree counts its start element unconditionally; a kid listed twice, or
    // already met below an earlier kid, would otherwise be counted again.
    if (visited.count(kid)) continue;
    countTree(kid, count, visited);
  }
  return count;
}
