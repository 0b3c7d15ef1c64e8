// Structure reads and writes over the tagged and damaged samples.
#include <set>
#include <utility>
#include <vector>

#include "DocTestSupport.h"

using namespace doctest;
using host::docs::kNullObj;

namespace {

// Tests reading and writing a PDF structure tree: its root, elements, kids, attributes, classes
// and parent lookups. Before each test the fixture opens the tagged sample and stores the
// structure root in root_ and the root's first kid in document_, from which the reading tests pick
// elements by position. Expected elements are taken from the raw /K arrays through kid(), so the
// structure calls are compared with a separate path to the same objects. Write tests work in a
// scratch document, and the damaged, mixed and very large trees come from files of their own.
class DocStruct : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = open(host::testpdf::taggedSample());
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on root_
    // and document_ being set.
    ASSERT_EQ(must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(doc_, &root_); }), 1);
    document_ = kid(root_, 0);
  }
  // Reads entry i straight from /K, so it fits only nodes whose /K is an array. A lone kid stored
  // without an array has to be read with PDSElementGetKid.
  KelObj kid(KelObj node, int i) { return must<KelObj>([&] { return S(KelArrayGet)(get(node, "K"), i); }); }
  BTAtom typeOf(KelObj e) { return must<BTAtom>([&] { return S(PDSElementGetType)(e); }); }
  PDDoc* doc_ = nullptr;
  KelObj root_{};
  KelObj document_{};
};

TEST_F(DocStruct, RootAndItsMaps) {
  EXPECT_EQ(must<int32_t>([&] { return S(PDSTreeRootGetNumKids)(root_); }), 1);
  KelObj k = kNullObj;
  EXPECT_EQ(raiseOf([&] { S(PDSTreeRootGetKid)(root_, 0, &k); }), 0);
  EXPECT_EQ(k, document_);
  // The root has a single kid, so 1 is already past the end and raises.
  EXPECT_EQ(raiseOf([&] { S(PDSTreeRootGetKid)(root_, 1, &k); }), kPDSErrRange);
  KelObj roleMap = kNullObj, classMap = kNullObj;
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetRoleMap)(root_, &roleMap); }), 1);
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetClassMap)(root_, &classMap); }), 1);
  struct Role {
    const char* from;
    BTAtom to;
  } roles[] = {{"Custom", A("P")}, {"A", A("B")}, {"B", A("Span")}, {"P", kNullAtom}};
  // The map is followed for one step only: A gives B and not Span, although B itself maps to Span.
  // A role with no entry, such as P, gives the null atom.
  for (const Role& r : roles) {
    EXPECT_EQ(must<BTAtom>([&] { return S(PDSRoleMapGetDirectMap)(roleMap, A(r.from)); }), r.to) << r.from;
  }
  struct Cls {
    const char* name;
    int32_t count;
  } classes[] = {{"C1", 1}, {"C2", 2}, {"C3", 0}};
  // A class without attribute objects, C3, counts 0 and does not raise.
  for (const Cls& c : classes) {
    EXPECT_EQ(must<int32_t>([&] { return S(PDSClassMapGetNumAttrObjs)(classMap, A(c.name)); }), c.count) << c.name;
  }
  KelObj second = must<KelObj>([&] { return S(PDSClassMapGetAttrObj)(classMap, A("C2"), 1); });
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSAttrObjGetOwner)(second); }), A("List"));
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapGetAttrObj)(classMap, A("C2"), 2); }), kPDSErrRange);
  KelObj byId = kNullObj;
  // The ID is passed with its length, 5 for p-one. The 4-byte prefix p-on must find nothing, so
  // the whole ID has to match.
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetElementFromID)(root_, "p-one", 5, &byId); }), 1);
  EXPECT_EQ(byId, kid(document_, 0));
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetElementFromID)(root_, "p-on", 4, &byId); }), 0);
  // A plain file has no structure tree: false and the null object.
  PDDoc* plain = open(host::testpdf::plainSample());
  // Starts as something other than the null object, so the check below proves that a failed call
  // writes its output.
  KelObj none{1, 1};
  EXPECT_EQ(must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(plain, &none); }), 0);
  EXPECT_EQ(none, kNullObj);
}

TEST_F(DocStruct, KidKindsFollowTheKArray) {
  struct Case {
    int element, kid;
    const char* kind;
    int32_t mcid;
  } cases[] = {
      {0, 0, "MC", 0},  {1, 0, "MC", 1},  {2, 0, "MC", 2},
      {2, 1, "OBJR", -1}, {3, 0, "MC", 0}, {3, 1, "MC", 0},
  };
  // Element 3 uses MCID 0 just as element 0 does. An MCID is unique only within one content
  // stream, so it does not identify an element by itself.
  for (const Case& c : cases) {
    KelObj e = kid(document_, c.element);
    // Every output starts with a value the call must overwrite: mcid with 99, owner with {9, 9}
    // and pointer with an address. A kid that is no marked content sets mcid to -1.
    KelObj k = kNullObj, owner{9, 9};
    int32_t mcid = 99;
    void* pointer = &mcid;
    BTAtom kind = must<BTAtom>([&] { return S(PDSElementGetKidEx)(e, c.kid, &k, &mcid, &pointer, &owner); });
    EXPECT_EQ(nameOf(kind), c.kind) << c.element << "/" << c.kid;
    EXPECT_EQ(mcid, c.mcid) << c.element << "/" << c.kid;
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(owner, kNullObj);
    // The shorter call takes null for outputs the caller does not need and must agree on the kind.
    EXPECT_EQ(must<BTAtom>([&] { return S(PDSElementGetKid)(e, c.kid, &k, nullptr, nullptr); }), kind);
  }
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumKids)(document_); }), 4);
  KelObj first = kNullObj;
  EXPECT_EQ(nameOf(must<BTAtom>([&] { return S(PDSElementGetKid)(document_, 0, &first, nullptr, nullptr); })),
            "StructElem");
  EXPECT_EQ(first, kid(document_, 0));
  // The OBJR kid stands for the object it references: the annotation.
  KelObj objKid = kNullObj;
  S(PDSElementGetKid)(kid(document_, 2), 1, &objKid, nullptr, nullptr);
  PDPage* page = must<PDPage*>([&] { return S(PDDocAcquirePage)(doc_, 0); });
  EXPECT_EQ(objKid, must<PDAnnot>([&] { return S(PDPageGetAnnot)(page, 0); }));
  S(PDPageRelease)(page);
  // A non-array /K is kid 0; an index past the kids raises.
  KelObj single = kid(document_, 0);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumKids)(single); }), 1);
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetKid)(single, 1, &objKid, nullptr, nullptr); }), kPDSErrRange);
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetKid)(single, -1, &objKid, nullptr, nullptr); }), kPDSErrRange);
}

// Every /K entry counts; those that are no kid answer the null atom without
// raising, so the kids after them keep their index.
TEST_F(DocStruct, EntriesThatAreNoKidAnswerTheNullAtom) {
  host::testpdf::TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int e = b.element(root, "Div", "/Pg " + b.ref(page));
  int missing = b.reserve();  // never written: a reference to nothing
  // A dictionary without /Type counts as an element even when it has no /S, as << /K 3 >> shows. A
  // /Type that is present decides: /Annot, /StructTreeRoot or the number 3 rules the entry out,
  // the last even though /S is there. An /MCR without an MCID is still marked content, and a
  // nested array is one entry that is no kid, not two kids.
  struct Case {
    std::string text;
    const char* kind;  // null: no kid
  } cases[] = {
      {"<< /S /P >>", "StructElem"},
      {"<< /Type /StructElem /S /P >>", "StructElem"},
      {"<< /K 3 >>", "StructElem"},
      {"<< /Type /MCR /MCID 2 >>", "MC"},
      {"<< /Type /MCR >>", "MC"},
      {"7", "MC"},
      {"<< /Type /OBJR /Obj " + b.ref(page) + " >>", "OBJR"},
      {"null", nullptr},
      {"/Name", nullptr},
      {"(string)", nullptr},
      {"true", nullptr},
      {b.ref(missing), nullptr},
      {"<< /Type /Annot /Subtype /Text >>", nullptr},
      {"<< /Type /StructTreeRoot >>", nullptr},
      {"<< /Type 3 /S /P >>", nullptr},
      {"[1 2]", nullptr},
  };
  // The entries are added in table order, so index i of /K belongs to cases[i]. If a call dropped
  // an entry, all the later rows would shift and fail.
  for (const Case& c : cases) b.kid(e, c.text);
  PDDoc* d = open(b.bytes());
  KelObj r = kNullObj;
  ASSERT_EQ(must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(d, &r); }), 1);
  KelObj div = must<KelObj>([&] { return S(KelArrayGet)(get(r, "K"), 0); });
  const int n = static_cast<int>(std::size(cases));
  ASSERT_EQ(must<int32_t>([&] { return S(PDSElementGetNumKids)(div); }), n);
  for (int i = 0; i < n; ++i) {
    const Case& c = cases[i];
    // Both k and mcid start with junk, so an entry that is no kid is seen to reset them to the
    // null object and -1.
    KelObj k{5, 5}, owner{9, 9};
    int32_t mcid = 99;
    BTAtom kind = 0;
    // The kind is assigned inside the lambda because raiseOf returns only the error code; this way
    // one call gives both.
    EXPECT_EQ(raiseOf([&] { kind = S(PDSElementGetKidEx)(div, i, &k, &mcid, nullptr, &owner); }), 0) << c.text;
    if (!c.kind) {
      EXPECT_EQ(kind, kNullAtom) << c.text;
      EXPECT_EQ(k, kNullObj) << c.text;
      EXPECT_EQ(mcid, -1) << c.text;
    } else {
      EXPECT_EQ(nameOf(kind), c.kind) << c.text;
    }
    BTAtom plain = 0;
    EXPECT_EQ(raiseOf([&] { plain = S(PDSElementGetKid)(div, i, &k, nullptr, nullptr); }), 0) << c.text;
    EXPECT_EQ(plain, kind) << c.text;
  }
  KelObj k = kNullObj;
  // The null atom is reserved for entries that exist. Index n, one past the last entry, still
  // raises.
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetKid)(div, n, &k, nullptr, nullptr); }), kPDSErrRange);
}

TEST_F(DocStruct, ParentsAndTheRoot) {
  KelObj parent = kNullObj;
  // Starts at 7 so that both outcomes are seen being written: nonzero when the parent is the root,
  // and 0 when it is an ordinary element.
  uint16_t isRoot = 7;
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetParent)(document_, &parent, &isRoot); }), 0);
  EXPECT_EQ(parent, root_);
  EXPECT_NE(isRoot, 0);
  KelObj p = kid(document_, 1);
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetParent)(p, &parent, &isRoot); }), 0);
  EXPECT_EQ(parent, document_);
  EXPECT_EQ(isRoot, 0);
  // The root has no parent and raises here, yet the search for the tree root further down accepts
  // the root and returns it.
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetParent)(root_, &parent, &isRoot); }), kPDSErrNoParent);
  KelObj found = kNullObj;
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSElementGetStructTreeRoot)(p, &found); }), 1);
  EXPECT_EQ(found, root_);
  // Reset before the next call; otherwise the root already found from p would satisfy the check
  // without any write.
  found = kNullObj;
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSElementGetStructTreeRoot)(root_, &found); }), 1);
  EXPECT_EQ(found, root_);
  EXPECT_EQ(typeOf(p), A("P"));
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetType)(root_); }), kPDSErrNotElement);
}

// In PDF, the arrays under /A and /C may hold revision numbers between their entries. Counts and
// indexes here cover only the attribute objects and class names, so the element has two of each,
// at 0 and 1, and index 2 raises.
TEST_F(DocStruct, AttributeObjectsAndClassesSkipRevisions) {
  KelObj figure = kid(document_, 3);
  ASSERT_EQ(must<int32_t>([&] { return S(PDSElementGetNumAttrObjs)(figure); }), 2);
  KelObj a0 = kNullObj, a1 = kNullObj;
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetAttrObj)(figure, 0, &a0); }), 0);
  S(PDSElementGetAttrObj)(figure, 1, &a1);
  EXPECT_EQ(type(a0), kKelDictType);
  // An attribute object can be a stream as well as a dictionary, and its owner is read the same
  // way from both.
  EXPECT_EQ(type(a1), kKelStreamType);
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSAttrObjGetOwner)(a0); }), A("Layout"));
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSAttrObjGetOwner)(a1); }), A("UserProperties"));
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetAttrObj)(figure, 2, &a0); }), kPDSErrRange);
  ASSERT_EQ(must<int32_t>([&] { return S(PDSElementGetNumClasses)(figure); }), 2);
  BTAtom c = kNullAtom;
  S(PDSElementGetClass)(figure, 0, &c);
  EXPECT_EQ(c, A("C1"));
  S(PDSElementGetClass)(figure, 1, &c);
  EXPECT_EQ(c, A("C2"));
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumAttrObjs)(document_); }), 0);
  // The role map serves as a dictionary that names no owner, which raises instead of giving the
  // null atom.
  EXPECT_EQ(raiseOf([&] { S(PDSAttrObjGetOwner)(get(root_, "RoleMap")); }), kPDSErrNoOwner);
}

// A stand-in for the content layer's property dictionary of a container.
KelObj gContainerDict{};
// Ignores the container and hands out gContainerDict, so a test chooses the MCID by setting that
// global before the call. The isInline output is optional and may be null.
uint16_t fakeContainerDict(PDEContainer*, KelObj* dict, uint16_t* isInline) {
  *dict = gContainerDict;
  if (isInline) *isInline = 1;
  return 1;
}

TEST_F(DocStruct, ParentTreeLookups) {
  PDPage* page = must<PDPage*>([&] { return S(PDDocAcquirePage)(doc_, 0); });
  KelObj pageDict = must<KelObj>([&] { return S(PDPageGetKelObj)(page); });
  KelObj annot = must<PDAnnot>([&] { return S(PDPageGetAnnot)(page, 0); });
  S(PDPageRelease)(page);
  KelObj parent{1, 1};
  EXPECT_EQ(raiseOf([&] { S(PDSOBJGetParent)(annot, &parent); }), 0);
  EXPECT_EQ(parent, kid(document_, 2));
  EXPECT_EQ(must<KelObj>([&] { return S(PDSAnnotGetStructElem)(annot); }), kid(document_, 2));
  EXPECT_EQ(raiseOf([&] { S(PDSOBJGetParent)(pageDict, &parent); }), 0);  // no /StructParent
  // parent still held element 2 from the first call, so this shows that a miss is written out as
  // the null object.
  EXPECT_EQ(parent, kNullObj);
  EXPECT_EQ(must<KelObj>([&] { return S(PDSAnnotGetStructElem)(kNullObj); }), kNullObj);

  // PDSMCGetParent learns the MCID from the container's property dictionary, which it gets through
  // this slot. Replacing the slot lets the lookup run without parsing any page content.
  host::setSlotProc("PDFEditRead", 61, reinterpret_cast<HostProc>(&fakeContainerDict));
  KelDoc* kd = S(PDDocGetKelDoc)(doc_);
  // Builds a property dictionary with just an /MCID entry, the one value the lookups below vary.
  auto mcDict = [&](int mcid) {
    KelObj d = must<KelObj>([&] { return S(KelNewDict)(kd, false, 1); });
    S(KelDictPut)(d, A("MCID"), S(KelNewInteger)(kd, false, mcid));
    return d;
  };
  // An opaque value that must not be dereferenced; fakeContainerDict never looks at it.
  auto container = reinterpret_cast<PDEContainer*>(0x1);
  // The form XObject Fm1 in the resources of the second page is a content stream with MCIDs of its
  // own.
  KelObj form = get(get(get(at(get(get(root(doc_), "Pages"), "Kids"), 1), "Resources"), "XObject"), "Fm1");
  struct Case {
    KelObj stream;
    int mcid;
    KelObj want;
  } cases[] = {
      {pageDict, 0, kid(document_, 0)}, {pageDict, 1, kid(document_, 1)}, {pageDict, 2, kid(document_, 2)},
      {pageDict, 3, kNullObj},          {form, 0, kid(document_, 3)},     {root_, 0, kNullObj},
  };
  // The stream selects the parent tree entry and the MCID then selects the element in it. MCID 0
  // therefore leads to element 0 through the page but to element 3 through the form. MCID 3 has no
  // element on the page, and the structure root is no content stream; both give the null object
  // without a raise.
  for (const Case& c : cases) {
    gContainerDict = mcDict(c.mcid);
    KelObj out{1, 1};
    EXPECT_EQ(raiseOf([&] { S(PDSMCGetParent)(c.stream, container, &out); }), 0);
    EXPECT_EQ(out, c.want) << c.mcid;
  }
}

TEST_F(DocStruct, WritesInAScratchDocument) {
  PDDoc* s = host::docs::newScratch();
  KelObj r = kNullObj, again = kNullObj;
  EXPECT_EQ(raiseOf([&] { S(PDDocCreateStructTreeRoot)(s, &r); }), 0);
  // Creating the root a second time must return the existing one. A new root would cut off
  // whatever was already attached to the first.
  EXPECT_EQ(raiseOf([&] { S(PDDocCreateStructTreeRoot)(s, &again); }), 0);
  EXPECT_EQ(r, again);
  KelObj e = kNullObj, f = kNullObj;
  EXPECT_EQ(raiseOf([&] { S(PDSElementCreate)(s, &e); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSElementCreate)(s, &f); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSElementSetType)(e, A("Sect")); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSElementSetType)(f, A("P")); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSTreeRootInsertKid)(r, e, 0); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSElementInsertKid)(e, f, 0); }), 0);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSTreeRootGetNumKids)(r); }), 1);
  KelObj parent = kNullObj;
  uint16_t isRoot = 0;
  // No call here sets a parent explicitly, so reading it back shows that inserting a kid writes
  // the link in both directions.
  S(PDSElementGetParent)(f, &parent, &isRoot);
  EXPECT_EQ(parent, e);
  S(PDSElementGetParent)(e, &parent, &isRoot);
  EXPECT_NE(isRoot, 0);
  // Classes: a name, then an array once there are two.
  S(PDSElementAddClass)(e, A("C1"));
  EXPECT_EQ(type(get(e, "C")), kKelNameType);
  S(PDSElementAddClass)(e, A("C2"));
  // Adding a class the element already has changes nothing: after C1, C2 and C2 the count is 2.
  S(PDSElementAddClass)(e, A("C2"));
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumClasses)(e); }), 2);
  S(PDSElementRemoveClass)(e, A("C1"));
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumClasses)(e); }), 1);
  // Role map and class map: null maps change nothing; wrong types raise.
  EXPECT_EQ(raiseOf([&] { S(PDSRoleMapMap)(kNullObj, A("X"), A("P")); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapAddAttrObj)(kNullObj, A("C"), kNullObj); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapRemoveClass)(kNullObj, A("C")); }), 0);
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  KelObj num = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 1); });
  // A number is neither null nor a map, so it raises, unlike the null object just above, which is
  // quietly accepted.
  EXPECT_EQ(raiseOf([&] { S(PDSRoleMapMap)(num, A("X"), A("P")); }), kPDSErrNotWritable);
  KelObj roleMap = kNullObj, classMap = kNullObj;
  S(PDSTreeRootCreateRoleMap)(r, &roleMap);
  S(PDSRoleMapMap)(roleMap, A("AutoSpan"), A("Span"));
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSRoleMapGetDirectMap)(roleMap, A("AutoSpan")); }), A("Span"));
  // Takes the target role, not the source: the AutoSpan entry goes because it maps to Span.
  S(PDSRoleMapUnMapDst)(roleMap, A("Span"));
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSRoleMapGetDirectMap)(roleMap, A("AutoSpan")); }), kNullAtom);
  S(PDSTreeRootCreateClassMap)(r, &classMap);
  KelObj a1 = must<KelObj>([&] { return S(KelNewDict)(ks, false, 1); });
  KelObj a2 = must<KelObj>([&] { return S(KelNewDict)(ks, false, 1); });
  S(PDSClassMapAddAttrObj)(classMap, A("K1"), a1);
  // With a single attribute object the class entry is that object itself, not an array of one.
  EXPECT_EQ(type(get(classMap, "K1")), kKelDictType);
  S(PDSClassMapAddAttrObj)(classMap, A("K1"), a2);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSClassMapGetNumAttrObjs)(classMap, A("K1")); }), 2);
  // Both dictionaries are empty, and still only one of them may go: the count falls from 2 to 1.
  S(PDSClassMapRemoveAttrObj)(classMap, A("K1"), a1);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSClassMapGetNumAttrObjs)(classMap, A("K1")); }), 1);
  S(PDSClassMapRemoveClass)(classMap, A("K1"));
  EXPECT_EQ(must<int32_t>([&] { return S(PDSClassMapGetNumAttrObjs)(classMap, A("K1")); }), 0);
  // Attribute objects of an element.
  S(PDSElementAddAttrObj)(f, a1);
  S(PDSElementAddAttrObj)(f, a2);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumAttrObjs)(f); }), 2);
  S(PDSElementRemoveAttrObj)(f, a1);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumAttrObjs)(f); }), 1);
  // Scratch elements that carry only /S are elements.
  KelObj bare = must<KelObj>([&] { return S(KelNewDict)(ks, true, 1); });
  S(KelDictPut)(bare, A("S"), S(KelNewName)(ks, false, A("Span")));
  EXPECT_EQ(typeOf(bare), A("Span"));
  // Object references.
  KelObj target = must<KelObj>([&] { return S(KelNewDict)(ks, true, 1); });
  // In PDF an object kid is stored as a small OBJR dictionary that refers to the object. Callers
  // do not see that wrapper: PDSElementGetKid gives back target itself, and PDSElementRemoveKidOBJ
  // is also passed target.
  S(PDSElementInsertOBJAsKid)(f, kNullObj, target, -1);
  KelObj k = kNullObj;
  EXPECT_EQ(nameOf(must<BTAtom>([&] { return S(PDSElementGetKid)(f, 0, &k, nullptr, nullptr); })), "OBJR");
  EXPECT_EQ(k, target);
  S(PDSElementRemoveKidOBJ)(f, target);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumKids)(f); }), 0);
  // Inserting marked content as a kid is refused with a code of its own, so a caller can tell it
  // from a bad index or a wrong object.
  EXPECT_EQ(raiseOf([&] { S(PDSElementInsertMCAsKid)(f, kNullObj, nullptr, 0); }), kPDSErrUnsupported);
}

// A null attribute object added to a real class map changes nothing; an
// object of the wrong type is refused.
TEST_F(DocStruct, ClassMapWritesWithNullAndWrongObjects) {
  PDDoc* s = host::docs::newScratch();
  KelObj r = kNullObj, classMap = kNullObj;
  S(PDDocCreateStructTreeRoot)(s, &r);
  S(PDSTreeRootCreateClassMap)(r, &classMap);
  KelDoc* ks = S(PDDocGetKelDoc)(s);
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapAddAttrObj)(classMap, A("K1"), kNullObj); }), 0);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSClassMapGetNumAttrObjs)(classMap, A("K1")); }), 0);
  // A count of 0 could also come from an empty array; the null type shows that nothing at all was
  // stored under K1.
  EXPECT_EQ(type(get(classMap, "K1")), kKelNullType);
  KelObj num = must<KelObj>([&] { return S(KelNewInteger)(ks, false, 3); });
  // The wrong type is refused in either position: first as the attribute object, then as the map
  // itself.
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapAddAttrObj)(classMap, A("K1"), num); }), kPDSErrNotWritable);
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapAddAttrObj)(num, A("K1"), num); }), kPDSErrNotWritable);
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapRemoveClass)(num, A("K1")); }), kPDSErrNotWritable);
  // Removing a class that is not in the map is no error, so callers need not look it up first.
  EXPECT_EQ(raiseOf([&] { S(PDSClassMapRemoveClass)(classMap, A("Absent")); }), 0);
  EXPECT_EQ(raiseOf([&] { S(PDSRoleMapMap)(kNullObj, A("A"), A("B")); }), 0);
}

// Every kid of the damaged sample, walked with a visited set: each call
// answers or raises, and the walk ends.
TEST_F(DocStruct, DamagedTreeAnswersOrRaises) {
  PDDoc* d = open(host::testpdf::damagedSample());
  KelObj r = kNullObj;
  ASSERT_EQ(must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(d, &r); }), 1);
  KelObj none = kNullObj;
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetRoleMap)(r, &none); }), 0);  // /RoleMap 7
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSTreeRootGetClassMap)(r, &none); }), 0);
  // Nodes still to visit. Keeping them in a vector instead of recursing means the depth of a
  // damaged tree cannot exhaust the call stack.
  std::vector<KelObj> todo{r};
  // A KelObj is identified by its a and b pair. An element reached twice, through a shared kid or
  // a cycle, is expanded only once, and that is what ends the loop.
  std::set<std::pair<uint32_t, uint32_t>> seen;
  int elements = 0, noKids = 0;
  while (!todo.empty()) {
    KelObj e = todo.back();
    todo.pop_back();
    if (!seen.insert({e.a, e.b}).second) continue;
    // The structure root passes through here as well, so it is part of the total checked at the
    // end.
    ++elements;
    int32_t n = must<int32_t>([&] { return S(PDSElementGetNumKids)(e); });
    for (int i = 0; i < n; ++i) {
      KelObj k = kNullObj;
      BTAtom kind = kNullAtom;
      // Reading a kid must not raise for any index below the count, however broken the entry is;
      // bad entries show up as the null atom.
      HostErrorCode code = raiseOf([&] { kind = S(PDSElementGetKid)(e, i, &k, nullptr, nullptr); });
      EXPECT_EQ(code, 0);
      if (kind == kNullAtom) {
        EXPECT_EQ(k, kNullObj);
        ++noKids;
      } else if (kind == A("StructElem")) {
        todo.push_back(k);
      }
    }
    // The root is no element, so the calls made on elements below are skipped for it.
    if (e == r) continue;
    // Climbing to the root ends, also on the /P cycle.
    KelObj found = kNullObj;
    raiseOf([&] { S(PDSElementGetStructTreeRoot)(e, &found); });
    // These codes are not compared with anything: an answer and a raise are equally acceptable, as
    // long as the call returns.
    raiseOf([&] { S(PDSElementGetType)(e); });
    raiseOf([&] { S(PDSElementGetNumAttrObjs)(e); });
    raiseOf([&] { S(PDSElementGetNumClasses)(e); });
  }
  EXPECT_GE(elements, 7);
  EXPECT_EQ(noKids, 2);  // no kids: the string kid and the kid that does not exist
  // The /P cycle never reaches the root.
  KelObj document = must<KelObj>([&] { return S(KelDictGet)(r, A("K")); });
  KelObj cycle = at(get(document, "K"), 1);
  KelObj found{1, 1};
  EXPECT_EQ(must<uint16_t>([&] { return S(PDSElementGetStructTreeRoot)(cycle, &found); }), 0);
  KelObj wrong = at(get(document, "K"), 3);
  EXPECT_EQ(raiseOf([&] { S(PDSElementGetType)(wrong); }), kPDSErrNotElement);
  // The object whose type was just refused still answers 0 for attribute objects and classes, so
  // these counts do not depend on a valid type.
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumAttrObjs)(wrong); }), 0);
  EXPECT_EQ(must<int32_t>([&] { return S(PDSElementGetNumClasses)(wrong); }), 0);
}

}  // namespace

namespace {

// Deep and wide trees stay near-linear: climbing to the root from every
// element of a 20000-level chain, and reading 100000 kids of one element.
TEST_F(DocStruct, DeepAndWideTreesStayLinear) {
  host::testpdf::TestPdfBuilder b;
  b.addPage();
  int r = b.structRoot();
  int parent = r;
  std::vector<int> chain;
  // Each element becomes the parent of the next. The first hangs under the root and the last has
  // no kids, which is what ends the descent further down.
  for (int i = 0; i < 20000; ++i) {
    parent = b.element(parent, "Div");
    chain.push_back(parent);
  }
  int wide = b.element(r, "P");
  std::string kids = "/K [";
  for (int i = 0; i < 100000; ++i) kids += " " + std::to_string(i);
  // This gives the whole dictionary of the element anew, so /Type, /S and /P have to be repeated
  // beside the long /K array.
  b.set(wide, "<< /Type /StructElem /S /P /P " + b.ref(r) + " " + kids + " ] >>");
  PDDoc* d = open(b.bytes());
  KelObj root = kNullObj;
  ASSERT_EQ(must<uint16_t>([&] { return S(PDDocGetStructTreeRoot)(d, &root); }), 1);
  KelObj e = kNullObj;
  S(PDSTreeRootGetKid)(root, 0, &e);
  int depth = 0;
  for (;;) {
    KelObj found = kNullObj;
    // Called once for every level of the chain. Climbing step by step each time would take 20000 *
    // 20001 / 2, about 200 million parent steps, so results found for the levels above need to be
    // reused. No time limit is asserted; a slow climb shows only as a long run.
    ASSERT_EQ(must<uint16_t>([&] { return S(PDSElementGetStructTreeRoot)(e, &found); }), 1);
    ASSERT_EQ(found, root);
    ++depth;
    // Checked after counting, so the last element is included and depth reaches 20000.
    if (must<int32_t>([&] { return S(PDSElementGetNumKids)(e); }) == 0) break;
    KelObj next = kNullObj;
    S(PDSElementGetKid)(e, 0, &next, nullptr, nullptr);
    e = next;
  }
  EXPECT_EQ(depth, 20000);
  KelObj w = kNullObj;
  // The wide element was added to the root after the chain's first element, which makes it kid 1.
  S(PDSTreeRootGetKid)(root, 1, &w);
  int32_t n = must<int32_t>([&] { return S(PDSElementGetNumKids)(w); });
  ASSERT_EQ(n, 100000);
  long sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    KelObj k = kNullObj;
    int32_t mcid = -1;
    // Reading by index has to stay cheap: a call that walked /K from its start each time would
    // take about five billion steps over the 100000 reads.
    S(PDSElementGetKidEx)(w, i, &k, &mcid, nullptr, nullptr);
    sum += mcid;
  }
  EXPECT_EQ(sum, 100000L * 99999 / 2);
}

}  // namespace
