// A structure element node that writes its kid insertions through into the
// structure tree.
#include "dom/DomTestSupport.h"
#include "dom/QormException.h"
#include "dom/QormText.h"
#include "extras/CPDSEdit.h"
#include "foundation/ObjectsTestSupport.h"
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
  operator OPAQUE_64_BITS() override { return m_obj; }
  KelObj m_obj;
};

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
  void TearDown() override {
    QORMNode::freeNode(e_);
    ObjectsTest::TearDown();
  }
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
  EXPECT_TRUE(qormtest::sameWords(item(k, 1), pb_));
  EXPECT_TRUE(qormtest::sameWords(at(pb_, "P"), pa_));
}

TEST_F(StructureElement, RefusalsChangeNothing) {
  Element* root = new Element("StructTreeRoot", pb_);
  Leaf* content = new Leaf(kQormContentNode);
  Leaf* attr = new Leaf(kQormAttributeNode);
  long before = writes();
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
  EXPECT_EQ(domCode([&] { e_->insertBefore(kid, nullptr); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(domCode([&] { e_->insertBefore(kid, stranger); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(kid->getParentNode(), nullptr);
  long n = 5;
  EXPECT_FALSE(CPDSElementCountPosition(*e_, *stranger, n));
  EXPECT_EQ(n, 0);
  QORMNode::freeNode(kid);
  QORMNode::freeNode(stranger);
}

TEST_F(StructureElement, AppendWritesNothingAndAFailedWriteKeepsTheNode) {
  Element* kid = new Element("P", pb_);
  long before = writes();
  EXPECT_EQ(e_->appendChild(kid), kid);
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(e_->removeChild(kid), kid);
  host::injectRaise("PDSWrite", PDSElementInsertKid_SEL, 0x99);
  EXPECT_EQ(domCode([&] { e_->insertBefore(kid, x_); }), -0x99);
  EXPECT_EQ(kid->getParentNode(), e_);  // inserted in the node tree all the same
  // Marked content whose container cannot be found: refused after the
  // insertion and before any write.
  QORMMCRef* mc = new QORMMCRef(0, KelObj{0, 0}, KelObj{0, 0}, 0);
  long mcWrites = host::callCount("PDSWrite", PDSElementInsertMCAsKidEx_SEL);
  EXPECT_EQ(domCode([&] { e_->insertBefore(mc, x_); }), kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(mc->getParentNode(), e_);
  EXPECT_EQ(host::callCount("PDSWrite", PDSElementInsertMCAsKidEx_SEL), mcWrites);
}

}  // namespace
