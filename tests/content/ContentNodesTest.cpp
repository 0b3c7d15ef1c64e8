// Content nodes over small pages: the walk, the marked-content index,
// flags and visibility, the mirrored mutators and the page manager.
#include "ContentTestSupport.h"
#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "foundation/CPDFEditUtil.h"
#include "hft/PDFEditWrite.h"
#include "tasks/QormPageManager.h"

namespace {

using qormtest::ContentTest;
using qormtest::domCode;
using qormtest::TestPdfBuilder;

// A page holding: a marked text (MCID 5); an unmarked container holding a
// marked path (MCID 7); a form drawing MCID 3 and a nested form with MCID 9;
// a marked container (MCID 11) holding another (MCID 12).
struct IndexPdf {
  // The two numbers are the object numbers of the outer and the nested form, which streamOf turns
  // into the stream objects that lookups are keyed by.
  PDDoc* doc = nullptr;
  int form = 0, inner = 0;
};
IndexPdf makeIndexPdf() {
  TestPdfBuilder b;
  IndexPdf out;
  // Built from the inside out: the form's resources need the number of the nested form, and the
  // page's need the number of the form.
  out.inner = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "/P << /MCID 9 >> BDC 0 0 1 1 re f EMC");
  out.form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << " + qormtest::fontResources() +
                             " /XObject << /Fm2 " + TestPdfBuilder::ref(out.inner) + " >> >>",
                         "/P << /MCID 3 >> BDC BT /F1 12 Tf 1 1 Td (c) Tj ET EMC /Fm2 Do");
  b.addPage("/Resources << " + qormtest::fontResources() + " /XObject << /Fm1 " + TestPdfBuilder::ref(out.form) +
                " >> >>",
            "/P << /MCID 5 >> BDC BT /F1 12 Tf 10 10 Td (ab) Tj ET EMC\n"
            "/Span BMC /P << /MCID 7 >> BDC 0 0 10 10 re f EMC EMC\n"
            "/Fm1 Do\n"
            "/Div << /MCID 11 >> BDC /P << /MCID 12 >> BDC 5 5 1 1 re f EMC EMC\n");
  out.doc = b.open();
  return out;
}

KelObj streamOf(PDDoc* pd, int num) {
  // Generation 0 is enough, since these files are freshly built and not updated.
  return host::docs::toKel(pd, host::docs::qpdf(pd).getObjectByID(num, 0));
}

TEST_F(ContentTest, TheWalkStopsAtMarkedContainersAndFormsAndTheIndexResolves) {
  IndexPdf pdf = makeIndexPdf();
  ASSERT_NE(pdf.doc, nullptr);
  QORMDocument* doc = makeDoc(pdf.doc);
  QORMCntPage* page = contentOf(doc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->getCntType(), kQormCntPage);
  // Only direct kids are listed: MCID 5, the unmarked Span, the form and MCID 11. MCIDs 7 and 12
  // sit one level deeper, 3 and 9 inside forms.
  EXPECT_EQ(kinds(page), (std::vector<int32_t>{kQormCntContainer, kQormCntContainer, kQormCntXObjectForm, kQormCntContainer}));
  QORMCntElement* marked = kid(page, 0);
  EXPECT_TRUE(marked->needToLoadKids());
  EXPECT_FALSE(kid(page, 1)->needToLoadKids());  // unmarked: walked at once
  auto* form = static_cast<QORMCntXObjectForm*>(kid(page, 2));
  EXPECT_TRUE(form->needToLoadKids());
  EXPECT_EQ(kelType_SAFE(form->m_streamObj), 0);  // not asked yet

  QORMCntState* index = page->getState();
  // The page content serves as its own state object, so the lookups below run on the page itself.
  ASSERT_EQ(index, static_cast<QORMCntState*>(page));
  KelObj nul = KelNewNull();
  KelObj fm1 = streamOf(pdf.doc, pdf.form), fm2 = streamOf(pdf.doc, pdf.inner);
  // An MCID is unique only within its stream. So 3 is missing under the null stream, which means
  // the page's content, but found under fm1; and 9 belongs to fm2 although fm1 draws that form. 7
  // and 12 show that the search goes down through unmarked and marked containers alike.
  struct Row {
    long mcid;
    KelObj stream;
    bool found;
  } rows[] = {{5, nul, true}, {6, nul, false}, {7, nul, true}, {3, nul, false}, {3, fm1, true},
              {9, fm2, true}, {9, fm1, false}, {12, nul, true}, {11, nul, true}};
  for (const Row& r : rows) {
    QORMCntContainer* c = index->findCntElementForMCID(r.mcid, r.stream);
    EXPECT_EQ(c != nullptr, r.found) << r.mcid;
    if (c) {
      EXPECT_EQ(c->getMCID(), r.mcid);
    }
  }
  // The field is read before the getter is called, which shows that the lookups above have already
  // filled it.
  EXPECT_TRUE(form->m_streamObj == fm1);
  EXPECT_TRUE(form->getStreamObject() == fm1);
  // The index is the page's: a page-content stream named by the page's own
  // object resolves as a null stream does.
  EXPECT_EQ(index->findCntElementForMCID(5, page->getStreamObject()), kid(page, 0));

  // References: resolved through the page; a page outside the model is null.
  struct RefRow {
    long mcid;
    KelObj stream;
    long page;
    bool found;
  } refs[] = {{5, nul, 0, true}, {3, fm1, 0, true}, {5, nul, -1, false}, {5, nul, 7, false}, {6, nul, 0, false}};
  for (const RefRow& r : refs) {
    QORMNode* ref = doc->createMCRef(r.mcid, r.stream, nul, r.page);
    auto* mc = static_cast<QORMMCRef*>(ref);
    QORMCntContainer* c = mc->getContainer();
    EXPECT_EQ(c != nullptr, r.found) << r.mcid << " page " << r.page;
    EXPECT_EQ(static_cast<PDEContainer*>(*mc) != nullptr, r.found);
    if (c) {
      // A resolved reference answers with the flags of its container instead of its own.
      EXPECT_EQ(mc->getFlags(), c->getFlags());
    }
    QuadVector quads;
    mc->getQuads(quads, -1);
    EXPECT_EQ(quads.empty(), !r.found);
    // Another page's quads are never asked for.
    QuadVector other(1, BTFixedQuad{});
    mc->getQuads(other, 4);
    EXPECT_EQ(other.size(), 1u);
    // The reference was never put into the tree, so no parent will free it.
    QORMNode::freeNode(ref);
  }
  QORMNode* unresolved = doc->createMCRef(99, nul, nul, 0);
  // With no container to take flags from, the reference reports the ones stored on it.
  unresolved->setFlags(0x42);
  EXPECT_EQ(unresolved->getFlags(), 0x42u);
  QORMNode::freeNode(unresolved);
}

// ---- flags and visibility -----------------------------------------------------------

PDDoc* flagsPdf(bool withOC, const std::string& content) {
  TestPdfBuilder b;
  std::string props;
  // Both groups are declared, but only the first is listed under /OFF, so content under /off is
  // hidden and content under /on is visible. The names in /Properties are those the content uses
  // after /OC.
  if (withOC) {
    int off = b.add("<< /Type /OCG /Name (Off) >>");
    int on = b.add("<< /Type /OCG /Name (On) >>");
    b.catalogEntries("/OCProperties << /OCGs [" + TestPdfBuilder::ref(off) + " " + TestPdfBuilder::ref(on) +
                     "] /D << /OFF [" + TestPdfBuilder::ref(off) + "] >> >>");
    props = "/Properties << /off " + TestPdfBuilder::ref(off) + " /on " + TestPdfBuilder::ref(on) + " >>";
  }
  b.addPage("/Resources << " + qormtest::fontResources() + " " + props + " >>", content);
  return b.open();
}

TEST_F(ContentTest, ContentFlagsAreTheOrOfTheKidsAndAreKept) {
  QORMDocument* doc = makeDoc(flagsPdf(false, ""));
  QORMCntPage* empty = contentOf(doc, 0);
  EXPECT_EQ(empty->getCntFlags(), 0u);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->getStateFlags(), 0u);
  // Marking the page dirty makes it work out its flags again, and without kids the result must
  // still be zero.
  empty->setDirty();
  EXPECT_EQ(empty->getFlags() & kQormCntContentMask, 0u);

  QORMDocument* doc2 = makeDoc(flagsPdf(false, "/Span BMC 0 0 5 5 re f EMC /P <</MCID 0>> BDC BT /F1 9 Tf (x) Tj ET EMC"));
  QORMCntPage* page = contentOf(doc2, 0);
  // The kids are checked first: the path gives one bit, the text another, and the page then has to
  // show both together.
  EXPECT_EQ(kid(page, 0)->getCntFlags(), kQormCntHasPath);
  EXPECT_EQ(kid(page, 1)->getCntFlags(), kQormCntHasText);
  EXPECT_EQ(page->getFlags() & kQormCntContentMask, kQormCntHasPath | kQormCntHasText);
  EXPECT_TRUE(page->getFlags() & kQormCntFlagsValid);
  // A non-zero nibble is never recomputed, even once the text has gone.
  QORMCntElement* text = kid(kid(page, 1), 0);
  {
    // Changes to content are refused outside such a guard. The removed node is handed to the
    // caller, who has to free it.
    QormSuspendGuard guard;
    QORMNode* out = kid(page, 1)->removeChild(text);
    QORMNode::freeNode(out);
  }
  kid(page, 1)->setDirty();
  EXPECT_EQ(kid(page, 1)->getCntFlags(), kQormCntHasText);
  // No optional content: the host is never asked.
  long before = host::callCount("PDFEditRead", 117);
  EXPECT_TRUE(kid(page, 0)->isVisible());
  EXPECT_EQ(host::callCount("PDFEditRead", 117), before);
}

TEST_F(ContentTest, OptionalContentAndMarkedStateFlags) {
  QORMDocument* doc = makeDoc(flagsPdf(true,
                                       "/OC /off BDC 0 0 5 5 re f EMC\n"
                                       "/OC /on BDC 0 0 5 5 re f EMC\n"
                                       "/ReversedChars BMC /TagSuspect BMC BT /F1 9 Tf (x) Tj ET EMC EMC\n"));
  // Without this flag the document would be treated as having no optional content, and the host
  // calls counted below would not happen.
  ASSERT_TRUE(doc->state().flags & kQormDocHasOC);
  QORMCntPage* page = contentOf(doc, 0);
  QORMCntElement* hidden = kid(page, 0);
  long calls = host::callCount("PDFEditRead", 117);
  EXPECT_TRUE(hidden->getStateFlags() & kQormCntHidden);
  EXPECT_FALSE(hidden->isVisible());
  // The path has no optional content of its own; its hidden state comes from the container around
  // it.
  EXPECT_TRUE(kid(hidden, 0)->getStateFlags() & kQormCntHidden);  // the path copies it
  // Hidden by its own content under a visible page: asked again each time.
  long after = host::callCount("PDFEditRead", 117);
  EXPECT_GT(after, calls);
  hidden->getStateFlags();
  EXPECT_GT(host::callCount("PDFEditRead", 117), after);

  QORMCntElement* shown = kid(page, 1);
  // The stored state is set wrong on purpose. Reading the visibility asks the host again and
  // restores it.
  shown->setVisibility(false);  // the host's answer wins
  EXPECT_TRUE(shown->isVisible());
  // The count is taken after isVisible has corrected the state. Container and page now agree, so
  // the next read costs no host call, unlike the hidden container above, which differs from its
  // visible page.
  calls = host::callCount("PDFEditRead", 117);
  shown->getStateFlags();
  EXPECT_EQ(host::callCount("PDFEditRead", 117), calls);  // state agrees with the parent: not asked

  QORMCntElement* reversed = kid(page, 2);
  // The inner container carries both bits, its own and the one from its parent, while the outer
  // one must not pick up the inner's. Flags pass down, not up.
  QORMCntElement* suspect = kid(reversed, 0);
  EXPECT_EQ(reversed->getStateFlags() & (kQormCntReversedChars | kQormCntTagSuspect), kQormCntReversedChars);
  EXPECT_EQ(suspect->getStateFlags() & (kQormCntReversedChars | kQormCntTagSuspect),
            kQormCntReversedChars | kQormCntTagSuspect);
  EXPECT_EQ(kid(suspect, 0)->getStateFlags() & kQormCntTagSuspect, kQormCntTagSuspect);
}

// ---- mutators ----------------------------------------------------------------------

TEST_F(ContentTest, MutatorsCheckEverythingBeforeTheyChangeTheHostContent) {
  QORMDocument* doc = makeDoc(flagsPdf(false,
                                       "/Span BMC 0 0 5 5 re f 1 1 2 2 re f EMC\n"
                                       "/Span BMC 3 3 1 1 re f EMC\n"
                                       "/P <</MCID 0>> BDC 9 9 1 1 re f EMC\n"));
  QORMDocument* other = makeDoc(flagsPdf(false, "/Span BMC 0 0 5 5 re f EMC"));
  QORMCntPage* page = contentOf(doc, 0);
  QORMCntElement* a = kid(page, 0);
  QORMCntElement* b = kid(page, 1);
  QORMCntElement* pathA = kid(a, 0);
  QORMCntElement* foreign = kid(contentOf(other, 0), 0);
  QORMElement* element = doc->createElement(host::atom("P"), false);
  // Takes the host's element lists together with the tree's for both containers, so one comparison
  // shows that a refused call changed neither side.
  auto snapshot = [&] {
    return std::vector<std::vector<PDEElement*>>{hostElements(static_cast<PDEContent*>(*a)),
                                                 hostElements(static_cast<PDEContent*>(*b)), treeElements(a),
                                                 treeElements(b)};
  };
  auto before = snapshot();
  // A client's change: read-only.
  EXPECT_EQ(domCode([&] { b->appendChild(pathA); }), kDom_NO_MODIFICATION_ALLOWED_ERR);
  {
    QormSuspendGuard guard;
    // Each row breaks one rule. The page is the parent of a, so appending it there would close a
    // cycle. In the row with the wrong reference, kid(a, 1) is a real node, but of a and not of b.
    struct Row {
      const char* what;
      std::function<void()> call;
      int code;
    } rows[] = {
        {"null", [&] { b->appendChild(nullptr); }, kDom_HIERARCHY_REQUEST_ERR},
        {"remove null", [&] { b->removeChild(nullptr); }, kDom_HIERARCHY_REQUEST_ERR},
        {"into a path", [&] { pathA->appendChild(kid(b, 0)); }, kDom_HIERARCHY_REQUEST_ERR},
        {"an element", [&] { b->appendChild(element); }, kDom_HIERARCHY_REQUEST_ERR},
        {"an ancestor", [&] { a->appendChild(page); }, kDom_HIERARCHY_REQUEST_ERR},
        {"other document", [&] { b->appendChild(foreign); }, kDom_WRONG_DOCUMENT_ERR},
        {"reference not a kid", [&] { b->insertBefore(pathA, kid(a, 1)); }, kDom_NOT_FOUND_ERR},
        {"old child not a kid", [&] { b->removeChild(pathA); }, kDom_NOT_FOUND_ERR},
    };
    for (const Row& r : rows) {
      EXPECT_EQ(domCode(r.call), r.code) << r.what;
      EXPECT_EQ(snapshot(), before) << r.what;
      // The lists alone would not show a changed parent link, so it is checked separately.
      EXPECT_EQ(pathA->getParentNode(), a) << r.what;
    }
    // A move between parents: out of A's host content, into B's before its kid.
    b->insertBefore(pathA, kid(b, 0));
    EXPECT_EQ(treeElements(b), hostElements(static_cast<PDEContent*>(*b)));
    EXPECT_EQ(treeElements(a), hostElements(static_cast<PDEContent*>(*a)));
    EXPECT_EQ(kid(b, 0), pathA);
    EXPECT_EQ(treeElements(a).size(), 1u);
    // A move within a parent, to the end.
    b->appendChild(pathA);
    EXPECT_EQ(kid(b, 1), pathA);
    EXPECT_EQ(treeElements(b), hostElements(static_cast<PDEContent*>(*b)));

    // A text without runs hides in the content: the tree position is not the host index.
    PDEContent* top = static_cast<PDEContent*>(*page);
    PDEText* runless = PDETextCreate();
    // Index -1 puts the text in front of all elements. The content keeps its own reference, so the
    // one from creation can be released at once.
    PDEContentAddElem(top, -1, runless);
    PDERelease(runless);
    QORMCntElement* lastKid = kid(page, 2);
    // Fetched before the removal and compared below as a pointer only.
    PDEElement* lastElem = lastKid->getPDEObj();
    // The tree shows three kids but the host holds four elements, so the last kid is at tree
    // position 2 and host index 3. Removing by tree position would take out b's element instead.
    QORMNode* gone = page->removeChild(lastKid);
    EXPECT_EQ(hostElements(top).size(), 3u);
    EXPECT_EQ(hostElements(top)[0], static_cast<PDEElement*>(runless));
    for (PDEElement* e : hostElements(top)) EXPECT_NE(e, lastElem);
    // The node is freed after the host content has been checked, as removing it from the tree does
    // not free it.
    QORMNode::freeNode(gone);

    // A marked container whose kids are still to load gets them first.
    QORMDocument* doc3 = makeDoc(flagsPdf(false, "/P <</MCID 0>> BDC 9 9 1 1 re f EMC /Span BMC 1 1 1 1 re f EMC"));
    QORMCntPage* page3 = contentOf(doc3, 0);
    QORMCntElement* unloaded = kid(page3, 0);
    ASSERT_TRUE(unloaded->needToLoadKids());
    // The container has one path of its own and receives a second. Were its kids not loaded before
    // the append, the tree would lack the first while the host had both.
    unloaded->appendChild(kid(kid(page3, 1), 0));
    EXPECT_EQ(treeElements(unloaded), hostElements(static_cast<PDEContent*>(*unloaded)));
    EXPECT_EQ(treeElements(unloaded).size(), 2u);
  }
  QORMNode::freeNode(element);
  // The content page refuses reset.
  EXPECT_EQ(domCode([&] { page->reset(false); }), kDom_NO_MODIFICATION_ALLOWED_ERR);
  // The text without runs is still at host index 0, yet a reports 0 and b reports 1: this index
  // counts tree siblings and not host elements.
  EXPECT_EQ(kid(page, 0)->getPDIndex(), 0);
  EXPECT_EQ(kid(page, 1)->getPDIndex(), 1);
  EXPECT_EQ(page->getPDIndex(), 0);  // the page node's only kid
}

TEST_F(ContentTest, ContentPagesFromBothConstructorsBalanceTheirReferences) {
  QORMDocument* doc = makeDoc(flagsPdf(false, "0 0 1 1 re f"));
  QORMPage* page = doc->getDomPage(0, nullptr);
  PDEContent* given = PDEContentCreate_THROW();
  // The first constructor takes ready content. The test gives up its reference here and must not
  // release it again, since deleting the node settles it.
  auto* made = new QORMCntPage(page->pageObj(), *page, given);  // consumes the reference
  EXPECT_EQ(host::content::contentRefs(given), 2);              // node and owner
  made->setPage(page);
  delete made;
  // Null content is accepted as well and counts as empty, so no content flags are set.
  auto* fresh = new QORMCntPage(page->pageObj(), *page, nullptr);
  EXPECT_EQ(fresh->getCntFlags(), 0u);
  delete fresh;
  auto* built = new QORMCntPage(page->pageObj(), page->secondObj(), nullptr, *page);
  EXPECT_EQ(kinds(built), (std::vector<int32_t>{}));  // no owner: the caller marks the kids
  // Both steps are needed before the walk: the mark says that kids are still to come, and the
  // owner document ties the node to the model. The same call that gave nothing above then finds
  // the path.
  built->setNeedToLoadKids(true);
  built->setOwnerDocument(doc);
  EXPECT_EQ(kinds(built), (std::vector<int32_t>{kQormCntPath}));
  QORMNode::freeNode(built);
}

TEST_F(ContentTest, PageManagerKeepsOnePageNodeAndBoundedContent) {
  TestPdfBuilder b;
  for (int i = 0; i < 4; ++i) b.addPage("", "0 0 1 1 re f");
  QORMDocument* doc = makeDoc(b.open());
  QORMPage* p0 = doc->getDomPage(0, nullptr);
  EXPECT_EQ(doc->getDomPage(0, nullptr), p0);
  // Asking twice for page 0 must not add a second entry, and pages not yet asked for have none.
  EXPECT_EQ(doc->getPageManager()->getNumPages(), 1u);
  // Valid indexes run from 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(domCode([&] { doc->getDomPage(4, nullptr); }), kDom_INVALID_ACCESS_ERR);
  EXPECT_EQ(domCode([&] { doc->getDomPage(-1, nullptr); }), kDom_INVALID_ACCESS_ERR);
  // Content made within one second is never evicted.
  for (int i = 0; i < 4; ++i) ASSERT_NE(contentOf(doc, i), nullptr);
  // The limit drops below the four contents already held, yet the count stays at four, so
  // exceeding it does not by itself throw content away.
  doc->getPageManager()->m_limit = 2;
  EXPECT_EQ(doc->getPageManager()->cachedContents(), 4u);
  // Content-only release frees the page's kids; the next access rebuilds them.
  QORMPage* p1 = doc->getDomPage(1, nullptr);
  // With true the page node survives and stays valid, as the next line still uses it; with false,
  // in the loop at the end, the node itself goes too.
  doc->releaseDomPage(p1, true);
  EXPECT_TRUE(p1->needToLoadKids());
  EXPECT_EQ(doc->getPageManager()->cachedContents(), 3u);
  ASSERT_NE(contentOf(doc, 1), nullptr);
  // The rebuilt content has exactly one path again, so nothing was lost or added twice.
  EXPECT_EQ(kinds(contentOf(doc, 1)), (std::vector<int32_t>{kQormCntPath}));
  // Releasing the last page node drops the manager.
  for (int i = 0; i < 4; ++i) doc->releaseDomPage(doc->getDomPage(i, nullptr), false);
  EXPECT_EQ(doc->m_pageManager, nullptr);
}

TEST_F(ContentTest, AWalkThatFailsLeavesNoPartialKids) {
  QORMDocument* doc = makeDoc(flagsPdf(false, "0 0 1 1 re f 1 1 1 1 re f /Span BMC 2 2 1 1 re f EMC"));
  QORMPage* page = doc->getDomPage(0, nullptr);
  // The kids must still be unloaded at this point, because the injected error has to strike during
  // the walk that getFirstChild starts.
  QORMCntPage* root = page->contentRoot();
  ASSERT_NE(root, nullptr);
  host::injectRaise("PDFEditRead", 5, 0x4714, 3);
  // An error raised by the host comes back from domCode as its negative, which keeps it apart from
  // the DOM codes used in the other tests.
  EXPECT_EQ(domCode([&] { root->getFirstChild(); }), -0x4714);
  // Cleared before the kids are read again, since that read repeats the walk and has to succeed.
  host::clearInjections();
  // Kids left over from the failed walk would show up here as a short list or as extra paths; the
  // full three in order mean that the second walk started from nothing.
  EXPECT_EQ(kinds(root), (std::vector<int32_t>{kQormCntPath, kQormCntPath, kQormCntContainer}));
  // The error must also have unwound the host's frames, or later raises would land in a frame that
  // no longer exists.
  EXPECT_EQ(host::frameDepth(), 0);
}

}  // namespace
