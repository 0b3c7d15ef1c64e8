// Pages, annotations, flags and number trees.
#include <vector>

#include "DocTestSupport.h"

using namespace doctest;
using host::docs::kNullObj;
using host::testpdf::TestPdfBuilder;

namespace {

// Checks the host's PDF document calls against shared samples and small files built in memory,
// comparing returned values and raised codes. Slot calls go through S(...): must wraps those
// expected to answer, and raiseOf yields the code of a raise, or 0 when there was none. A test
// that acquires a page releases it again, because the handle is refused once its references are
// gone. Direct host::docs calls read state the slots do not return, such as page reference counts
// and the log of flag calls.
class DocPages : public DocTest {};

TEST_F(DocPages, AcquireAndReleaseAreCounted) {
  PDDoc* d = open(host::testpdf::taggedSample());
  EXPECT_EQ(must<int32_t>([&] { return S(PDDocGetNumPages)(d); }), 2);
  PDPage* a = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, 1); });
  PDPage* b = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, 1); });
  // Acquiring the same page twice yields one shared handle with two references, not two page
  // objects, so the handle goes dead only after both releases below.
  EXPECT_EQ(a, b);
  EXPECT_EQ(host::docs::pageRefs(d, 1), 2);
  EXPECT_EQ(must<PDDoc*>([&] { return S(PDPageGetDoc)(a); }), d);
  S(PDPageRelease)(a);
  S(PDPageRelease)(b);
  // These totals record history: they still read 2 and 2 after the handle itself has been given
  // up.
  EXPECT_EQ(host::docs::pageAcquires(d, 1), 2);
  EXPECT_EQ(host::docs::pageReleases(d, 1), 2);
  EXPECT_EQ(raiseOf([&] { S(PDPageRelease)(a); }), kPDErrBadPageHandle);  // one release too many
  EXPECT_EQ(raiseOf([&] { S(PDPageGetKelObj)(a); }), kPDErrBadPageHandle);  // released: no longer valid
  // The sample has two pages counted from 0, so 2 is the first index past the end.
  for (int bad : {-1, 2, 1000}) EXPECT_EQ(raiseOf([&] { S(PDDocAcquirePage)(d, bad); }), kPDErrBadPage) << bad;
  EXPECT_EQ(raiseOf([&] { S(PDPageRelease)(nullptr); }), kPDErrBadPageHandle);
  EXPECT_EQ(raiseOf([&] { S(PDDocGetNumPages)(nullptr); }), kPDErrBadDoc);
}

// Goes from page number to dictionary and back. The page is released before its dictionary is
// used, so the KelObj has to stay usable after the page handle is gone.
TEST_F(DocPages, PageDictionaryAndNumber) {
  PDDoc* d = open(host::testpdf::taggedSample());
  for (int i = 0; i < 2; ++i) {
    PDPage* p = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, i); });
    KelObj dict = must<KelObj>([&] { return S(PDPageGetKelObj)(p); });
    S(PDPageRelease)(p);
    EXPECT_EQ(must<int32_t>([&] { return S(PDPageNumFromKelObj)(dict); }), i);
  }
  // Anything that is no page of its document answers -1 without a raise.
  PDDoc* other = open(host::testpdf::plainSample());
  // This page answers 0, its index in its own document, although d is open as well: the lookup
  // follows the object's document, not the one opened first.
  KelObj otherPage = at(get(get(root(other), "Pages"), "Kids"), 0);
  EXPECT_EQ(must<int32_t>([&] { return S(PDPageNumFromKelObj)(otherPage); }), 0);
  // The misses include near ones: the catalog and the page tree node that sits directly above the
  // pages.
  KelObj cases[] = {kNullObj, root(d), get(root(d), "Pages"), get(root(d), "Lang"), get(root(other), "NotAnnot")};
  for (KelObj o : cases) EXPECT_EQ(must<int32_t>([&] { return S(PDPageNumFromKelObj)(o); }), -1);
}

TEST_F(DocPages, RotationIsInheritedAndNormalised) {
  struct Case {
    std::string tree, page;
    int16_t rotation;
  } cases[] = {
      {"/Rotate 90", "", 90},  {"", "/Rotate -90", 270}, {"/Rotate 180", "/Rotate 450", 90},
      {"", "/Rotate 45", 0},   {"", "", 0},              {"", "/Rotate (x)", 0},
      {"", "/Rotate 2.7e9", 0}, {"/Rotate 270", "", 270},
  };
  // Each case puts one page under an intermediate node, so /Rotate can come from either. Values
  // wrap into a full turn: -90 gives 270, and 450 gives 90 and wins over the node's 180. A value
  // that is no multiple of 90 (45), a string, or 2.7e9, which is above the 32-bit integer range,
  // gives 0.
  for (const Case& c : cases) {
    TestPdfBuilder b;
    int node = b.addPageTreeNode(0, c.tree);
    b.addPage(c.page, "", node);
    PDDoc* d = open(b.bytes());
    PDPage* p = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, 0); });
    EXPECT_EQ(must<int16_t>([&] { return S(PDPageGetRotate)(p); }), c.rotation) << c.tree << " | " << c.page;
    S(PDPageRelease)(p);
    host::docs::close(d);
  }
}

TEST_F(DocPages, BoxesAreInheritedAndNormalised) {
  TestPdfBuilder b;
  b.pageTreeEntries("/MediaBox [0 0 200 100]");
  int a = b.addPage("/MediaBox [300 400 100 0] /CropBox [10 10 50 (x)]");
  int c = b.addPage("/CropBox [20 30 40 50]");
  (void)a;
  (void)c;
  PDDoc* d = open(b.bytes());
  // Reversed corners are sorted, so [300 400 100 0] becomes 100 0 300 400. Page 0 has a string
  // inside its CropBox, which voids the whole box, and the MediaBox is used in its place. A box
  // that is absent falls back to the CropBox: the TrimBox of page 1 gives 20 30 40 50, not the
  // inherited 0 0 200 100.
  struct Case {
    int page;
    const char* box;
    double want[4];
  } cases[] = {
      {0, "/MediaBox", {100, 0, 300, 400}}, {0, "/CropBox", {100, 0, 300, 400}}, {0, "/ArtBox", {100, 0, 300, 400}},
      {1, "/MediaBox", {0, 0, 200, 100}},   {1, "/CropBox", {20, 30, 40, 50}},   {1, "/TrimBox", {20, 30, 40, 50}},
  };
  for (const Case& k : cases) {
    PDPage* p = host::docs::acquirePage(d, k.page);
    double out[4];
    host::docs::pageBox(host::docs::pageDict(p), k.box, out);
    host::docs::releasePage(p);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], k.want[i]) << k.page << k.box << i;
  }
}

TEST_F(DocPages, ResourcesAreNeverTheNullObject) {
  PDDoc* tagged = open(host::testpdf::taggedSample());
  PDDoc* plain = open(host::testpdf::plainSample());
  PDPage* p = must<PDPage*>([&] { return S(PDDocAcquirePage)(tagged, 0); });
  KelObj res = must<KelObj>([&] { return S(PDPageGetResources)(p); });
  EXPECT_EQ(res, get(must<KelObj>([&] { return S(PDPageGetKelObj)(p); }), "Resources"));
  S(PDPageRelease)(p);
  PDPage* q = must<PDPage*>([&] { return S(PDDocAcquirePage)(plain, 0); });
  // The answer has to be a real dictionary here too, and asking again must give an equal handle,
  // so a fresh dictionary for each call would fail the check below.
  KelObj empty = must<KelObj>([&] { return S(PDPageGetResources)(q); });
  EXPECT_EQ(type(empty), kKelDictType);
  EXPECT_EQ(must<KelObj>([&] { return S(PDPageGetResources)(q); }), empty);  // the same value each time
  S(PDPageRelease)(q);
  // Inherited from the page tree.
  TestPdfBuilder b;
  b.pageTreeEntries("/Resources << /ProcSet [/PDF] >>");
  b.addPage();
  PDDoc* inh = open(b.bytes());
  PDPage* r = must<PDPage*>([&] { return S(PDDocAcquirePage)(inh, 0); });
  // Handles are compared, so the page must return the very object stored on the tree node and not
  // a copy of it.
  EXPECT_EQ(must<KelObj>([&] { return S(PDPageGetResources)(r); }), get(get(root(inh), "Pages"), "Resources"));
  S(PDPageRelease)(r);
}

TEST_F(DocPages, Annotations) {
  PDDoc* d = open(host::testpdf::taggedSample());
  PDPage* p = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, 0); });
  ASSERT_EQ(must<int32_t>([&] { return S(PDPageGetNumAnnots)(p); }), 1);
  PDAnnot annot = must<PDAnnot>([&] { return S(PDPageGetAnnot)(p, 0); });
  EXPECT_EQ(raiseOf([&] { S(PDPageGetAnnot)(p, 1); }), kKelErrRange);
  BTFixedRect r{};
  EXPECT_EQ(raiseOf([&] { S(PDAnnotGetRect)(annot, &r); }), 0);
  // Coordinates are 16.16 fixed point: 72 points is 72 << 16, or 4718592.
  EXPECT_EQ(r.left, 72 << 16);
  EXPECT_EQ(r.bottom, 655 << 16);
  EXPECT_EQ(r.right, 120 << 16);
  EXPECT_EQ(r.top, 672 << 16);
  // An annotation handle and its dictionary object are the same value, so converting in either
  // direction changes nothing.
  EXPECT_EQ(must<KelObj>([&] { return S(PDAnnotGetKelObj)(annot); }), annot);
  EXPECT_EQ(must<PDAnnot>([&] { return S(PDAnnotFromKelObj)(annot); }), annot);
  PDDoc* plain = open(host::testpdf::plainSample());
  EXPECT_EQ(raiseOf([&] { S(PDAnnotFromKelObj)(get(root(plain), "NotAnnot")); }), kPDErrNotAnnot);
  EXPECT_EQ(raiseOf([&] { S(PDAnnotFromKelObj)(kNullObj); }), kPDErrNotAnnot);
  PDPage* q = must<PDPage*>([&] { return S(PDDocAcquirePage)(d, 1); });
  EXPECT_EQ(must<int32_t>([&] { return S(PDPageGetNumAnnots)(q); }), 0);
  S(PDPageRelease)(q);

  struct Walk {
    std::vector<KelObj> annots, companions;
    std::vector<int32_t> indexes;
  } walk;
  // The lambda captures nothing, which lets it convert to a plain function pointer; its results
  // travel through data instead.
  auto proc = [](KelObj a, KelObj c, int32_t i, void* data) -> bool {
    auto* w = static_cast<Walk*>(data);
    w->annots.push_back(a);
    w->companions.push_back(c);
    w->indexes.push_back(i);
    return true;
  };
  EXPECT_EQ(raiseOf([&] { S(CTPageEnumAnnots)(p, proc, &walk); }), 0);
  ASSERT_EQ(walk.annots.size(), 1u);
  EXPECT_EQ(walk.annots[0], annot);
  EXPECT_EQ(walk.indexes[0], 0);
  // The companion handed to the procedure leads from the annotation to its structure element.
  KelObj elem = must<KelObj>([&] { return S(PDSAnnotGetStructElem)(walk.companions[0]); });
  EXPECT_EQ(must<BTAtom>([&] { return S(PDSElementGetType)(elem); }), A("Link"));
  // A raise in the procedure leaves the walk with its code, frames balanced.
  auto raising = [](KelObj, KelObj, int32_t, void*) -> bool {
    // Entry 1 of the Core table raises the given code, so the return after it only satisfies the
    // signature.
    reinterpret_cast<void (*)(HostErrorCode)>(host::table("Core")[1])(0x40110001);
    return true;
  };
  EXPECT_EQ(raiseOf([&] { S(CTPageEnumAnnots)(p, raising, nullptr); }), 0x40110001);
  S(PDPageRelease)(p);
}

TEST_F(DocPages, FlagsAreRecorded) {
  PDDoc* s = must<PDDoc*>([&] { return S(PDDocCreate)(); });
  EXPECT_EQ(must<uint32_t>([&] { return S(PDDocGetFlags)(s); }), 0u);
  KelObj cat = root(s);
  EXPECT_EQ(raiseOf([&] { S(KelDictPut)(cat, A("Lang"), kNullObj); }), 0);
  // One dictionary write is enough to mark the document modified, even though the value stored is
  // the null object.
  EXPECT_EQ(must<uint32_t>([&] { return S(PDDocGetFlags)(s); }), kPDDocModified);
  // Clearing mask 1 takes the modified flag away and setting 8 adds a new one, so the flags go
  // from modified to 0 and then to 8.
  S(PDDocClearFlags)(s, 1);
  S(PDDocSetFlags)(s, 8);
  EXPECT_EQ(must<uint32_t>([&] { return S(PDDocGetFlags)(s); }), 8u);
  // The log holds the two explicit calls in order with their masks, 1 and 8. The flag set by
  // KelDictPut leaves no entry.
  std::vector<std::pair<int, uint32_t>> want{{263, 1}, {75, 8}};
  EXPECT_EQ(host::docs::flagCalls(s), want);
  EXPECT_STREQ(S(PDGetHostEncoding)(), "WinAnsiEncoding");
}

struct Pairs {
  std::vector<int32_t> keys;
  std::vector<KelObj> values;
  // Number of pairs after which collect ends the walk. The default is far above the key counts
  // used here, so it acts as no limit.
  size_t stopAt = 1000;
};

// Records the pair first and only then decides whether to go on. With stopAt at 2 the second pair
// is therefore still kept, and the walk ends with exactly two keys.
bool collect(KelObj key, KelObj value, void* data) {
  auto* p = static_cast<Pairs*>(data);
  p->keys.push_back(S(KelIntegerValue)(key));
  p->values.push_back(value);
  return p->keys.size() < p->stopAt;
}

TEST_F(DocPages, NumberTreesThroughKidsAndNums) {
  PDDoc* d = open(host::testpdf::taggedSample());
  KelObj pt = get(get(root(d), "StructTreeRoot"), "ParentTree");
  PDNumTree tree = must<PDNumTree>([&] { return S(PDNumTreeFromKelObj)(pt); });
  PDNumTree same = must<PDNumTree>([&] { return S(PDNumTreeFromDict)(pt); });
  EXPECT_EQ(tree.a, same.a);
  EXPECT_EQ(tree.b, same.b);
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeIsValid)(tree); }), 1);
  for (int32_t key : {0, 1, 2, 3}) {
    KelObj v = kNullObj;
    EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(tree, key, &v); }), 1) << key;
    // A parent tree entry for a single object is the element itself, a dictionary, while the entry
    // for a content stream is an array of elements indexed by MCID. Key 2 is of the first kind.
    EXPECT_EQ(type(v), key == 2 ? kKelDictType : kKelArrayType) << key;
  }
  KelObj none = kNullObj;
  // Keys 4 and -1 lie just outside the stored range 0 to 3; a miss answers 0 and does not raise.
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(tree, 4, &none); }), 0);
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(tree, -1, &none); }), 0);
  Pairs all;
  EXPECT_EQ(raiseOf([&] { S(PDNumTreeEnum)(tree, collect, &all); }), 0);
  EXPECT_EQ(all.keys, (std::vector<int32_t>{0, 1, 2, 3}));
  Pairs two;
  two.stopAt = 2;
  EXPECT_EQ(raiseOf([&] { S(PDNumTreeEnum)(tree, collect, &two); }), 0);
  EXPECT_EQ(two.keys.size(), 2u);
  // The null object makes an invalid tree that finds nothing.
  PDNumTree invalid = must<PDNumTree>([&] { return S(PDNumTreeFromKelObj)(kNullObj); });
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeIsValid)(invalid); }), 0);
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(invalid, 0, &none); }), 0);
  Pairs nothing;
  EXPECT_EQ(raiseOf([&] { S(PDNumTreeEnum)(invalid, collect, &nothing); }), 0);
  EXPECT_TRUE(nothing.keys.empty());
  // A raise from the procedure passes through with its code.
  auto raising = [](KelObj, KelObj, void*) -> bool {
    reinterpret_cast<void (*)(HostErrorCode)>(host::table("Core")[1])(0x40110001);
    return true;
  };
  EXPECT_EQ(raiseOf([&] { S(PDNumTreeEnum)(tree, raising, nullptr); }), 0x40110001);
}

TEST_F(DocPages, CyclicNumberTreeEnds) {
  PDDoc* d = open(host::testpdf::damagedSample());
  KelObj pt = get(get(root(d), "StructTreeRoot"), "ParentTree");
  PDNumTree tree = must<PDNumTree>([&] { return S(PDNumTreeFromKelObj)(pt); });
  Pairs all;
  EXPECT_EQ(raiseOf([&] { S(PDNumTreeEnum)(tree, collect, &all); }), 0);
  // Key 0 must come out exactly once, and the search for the absent key 1 below must also come
  // back. A walk that kept following the cycle would hang here instead of failing.
  EXPECT_EQ(all.keys, (std::vector<int32_t>{0}));
  KelObj v = kNullObj;
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(tree, 0, &v); }), 1);
  EXPECT_EQ(must<uint16_t>([&] { return S(PDNumTreeGet)(tree, 1, &v); }), 0);
}

TEST_F(DocPages, DamagedPageTreesRaiseInsteadOfLooping) {
  std::string error;
  PDDoc* d = host::docs::openFile(fixture("cyclic-pages.pdf"), &error);
  ASSERT_NE(d, nullptr) << error;
  // Opening succeeded above, so the damage is reported only when the page tree is walked, by the
  // count and by the acquire alike. Asking for the number of an object that is no page still
  // answers -1.
  EXPECT_EQ(raiseOf([&] { S(PDDocGetNumPages)(d); }), kKelErrDamaged);
  EXPECT_EQ(raiseOf([&] { S(PDDocAcquirePage)(d, 0); }), kKelErrDamaged);
  EXPECT_EQ(must<int32_t>([&] { return S(PDPageNumFromKelObj)(root(d)); }), -1);
}

// A chain of 100000 nested nodes must raise and not exhaust the stack, while 100 levels must still
// count their single page. A depth limit may be moved only between these two.
TEST_F(DocPages, VeryDeepPageTreesRaise) {
  TestPdfBuilder b;
  int parent = 0;
  for (int i = 0; i < 100000; ++i) parent = b.addPageTreeNode(parent);
  b.addPage("", "", parent);
  PDDoc* d = open(b.bytes());
  EXPECT_EQ(raiseOf([&] { S(PDDocGetNumPages)(d); }), kKelErrDamaged);
  TestPdfBuilder shallow;
  parent = 0;
  for (int i = 0; i < 100; ++i) parent = shallow.addPageTreeNode(parent);
  shallow.addPage("", "", parent);
  PDDoc* s = open(shallow.bytes());
  EXPECT_EQ(must<int32_t>([&] { return S(PDDocGetNumPages)(s); }), 1);
}

}  // namespace
