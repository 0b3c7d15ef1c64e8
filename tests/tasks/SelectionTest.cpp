// Structure from the inference component, through the build callbacks and
// the stand-in's plans: page inference (incremental and one-shot), the
// callbacks' defaults, and the selections of tables and elements with their
// entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/ContentTestSupport.h"
#include "dom/QormElement.h"
#include "dom/QormMaps.h"
#include "host/docs/HostDoc.h"
#include <qpdf/QPDF.hh>
#include "dom/QormHFT.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "host/Client.h"
#include "host/structlib/StructLibHost.h"
#include "tasks/QormBVHFT.h"
#include "tasks/QormPage.h"
#include "tasks/QormPageManager.h"

using host::testpdf::TestPdfBuilder;
using qormtest::fontResources;
namespace sl = host::structlib;

QORMNode* _QormAcquireTableSelectionAtRect(PDDoc*, int32_t, BTFixedRect*, QormConfigRec*, QormPrivConfigRec*);
QORMNode* _QormAcquireTableSelectionAtPoint(PDDoc*, int32_t, BTFixedPoint*, QormConfigRec*, QormPrivConfigRec*);
void _QormReleaseSelection(QORMNode*);
QORMNode* _QormAcquireElementSelection(PDDoc*, OPAQUE_64_BITS, QormConfigRec*, QormPrivConfigRec*);

namespace {

std::string R(int n) { return TestPdfBuilder::ref(n); }
std::string N(QORMNode* n) { return n->getNodeName() == kNullAtom ? "<none>" : host::atomName(n->getNodeName()); }

PDDoc* untagged() {
  TestPdfBuilder b;
  b.addPage("/Resources << " + fontResources() + " >>",
            "BT /F1 12 Tf 72 700 Td (Hello) Tj ET 0 0 m 10 10 l S BT /F1 12 Tf 72 680 Td (World) Tj ET");
  return b.open();
}

long records() { return QORMServer::s_server ? static_cast<long>(QORMServer::s_server->recordCount()) : 0; }

class SelectionTest : public qormtest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    host::addTable("StructLib");
    gStructLibHFT = host::table("StructLib");
    records_ = records();
  }
  void TearDown() override {
    EXPECT_EQ(sl::openRuns(), 0);
    EXPECT_EQ(records(), records_);
    gStructLibHFT = nullptr;
    ContentTest::TearDown();
  }
  QORMDocument* model(PDDoc* pd, uint32_t buildMode) {
    QormDocStateRec state(pd);
    QormPrivConfigRec priv{};
    priv.size = sizeof priv;
    priv.buildMode = buildMode;
    state.setFromPrivateConfig(&priv);
    auto* doc = new QORMDocument(state, false);
    docs_.push_back(doc);
    return doc;
  }
  long records_ = 0;
};

TEST_F(SelectionTest, InferencePutsEachTextElementInItsOwnParagraph) {
  PDDoc* pd = untagged();
  QORMDocument* doc = model(pd, 0x2);
  QORMPage* page = doc->getDomPage(0, nullptr);
  QORMNode* root = page->getStructure(true, true);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(page->rootKind(), kQormRootInferred);
  EXPECT_TRUE(root->getFlags() & kQormNodeInferred);
  std::vector<std::string> kids;
  for (QORMNode* k = root->getFirstChild(); k; k = k->getNextSibling()) {
    kids.push_back(N(k));
    EXPECT_TRUE(k->getFlags() & kQormNodeInferred);
    QORMNode* ref = k->getFirstChild();
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->getNodeType(), kQormMCRefNode);
    EXPECT_NE(static_cast<QORMMCRef*>(ref)->getContainer(), nullptr) << "the reference meets its container";
  }
  EXPECT_EQ(kids, (std::vector<std::string>{"P", "P"}));
  EXPECT_EQ(QORMNode::m_suspended, 0u);
}

TEST_F(SelectionTest, APlanOfSeveralSlicesEndsWithItsRootOnThePage) {
  PDDoc* pd = untagged();
  sl::Step wrap{sl::Op::WrapContent};
  wrap.a = 0;
  wrap.from = 3;
  wrap.b = 0;
  sl::Step attr{sl::Op::AddAttribute, "BBox", "Layout"};
  attr.b = 0;
  sl::setPlan(pd, 0,
              {{sl::Op::Feedback, "Looking"}, {sl::Op::EndSlice}, {sl::Op::GetKelDoc}, {sl::Op::CreateElement, "Sect"},
               {sl::Op::InsertElement, "", "", 0, -1}, {sl::Op::EndSlice}, wrap, {sl::Op::SetNewStream}, attr, attr,
               {sl::Op::GetLastMC, "", "", -1, 0}, {sl::Op::EndSlice}, {sl::Op::Finished}});
  QORMDocument* doc = model(pd, 0x2);
  QORMPage* page = doc->getDomPage(0, nullptr);
  QORMNode* root = page->getStructure(true, true);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(page->rootKind(), kQormRootInferred);
  ASSERT_NE(root->getFirstChild(), nullptr);
  EXPECT_EQ(N(root->getFirstChild()), "Sect");
  QORMNode* sect = root->getFirstChild();
  ASSERT_NE(sect->getFirstChild(), nullptr);
  EXPECT_EQ(sect->getFirstChild()->getNodeType(), kQormMCRefNode);
  EXPECT_TRUE(sect->hasAttributes());
  const std::vector<std::string>& log = sl::callLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "feedback Looking"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "getLastMC -> 0"), log.end());
  EXPECT_EQ(std::count(log.begin(), log.end(), "addAttribute BBox -> 1"), 2);
}

TEST_F(SelectionTest, TheOneShotInferenceAnswersNullOnFailureAndLeavesNothing) {
  PDDoc* pd = untagged();
  QORMDocument* doc = model(pd, 0x22);
  auto elements = [&] {
    long n = 0;
    for (QORMNode* x = doc->m_nodes; x; x = x->m_chain) n += x->getNodeType() == kQormElementNode;
    return n;
  };
  long before = elements();
  sl::setPlan(pd, 0, {{sl::Op::GetRoot}, {sl::Op::CreateElement, "P"}, {sl::Op::InsertElement, "", "", 0, -1},
                      {sl::Op::Failure, "", "", 7}, {sl::Op::SetNewStream}});
  EXPECT_EQ(_QormAcquirePageStructure(pd, 0, doc), nullptr);
  sl::setPlan(pd, 0, {{sl::Op::AnswerZero}});
  EXPECT_EQ(_QormAcquirePageStructure(pd, 0, doc), nullptr);
  EXPECT_EQ(elements(), before) << "no root is left behind";
  sl::clearPlans();
  QORMNode* root = _QormAcquirePageStructure(pd, 0, doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getFirstChild() ? N(root->getFirstChild()) : "", "P");
  QORMNode::freeNode(root);  // destroys the selection attached to it
}

TEST_F(SelectionTest, CallbacksWithoutClientDataAnswerTheirDefaults) {
  KelObj none = KelNullObject();
  EXPECT_EQ(QormBVGetKelDoc(nullptr), nullptr);
  EXPECT_EQ(QormBVGetLastMCAsKid(none, nullptr), nullptr);
  EXPECT_FALSE(QormBVInsertMCAsKid(none, nullptr, 0, nullptr));
  EXPECT_FALSE(QormBVInsertObjAsKid(none, none, 0, nullptr));
  EXPECT_FALSE(QormBVInsertElementAsKid(none, none, 0, nullptr));
  EXPECT_EQ(QormBVCreateElement(0, none, nullptr), none);
  EXPECT_EQ(QormBVGetRoot(nullptr), none);
  EXPECT_EQ(QormBVAddAttribute(none, 0, 0, none, nullptr), 0);
  EXPECT_EQ(QormBVSetNewStream(nullptr, nullptr, nullptr), 1);
}

TEST_F(SelectionTest, TheRoleMapTakesTheInferredTypes) {
  PDDoc* pd = untagged();
  QORMDocument* doc = model(pd, 0x2);
  (void)doc;
  QORMRoleMap map;
  SetUpRolemapForBVOperation(map);
  auto direct = [&](const char* type) {
    uint16_t out = kNullAtom;
    map.findDirectMap(qormtest::A(type), out);
    return out == kNullAtom ? std::string("<none>") : std::string(host::atomName(out));
  };
  EXPECT_EQ(direct("LI_Label"), "Lbl");
  EXPECT_EQ(direct("TOCI_Label"), "Lbl");
  EXPECT_EQ(direct("LI_Title"), "LBody");
  EXPECT_EQ(direct("ExtraCharSpan"), "Span");
  EXPECT_EQ(direct("TOCI_Leader"), "NonStruct");
}

TEST_F(SelectionTest, AnUntaggedTableComesFromTheComponentAndIsReleasedWithItsModel) {
  PDDoc* pd = untagged();
  sl::Step table{sl::Op::CreateElement, "Table"};
  table.from = 1;
  sl::Step answer{sl::Op::Answer};
  answer.a = 0;
  answer.box = BTFixedRect{0x10000 * 50, 0x10000 * 720, 0x10000 * 300, 0x10000 * 600};
  sl::setPlan(pd, 0,
              {{sl::Op::GetRoot}, table, {sl::Op::InsertElement, "", "", 0, -1}, {sl::Op::CreateElement, "TR"},
               {sl::Op::InsertElement, "", "", 1, 0}, answer});
  BTFixedRect over{0x10000 * 60, 0x10000 * 710, 0x10000 * 200, 0x10000 * 650};
  QORMNode* result = nullptr;
  host::client::CallResult r =
      host::client::call([&] { result = _QormAcquireTableSelectionAtRect(pd, 0, &over, nullptr, nullptr); });
  ASSERT_FALSE(r.raised) << std::hex << r.code;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(N(result), "Table");
  EXPECT_EQ(N(result->getFirstChild()), "TR");
  EXPECT_EQ(records(), records_ + 1);
  host::client::call([&] { _QormReleaseSelection(result); });
  EXPECT_EQ(records(), records_);
  // Nothing under the area, and no component: null.
  BTFixedRect beside{0x10000 * 400, 0x10000 * 500, 0x10000 * 500, 0x10000 * 400};
  host::client::call([&] { result = _QormAcquireTableSelectionAtRect(pd, 0, &beside, nullptr, nullptr); });
  EXPECT_EQ(result, nullptr);
  gStructLibHFT = nullptr;
  host::client::call([&] { result = _QormAcquireTableSelectionAtRect(pd, 0, &over, nullptr, nullptr); });
  EXPECT_EQ(result, nullptr);
}

TEST_F(SelectionTest, EntryPointsRefuseNullArguments) {
  PDDoc* pd = untagged();
  BTFixedRect rect{};
  BTFixedPoint point{};
  struct Row {
    const char* name;
    std::function<void()> call;
  };
  const std::vector<Row> rows = {
      {"13 doc", [&] { _QormAcquireTableSelectionAtRect(nullptr, 0, &rect, nullptr, nullptr); }},
      {"13 rect", [&] { _QormAcquireTableSelectionAtRect(pd, 0, nullptr, nullptr, nullptr); }},
      {"14 doc", [&] { _QormAcquireTableSelectionAtPoint(nullptr, 0, &point, nullptr, nullptr); }},
      {"14 point", [&] { _QormAcquireTableSelectionAtPoint(pd, 0, nullptr, nullptr, nullptr); }},
      {"16 doc", [&] { _QormAcquireElementSelection(nullptr, KelNullObject(), nullptr, nullptr); }},
  };
  for (const Row& row : rows) {
    host::client::CallResult r = host::client::call([&] { row.call(); });
    EXPECT_TRUE(r.raised) << row.name;
    EXPECT_EQ(r.code, kHostErrNullArgument) << row.name;
  }
  EXPECT_FALSE(host::client::call([&] { _QormReleaseSelection(nullptr); }).raised);
}

// A tagged file: Document > Sect > P, and an element whose /P climbs in a loop.
struct Tagged {
  PDDoc* pd;
  int doc, sect, p, loopA;
};

Tagged tagged() {
  TestPdfBuilder b;
  int page = b.addPage("/Resources << " + fontResources() + " >>", "BT /F1 12 Tf 72 700 Td (x) Tj ET");
  int root = b.structRoot();
  Tagged t{};
  t.doc = b.element(root, "Document", "/Pg " + R(page));
  t.sect = b.element(t.doc, "Sect");
  t.p = b.element(t.sect, "P");
  int loopB = b.reserve();
  t.loopA = b.add("<< /Type /StructElem /S /P /P " + R(loopB) + " >>");
  b.set(loopB, "<< /Type /StructElem /S /Div /P " + R(t.loopA) + " >>");
  t.pd = b.open();
  return t;
}

KelObj objectNumbered(PDDoc* pd, int num) {
  return host::docs::toKel(pd, host::docs::qpdf(pd).getObjectByID(num, 0));
}

TEST_F(SelectionTest, AnElementSelectionClimbsToTheTreeRoot) {
  Tagged t = tagged();
  QORMNode* top = nullptr;
  host::client::CallResult r =
      host::client::call([&] { top = _QormAcquireElementSelection(t.pd, objectNumbered(t.pd, t.doc), nullptr, nullptr); });
  ASSERT_FALSE(r.raised) << std::hex << r.code;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(N(top), "StructTreeRoot");
  ASSERT_NE(top->getFirstChild(), nullptr);
  EXPECT_EQ(top->getFirstChild(), top->getLastChild());
  EXPECT_EQ(N(top->getFirstChild()), "Document");
  host::client::call([&] { _QormReleaseSelection(top); });

  QORMNode* deep = nullptr;
  host::client::call([&] { deep = _QormAcquireElementSelection(t.pd, objectNumbered(t.pd, t.p), nullptr, nullptr); });
  ASSERT_NE(deep, nullptr);
  std::vector<std::string> chain;
  for (QORMNode* n = deep; n; n = n->getFirstChild()) {
    if (n->getNodeType() != kQormElementNode) break;
    chain.push_back(N(n));
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"StructTreeRoot", "Document", "Sect", "P"}));
  host::client::call([&] { _QormReleaseSelection(deep); });

  // A /P loop ends with an error and leaves no model.
  EXPECT_EQ(qormtest::domCode([&] { AcquireElementSelection_THROW(t.pd, objectNumbered(t.pd, t.loopA), nullptr, nullptr); }),
            kDom_HIERARCHY_REQUEST_ERR);
  EXPECT_EQ(records(), records_);
  QORMNode* looped = reinterpret_cast<QORMNode*>(&records_);  // overwritten by the call
  r = host::client::call(
      [&] { looped = _QormAcquireElementSelection(t.pd, objectNumbered(t.pd, t.loopA), nullptr, nullptr); });
  EXPECT_EQ(looped, nullptr);
  EXPECT_EQ(records(), records_);
}

}  // namespace
