// Structure from the inference component, through the build callbacks and
// the stand-in's plans: page inference (incremental and one-shot), the
// callbacks' defaults, and the selections of tables and elements with their
// entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
#include "host/dom/Cabinets.h"
#include "host/structlib/StructLibHost.h"
#include "host/view/HostView.h"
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

// The page's three top-level elements wrapped into one container under
// element 0.
sl::Step wrapAll() {
  sl::Step wrap{sl::Op::WrapContent};
  wrap.a = 0;
  wrap.from = 3;
  wrap.b = 0;
  return wrap;
}

// A plan that makes a new Sect (a new dictionary, whose type is read back
// through the host) with a P in it, wraps the page's content and finishes.
sl::Plan freshSectionPlan() {
  sl::Step fresh{sl::Op::CreateElement, "Sect"};
  fresh.from = 1;
  return {{sl::Op::GetRoot}, fresh, {sl::Op::InsertElement, "", "", 0, -1}, {sl::Op::CreateElement, "P"},
          {sl::Op::InsertElement, "", "", 1, 0}, wrapAll(), {sl::Op::SetNewStream}, {sl::Op::Finished}};
}

// The elements the model has made and not freed.
long elementCount(QORMDocument* doc) {
  long n = 0;
  for (QORMNode* x = doc->m_nodes; x; x = x->m_chain) n += x->getNodeType() == kQormElementNode;
  return n;
}

// A plan whose component makes a Table (with a TR when asked) and answers it
// for areas inside 50..300 x 600..720.
void planTable(PDDoc* pd, bool withRow) {
  sl::Step table{sl::Op::CreateElement, "Table"};
  table.from = 1;
  sl::Step answer{sl::Op::Answer};
  answer.a = 0;
  answer.box = BTFixedRect{0x10000 * 50, 0x10000 * 720, 0x10000 * 300, 0x10000 * 600};
  sl::Plan plan = {{sl::Op::GetRoot}, table, {sl::Op::InsertElement, "", "", 0, -1}};
  if (withRow) {
    plan.push_back({sl::Op::CreateElement, "TR"});
    plan.push_back({sl::Op::InsertElement, "", "", 1, 0});
  }
  plan.push_back(answer);
  sl::setPlan(pd, 0, plan);
}

long records() { return QORMServer::s_server ? static_cast<long>(QORMServer::s_server->recordCount()) : 0; }
// The unregistered models that the tagged selections make.
long models() { return QORMServer::s_server ? static_cast<long>(QORMServer::s_server->m_private.size()) : 0; }

class SelectionTest : public qormtest::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    host::addTable("StructLib");
    gStructLibHFT = host::table("StructLib");
    records_ = records();
    models_ = models();
  }
  void TearDown() override {
    EXPECT_EQ(sl::openRuns(), 0);
    EXPECT_EQ(records(), records_);
    EXPECT_EQ(models(), models_);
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
  // Runs `attempt` once as it is, to count its reads through Kel selector
  // `sel`, then once with a raise at each of those reads; a raise that
  // leaves `attempt` must carry the injected code. `check` follows each run.
  static constexpr HostErrorCode kInjected = 0x40000777;
  // atEveryRead over the reads of an object's type and of a dictionary's entries.
  void atEveryTypeAndDictRead(const std::function<void()>& attempt, const std::function<void()>& check) {
    for (int sel : {2, 21}) atEveryRead(sel, attempt, check);  // KelObjGetType, KelDictGet
  }
  void atEveryRead(int sel, const std::function<void()>& attempt, const std::function<void()>& check) {
    long start = host::callCount("Kel", sel);
    attempt();
    check();
    long calls = host::callCount("Kel", sel) - start;
    ASSERT_GT(calls, 0) << sel;
    for (long nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE(::testing::Message() << "Kel " << sel << ", read " << nth << " of " << calls);
      host::injectRaise("Kel", sel, kInjected, nth);
      try {
        attempt();
      } catch (const btraise_error& e) {
        EXPECT_EQ(e.code(), kInjected);
      }
      host::clearInjections();
      check();
      EXPECT_EQ(QORMNode::m_suspended, 0u);
      EXPECT_EQ(host::frameDepth(), 0);
      EXPECT_EQ(sl::openRuns(), 0);
    }
  }
  long records_ = 0;
  long models_ = 0;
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
  const sl::Step wrap = wrapAll();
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
  planTable(pd, true);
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

// LibreOffice's real table: a header row of three TH and three rows of three TD,
// each cell holding a P, with a /BBox on the Table.
namespace lo {

std::string fixture(const char* name) { return std::string(QORM_FIXTURES) + "/" + name; }

// Each row's cell names, as the selection's tree has them.
std::vector<std::vector<std::string>> rows(QORMNode* table) {
  std::vector<std::vector<std::string>> out;
  for (QORMNode* tr = table->getFirstChild(); tr; tr = tr->getNextSibling()) {
    if (tr->getNodeType() != kQormElementNode) continue;
    EXPECT_EQ(N(tr), "TR");
    std::vector<std::string> cells;
    for (QORMNode* c = tr->getFirstChild(); c; c = c->getNextSibling())
      if (c->getNodeType() == kQormElementNode) {
        cells.push_back(N(c));
        EXPECT_TRUE(c->getFirstChild() && c->getFirstChild()->getStdName() == host::atom("P")) << "each cell keeps its paragraph";
      }
    out.push_back(cells);
  }
  return out;
}

const std::vector<std::vector<std::string>> kRows = {
    {"TH", "TH", "TH"}, {"TD", "TD", "TD"}, {"TD", "TD", "TD"}, {"TD", "TD", "TD"}};

// The structure elements of the file whose /S is the type, in object order.
std::vector<int> elementsOfType(PDDoc* pd, const std::string& type) {
  std::vector<int> out;
  for (QPDFObjectHandle o : host::docs::qpdf(pd).getAllObjects()) {
    if (!o.isDictionary() || !o.hasKey("/S") || !o.getKey("/S").isName()) continue;
    if (o.getKey("/S").getName() == "/" + type) out.push_back(o.getObjectID());
  }
  return out;
}

BTFixed F(double v) { return static_cast<BTFixed>(v * 65536.0); }

}  // namespace lo

TEST_F(SelectionTest, TheRealTableIsSelectedByRectangleAndByPoint) {
  PDDoc* pd = host::docs::openFile(lo::fixture("lo-structure.pdf"));
  ASSERT_NE(pd, nullptr);
  gStructLibHFT = nullptr;  // a tagged file needs no component
  // The table's /BBox is [56.7 469.539 566.95 543.889] (about 37,900 square
  // points); its text lies between x 56 and 245, the first column's left of
  // x 104. A rectangle selects the table when their overlap exceeds a tenth
  // of the rectangle, and keeps the cells whose text lies under it.
  const std::vector<std::vector<std::string>> lastTwo = {{"TH", "TH"}, {"TD", "TD"}, {"TD", "TD"}, {"TD", "TD"}};
  struct Case {
    const char* name;
    BTFixedRect rect;
    std::vector<std::vector<std::string>> rows;  // empty: no table
    const char* text;
  };
  const std::vector<Case> cases = {
      {"over the whole table", {lo::F(50), lo::F(550), lo::F(300), lo::F(460)}, lo::kRows,
       "Stone Length (cm) Weight (g) Granite 12 410 Basalt 9 380 Quartzite 7 150"},
      {"over its last two columns", {lo::F(105), lo::F(550), lo::F(300), lo::F(460)}, lastTwo,
       "Length (cm) Weight (g) 12 410 9 380 7 150"},
      {"above it", {lo::F(56), lo::F(800), lo::F(566), lo::F(700)}, {}, ""},
      // The table covers less than a tenth of the page.
      {"the whole page", {lo::F(0), lo::F(842), lo::F(595), lo::F(0)}, {}, ""},
      // 300 x 300 pt (90,000 square points): overlaps of 300 x 74 select it;
      // one of 50 x 72 = 3,600 is below a tenth, where a saturated 16.16 area
      // (32,767 at most) would take it.
      {"a 300 pt square over it", {lo::F(56.7), lo::F(700), lo::F(356.7), lo::F(400)}, lo::kRows,
       "Stone Length (cm) Weight (g) Granite 12 410 Basalt 9 380 Quartzite 7 150"},
      {"a 300 pt square over 3,600 of it", {lo::F(516.95), lo::F(771.889), lo::F(816.95), lo::F(471.889)}, {}, ""},
  };
  auto words = [](QORMNode* n) {
    std::string t = qormtest::str(n->getTextContent()), out;
    for (char ch : t) {
      bool space = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
      if (space && (out.empty() || out.back() == ' ')) continue;
      out += space ? ' ' : ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  for (const Case& c : cases) {
    BTFixedRect rect = c.rect;
    QormPrivConfigRec priv{};
    priv.size = sizeof priv;
    priv.buildMode = kQormBuildUseTags;
    // A client whose models build in the background still gets its table at once.
    QormPrivConfigRec background = priv;
    background.backgroundBuild = 1;
    for (QormPrivConfigRec* p : {static_cast<QormPrivConfigRec*>(nullptr), &priv, &background}) {
      QORMNode* table = nullptr;
      host::client::CallResult r =
          host::client::call([&] { table = _QormAcquireTableSelectionAtRect(pd, 0, &rect, nullptr, p); });
      ASSERT_FALSE(r.raised) << c.name << std::hex << r.code;
      if (c.rows.empty()) {
        EXPECT_EQ(table, nullptr) << c.name;
        EXPECT_EQ(models(), models_) << c.name;
        continue;
      }
      ASSERT_NE(table, nullptr) << c.name;
      EXPECT_EQ(N(table), "Table") << c.name;
      EXPECT_EQ(lo::rows(table), c.rows) << c.name << "\n" << qormtest::dumpTree(table);
      EXPECT_EQ(words(table), c.text) << c.name;
      EXPECT_EQ(models(), models_ + 1) << c.name;
      EXPECT_FALSE(host::client::call([&] { _QormReleaseSelection(table); }).raised);
      EXPECT_EQ(models(), models_) << c.name;
    }
  }
  BTFixedPoint inside{lo::F(300), lo::F(500)};
  BTFixedPoint outside{lo::F(300), lo::F(600)};
  QORMNode* table = nullptr;
  ASSERT_FALSE(host::client::call([&] { table = _QormAcquireTableSelectionAtPoint(pd, 0, &inside, nullptr, nullptr); })
                   .raised);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(N(table), "Table");
  EXPECT_EQ(lo::rows(table), lo::kRows);
  host::client::call([&] { _QormReleaseSelection(table); });
  host::client::call([&] { table = _QormAcquireTableSelectionAtPoint(pd, 0, &outside, nullptr, nullptr); });
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(records(), records_);
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST_F(SelectionTest, TheRealTableAndOneOfItsCellsAreSelectedAsElements) {
  PDDoc* pd = host::docs::openFile(lo::fixture("lo-structure.pdf"));
  ASSERT_NE(pd, nullptr);
  std::vector<int> tables = lo::elementsOfType(pd, "Table");
  ASSERT_EQ(tables.size(), 1u);
  std::vector<int> headers = lo::elementsOfType(pd, "TH");
  ASSERT_EQ(headers.size(), 3u);

  // The table: one chain from the tree root down to it, also for a client
  // whose models build in the background.
  QormPrivConfigRec background{};
  background.size = sizeof background;
  background.buildMode = kQormBuildUseTags;
  background.backgroundBuild = 1;
  QORMNode* top = nullptr;
  host::client::CallResult r = host::client::call(
      [&] { top = _QormAcquireElementSelection(pd, objectNumbered(pd, tables[0]), nullptr, &background); });
  ASSERT_FALSE(r.raised) << std::hex << r.code;
  ASSERT_NE(top, nullptr);
  std::vector<std::string> chain;
  QORMNode* last = nullptr;
  for (QORMNode* n = top; n && n->getNodeType() == kQormElementNode; n = n->getFirstChild()) {
    chain.push_back(N(n));
    last = n;
    if (N(n) == "Table") break;
    EXPECT_EQ(n->getFirstChild(), n->getLastChild()) << N(n) << " holds only the way down";
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"StructTreeRoot", "Document", "Table"}));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(lo::rows(last), lo::kRows);
  EXPECT_EQ(models(), models_ + 1);
  host::client::call([&] { _QormReleaseSelection(top); });
  EXPECT_EQ(models(), models_);

  // A header cell: the chain goes through its row.
  QORMNode* cellTop = nullptr;
  host::client::call(
      [&] { cellTop = _QormAcquireElementSelection(pd, objectNumbered(pd, headers[1]), nullptr, nullptr); });
  ASSERT_NE(cellTop, nullptr);
  chain.clear();
  for (QORMNode* n = cellTop; n && n->getNodeType() == kQormElementNode; n = n->getFirstChild()) {
    chain.push_back(N(n));
    if (N(n) == "TH") break;
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"StructTreeRoot", "Document", "Table", "TR", "TH"}));
  host::client::call([&] { _QormReleaseSelection(cellTop); });
  EXPECT_EQ(models(), models_);
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST_F(SelectionTest, TwoUntaggedSelectionsShareTheirModelAndGoWithIt) {
  PDDoc* pd = untagged();
  planTable(pd, false);
  BTFixedRect over{0x10000 * 60, 0x10000 * 710, 0x10000 * 200, 0x10000 * 650};
  auto acquire = [&] {
    QORMNode* result = nullptr;
    EXPECT_FALSE(host::client::call([&] { result = _QormAcquireTableSelectionAtRect(pd, 0, &over, nullptr, nullptr); })
                     .raised);
    EXPECT_NE(result, nullptr);
    return result;
  };
  // Released one after the other, in either order: the second keeps its
  // model until its own release.
  for (bool firstGoesFirst : {true, false}) {
    QORMNode* a = acquire();
    QORMNode* b = acquire();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(records(), records_ + 1) << "one AutoStruct model for both";
    host::client::call([&] { _QormReleaseSelection(firstGoesFirst ? a : b); });
    QORMNode* kept = firstGoesFirst ? b : a;
    EXPECT_EQ(records(), records_ + 1);
    EXPECT_EQ(N(kept), "Table");
    host::client::call([&] { _QormReleaseSelection(kept); });
    EXPECT_EQ(records(), records_);
  }
  // The document closing frees the model under both selections: each
  // selection's tree goes with it, and nothing is left behind.
  QORMNode* a = acquire();
  QORMNode* b = acquire();
  ASSERT_TRUE(a && b);
  QORMServer::s_server->docWillClose(pd);
  EXPECT_EQ(records(), records_);
  EXPECT_EQ(host::frameDepth(), 0);
}

TEST_F(SelectionTest, AModelReleasedDuringABackgroundInferenceEndsItsRun) {
  PDDoc* pd = untagged();
  sl::Plan plan = {{sl::Op::GetRoot},  {sl::Op::CreateElement, "P"}, {sl::Op::InsertElement, "", "", 0, -1},
                   {sl::Op::EndSlice}, {sl::Op::EndSlice},          {sl::Op::EndSlice},
                   {sl::Op::EndSlice}, {sl::Op::Finished}};
  for (int passes = 0; passes < 7; ++passes) {
    sl::setPlan(pd, 0, plan);
    QORMDocument* doc = makePrivDoc(pd, kQormBuildInference, true);
    QORMPage* page = doc->getDomPage(0, nullptr);
    ASSERT_NE(page, nullptr);
    page->getStructure(true, true);
    for (int i = 0; i < passes; ++i) host::runIdlePass();
    dropDoc(doc);
    EXPECT_EQ(sl::openRuns(), 0) << passes << " passes";
    host::runIdleUntilQuiet();
    EXPECT_EQ(host::frameDepth(), 0);
    EXPECT_EQ(QORMNode::m_suspended, 0u);
  }
}

TEST_F(SelectionTest, ARaiseInASliceFailsTheInferenceWithItsFramesBalanced) {
  PDDoc* pd = untagged();
  sl::setPlan(pd, 0, {{sl::Op::GetRoot}, {sl::Op::CreateElement, "P"}, {sl::Op::InsertElement, "", "", 0, -1},
                      {sl::Op::EndSlice}, {sl::Op::Raise, "", "", 0x40000123}, {sl::Op::Finished}});
  QORMDocument* doc = model(pd, kQormBuildInference);
  QORMPage* page = doc->getDomPage(0, nullptr);
  ASSERT_NE(page, nullptr);
  sl::clearCallLog();
  QORMNode* root = page->getStructure(true, true);
  // The page keeps the empty root it was given for the run.
  if (root) EXPECT_FALSE(root->hasChildNodes()) << "the failed run leaves no half-built tree";
  const std::vector<std::string>& log = sl::callLog();
  EXPECT_EQ(std::find(log.begin(), log.end(), "finished"), log.end()) << "the run stops at the raise";
  EXPECT_EQ(host::frameDepth(), 0);
  EXPECT_EQ(QORMNode::m_suspended, 0u);
}

// A raise from the host at any of the object reads of a real table selection
// (the page's structure, the cleaner, the spans): the selection either comes
// whole or not at all, and no model is left behind.
TEST_F(SelectionTest, ARaiseAnywhereInARealTableSelectionLeavesNoModel) {
  PDDoc* pd = host::docs::openFile(lo::fixture("lo-structure.pdf"));
  ASSERT_NE(pd, nullptr);
  BTFixedPoint inside{lo::F(300), lo::F(500)};
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.buildMode = kQormBuildUseTags;
  priv.generateSpans = 1;
  auto select = [&](QORMNode*& table) {
    table = nullptr;
    return host::client::call([&] { table = _QormAcquireTableSelectionAtPoint(pd, 0, &inside, nullptr, &priv); });
  };
  for (int sel : {1, 21, 25}) {  // KelObjEqual, KelDictGet, KelArrayGet
    QORMNode* table = nullptr;
    long before = host::callCount("Kel", sel);
    ASSERT_FALSE(select(table).raised);
    ASSERT_NE(table, nullptr);
    long calls = host::callCount("Kel", sel) - before;
    host::client::call([&] { _QormReleaseSelection(table); });
    ASSERT_GT(calls, 0) << sel;
    // Spread over the whole road, and every one of the last reads (the
    // cleaner's and the spans').
    std::vector<long> nths;
    for (long k = 1; k <= calls; k += std::max(1L, calls / 40)) nths.push_back(k);
    for (long k = std::max(1L, calls - 60); k <= calls; ++k) nths.push_back(k);
    for (long nth : nths) {
      host::injectRaise("Kel", sel, 0x40000777, nth);
      host::client::CallResult r = select(table);
      host::clearInjections();
      if (r.raised) {
        EXPECT_EQ(r.code, 0x40000777u) << sel << " at " << nth;
      } else if (table) {
        EXPECT_EQ(N(table), "Table") << sel << " at " << nth;
        host::client::call([&] { _QormReleaseSelection(table); });
      }
      EXPECT_EQ(records(), records_) << sel << " at " << nth;
      EXPECT_EQ(host::frameDepth(), 0) << sel << " at " << nth;
      EXPECT_EQ(QORMNode::m_suspended, 0u) << sel << " at " << nth;
    }
  }
}

// A raise from the host at any object read of a one-shot inference, inside
// the callbacks or between them: the answer is a whole root, null, or the
// raise (met while finishing the tree), with the read-only checks back on,
// the frames balanced and nothing left behind.
TEST_F(SelectionTest, ARaiseAnywhereInTheOneShotInferenceLeavesNothing) {
  PDDoc* pd = untagged();
  QORMDocument* doc = model(pd, 0x22);
  const sl::Plan plan = freshSectionPlan();
  auto elements = [&] { return elementCount(doc); };
  const long before = elements();
  // Finishing the tree may meet the raise: it goes on to the caller.
  atEveryTypeAndDictRead(
      [&] {
        sl::setPlan(pd, 0, plan);
        if (QORMNode* root = _QormAcquirePageStructure(pd, 0, doc)) QORMNode::freeNode(root);
      },
      [&] { EXPECT_EQ(elements(), before); });
}

// The same run taken in slices, set up without a root of the caller's: a
// raise while the end finishes the tree takes the run's root and selection
// with it.
TEST_F(SelectionTest, ARaiseWhileASlicedRunEndsLeavesNothing) {
  PDDoc* pd = untagged();
  QORMDocument* doc = model(pd, 0x22);
  const sl::Plan plan = freshSectionPlan();
  auto elements = [&] { return elementCount(doc); };
  const long before = elements();
  QORMBVCookie* cookie = nullptr;
  atEveryTypeAndDictRead(
      [&] {
        sl::setPlan(pd, 0, plan);
        cookie = QormSetUpStructureInfer_THROW(*doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        void* data = nullptr;
        StructLibStepProc proc = QormBVCookieGetCycleProc_SAFE(cookie, &data);
        uint16_t answer = 1;
        for (int i = 0; proc && answer && i < 16; ++i)
          if (!inHostFrame([&] { answer = proc(data); })) answer = 0;
        QORMBVCookie* c = cookie;
        cookie = nullptr;
        if (QORMNode* root = QormTermStructureInfer_THROW(c)) QORMNode::freeNode(root);
      },
      [&] { EXPECT_EQ(elements(), before); });
  QormAbandonStructureInfer(cookie);
}

// A page asked for a fragment root, with inference as its method: the
// component's elements go under the fragment, which the callbacks handle as
// a node and not as an element.
TEST_F(SelectionTest, AFragmentTargetTakesTheInferredElements) {
  PDDoc* pd = untagged();
  QORMDocument* doc = model(pd, kQormBuildInference);
  sl::clearCallLog();
  QORMNode* frag = doc->getDomPage(0, nullptr)->getStructure(true, false);
  ASSERT_NE(frag, nullptr);
  EXPECT_EQ(frag->getNodeType(), kQormFragmentNode);
  std::vector<std::string> kids;
  for (QORMNode* k = frag->getFirstChild(); k; k = k->getNextSibling()) kids.push_back(N(k));
  EXPECT_EQ(kids, (std::vector<std::string>{"P", "P"})) << ::testing::PrintToString(sl::callLog());
  EXPECT_FALSE(frag->hasAttributes());
  EXPECT_EQ(QORMNode::m_suspended, 0u);
}

// A client whose models build in the background: the untagged table's model
// is built at once all the same.
TEST_F(SelectionTest, AnUntaggedTableIsBuiltAtOnceForABackgroundClient) {
  PDDoc* pd = untagged();
  planTable(pd, false);
  QormPrivConfigRec priv{};
  priv.size = sizeof priv;
  priv.buildMode = kQormBuildInference;
  priv.backgroundBuild = 1;
  BTFixedRect over{0x10000 * 60, 0x10000 * 710, 0x10000 * 200, 0x10000 * 650};
  QORMNode* result = nullptr;
  host::client::CallResult r =
      host::client::call([&] { result = _QormAcquireTableSelectionAtRect(pd, 0, &over, nullptr, &priv); });
  ASSERT_FALSE(r.raised) << std::hex << r.code;
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(N(result), "Table");
  EXPECT_EQ(priv.backgroundBuild, 1) << "the caller's record is not changed";
  host::client::call([&] { _QormReleaseSelection(result); });
  EXPECT_EQ(records(), records_);
}

// A failure the component reports reaches the model only with the bit 0x20;
// either way the run goes on to its end.
TEST_F(SelectionTest, AReportedFailureIsHandedOverOnlyWithItsBuildBit) {
  PDDoc* pd = untagged();
  for (uint32_t mode : {0x2u, 0x22u}) {
    sl::setPlan(pd, 0, {{sl::Op::GetRoot}, {sl::Op::CreateElement, "P"}, {sl::Op::InsertElement, "", "", 0, -1},
                        {sl::Op::EndSlice}, {sl::Op::Failure, "", "", 7}, {sl::Op::Finished}});
    sl::clearCallLog();
    QORMDocument* doc = model(pd, mode);
    QORMPage* page = doc->getDomPage(0, nullptr);
    QORMNode* root = page->getStructure(true, true);
    const std::vector<std::string>& log = sl::callLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "failure"), mode & 0x20 ? 1 : 0) << mode;
    EXPECT_EQ(std::count(log.begin(), log.end(), "finished"), 1) << mode;
    ASSERT_NE(root, nullptr) << mode;
    EXPECT_EQ(page->rootKind(), kQormRootInferred) << mode;
    // Without the bit the failure never counts: the tree is the page's.
    if (!(mode & 0x20)) EXPECT_EQ(root->getFirstChild() ? N(root->getFirstChild()) : "", "P");
  }
}

// The client cancelling during a background inference: the run stops before
// its end and is ended once.
TEST_F(SelectionTest, AClientCancelStopsTheRunInItsSlice) {
  PDDoc* pd = untagged();
  sl::setPlan(pd, 0, {{sl::Op::GetRoot}, {sl::Op::CreateElement, "P"}, {sl::Op::InsertElement, "", "", 0, -1},
                      {sl::Op::EndSlice}, {sl::Op::CancelQuery}, {sl::Op::EndSlice}, {sl::Op::Finished}});
  sl::clearCallLog();
  QORMDocument* doc = makePrivDoc(pd, kQormBuildInference, true);
  static bool cancel = false;
  cancel = false;
  BTCabinet* cab = host::cabinets::make();
  host::cabinets::putProc(cab, "QRMCancelProc", "QRMCommandCancelProc", +[](void*) -> uint32_t { return cancel; });
  doc->m_state.cabinet = cab;
  QORMPage* page = doc->getDomPage(0, nullptr);
  page->getStructure(true, true);
  const std::vector<std::string>& log = sl::callLog();
  // The client cancels once the component has made its first slice.
  for (int i = 0; i < 20 && std::count(log.begin(), log.end(), "insertElement -> true") == 0; ++i) host::runIdlePass();
  ASSERT_EQ(std::count(log.begin(), log.end(), "insertElement -> true"), 1);
  cancel = true;
  host::runIdleUntilQuiet();
  // The task sees the cancel before the component's next slice, or the
  // component asks and is told to stop: nothing more of the plan runs.
  EXPECT_LE(std::count(log.begin(), log.end(), "cancel -> 1"), 1) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), "finished"), 0) << ::testing::PrintToString(log);
  EXPECT_EQ(sl::openRuns(), 0);
  EXPECT_FALSE(page->pinned());
  EXPECT_EQ(host::frameDepth(), 0);
  EXPECT_EQ(QORMNode::m_suspended, 0u);
}

// The same on the incremental road: a raise at any object read while a page
// is inferred fails or finishes that page, and dropping the model afterwards
// leaves nothing behind.
TEST_F(SelectionTest, ARaiseAnywhereInAPageInferenceLeavesNothing) {
  PDDoc* pd = untagged();
  const sl::Step wrap = wrapAll();
  const sl::Plan plan = {{sl::Op::GetRoot}, {sl::Op::CreateElement, "P"}, {sl::Op::InsertElement, "", "", 0, -1},
                         {sl::Op::EndSlice}, wrap, {sl::Op::SetNewStream}, {sl::Op::EndSlice}, {sl::Op::Finished}};
  for (int sel : {2, 21})  // KelObjGetType, KelDictGet
    atEveryRead(
        sel,
        [&] {
          sl::setPlan(pd, 0, plan);
          QORMDocument* doc = makePrivDoc(pd, kQormBuildInference);
          try {
            if (QORMPage* page = doc->getDomPage(0, nullptr)) page->getStructure(true, true);
          } catch (...) {
            dropDoc(doc);
            throw;
          }
          dropDoc(doc);
        },
        [] {});
}
