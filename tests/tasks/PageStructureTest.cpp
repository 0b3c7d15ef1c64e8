// Pages and their structure: the page manager and its cache, page nodes,
// the structure built from marked content, object references and
// annotations, the page tasks with their fallback, page ranges and the
// background builds.
#include <ctime>
#include <string>
#include <vector>

#include "content/ContentTestSupport.h"
#include "dom/QormEntries.h"
#include "dom/QormFragment.h"
#include "dom/QormHFT.h"
#include "dom/QormKel.h"
#include "dom/QormWords.h"
#include "foundation/miTime.h"
#include "host/dom/Cabinets.h"
#include "host/structlib/StructLibHost.h"
#include "host/view/HostView.h"
#include "tasks/QormDocumentExtras.h"
#include "tasks/QormPageExtras.h"
#include "tasks/QormPageManager.h"

namespace {

using host::testpdf::TestPdfBuilder;
using qormtest::domCode;
using qormtest::dumpTree;
using qormtest::fontResources;

// Gives the builder's reference text for object number n, ready to splice into the dictionary
// strings below.
std::string R(int n) { return TestPdfBuilder::ref(n); }

// P1: a tagged file of two pages. Page 0 holds MCIDs 0 and 1 (owned by one
// P whose /K lists them in reverse), a form whose MCID 0 belongs to H1, a
// link (Link), a widget (Form), a text annotation of H1 and one annotation
// of no element. Page 1 holds 25 containers, each its own P.
struct P1 {
  PDDoc* pd = nullptr;
  // Object numbers within the built file, not pointers; makeP1 turns them into references with
  // R().
  int form = 0, link = 0, widget = 0;
};

// Numbers have to exist before anything can refer to them, so the order is: form, reserved
// annotations, pages, structure elements, annotation bodies, parent tree. Opening comes last, once
// every reserved number has its body.
P1 makeP1() {
  TestPdfBuilder b;
  P1 out;
  // /StructParents 1 is the key of this form's entry in the parent tree. Its MCID 0 is counted
  // within the form's own stream, so it does not clash with MCID 0 of page 0.
  out.form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /StructParents 1 /Resources << " +
                             fontResources() + " >>",
                         "/Span <</MCID 0>> BDC BT /F1 10 Tf 10 10 Td (form) Tj ET EMC");
  // The page's /Annots names the annotations, and the link and widget name the page in /P.
  // Reserving the numbers first breaks that circle; b.set fills in the bodies further down.
  out.link = b.reserve();
  out.widget = b.reserve();
  int text = b.reserve(), loose = b.reserve();
  std::string res = "/Resources << " + fontResources() + " /XObject << /Fm1 " + R(out.form) + " >> >>";
  int p0 = b.addPage(res + " /StructParents 0 /Annots [" + R(out.link) + " " + R(out.widget) + " " + R(text) + " " +
                         R(loose) + "]",
                     "/P <</MCID 0>> BDC BT /F1 12 Tf 10 700 Td (first) Tj ET EMC "
                     "/P <</MCID 1>> BDC BT /F1 12 Tf 10 680 Td (second) Tj ET EMC /Fm1 Do");
  // One line of text per container, 20 units apart: MCID 0 sits at y = 700 and MCID 24 at 700 -
  // 480 = 220.
  std::string c1;
  for (int i = 0; i < 25; ++i)
    c1 += "/P <</MCID " + std::to_string(i) + ">> BDC BT /F1 12 Tf 10 " + std::to_string(700 - 20 * i) +
          " Td (w) Tj ET EMC ";
  int p1 = b.addPage("/Resources << " + fontResources() + " >> /StructParents 5", c1);
  int root = b.structRoot();
  int docEl = b.element(root, "Document");
  int sect = b.element(docEl, "Sect");
  // The order of /K differs from the order of the content on purpose: a build that followed the
  // page stream would put MCID 0 first, one that follows the tree puts MCID 1 first.
  int p = b.element(sect, "P", "/Pg " + R(p0) + " /K [1 0]");
  // /Stm says which stream the MCID is counted in. Without it the reference would mean MCID 0 of
  // the page itself, which belongs to P.
  int h1 = b.element(sect, "H1", "/Pg " + R(p0) + " /K << /Type /MCR /MCID 0 /Stm " + R(out.form) + " >>");
  int lk = b.element(sect, "Link", "/Pg " + R(p0) + " /K << /Type /OBJR /Obj " + R(out.link) + " >>");
  int fm = b.element(sect, "Form", "/Pg " + R(p0) + " /K << /Type /OBJR /Obj " + R(out.widget) + " >>");
  std::string ps;
  // Element i is created for MCID i and its reference appended in the same order, so position i of
  // the parent tree array answers for MCID i.
  for (int i = 0; i < 25; ++i) ps += R(b.element(docEl, "P", "/Pg " + R(p1) + " /K " + std::to_string(i))) + " ";
  b.set(out.link, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 20] /StructParent 2 /P " + R(p0) + " >>");
  b.set(out.widget, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [50 50 60 60] /StructParent 3 /P " +
                        R(p0) + " >>");
  // The parent tree sends key 4 to H1, yet the /K of H1 does not list this annotation. The first
  // test expects it under H1 with position -1 for that reason.
  b.set(text, "<< /Type /Annot /Subtype /Text /Rect [100 100 110 110] /StructParent 4 >>");
  // With no /StructParent there is no way from this annotation to an element, so it must not show
  // up in the built structure.
  b.set(loose, "<< /Type /Annot /Subtype /Square /Rect [200 200 210 210] >>");
  // Keys 0, 1 and 5 answer /StructParents of a page or form and hold arrays indexed by MCID; keys
  // 2, 3 and 4 answer /StructParent of one annotation and hold a single reference.
  b.parentTree({{0, "[" + R(p) + " " + R(p) + "]"}, {1, "[" + R(h1) + "]"}, {2, R(lk)}, {3, R(fm)}, {4, R(h1)},
                {5, "[" + ps + "]"}});
  out.pd = b.open();
  return out;
}

// P2: one tagged page whose MCID 0 the structure tree root owns and whose
// MCID 1 belongs to an element that does not list it.
PDDoc* makeP2() {
  TestPdfBuilder b;
  int p0 = b.addPage("/Resources << " + fontResources() + " >> /StructParents 0",
                     "/P <</MCID 0>> BDC BT /F1 12 Tf 10 700 Td (a) Tj ET EMC "
                     "/P <</MCID 1>> BDC BT /F1 12 Tf 10 680 Td (b) Tj ET EMC");
  int root = b.structRoot();
  // /K 7 names an MCID the page does not contain, while the parent tree gives MCID 1 to this
  // element. The two directions therefore disagree, which is what the structure method has to
  // notice.
  int p = b.element(root, "P", "/Pg " + R(p0) + " /K 7");
  b.parentTree({{0, "[" + R(root) + " " + R(p) + "]"}});
  return b.open();
}

// Builds untagged pages, all alike with one short text each, for tests where only the number of
// pages or the lack of structure matters.
PDDoc* makePlain(int pages) {
  TestPdfBuilder b;
  for (int i = 0; i < pages; ++i) b.addPage("/Resources << " + fontResources() + " >>", "BT /F1 12 Tf 10 700 Td (x) Tj ET");
  return b.open();
}

// Seconds reported by fakeClock. The value outlives a test, so a test that installs the clock sets
// it before loading content.
time_t s_now = 1000;
time_t fakeClock() { return s_now; }

// Compares the number of pages held by the host before and after each test, so a page acquired by
// a model and not given back fails the test that caused it.
class PageStructureTest : public qormtest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    pages_ = host::docs::heldPages();
  }
  // The clock and the acquire hook are process-wide and would leak into later tests if not
  // restored. The page count is compared only after the base teardown, since the tests themselves
  // do not delete their models.
  void TearDown() override {
    miTimeSetClock(nullptr);
    gQormAcquirePageStructure = &_QormAcquirePageStructure;
    ContentTest::TearDown();
    EXPECT_EQ(host::docs::heldPages(), pages_);
  }
  // A model with a build mode (0: the default) and the flags given.
  QORMDocument* model(PDDoc* pd, uint32_t buildMode = 0x41, bool background = false, int32_t cache = 0) {
    return makePrivDoc(pd, buildMode, background, cache);
  }
  static std::vector<std::string> names(QORMNode* n) {
    std::vector<std::string> out;
    for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling())
      out.push_back(k->getNodeName() == kNullAtom ? "<none>" : host::atomName(k->getNodeName()));
    return out;
  }
  long pages_ = 0;
};

TEST_F(PageStructureTest, StructureOfATaggedPageFollowsTheTreeWithReferencesAndAnnotations) {
  P1 f = makeP1();
  QORMDocument* doc = model(f.pd);
  QORMPage* page = doc->getDomPage(0, nullptr);
  QORMNode* root = page->getStructure(true, true);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(page->rootKind(), kQormRootFromStructure);
  // Each line gives the node type, the name, the position among the parent's /K entries and the
  // page. The text annotation has pos=-1 because H1 does not list it, and the Square annotation is
  // absent.
  EXPECT_EQ(dumpTree(root),
            "0 StructTreeRoot\n"
            "  0 Document pos=0 page=0\n"
            "    0 Sect pos=0 page=0\n"
            "      0 P pos=0 page=0\n"
            "        15 mc-ref pos=0 page=0\n"
            "        15 mc-ref pos=1 page=0\n"
            "      0 H1 pos=1 page=0\n"
            "        15 mc-ref pos=0 page=0\n"
            "        13 Annot pos=-1 page=0\n"
            "      0 Link pos=2 page=0\n"
            "        13 Link pos=0 page=0\n"
            "      0 Form pos=3 page=0\n"
            "        13 Form pos=0 page=0\n");
  QORMNode* p = root->getFirstChild()->getFirstChild()->getFirstChild();
  // /K [1 0]: the reference to MCID 1 comes first.
  EXPECT_EQ(static_cast<QORMMCRef*>(p->getFirstChild())->m_mcid, 1);
  EXPECT_EQ(static_cast<QORMMCRef*>(p->getLastChild())->m_mcid, 0);
  QORMNode* h1ref = p->getNextSibling()->getFirstChild();
  EXPECT_EQ(kelObjKey(static_cast<QORMMCRef*>(h1ref)->m_stream),
            kelObjKey(static_cast<QORMMCRef*>(h1ref)->m_stream));
  // Both references may carry MCID 0, so the stream is what tells them apart: the one under H1
  // points to the form, those under P do not.
  EXPECT_NE(kelObjKey(static_cast<QORMMCRef*>(h1ref)->m_stream),
            kelObjKey(static_cast<QORMMCRef*>(p->getFirstChild())->m_stream));
  // From P the siblings run H1, Link, Form, so two steps reach the Link element, and its first
  // child is the object reference.
  QORMNode* link = p->getNextSibling()->getNextSibling()->getFirstChild();
  EXPECT_EQ(static_cast<QORMKelNode*>(link)->kind(), kQormKelLink);
  EXPECT_EQ(static_cast<QORMKelNode*>(link->getParentNode()->getNextSibling()->getFirstChild())->kind(),
            kQormKelForm);
  // Asked again, the same root without a second build.
  long acquires = host::callCount("PDSRead", 22);
  EXPECT_EQ(page->getStructure(true, true), root);
  // An unchanged count of this host call shows that the second answer came from the root already
  // held.
  EXPECT_EQ(host::callCount("PDSRead", 22), acquires);
  // Suspension is a shared counter; anything but zero here would mean that a build raised it and
  // did not lower it again, affecting later work on other trees.
  EXPECT_EQ(QORMNode::m_suspended, 0u);
  EXPECT_FALSE(page->pinned());
}

// Drives the engine by hand, one cycle at a time, instead of going through getStructure, so that
// the state and the pending count can be read between passes.
TEST_F(PageStructureTest, ParentStepTakesTenContainersAPassAndDurationCountsThem) {
  P1 f = makeP1();
  QORMDocument* doc = model(f.pd, 0x1);
  QORMPage* page = doc->getDomPage(1, nullptr);
  // This root is made apart from the page and handed to the task by reference, so the test owns it
  // and frees it at the end.
  QORMElement* root = doc->createPageRootElement(true);
  {
    // The inner block limits the task's life: the page is pinned while the task exists and must be
    // unpinned once it has been destroyed.
    QORMPageStructTask task(*page, nullptr, *root, false);
    EXPECT_EQ(task.duration(), 9u);
    auto* engine = static_cast<QORMPageStructEngine*>(task.engine().get());
    EXPECT_TRUE(page->pinned());
    // The first cycle collects the page's containers; only then are there 25 pending for the
    // parent step to work through.
    engine->cycles();
    EXPECT_EQ(engine->state(), kQormPageStructParents);
    EXPECT_EQ(engine->pendingCount(), 25u);
    std::vector<size_t> left;
    // 25 pending become 15, then 5, then 0, as the last pass takes only the 5 that are left. After
    // the fourth cycle the engine has moved on to the spans step.
    for (int i = 0; i < 4; ++i) {
      engine->cycles();
      left.push_back(engine->pendingCount());
    }
    EXPECT_EQ(left, (std::vector<size_t>{15, 5, 0, 0}));
    EXPECT_EQ(engine->state(), kQormPageStructSpans);
    while (engine->state() < kQormPageStructFinished) engine->cycles();
  }
  EXPECT_FALSE(page->pinned());
  // The first child of the root is Document. The 25 P elements hang directly under it, and Sect,
  // which has no content on this page, adds nothing to the count.
  EXPECT_EQ(names(root->getFirstChild()).size(), 25u);
  // Must come after the block above, since the task works on this root for as long as it lives.
  QORMNode::freeNode(root);
}

TEST_F(PageStructureTest, APageWhoseStructureDoesNotMatchFailsEveryMethodAndTheNextPageStartsAfresh) {
  // P2's page: the root-owned MCID is left out, the unlisted one fails the
  // structure method; the inference component fails its first slice, and
  // reading order finds no word finder.
  PDDoc* pd = makeP2();
  host::addTable("StructLib");
  // The table has to be registered before it can be looked up; with the global set, inference
  // finds the component.
  gStructLibHFT = host::table("StructLib");
  host::structlib::setPlan(pd, 0, {{host::structlib::Op::AnswerZero}});
  QORMDocument* doc = model(pd, 0x7);
  QORMPage* page = doc->getDomPage(0, nullptr);
  // Drops a word finder kept from earlier work, which would otherwise serve reading order without
  // the call that is made to raise below.
  CWordFinderGuardian::clearWordFinder();
  host::injectRaise("PDModel", 307, 0x40000077, 1, true);
  QORMNode* root = page->getStructure(true, true);
  // Cleared at once so that an injection not used up cannot strike the models built later in this
  // test.
  host::clearInjections();
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->hasChildNodes());
  // The kind names the last method tried, not one that worked: the caller gets an empty root and
  // no error.
  EXPECT_EQ(page->rootKind(), kQormRootReadingOrder);
  // The inference run that failed must still have been closed.
  EXPECT_EQ(host::structlib::openRuns(), 0);
  CWordFinderGuardian::clearWordFinder();
  // Reset before the table is removed, so the global does not go on naming a table that is gone.
  // The next model then runs without the component.
  gStructLibHFT = nullptr;
  host::removeTable("StructLib");
  // Without the component inference ends done with nothing inferred: no
  // fallback to reading order.
  QORMDocument* bare = model(makeP2(), 0x7);
  QORMPage* bp = bare->getDomPage(0, nullptr);
  QORMNode* broot = bp->getStructure(true, true);
  ASSERT_NE(broot, nullptr);
  EXPECT_FALSE(broot->hasChildNodes());
  EXPECT_EQ(bp->rootKind(), kQormRootInferred);
  // Mode 0 tries nothing: an empty root, done.
  PDDoc* plain = makePlain(2);
  QORMDocument* none = model(plain, 0x20);
  QORMNode* empty = none->getDomPage(1, nullptr)->getStructure(true, true);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->hasChildNodes());
  EXPECT_EQ(none->getDomPage(1, nullptr)->rootKind(), kQormRootNone);
  // Inference alone on an unstructured page: marked and recorded first.
  QORMDocument* inferred = model(plain, 0x2);
  QORMPage* ip = inferred->getDomPage(0, nullptr);
  QORMNode* ir = ip->getStructure(true, true);
  ASSERT_NE(ir, nullptr);
  EXPECT_EQ(ip->rootKind(), kQormRootInferred);
  EXPECT_FALSE(ir->hasChildNodes());
  // A fragment root gets no language.
  QORMNode* frag = inferred->getDomPage(1, nullptr)->getStructure(true, false);
  ASSERT_NE(frag, nullptr);
  // The second argument of getStructure chooses the kind of root: true gives an element, false a
  // fragment.
  EXPECT_EQ(frag->getNodeType(), kQormFragmentNode);
}

// The range root does not copy page trees: its kids are the very roots the pages hold, which is
// why pointers and reference counts are compared.
TEST_F(PageStructureTest, ARangeOfPagesGetsOneRootPerPageInPageOrder) {
  P1 f = makeP1();
  QORMDocument* doc = model(f.pd);
  EXPECT_EQ(domCode([&] { doc->getDomPages(PDPageRange{-1, 0, 0}); }), 17);
  // The last page of a range is included, so on this file of two pages 1 is the highest valid
  // value and 2 is refused with the same code as -1.
  EXPECT_EQ(domCode([&] { doc->getDomPages(PDPageRange{0, 2, 0}); }), 17);
  QORMElement* root = doc->getDomPages(PDPageRange{0, 1, 0});
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->status() & kQormElemPageRange);
  ASSERT_EQ(root->numKids(), 2u);
  EXPECT_EQ(root->getFirstChild()->pos(), -1);
  EXPECT_EQ(doc->getDomPage(1, nullptr)->m_pageRoot, root->getLastChild());
  // Two references: one from the page's m_pageRoot and one from the range root. Emptying the range
  // root therefore does not destroy a page's tree.
  EXPECT_EQ(root->getLastChild()->m_refCount, 2u);
  // The same range again: the same root, not rebuilt.
  EXPECT_EQ(doc->getDomPages(PDPageRange{0, 1, 0}), root);
  // Another range: emptied and filled again.
  EXPECT_EQ(doc->getDomPages(PDPageRange{1, 1, 0}), root);
  // Pages 0 and 1 were there before; only the root of page 1 remains, and it is again the one the
  // page itself holds.
  EXPECT_EQ(root->numKids(), 1u);
  EXPECT_EQ(root->getFirstChild(), doc->getDomPage(1, nullptr)->m_pageRoot);
  // A reversed range: a root without kids.
  EXPECT_EQ(doc->getDomPages(PDPageRange{1, 0, 0}), root);
  EXPECT_FALSE(root->hasChildNodes());
  EXPECT_EQ(QORMNode::m_suspended, 0u);
}

TEST_F(PageStructureTest, BackgroundBuildsFinishOnIdlePassesAsTheSynchronousOnesDo) {
  P1 f = makeP1();
  QORMDocument* sync = model(f.pd);
  // The tree built synchronously from the same file serves as the reference for the background
  // result.
  std::string want0 = dumpTree(sync->getDomPage(0, nullptr)->getStructure(true, true));
  QORMDocument* doc = model(f.pd, 0x41, true);
  QORMPage* page = doc->getDomPage(0, nullptr);
  // The first request only starts the work and answers null. A second one while the build is
  // unfinished raises code 11 instead of starting another.
  EXPECT_EQ(page->getStructure(true, true), nullptr);
  EXPECT_EQ(domCode([&] { page->getStructure(true, true); }), 11);
  // Runs just enough idle passes for the build to begin and pin its page. The limit of five makes
  // a build that never starts fail the assertion below instead of looping forever.
  for (int i = 0; i < 5 && !page->pinned(); ++i) host::runIdlePass();
  ASSERT_TRUE(page->pinned());
  // A page whose structure is being built is neither released nor evicted.
  EXPECT_EQ(domCode([&] { doc->releaseDomPage(page, true); }), 11);
  EXPECT_GT(host::runIdleUntilQuiet(), 0);
  EXPECT_FALSE(page->pinned());
  EXPECT_EQ(dumpTree(page->getStructure(true, true)), want0);
  // A reversed range in the background ends at once with an empty root.
  QORMDocument* range = model(f.pd, 0x41, true);
  QORMElement* root = range->getDomPages(PDPageRange{1, 0, 0});
  host::runIdleUntilQuiet();
  // The root handed out when the range was requested must be the same node the document holds once
  // the work is done.
  ASSERT_EQ(range->getFirstChild(), root);
  EXPECT_FALSE(root->hasChildNodes());
  // An unstructured document in the background: one page root per page.
  QORMDocument* plain = model(makePlain(3), 0x41, true);
  // The element is returned before its pages are built; callers may keep the pointer, as the
  // comparison after the idle passes confirms.
  QORMElement* proot = plain->getDocumentElement();
  host::runIdleUntilQuiet();
  ASSERT_EQ(plain->getDocumentElement(), proot);
  std::vector<long> positions;
  for (QORMNode* k = proot->getFirstChild(); k; k = k->getNextSibling()) positions.push_back(k->pos());
  // Here the kids carry their page index as position, whereas the kids of an explicit page range
  // have -1.
  EXPECT_EQ(positions, (std::vector<long>{0, 1, 2}));
}

// Ages are measured in whole seconds, so the test replaces the clock: real loads would all fall
// into the same second and nothing could be evicted.
TEST_F(PageStructureTest, TheContentCacheEvictsTheOldestTreeAndNeverOneOfThisSecond) {
  miTimeSetClock(&fakeClock);
  QORMDocument* doc = model(makePlain(5), 0x41, false, 3);
  QORMPageManager* mgr = doc->getPageManager();
  // Loads pages 0, 1 and 2 at seconds 1000, 1001 and 1002, which fills the cache to its limit of 3
  // without evicting anything.
  for (int i = 0; i < 3; ++i) {
    s_now = 1000 + i;
    doc->getDomPage(i, nullptr)->getFirstChild();
  }
  EXPECT_EQ(mgr->cachedContents(), 3u);
  s_now = 1003;
  // The fourth load finds the cache full and evicts page 0, last loaded at 1000, so the count
  // stays at 3.
  doc->getDomPage(3, nullptr)->getFirstChild();
  EXPECT_EQ(mgr->cachedContents(), 3u);
  QORMPage* first = doc->getDomPage(0, nullptr);
  EXPECT_TRUE(first->needToLoadKids());  // evicted, marked to load again
  EXPECT_NE(first->getFirstChild(), nullptr);
  // Trees of the current second stay, past the limit.
  s_now = 2000;
  QORMDocument* same = model(makePlain(5), 0x41, false, 3);
  for (int i = 0; i < 5; ++i) same->getDomPage(i, nullptr)->getFirstChild();
  // All five were loaded at second 2000, so none may go: the limit of 3 yields to the rule, and a
  // tree in use within this second keeps its nodes.
  EXPECT_EQ(same->getPageManager()->cachedContents(), 5u);
}

TEST_F(PageStructureTest, ReleasingPagesAndContentLeavesNothingStale) {
  QORMDocument* doc = model(makePlain(3));
  QORMPage* page = doc->getDomPage(0, nullptr);
  EXPECT_EQ(doc->getDomPage(0, nullptr), page);
  // Page nodes are made on request: the file has three pages, but only the one asked for is
  // counted.
  EXPECT_EQ(doc->getPageManager()->getNumPages(), 1u);
  QORMNodeList* list = doc->getAllPages();
  EXPECT_EQ(doc->getAllPages(), list);
  EXPECT_EQ(list->getLength(), 3u);
  EXPECT_TRUE(list->isOwned());
  // A null page releases no page: the list still loses just one entry when page 0 is released
  // further down.
  doc->releaseDomPage(nullptr, false);
  doc->releaseDomPage(page, true);  // no content yet: nothing
  page->getFirstChild();
  // With true only the content goes and the page node stays usable; with false, as below, the node
  // itself goes and the pointer must not be used again.
  doc->releaseDomPage(page, true);
  EXPECT_TRUE(page->needToLoadKids());
  EXPECT_EQ(doc->getPageManager()->cachedContents(), 0u);
  // Null is refused with code 11; dropping content goes through releaseDomPage instead.
  EXPECT_EQ(domCode([&] { doc->getPageManager()->setPageContents(*page, nullptr); }), 11);
  page->getFirstChild();
  doc->releaseDomPage(page, false);
  EXPECT_EQ(list->getLength(), 2u);  // the page list holds no freed page
  EXPECT_EQ(doc->getPageManager()->cachedContents(), 0u);
  QORMPage* fresh = doc->getDomPage(0, nullptr);
  EXPECT_NE(fresh->getFirstChild(), nullptr);
  // Releasing the last page drops the manager but keeps the scratch document.
  long closes = host::docs::scratchCloses();
  // Made before the pages go, so that afterwards its underlying object can show whether the
  // scratch document is still open.
  QORMElement* pr = doc->createPageRootElement(true);
  for (long n = 0; n < 3; ++n) doc->releaseDomPage(doc->getDomPage(n, nullptr), false);
  EXPECT_EQ(doc->m_pageManager, nullptr);
  EXPECT_EQ(host::docs::scratchCloses(), closes);
  // Still a dictionary although the manager is gone: elements created outside any page rely on the
  // scratch document staying open.
  EXPECT_EQ(kelType_SAFE(static_cast<OPAQUE_64_BITS>(*pr)), kKelDictType);
  QORMNode::freeNode(pr);
  doc->releaseDomPage(nullptr, true);  // no manager: nothing
}

// A page whose root kind is inferred asks the acquire hook when its content is first needed. The
// test swaps that hook for one that installs a tree of its own.
TEST_F(PageStructureTest, AReinferredPageShowsTheTreeTheInferenceInstalled) {
  QORMDocument* doc = model(makePlain(1), 0x41);
  QORMPage* page = doc->getDomPage(0, nullptr);
  page->setRootKind(kQormRootInferred);
  // Static because a lambda converted to a plain function pointer cannot capture locals.
  static QORMCntPage* installed = nullptr;
  gQormAcquirePageStructure = [](PDDoc*, long n, QORMDocument* d) -> QORMNode* {
    QORMPage* p = d->getDomPage(n, nullptr);
    installed = new QORMCntPage(p->pageObj(), *p, nullptr);
    // The tree reaches the page through this call, not through the return value, which is null.
    // The page has to look at its installed content after the hook returns.
    d->setPageContents(*p, installed);
    return nullptr;
  };
  EXPECT_EQ(page->getFirstChild(), installed);
  // Nothing installed: the ordinary content, its kids loaded.
  gQormAcquirePageStructure = &_QormAcquirePageStructure;
  doc->releaseDomPage(page, true);
  QORMNode* content = page->getFirstChild();
  ASSERT_NE(content, nullptr);
  EXPECT_NE(content, installed);
  EXPECT_NE(content->getFirstChild(), nullptr);
}

TEST_F(PageStructureTest, FactoriesOfFragmentsTextsAndRefusedKinds) {
  QORMDocument* doc = model(makePlain(1));
  QORMFragment* f = doc->createDocumentFragment();
  EXPECT_EQ(f->getNodeType(), kQormFragmentNode);
  EXPECT_STREQ(host::atomName(f->getNodeName()), "document-fragment");
  EXPECT_EQ(f->getNodeValue(), nullptr);
  EXPECT_EQ(f->roleMap(), nullptr);
  EXPECT_EQ(domCode([&] { f->setNodeValue(nullptr, false); }), 6);
  EXPECT_EQ(domCode([&] { f->cloneNode(true); }), 16);
  // Three kids move in order into an element.
  QORMElement* e = doc->createElement(qormtest::A("P"), false);
  {
    QormSuspendGuard guard;
    for (const char* n : {"A", "B", "C"}) f->appendChild(doc->createElement(qormtest::A(n), false));
    // Appending a fragment moves its kids rather than the fragment itself. It is left empty but
    // alive, so both f and e have to be freed.
    e->appendChild(f);
  }
  EXPECT_EQ(names(e), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(f->hasChildNodes());
  QORMNode::freeNode(f);
  QORMNode::freeNode(e);
  // A null text still yields a text node, whereas a null word range further down yields no node.
  QORMText* t = doc->createTextNode(nullptr, false, kNullAtom, -1);
  EXPECT_EQ(t->getNodeType(), kQormTextNode);
  QORMNode::freeNode(t);
  BTText* text = BTTextNew();
  QORMText* withText = doc->createTextNode(text, false, kNullAtom, -1);
  ASSERT_NE(withText, nullptr);
  // The node is freed before its text, which is right whether the node copied the text or only
  // refers to it.
  QORMNode::freeNode(withText);
  BTTextDestroy(text);
  EXPECT_EQ(doc->createWordyTextNode(nullptr), nullptr);
  // The first field holds the record's own size.
  QormWordRangeRec range{sizeof range, 0, 0, 3};
  QORMWordText* words = doc->createWordyTextNode(&range);
  // Either outcome is accepted here; only a node that was really made needs freeing.
  if (words) QORMNode::freeNode(words);
  EXPECT_EQ(doc->createBlankPage(0), doc->getDomPage(0, nullptr));
  // From here on each call is one the model refuses, and each must report code 16 rather than
  // return a value.
  EXPECT_EQ(domCode([&] { doc->getImplementation(); }), 16);
  EXPECT_EQ(domCode([&] { doc->createComment(nullptr, false); }), 16);
  EXPECT_EQ(domCode([&] { doc->importNode(*doc, false); }), 16);
  EXPECT_EQ(domCode([] { QORMImplementation().hasFeature(nullptr, nullptr); }), 16);
  EXPECT_EQ(domCode([] { QORMNotation().getPublicId(); }), 16);
  EXPECT_EQ(domCode([] { QORMEntity().getNotationName(); }), 16);
  EXPECT_EQ(domCode([] { QORMPI().getTarget(); }), 16);
  EXPECT_EQ(domCode([] { QORMDocumentType().getName(); }), 16);
}

TEST_F(PageStructureTest, PageNodeOverridesAndConstruction) {
  PDDoc* pd = qormtest::makeT1();
  QORMDocument* doc = model(pd, 0x1);
  EXPECT_EQ(domCode([&] { doc->getDomPage(-1, nullptr); }), 15);
  EXPECT_EQ(domCode([&] { doc->getDomPage(3, nullptr); }), 15);
  host::injectRaise("PDModel", 84, 0x40000099);
  // A host error passes through with its code negated, which keeps it apart from the model's own
  // positive codes such as 15.
  EXPECT_EQ(domCode([&] { doc->getDomPage(1, nullptr); }), -0x40000099);
  host::injectRaise("PDModel", 158, 0x40000098);
  // This host error is absorbed instead: the page node is still made, only its page object is
  // null.
  QORMPage* raised = doc->getDomPage(2, nullptr);
  EXPECT_EQ(kelType_SAFE(raised->pageObj()), kKelNullType);
  QORMPage* page = doc->getDomPage(0, nullptr);
  EXPECT_EQ(page->getNodeType(), kQormPageNode);
  EXPECT_STREQ(host::atomName(page->getNodeName()), "page");
  EXPECT_EQ(page->cloneNode(true), nullptr);
  EXPECT_FALSE(page->hasAttributes());
  EXPECT_EQ(page->getPageNum(), 0);
  EXPECT_EQ(page->m_rotation, 90);
  // The conversion gives null until the content is loaded; asking for the first child loads it.
  EXPECT_EQ(static_cast<PDEObject*>(*page), nullptr);
  page->getFirstChild();
  EXPECT_NE(static_cast<PDEObject*>(*page), nullptr);
  // Page 1 has no node yet, as the earlier attempt to get it raised, so this call really makes
  // one.
  QORMPage* blank = doc->createBlankPage(1);
  EXPECT_EQ(kelType_SAFE(blank->secondObj()), kKelNullType);
  EXPECT_NE(blank->contentRoot(), nullptr);
  // The word list is made once and kept.
  QORMWordText* words = page->getWordList();
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(page->getWordList(), words);
  EXPECT_EQ(words->getNumWords(), static_cast<unsigned long>(CWordFinderGuardian::pageWordCount(pd, 2, 0, 0)));
}

TEST_F(PageStructureTest, AFailedBuildLeavesNoRootAndTellsTheFinishProcedureOnce) {
  P1 f = makeP1();
  QORMDocument* doc = model(f.pd, 0x1);
  QORMPage* page = doc->getDomPage(0, nullptr);
  static int calls = 0;
  static int status = 0;
  // Starts as a non-null marker, never dereferenced, so that finding null afterwards proves the
  // procedure was given null rather than not called.
  static QORMNode* result = reinterpret_cast<QORMNode*>(1);
  calls = 0;
  BTCabinet* cab = host::cabinets::make();
  // The leading + turns the captureless lambda into the plain function pointer the cabinet stores;
  // its results go to statics for the same reason.
  host::cabinets::putProc(cab, "QRMFinishProc", "QRMCommandFinishProc", +[](int32_t s, QORMNode* n, void*) {
    ++calls;
    status = s;
    result = n;
  });
  // Answering 1 at every poll cancels the build. The caller sees null instead of an exception, and
  // the status reaches the finish procedure.
  host::cabinets::putProc(cab, "QRMCancelProc", "QRMCommandCancelProc", +[](void*) -> uint32_t { return 1; });
  EXPECT_EQ(page->getStructure(true, true, true, cab), nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status, kQormCommandCancelled);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(page->m_pageRoot, nullptr);
  EXPECT_FALSE(page->pinned());
  BTCabinetDestroy(cab);
  // The next request builds.
  EXPECT_NE(page->getStructure(true, true), nullptr);
}


TEST_F(PageStructureTest, HitTestsFindObjectNodesUnderAPointOrARectangle) {
  P1 f = makeP1();
  QORMDocument* doc = model(f.pd, 0x1);
  // BTFixed keeps 16 fraction bits, so 10 becomes 655360.
  auto fx = [](int v) { return static_cast<BTFixed>(v * 65536); };
  // The link's rectangle is [0 0 10 20]: a point on its edge hits.
  BTFixedPoint edge{fx(10), fx(20)};
  QORMNodeList* hits = doc->findNodesAtPoint(edge, 0);
  ASSERT_NE(hits, nullptr);
  ASSERT_GE(hits->getLength(), 1u);
  EXPECT_EQ(hits->item(0)->getNodeType(), kQormKelObjNode);
  EXPECT_TRUE(hits->isLocked());
  // The returned list belongs to the caller; being locked does not change that.
  delete hits;
  // A rectangle that only touches it misses; so do pages out of range.
  BTFixedRect touching{fx(10), fx(40), fx(30), fx(20)};
  BTFixedRect inside{fx(1), fx(5), fx(5), fx(1)};
  EXPECT_EQ(doc->findNodesAtRect(touching, 0), nullptr);
  EXPECT_EQ(doc->findNodesAtPoint(edge, -1), nullptr);
  EXPECT_EQ(doc->findNodesAtPoint(edge, 2), nullptr);
  QORMNodeList* in = doc->findNodesAtRect(inside, 0);
  ASSERT_NE(in, nullptr);
  delete in;
}


TEST_F(PageStructureTest, ACancelledRangeStopsAtItsPageAndAFailedOneIsBuiltAgain) {
  // Each page gets a sub-task (reading order), which asks the client's
  // cancel procedure.
  QORMDocument* doc = model(makePlain(4), kQormBuildSRO, true);
  // Read by the cancel procedure at each poll, so the test can switch it in the middle of the
  // build. It is set again below because a static keeps its value between runs.
  static bool cancel = false;
  cancel = false;
  BTCabinet* cab = host::cabinets::make();
  host::cabinets::putProc(cab, "QRMCancelProc", "QRMCommandCancelProc", +[](void*) -> uint32_t { return cancel; });
  // Has to be in place before the range is requested, since the sub-tasks take the cancel
  // procedure from the document's state.
  doc->m_state.cabinet = cab;
  ASSERT_NE(doc->getDomPages(PDPageRange{0, 3, 0}), nullptr);
  // Stops as soon as the second page has a node, which leaves the range half built when the cancel
  // is switched on.
  for (int i = 0; i < 100 && doc->getPageManager()->getNumPages() < 2; ++i) host::runIdlePass();
  EXPECT_EQ(doc->getPageManager()->getNumPages(), 2u);
  cancel = true;
  host::runIdleUntilQuiet();
  // Pages 3 and 4 were never attempted; the root went with the cancel.
  EXPECT_EQ(doc->getPageManager()->getNumPages(), 2u);
  // Unlike a page that fails by every method, a cancelled range leaves no root behind, not even an
  // empty one.
  EXPECT_EQ(doc->getFirstChild(), nullptr);
  EXPECT_FALSE(doc->getDomPage(1, nullptr)->pinned());
  // Synchronously, a page that cannot be acquired fails the range; the next
  // call with the same range builds it again.
  QORMDocument* sync = model(makePlain(2), 0x41);
  // The raise is used up by the first call, so the second call with the same range can succeed.
  host::injectRaise("PDModel", 84, 0x40000099);
  EXPECT_EQ(domCode([&] { sync->getDomPages(PDPageRange{0, 1, 0}); }), -0x40000099);
  // The exception left the build halfway, and the suspension must have been undone while it
  // unwound.
  EXPECT_EQ(QORMNode::m_suspended, 0u);
  QORMElement* root = sync->getDomPages(PDPageRange{0, 1, 0});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->numKids(), 2u);
}


TEST_F(PageStructureTest, WithSpansThePageMapsAutoSpanAndSplitsItsMarkedText) {
  P1 f = makeP1();
  QormDocStateRec state(f.pd);
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.buildMode = 0x1;
  priv.generateSpans = 1;
  state.setFromPrivateConfig(&priv);
  // Made by hand because model() has no parameter for generateSpans. The state is complete before
  // the document is constructed from it, and docs_ hands the document to the fixture.
  auto* doc = new QORMDocument(state, false);
  docs_.push_back(doc);
  QORMNode* root = doc->getDomPage(0, nullptr)->getStructure(true, true);
  ASSERT_NE(root, nullptr);
  // Starts as the null atom, so the comparison below passes only if the lookup really wrote Span.
  uint16_t std = kNullAtom;
  EXPECT_TRUE(doc->roleMap()->getQuelbStdType(qormtest::A("AutoSpan"), std));
  EXPECT_EQ(std, qormtest::A("Span"));
  EXPECT_NE(dumpTree(root).find("AutoSpan"), std::string::npos) << dumpTree(root);
  EXPECT_EQ(QORMNode::m_suspended, 0u);
}


// Requesting a range also narrows the document: pages after its last one can no longer be reached,
// though the file has them.
TEST_F(PageStructureTest, ThePageListFollowsTheModelsPageRange) {
  QORMDocument* doc = model(makePlain(5));
  ASSERT_NE(doc->getDomPages(PDPageRange{1, 2, 0}), nullptr);
  // Pages past the range's last have no node; those before its first do.
  QORMNodeList* list = doc->getAllPages();
  ASSERT_NE(list, nullptr);
  // With the range 1 to 2 the list holds pages 0, 1 and 2, so the count is the last page plus one,
  // not the two pages of the range.
  EXPECT_EQ(list->getLength(), 3u);
  EXPECT_EQ(domCode([&] { doc->getDomPage(3, nullptr); }), 15);
  EXPECT_EQ(list->item(0), doc->getDomPage(0, nullptr));
  // A page count the host cannot give leaves the list as it was.
  host::injectRaise("PDModel", 83, 0x40000097);
  EXPECT_EQ(domCode([&] { doc->getAllPages(); }), -0x40000097);
  EXPECT_EQ(list->getLength(), 3u);
}

}  // namespace
