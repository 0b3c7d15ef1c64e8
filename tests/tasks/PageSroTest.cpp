// Pages structured from the reading order of their words: paragraphs from
// real page content, link annotations wrapped in link elements, the phases
// and notices of the engine, and a shared word finder that changes hands
// between phases.
#include <string>
#include <vector>

#include "content/ContentTestSupport.h"
#include "dom/QormText.h"
#include "dom/QormWords.h"
#include "foundation/FixedGeo.h"
#include "host/view/HostView.h"
#include "tasks/QormPageSro.h"

namespace {

using host::testpdf::TestPdfBuilder;
using qormtest::fontResources;
using qormtest::str;

std::string R(int n) { return TestPdfBuilder::ref(n); }

// Text of lines in content order: (font, size, x, y, text).
struct TextLine {
  const char* font;
  int size;
  int x, y;
  std::string text;
};

std::string showLines(const std::vector<TextLine>& lines) {
  std::string c;
  for (const TextLine& l : lines)
    c += "BT /" + std::string(l.font) + " " + std::to_string(l.size) + " Tf " + std::to_string(l.x) + " " +
         std::to_string(l.y) + " Td (" + l.text + ") Tj ET ";
  return c;
}

// The outline of a root's kids: a name per kid, a text node with its text,
// an element with its kids in brackets.
std::string outline(QORMNode* n) {
  std::string out;
  for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) {
    if (!out.empty()) out += " ";
    out += host::atomName(k->getNodeName());
    if (k->getNodeType() == kQormTextNode) {
      // A paragraph's last word keeps the separator the host marks after it;
      // the outline shows the words alone.
      std::string text = str(k->getNodeValue());
      if (!text.empty() && text.back() == ' ') text.pop_back();
      out += "'" + text + "'";
    }
    if (k->getNodeType() == kQormElementNode) out += "[" + outline(k) + "]";
  }
  return out;
}

// Records the notices of an engine.
struct NoticeLog : SubscriberMixIn {
  void update(PublisherMixIn*, ActionNotice notice, BTText* text) override {
    log += notice == kQormNoticeDone ? "done " : notice == kQormNoticeFailed ? "failed " : "progress ";
    if (notice == kQormNoticeProgress && !text) log += "without a text ";
  }
  uint16_t getOwner() const override { return 0; }
  std::string log;
};

class PageSroTest : public qormtest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    pages_ = host::docs::heldPages();
  }
  void TearDown() override {
    CWordFinderGuardian::clearWordFinder();
    ContentTest::TearDown();
    EXPECT_EQ(host::docs::heldPages(), pages_);
  }
  QORMDocument* model(PDDoc* pd, uint32_t buildMode) { return makePrivDoc(pd, buildMode); }
  // The page's reading-order root, built synchronously.
  QORMNode* structure(PDDoc* pd, uint32_t mode = kQormBuildSRO | kQormBuildSROLinks) {
    QORMPage* page = model(pd, mode)->getDomPage(0, nullptr);
    if (!page) return nullptr;
    QORMNode* root = page->getStructure(true, true);
    EXPECT_EQ(page->rootKind(), kQormRootReadingOrder);
    return root;
  }
  long pages_ = 0;
};

PDDoc* onePage(const std::string& content, const std::string& annots = "", TestPdfBuilder* builder = nullptr) {
  TestPdfBuilder own;
  TestPdfBuilder& b = builder ? *builder : own;
  b.addPage("/Resources << " + fontResources() + " >>" + (annots.empty() ? "" : " /Annots [" + annots + "]"),
            content);
  return b.open();
}

TEST_F(PageSroTest, LinesOfARealPageBecomeParagraphs) {
  // Three lines 14 pt apart; a gap of 30 pt; two lines; a font change; an
  // indented third line of the last paragraph.
  PDDoc* pd = onePage(showLines({{"F1", 10, 72, 700, "one two"},
                                 {"F1", 10, 72, 686, "three four"},
                                 {"F1", 10, 72, 672, "five"},
                                 {"F1", 10, 72, 642, "six seven"},
                                 {"F1", 10, 72, 628, "eight"},
                                 {"F2", 12, 72, 600, "nine"},
                                 {"F2", 12, 72, 586, "ten"},
                                 {"F2", 12, 72, 572, "eleven"},
                                 {"F2", 12, 120, 558, "twelve"}}));
  QORMNode* root = structure(pd);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(outline(root), "P'one two three four five' P'six seven eight' P'nine ten eleven' P'twelve'");
  // The paragraphs are read-only word-text nodes of the page.
  auto* p = dynamic_cast<QORMWordText*>(root->getFirstChild());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->isReadOnly());
  EXPECT_EQ(p->getPageNum(), 0);
  EXPECT_EQ(p->getNumWords(), 5u);
  QORMWordText* after = nullptr;
  EXPECT_EQ(qormtest::domCode([&] { p->splitAtWords(1, 2, after); }), kDom_NO_MODIFICATION_ALLOWED_ERR);
}

TEST_F(PageSroTest, APageWithoutWordsEndsDoneWithAnEmptyRoot) {
  QORMNode* root = structure(onePage("0 0 10 10 re f"));
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->hasChildNodes());
}

TEST_F(PageSroTest, LinkAnnotationsAreWrappedInLinkElements) {
  TestPdfBuilder b;
  // Words are 5 pt a character at 10 pt: "alpha" spans 72-97 on the line at 700.
  std::vector<TextLine> lines = {{"F1", 10, 72, 700, "alpha beta"},  // paragraph 1: under link A whole
                                 {"F1", 10, 72, 686, "omega"},
                                 {"F1", 10, 72, 646, "gamma delta epsilon zeta"},
                                 {"F1", 10, 72, 632, "eta theta"},
                                 {"F1", 10, 72, 590, "iota kappa lambda mu"}};
  auto annot = [&](const std::string& subtype, const std::string& rect) {
    return R(b.add("<< /Type /Annot /Subtype /" + subtype + " /Rect [" + rect + "] >>"));
  };
  std::string annots =
      annot("Link", "71 680 130 715") + " " +    // A: paragraph 1 within 1.0
      annot("Link", "101 642 168 658") + " " +   // B: "delta epsilon" in the middle of paragraph 2
      annot("Text", "72 586 200 600") + " " +    // not a link
      annot("Link", "300 300 400 320") + " " +   // C: over nothing
      annot("Link", "71 586 93 601") + " " +     // D and E: equal tops, "iota" and "lambda"
      annot("Link", "126 586 158 601");
  QORMNode* root = structure(onePage(showLines(lines), annots, &b));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(outline(root),
            "Link[Link P'alpha beta omega'] P'gamma' Link[Link P'delta epsilon'] P'zeta eta theta' "
            "Link[Link P'iota'] P'kappa' Link[Link P'lambda'] P'mu'");
  // The link element's first kid is the annotation's object node.
  QORMNode* first = root->getFirstChild()->getFirstChild();
  ASSERT_EQ(first->getNodeType(), kQormKelObjNode);
  EXPECT_EQ(static_cast<QORMKelNode*>(first)->kind(), kQormKelLink);
  EXPECT_EQ(first->getPageNum(), 0);
  // Without the links option no link element is made.
  QORMNode* plain = structure(onePage(showLines(lines), annots), kQormBuildSRO);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(outline(plain), "P'alpha beta omega' P'gamma delta epsilon zeta eta theta' P'iota kappa lambda mu'");
}

TEST_F(PageSroTest, ALinkOverTwoParagraphsTakesTheFirstInTheRootsOrder) {
  // The link covers "cc" at the end of the first paragraph and "ee" at the
  // start of the second: both are near it, the first paragraph is tried
  // first and takes it.
  TestPdfBuilder b;
  std::string link = R(b.add("<< /Type /Annot /Subtype /Link /Rect [71 640 84 696] >>"));
  PDDoc* pd = onePage(showLines({{"F1", 10, 72, 700, "aa bb"},
                                 {"F1", 10, 72, 686, "cc dd"},
                                 {"F1", 10, 72, 646, "ee ff"},
                                 {"F1", 10, 72, 632, "gg"}}),
                      link, &b);
  QORMNode* root = structure(pd);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(outline(root), "P'aa bb' Link[Link P'cc'] P'dd' P'ee ff gg'");
}

TEST_F(PageSroTest, HostRaisesWhileReadingAreAbsorbed) {
  // Two paragraphs (a font change), a link over the first word.
  std::vector<TextLine> lines = {{"F1", 10, 72, 700, "alpha beta"}, {"F2", 12, 72, 680, "gamma"}};
  struct Case {
    int selector;
    const char* outline;
  } cases[] = {
      {0, "Link[Link P'alpha'] P'beta' P'gamma'"},
      {238, ""},                            // no flags, no line ends: no paragraph
      {157, "P'alpha beta' P'gamma'"},      // no annotation count
      {152, "P'alpha beta' P'gamma'"},      // no annotation
      {17, "P'alpha beta' P'gamma'"},       // an empty link rectangle
      {249, ""},  // no font: a paragraph cannot take its words' styles
  };
  for (const Case& c : cases) {
    TestPdfBuilder b;
    std::string link = R(b.add("<< /Type /Annot /Subtype /Link /Rect [71 697 98 710] >>"));
    PDDoc* pd = onePage(showLines(lines), link, &b);
    CWordFinderGuardian::clearWordFinder();
    if (c.selector) host::injectRaise("PDModel", c.selector, 0x40000321, 1, true);
    QORMNode* root = structure(pd);
    host::clearInjections();
    ASSERT_NE(root, nullptr) << c.selector;
    EXPECT_EQ(outline(root), c.outline) << c.selector;
    EXPECT_EQ(QORMNode::m_suspended, 0u);
  }
}

TEST_F(PageSroTest, TheEnginesPhasesAndNotices) {
  PDDoc* pd = onePage(showLines({{"F1", 10, 72, 700, "a b"}, {"F1", 10, 72, 686, "c"}}));
  QORMDocument* doc = model(pd, kQormBuildSRO);
  QORMPage* page = doc->getDomPage(0, nullptr);
  ASSERT_NE(page, nullptr);
  QORMElement* target = doc->createPageRootElement(true);
  {
    QORMPageSROEngine engine(*page, false);
    EXPECT_EQ(engine.sortOrder(), 2);
    engine.setSortOrder(3);
    EXPECT_EQ(engine.sortOrder(), 2);
    engine.setSortOrder(4);
    EXPECT_EQ(engine.sortOrder(), 4);
    auto* log = new NoticeLog;  // the publisher deletes it on unsubscribe
    engine.subscribe(log);
    engine.setTarget(target);
    EXPECT_TRUE(page->pinned());
    std::vector<uint32_t> states;
    for (int i = 0; i < 8; ++i) {
      engine.cycles();
      states.push_back(engine.state());
      // Any model's end frees the shared finder; another client re-sets it.
      CWordFinderGuardian::clearWordFinder();
      CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*doc), 2, 0, true)->numWords(0);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 7, 7}));
    EXPECT_EQ(log->log, "progress progress done ");
    EXPECT_EQ(engine.paragraphCount(), 1u);
    EXPECT_FALSE(page->pinned());
    engine.unsubscribe(log);
  }
  EXPECT_EQ(outline(target), "P'a b c'");
  {
    // No target: failed after the first notice.
    QORMPageSROEngine engine(*page, true);
    auto* log = new NoticeLog;  // the publisher deletes it on unsubscribe
    engine.subscribe(log);
    for (int i = 0; i < 3; ++i) engine.cycles();
    EXPECT_EQ(engine.state(), kQormSroOver);
    EXPECT_EQ(log->log, "progress failed ");
    engine.unsubscribe(log);
  }
  QORMNode::freeNode(target);
}

TEST_F(PageSroTest, AWordFinderThatCannotBeMadeFailsThePageAndTheRootStaysEmpty) {
  PDDoc* pd = onePage(showLines({{"F1", 10, 72, 700, "a b"}}));
  CWordFinderGuardian::clearWordFinder();
  host::injectRaise("PDModel", 307, 0x40000077, 1, true);
  QORMDocument* doc = model(pd, kQormBuildSRO);
  QORMPage* page = doc->getDomPage(0, nullptr);
  ASSERT_NE(page, nullptr);
  QORMNode* root = page->getStructure(true, true);
  host::clearInjections();
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->hasChildNodes());
  EXPECT_FALSE(page->pinned());
}

TEST_F(PageSroTest, SplittingAWordTextKeepsTheMiddleAndRefusesBadRanges) {
  PDDoc* pd = onePage(showLines({{"F1", 10, 72, 700, "w0 w1 w2"}}));
  QORMDocument* doc = model(pd, kQormBuildSRO);
  QORMElement* parent = doc->createElement(qormtest::A("Part"), false);
  QORMWordText* t = doc->createWordyTextNode(qormtest::A("P"), 0, 2, 3);
  QormSuspendGuard suspended;
  for (unsigned long i = 0; i < 3; ++i) t->addWord(i);
  parent->appendChild(t);
  QORMWordText* after = nullptr;
  EXPECT_EQ(qormtest::domCode([&] { t->splitAtWords(0, 4, after); }), kDom_INDEX_SIZE_ERR);
  EXPECT_EQ(qormtest::domCode([&] { t->splitAtWords(3, 2, after); }), kDom_INDEX_SIZE_ERR);
  EXPECT_EQ(t->splitAtWords(0, 3, after), nullptr);
  EXPECT_EQ(after, nullptr);
  QORMWordText* before = t->splitAtWords(1, 2, after);
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(outline(parent), "P'w0' P'w1' P'w2'");
  EXPECT_EQ(before->getNextSibling(), t);
  EXPECT_TRUE(after->m_readOnly);  // read-only once the suspension ends
  // Word rectangles: w1 starts 15 pt right of w0.
  BTFixedRect r0 = before->getWordRect(0), r1 = t->getWordRect(0);
  EXPECT_EQ(r1.left - r0.left, 15 * 0x10000);
  EXPECT_TRUE(FixedRectEmpty(t->getWordRect(1)) || t->getWordRect(1).left > t->getWordRect(1).right);
  QORMNode::freeNode(parent);
}

TEST_F(PageSroTest, ABackgroundBuildSurvivesOtherModelsFreeingTheSharedFinder) {
  std::vector<TextLine> lines = {{"F1", 10, 72, 700, "one two"}, {"F1", 10, 72, 686, "three"},
                                 {"F1", 10, 72, 650, "four five"}};
  PDDoc* pd = onePage(showLines(lines));
  QORMDocument* doc = makePrivDoc(pd, kQormBuildSRO | kQormBuildSROLinks, true);
  QORMPage* page = doc->getDomPage(0, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->getStructure(true, true), nullptr);
  // Between passes another model uses the finder on another document and
  // goes, which destroys the finder; the build asks for it again.
  PDDoc* other = onePage(showLines({{"F1", 10, 72, 700, "elsewhere"}}));
  int busy = 0;  // passes after which the build was still under way
  for (int i = 0; i < 40; ++i) {
    QORMDocument* passer = makePrivDoc(other, kQormBuildSRO);
    QORMNode* r = passer->getDomPage(0, nullptr)->getStructure(true, true);
    EXPECT_NE(r, nullptr);
    dropDoc(passer);
    if (!host::runIdlePass()) break;
    if (page->pinned()) ++busy;
  }
  EXPECT_GE(busy, 3);
  host::runIdleUntilQuiet();
  EXPECT_FALSE(page->pinned());
  QORMNode* root = page->getStructure(true, true);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(outline(root), "P'one two three' P'four five'");
}

TEST_F(PageSroTest, AModelReleasedDuringABackgroundBuildTakesItsBuildWithIt) {
  PDDoc* pd = onePage(showLines({{"F1", 10, 72, 700, "one two"}, {"F1", 10, 72, 686, "three"}}));
  for (int passes = 0; passes < 6; ++passes) {
    QORMDocument* doc = makePrivDoc(pd, kQormBuildSRO | kQormBuildSROLinks, true);
    QORMPage* page = doc->getDomPage(0, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getStructure(true, true), nullptr);
    for (int i = 0; i < passes; ++i) host::runIdlePass();
    dropDoc(doc);
    host::runIdleUntilQuiet();
  }
}

}  // namespace
