// Automatic spans at the content level: marked text split by font, size and
// colour into "AutoSpan" containers with new MCIDs, and the geometry rules.
#include "ContentTestSupport.h"
#include "content/SpanSrvGlue.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/miAtoms.h"

namespace {

using qormtest::ContentTest;
using qormtest::domCode;
using qormtest::TestPdfBuilder;

const char* kSpansPage =
    "/P <</MCID 0>> BDC BT /F1 10 Tf (ab) Tj /F2 10 Tf (cd) Tj ET EMC\n"
    "/Span <</MCID 1 /ActualText (x)>> BDC BT /F1 10 Tf (a) Tj /F2 10 Tf (b) Tj ET EMC\n"
    "/P <</MCID 2>> BDC BT /F1 10 Tf (z) Tj ET EMC\n"
    "/P <</MCID 3>> BDC BT /F1 10 Tf (a) Tj ET BT /F1 10 Tf (b) Tj ET EMC\n"
    "/P <</MCID 4>> BDC BT /F1 10 Tf (a) Tj 1 0 0 rg (b) Tj 0 0 0 rg /F1 14 Tf (c) Tj ET EMC\n";

PDDoc* spansPdf(const std::string& content, TestPdfBuilder* given = nullptr, const std::string& extra = "") {
  TestPdfBuilder local;
  TestPdfBuilder& b = given ? *given : local;
  int root = b.structRoot();
  int p = b.addPage("/StructParents 0 /Resources << " + qormtest::fontResources() + " " + extra + " >>", content);
  b.element(root, "P", "/Pg " + TestPdfBuilder::ref(p) + " /K 0");
  b.parentTree({{0, "[null null null]"}});
  return b.open();
}

std::vector<long> mcids(QORMNode* n) {
  std::vector<long> out;
  for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) {
    QORMCntElement* c = QormAsContent(k);
    out.push_back(c->getCntType() == kQormCntContainer ? static_cast<QORMCntContainer*>(c)->getMCID() : -2);
  }
  return out;
}

TEST_F(ContentTest, MarkedTextSplitsIntoAutoSpansWithNewIdentifiers) {
  QORMDocument* doc = makeDoc(spansPdf(kSpansPage), kQormDocGenerateSpans);
  QORMCntPage* page = contentOf(doc, 0);
  ASSERT_NE(page, nullptr);
  // New MCIDs start at the size of the page's parent-tree array (3).
  std::vector<long> want{3, 4, 0, 1, 2, 5, 6, 3, 7, 8, 9, 4};
  EXPECT_EQ(mcids(page), want);
  EXPECT_EQ(treeElements(page), hostElements(static_cast<PDEContent*>(*page)));
  for (int i : {0, 1, 5, 6, 8, 9, 10}) {
    QORMCntElement* span = kid(page, i);
    EXPECT_EQ(span->getMCTag(), static_cast<uint16_t>(AutoSpan_K)) << i;
    EXPECT_TRUE(span->getFlags() & kQormCntAutoSpan) << i;
    EXPECT_TRUE(span->getFlags() & kQormCntHasText) << i;
    EXPECT_EQ(kinds(span), (std::vector<int32_t>{kQormCntText})) << i;
  }
  // The split container stays, without its text; the others are unchanged.
  EXPECT_EQ(kinds(kid(page, 2)), (std::vector<int32_t>{}));
  EXPECT_EQ(kinds(kid(page, 3)), (std::vector<int32_t>{kQormCntText}));
  EXPECT_EQ(kinds(kid(page, 4)), (std::vector<int32_t>{kQormCntText}));
  // The replacement is handed out on every request.
  for (int round = 0; round < 2; ++round) {
    QormCntList list;
    QORMCntContainer* c = page->findCntAndReplacedContentForMCID(0, KelNewNull(), list);
    EXPECT_EQ(c, kid(page, 2));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front(), kid(page, 0));
    EXPECT_EQ(list.back(), kid(page, 1));
  }
  QormCntList none;
  EXPECT_EQ(page->findCntAndReplacedContentForMCID(1, KelNewNull(), none), kid(page, 3));
  EXPECT_TRUE(none.empty());
  // The new containers are in the index.
  EXPECT_EQ(page->findCntElementForMCID(8, KelNewNull()), kid(page, 9));
  // A rebuilt content numbers its spans the same way again.
  QORMPage* p = doc->getDomPage(0, nullptr);
  doc->releaseDomPage(p, true);
  EXPECT_EQ(mcids(contentOf(doc, 0)), want);
}

TEST_F(ContentTest, WithoutTheSpansFlagNothingIsSplit) {
  QORMDocument* doc = makeDoc(spansPdf(kSpansPage));
  EXPECT_EQ(mcids(contentOf(doc, 0)), (std::vector<long>{0, 1, 2, 3, 4}));
}

TEST_F(ContentTest, AContainerDirectlyInAFormIsSplitInsideTheForm) {
  TestPdfBuilder b;
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 99 99] /Resources << " + qormtest::fontResources() + " >>",
                         "/P <</MCID 0>> BDC BT /F1 10 Tf (ab) Tj /F2 10 Tf (cd) Tj ET EMC");
  QORMDocument* doc = makeDoc(spansPdf("/Fm Do", &b, "/XObject << /Fm " + TestPdfBuilder::ref(form) + " >>"),
                              kQormDocGenerateSpans);
  QORMCntElement* f = kid(contentOf(doc, 0), 0);
  ASSERT_EQ(f->getCntType(), kQormCntXObjectForm);
  EXPECT_EQ(kinds(f), (std::vector<int32_t>{kQormCntContainer, kQormCntContainer, kQormCntContainer}));
  EXPECT_EQ(treeElements(f), hostElements(static_cast<PDEContent*>(*f)));
  EXPECT_TRUE(kid(f, 0)->getFlags() & kQormCntAutoSpan);
}

TEST_F(ContentTest, ASplitRefusedByTheHostLeavesTheFrameStackBalanced) {
  QORMDocument* doc = makeDoc(spansPdf(kSpansPage), kQormDocGenerateSpans);
  host::injectRaise("PDFEditWrite", 16, 0x4713, 1, true);  // no new text can be made
  QORMCntPage* page = contentOf(doc, 0);
  ASSERT_NE(page, nullptr);
  std::vector<long> got = mcids(page);
  host::clearInjections();
  // Every split answered null: each text stays one piece, so only the
  // container of two texts is taken apart.
  EXPECT_EQ(got, (std::vector<long>{0, 1, 2, 3, 4, 3, 4}));
  EXPECT_EQ(host::frameDepth(), 0);
  std::vector<PDEElement*> tree = treeElements(page);
  EXPECT_EQ(tree, hostElements(static_cast<PDEContent*>(*page)));
}

TEST(SpanGeometry, AnglesAndOffsets) {
  auto D = [](double d) { return static_cast<BTFixed>(d * 65536); };
  struct M {
    BTFixed a, b, c, d;
    BTFixed want;
  } rows[] = {{D(1), 0, 0, D(1), 0},       {D(-1), 0, 0, D(1), D(180)}, {0, 0, 0, 0, 0x7FFFFFFF},
              {0, D(1), D(-1), 0, D(90)},  {0, D(-2), 0, 0, D(270)},    {D(1), D(1), 0, 0, D(45)},
              {D(-1), D(-1), 0, 0, D(225)}};
  for (const M& r : rows) {
    BTFixedMatrix m{r.a, r.b, r.c, r.d, 0, 0};
    EXPECT_NEAR(BTFixedMatrixGetRotAngle(&m), r.want, 2) << r.a << " " << r.b;
  }
  struct P {
    BTFixed h, v, want;
  } adv[] = {{D(5), 0, 0}, {D(-5), 0, D(180)}, {0, D(3), D(90)}, {0, D(-3), D(270)}, {D(1), D(1), D(45)},
             {D(-1), D(1), D(135)}, {D(-1), D(-1), D(225)}, {D(1), D(-1), D(315)}};
  for (const P& p : adv) {
    BTFixedPoint pt{p.h, p.v};
    EXPECT_NEAR(TextOrientationAngleFromAdvance(&pt), p.want, 2) << p.h << " " << p.v;
  }
  EXPECT_EQ(NormaliseAngle(-D(1)), D(359));
  EXPECT_EQ(NormaliseAngle(D(720)), 0);
  EXPECT_EQ(NormaliseAngle(0x7FFFFFFFLL + D(360)), NormaliseAngle(0x7FFFFFFF));  // no overflow
  QormLineAtts atts{0, 0, 0, {0, 0, 0}};
  EXPECT_EQ(GetBaselineOffsetOfPoint(atts, D(10), D(3)), D(3));  // raised 3 above the line
  atts.lineAngle = D(90);
  EXPECT_NEAR(GetBaselineOffsetOfPoint(atts, D(-2), D(50)), D(2), 2);
  // Distant points do not overflow.
  atts = QormLineAtts{-0x7FFFFFFF, -0x7FFFFFFF, 0, {0, 0, 0}};
  EXPECT_EQ(GetBaselineOffsetOfPoint(atts, 0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
}

}  // namespace
