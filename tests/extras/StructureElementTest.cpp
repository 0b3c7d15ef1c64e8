// A structure element node that writes its kid insertions through into the
// structure tree.
#include "content/ContentTestSupport.h"
#include "dom/DomTestSupport.h"
#include "dom/QormException.h"
#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "extras/CPDSEdit.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/ObjectsTestSupport.h"
#include "foundation/miAtoms.h"
#include "hft/PDSRead.h"
#include "hft/PDSWrite.h"
#include "host/docs/TestPdfBuilder.h"

namespace {

using qormtest::domCode;

// The element node a user of the library would make: it is its own node and
// stands for one structure element.
class Element : public CPDSElement {
 public:
  Element(const char* name, KelObj obj) : CPDSElement(host::atom(name), false), m_obj(obj) {}
  QORMNode* node() override { return this; }
  int32_t getNodeType() override { return kQormElementNode; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  void setDirty() override {}
  // This conversion is how a node hands over the structure element it stands for.
  operator OPAQUE_64_BITS() override { return m_obj; }
  KelObj m_obj;
};

// A node of whatever type the test asks for, used for kids that are not elements. Without an
// object it converts to a pair of zeros.
class Leaf : public QORMNodeLeaf {
 public:
  Leaf(int32_t type, KelObj obj = KelObj{0, 0}) : QORMNodeLeaf(host::atom("leaf"), false), m_type(type), m_obj(obj) {}
  int32_t getNodeType() override { return m_type; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  void setDirty() override {}
  operator OPAQUE_64_BITS() override { return m_obj; }
  int32_t m_type;
  KelObj m_obj;
};

class StructureElement : public qormtest::ObjectsTest {
 protected:
  // Builds a small node tree: e_ stands for the first paragraph and holds s_, t_ and x_ in that
  // order. It does not mirror the document, where the link and the figure are siblings of that
  // paragraph. pb_ gets no node here, so that tests can insert one for it.
  void SetUp() override {
    ObjectsTest::SetUp();
    doc_ = open(host::testpdf::taggedSample());
    CKelObj root = at(catalog(doc_), "StructTreeRoot");
    CKelObj document = item(at(root, "K"), 0);
    CKelObj kids = at(document, "K");
    pa_ = item(kids, 0);
    pb_ = item(kids, 1);
    link_ = item(kids, 2);
    figure_ = item(kids, 3);
    e_ = new Element("P", pa_);
    s_ = new Element("Span", link_);
    t_ = new Leaf(3);
    x_ = new Element("Figure", figure_);
    e_->appendChild(s_);
    e_->appendChild(t_);
    e_->appendChild(x_);
    host::clearInjections();
  }
  // Only e_ is freed by hand, and the nodes attached below it are left to freeNode. A test
  // therefore frees only those nodes that end up without a parent.
  void TearDown() override {
    QORMNode::freeNode(e_);
    ObjectsTest::TearDown();
  }
  // Counts the host's calls for inserting a structure kid. Tests compare it before and after a
  // step, since the absolute number means nothing to them.
  long writes() { return host::callCount("PDSWrite", PDSElementInsertKid_SEL); }

  PDDoc* doc_ = nullptr;
  CKelObj pa_, pb_, link_, figure_;
  Element *e_ = nullptr, *s_ = nullptr, *x_ = nullptr;
  Leaf* t_ = nullptr;
};

TEST_F(StructureElement, InsertsAtTheStructurePosition) {
  long n = 0;
  EXPECT_TRUE(CPDSElementCountPosition(*e_, *x_, n));
  EXPECT_EQ(n, 1);  // the text node is not held by the structure tree
  Element* kid = new Element("P", pb_);
  long before = writes();
  EXPECT_EQ(e_->insertBefore(kid, x_), kid);
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(x_->getPreviousSibling(), kid);
  CKelObj k = at(pa_, "K");
  // Both directions of the link are checked: pb_ stands at index 1 of the paragraph's K array, and
  // its own P entry points back to the paragraph.
  EXPECT_TRUE(qormtest::sameWords(item(k, 1), pb_));
  EXPECT_TRUE(qormtest::sameWords(at(pb_, "P"), pa_));
}

TEST_F(StructureElement, RefusalsChangeNothing) {
  // Stands for the same element as an acceptable kid would, so it is the node's name that gets it
  // refused.
  Element* root = new Element("StructTreeRoot", pb_);
  Leaf* content = new Leaf(kQormContentNode);
  Leaf* attr = new Leaf(kQormAttributeNode);
  long before = writes();
  // These refusals answer null without throwing, whereas a wrong reference child throws, as
  // ReferenceChildMustBeAKid shows.
  EXPECT_EQ(e_->insertBefore(root, x_), nullptr);
  EXPECT_EQ(e_->insertBefore(content, x_), nullptr);
  EXPECT_EQ(e_->insertBefore(attr, x_), nullptr);
  EXPECT_EQ(e_->insertBefore(nullptr, x_), nullptr);
  // A kid that has a parent already would stand twice in the structure tree.
  EXPECT_EQ(e_->insertBefore(s_, x_), nullptr);
  EXPECT_EQ(s_->getParentNode(), e_);
  EXPECT_EQ(e_->getFirstChild(), s_);
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(e_->numKids(), 3u);
  for (QORMNode* n : {static_cast<QORMNode*>(root), static_cast<QORMNode*>(content), static_cast<QORMNode*>(attr)})
    QORMNode::freeNode(n);
}

TEST_F(StructureElement, ReferenceChildMustBeAKid) {
  Element* kid = new Element("P", pb_);
  Element* stranger = new Element("P", pb_);
  // A null reference child does not mean "append" here, as it does in the standard DOM; it is an
  // error like any other node that is not a kid.
  EXPECT_EQ(domCode([&] { e_->insertBefore(kid, nullptr); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(domCode([&] { e_->insertBefore(kid, stranger); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(kid->getParentNode(), nullptr);
  // The starting value 5 shows that a failed count still sets the result to 0.
  long n = 5;
  EXPECT_FALSE(CPDSElementCountPosition(*e_, *stranger, n));
  EXPECT_EQ(n, 0);
  QORMNode::freeNode(kid);
  QORMNode::freeNode(stranger);
}

TEST_F(StructureElement, AppendWritesNothingAndAFailedWriteKeepsTheNode) {
  Element* kid = new Element("P", pb_);
  long before = writes();
  // appendChild changes the node tree alone; insertBefore is the call that also writes to the
  // structure tree.
  EXPECT_EQ(e_->appendChild(kid), kid);
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(e_->removeChild(kid), kid);
  host::injectRaise("PDSWrite", PDSElementInsertKid_SEL, 0x99);
  // The host's error 0x99 arrives as the negative DOM code -0x99, which keeps it apart from the
  // positive DOM codes.
  EXPECT_EQ(domCode([&] { e_->insertBefore(kid, x_); }), -0x99);
  // The node tree is changed before the write is tried and is not rolled back. After such an
  // exception the kid stands among the nodes but not in the structure tree, and e_ now owns it.
  EXPECT_EQ(kid->getParentNode(), e_);  // inserted in the node tree all the same
  // Marked content whose container cannot be found: refused after the
  // insertion and before any write.
  QORMMCRef* mc = new QORMMCRef(0, KelObj{0, 0}, KelObj{0, 0}, 0);
  // Marked content goes through a different host slot from elements, so writes() would not see it.
  long mcWrites = host::callCount("PDSWrite", PDSElementInsertMCAsKidEx_SEL);
  EXPECT_EQ(domCode([&] { e_->insertBefore(mc, x_); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(mc->getParentNode(), e_);
  EXPECT_EQ(host::callCount("PDSWrite", PDSElementInsertMCAsKidEx_SEL), mcWrites);
}

// What the plug-in handed to the host's marked-content insertion; the host's
// own slot then does the write.
struct MCInsert {
  // The count runs on from call to call, while the other fields describe the latest call only.
  long calls = 0;
  KelObj element{}, page{}, stream{}, owner{};
  PDEContainer* container = nullptr;
  int32_t index = -1;
};
MCInsert gMCInsert;
// Null as long as no recorder is installed; TearDown relies on this to know whether a slot has to
// be put back.
HostProc gHostMCInsert = nullptr;
// Its parameters must match the slot's type exactly, because it is installed through a cast to
// HostProc. It records the arguments and then forwards them, so the structure tree really changes
// and can be inspected afterwards.
void recordMCInsert(KelObj element, KelObj page, PDEContainer* container, int32_t index, KelObj stream, KelObj owner) {
  gMCInsert = MCInsert{gMCInsert.calls + 1, element, page, stream, owner, container, index};
  reinterpret_cast<PDSElementInsertMCAsKidEx_Slot::type>(gHostMCInsert)(element, page, container, index, stream,
                                                                        owner);
}

class StructureElementWrite : public qormtest::ContentTest {
 protected:
  // Putting the host's procedure back here also covers a test that left early through a failed
  // ASSERT.
  void TearDown() override {
    if (gHostMCInsert) host::setSlotProc("PDSWrite", PDSElementInsertMCAsKidEx_SEL, gHostMCInsert);
    gHostMCInsert = nullptr;
    ContentTest::TearDown();
  }
  static CKelObj at(const KelObj& dict, const char* key) { return CKelDict(dict).get(host::atom(key)); }
  static CKelObj item(const KelObj& array, int32_t i) { return CKelArray(array).get(i); }
  // The first marked-content reference of the model drawn by a form.
  static QORMMCRef* formReference(QORMElement* root) {
    std::vector<QORMNode*> stack{root};
    while (!stack.empty()) {
      QORMNode* n = stack.back();
      stack.pop_back();
      for (QORMNode* k = n->getFirstChild(); k; k = k->getNextSibling()) {
        if (k->getNodeType() == kQormElementNode) stack.push_back(k);
        if (k->getNodeType() == kQormMCRefNode && kelType_SAFE(static_cast<QORMMCRef*>(k)->m_stream) != 0)
          return static_cast<QORMMCRef*>(k);
      }
    }
    return nullptr;
  }
};

TEST_F(StructureElementWrite, AMarkedContentKidIsWrittenThroughItsContainer) {
  PDDoc* pd = host::docs::openBytes(host::testpdf::taggedSample(), "sample.pdf");
  ASSERT_NE(pd, nullptr);
  QORMDocument* doc = makeDoc(pd);
  CKelObj root = at(CKelDoc(host::docs::kelDoc(pd)).getRoot(), "StructTreeRoot");
  CKelObj kids = at(item(at(root, "K"), 0), "K");
  CKelObj pa = item(kids, 0), link = item(kids, 2), figure = item(kids, 3);
  CKelObj form = at(item(at(figure, "K"), 1), "Stm");
  ASSERT_NE(kelType_SAFE(form), 0);

  // The figure's content drawn by the form on page 2, as the model reads it.
  QORMMCRef* drawn = formReference(doc->getDocumentElement());
  ASSERT_NE(drawn, nullptr);
  QORMCntContainer* container = drawn->getContainer();
  ASSERT_NE(container, nullptr);
  QORMPage* page = container->getPageNode();
  ASSERT_NE(page, nullptr);
  // Page numbers count from 0, so page 2 is number 1.
  EXPECT_EQ(page->getPageNum(), 1);
  EXPECT_TRUE(qormtest::sameWords(static_cast<OPAQUE_64_BITS>(*page), at(figure, "Pg")));
  PDEContainer* hostContainer = static_cast<PDEContainer*>(*container);
  ASSERT_NE(hostContainer, nullptr);

  // The link element's node, holding a paragraph, a text and the figure.
  Element* linkNode = new Element("Link", link);
  Element* paNode = new Element("P", pa);
  Leaf* text = new Leaf(3);
  Element* figureNode = new Element("Figure", figure);
  // These nodes are made directly with new, so each is given its document by hand; ref below is
  // made by the document itself.
  for (QORMNode* n : {static_cast<QORMNode*>(linkNode), static_cast<QORMNode*>(paNode),
                      static_cast<QORMNode*>(text), static_cast<QORMNode*>(figureNode)})
    n->setOwnerDocument(doc);
  linkNode->appendChild(paNode);
  linkNode->appendChild(text);
  linkNode->appendChild(figureNode);
  // A second reference to the same content as drawn. With the same MCID, stream, owner and page,
  // its container can be found, unlike that of the all-zero reference in the test above.
  QORMNode* ref = doc->createMCRef(drawn->m_mcid, drawn->m_stream, drawn->m_streamOwner, drawn->m_page);

  // The host's procedure must be saved before the slot is replaced, or the recorder would have
  // nothing to forward to.
  gHostMCInsert = host::table("PDSWrite")[PDSElementInsertMCAsKidEx_SEL];
  host::setSlotProc("PDSWrite", PDSElementInsertMCAsKidEx_SEL, reinterpret_cast<HostProc>(&recordMCInsert));
  gMCInsert = MCInsert{};
  long hostCalls = host::callCount("PDSWrite", PDSElementInsertMCAsKidEx_SEL);
  QORMNode* answer = nullptr;
  // domCode answers 0 when nothing was thrown. The node returned leaves the lambda through the
  // captured variable.
  EXPECT_EQ(domCode([&] { answer = linkNode->insertBefore(ref, figureNode); }), 0);
  EXPECT_EQ(answer, ref);
  EXPECT_EQ(ref->getParentNode(), linkNode);
  EXPECT_EQ(ref->getNextSibling(), figureNode);

  EXPECT_EQ(gMCInsert.calls, 1);
  EXPECT_EQ(host::callCount("PDSWrite", PDSElementInsertMCAsKidEx_SEL), hostCalls + 1);
  EXPECT_TRUE(qormtest::sameWords(gMCInsert.element, link));
  EXPECT_TRUE(qormtest::sameWords(gMCInsert.page, at(figure, "Pg")));
  EXPECT_EQ(gMCInsert.container, hostContainer);
  EXPECT_EQ(gMCInsert.index, 1);  // after the paragraph; the text is no structure kid
  EXPECT_TRUE(qormtest::sameWords(gMCInsert.stream, form));
  EXPECT_TRUE(qormtest::sameWords(gMCInsert.owner, drawn->m_streamOwner));

  // The structure tree holds the new kid between the link's own two.
  ASSERT_EQ(PDSElementGetNumKids_SAFE(link), 3);
  KelObj kid{}, owner{};
  int32_t mcid = -1;
  // The return value names the kind of kid. The link had marked content 2 and an object reference;
  // the new kid, MCID 0 of the form, has moved the object reference from index 1 to 2.
  EXPECT_EQ(PDSElementGetKidEx_THROW(link, 0, &kid, &mcid, nullptr, &owner), MC_K.get());
  EXPECT_EQ(mcid, 2);
  EXPECT_EQ(PDSElementGetKidEx_THROW(link, 1, &kid, &mcid, nullptr, &owner), MC_K.get());
  EXPECT_EQ(mcid, 0);
  EXPECT_TRUE(qormtest::sameWords(at(kid, "Stm"), form));
  EXPECT_TRUE(qormtest::sameWords(at(kid, "Pg"), at(figure, "Pg")));
  EXPECT_EQ(PDSElementGetKidEx_THROW(link, 2, &kid, &mcid, nullptr, &owner), OBJR_K.get());
  // The form's content is numbered by the form's /StructParents (3, in the
  // parent tree's second leaf), not the page's: its MCID 0 now names the link.
  CKelObj formParents = item(at(item(at(at(root, "ParentTree"), "Kids"), 1), "Nums"), 3);
  // Nums alternates keys and values, so index 3 is the value of the second pair: an array indexed
  // by MCID.
  EXPECT_TRUE(qormtest::sameWords(item(formParents, 0), link));
  CKelObj pageParents = item(at(item(at(at(root, "ParentTree"), "Kids"), 0), "Nums"), 3);
  // MCID 0 of the page is a different piece of content from MCID 0 of the form, and it still
  // belongs to the figure.
  EXPECT_TRUE(qormtest::sameWords(item(pageParents, 0), figure));

  QORMNode::freeNode(linkNode);
  dropDoc(doc);
  // The number of live content objects is back at its starting value, so finding the container
  // left no content object behind.
  EXPECT_EQ(host::content::liveContentObjects(), live_);
}

}  // namespace
