// Automatic spans at the content level: marked text split by font, size and
// colour into "AutoSpan" containers with new MCIDs, and the geometry rules.
#include "ContentTestSupport.h"
#include "content/SpanSrvGlue.h"
#include "dom/QormText.h"
#include "foundation/CKelDoc.h"
#include "hft/PDFEditPrivate.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/miAtoms.h"

namespace {

using qormtest::ContentTest;
using qormtest::domCode;
using qormtest::TestPdfBuilder;

// One container for each case: 0 changes the font, 1 does too but carries /ActualText, 2 has a
// single style, 3 has two text objects of the same style, and 4 changes first the colour and then
// the size and colour, which makes three pieces.
const char* kSpansPage =
    "/P <</MCID 0>> BDC BT /F1 10 Tf (ab) Tj /F2 10 Tf (cd) Tj ET EMC\n"
    "/Span <</MCID 1 /ActualText (x)>> BDC BT /F1 10 Tf (a) Tj /F2 10 Tf (b) Tj ET EMC\n"
    "/P <</MCID 2>> BDC BT /F1 10 Tf (z) Tj ET EMC\n"
    "/P <</MCID 3>> BDC BT /F1 10 Tf (a) Tj ET BT /F1 10 Tf (b) Tj ET EMC\n"
    "/P <</MCID 4>> BDC BT /F1 10 Tf (a) Tj 1 0 0 rg (b) Tj 0 0 0 rg /F1 14 Tf (c) Tj ET EMC\n";

// Builds a tagged page from the content. A caller that needs a form adds it to its own builder
// first and names it in the extra resources.
PDDoc* spansPdf(const std::string& content, TestPdfBuilder* given = nullptr, const std::string& extra = "") {
  TestPdfBuilder local;
  TestPdfBuilder& b = given ? *given : local;
  int root = b.structRoot();
  int p = b.addPage("/StructParents 0 /Resources << " + qormtest::fontResources() + " " + extra + " >>", content);
  b.element(root, "P", "/Pg " + TestPdfBuilder::ref(p) + " /K 0");
  // The page's /StructParents 0 selects this array. Its five entries stand for MCIDs 0 to 4, so
  // the first free identifier is 5; a different length would shift the new numbers in the tests
  // below.
  b.parentTree({{0, "[null null null null null]"}});
  return b.open();
}

// Gives the MCIDs of the direct kids in order, with -2 for a kid that is no container. No expected
// list has a -2, so a stray text or path among the kids fails the comparison.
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
  // New MCIDs start at the size of the page's parent-tree array (5).
  std::vector<long> want{5, 6, 0, 1, 2, 7, 8, 3, 9, 10, 11, 4};
  // The spans come before the container they were taken from: 5 and 6 before 0, 7 and 8 before 3,
  // and 9, 10 and 11 before 4. Containers 1 and 2 use no number, which is why 7 follows 6.
  EXPECT_EQ(mcids(page), want);
  EXPECT_EQ(treeElements(page), hostElements(static_cast<PDEContent*>(*page)));
  // These are the positions of the seven new containers in the list above. Each must hold exactly
  // one text.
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
    // The call returns the original container, now empty, and fills the list with the containers
    // that took over its text, in content order. The list is new in each round, so a second answer
    // cannot lean on the first.
    QORMCntContainer* c = page->findCntAndReplacedContentForMCID(0, KelNewNull(), list);
    EXPECT_EQ(c, kid(page, 2));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front(), kid(page, 0));
    EXPECT_EQ(list.back(), kid(page, 1));
  }
  QormCntList none;
  // Container 1 has two fonts but was not split because of its /ActualText. It is returned itself,
  // and the list stays empty.
  EXPECT_EQ(page->findCntAndReplacedContentForMCID(1, KelNewNull(), none), kid(page, 3));
  EXPECT_TRUE(none.empty());
  // The new containers are in the index.
  EXPECT_EQ(page->findCntElementForMCID(8, KelNewNull()), kid(page, 6));
  // A rebuilt content numbers its spans the same way again.
  QORMPage* p = doc->getDomPage(0, nullptr);
  // Releasing the page drops its content, so the next contentOf builds and splits it again.
  // Numbering has to restart at 5 instead of going on at 12, or references made earlier would no
  // longer match.
  doc->releaseDomPage(p, true);
  EXPECT_EQ(mcids(contentOf(doc, 0)), want);
}

TEST_F(ContentTest, WithoutTheSpansFlagNothingIsSplit) {
  QORMDocument* doc = makeDoc(spansPdf(kSpansPage));
  // The same page without kQormDocGenerateSpans keeps its five containers and their numbers,
  // although three of them would be taken apart with it.
  EXPECT_EQ(mcids(contentOf(doc, 0)), (std::vector<long>{0, 1, 2, 3, 4}));
}

// The page content is only the form, and the marked text is in the form's own stream. The new
// containers must go into the form's content, next to the one they came from, and not into the
// page's.
TEST_F(ContentTest, AContainerDirectlyInAFormIsSplitInsideTheForm) {
  TestPdfBuilder b;
  int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 99 99] /Resources << " + qormtest::fontResources() + " >>",
                         "/P <</MCID 0>> BDC BT /F1 10 Tf (ab) Tj /F2 10 Tf (cd) Tj ET EMC");
  QORMDocument* doc = makeDoc(spansPdf("/Fm Do", &b, "/XObject << /Fm " + TestPdfBuilder::ref(form) + " >>"),
                              kQormDocGenerateSpans);
  QORMCntElement* f = kid(contentOf(doc, 0), 0);
  ASSERT_EQ(f->getCntType(), kQormCntXObjectForm);
  // Two spans, one for each font, followed by the emptied original.
  EXPECT_EQ(kinds(f), (std::vector<int32_t>{kQormCntContainer, kQormCntContainer, kQormCntContainer}));
  EXPECT_EQ(treeElements(f), hostElements(static_cast<PDEContent*>(*f)));
  EXPECT_TRUE(kid(f, 0)->getFlags() & kQormCntAutoSpan);
}

TEST_F(ContentTest, ASplitRefusedByTheHostLeavesTheFrameStackBalanced) {
  QORMDocument* doc = makeDoc(spansPdf(kSpansPage), kQormDocGenerateSpans);
  // Set before contentOf, because the splitting happens while the content is built.
  host::injectRaise("PDFEditWrite", 16, 0x4713, 1, true);  // no new text can be made
  QORMCntPage* page = contentOf(doc, 0);
  ASSERT_NE(page, nullptr);
  std::vector<long> got = mcids(page);
  host::clearInjections();
  // Every split answered null: each text stays one piece, so only the
  // container of two texts is taken apart.
  EXPECT_EQ(got, (std::vector<long>{0, 1, 2, 5, 6, 3, 4}));
  // A frame left on the stack would send a later raise into a function that has already returned.
  EXPECT_EQ(host::frameDepth(), 0);
  std::vector<PDEElement*> tree = treeElements(page);
  EXPECT_EQ(tree, hostElements(static_cast<PDEContent*>(*page)));
}

// Angles are degrees in 16.16 fixed point, counted counterclockwise from the positive x axis and
// kept from 0 up to 360.
TEST(SpanGeometry, AnglesAndOffsets) {
  auto D = [](double d) { return static_cast<BTFixed>(d * 65536); };
  struct M {
    BTFixed a, b, c, d;
    BTFixed want;
  } rows[] = {{D(1), 0, 0, D(1), 0},       {D(-1), 0, 0, D(1), D(180)}, {0, 0, 0, 0, 0x7FFFFFFF},
              {0, D(1), D(-1), 0, D(90)},  {0, D(-2), 0, 0, D(270)},    {D(1), D(1), 0, 0, D(45)},
              {D(-1), D(-1), 0, 0, D(225)}};
  for (const M& r : rows) {
    // The angle follows from a and b, the direction in which the x axis is mapped: (0, -2) gives
    // 270 and (-1, -1) gives 225. If both are zero there is no direction, and the result is the
    // marker 0x7FFFFFFF, which callers must not treat as an angle.
    BTFixedMatrix m{r.a, r.b, r.c, r.d, 0, 0};
    // A difference of 2 is 2/65536 of a degree and allows for rounding.
    EXPECT_NEAR(BTFixedMatrixGetRotAngle(&m), r.want, 2) << r.a << " " << r.b;
  }
  struct P {
    BTFixed h, v, want;
  } adv[] = {{D(5), 0, 0}, {D(-5), 0, D(180)}, {0, D(3), D(90)}, {0, D(-3), D(270)}, {D(1), D(1), D(45)},
             {D(-1), D(1), D(135)}, {D(-1), D(-1), D(225)}, {D(1), D(-1), D(315)}};
  for (const P& p : adv) {
    // Here the direction is the advance itself. (1, -1) points down to the right, which is -45 and
    // is given as 315.
    BTFixedPoint pt{p.h, p.v};
    EXPECT_NEAR(TextOrientationAngleFromAdvance(&pt), p.want, 2) << p.h << " " << p.v;
  }
  EXPECT_EQ(NormaliseAngle(-D(1)), D(359));
  EXPECT_EQ(NormaliseAngle(D(720)), 0);
  // The sum does not fit in 32 bits, so the LL suffix and a parameter wider than BTFixed are both
  // needed for a whole turn to drop out correctly.
  EXPECT_EQ(NormaliseAngle(0x7FFFFFFFLL + D(360)), NormaliseAngle(0x7FFFFFFF));  // no overflow
  QormLineAtts atts{0, 0, 0, {0, 0, 0}};
  EXPECT_EQ(GetBaselineOffsetOfPoint(atts, D(10), D(3)), D(3));  // raised 3 above the line
  atts.lineAngle = D(90);
  // The line now runs straight up, so its raised side is to the left. The point at x = -2 is 2
  // above the line, and the 50 along the line does not count.
  EXPECT_NEAR(GetBaselineOffsetOfPoint(atts, D(-2), D(50)), D(2), 2);
  // Distant points do not overflow.
  atts = QormLineAtts{-0x7FFFFFFF, -0x7FFFFFFF, 0, {0, 0, 0}};
  // The vertical distance is twice 0x7FFFFFFF. It is limited to the largest fixed value; wrapping
  // around would turn it into a small negative offset.
  EXPECT_EQ(GetBaselineOffsetOfPoint(atts, 0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
}

}  // namespace

namespace {

std::string atomName(BTAtom a) { return a == kNullAtom ? "<none>" : host::atomName(a); }

// Adds a structure tree over the five containers, so that the tests can follow the spans from the
// content into the elements that refer to it.
struct SpanTree : public ContentTest {
  // The elements come in the order P (0), P (1), Span (2), P (3 and 4), and the tests reach them
  // by walking siblings. Container 2 hangs under a Span because such a parent is treated
  // differently from a P.
  QORMDocument* tagged(uint32_t flags) {
    TestPdfBuilder b;
    int root = b.structRoot();
    int p = b.addPage("/StructParents 0 /Resources << " + qormtest::fontResources() + " >>", kSpansPage);
    std::string pg = " /Pg " + TestPdfBuilder::ref(p);
    int doc = b.element(root, "Document");
    b.element(doc, "P", pg + " /K 0");
    b.element(doc, "P", pg + " /K 1");
    b.element(doc, "Span", pg + " /K 2");
    b.element(doc, "P", pg + " /K [3 4]");
    b.parentTree({{0, "[null null null null null]"}});
    return makeDoc(b.open(), flags);
  }
  static std::vector<std::string> kidNames(QORMNode* n) {
    std::vector<std::string> out;
    for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) out.push_back(atomName(k->getNodeName()));
    return out;
  }
};

TEST_F(SpanTree, ReferencesBecomeAutoSpansWithTheirStyle) {
  QORMDocument* doc = tagged(kQormDocGenerateSpans);
  // The first child of the document element is the "Document" structure element, whose kids are
  // the four elements from tagged.
  QORMNode* docEl = doc->getDocumentElement()->getFirstChild();
  ASSERT_NE(docEl, nullptr);
  QORMNode* p0 = docEl->getFirstChild();
  // MCID 0 was taken apart: one "AutoSpan" per new container, each with its reference.
  EXPECT_EQ(kidNames(p0), (std::vector<std::string>{"AutoSpan", "AutoSpan"}));
  std::vector<long> refs;
  // Each span wraps one reference. The reference must carry the new MCID and find its container,
  // since the old number 0 now leads to an empty one.
  for (QORMNode* e = p0->getFirstChild(); e; e = e->getNextSibling()) {
    auto* mc = static_cast<QORMMCRef*>(e->getFirstChild());
    ASSERT_EQ(mc->getNodeType(), kQormMCRefNode);
    refs.push_back(mc->m_mcid);
    ASSERT_NE(mc->getContainer(), nullptr);
    EXPECT_TRUE(mc->getFlags() & kQormCntAutoSpan);
    auto* el = static_cast<QORMElement*>(e);
    EXPECT_EQ(qormtest::str(el->getAttribute(FontSize_K, AutoTextStyle_K)), "10");
    EXPECT_TRUE(el->hasAttribute(FontName_K, AutoTextStyle_K));
    EXPECT_TRUE(el->hasAttribute(FontColour_K, AutoTextStyle_K));
    EXPECT_TRUE(el->hasAttribute(FontWeight_K, AutoTextStyle_K));
  }
  // The same numbers as at the content level, in the same order, so structure and content agree on
  // which span holds which piece.
  EXPECT_EQ(refs, (std::vector<long>{5, 6}));
  auto* first = static_cast<QORMElement*>(p0->getFirstChild());
  auto* second = static_cast<QORMElement*>(p0->getLastChild());
  EXPECT_EQ(qormtest::str(first->getAttribute(FontName_K, AutoTextStyle_K)), "Helvetica");
  EXPECT_EQ(qormtest::str(second->getAttribute(FontName_K, AutoTextStyle_K)), "Times-Roman");
  // /ActualText: left as it is.
  QORMNode* p1 = p0->getNextSibling();
  // The first kid is still the plain reference, with no span put around it.
  EXPECT_EQ(p1->getFirstChild()->getNodeType(), kQormMCRefNode);
  // Under a "Span" the parent takes the style, the reference stays.
  auto* span = static_cast<QORMElement*>(p1->getNextSibling());
  // All of container 2 has one style and its parent is already a Span, so a further element around
  // the reference would add nothing.
  EXPECT_EQ(span->getFirstChild()->getNodeType(), kQormMCRefNode);
  EXPECT_EQ(qormtest::str(span->getAttribute(FontSize_K, AutoTextStyle_K)), "10");
  EXPECT_TRUE(span->getFlags() & kQormCntHasText);
  // Two pieces of one style still become two spans; MCID 4 became three.
  QORMNode* p3 = span->getNextSibling();
  // Container 3 gives two spans and container 4 gives three, all directly under the P in the order
  // of its /K array.
  EXPECT_EQ(kidNames(p3), (std::vector<std::string>{"AutoSpan", "AutoSpan", "AutoSpan", "AutoSpan", "AutoSpan"}));
  auto* sized = static_cast<QORMElement*>(p3->getLastChild());
  EXPECT_EQ(qormtest::str(sized->getAttribute(FontSize_K, AutoTextStyle_K)), "14");
  // Asked again, a second build sees the same replacement.
  QormCntList again;
  // This reference is never put into the tree, so the test frees it itself.
  QORMNode* ref = doc->createMCRef(0, KelNewNull(), KelNewNull(), 0);
  EXPECT_NE(static_cast<QORMMCRef*>(ref)->getContainerWithSpanContent(again), nullptr);
  EXPECT_EQ(again.size(), 2u);
  QORMNode::freeNode(ref);
}

TEST_F(SpanTree, TheTreeFormKeepsPositionsAndFreesWhatItReplaces) {
  QORMDocument* doc = tagged(0);
  QormSuspendGuard guard;
  QORMElement* e = doc->createElement(host::atom("P"), false);
  QORMNode* r0 = doc->createMCRef(0, KelNewNull(), KelNewNull(), 0);
  QORMNode* r2 = doc->createMCRef(2, KelNewNull(), KelNewNull(), 0);
  QORMNode* later = doc->createMCRef(1, KelNewNull(), KelNewNull(), 0);
  // Positions 0 and 2 leave room for the node at 1, which is added only after the spans were made.
  r0->setPos(0);
  r2->setPos(2);
  later->setPos(1);
  e->appendChild(r0);
  e->appendChild(r2);
  // Without the spans flag the page was not split: the structure level asks for it.
  QormNodeTreeGenerateSpans_THROW(e, nullptr);
  // Reference 0 becomes two spans and reference 2 one. Container 2 has a single style, but here
  // its parent is a P, so it gets a span all the same.
  EXPECT_EQ(kidNames(e), (std::vector<std::string>{"AutoSpan", "AutoSpan", "AutoSpan"}));
  std::vector<long> pos;
  for (QORMNode* k = e->getFirstChild(); k; k = k->getNextSibling()) pos.push_back(k->pos());
  // Each span takes over the position of the reference it replaces, so both pieces of container 0
  // have position 0. Without this, nodes added later could not be placed correctly.
  EXPECT_EQ(pos, (std::vector<long>{0, 0, 2}));
  // A node positioned between them lands between them.
  e->appendChild(later);
  // Although appendChild is called, the position decides: 1 goes after both spans at 0 and before
  // the one at 2, which makes it the third kid.
  EXPECT_EQ(e->getFirstChild()->getNextSibling()->getNextSibling(), later);
  QORMNode::freeNode(e);
}

}  // namespace

namespace {

TEST_F(SpanTree, AttributeEdges) {
  QORMDocument* doc = tagged(0);
  QORMCntPage* page = contentOf(doc, 0);
  QORMCntElement* text = kid(kid(page, 0), 0);
  SmartPointer<QORMFontPropMap> fonts = doc->getFontMap();
  QormSuspendGuard guard;
  // An element that has FontSize already keeps its attributes.
  QORMElement* keep = doc->createElement(host::atom("Span"), false);
  CKelDoc kd0(doc->getKelManager()->getCKelDoc());
  // FontSize decides whether an element already has its style. With it set to 7, the call below
  // neither changes the size nor adds a font name.
  QormElementSetStringAttribute_THROW("7", AutoTextStyle_K, FontSize_K, kd0, *doc, *keep);
  QORMCntElementSetAttributes_THROW(text, keep, fonts);
  EXPECT_EQ(qormtest::str(keep->getAttribute(FontSize_K, AutoTextStyle_K)), "7");
  EXPECT_FALSE(keep->hasAttribute(FontName_K, AutoTextStyle_K));
  QORMNode::freeNode(keep);
  // A font whose attributes cannot be read has no FontName; the rest is set.
  QORMElement* e = doc->createElement(host::atom("Span"), false);
  // The element above was left alone before its font was read, so this is the first reading of the
  // font and the raise takes effect. The error is not passed on; only the name is missing.
  host::injectRaise("PDFEditRead", 41, 0x4715);
  QORMCntElementSetAttributes_THROW(text, e, fonts);
  host::clearInjections();
  EXPECT_FALSE(e->hasAttribute(FontName_K, AutoTextStyle_K));
  EXPECT_TRUE(e->hasAttribute(FontWeight_K, AutoTextStyle_K));
  QORMNode::freeNode(e);
  // A string that is no UTF-8 is taken as a PDF text string.
  QORMElement* s = doc->createElement(host::atom("Span"), false);
  CKelDoc kd(doc->getKelManager()->getCKelDoc());
  // The single byte E9 is no complete UTF-8 sequence, but in a PDF text string it is an e with an
  // acute accent. The next line gives the same word in UTF-8. Two attributes are used so that one
  // element can hold both results for the comparison.
  QormElementSetStringAttribute_THROW("caf\xE9", AutoTextStyle_K, FontFamily_K, kd, *doc, *s);
  QormElementSetStringAttribute_THROW("caf\xC3\xA9", AutoTextStyle_K, FontStretch_K, kd, *doc, *s);
  EXPECT_EQ(qormtest::str(s->getAttribute(FontStretch_K, AutoTextStyle_K)), qormtest::str(s->getAttribute(FontFamily_K, AutoTextStyle_K)));
  QORMNode::freeNode(s);
  // The same font on one page is asked from the host once.
  long calls = host::callCount("CoreTool", 230);
  QORMElement* a = doc->createElement(host::atom("Span"), false);
  QORMElement* b = doc->createElement(host::atom("Span"), false);
  QORMCntElementSetAttributes_THROW(text, a, fonts);
  QORMCntElementSetAttributes_THROW(text, b, fonts);
  EXPECT_EQ(host::callCount("CoreTool", 230), calls);  // cached by the runs above
  // Cached fonts count for one page only. After the change of page, b is no use for the check
  // because it already has a size; the new element c needs the font and causes exactly one more
  // host call.
  fonts->setPageNumber(5);
  QORMCntElementSetAttributes_THROW(text, b, fonts);  // has FontSize: nothing asked
  QORMElement* c = doc->createElement(host::atom("Span"), false);
  QORMCntElementSetAttributes_THROW(text, c, fonts);
  EXPECT_EQ(host::callCount("CoreTool", 230), calls + 1);
  for (QORMElement* x : {a, b, c}) QORMNode::freeNode(x);
}

TEST_F(SpanTree, WithoutThePrivateTableColoursAreBlack) {
  QORMDocument* doc = tagged(0);
  QORMCntElement* text = kid(kid(contentOf(doc, 0), 4), 0);  // MCID 4: red run second
  auto* t = static_cast<PDEText*>(*text);
  QormSRGBColor c;
  PDETextGetRGBColour_SAFE(t, 1, c);
  // 0x10000 is 1.0 in 16.16 fixed point, full red.
  EXPECT_EQ(c.red, 0x10000);
  // The table is global and shared with the other tests, so it is put back at the end. The checks
  // in between are EXPECTs, which do not leave the function and so cannot skip that.
  HostTable saved = gPDFEditPrivateHFT;
  gPDFEditPrivateHFT = nullptr;
  long calls = host::callCount("PDFEditPrivate", 18);
  PDETextGetRGBColour_SAFE(t, 1, c);
  // c still held the red of the first call, so 0 shows that the colour was written and not just
  // left alone. The unchanged call count shows that the host was not asked.
  EXPECT_EQ(c.red, 0);
  EXPECT_EQ(host::callCount("PDFEditPrivate", 18), calls);
  gPDFEditPrivateHFT = saved;
}

TEST_F(ContentTest, AHostErrorInsideATextSplitLeavesNoFrameBehind) {
  QORMDocument* doc = makeDoc(spansPdf(kSpansPage), kQormDocGenerateSpans);
  QORMPage* page = doc->getDomPage(0, nullptr);
  QORMCntPage* root = page->contentRoot();
  host::injectRaise("PDFEditWrite", 129, 0x4716);  // removing the moved runs
  // The content is built on this first access to the kids, so the error comes out here. A refused
  // new text leaves the piece whole, but a failure while runs are being removed is passed on to
  // the caller.
  EXPECT_EQ(domCode([&] { root->getFirstChild(); }), -0x4716);
  host::clearInjections();
  EXPECT_EQ(host::frameDepth(), 0);
  // Zero-size runs and distant origins are ordinary input.
  QORMDocument* odd = makeDoc(spansPdf("/P <</MCID 0>> BDC BT /F1 0 Tf (a) Tj /F2 0 Tf 3 0 0 0 1e5 -1e5 Tm (b) Tj ET EMC"),
                              kQormDocGenerateSpans);
  // The sizes are 0, the matrix of the second run is degenerate, and its origin at 100000 is
  // beyond the 16.16 range. The change of font still gives two spans and the original container.
  EXPECT_EQ(kinds(contentOf(odd, 0)), (std::vector<int32_t>{kQormCntContainer, kQormCntContainer, kQormCntContainer}));
}

}  // namespace
