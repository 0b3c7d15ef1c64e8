// Documents over real PDF structure: loading, attributes, identifiers, maps,
// managers, the server and the exported road.
#include <functional>
#include <string>
#include <vector>

#include "DomTestSupport.h"
#include "host/view/HostView.h"
#include "TestSupport.h"
#include "dom/QormDocument.h"
#include "dom/QormEntries.h"
#include "dom/QormException.h"
#include "dom/QormHFT.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "foundation/CMemoryHelper.h"
#include "hft/BTExtra.h"
#include "host/docs/HostDoc.h"
#include "host/dom/Cabinets.h"
#include "host/docs/TestPdfBuilder.h"

using host::testpdf::TestPdfBuilder;

namespace {

using qormtest::A;
using qormtest::domCode;
using qormtest::str;
using qormtest::makeT1;
std::string N(BTAtom a) { return a == kNullAtom ? "<none>" : host::atomName(a); }


// The tagged sample of the tests.
class DocumentTest : public qormtest::ModelTest {
 protected:
  // Makes a document straight from a state record, without the server, so no client record or
  // reference count is involved and the test deletes the result itself. readOnly goes into the
  // public record's second field: 1 for shared access, 0 for exclusive.
  QORMDocument* makeDoc(PDDoc* pd, bool readOnly = true, uint32_t buildMode = 0) {
    QormDocStateRec state(pd);
    QormConfigRec cfg{sizeof(QormConfigRec), static_cast<uint16_t>(readOnly ? 1 : 0), 0, 0, 0, 0, 0};
    state.setFromPublicConfig(&cfg);
    // The private record is applied only for a non-zero mode; otherwise the state keeps the build
    // mode it was constructed with.
    if (buildMode) {
      QormPrivConfigRec priv{};
      priv.size = sizeof priv;
      priv.buildMode = buildMode;
      state.setFromPrivateConfig(&priv);
    }
    return new QORMDocument(state, false);
  }
  // Walking with getFirstChild loads the kids of n if they are still pending, so a call also
  // changes the state of a lazy node.
  static std::vector<std::string> kidNames(QORMNode* n) {
    std::vector<std::string> out;
    for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) out.push_back(N(k->getNodeName()));
    return out;
  }
};

TEST_F(DocumentTest, TaggedTreeLoadsLazilyWithAttributesAndIdentifiers) {
  PDDoc* pd = makeT1();
  ASSERT_NE(pd, nullptr);
  QORMDocument* doc = makeDoc(pd);
  EXPECT_EQ(doc->getNodeType(), kQormDocumentNode);
  QORMElement* root = doc->getDocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(N(root->getNodeName()), "StructTreeRoot");
  EXPECT_EQ(str(root->getAttribute(A("Lang"), kNullAtom)), "en-US");
  EXPECT_EQ(kidNames(root), (std::vector<std::string>{"Document"}));
  QORMNode* docEl = root->getFirstChild();
  // Node names are those in the file: "MyP" stays as it is although the role map sends it to P.
  // The mapped name comes from getStdName, checked further down.
  EXPECT_EQ(kidNames(docEl), (std::vector<std::string>{"H1", "MyP", "Link", "Sect", "P"}));

  auto* h1 = static_cast<QORMElement*>(docEl->getFirstChild());
  EXPECT_EQ(str(h1->getId()), "h1");
  EXPECT_EQ(str(h1->getAttribute(A("Lang"), kNullAtom)), "fr");
  EXPECT_EQ(str(h1->getAttribute(A("Alt"), kNullAtom)), "Heading");
  // H1 has two Layout objects in /A, the first with Placement Block and the second with Inline.
  // The later one wins.
  EXPECT_EQ(str(h1->getAttribute(A("Placement"), A("Layout"))), "Inline");
  // /O only says which owner an attribute object belongs to, so it is not itself reported as an
  // attribute.
  EXPECT_FALSE(h1->hasAttribute(A("O"), A("Layout")));
  EXPECT_EQ(h1->getAttributes()->getLength(), 4);
  // The file has /C [/C1 0 /C2]. The 0 is a revision number and not a class, so the count is 2 and
  // index 1 is C2.
  EXPECT_EQ(h1->getNumClasses(), 2);
  EXPECT_EQ(N(h1->getClass(0)), "C1");
  EXPECT_EQ(N(h1->getClass(1)), "C2");
  // A host raise while classes are read does not reach the caller: getClass answers with the null
  // atom and getNumClasses with 0.
  host::injectRaise("PDSRead", 14, 0x77);
  EXPECT_EQ(h1->getClass(0), kNullAtom);
  host::injectRaise("PDSRead", 13, 0x77);
  EXPECT_EQ(h1->getNumClasses(), 0);
  host::clearInjections();

  auto* myp = static_cast<QORMElement*>(h1->getNextSibling());
  EXPECT_EQ(N(myp->getStdName()), "P");
  // MyP has two kids: the bare MCID 2, which takes page 0 from the element's /Pg, and an MCR whose
  // own /Pg names the second page. That gives pages 0 and 1.
  std::vector<long> mcPages;
  for (QORMNode* k = myp->getFirstChild(); k; k = k->getNextSibling()) {
    EXPECT_EQ(k->getNodeType(), kQormMCRefNode);
    EXPECT_EQ(N(k->getNodeName()), "mc-ref");
    mcPages.push_back(k->getPageNum());
  }
  EXPECT_EQ(mcPages, (std::vector<long>{0, 1}));

  QORMNode* link = myp->getNextSibling();
  QORMNode* objr = link->getFirstChild();
  ASSERT_NE(objr, nullptr);
  EXPECT_EQ(objr->getNodeType(), kQormKelObjNode);
  EXPECT_EQ(N(objr->getNodeName()), "Link");
  EXPECT_EQ(static_cast<QORMKelNode*>(objr)->kind(), kQormKelLink);
  EXPECT_EQ(objr->getPageNum(), 0);
  QuadVector quads;
  objr->getQuads(quads, -1);
  // The annotation has a /Rect but no /QuadPoints, and still yields one quad.
  EXPECT_EQ(quads.size(), 1u);
  // Rotation from the page, cached per page.
  EXPECT_EQ(doc->getRotateForPageNum(0), 90);
  // The count is read after the first rotation request, so an unchanged count after the second one
  // proves that the page was not acquired again.
  long acquires = host::docs::pageAcquires(pd, 0);
  EXPECT_EQ(doc->getRotateForPageNum(0), 90);
  EXPECT_EQ(host::docs::pageAcquires(pd, 0), acquires);
  // The sample has three pages; a page number out of range gives rotation 0 and raises nothing.
  EXPECT_EQ(doc->getRotateForPageNum(99), 0);
  QormNodeInfoRec info{16, 0, 0, 0};
  objr->getInfo(&info);
  EXPECT_EQ(info.pageNum, 0);
  EXPECT_EQ(info.rotation, 90);

  // Identifiers: the first of duplicates; FE FF and PDFDoc keys differ.
  BTText* key = BTTextNewFromScriptBytes("h1", 0);
  // Both H1 and the last P carry the ID "h1"; the one earlier in the document is found. The key
  // stays with the test, which destroys it after the lookup.
  EXPECT_EQ(doc->getElementById(key), h1);
  BTTextDestroy(key);
  QORMNode* sect = link->getNextSibling();
  ASSERT_EQ(N(sect->getNodeName()), "Sect");
  // These six bytes are "h1" in UTF-16 with its byte order mark. The size is passed because the
  // text contains zero bytes. Keys match by their bytes, so this finds Sect, whose ID is written
  // the same way, and not H1.
  BTText* wide = BTTextNewFromSizedPDText("\xFE\xFF\x00\x68\x00\x31", 6);
  EXPECT_EQ(doc->getElementById(wide), sect);
  BTTextDestroy(wide);
  EXPECT_EQ(doc->getElementById(nullptr), nullptr);

  // getElementsByTagName: document order, the element itself left out.
  QORMNodeList* ps = static_cast<QORMElement*>(docEl)->getElementsByTagName(A("P"));
  ASSERT_NE(ps, nullptr);
  // Only the real P counts. MyP maps to P but is compared by its own name, so the result is 1 and
  // not 2.
  EXPECT_EQ(ps->getLength(), 1u);
  // The list belongs to the caller, while the nodes in it still belong to the document.
  delete ps;
  // No match gives a null pointer instead of an empty list, so callers must check before they ask
  // for the length.
  EXPECT_EQ(h1->getElementsByTagName(A("P")), nullptr);

  // Element rules for clients.
  EXPECT_EQ(domCode([&] { h1->setId(nullptr, false); }), 7);
  EXPECT_EQ(domCode([&] { h1->addClass(A("C9")); }), 7);
  // Even a deep clone comes without kids, although H1 has a marked-content kid in the file. The
  // clone is not part of the tree, so the test frees it, through freeNode.
  QORMNode* clone = h1->cloneNode(true);
  EXPECT_EQ(clone->getNodeName(), h1->getNodeName());
  EXPECT_FALSE(clone->hasChildNodes());
  QORMNode::freeNode(clone);
  EXPECT_EQ(doc->getElementById(nullptr), nullptr);

  delete doc;
}

TEST_F(DocumentTest, RoleMapAndClassMapOfTheTaggedSample) {
  PDDoc* pd = makeT1();
  QORMDocument* doc = makeDoc(pd);
  QORMRoleMap* rm = doc->roleMap();
  uint16_t out;
  // The sample's role map is MyP to P, A to B, B to Span, C to D, D to C and X to Article. A
  // reaches Span in two steps, and the C and D cycle ends without a result. Article itself gives
  // Art, yet X, which leads to Article, gives nothing.
  struct Row {
    const char* type;
    const char* std;
  } rows[] = {{"MyP", "P"}, {"A", "Span"}, {"B", "Span"}, {"C", "<none>"}, {"D", "<none>"},
              {"X", "<none>"}, {"Article", "Art"}, {"P", "P"}, {"Zed", "<none>"}};
  for (auto& r : rows) {
    rm->getQuelbStdType(A(r.type), out);
    EXPECT_EQ(N(out), r.std) << r.type;
  }
  EXPECT_EQ(rm->getLayoutIntent(A("TD")), 0u);
  EXPECT_EQ(rm->getLayoutIntent(A("P")), 1u);
  EXPECT_EQ(rm->getLayoutIntent(A("Span")), 2u);
  // The intent is looked up for the name as given: MyP gets 0 although it maps to P, which has 1.
  // Callers need to map a custom type to its standard name first.
  EXPECT_EQ(rm->getLayoutIntent(A("MyP")), 0u);
  EXPECT_STREQ(LookUpQuelbStdAlternativeNameBytes("Image"), "Figure");
  EXPECT_EQ(LookUpQuelbStdAlternativeNameBytes("P"), nullptr);
  EXPECT_EQ(LookUpQuelbStdAlternativeNameBytes("Zzz"), nullptr);
  EXPECT_EQ(LookUpQuelbStdAlternativeNameBytes("Abc"), nullptr);

  QORMClassMap* cm = doc->classMap();
  ASSERT_NE(cm, nullptr);
  QORMMap* c1 = cm->getMapping(A("C1"));
  ASSERT_NE(c1, nullptr);
  EXPECT_NE(c1->getNamedItem(A("Color"), A("Layout")), nullptr);
  QORMMap* c2 = cm->getMapping(A("C2"));
  ASSERT_NE(c2, nullptr);
  // C2 is an array of two Layout objects, one with Width and one with Height. The length of 1
  // together with Height shows that the later object replaces the earlier one of the same owner.
  EXPECT_EQ(c2->getLength(), 1);
  EXPECT_NE(c2->getNamedItem(A("Height"), A("Layout")), nullptr);
  // Removing gives the map to the caller; adding the same map twice keeps it.
  QORMMap* removed = cm->removeClass(A("C1"));
  EXPECT_EQ(removed, c1);
  EXPECT_EQ(cm->getMapping(A("C1")), nullptr);
  EXPECT_EQ(cm->removeClass(A("C1")), nullptr);
  // Adding the map again hands it back to the class map, so the test must not delete it
  // afterwards.
  cm->addClass(A("C1"), removed);
  cm->addClass(A("C1"), removed);
  EXPECT_EQ(cm->getMapping(A("C1")), removed);
  delete doc;
}

TEST_F(DocumentTest, PageRootsAndStandardNames) {
  QORMDocument* doc = makeDoc(makeT1());
  // The flag decides whether the root has a PDF object behind it: with true it is a dictionary of
  // type StructTreeRoot, with false the element converts to the null object.
  QORMElement* withObj = doc->createPageRootElement(true);
  QORMElement* without = doc->createPageRootElement(false);
  EXPECT_EQ(withObj->origin(), kQormOriginRoot);
  EXPECT_EQ(host::docs::handle(static_cast<OPAQUE_64_BITS>(*withObj)).getKey("/Type").getName(), "/StructTreeRoot");
  EXPECT_EQ(KelObjGetType(static_cast<OPAQUE_64_BITS>(*without)), 0);
  EXPECT_TRUE(withObj->isReadOnly());
  // These roots are not attached to the document's tree, so they are freed here, before the
  // document goes.
  QORMNode::freeNode(withObj);
  QORMNode::freeNode(without);
  EXPECT_EQ(doc->roleMapToStdName(A("MyP")), A("P"));
  EXPECT_EQ(doc->roleMapToStdName(A("Span")), A("Span"));
  // This lookup returns the atom itself, so an unknown type shows up as the null atom and not as a
  // false result.
  EXPECT_EQ(doc->roleMapToStdName(A("Nothing")), kNullAtom);
  delete doc;
}

TEST_F(DocumentTest, DefaultRoleMapHasNoAlternatives) {
  QORMRoleMap rm;
  uint16_t out;
  // Article gives Art in the tagged sample but nothing here: a role map made without a document
  // starts without the alternative names. On failure out is still set, to the null atom.
  EXPECT_FALSE(rm.getQuelbStdType(A("Article"), out));
  EXPECT_EQ(out, kNullAtom);
  rm.addToMap(A("X"), A("Span"));
  rm.addToMap(A("X"), A("P"));  // the first mapping stays
  rm.getQuelbStdType(A("X"), out);
  EXPECT_EQ(N(out), "Span");
}

TEST_F(DocumentTest, ExclusiveAccessWritesMappingsBack) {
  PDDoc* pd = makeT1();
  // Taken before the document is made, because the mappings are written during its construction.
  long before = host::callCount("PDSWrite", 33);
  QORMDocument* doc = makeDoc(pd, false);
  EXPECT_TRUE(dynamic_cast<QORMLiveClassMap*>(doc->classMap()) != nullptr);
  EXPECT_FALSE(doc->roleMap()->readOnly());
  // A -> Span flattened, and the six alternative names written.
  EXPECT_GE(host::callCount("PDSWrite", 33) - before, 7);
  // Exclusive access still gives read-only nodes: nothing is written into the tree.
  EXPECT_TRUE(doc->isReadOnly());
  EXPECT_TRUE(doc->getDocumentElement()->isReadOnly());
  EXPECT_TRUE(doc->getDocumentElement()->getFirstChild()->isReadOnly());
  delete doc;
}

TEST_F(DocumentTest, UntaggedDocumentGetsPlaceholders) {
  TestPdfBuilder b;
  b.addPage();
  b.addPage();
  b.addPage();
  PDDoc* pd = b.open();
  // Counted before construction, since the document needs a scratch root as soon as it finds no
  // structure tree.
  long made = host::callCount("PDModel", 69);
  QORMDocument* doc = makeDoc(pd);
  EXPECT_GT(host::callCount("PDModel", 69), made);  // the scratch root
  EXPECT_EQ(doc->classMap(), nullptr);
  QORMElement* root = doc->getDocumentElement();
  EXPECT_TRUE(root->status() & kQormElemPlaceholder);
  std::vector<long> positions;
  // Without tags the root gets one Part for each page, and pos holds the page index: three pages
  // give 0, 1 and 2.
  for (QORMNode* k = root->getFirstChild(); k; k = k->getNextSibling()) {
    EXPECT_EQ(N(k->getNodeName()), "Part");
    positions.push_back(k->pos());
  }
  EXPECT_EQ(positions, (std::vector<long>{0, 1, 2}));
  QORMNode* part = root->getFirstChild();
  // No method the build mode allows can build an untagged page: its
  // structure is empty, and the placeholder is loaded.
  EXPECT_EQ(part->getFirstChild(), nullptr);
  EXPECT_FALSE(part->needToLoadKids());
  EXPECT_FALSE(static_cast<QORMElement*>(part)->status() & kQormElemPlaceholder);
  EXPECT_EQ(doc->getNumPages(), 3);
  EXPECT_EQ(doc->getRotateForPageNum(0), 0);
  long closes = host::docs::scratchCloses();
  delete doc;
  EXPECT_EQ(host::docs::scratchCloses(), closes + 1);  // its scratch document closed once
}

TEST_F(DocumentTest, BuildModeWithoutTagsIsUnstructured) {
  PDDoc* pd = makeT1();
  // Mode 0x4 makes the document ignore the tags that the sample does have: there is no class map,
  // and the root has three kids, one per page, instead of the single Document element.
  QORMDocument* doc = makeDoc(pd, true, 0x4);
  EXPECT_EQ(doc->classMap(), nullptr);
  EXPECT_FALSE(doc->state().flags & kQormDocStructured);
  QORMElement* root = doc->getDocumentElement();
  EXPECT_EQ(root->numKids(), 3u);
  delete doc;
}

TEST_F(DocumentTest, EmptyTreeRootAndBuildMode0x21) {
  TestPdfBuilder b;
  b.addPage();
  // A structure tree root with no elements under it, which is a different case from having no root
  // at all.
  b.structRoot();
  PDDoc* pd = b.open();
  QormDocStateRec state(pd);
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.buildMode = 0x21;
  state.setFromPrivateConfig(&priv);
  // With mode 0x21 the empty tree still counts as tagged but not as structured, and the state's
  // tree root becomes the null object.
  EXPECT_FALSE(state.flags & kQormDocStructured);
  EXPECT_TRUE(state.flags & kQormDocTagged);
  EXPECT_EQ(host::docs::typeOf(host::docs::handle(state.structTreeRoot)), 0);
  // This document is made with the default build mode and not from the state above. Here the empty
  // tree is used: the root has no kids, but a class map exists.
  QORMDocument* doc = makeDoc(pd);
  EXPECT_EQ(doc->getDocumentElement()->numKids(), 0u);
  EXPECT_NE(doc->classMap(), nullptr);
  delete doc;
}

TEST_F(DocumentTest, StateRecordDefaultsAndSizes) {
  TestPdfBuilder b;
  // 37 pages, so that a cache size taken from the page count cannot be mistaken for the 10 or 12
  // expected further down.
  for (int i = 0; i < 37; ++i) b.addPage();
  PDDoc* pd = b.open();
  QormDocStateRec none(pd);
  // A state without any public record has text flags 0x82; once a record is applied, even a short
  // one, they are 2.
  EXPECT_EQ(none.textFlags, 0x82u);
  EXPECT_EQ(none.readOnly, 1);
  EXPECT_EQ(none.numPages, 37);
  QormConfigRec small{};
  // The record's size field says how much of it is valid. Four bytes cover only the size field
  // itself, so the remaining fields of local get their defaults, and readOnly becomes 1.
  small.size = 4;
  QormConfigRec local;
  QormCopyRecordIn(&local, sizeof local, &small);
  QormDocStateRec s(pd);
  s.setFromPublicConfig(&local);
  EXPECT_EQ(s.textFlags, 2u);
  EXPECT_EQ(s.notifyMask, 0xFFu);
  EXPECT_EQ(s.readOnly, 1);  // a record too short to ask for exclusive access stays shared
  QormConfigRec exclusive{};
  // Six bytes reach just past the 16-bit readOnly field, so its 0 now counts as a request for
  // exclusive access.
  exclusive.size = 6;
  QormCopyRecordIn(&local, sizeof local, &exclusive);
  QormDocStateRec x(pd);
  x.setFromPublicConfig(&local);
  EXPECT_EQ(x.readOnly, 0);
  for (int size : {-5, 0, 12}) {
    QormPrivConfigRec priv{};
    priv.size = sizeof priv;
    priv.pageCacheSize = size;
    QormDocStateRec st(pd);
    st.setFromPrivateConfig(&priv);
    // A negative cache size falls back to 10, 0 means as many as there are pages, here 37, and a
    // positive size is kept as it is.
    EXPECT_EQ(st.pageCacheSize, size < 0 ? 10 : size == 0 ? 37 : 12);
  }
}

TEST_F(DocumentTest, CrossingTreesAreCutAndDamagedKidsRefused) {
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int a = b.element(root, "Div", "/Pg " + TestPdfBuilder::ref(page));
  int c = b.element(a, "P");
  b.kid(c, TestPdfBuilder::ref(a));  // names its ancestor
  b.kid(c, TestPdfBuilder::ref(c));  // names itself
  int bad = b.element(root, "Link");
  // The annotation is written inline and has no /P, and its element has no /Pg, so there is no
  // page to find.
  b.kid(bad, "<< /Type /OBJR /Obj << /Type /Annot /Subtype /Text /Rect [0 0 1 1] >> >>");
  int mc = b.element(root, "P");
  b.kid(mc, "<< /Type /MCR /MCID 4 >>");  // no page anywhere
  PDDoc* pd = b.open();
  ASSERT_NE(pd, nullptr);
  QORMDocument* doc = nullptr;
  // Each step runs inside domCode, so damage that raises is reported at the step that met it
  // instead of ending the test with an exception.
  ASSERT_EQ(domCode([&] { doc = makeDoc(pd); }), 0);
  QORMElement* r = doc->getDocumentElement();
  QORMNode* div = nullptr;
  ASSERT_EQ(domCode([&] { div = r->getFirstChild(); }), 0);
  QORMNode* p = nullptr;
  ASSERT_EQ(domCode([&] { p = div->getFirstChild(); }), 0);
  // Both kids of P lead back into its own ancestry, one to the Div and one to P itself. Both are
  // dropped, which keeps walks over the tree finite.
  EXPECT_EQ(p->numKids(), 0u);
  QORMNode* link = div->getNextSibling();
  QORMNode* annot = nullptr;
  ASSERT_EQ(domCode([&] { annot = link->getFirstChild(); }), 0);
  ASSERT_NE(annot, nullptr);
  // An object reference without a page still becomes a node, with page -1; a marked-content
  // reference without one, below, does not.
  EXPECT_EQ(annot->getPageNum(), -1);
  // A reference whose page is found neither on it nor on its element is
  // refused alone: no node, nothing raised.
  QORMNode* mcEl = link->getNextSibling();
  EXPECT_EQ(domCode([&] { EXPECT_EQ(mcEl->getFirstChild(), nullptr); }), 0);
  // The element counts as loaded after the refusal, so later walks do not try the damaged kid
  // again.
  EXPECT_FALSE(mcEl->needToLoadKids());
  delete doc;
}

TEST_F(DocumentTest, DeepStructureTreesLoadWalkAndFree) {
  TestPdfBuilder b;
  b.addPage();
  int root = b.structRoot();
  int parent = root;
  // Each Div is nested in the one before. Code that recursed once per level, while loading or
  // while deleting the document, could run out of stack at this depth.
  const int depth = 30000;
  for (int i = 0; i < depth; ++i) parent = b.element(parent, "Div");
  PDDoc* pd = b.open();
  ASSERT_NE(pd, nullptr);
  QORMDocument* doc = makeDoc(pd);
  QORMNode* n = doc->getDocumentElement();
  int levels = 0;
  // The root is not counted, so the number of steps down equals the number of Divs.
  while (QORMNode* k = n->getFirstChild()) {
    n = k;
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  delete doc;
}

TEST_F(DocumentTest, WideStructureTreesLoadWalkAndFree) {
  TestPdfBuilder b;
  int page = b.addPage();
  int root = b.structRoot();
  int div = b.element(root, "Div", "/Pg " + TestPdfBuilder::ref(page));
  const int width = 100000;
  // The kids are bare MCIDs, 0 to 99999, which take their page from the Div's /Pg.
  for (int i = 0; i < width; ++i) b.kid(div, std::to_string(i));
  for (int i = 0; i < 2000; ++i) b.element(root, "P");
  PDDoc* pd = b.open();
  ASSERT_NE(pd, nullptr);
  QORMDocument* doc = makeDoc(pd);
  QORMNode* d = doc->getDocumentElement()->getFirstChild();
  long n = 0;
  for (QORMNode* k = d->getFirstChild(); k; k = k->getNextSibling()) ++n;
  EXPECT_EQ(n, width);
  // The Div and the 2000 P elements after it make 2001.
  EXPECT_EQ(doc->getDocumentElement()->numKids(), 2001u);
  delete doc;
}

TEST_F(DocumentTest, AnnotationsHangUnderTheirElementsWithBuildMode0x40) {
  PDDoc* pd = makeT1();
  // 0x41 is mode 0x1 with 0x40 added, so the two rounds differ in that bit alone. Both use the
  // same PDF document, one after the other.
  for (uint32_t mode : {0x1u, 0x41u}) {
    QORMDocument* doc = makeDoc(pd, true, mode);
    // Goes down from the root to Document and H1, then over MyP to Link.
    QORMNode* link = doc->getDocumentElement()->getFirstChild()->getFirstChild()->getNextSibling()->getNextSibling();
    EXPECT_EQ(N(link->getNodeName()), "Link");
    // The OBJR's node, and with 0x40 the annotation indexed for the element too.
    EXPECT_EQ(link->numKids(), mode == 0x41u ? 2u : 1u) << mode;
    delete doc;
  }
  // Checked after both documents are deleted: indexing annotations must not leave a page acquired.
  EXPECT_EQ(host::docs::heldPages(), 0);
}

TEST_F(DocumentTest, ObjectReferenceStoreFilesTargetsByPage) {
  PDDoc* pd = makeT1();
  COBJRManager mgr(pd);
  COBJRManager::ObjSet set;
  mgr.getOBJRListForPage(0, set);
  // Page 0 has two annotations, but only the link is the target of an object reference, so the
  // text annotation is not in the set.
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(host::docs::handle(*set.begin()).getKey("/Subtype").getName(), "/Link");
  COBJRManager::ObjSet none;
  mgr.getOBJRListForPage(2, none);
  EXPECT_TRUE(none.empty());
}

TEST_F(DocumentTest, ScratchDocumentsArePooledRoundRobin) {
  QORMServer* server = AcquireDOMServer();
  CQORMKelDoc* a = server->acquireScratchDoc(nullptr);
  CQORMKelDoc* b = server->acquireScratchDoc(nullptr);
  EXPECT_NE(a, b);
  // From here on, making another scratch document fails each time, so the server has to hand out
  // the ones already in its pool.
  host::injectRaise("PDModel", 69, 0x31, 1, true);
  // The expected order is read from the pool itself, because a need not come before b in it.
  CQORMKelDoc* first = *server->m_scratch->m_pool->begin();
  CQORMKelDoc* second = *std::next(server->m_scratch->m_pool->begin());
  CQORMKelDoc* r1 = server->acquireScratchDoc(nullptr);
  CQORMKelDoc* r2 = server->acquireScratchDoc(nullptr);
  CQORMKelDoc* r3 = server->acquireScratchDoc(nullptr);
  EXPECT_EQ(r1, first);
  EXPECT_EQ(r2, second);
  EXPECT_EQ(r3, first);
  host::clearInjections();
  // Five acquisitions need five releases, although only two documents exist: each time a document
  // is handed out again counts as one more use.
  for (CQORMKelDoc* d : {r1, r2, r3, a, b}) server->releaseScratchDoc(d);
  EXPECT_TRUE(server->m_scratch->m_pool->empty());
  host::injectRaise("PDModel", 69, 0x31, 1, true);
  // With an empty pool there is nothing to fall back on, so the failure reaches the caller as code
  // 11.
  EXPECT_EQ(domCode([&] { server->acquireScratchDoc(nullptr); }), 11);
  host::clearInjections();
}

TEST_F(DocumentTest, KelManagerMakesOnlyWhatItIsAskedFor) {
  QORMServer* server = AcquireDOMServer();
  CQORMKelDoc* scratch = server->acquireScratchDoc(nullptr);
  KelManager km(scratch, true);
  int32_t i = 7;
  BTFixed f = 0x18000;
  uint8_t t = 1;
  uint16_t n = A("Name");
  uint32_t count = 2;
  BTText* text = BTTextNewFromScriptBytes("s", 0);
  // Indexed by the object type, so values[type] points to data of the kind that createObj reads
  // for that type.
  void* values[] = {nullptr, &i, &f, &t, &n, text, &count, &count, &count};
  for (long type = 0; type <= 8; ++type) {
    // Without a value the result is the null object for all nine types. With one, types 1 to 7 are
    // made as asked, while 0 and 8 still give null.
    KelObj null = km.createObj(type, false, nullptr);
    EXPECT_EQ(KelObjGetType(null), 0);
    KelObj o = km.createObj(type, type == 6, values[type]);
    EXPECT_EQ(KelObjGetType(o), (type == 0 || type == 8) ? 0 : type) << type;
  }
  BTTextDestroy(text);
  KelObj el = km.createElement(A("P"));
  EXPECT_TRUE(KelObjIsIndirect(el));
  EXPECT_EQ(host::docs::handle(el).getKeys().size(), 1u);
  KelObj root = km.createRoot(true);
  EXPECT_EQ(host::docs::handle(root).getKey("/Type").getName(), "/StructTreeRoot");
  server->releaseScratchDoc(scratch);
}

TEST_F(DocumentTest, ResultBuffers) {
  PageVector pages{3, 1, 2, 7};
  // Starts at 9 so that a call which forgets to set the count is noticed.
  uint32_t count = 9;
  QormPageRangeRec* r = CMemoryHelper::instance()->converPageList(pages, count);
  // The pages come unsorted: 3, 1 and 2 join into the range 1 to 3, and 7 stands alone, which
  // makes two ranges.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(r[0].first, 1);
  EXPECT_EQ(r[0].last, 3);
  EXPECT_EQ(r[0].third, -3);
  EXPECT_EQ(r[1].first, 7);
  PageVector dup{5, 5, 6};
  CMemoryHelper::instance()->converPageList(dup, count);
  // A repeated page does not start a new range: 5, 5 and 6 give a single one.
  EXPECT_EQ(count, 1u);
  PageVector empty;
  EXPECT_EQ(CMemoryHelper::instance()->converPageList(empty, count), nullptr);
  EXPECT_EQ(count, 0u);
  QuadVector ten(10), four(4);
  // Ten quads make the buffer large enough for the four that follow, so the second request reuses
  // it without asking the host for memory.
  CMemoryHelper::instance()->convertQuadVector(ten, count);
  long grows = host::callCount("VellSupport", 2);
  CMemoryHelper::instance()->convertQuadVector(four, count);
  EXPECT_EQ(host::callCount("VellSupport", 2), grows);
  EXPECT_EQ(count, 4u);
  // A host that gives no memory: null and 0, nothing lost.
  QuadVector many(100);
  // 0 makes the very next allocation fail; -1 further down turns the failure off again.
  host::failAllocAfter(0);
  EXPECT_EQ(CMemoryHelper::instance()->convertQuadVector(many, count), nullptr);
  EXPECT_EQ(count, 0u);
  host::failAllocAfter(-1);
  EXPECT_EQ(CMemoryHelper::instance()->m_quads, nullptr);  // the old block went, not leaked
  EXPECT_EQ(CMemoryHelper::instance()->m_quadCapacity, 0u);
  EXPECT_NE(CMemoryHelper::instance()->convertQuadVector(many, count), nullptr);
  EXPECT_EQ(count, 100u);
  // A document's end drops the helper; the next request makes a new one.
  TestPdfBuilder b;
  b.addPage();
  delete makeDoc(b.open());
  EXPECT_EQ(CMemoryHelper::m_instance, nullptr);
  EXPECT_NE(CMemoryHelper::instance()->converPageList(pages, count), nullptr);
  EXPECT_EQ(count, 2u);
  CMemoryHelper::term();
  EXPECT_EQ(CMemoryHelper::m_instance, nullptr);
}

TEST_F(DocumentTest, ServerSharesRefusesAndReleasesByClient) {
  PDDoc* pd = makeT1();
  QORMServer* s = AcquireDOMServer();
  QormConfigRec ro{sizeof(QormConfigRec), 1, 0, 0, 0, 0, 0};
  QormConfigRec ex{sizeof(QormConfigRec), 0, 0, 0, 0, 0, 0};
  QORMDocument* a1 = s->acquire(pd, A("ClientA"), &ro, nullptr);
  QORMDocument* a2 = s->acquire(pd, A("ClientA"), &ro, nullptr);
  // The same client with the same settings shares one document, and its reference count goes up to
  // 2.
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(a1->m_refCount, 2u);
  // Exclusive access is refused with code 15 while another client holds the PDF document.
  EXPECT_EQ(domCode([&] { s->acquire(pd, A("ClientB"), &ex, nullptr); }), 15);
  QORMDocument* b = s->acquire(pd, A("ClientB"), &ro, nullptr);
  EXPECT_NE(b, a1);
  // Another client's atom releases nothing.
  s->release(A("ClientB"), a1);
  EXPECT_EQ(a1->m_refCount, 2u);
  s->release(A("ClientA"), a1);
  // The first release only lowers the count from 2 to 1, so both records remain; the second
  // release removes ClientA's.
  EXPECT_EQ(s->recordCount(), 2u);
  s->release(A("ClientA"), a1);
  EXPECT_EQ(s->recordCount(), 1u);
  s->release(A("ClientA"), a1);  // gone: nothing happens
  s->release(A("ClientB"), b);
  EXPECT_EQ(s->recordCount(), 0u);
  // A failure after the record was made leaves none behind.
  QormPrivConfigRec spans{};
  spans.size = sizeof spans;
  spans.generateSpans = 1;
  host::injectRaise("PDSWrite", 33, 0x44, 1, true);
  // Exclusive access writes the mapping for the spans into the file, and that write is made to
  // raise. domCode returns a host code negated, hence -0x44.
  EXPECT_EQ(domCode([&] { s->acquire(pd, A("ClientC"), &ex, &spans); }), -0x44);
  host::clearInjections();
  EXPECT_EQ(s->recordCount(), 0u);
  QORMDocument* c = s->acquire(pd, A("ClientC"), &ro, &spans);
  uint16_t out;
  c->roleMap()->getQuelbStdType(A("AutoSpan"), out);
  EXPECT_EQ(N(out), "Span");
  s->release(A("ClientC"), c);
}

}  // namespace

// Each state record owns its own cabinet duplicate; a raise while duplicating
// reaches the caller as btraise_error (or the client as its code) with the
// frames and cabinets balanced.
TEST_F(DocumentTest, CabinetCopiesAreOwnedOnceAndRaisesStayFramed) {
  TestPdfBuilder b;
  b.addPage();
  PDDoc* pd = b.open();
  // The test owns this cabinet until the end, so 1 is the baseline for the live counts below.
  BTCabinet* cab = host::cabinets::make();
  host::cabinets::put(cab, "pages", 3);
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.cabinet = cab;
  {
    QormDocStateRec s(pd);
    s.setFromPrivateConfig(&priv);
    ASSERT_NE(s.cabinet, nullptr);
    EXPECT_NE(s.cabinet, cab);
    EXPECT_EQ(host::cabinets::get(s.cabinet, "pages", 0), 3);
    s.setFromPrivateConfig(&priv);  // a second copy replaces the first
    // The test's cabinet and the state's current duplicate. Had the first duplicate not been
    // destroyed, the count would be 3.
    EXPECT_EQ(host::cabinets::live(), 2);
    QormDocStateRec copy(s);
    EXPECT_NE(copy.cabinet, s.cabinet);
    EXPECT_EQ(host::cabinets::live(), 3);
  }
  // Leaving the scope destroys the duplicates of s and copy, and the caller's cabinet is
  // untouched.
  EXPECT_EQ(host::cabinets::live(), 1);
  EXPECT_EQ(host::cabinets::badDestroys(), 0);

  const HostErrorCode code = 0x60000042;
  int depth = host::frameDepth();
  host::injectRaise("BTExtra", 80, code, 1);
  {
    QormDocStateRec s(pd);
    EXPECT_EQ(domCode([&] { s.setFromPrivateConfig(&priv); }), -code);
    // A failed duplication leaves the pointer null, so the destructor has nothing to destroy and
    // the same state can be used again, as it is below.
    EXPECT_EQ(s.cabinet, nullptr);
    EXPECT_EQ(host::frameDepth(), depth);
    s.setFromPrivateConfig(&priv);
    host::injectRaise("BTExtra", 80, code, 1);
    EXPECT_EQ(domCode([&] { QormDocStateRec copy(s); }), -code);
    EXPECT_EQ(host::frameDepth(), depth);
    // The test's cabinet and the one s owns; the copy that failed left nothing behind.
    EXPECT_EQ(host::cabinets::live(), 2);
  }
  EXPECT_EQ(host::cabinets::live(), 1);

  // Through the exported acquisition: the first duplicate (the server's
  // record) and the second (the document's own copy) may each fail.
  for (long nth : {1L, 2L}) {
    host::injectRaise("BTExtra", 80, code, nth);
    QORMDocument* doc = nullptr;
    auto r = inClientFrame([&] { doc = _PDDocAcquirePrivDOM(pd, A("CabClient"), nullptr, &priv); });
    EXPECT_TRUE(r.raised) << nth;
    EXPECT_EQ(r.code, code) << nth;
    EXPECT_EQ(doc, nullptr);
    // When the second duplication fails, the first has already succeeded, so a count of 1 shows
    // that it was destroyed on the way out.
    EXPECT_EQ(host::cabinets::live(), 1) << nth;
    EXPECT_EQ(host::frameDepth(), depth);
  }
  QORMDocument* doc = nullptr;
  auto r = inClientFrame([&] { doc = _PDDocAcquirePrivDOM(pd, A("CabClient"), nullptr, &priv); });
  ASSERT_FALSE(r.raised);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(host::cabinets::live(), 2);  // the document's own copy only
  inClientFrame([&] { _PDDocReleaseDOM(A("CabClient"), doc); });
  EXPECT_EQ(host::cabinets::live(), 1);
  EXPECT_EQ(host::cabinets::badDestroys(), 0);
  inClientFrame([&] { BTCabinetDestroy(cab); });
  EXPECT_EQ(host::cabinets::live(), 0);
}

// Host memory running out at every point of an element's load (its
// attributes, attribute objects and identifier): the load either completes
// or fails with an exception, never with a crash, a leak or a stray frame.
TEST_F(DocumentTest, ElementLoadSurvivesMemoryRunningOutAnywhere) {
  PDDoc* pd = makeT1();
  QORMDocument* doc = makeDoc(pd);
  auto* h1 = static_cast<QORMElement*>(doc->getDocumentElement()->getFirstChild()->getFirstChild());
  KelObj obj = static_cast<OPAQUE_64_BITS>(*h1);
  BTAtom type = h1->getNodeName();
  int depth = host::frameDepth();
  // Taken after H1 and its tree path are loaded, so a later difference comes from the element made
  // in the loop.
  long blocks = host::liveBlocks();
  bool completed = false;
  // n is the number of allocations allowed before one fails. It rises by one each round, which
  // moves the failure to the next point of the load, until a load gets through. 400 only bounds
  // the loop.
  for (long n = 0; n < 400 && !completed; ++n) {
    QORMElement* e = nullptr;
    host::failAllocAfter(n);
    try {
      // Its destructor also runs when the load throws, which is what brings m_suspended back to 0
      // for the check below.
      QormSuspendGuard g;
      e = doc->createElement(type, obj);
    } catch (const std::bad_alloc&) {
    } catch (const btraise_error&) {
    } catch (const QORMException&) {
    }
    // Turned off before the checks, so that the remaining work of the round has memory again.
    host::failAllocAfter(-1);
    EXPECT_EQ(host::frameDepth(), depth) << n;
    EXPECT_EQ(QORMNode::m_suspended, 0u) << n;
    if (e) {
      completed = true;
      // A load that swallowed a failed allocation and lost an attribute would count as completed,
      // but fail here.
      EXPECT_EQ(e->getAttributes()->getLength(), 4);
      // The element has to go before the blocks are counted, or its own memory would look like a
      // leak.
      QORMNode::freeNode(e);
    }
    EXPECT_EQ(host::liveBlocks(), blocks) << n;
  }
  EXPECT_TRUE(completed);
  delete doc;
}

// A raise while the catalog's language is read costs the root its "Lang"
// and nothing else.
TEST_F(DocumentTest, ACatalogRaiseOnlyDropsTheLanguage) {
  PDDoc* pd = makeT1();
  QormDocStateRec state(pd);
  int depth = host::frameDepth();
  long catalogReads = host::callCount("Kel", 34);
  // Set after the state record is made, so that the raise meets the document's constructor.
  host::injectRaise("Kel", 34, 0x60000077, 1);
  QORMDocument* doc = new QORMDocument(state, false);
  // Exactly one more read shows that the raise was really met during construction and that the
  // read was not repeated.
  EXPECT_EQ(host::callCount("Kel", 34), catalogReads + 1);
  EXPECT_EQ(host::frameDepth(), depth);
  QORMElement* root = doc->getDocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->hasAttribute(A("Lang"), kNullAtom));
  EXPECT_EQ(kidNames(root), (std::vector<std::string>{"Document"}));
  delete doc;
  // The raise was set for one call and is used up. The same state now gives the language, so the
  // failure was not remembered in it.
  QORMDocument* again = new QORMDocument(state, false);
  EXPECT_EQ(str(again->getDocumentElement()->getAttribute(A("Lang"), kNullAtom)), "en-US");
  delete again;
}

// A scratch document whose object document cannot be read is closed again,
// not left open; a record's suspension never drops below 0.
TEST_F(DocumentTest, HalfMadeScratchDocumentsCloseAndSuspensionsFloor) {
  QORMServer* server = AcquireDOMServer();
  long closes = host::callCount("PDModel", 71);
  int depth = host::frameDepth();
  // The raise comes after the scratch document has been made, when its object document is asked
  // for, so there is something to close.
  host::injectRaise("PDModel", 78, 0x32, 1);
  EXPECT_EQ(domCode([&] { server->acquireScratchDoc(nullptr); }), 11);  // empty pool
  EXPECT_EQ(host::callCount("PDModel", 71), closes + 1);
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_TRUE(server->m_scratch->m_pool->empty());

  QORMServerRec rec(1, nullptr, nullptr);
  // A resume without a suspend leaves the counter at 0.
  rec.resume();
  EXPECT_TRUE(rec.respondToNotifications());
  rec.suspend();
  rec.suspend();
  // Two suspends and one resume leave 1, so notifications are still ignored.
  rec.resume();
  EXPECT_FALSE(rec.respondToNotifications());
  rec.resume();
  // One resume too many. If the counter went to -1 here, the suspend below would bring it only to
  // 0 and the record would still respond.
  rec.resume();
  EXPECT_TRUE(rec.respondToNotifications());
  rec.suspend();
  EXPECT_FALSE(rec.respondToNotifications());
}

// In the background the root fills on the host's idle passes; meanwhile
// asking for it is refused, and the tree it ends with is the lazy one.
TEST_F(DocumentTest, BackgroundBuildFillsTheRootOnIdlePasses) {
  PDDoc* pd = makeT1();
  QORMDocument* lazy = makeDoc(pd);
  // dumpTree visits the whole tree and so loads all of it. The text outlives the document and is
  // the reference for the background build.
  std::string want = qormtest::dumpTree(lazy->getDocumentElement());
  delete lazy;
  QormDocStateRec state(pd);
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.backgroundBuild = 1;
  state.setFromPrivateConfig(&priv);
  QORMDocument* doc = new QORMDocument(state, false);
  QORMElement* root = doc->getDocumentElement();
  ASSERT_NE(root, nullptr);
  // The root does not ask to be loaded, since its kids come from the idle passes and not from the
  // first access.
  EXPECT_FALSE(root->needToLoadKids());
  // The first request handed out the root; a second one before the idle passes have finished is
  // refused with code 11.
  EXPECT_EQ(domCode([&] { doc->getDocumentElement(); }), 11);
  EXPECT_GT(host::runIdleUntilQuiet(), 0);
  // The finished root is the same node as before, so a pointer taken early stays valid.
  EXPECT_EQ(doc->getDocumentElement(), root);
  EXPECT_EQ(qormtest::dumpTree(root), want);
  delete doc;
}
