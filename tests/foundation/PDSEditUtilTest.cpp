/*
 * Checks the functions that read, write and search a PDF's structure tree, both on sample
 * documents and while the host raises errors on purpose. Tests open a sample or build a small
 * document, call the functions and compare the objects, atoms, counts and page numbers that come
 * back. Errors are planted by naming a host table and a slot number, and the tests then look at
 * what reaches the caller. The `_THROW` calls are expected to turn a host raise into a C++
 * exception, the `_SAFE` calls mostly into a default answer, and the `_RAISE` calls need a host
 * frame around them. Planted errors are process-wide test state, so tests clear them before going
 * on to calls that should succeed.
 */
#include <functional>
#include <string>
#include <vector>

#include "ObjectsTestSupport.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"

namespace {

using host::testpdf::TestPdfBuilder;
using qormtest::kInjected;
using qormtest::sameWords;
using qormtest::thrownCode;

// The tagged sample: its structure objects by role.
struct Tagged {
  // The handles below refer to objects of this document, so they mean nothing once it is closed.
  PDDoc* doc = nullptr;
  CKelObj catalog, root, document, pa, pb, link, figure, annot, page1, page2, form;
};

// Adds to the shared object fixture a walk through the tagged sample, so that tests can name its
// parts instead of repeating index paths.
class StructTest : public qormtest::ObjectsTest {
 protected:
  // Depends on the sample's layout: the root's first kid is the document element, whose kids 0 to
  // 3 are the two paragraphs, the link and the figure. The annotation is reached through `Obj` of
  // the link's second kid, and the two pages through `Pg` of a paragraph and of the figure.
  // Reordering the kids in the sample would break nearly all tests that use these names.
  Tagged tagged() {
    Tagged t;
    t.doc = open(host::testpdf::taggedSample());
    t.catalog = catalog(t.doc);
    t.root = at(t.catalog, "StructTreeRoot");
    t.document = item(at(t.root, "K"), 0);
    CKelObj kids = at(t.document, "K");
    t.pa = item(kids, 0);
    t.pb = item(kids, 1);
    t.link = item(kids, 2);
    t.figure = item(kids, 3);
    t.annot = at(item(at(t.link, "K"), 1), "Obj");
    t.page1 = at(t.pa, "Pg");
    t.page2 = at(t.figure, "Pg");
    t.form = at(at(at(t.page2, "Resources"), "XObject"), "Fm1");
    return t;
  }
};

// ============================================================================
// Structure reads and writes
// ============================================================================

TEST_F(StructTest, ReadsAnswerWhatTheStructureHolds) {
  Tagged t = tagged();
  KelObj out = KelNewNull();
  EXPECT_NE(PDDocGetStructTreeRoot_THROW(t.doc, &out), 0);
  EXPECT_TRUE(sameWords(out, t.root));
  EXPECT_EQ(PDSTreeRootGetNumKids_SAFE(t.root), 1);
  PDSTreeRootGetKid_THROW(t.root, 0, &out);
  EXPECT_TRUE(sameWords(out, t.document));
  EXPECT_NE(PDSTreeRootGetRoleMap_SAFE(t.root, &out), 0);
  EXPECT_TRUE(sameWords(out, at(t.root, "RoleMap")));
  EXPECT_NE(PDSTreeRootGetClassMap_SAFE(t.root, &out), 0);
  EXPECT_TRUE(sameWords(out, at(t.root, "ClassMap")));
  EXPECT_NE(PDSTreeRootGetElementFromID_THROW(t.root, "p-one", 5, &out), 0);
  EXPECT_TRUE(sameWords(out, t.pa));

  EXPECT_EQ(PDSElementGetType_SAFE(t.figure), Figure_K.get());
  // The flag tells a parent that is the tree root from one that is an element. The document
  // element sets it and the paragraph, whose parent is the document element, resets it to 0, so
  // the second call also shows that the old value is overwritten.
  uint16_t isRoot = 0;
  PDSElementGetParent_THROW(t.document, &out, &isRoot);
  EXPECT_TRUE(sameWords(out, t.root));
  EXPECT_NE(isRoot, 0);
  PDSElementGetParent_THROW(t.pa, &out, &isRoot);
  EXPECT_TRUE(sameWords(out, t.document));
  EXPECT_EQ(isRoot, 0);
  EXPECT_EQ(PDSElementGetNumAttrObjs_SAFE(t.figure), 2);  // the revision number is skipped
  PDSElementGetAttrObj_THROW(t.figure, 0, &out);
  EXPECT_EQ(PDSAttrObjGetOwner_SAFE(out), Layout_K.get());
  EXPECT_EQ(PDSElementGetNumKids_SAFE(t.document), 4);
  EXPECT_NE(PDSElementGetStructTreeRoot_THROW(t.figure, &out), 0);
  EXPECT_TRUE(sameWords(out, t.root));
  PDSOBJGetParent_THROW(t.annot, &out);
  EXPECT_TRUE(sameWords(out, t.link));
  EXPECT_EQ(PDSRoleMapGetDirectMap_THROW(at(t.root, "RoleMap"), atom("Custom")), Paragraph_K.get());

  KelObj kid = KelNewNull(), owner = KelNewNull();
  // Starts at a value that is no valid MCID, so the 2 expected below must have been written by the
  // call.
  int32_t mcid = -7;
  // The returned atom gives the kind of kid and thereby which outputs matter: for `MC_K` it is the
  // MCID, for `OBJR_K` the referenced object itself rather than the reference dictionary, and for
  // `StructElem_K` the child element.
  EXPECT_EQ(PDSElementGetKidEx_THROW(t.link, 0, &kid, &mcid, nullptr, &owner), MC_K.get());
  EXPECT_EQ(mcid, 2);
  EXPECT_EQ(PDSElementGetKidEx_THROW(t.link, 1, &kid, &mcid, nullptr, &owner), OBJR_K.get());
  EXPECT_TRUE(sameWords(kid, t.annot));
  EXPECT_EQ(PDSElementGetKidEx_THROW(t.document, 0, &kid, &mcid, nullptr, &owner), StructElem_K.get());
  EXPECT_TRUE(sameWords(kid, t.pa));
  EXPECT_EQ(PDSElementGetKidEx_THROW(t.figure, 1, &kid, &mcid, nullptr, &owner), MC_K.get());
  EXPECT_TRUE(sameWords(owner, KelNewNull()));
}

// The container comes first to the wrapper and second to the host.
KelObj gSeenStream;
PDEContainer* gSeenContainer;
// Takes the place of the host's own procedure, with the stream first and the container second. It
// notes both arguments and returns the stream as the parent, so the test can check the argument
// order and the output with one call.
void recordMCParent(KelObj streamObj, PDEContainer* container, KelObj* parent) {
  gSeenStream = streamObj;
  gSeenContainer = container;
  *parent = streamObj;
}

TEST_F(StructTest, MarkedContentParentSwapsItsFirstTwoArguments) {
  host::setSlotProc("PDSRead", 22, reinterpret_cast<HostProc>(&recordMCParent));
  // The address is made up and must not be dereferenced. That works here because the recording
  // procedure just stores the pointer for comparison.
  PDEContainer* container = reinterpret_cast<PDEContainer*>(0x1234);
  const KelObj stream{7, 9};
  KelObj parent = KelNewNull();
  PDSMCGetParent_THROW(container, stream, &parent);
  EXPECT_TRUE(sameWords(gSeenStream, stream));
  EXPECT_EQ(gSeenContainer, container);
  EXPECT_TRUE(sameWords(parent, stream));
}

TEST_F(StructTest, WritesChangeTheStructure) {
  PDDoc* doc = scratch();
  KelObj root = KelNewNull(), element = KelNewNull(), roleMap = KelNewNull(), classMap = KelNewNull();
  PDDocCreateStructTreeRoot_THROW(doc, &root);
  EXPECT_EQ(CKelObj(root).getType(), kKelDict);
  PDSElementCreate_THROW(doc, &element);
  PDSElementSetType_THROW(element, Paragraph_K);
  EXPECT_EQ(PDSElementGetType_SAFE(element), Paragraph_K.get());
  PDSTreeRootInsertKid_THROW(root, element, 0);
  EXPECT_EQ(PDSTreeRootGetNumKids_SAFE(root), 1);

  PDSElementAddClass_THROW(element, atom("C1"));
  PDSElementAddClass_THROW(element, atom("C2"));
  EXPECT_EQ(CKelArray(at(element, "C")).size(), 2);
  PDSElementRemoveClass_THROW(element, atom("C1"));
  // With C1 gone, C2 has to answer at index 0. `GetAtomValue_THROW` accepts a lone name as well as
  // an array there, so the check does not depend on which form the host leaves in `C`.
  EXPECT_EQ(GetAtomValue_THROW(element, atom("C"), 0), atom("C2"));

  PDSTreeRootCreateRoleMap_THROW(root, &roleMap);
  PDSRoleMapMap_THROW(roleMap, atom("AutoSpan"), Span_K);
  EXPECT_EQ(PDSRoleMapGetDirectMap_THROW(roleMap, atom("AutoSpan")), Span_K.get());
  // A document without a role map hands the null object: nothing happens.
  PDSRoleMapMap_THROW(KelNewNull(), atom("AutoSpan"), Span_K);

  PDSTreeRootCreateClassMap_THROW(root, &classMap);
  CKelDict attrs = kelDoc(doc).newDict(1, false);
  attrs.put(Owner_K, kelDoc(doc).newName(Layout_K, false));
  PDSClassMapAddAttrObj_THROW(classMap, atom("Big"), attrs);
  EXPECT_TRUE(CKelDict(classMap).known(atom("Big")));
  // A null class map is tolerated in the same way as a null role map: the call must return without
  // throwing.
  PDSClassMapAddAttrObj_THROW(KelNewNull(), atom("Big"), attrs);
  PDSClassMapRemoveClass_THROW(classMap, atom("Big"));
  EXPECT_FALSE(CKelDict(classMap).known(atom("Big")));
}

// Runs two tables of calls against planted raises. Calls in the first table must throw the planted
// code; calls in the second must return their fallback. In both, the host's frame depth must end
// where it began.
TEST_F(StructTest, EveryWrapperKeepsItsContractUnderARaise) {
  Tagged t = tagged();
  PDDoc* doc = t.doc;
  const CKelObj root = t.root, el = t.figure, obj = t.annot, rm = at(t.root, "RoleMap"), cm = at(t.root, "ClassMap");
  const KelObj sentinel{0xABCD, 0xEF01};
  KelObj out = sentinel;
  struct ThrowCase {
    const char* name;
    const char* table;
    // Number of the host slot within `table` that the call is expected to go through. A call that
    // used another slot would miss the planted raise and fail the test.
    int sel;
    std::function<void()> call;
  };
  // The arguments need little more than the right type, since the calls are expected to end in the
  // planted raise. That is why a null container, or an element given as its own kid, will do in
  // the table below.
  PDEContainer* c = nullptr;
  const BTAtom a = Paragraph_K;
  KelObj k = KelNewNull();
  int32_t m = 0;
  uint16_t u = 0;
  // The lambdas capture by reference, so `out`, `u`, `m` and `k` are shared by the entries and may
  // hold leftovers from an earlier one. The first table therefore checks thrown codes and frame
  // depth, not outputs.
  const std::vector<ThrowCase> throwing = {
      {"GetStructTreeRoot", "PDSRead", 1, [&] { PDDocGetStructTreeRoot_THROW(doc, &out); }},
      {"TreeRootGetKid", "PDSRead", 3, [&] { PDSTreeRootGetKid_THROW(root, 0, &out); }},
      {"GetElementFromID", "PDSRead", 6, [&] { PDSTreeRootGetElementFromID_THROW(root, "x", 1, &out); }},
      {"GetParent", "PDSRead", 8, [&] { PDSElementGetParent_THROW(el, &out, &u); }},
      {"GetAttrObj", "PDSRead", 12, [&] { PDSElementGetAttrObj_THROW(el, 0, &out); }},
      {"ElementGetRoot", "PDSRead", 20, [&] { PDSElementGetStructTreeRoot_THROW(el, &out); }},
      {"MCGetParent", "PDSRead", 22, [&] { PDSMCGetParent_THROW(c, t.page1, &out); }},
      {"OBJGetParent", "PDSRead", 23, [&] { PDSOBJGetParent_THROW(obj, &out); }},
      {"DirectMap", "PDSRead", 24, [&] { PDSRoleMapGetDirectMap_THROW(rm, a); }},
      {"GetKidEx", "PDSRead", 28, [&] { PDSElementGetKidEx_THROW(el, 0, &out, &m, nullptr, &k); }},
      {"CreateRoot", "PDSWrite", 1, [&] { PDDocCreateStructTreeRoot_THROW(doc, &out); }},
      {"RemoveRoot", "PDSWrite", 2, [&] { PDDocRemoveStructTreeRoot_THROW(doc); }},
      {"RootInsertKid", "PDSWrite", 3, [&] { PDSTreeRootInsertKid_THROW(root, el, 0); }},
      {"RootRemoveKid", "PDSWrite", 4, [&] { PDSTreeRootRemoveKid_THROW(root, el); }},
      {"RootReplaceKid", "PDSWrite", 5, [&] { PDSTreeRootReplaceKid_THROW(root, el, el); }},
      {"CreateRoleMap", "PDSWrite", 6, [&] { PDSTreeRootCreateRoleMap_THROW(root, &out); }},
      {"RemoveRoleMap", "PDSWrite", 7, [&] { PDSTreeRootRemoveRoleMap_THROW(root); }},
      {"CreateClassMap", "PDSWrite", 8, [&] { PDSTreeRootCreateClassMap_THROW(root, &out); }},
      {"RemoveClassMap", "PDSWrite", 9, [&] { PDSTreeRootRemoveClassMap_THROW(root); }},
      {"ElementCreate", "PDSWrite", 10, [&] { PDSElementCreate_THROW(doc, &out); }},
      {"SetType", "PDSWrite", 11, [&] { PDSElementSetType_THROW(el, a); }},
      {"AddAttrObj", "PDSWrite", 14, [&] { PDSElementAddAttrObj_THROW(el, obj); }},
      {"RemoveAttrObj", "PDSWrite", 15, [&] { PDSElementRemoveAttrObj_THROW(el, obj); }},
      {"AddClass", "PDSWrite", 17, [&] { PDSElementAddClass_THROW(el, a); }},
      {"RemoveClass", "PDSWrite", 18, [&] { PDSElementRemoveClass_THROW(el, a); }},
      {"InsertKid", "PDSWrite", 21, [&] { PDSElementInsertKid_THROW(el, el, 0); }},
      {"InsertMCAsKid", "PDSWrite", 22, [&] { PDSElementInsertMCAsKid_THROW(el, t.page1, c, 0); }},
      {"InsertOBJAsKid", "PDSWrite", 23, [&] { PDSElementInsertOBJAsKid_THROW(el, t.page1, obj, 0); }},
      {"RemoveKid", "PDSWrite", 24, [&] { PDSElementRemoveKid_THROW(el, el); }},
      {"RemoveKidMC", "PDSWrite", 25, [&] { PDSElementRemoveKidMC_THROW(el, t.page1, c); }},
      {"ReplaceKid", "PDSWrite", 26, [&] { PDSElementReplaceKid_THROW(el, el, el); }},
      {"ReplaceKidMC", "PDSWrite", 27, [&] { PDSElementReplaceKidMC_THROW(el, t.page1, c, t.page1, c); }},
      {"ReplaceKidOBJ", "PDSWrite", 28, [&] { PDSElementReplaceKidOBJ_THROW(el, obj, obj, t.page1); }},
      {"RoleMapMap", "PDSWrite", 33, [&] { PDSRoleMapMap_THROW(rm, a, a); }},
      {"UnMapSrc", "PDSWrite", 34, [&] { PDSRoleMapUnMapSrc_THROW(rm, a, a); }},
      {"UnMapDst", "PDSWrite", 35, [&] { PDSRoleMapUnMapDst_THROW(rm, a); }},
      {"ClassMapAdd", "PDSWrite", 37, [&] { PDSClassMapAddAttrObj_THROW(cm, a, obj); }},
      {"ClassMapRemoveClass", "PDSWrite", 38, [&] { PDSClassMapRemoveClass_THROW(cm, a); }},
      {"ClassMapRemoveAttr", "PDSWrite", 39, [&] { PDSClassMapRemoveAttrObj_THROW(cm, a, obj); }},
      {"RemoveKidOBJ", "PDSWrite", 42, [&] { PDSElementRemoveKidOBJ_THROW(el, obj); }},
      {"InsertMCAsKidEx", "PDSWrite", 43, [&] { PDSElementInsertMCAsKidEx_THROW(el, t.page1, c, 0, t.page1, obj); }},
  };
  for (const ThrowCase& tc : throwing) {
    SCOPED_TRACE(tc.name);
    // Taken before the call because a raise leaves by a different route than a normal return. If a
    // function failed to remove its own frame on that route, the depth would stay higher and a
    // later raise could land in a frame that no longer exists.
    const int depth = host::frameDepth();
    host::clearInjections();
    host::injectRaise(tc.table, tc.sel, kInjected);
    EXPECT_EQ(thrownCode(tc.call), kInjected);
    EXPECT_EQ(host::callCount(tc.table, tc.sel) > 0, true);
    host::clearInjections();
    EXPECT_EQ(host::frameDepth(), depth);
  }

  struct SafeCase {
    const char* name;
    int sel;
    // Counts, flags and atoms are all widened to `long` so that one signature and one comparison
    // serve the whole table.
    std::function<long()> call;
    long fallback;
  };
  const std::vector<SafeCase> safe = {
      {"NumKids", 2, [&] { return long(PDSTreeRootGetNumKids_SAFE(root)); }, 0},
      {"RoleMap", 4, [&] { return long(PDSTreeRootGetRoleMap_SAFE(root, &out)); }, 0},
      {"ClassMap", 5, [&] { return long(PDSTreeRootGetClassMap_SAFE(root, &out)); }, 0},
      {"RoleMap no out", 4, [&] { return long(PDSTreeRootGetRoleMap_SAFE(root, nullptr)); }, 0},
      {"ClassMap no out", 5, [&] { return long(PDSTreeRootGetClassMap_SAFE(root, nullptr)); }, 0},
      {"GetType", 7, [&] { return long(PDSElementGetType_SAFE(el)); }, kNullAtom},
      {"NumAttrObjs", 11, [&] { return long(PDSElementGetNumAttrObjs_SAFE(el)); }, 0},
      {"ElementNumKids", 16, [&] { return long(PDSElementGetNumKids_SAFE(el)); }, 0},
      {"Owner", 21, [&] { return long(PDSAttrObjGetOwner_SAFE(at(el, "A"))); }, kNullAtom},
  };
  for (const SafeCase& sc : safe) {
    SCOPED_TRACE(sc.name);
    const int depth = host::frameDepth();
    // Reset for each case, so that a null found afterwards was written by this call and not by the
    // one before.
    out = sentinel;
    host::clearInjections();
    host::injectRaise("PDSRead", sc.sel, kInjected);
    EXPECT_EQ(sc.call(), sc.fallback);
    host::clearInjections();
    EXPECT_EQ(host::frameDepth(), depth);
    if (sc.sel == 4 || sc.sel == 5) {
      // Both sides are booleans. For "RoleMap" the search for "no out" finds nothing, so the right
      // side is true and `out` must have been set to null. For "RoleMap no out" it finds a match
      // at position 8, so the right side is false: the function got a null pointer and `out` must
      // still hold the sentinel.
      EXPECT_EQ(sameWords(out, KelNewNull()), std::string(sc.name).find("no out") == std::string::npos);
    }
  }
  // Objects the host rejects get the defaults too.
  const CKelObj integer = kelDoc(doc).newInteger(1, false);
  EXPECT_EQ(PDSElementGetType_SAFE(integer), kNullAtom);
  EXPECT_EQ(PDSTreeRootGetNumKids_SAFE(integer), 0);
  EXPECT_EQ(PDSAttrObjGetOwner_SAFE(t.pa), kNullAtom);  // no /O: skipped by callers
}

// ============================================================================
// Structure utilities
// ============================================================================

TEST_F(StructTest, DocumentLevelQuestions) {
  Tagged t = tagged();
  PDDoc* plain = open(host::testpdf::plainSample());
  PDDoc* damaged = open(host::testpdf::damagedSample());
  KelObj out = {1, 1};

  EXPECT_TRUE(PDDocGetDefaultLanguage_SAFE(t.doc, &out));
  EXPECT_EQ(CKelString(out).stringValue(), "en-US");
  // A non-null marker is put back first, because the next check wants to see the function itself
  // write the null object when there is no language.
  out = {1, 1};
  EXPECT_FALSE(PDDocGetDefaultLanguage_SAFE(plain, &out));
  EXPECT_TRUE(sameWords(out, KelNewNull()));
  host::injectRaise("Kel", 34, kInjected);
  EXPECT_EQ(thrownCode([&] { PDDocGetDefaultLanguage_SAFE(t.doc, &out); }), kInjected);  // this one throws

  EXPECT_TRUE(PDDocIsTaggedPDF_SAFE(t.doc, &out));
  EXPECT_TRUE(sameWords(out, t.root));
  EXPECT_FALSE(PDDocIsTaggedPDF_SAFE(damaged, &out));  // /Marked 1 is no boolean
  // The two results are independent: the answer is false because of `/Marked`, yet the structure
  // tree root is still handed back. Callers cannot take a false answer to mean that `out` is null.
  EXPECT_EQ(CKelObj(out).getType(), kKelDict);
  EXPECT_FALSE(PDDocIsTaggedPDF_SAFE(plain, &out));
  EXPECT_TRUE(sameWords(out, KelNewNull()));
  // Raises in its first two calls stay inside its own frame.
  for (auto [table, sel] : {std::pair{"PDModel", 78}, std::pair{"Kel", 34}, std::pair{"Kel", 21}}) {
    SCOPED_TRACE(sel);
    out = {1, 1};
    const int depth = host::frameDepth();
    host::injectRaise(table, sel, kInjected);
    EXPECT_FALSE(PDDocIsTaggedPDF_SAFE(t.doc, &out));
    host::clearInjections();
    // After a raise the output must be null, not the {1, 1} marker, so a caller that ignores the
    // result does not go on with a stale object.
    EXPECT_TRUE(sameWords(out, KelNewNull()));
    EXPECT_EQ(host::frameDepth(), depth);
  }

  KelDoc* kd = host::docs::kelDoc(t.doc);
  EXPECT_TRUE(KelDocGetStructTreeRoot_SAFE(kd, &out));
  EXPECT_TRUE(sameWords(out, t.root));
  EXPECT_FALSE(KelDocGetStructTreeRoot_SAFE(host::docs::kelDoc(plain), &out));
  out = {1, 1};
  host::injectRaise("PDModel", 310, kInjected);
  EXPECT_FALSE(KelDocGetStructTreeRoot_SAFE(kd, &out));
  EXPECT_TRUE(sameWords(out, KelNewNull()));
}

TEST_F(StructTest, PagesAndMCIDsOfMarkedContentReferences) {
  Tagged t = tagged();
  KelObj page = KelNewNull();
  // The three forms of marked-content kid in the sample: a bare integer (MCID 0), a reference
  // dictionary without `/Pg` (MCID 1) and one with its own `/Pg` (MCID 2).
  const CKelObj intKid = item(at(t.pa, "K"), 0);
  const CKelObj mcrNoPg = item(at(t.pb, "K"), 0);
  const CKelObj mcrPg = item(at(t.link, "K"), 0);
  PDSMCRGetPage_THROW(intKid, t.pa, &page);
  EXPECT_TRUE(sameWords(page, t.page1));
  page = KelNewNull();
  // A reference without /Pg lies on its element's page.
  PDSMCRGetPage_THROW(mcrNoPg, t.pb, &page);
  EXPECT_TRUE(sameWords(page, t.page1));
  PDSMCRGetPage_THROW(mcrPg, t.link, &page);
  EXPECT_TRUE(sameWords(page, t.page1));
  EXPECT_EQ(PDSMCRGetMCID_THROW(intKid), 0);
  EXPECT_EQ(PDSMCRGetMCID_THROW(mcrNoPg), 1);
  EXPECT_EQ(PDSMCRGetMCID_THROW(mcrPg), 2);
  // A page dictionary is neither an integer nor a marked-content reference, so it must be refused
  // with an error rather than answered with a number.
  EXPECT_NE(thrownCode([&] { PDSMCRGetMCID_THROW(t.page1); }), 0);

  // Neither the reference nor the element has a page.
  PDDoc* damaged = open(host::testpdf::damagedSample());
  CKelObj nopg = item(at(at(at(catalog(damaged), "StructTreeRoot"), "K"), "K"), 2);
  ASSERT_EQ(PDSElementGetType_SAFE(nopg), Paragraph_K.get());
  // Set to a non-null value so that the check after the throw proves the output was cleared even
  // though the call failed.
  page = {1, 1};
  EXPECT_EQ(thrownCode([&] { PDSMCRGetPage_THROW(item(at(nopg, "K"), 0), nopg, &page); }), kHostErrNoPage);
  EXPECT_TRUE(sameWords(page, KelNewNull()));
  EXPECT_EQ(thrownCode([&] { PDSMCRGetPage_THROW(kelDoc(damaged).newName(Type_K.get(), false), nopg, &page); }),
            kHostErrNoPage);
}

TEST_F(StructTest, ParentTreeEntries) {
  // The `_RAISE` functions let host errors pass as raises, so they run inside `inHostFrame`, whose
  // result is true when nothing was raised. The answers are carried out of the lambda in variables
  // captured by reference.
  Tagged t = tagged();
  PDNumTree tree{};
  bool found = false;
  ASSERT_TRUE(inHostFrame([&] { found = GetParentTree_RAISE(t.page1, &tree); }));
  EXPECT_TRUE(found);
  ASSERT_TRUE(inHostFrame([&] { found = GetParentTree_RAISE(KelNewNull(), &tree); }));
  EXPECT_FALSE(found);
  PDDoc* plain = open(host::testpdf::plainSample());
  ASSERT_TRUE(inHostFrame([&] { found = GetParentTree_RAISE(catalog(plain), &tree); }));
  EXPECT_FALSE(found);

  CKelObj e1, e2, e3, e4, e5;
  ASSERT_TRUE(inHostFrame([&] {
    e1 = GetParentTreeEntryForContainer_RAISE(t.page1, StructParents_K);
    e2 = GetParentTreeEntryForContainer_RAISE(t.form, StructParents_K);  // a stream's dictionary
    e3 = GetParentTreeEntryForContainer_RAISE(t.annot, StructParent_K);
    e4 = GetParentTreeEntryForContainer_RAISE(t.pa, StructParents_K);  // no key
    e5 = GetParentTreeEntryForContainer_RAISE(catalog(plain), StructParents_K);
  }));
  // A page's entry is an array indexed by MCID: the second paragraph's content has MCID 1, so its
  // element stands at index 1. The annotation's entry, checked further down, is the element
  // itself, because `StructParent` belongs to one whole object.
  ASSERT_EQ(e1.getType(), kKelArray);
  EXPECT_EQ(CKelArray(e1).size(), 3);
  EXPECT_TRUE(sameWords(item(e1, 1), t.pb));
  ASSERT_EQ(e2.getType(), kKelArray);
  EXPECT_TRUE(sameWords(item(e2, 0), t.figure));
  EXPECT_TRUE(sameWords(e3, t.link));
  EXPECT_EQ(e4.getType(), kKelNull);
  EXPECT_EQ(e5.getType(), kKelNull);
}

TEST_F(StructTest, DirectKidsAndKidIndexes) {
  Tagged t = tagged();
  EXPECT_TRUE(sameWords(PDSElementGetDirectKid_THROW(t.root, 0), t.document));
  EXPECT_EQ(PDSElementGetDirectKid_THROW(t.root, 1).getType(), kKelNull);
  // A single /K dictionary is kid 0 and nothing else.
  {
    TestPdfBuilder b;
    b.addPage();
    int root = b.structRoot();
    int sect = b.element(root, "Sect");
    int p = b.element(sect, "P", "/K 3");
    // Rewrites the whole dictionary so that `/K` is a single reference instead of an array. The
    // type, role and parent have to be repeated because the earlier contents are replaced.
    b.set(sect, "<< /Type /StructElem /S /Sect /P " + b.ref(root) + " /K " + b.ref(p) + " >>");
    PDDoc* doc = open(b.bytes());
    CKelObj s = item(at(at(catalog(doc), "StructTreeRoot"), "K"), 0);
    CKelObj single = PDSElementGetDirectKid_THROW(s, 0);
    EXPECT_EQ(PDSElementGetType_SAFE(single), Paragraph_K.get());
    EXPECT_EQ(PDSElementGetDirectKid_THROW(s, 1).getType(), kKelNull);
    // A direct kid is returned as it is stored, so an MCID kid comes back as the integer 3 and not
    // as an element.
    EXPECT_EQ(CKelInteger(PDSElementGetDirectKid_THROW(single, 0)).value(), 3);
    EXPECT_EQ(PDSElementGetKidID_SAFE(s, single), 0);
  }
  EXPECT_TRUE(sameWords(PDSElementGetDirectKid_THROW(t.document, 3), t.figure));
  EXPECT_EQ(PDSElementGetDirectKid_THROW(t.document, 4).getType(), kKelNull);
  EXPECT_EQ(PDSElementGetDirectKid_THROW(t.document, -1).getType(), kKelNull);
  CKelObj noKids;
  ASSERT_TRUE(inHostFrame([&] { noKids = PDSElementGetDirectKid_RAISE(t.catalog, 0); }));
  EXPECT_EQ(noKids.getType(), kKelNull);
  host::injectRaise("Kel", 24, kInjected);
  EXPECT_EQ(thrownCode([&] { PDSElementGetDirectKid_THROW(t.document, 0); }), kInjected);

  EXPECT_EQ(PDSTreeRootGetKidID_SAFE(t.root, t.document), 0);
  // The search covers direct kids. The paragraph sits one level lower, under the document element,
  // and so is not found.
  EXPECT_EQ(PDSTreeRootGetKidID_SAFE(t.root, t.pa), -1);
  EXPECT_EQ(PDSElementGetKidID_SAFE(t.document, t.figure), 3);
  EXPECT_EQ(PDSElementGetKidID_SAFE(t.link, t.annot), 1);  // an object reference's target
  EXPECT_EQ(PDSElementGetKidID_SAFE(t.link, item(at(t.link, "K"), 0)), -1);  // marked content never matches
  // The argument is an MCID and the result is a position in `/K`: the link's content with MCID 2
  // is its kid 0.
  EXPECT_EQ(PDSMCGetKidID_SAFE(t.link, 2), 0);
  EXPECT_EQ(PDSMCGetKidID_SAFE(t.pa, 0), 0);
  EXPECT_EQ(PDSMCGetKidID_SAFE(t.pa, 5), -1);
  for (auto [sel, call] : std::vector<std::pair<int, std::function<int32_t()>>>{
           {3, [&] { return PDSTreeRootGetKidID_SAFE(t.root, t.document); }},
           {17, [&] { return PDSElementGetKidID_SAFE(t.document, t.figure); }},
           {28, [&] { return PDSMCGetKidID_SAFE(t.link, 2); }}}) {
    SCOPED_TRACE(sel);
    host::clearInjections();
    host::injectRaise("PDSRead", sel, kInjected);
    // A raise gives the same -1 as a kid that is not there, so callers cannot tell the two apart.
    EXPECT_EQ(call(), -1);
  }
}

TEST_F(StructTest, NameValues) {
  Tagged t = tagged();
  const BTAtom c = atom("C");
  EXPECT_EQ(GetAtomValue_THROW(t.figure, c, 0), atom("C1"));
  // The index counts stored items, not names. Item 1 is of another type and is not skipped, so C2
  // is found at 2 and index 3 is past the end. Asking for item 1 itself throws, as checked at the
  // end.
  EXPECT_EQ(GetAtomValue_THROW(t.figure, c, 2), atom("C2"));
  EXPECT_EQ(GetAtomValue_THROW(t.figure, c, 3), kNullAtom);
  EXPECT_EQ(GetAtomValue_THROW(t.figure, c, -1), kNullAtom);
  EXPECT_EQ(GetAtomValue_THROW(t.figure, atom("Missing"), 0), kNullAtom);
  // A value that is a lone name acts as a list of one: index 0 gives the name and index 1 the null
  // atom.
  EXPECT_EQ(GetAtomValue_THROW(t.figure, PDSSubtype_K.get(), 0), Figure_K.get());
  EXPECT_EQ(GetAtomValue_THROW(t.figure, PDSSubtype_K.get(), 1), kNullAtom);
  CKelArray two = kelDoc(t.doc).newArray(2, false);
  two.insert(0, kelDoc(t.doc).newName(atom("X"), false));
  two.insert(1, kelDoc(t.doc).newName(atom("Y"), false));
  CKelDict d = kelDoc(t.doc).newDict(1, false);
  d.put(c, two);
  EXPECT_EQ(GetAtomValue_THROW(d, c, 1), atom("Y"));
  EXPECT_EQ(GetAtomValue_THROW(d, c, 2), kNullAtom);
  // An item of another type is the host's to reject.
  EXPECT_NE(thrownCode([&] { GetAtomValue_THROW(t.figure, c, 1); }), 0);
}

TEST_F(StructTest, PageNumbersOfStructureObjects) {
  Tagged t = tagged();
  EXPECT_EQ(OBJRGetPageNum_SAFE(item(at(t.link, "K"), 1), t.link), 0);
  EXPECT_EQ(OBJRGetPageNum_SAFE(KelNewNull(), t.figure), 1);  // the parent's page
  // Page numbers count from 0, so -1 is free to mean that no page is known; the document element
  // offers none to fall back on.
  EXPECT_EQ(OBJRGetPageNum_SAFE(KelNewNull(), t.document), -1);
  host::injectRaise("PDModel", 141, kInjected);
  EXPECT_EQ(OBJRGetPageNum_SAFE(item(at(t.link, "K"), 1), t.link), -1);
  host::clearInjections();
  EXPECT_EQ(PDSObjGetPageNumber_THROW(t.annot), 0);

  PDDoc* plain = open(host::testpdf::plainSample());
  EXPECT_EQ(PDSObjGetPageNumber_THROW(at(catalog(plain), "NotAnnot")), -1);
  EXPECT_EQ(PDSObjGetPageNumber_THROW(kelDoc(plain).newInteger(4, false)), -1);
}

TEST_F(StructTest, AnAnnotationMissingFromItsParentsKidsTakesThePageOfItsP) {
  // The parent tree names an element as the annotation's parent, but the
  // element holds no reference to it, and no /Pg helps either.
  TestPdfBuilder b;
  // An extra page in front puts the annotation's page at index 1, so the expected answer cannot be
  // confused with a default of 0.
  b.addPage();
  int p1 = b.addPage();
  int annot = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 0 /P " + b.ref(p1) + " >>");
  int root = b.structRoot();
  int el = b.element(root, "Link");
  b.kid(el, "<< /Type /MCR /MCID 0 >>");
  b.parentTree({{0, b.ref(el)}});
  b.catalogEntries("/TheAnnot " + b.ref(annot));
  PDDoc* doc = open(b.bytes());
  CKelObj an = at(catalog(doc), "TheAnnot");
  CKelObj element = item(at(at(catalog(doc), "StructTreeRoot"), "K"), 0);
  KelObj parent = KelNewNull();
  PDSOBJGetParent_THROW(an, &parent);
  // Establishes the situation first: the parent tree leads to the element, but the element's kids
  // do not lead back to the annotation. With both confirmed, the 1 below has to come from the
  // annotation's `/P`, which names the second page.
  ASSERT_TRUE(sameWords(parent, element));
  EXPECT_EQ(PDSElementGetKidID_SAFE(element, an), -1);
  EXPECT_EQ(PDSObjGetPageNumber_THROW(an), 1);
}

TEST_F(StructTest, StructureMembershipAndTheRootTest) {
  Tagged t = tagged();
  EXPECT_TRUE(KelObjIsInStructureTree_SAFE(t.annot));
  EXPECT_TRUE(KelObjIsInStructureTree_SAFE(t.page1));
  EXPECT_TRUE(KelObjIsInStructureTree_SAFE(t.form));  // a form XObject, through its stream dictionary
  // Objects that the tree describes count as members, such as pages, forms and annotations. A
  // structure element such as this paragraph does not, although it is part of the tree itself.
  EXPECT_FALSE(KelObjIsInStructureTree_SAFE(t.pa));
  EXPECT_FALSE(KelObjIsInStructureTree_SAFE(kelDoc(t.doc).newInteger(1, false)));
  EXPECT_FALSE(KelObjIsInStructureTree_SAFE(KelNewNull()));
  host::injectRaise("Kel", 21, kInjected);
  EXPECT_FALSE(KelObjIsInStructureTree_SAFE(t.annot));
  host::clearInjections();

  EXPECT_TRUE(PDSElementIsTreeRoot_SAFE(t.root));
  EXPECT_FALSE(PDSElementIsTreeRoot_SAFE(t.document));
  EXPECT_FALSE(PDSElementIsTreeRoot_SAFE(KelNewNull()));
  // Slot 20 is the one that looks up an element's tree root. When it raises, even the real root
  // gets the answer false.
  host::injectRaise("PDSRead", 20, kInjected);
  EXPECT_FALSE(PDSElementIsTreeRoot_SAFE(t.root));
}

TEST_F(StructTest, CountingElements) {
  Tagged t = tagged();
  EXPECT_EQ(PDSTreeRootCountElements_SAFE(t.root), 5u);  // Document, P, P, Link, Figure

  // Two structure element kids and a marked-content reference.
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int sect = b.element(root, "Sect", "/Pg " + b.ref(page));
  b.element(sect, "P");
  b.element(sect, "P");
  b.kid(sect, "<< /Type /MCR /MCID 0 >>");
  PDDoc* doc = open(b.bytes());
  CKelObj r = at(catalog(doc), "StructTreeRoot");
  CKelObj s = item(at(r, "K"), 0);
  // The function adds to the caller's total and counts the element it is given. From 10, the
  // section and its two paragraphs make 13; the marked-content reference adds nothing.
  uint32_t count = 10;
  PDSElementCountElements(s, count);
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(PDSTreeRootCountElements_SAFE(r), 3u);

  // A root without kids.
  TestPdfBuilder e;
  e.addPage();
  e.structRoot();
  PDDoc* empty = open(e.bytes());
  EXPECT_EQ(PDSTreeRootCountElements_SAFE(at(catalog(empty), "StructTreeRoot")), 0u);

  // A kid whose look-up raises is skipped; the kid before it is not counted twice.
  count = 0;
  const long reads = host::callCount("Kel", 25);
  // Lets the first read through slot 25 succeed and the second raise. The expected 2 is the
  // section plus the one paragraph that could still be read.
  host::injectRaise("Kel", 25, kInjected, 2);
  PDSElementCountElements(s, count);
  EXPECT_EQ(count, 2u);
  EXPECT_GT(host::callCount("Kel", 25), reads);
  host::clearInjections();

  // Raises anywhere never leave.
  for (int sel : {2, 3, 16}) {
    host::clearInjections();
    host::injectRaise("PDSRead", sel, kInjected, 1, true);
    // An upper limit, not an exact count: elements that cannot be read may be missing from the
    // total, but none may be counted twice.
    EXPECT_LE(PDSTreeRootCountElements_SAFE(r), 3u);
  }
}

// Object reads that raise on every call never leave the counting either,
// not even to a frame of the caller's.
TEST_F(StructTest, CountingKeepsEveryObjectRaiseInside) {
  Tagged t = tagged();
  for (int sel : {2, 21, 24, 25}) {
    SCOPED_TRACE(sel);
    const int depth = host::frameDepth();
    const long blocks = host::liveBlocks();
    // Larger than any count accepted below, so the check on `n` fails if the call does not get as
    // far as assigning it.
    uint32_t n = 99;
    HostErrorCode code = 0;
    host::clearInjections();
    host::injectRaise("Kel", sel, kInjected, 1, true);
    // The outer frame would catch a raise that escaped the counting; `inHostFrame` would then
    // return false and the code would be printed in hex. The depth and live-block checks that
    // follow make sure that raises handled inside leave no frame or allocation behind.
    EXPECT_TRUE(inHostFrame([&] { n = PDSTreeRootCountElements_SAFE(t.root); }, &code)) << std::hex << code;
    host::clearInjections();
    EXPECT_LE(n, 5u);
    EXPECT_EQ(host::frameDepth(), depth);
    EXPECT_EQ(host::liveBlocks(), blocks);
  }
}

TEST_F(StructTest, CountingEndsInDamagedAndDeepTrees) {
  PDDoc* damaged = open(host::testpdf::damagedSample());
  CKelObj root = at(catalog(damaged), "StructTreeRoot");
  const uint32_t n = PDSTreeRootCountElements_SAFE(root);
  // Document, Sect, Div (its kid leads back to Sect), the element of the /P
  // cycle, the P without a page and the element with wrong types.
  EXPECT_EQ(n, 6u);

  // Deeper than any stack would take by recursion.
  TestPdfBuilder b;
  b.addPage();
  int parent = b.structRoot();
  // Each new element becomes the parent of the next, which gives a single chain 20000 levels deep.
  for (int i = 0; i < 20000; ++i) parent = b.element(parent, "Div");
  PDDoc* deep = open(b.bytes());
  const uint32_t d = PDSTreeRootCountElements_SAFE(at(catalog(deep), "StructTreeRoot"));
  // The count may stop early in such a tree, but it must reach at least 256 elements and cannot
  // exceed the 20000 that exist.
  EXPECT_GE(d, 256u);
  EXPECT_LE(d, 20000u);
}

}  // namespace
