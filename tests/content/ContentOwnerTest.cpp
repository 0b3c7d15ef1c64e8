// The page-content owner (tags, the cut, the splits), the text nodes and the
// content node pools.
#include "ContentTestSupport.h"
#include "content/CPDEContent.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/PDFEditWrite.h"

namespace {

using qormtest::ContentTest;
using qormtest::domCode;
using qormtest::TestPdfBuilder;

// Builds a one-page document of 200 by 200 units with the test fonts as resources. A test whose
// page uses streams of its own passes in the builder that already holds them, so that the
// references in extraResources point into the same file. Otherwise a local builder is enough.
PDDoc* onePage(const std::string& content, const std::string& extraResources = "", TestPdfBuilder* given = nullptr) {
  TestPdfBuilder local;
  TestPdfBuilder& b = given ? *given : local;
  b.addPage("/MediaBox [0 0 200 200] /Resources << " + qormtest::fontResources() + " " + extraResources + " >>", content);
  return b.open();
}

void* tag(PDEObject* o, const CLazyAtom& atom) { return PDEGetTag(o, QormClientTagId(), atom); }

// The page draws a path and the form Out. Out holds a marked span with text and a second form, In.
// The form-parent tag has to name the form whose content directly or through containers holds the
// element, and it has to be absent at page level.
TEST_F(ContentTest, PreparationTagsContentsAndEveryElementInsideAForm) {
  TestPdfBuilder b;
  int inner = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 1 1 re f");
  int outer = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 99 99] /Resources << " + qormtest::fontResources() +
                              " /XObject << /In " + TestPdfBuilder::ref(inner) + " >> >>",
                          "/Span BMC BT /F1 9 Tf (t) Tj ET EMC /In Do");
  PDDoc* pd = onePage("0 0 5 5 re f /Out Do", "/XObject << /Out " + TestPdfBuilder::ref(outer) + " >>", &b);
  QORMDocument* doc = makeDoc(pd);
  QORMPage* page = doc->getDomPage(0, nullptr);
  // Each round has its own owner, destroyed at the end of the round. The second round therefore
  // checks that content prepared once before can be prepared again, and that asking one owner
  // twice changes no tag.
  for (int round = 0; round < 2; ++round) {
    CPDEContent owner;
    PDEContent* c = owner.acquirePDEContent(page->pageObj(), page->secondObj(), nullptr);
    if (round == 1) owner.acquirePDEContent(page->pageObj(), page->secondObj(), nullptr);  // again: the same tags
    ASSERT_NE(c, nullptr);
    // The tag value is the number 1 stored in the pointer itself, so it is compared as an integer
    // and must not be followed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tag(c, PDEContentTag_K)), 1u);
    PDEElement* path = PDEContentGetElem(c, 0);
    auto* out = static_cast<PDEForm*>(PDEContentGetElem(c, 1));
    EXPECT_EQ(tag(path, FormParentTag_K), nullptr);
    EXPECT_EQ(tag(out, FormParentTag_K), nullptr);
    PDEContent* outContent = PDEFormGetContent(out);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tag(outContent, PDEContentTag_K)), 1u);
    auto* span = static_cast<PDEContainer*>(PDEContentGetElem(outContent, 0));
    EXPECT_EQ(tag(span, FormParentTag_K), out);
    PDEContent* spanContent = PDEContainerGetContent(span);
    EXPECT_EQ(tag(spanContent, PDEContentTag_K), nullptr);  // a container's content is not tagged
    // The text lies in the span's content, yet its tag names the form: marked containers are
    // passed through when the parent form is looked for.
    EXPECT_EQ(tag(PDEContentGetElem(spanContent, 0), FormParentTag_K), out);
    auto* in = static_cast<PDEForm*>(PDEContentGetElem(outContent, 1));
    PDEContent* inContent = PDEFormGetContent(in);
    EXPECT_EQ(tag(PDEContentGetElem(inContent, 0), FormParentTag_K), in);  // the innermost form
    // Content obtained from a form is released by the caller. The content of the container above
    // is not, because PDEContainerGetContent hands out no reference of its own.
    PDERelease(inContent);
    PDERelease(outContent);
  }
}

TEST_F(ContentTest, TheCutKeepsWhatLiesUnderTheRectangle) {
  // Six characters of 5 units at x = 0, 5, ..., 25, a marked container far
  // away, and an unmarked path.
  PDDoc* pd = onePage(
      "/P <</MCID 0>> BDC BT /F1 10 Tf 0 20 Td (abcdef) Tj ET EMC\n"
      "/P <</MCID 1>> BDC BT /F1 10 Tf 150 150 Td (far) Tj ET EMC\n"
      "150 0 5 5 re f\n");
  QORMDocument* doc = makeDoc(pd);
  QORMPage* page = doc->getDomPage(0, nullptr);
  // The order is left, top, right, bottom in 16.16 fixed point. The rectangle spans x from 0 to
  // 15, so it covers a (0 to 5), b (5 to 10) and c (10 to 15), while d starts at 15 and only
  // touches the edge. That gives the three characters expected below.
  BTFixedRect rect{0, 100 << 16, 15 << 16, 0};
  CPDEContent owner;
  PDEContent* c = owner.acquirePDEContent(page->pageObj(), page->secondObj(), nullptr, rect);
  // The cut removes no top-level element. The container whose text is far away still counts here,
  // although it is empty.
  ASSERT_EQ(PDEContentGetNumElems(c), 3);
  auto* marked = static_cast<PDEContainer*>(PDEContentGetElem(c, 0));
  PDEContent* mc = PDEContainerGetContent(marked);
  ASSERT_EQ(PDEContentGetNumElems(mc), 1);
  auto* text = static_cast<PDEText*>(PDEContentGetElem(mc, 0));
  EXPECT_EQ(PDETextGetNumRuns(text), 1);
  EXPECT_EQ(PDETextGetNumChars(text), 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tag(PDETextGetItem(text, 0), CharInSelection_K)), 20u);
  auto* far = static_cast<PDEContainer*>(PDEContentGetElem(c, 1));
  EXPECT_EQ(PDEContentGetNumElems(PDEContainerGetContent(far)), 0);  // emptied
  EXPECT_EQ(PDSMCGetMCID_SAFE(far), -1);                            // and its properties gone
  // The path starts at x = 150, well outside the rectangle, so it stays because of its level and
  // not because of its place.
  EXPECT_EQ(PDEObjectGetType(PDEContentGetElem(c, 2)), kPDEPath);   // top-level: kept
}

// The cut has the full height of the character, so the covered width is also the covered share of
// the area. For size 10, a cut 2.9 wide is too little and 3.0 is enough, which makes the limit
// inclusive. At size 300 the area is 90000, more than a 16.16 value can hold (just under 32768),
// so narrower arithmetic would give wrong answers for large characters.
TEST(CutThreshold, ThirtyPercentOfTheCharacterInSixtyFourBits) {
  auto F = [](double v) { return static_cast<BTFixed>(v * 65536); };
  struct Row {
    double size, covered;
    bool under;
  } rows[] = {{10, 0.29, false}, {10, 0.30, true}, {60, 0.20, false}, {60, 0.31, true}, {300, 0.2, false}, {300, 0.3, true}};
  for (const Row& r : rows) {
    BTFixedRect ch{0, F(r.size), F(r.size), 0};
    BTFixedRect cut{0, F(r.size), F(r.size * r.covered), 0};
    EXPECT_EQ(CPDEContent::charUnderRect(ch, cut), r.under) << r.size << " " << r.covered;
  }
  // The two rectangles share the edge at x = 10 and have no common area, so touching does not
  // count as covered.
  BTFixedRect ch{0, F(10), F(10), 0}, touching{F(10), F(10), F(20), 0};
  EXPECT_FALSE(CPDEContent::charUnderRect(ch, touching));
}

TEST_F(ContentTest, TextAndRunSplitsAtTheEdges) {
  PDDoc* pd = onePage("BT /F1 10 Tf (ab) Tj (cd) Tj (efghij) Tj ET");
  QORMDocument* doc = makeDoc(pd);
  PDEContent* c = static_cast<PDEContent*>(*contentOf(doc, 0));
  auto* text = static_cast<PDEText*>(PDEContentGetElem(c, 0));
  ASSERT_EQ(PDETextGetNumRuns(text), 3);
  // An index equal to the number of runs would leave nothing to move. The answer is null and the
  // text stays as it was; the same holds on the next line for offset 6 in the six characters of
  // "efghij".
  EXPECT_EQ(CPDEContent::splitTextAtRun(text, 3), nullptr);
  EXPECT_EQ(CPDEContent::splitTextRunAtChar(text, 2, 6), nullptr);
  EXPECT_EQ(PDETextGetNumRuns(text), 3);
  // Run 2, "efghij", is cut after two characters. It keeps "ef", and "ghij" becomes run 3 of the
  // same text, so the runs go from three to four.
  PDETextItem* tail = CPDEContent::splitTextRunAtChar(text, 2, 2);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(PDETextGetNumRuns(text), 4);
  EXPECT_EQ(PDETextGetItem(text, 3), tail);
  EXPECT_EQ(PDETextRunGetNumChars(text, 3), 4);
  // Runs 2 and 3 move to a new text and runs 0 and 1 stay. The new text belongs to the caller, who
  // releases it.
  PDEText* half = CPDEContent::splitTextAtRun(text, 2);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(PDETextGetNumRuns(text), 2);
  EXPECT_EQ(PDETextGetNumRuns(half), 2);
  PDERelease(half);
  // A raise while moving runs: the new text goes, the error is passed on.
  long live = host::content::liveContentObjects();
  // The live-object count was taken just before, so an equal count afterwards shows that the
  // partly built text was released. The raised code comes back negated from domCode.
  host::injectRaise("PDFEditWrite", 128, 0x4711);
  EXPECT_EQ(domCode([&] { CPDEContent::splitTextAtRun(text, 0); }), -0x4711);
  host::clearInjections();
  EXPECT_EQ(host::content::liveContentObjects(), live);
  // Index 0 is a valid split: every run moves and the old text stays behind empty. Finding two
  // runs in the result also shows that the failed attempt lost none.
  PDEText* all = CPDEContent::splitTextAtRun(text, 0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(PDETextGetNumRuns(text), 0);
  EXPECT_EQ(PDETextGetNumRuns(all), 2);
  PDERelease(all);
}

// The three runs "ab", "cde" and "f" appear as child nodes only after makeKidsVisible. Before that
// the text has no children and reports no characters, although the host text has six.
TEST_F(ContentTest, TextNodesShowRunsOnDemandAndSplitInTreeAndHost) {
  PDDoc* pd = onePage("/P <</MCID 0>> BDC BT /F1 10 Tf (ab) Tj (cde) Tj (f) Tj ET EMC");
  QORMDocument* doc = makeDoc(pd);
  QORMCntElement* container = kid(contentOf(doc, 0), 0);
  auto* text = static_cast<QORMCntText*>(kid(container, 0));
  ASSERT_EQ(text->getCntType(), kQormCntText);
  EXPECT_EQ(text->getFirstChild(), nullptr);
  EXPECT_EQ(text->getNumChars(), 0);
  text->makeKidsVisible();
  // The second call must not add the items again: three are expected, not six.
  text->makeKidsVisible();
  EXPECT_EQ(kinds(text), (std::vector<int32_t>{kQormCntTextItem, kQormCntTextItem, kQormCntTextItem}));
  EXPECT_EQ(text->getNumChars(), 6);
  auto* item = static_cast<QORMCntTextItem*>(kid(text, 1));
  EXPECT_EQ(item->getNumBytes(), 3u);
  for (unsigned long off : {0ul, 1ul, 2ul}) {
    unsigned long o = off;
    EXPECT_EQ(item->byteIndexToCharIndex(o), off);
    EXPECT_EQ(o, off);
  }
  // An offset past the end gives the number of characters, 3, and leaves the caller's variable at
  // 7.
  unsigned long past = 7;
  EXPECT_EQ(item->byteIndexToCharIndex(past), 3u);
  EXPECT_EQ(past, 7u);
  // The vector starts with five entries so that appending (eight) or leaving it alone (five) would
  // both show.
  QuadVector quads(5, BTFixedQuad{});
  item->getQuads(quads, -1);
  EXPECT_EQ(quads.size(), 3u);  // replaced, one per character
  EXPECT_EQ(domCode([&] { text->appendChild(container); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_FALSE(text->canContainNode(static_cast<QORMCntElement*>(container)));

  // Outside a suspension the split is refused before the host text changes.
  EXPECT_EQ(domCode([&] { text->splitText(1); }), kDom_NO_MODIFICATION_ALLOWED_ERR);
  // The host still has three runs, so the refusal came before any change that would have set tree
  // and host apart.
  EXPECT_EQ(PDETextGetNumRuns(static_cast<PDEText*>(*text)), 3);
  // The guard lasts to the end of the test; the splits and the move below run under it.
  QormSuspendGuard guard;
  EXPECT_EQ(item->splitAt(3), nullptr);
  // "cde" becomes "c" and "de". The new item follows directly at index 2, and the host runs are
  // now "ab", "c", "de" and "f".
  QORMCntTextItem* tailItem = item->splitAt(1);
  ASSERT_NE(tailItem, nullptr);
  EXPECT_EQ(kid(text, 2), tailItem);
  EXPECT_EQ(item->getNumBytes(), 1u);
  EXPECT_EQ(tailItem->getNumBytes(), 2u);
  EXPECT_EQ(PDETextGetNumRuns(static_cast<PDEText*>(*text)), 4);
  EXPECT_EQ(text->splitText(4), nullptr);
  // "ab" stays, and the other three runs go to a new text node placed right after this one. The
  // comparison with the host elements checks that the new host text took the same place in the
  // container's content.
  QORMCntText* tail = text->splitText(1);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(text->getNextSibling(), tail);
  EXPECT_EQ(treeElements(container), hostElements(static_cast<PDEContent*>(*container)));
  EXPECT_EQ(PDETextGetNumRuns(static_cast<PDEText*>(*text)), 1);
  EXPECT_EQ(PDETextGetNumRuns(static_cast<PDEText*>(*tail)), 3);
  EXPECT_EQ(text->getFirstChild(), nullptr);  // flushed, made again on demand
  text->makeKidsVisible();
  EXPECT_EQ(text->getNumChars(), 2);
  // Moving a run between texts, mirrored in both hosts.
  tail->makeKidsVisible();
  // The first run of the tail is "c". Appending it to the other text also takes it out of the
  // tail, which leaves "ab" and "c" (three characters) on one side and "de" and "f" on the other.
  QORMNode* moved = kid(tail, 0);
  text->appendChild(moved);
  EXPECT_EQ(PDETextGetNumRuns(static_cast<PDEText*>(*text)), 2);
  EXPECT_EQ(PDETextGetNumRuns(static_cast<PDEText*>(*tail)), 2);
  EXPECT_EQ(text->getNumChars(), 3);
}

TEST_F(ContentTest, PoolsRecycleTextsItemsAndContainers) {
  QORMServer* server = AcquireDOMServer();
  QORMDocument* doc = makeDoc(onePage("/P <</MCID 0>> BDC BT /F1 10 Tf (ab) Tj ET EMC"));
  QORMCntElement* container = kid(contentOf(doc, 0), 0);
  auto* text = static_cast<PDEText*>(static_cast<PDEElement*>(kid(container, 0)->getPDEObj()));
  // The pool belongs to the server and may already hold texts, so the checks count from its
  // present size.
  size_t texts = server->m_textPool.size();
  QORMCntText* a = doc->createText(text);
  // freeElement sets the pointer it is given to null. The copy takes that, and the old address in
  // a remains for the comparison with the recycled object.
  QORMCntElement* ae = a;
  doc->freeElement(ae);
  EXPECT_EQ(ae, nullptr);
  EXPECT_EQ(server->m_textPool.size(), texts + 1);
  QORMCntText* again = doc->createText(text);
  EXPECT_EQ(again, a);  // the same object, as new
  EXPECT_EQ(again->getOwnerDocument(), doc);
  EXPECT_EQ(again->getNodeName(), static_cast<uint16_t>(ContentName_K));
  EXPECT_TRUE(again->isReadOnly());
  EXPECT_EQ(again->getFirstChild(), nullptr);
  EXPECT_EQ(again->getPDEObj(), static_cast<PDEElement*>(text));
  // Only 50 texts are kept.
  std::vector<QORMCntText*> made{again};
  while (made.size() < QORMContentFactoryMixIn::kTextPoolSize + 1 + texts) made.push_back(doc->createText(text));
  // At least one text more than the limit is freed here, so the pool must turn some away. The
  // capacity check shows that its storage did not grow either.
  for (QORMCntText* t : made) {
    QORMCntElement* e = t;
    doc->freeElement(e);
  }
  EXPECT_EQ(server->m_textPool.size(), QORMContentFactoryMixIn::kTextPoolSize);
  EXPECT_EQ(server->m_textPool.capacity(), QORMContentFactoryMixIn::kTextPoolSize);
  // A pooled container comes back unloaded and with no optional-content state.
  auto* hc = static_cast<PDEContainer*>(container->getPDEObj());
  QORMCntContainer* c = doc->createContainer(hc);
  // The state is set to a value that would be noticed if recycling did not reset it.
  c->m_ocState = kQormOCHidden;
  QORMCntElement* ce = c;
  doc->freeElement(ce);
  // Freed through the document and taken again through the server: both work on the same pool.
  QORMCntContainer* c2 = AcquireDOMServer()->createContainer(hc);
  EXPECT_EQ(c2, c);
  EXPECT_EQ(c2->m_ocState, kQormOCUnknown);
  EXPECT_TRUE(c2->needToLoadKids());
  ce = c2;
  server->freeElement(ce);
  // Paths and forms are never pooled.
  QORMCntElement* p = doc->createPath(static_cast<PDEPath*>(static_cast<PDEElement*>(container->getPDEObj())));
  size_t items = server->m_textItemPool.size();
  doc->freeElement(p);
  EXPECT_EQ(server->m_textItemPool.size(), items);
  // An item whose re-initialisation raises is deleted, not lost.
  QORMCntTextItem* item = doc->createTextItem(PDETextGetItem(text, 0), text, 0);
  QORMCntElement* ie = item;
  doc->freeElement(ie);
  // Read again after the free, so the number includes the item that the next call takes out. One
  // less after the raise means the item left the pool and was not put back half initialised.
  items = server->m_textItemPool.size();
  host::injectRaise("PDFEditRead", 71, 0x4712);
  EXPECT_EQ(domCode([&] { doc->createTextItem(PDETextGetItem(text, 0), text, 0); }), -0x4712);
  host::clearInjections();
  EXPECT_EQ(server->m_textItemPool.size(), items - 1);
}

}  // namespace
