// Element geometry: quads of content elements carried to page space through
// the enclosing forms.
#include <cmath>
#include <cstring>
#include <string>

#include "ObjectsTestSupport.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/PIMain.h"
#include "host/content/ContentModel.h"

namespace {

using host::testpdf::TestPdfBuilder;

// Turns a 16.16 value into units, so 0x18000 reads as 1.5. A double holds a 32-bit integer
// exactly, so no precision is lost.
double fx(BTFixed v) { return v / 65536.0; }

// A test calls build() when it needs the sample document. Tests that skip it leave the pointers
// null, and TearDown allows for that.
class ElementGeometry : public qormtest::ObjectsTest {
 protected:
  // The count is taken before a test creates content, so TearDown can compare against it and
  // expose an unreleased object.
  void SetUp() override {
    ObjectsTest::SetUp();
    live_ = host::content::liveContentObjects();
  }
  // Content goes before the document it was read from, and the count is compared after both are
  // gone. An extra or missing release in a test shows up here.
  void TearDown() override {
    if (content_) PDERelease_THROW(content_);
    for (PDEContent* c : held_) PDERelease_THROW(c);
    if (doc_) host::docs::close(doc_);
    EXPECT_EQ(host::content::liveContentObjects(), live_);
    ObjectsTest::TearDown();
  }

  // Page: text "ab" at (100, 200) size 10 (widths 500, 600); a path; an image;
  // an empty container; form A (/Matrix [0 1 -1 0 0 0], placed at (100, 50))
  // holding two texts and form B (/Matrix [2 0 0 2 0 0], placed at (5, 0))
  // holding text "a" at the origin; form C with a 5-item /Matrix.
  void build() {
    // Objects are added in dependency order, because a reference can be written only once its
    // target has a number: the font, then form B, then form A, which draws B.
    TestPdfBuilder b;
    // Widths and heights are in thousandths of the font size. At size 10, "a" is 5 wide and "b" 6,
    // and glyph boxes reach from 2 below the baseline to 8 above it. The expected corners below
    // come from these numbers.
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 97 /LastChar 98"
                       " /Widths [500 600] /FontDescriptor << /Type /FontDescriptor /Ascent 800 /Descent -200"
                       " /Flags 32 >> >>";
    int f = b.add(font);
    // %B% holds the place of form B's reference until that form exists.
    std::string fres = "/Resources << /Font << /F1 " + TestPdfBuilder::ref(f) + " >> /XObject << /B %B% >> >>";
    int formB = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /Resources << "
                            "/Font << /F1 " + TestPdfBuilder::ref(f) + " >> >>",
                            "BT /F1 10 Tf (a) Tj ET");
    std::string resA = fres;
    resA.replace(resA.find("%B%"), 3, TestPdfBuilder::ref(formB));
    // The matrix turns (x, y) into (-y, x). B is drawn after the two texts, which makes it element
    // 2 of this content.
    int formA = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [0 1 -1 0 0 0] " + resA,
                            "BT /F1 10 Tf (a) Tj ET BT /F1 10 Tf 0 20 Td (b) Tj ET q 1 0 0 1 5 0 cm /B Do Q");
    int formC = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0] /Resources << "
                            "/Font << /F1 " + TestPdfBuilder::ref(f) + " >> >>",
                            "BT /F1 10 Tf (a) Tj ET");
    int im = b.addStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                         " /BitsPerComponent 8", "x");
    // The drawing order fixes the indices the tests use: 0 text, 1 path, 2 image, 3 empty
    // container, 4 form A, 5 form C.
    b.addPage("/Resources << /Font << /F1 " + TestPdfBuilder::ref(f) + " >> /XObject << /A " +
                  TestPdfBuilder::ref(formA) + " /C " + TestPdfBuilder::ref(formC) + " /Im " +
                  TestPdfBuilder::ref(im) + " >> >>",
              "BT /F1 10 Tf 100 200 Td (ab) Tj ET 10 10 m 30 40 l S q 20 0 0 10 300 400 cm /Im Do Q /E BMC EMC"
              " q 1 0 0 1 100 50 cm /A Do Q q 1 0 0 1 0 500 cm /C Do Q");
    doc_ = open(b.bytes());
    PDPage* page = host::docs::acquirePage(doc_, 0);
    QPDFObjectHandle pd = host::docs::pageDict(page);
    KelObj a = host::docs::toKel(doc_, pd);
    KelObj r = host::docs::toKel(doc_, host::docs::effectiveResources(doc_, pd));
    host::docs::releasePage(page);
    content_ = PDEContentCreateFromKelObj_THROW(&a, &r);
    // The static casts below trust these positions, so the count is checked first.
    ASSERT_EQ(PDEContentGetNumElems_THROW(content_), 6);
    // the tags the page preparation would set, inner forms pointing outward
    formA_ = static_cast<PDEForm*>(PDEContentGetElem_THROW(content_, 4));
    // The content obtained from a form is released separately from the page content, so it goes
    // through hold().
    formAContent_ = hold(PDEFormGetContent_THROW(formA_));
    tagAll(formAContent_, formA_);
    formB_ = static_cast<PDEForm*>(PDEContentGetElem_THROW(formAContent_, 2));
    formBContent_ = hold(PDEFormGetContent_THROW(formB_));
    tagAll(formBContent_, formB_);
    formC_ = static_cast<PDEForm*>(PDEContentGetElem_THROW(content_, 5));
    formCContent_ = hold(PDEFormGetContent_THROW(formC_));
    tagAll(formCContent_, formC_);
  }
  // Registers a content for release in TearDown and hands it back, so the call can wrap the
  // getter.
  PDEContent* hold(PDEContent* c) {
    held_.push_back(c);
    return c;
  }
  // The tag's owner id. The cycle test needs the same id as tagAll to replace the tag that the
  // geometry code follows.
  static int32_t client() { return static_cast<int32_t>(reinterpret_cast<intptr_t>(gExtensionID)); }
  // Tags direct children, not deeper ones. Form B is a child of A's content and gets A as its
  // parent, while B's text gets B. From that text the chain therefore runs B, then A. Page
  // elements stay untagged.
  void tagAll(PDEContent* c, PDEForm* form) {
    for (int32_t i = 0; i < PDEContentGetNumElems_THROW(c); ++i)
      PDEAddTag_THROW(PDEContentGetElem_THROW(c, i), client(), host::atom("FormParentTag"), form);
  }
  PDEElement* at(PDEContent* c, int i) { return PDEContentGetElem_THROW(c, i); }

  PDDoc* doc_ = nullptr;
  PDEContent* content_ = nullptr;
  PDEForm *formA_ = nullptr, *formB_ = nullptr, *formC_ = nullptr;
  PDEContent *formAContent_ = nullptr, *formBContent_ = nullptr, *formCContent_ = nullptr;
  // Contents of the three forms, released in TearDown after the page content.
  std::vector<PDEContent*> held_;
  long live_ = 0;
};

// Allows two of the smallest 16.16 steps, about 0.00003 units, for rounding in the chained
// transforms.
void expectPoint(const BTFixedPoint& p, double x, double y, const char* what) {
  EXPECT_NEAR(fx(p.h), x, 2.0 / 65536) << what;
  EXPECT_NEAR(fx(p.v), y, 2.0 / 65536) << what;
}

// Elements directly on the page have no parent form, so their boxes are in page space already.
TEST_F(ElementGeometry, PageTextAndOtherElements) {
  build();
  BTFixedQuadVector quads;
  // An entry placed beforehand shows that quads are appended: the old one must survive unchanged,
  // followed by one quad for each of the two glyphs.
  BTFixedQuad sentinel{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  quads.push_back(sentinel);
  PDEElementGetQuads_THROW(at(content_, 0), quads);
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(std::memcmp(&quads[0], &sentinel, sizeof sentinel), 0);
  // The baseline is at 200, so the box spans 198 to 208. "a" covers x 100 to 105 and "b" continues
  // from there to 111.
  expectPoint(quads[1].bl, 100, 198, "a bl");
  expectPoint(quads[1].tr, 105, 208, "a tr");
  expectPoint(quads[2].tl, 105, 208, "b tl");
  expectPoint(quads[2].br, 111, 198, "b br");
  BTFixedMatrix m;
  // Without an enclosing form the call reports false and still writes the matrix, which starts
  // uninitialised here.
  EXPECT_FALSE(PDEElementGrabTransformMatrix_RAISE(at(content_, 0), &m));
  EXPECT_EQ(m.a, 0);
  EXPECT_EQ(m.d, 0);
  BTFixedRect r;
  PDEElementGetBBox_THROW(at(content_, 1), &r);  // the path
  EXPECT_EQ(fx(r.left), 10);
  EXPECT_EQ(fx(r.top), 40);
  // The image's unit square is scaled by 20 and 10 and moved to (300, 400), giving 300 to 320
  // across and 400 to 410 up.
  PDEElementGetBBox_THROW(at(content_, 2), &r);  // the image
  EXPECT_EQ(fx(r.left), 300);
  EXPECT_EQ(fx(r.right), 320);
  EXPECT_EQ(fx(r.top), 410);
  quads.clear();
  PDEElementGetQuads_THROW(at(content_, 3), quads);  // the empty container
  EXPECT_TRUE(quads.empty());
  // An empty container yields the empty-rectangle marker, compared byte for byte, and not a
  // rectangle of zeros.
  PDEElementGetBBox_THROW(at(content_, 3), &r);
  BTFixedRect empty;
  FixedRectSetEmpty(empty);
  EXPECT_EQ(std::memcmp(&r, &empty, sizeof r), 0);
}

TEST_F(ElementGeometry, FormsCarryTheirMatrixThenPlacement) {
  build();
  // text "a" of form A at the origin: (x, y) -> (-y, x) -> + (100, 50)
  BTFixedQuadVector quads;
  PDEElementGetQuads_THROW(at(formAContent_, 0), quads);
  ASSERT_EQ(quads.size(), 1u);
  // The corner (0, -2) turns into (2, 0) and lands at (102, 50). The opposite corner (5, 8) turns
  // into (-8, 5) and lands at (92, 55).
  expectPoint(quads[0].bl, 100 + 2, 50, "A bl");
  expectPoint(quads[0].tr, 100 - 8, 50 + 5, "A tr");
  BTFixedMatrix m;
  // The result combines both steps: the rotation from /Matrix in a to d, the placement in h and v.
  EXPECT_TRUE(PDEElementGrabTransformMatrix_RAISE(at(formAContent_, 0), &m));
  EXPECT_EQ(fx(m.a), 0);
  EXPECT_EQ(fx(m.b), 1);
  EXPECT_EQ(fx(m.c), -1);
  EXPECT_EQ(fx(m.h), 100);
  EXPECT_EQ(fx(m.v), 50);
  // nested: B scales by 2, is placed at (5, 0) in A, then A as above
  quads.clear();
  PDEElementGetQuads_THROW(at(formBContent_, 0), quads);
  ASSERT_EQ(quads.size(), 1u);
  // B space (0, -2) -> (0, -4) -> (5, -4) -> (4, 5) -> (104, 55)
  expectPoint(quads[0].bl, 104, 55, "B bl");
  // B space (5, 8) -> (10, 16) -> (15, 16) -> (-16, 15) -> (84, 65)
  expectPoint(quads[0].tr, 84, 65, "B tr");
  // a 5-item /Matrix: the placement alone
  quads.clear();
  PDEElementGetQuads_THROW(at(formCContent_, 0), quads);
  // The glyph corner (0, -2) is merely moved by (0, 500). Had the incomplete matrix been applied,
  // its factor 2 would give 496.
  expectPoint(quads[0].bl, 0, 498, "C bl");
}

// Walks a whole content. Applying the parent's transform twice, or B's own matrix again on top of
// its box, would move these points.
TEST_F(ElementGeometry, EachElementIsCarriedOnce) {
  build();
  BTFixedQuadVector quads;
  PDEElementGetQuads_THROW(formAContent_, quads);  // two texts and form B
  ASSERT_EQ(quads.size(), 3u);
  expectPoint(quads[0].bl, 102, 50, "first text");
  // "b" at (0, 20) in A: (0, 18) -> (-18, 0) -> (82, 50)
  expectPoint(quads[1].bl, 82, 50, "second text");
  // form B's box: /BBox through /Matrix and placement (A space [5, 25] x [0, 20]),
  // then A's matrix and placement: x in [80, 100], y in [55, 75]
  BTFixedRect r;
  // The quarter turn changes which corner is where, so the enclosing rectangle is compared and not
  // the named corners.
  FixedQuadToEnclosingRect(quads[2], r);
  EXPECT_NEAR(fx(r.left), 80, 1e-4);
  EXPECT_NEAR(fx(r.right), 100, 1e-4);
  EXPECT_NEAR(fx(r.bottom), 55, 1e-4);
  EXPECT_NEAR(fx(r.top), 75, 1e-4);
}

TEST_F(ElementGeometry, RunQuadsAreCarriedToo) {
  build();
  BTFixedQuadVector quads;
  // Element 1 is the text "b", and its run must land where the element walk puts it.
  auto* t = static_cast<PDEText*>(at(formAContent_, 1));
  PDETextItemGetQuads_THROW(t, 0, quads);
  ASSERT_EQ(quads.size(), 1u);
  expectPoint(quads[0].bl, 82, 50, "run");
  quads.clear();
  PDETextItemGetQuads_THROW(static_cast<PDEText*>(at(content_, 0)), 0, quads);
  EXPECT_EQ(quads.size(), 2u);
  // The text has no item 5, and the index error reaches the caller as an exception.
  EXPECT_EQ(qormtest::thrownCode([&] { PDETextItemGetQuads_THROW(t, 5, quads); }), kPDEErrRange);
}

TEST_F(ElementGeometry, ARaiseWhileReadingTheMatrixLeavesQuadsAsTheyAre) {
  build();
  BTFixedQuadVector quads;
  // The raise hits one matrix read. The first text keeps its own coordinates (0, -2), while the
  // second is still carried to (82, 50).
  host::injectRaise("PDFEditRead", 37, qormtest::kInjected, 1);
  PDEElementGetQuads_THROW(formAContent_, quads);
  ASSERT_EQ(quads.size(), 3u);
  expectPoint(quads[0].bl, 0, -2, "untransformed");
  expectPoint(quads[1].bl, 82, 50, "the walk goes on");
  // Starting from ones proves that the failed call clears the matrix.
  BTFixedMatrix m{1, 1, 1, 1, 1, 1};
  host::injectRaise("PDFEditRead", 8, qormtest::kInjected, 1);
  EXPECT_FALSE(PDEElementGrabTransformMatrix_SAFE(at(formAContent_, 0), &m));
  EXPECT_EQ(m.a, 0);
  // a raise in the walk itself is thrown
  host::injectRaise("PDFEditRead", 57, qormtest::kInjected, 1);
  EXPECT_EQ(qormtest::thrownCode([&] { PDEElementGetQuads_THROW(content_, quads); }), qormtest::kInjected);
  host::injectRaise("PDFEditRead", 57, qormtest::kInjected, 1);
  BTFixedRect r;
  EXPECT_EQ(qormtest::thrownCode([&] { PDEElementGetBBox_THROW(content_, &r); }), qormtest::kInjected);
  // The injected raise is set again before each call, since the previous one used it up. This
  // variant passes the raise on to the host frame, which returns false and fills in the code.
  host::injectRaise("PDFEditRead", 57, qormtest::kInjected, 1);
  HostErrorCode code = 0;
  EXPECT_FALSE(inHostFrame([&] { PDEElementGetBBox_RAISE(content_, &r); }, &code));
  EXPECT_EQ(code, qormtest::kInjected);
}

TEST_F(ElementGeometry, AnElementWithoutABoxAddsNothing) {
  // Left, top, right, bottom: a box from 0 to 10 both ways.
  BTFixedRect box{0, 10 << 16, 10 << 16, 0};
  PDEElement* silent = host::content::makeForeignElement(5, false, box);
  PDEElement* boxed = host::content::makeForeignElement(5, true, box);
  BTFixedQuadVector quads;
  PDEElementGetQuads_THROW(silent, quads);
  EXPECT_TRUE(quads.empty());
  PDEElementGetQuads_THROW(boxed, quads);
  ASSERT_EQ(quads.size(), 1u);
  expectPoint(quads[0].tr, 10, 10, "boxed");
  BTFixedRect r;
  // A missing box is reported as an empty rectangle, not as an error.
  PDEElementGetBBox_THROW(silent, &r);
  EXPECT_TRUE(FixedRectEmpty(r));
  // The fixture does not hold these two, so the test releases them.
  PDERelease_THROW(silent);
  PDERelease_THROW(boxed);
}

TEST_F(ElementGeometry, ACycleOfFormTagsEnds) {
  build();
  // A's tag names B, B's names A: the chain is cut
  PDEAddTag_THROW(formA_, client(), host::atom("FormParentTag"), formB_);
  BTFixedMatrix m;
  EXPECT_TRUE(PDEElementGrabTransformMatrix_RAISE(at(formBContent_, 0), &m));
}

}  // namespace
