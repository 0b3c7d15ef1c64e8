// The structure-inference stand-in, driven by fake build callbacks: runs and
// handles, the default plan over real content, one plan giving one sequence
// through 9 and through 17/19, table answers, cancel and raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "hft/PDFEditRead.h"
#include "hft/StructLib.h"
#include "host/content/ContentModel.h"
#include "host/structlib/StructLibHost.h"

using namespace doctest;
using host::testpdf::TestPdfBuilder;
namespace sl = host::structlib;

namespace {

// Three page elements in the order text, path, text. The default plan test counts on this: two
// texts to wrap and a path that must stay at index 1.
const char* kContent =
    "BT /F1 12 Tf 72 700 Td (Hello) Tj ET 0 0 m 10 10 l S BT /F1 12 Tf 72 680 Td (World) Tj ET";

// What the fake plug-in saw.
struct Fake {
  // Keep this the first member: `Fake{fake_.kelDoc}` fills it by position, so a test can reset the
  // rest and keep the document.
  KelDoc* kelDoc = nullptr;
  // Both the count of elements created and the source of their ids: it is incremented before use,
  // so the first element gets id 1. Setting it back to 0 makes the ids start again.
  int32_t made = 0;
  // Containers in order of insertion, whatever element they were put under.
  std::vector<PDEContainer*> containers;
  // Owned by the test once `setNewStream` has stored it. `TearDown` releases it, so a test that
  // releases it earlier must also clear the pointer.
  PDEContent* content = nullptr;
  int finished = 0;
  uint16_t cancelAnswer = 0;
  // 0 means that `createElement` does not raise; another value is the code it raises.
  HostErrorCode raiseOnCreate = 0;
  std::vector<std::string> feedback;
};

Fake* F(void* d) { return static_cast<Fake*>(d); }

KelDoc* getKelDoc(void* d) { return F(d)->kelDoc; }
// The element asked about is ignored: the answer is the latest container inserted anywhere, or
// null before the first one.
PDEContainer* getLastMC(KelObj, void* d) { return F(d)->containers.empty() ? nullptr : F(d)->containers.back(); }
// The position is ignored and the bare pointer kept, so that tests can look for the same address
// in the finished content.
bool insertMC(KelObj, PDEContainer* c, int32_t, void* d) {
  F(d)->containers.push_back(c);
  return true;
}
bool insertObj(KelObj, KelObj, int32_t, void*) { return true; }
bool insertElement(KelObj, KelObj, int32_t, void*) { return true; }
// The raise comes before the increment, so a failed creation leaves `made` as it was and uses up
// no id.
KelObj createElement(uint16_t, KelObj, void* d) {
  if (F(d)->raiseOnCreate) host::raise(F(d)->raiseOnCreate);
  return KelObj{static_cast<uint32_t>(++F(d)->made), 0x51};
}
// An id of 1000 keeps the root apart from created elements, which count up from 1 and stay in
// single digits here.
KelObj getRoot(void*) { return KelObj{1000, 0x51}; }
uint16_t addAttribute(KelObj, uint16_t, uint16_t, KelObj, void*) { return 1; }
// Overwrites an earlier pointer without releasing it, so a test with two inference runs must
// release the first content in between.
uint16_t setNewStream(PDPage*, PDEContent* c, void* d) {
  F(d)->content = c;
  return 1;
}
// Besides counting, this is what ends the loop in `incremental`.
uint16_t finishedProc(void* d) {
  ++F(d)->finished;
  return 1;
}
uint16_t cancelProc(void* d) { return F(d)->cancelAnswer; }
// The text is copied into a string, so it need not outlive the callback.
void feedbackProc(void* d, int32_t, char* text) { F(d)->feedback.push_back(text); }

// Builds zeroed options and fills in the callbacks, all of which get `fake` as client data, so
// `fake` must outlive the options. `setNewStream` is set only for inference; the table lookups
// pass false. Cancel and feedback stay null until a test sets them.
StructLibOptions options(Fake& fake, bool inference) {
  StructLibOptions o{};
  o.size = sizeof(StructLibOptions);
  o.bits = kStructLibBaseOptions;
  o.callbacksPresent = 1;
  o.getKelDoc = getKelDoc;
  o.getLastMCAsKid = getLastMC;
  o.insertMCAsKid = insertMC;
  o.insertObjAsKid = insertObj;
  o.insertElementAsKid = insertElement;
  o.createElement = createElement;
  o.getRoot = getRoot;
  o.addAttribute = addAttribute;
  o.clientData = &fake;
  if (inference) o.setNewStream = setNewStream;
  return o;
}

// Opens a one-page document around `kContent` and gives each test a fresh `Fake`. After the test
// it requires that no run is open and that the count of live content objects is back where it
// started.
class StructLibStandInTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    host::addTable("StructLib");
    // Counted before the document is opened, so the comparison in `TearDown` covers what the page
    // itself brings in.
    content_ = host::content::liveContentObjects();
    TestPdfBuilder b;
    b.addPage("/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>", kContent);
    doc_ = b.open();
    ASSERT_NE(doc_, nullptr);
    page_ = host::docs::acquirePage(doc_, 0);
    fake_.kelDoc = must<KelDoc*>([&] { return S(PDDocGetKelDoc)(doc_); });
  }
  void TearDown() override {
    // Must come before the leak check below, or the content handed to the fake would be counted as
    // leaked.
    if (fake_.content) host::client::call([&] { S(PDERelease)(reinterpret_cast<PDEObject*>(fake_.content)); });
    host::docs::releasePage(page_);
    EXPECT_EQ(sl::openRuns(), 0);
    EXPECT_EQ(host::content::liveContentObjects(), content_) << "content objects leaked";
    DocTest::TearDown();
  }
  // Runs a whole incremental run; answers the step answers.
  std::vector<uint16_t> incremental(StructLibOptions& o) {
    // One entry per step call, so its length is the number of slices the plan took.
    std::vector<uint16_t> answers;
    uint32_t handle = must<uint32_t>([&] { return S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); });
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(sl::openRuns(), 1);
    void* data = nullptr;
    // The step function and its data pointer belong together: `data` is filled in here and must be
    // passed to each call of `step`.
    StructLibStepProc step = must<StructLibStepProc>([&] { return S(StructLibGetStepProc)(page_, handle, &data); });
    EXPECT_NE(step, nullptr);
    // Stops once the finished callback has run. The limit of 10 keeps a plan that never finishes
    // from looping forever, and a null `step` gives no calls at all.
    for (int i = 0; i < 10 && step && !fake_.finished; ++i)
      answers.push_back(must<uint16_t>([&] { return step(data); }));
    // Finishing does not close the run; without this call `openRuns()` would not be back to 0 in
    // `TearDown`.
    host::client::call([&] { S(StructLibEndInfer)(page_, &handle, nullptr); });
    return answers;
  }
  PDDoc* doc_ = nullptr;
  PDPage* page_ = nullptr;
  Fake fake_;
  long content_ = 0;
};

// With no plan set, the two texts take a slice each. The third step is the one in which the
// finished callback runs, which gives three answers for two elements made.
TEST_F(StructLibStandInTest, DefaultPlanWrapsEachTextElementOnePerSlice) {
  StructLibOptions o = options(fake_, true);
  std::vector<uint16_t> answers = incremental(o);
  EXPECT_EQ(answers, (std::vector<uint16_t>{1, 1, 1}));
  EXPECT_EQ(fake_.finished, 1);
  EXPECT_EQ(fake_.made, 2);
  ASSERT_EQ(fake_.containers.size(), 2u);
  ASSERT_NE(fake_.content, nullptr);
  // The content handed over holds the very containers, with the path kept
  // between them.
  int32_t n = must<int32_t>([&] { return S(PDEContentGetNumElems)(fake_.content); });
  // A fatal check, because indexes 0 to 2 are read below.
  ASSERT_EQ(n, 3);
  // Compares addresses, not contents: element 0 must be the object that went through `insertMC`,
  // not a copy of it.
  EXPECT_EQ(must<PDEElement*>([&] { return S(PDEContentGetElem)(fake_.content, 0); }),
            reinterpret_cast<PDEElement*>(fake_.containers[0]));
  EXPECT_EQ(must<int32_t>([&] {
              return S(PDEObjectGetType)(reinterpret_cast<PDEObject*>(S(PDEContentGetElem)(fake_.content, 1)));
            }),
            kPDEPath);
  EXPECT_EQ(must<PDEElement*>([&] { return S(PDEContentGetElem)(fake_.content, 2); }),
            reinterpret_cast<PDEElement*>(fake_.containers[1]));
}

TEST_F(StructLibStandInTest, OnePlanGivesOneSequenceThroughNineAndTheSteps) {
  // The single `EndSlice` cuts the plan into two slices, hence the two step answers expected
  // below. The direct call has to run across it without stopping.
  sl::Plan plan = {{sl::Op::GetKelDoc},
                   {sl::Op::GetRoot},
                   {sl::Op::CreateElement, "Sect"},
                   {sl::Op::InsertElement, "", "", 0, -1},
                   {sl::Op::EndSlice},
                   {sl::Op::CreateElement, "P", "", -1, -1, 1},
                   {sl::Op::InsertElement, "", "", 1, 0}};
  // This step puts the page's three elements into one container, so the content handed over counts
  // 1 element where the default plan gives 3.
  sl::Step wrap{sl::Op::WrapContent};
  wrap.a = 0;
  wrap.from = 3;
  wrap.b = 1;
  plan.push_back(wrap);
  plan.push_back({sl::Op::SetNewStream});
  sl::Step attr{sl::Op::AddAttribute, "BBox", "Layout"};
  attr.b = 1;
  plan.push_back(attr);
  plan.push_back({sl::Op::GetLastMC, "", "", -1, 1});
  plan.push_back({sl::Op::Finished});
  sl::setPlan(doc_, 0, plan);

  StructLibOptions o = options(fake_, true);
  EXPECT_EQ(incremental(o), (std::vector<uint16_t>{1, 1}));
  // Copied now, because the log is cleared before the second run writes its own.
  std::vector<std::string> stepped = sl::callLog();
  ASSERT_NE(fake_.content, nullptr);
  EXPECT_EQ(must<int32_t>([&] { return S(PDEContentGetNumElems)(fake_.content); }), 1);
  // Has to happen before `fake_` is reset: the reset drops the pointer, and `TearDown` could then
  // no longer release the content.
  host::client::call([&] { S(PDERelease)(reinterpret_cast<PDEObject*>(fake_.content)); });

  sl::clearCallLog();
  // Ids, containers and counters start again from nothing, so the second run meets the same
  // callback state as the first and the two logs can be compared line by line.
  fake_ = Fake{fake_.kelDoc};
  // This selector takes no finished callback, yet its log must still end in "finished" like the
  // stepped one.
  EXPECT_EQ(must<uint16_t>([&] { return S(StructLibInferPage)(page_, &o); }), 1);
  EXPECT_EQ(sl::callLog(), stepped);
  EXPECT_EQ(stepped.front(), "getKelDoc -> doc");
  EXPECT_EQ(stepped.back(), "finished");
  EXPECT_NE(std::find(stepped.begin(), stepped.end(), "getLastMC -> 0"), stepped.end());
}

TEST_F(StructLibStandInTest, UnknownHandlesShortOptionsAndNoTable) {
  // Starts non-null so that the check below shows the call really writes null for an unknown
  // handle.
  void* data = &fake_;
  EXPECT_EQ(must<StructLibStepProc>([&] { return S(StructLibGetStepProc)(page_, 77, &data); }), nullptr);
  EXPECT_EQ(data, nullptr);
  uint32_t handle = 77;
  // An answer of 0 from `raiseOf` means no raise: ending an unknown handle is quietly ignored.
  EXPECT_EQ(raiseOf([&] { S(StructLibEndInfer)(page_, &handle, nullptr); }), 0);

  StructLibOptions o = options(fake_, true);
  // Smaller than the struct, so both entry points must refuse the options. `TearDown` then
  // confirms that the refused begin left no run open.
  o.size = 16;
  EXPECT_EQ(raiseOf([&] { S(StructLibInferPage)(page_, &o); }), kHostErrBadArgument);
  EXPECT_EQ(raiseOf([&] { S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); }), kHostErrBadArgument);

  // Without a plan the table selectors find nothing and call nothing.
  o = options(fake_, false);
  // Coordinates are 16.16 fixed point, in the order left, top, right, bottom. The area spans 600
  // by 800 units and takes in both lines of text, so finding nothing is not down to an empty area.
  BTFixedRect area{0, 0x10000 * 800, 0x10000 * 600, 0};
  BTFixedPoint point{0x10000 * 80, 0x10000 * 700};
  KelObj none = must<KelObj>([&] { return S(KelNewNull)(); });
  EXPECT_EQ(must<KelObj>([&] { return S(StructLibTableAtRect)(page_, &area, &o); }), none);
  EXPECT_EQ(must<KelObj>([&] { return S(StructLibTableAtPoint)(page_, &point, &o); }), none);
  EXPECT_TRUE(sl::callLog().empty());
  EXPECT_EQ(fake_.made, 0);
}

// The answer step points at the Table, created first and so numbered 1 by the fake; a lookup that
// hits its box must return that element and not the TR, which is number 2.
TEST_F(StructLibStandInTest, TableAnswersFollowTheirBoxes) {
  sl::Step table{sl::Op::CreateElement, "Table"};
  table.from = 1;
  sl::Step answer{sl::Op::Answer};
  answer.a = 0;
  // The box covers x 100 to 300 and y 200 to 400.
  answer.box = BTFixedRect{0x10000 * 100, 0x10000 * 400, 0x10000 * 300, 0x10000 * 200};
  sl::setPlan(doc_, 0, {table, {sl::Op::CreateElement, "TR"}, answer});
  StructLibOptions o = options(fake_, false);
  // Covers x 250 to 400 and y 300 to 500, so it shares x 250 to 300 and y 300 to 400 with the box.
  BTFixedRect over{0x10000 * 250, 0x10000 * 500, 0x10000 * 400, 0x10000 * 300};
  // Same heights as `over`, but it starts at x 350, past the box's right side at 300, so only the
  // horizontal test can reject it.
  BTFixedRect beside{0x10000 * 350, 0x10000 * 500, 0x10000 * 400, 0x10000 * 300};
  BTFixedPoint in{0x10000 * 100, 0x10000 * 300};  // on the edge
  KelObj first{1, 0x51};
  KelObj none = must<KelObj>([&] { return S(KelNewNull)(); });
  EXPECT_EQ(must<KelObj>([&] { return S(StructLibTableAtRect)(page_, &over, &o); }), first);
  fake_.made = 0;
  EXPECT_EQ(must<KelObj>([&] { return S(StructLibTableAtRect)(page_, &beside, &o); }), none);
  // Each lookup replays the plan and creates its elements again. Without this reset the Table
  // would be numbered 3 and would not equal `first`.
  fake_.made = 0;
  EXPECT_EQ(must<KelObj>([&] { return S(StructLibTableAtPoint)(page_, &in, &o); }), first);
}

TEST_F(StructLibStandInTest, ARaiseInACallbackComesBackWithItsCode) {
  // The code raised inside the callback has to travel through the host and reach the caller
  // unchanged, both from the direct call and from a step.
  fake_.raiseOnCreate = 0x40001234;
  StructLibOptions o = options(fake_, true);
  EXPECT_EQ(raiseOf([&] { S(StructLibInferPage)(page_, &o); }), 0x40001234);

  // In a step the run is failed with the code, and ends with 18.
  uint32_t handle = must<uint32_t>([&] { return S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); });
  void* data = nullptr;
  StructLibStepProc step = must<StructLibStepProc>([&] { return S(StructLibGetStepProc)(page_, handle, &data); });
  EXPECT_EQ(raiseOf([&] { step(data); }), 0x40001234);
  // `raiseOnCreate` is still set, so another attempt to create an element would raise again and
  // fail here.
  EXPECT_EQ(must<uint16_t>([&] { return step(data); }), 1);  // nothing more is called
  // A failed run stays open until it is ended, just like a finished one.
  host::client::call([&] { S(StructLibEndInfer)(page_, &handle, nullptr); });
  EXPECT_EQ(fake_.finished, 0);
}

TEST_F(StructLibStandInTest, CancelStopsTheRunAndFeedbackNeedsItsFlag) {
  // Feedback falls in the first slice and the creation in the second, so cancelling between the
  // two steps must leave `made` at 0.
  sl::setPlan(doc_, 0, {{sl::Op::Feedback, "Looking"}, {sl::Op::EndSlice}, {sl::Op::CreateElement, "P"}});
  StructLibOptions o = options(fake_, true);
  o.cancel = cancelProc;
  // Cancel and feedback carry data pointers of their own, apart from `clientData`.
  o.cancelData = &fake_;
  o.feedback = feedbackProc;
  o.feedbackData = &fake_;
  uint32_t handle = must<uint32_t>([&] { return S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); });
  void* data = nullptr;
  StructLibStepProc step = must<StructLibStepProc>([&] { return S(StructLibGetStepProc)(page_, handle, &data); });
  EXPECT_EQ(must<uint16_t>([&] { return step(data); }), 1);
  EXPECT_TRUE(fake_.feedback.empty());  // no flag, no feedback
  fake_.cancelAnswer = 1;
  EXPECT_EQ(must<uint16_t>([&] { return step(data); }), 1);
  // The callback no longer asks for a cancel, yet the next step must still create nothing: a
  // cancelled run stays cancelled.
  fake_.cancelAnswer = 0;
  EXPECT_EQ(must<uint16_t>([&] { return step(data); }), 1);
  EXPECT_EQ(fake_.made, 0);
  host::client::call([&] { S(StructLibEndInfer)(page_, &handle, nullptr); });

  o.feedbackGiven = 1;
  sl::setPlan(doc_, 0, {{sl::Op::Feedback, "Looking"}});
  EXPECT_EQ(must<uint16_t>([&] { return S(StructLibInferPage)(page_, &o); }), 1);
  EXPECT_EQ(fake_.feedback, std::vector<std::string>{"Looking"});
}

TEST_F(StructLibStandInTest, InjectedFaultsHitTheNextCallOfTheirSelectorOnly) {
  sl::setPlan(doc_, 0, {{sl::Op::CreateElement, "P"}});
  StructLibOptions o = options(fake_, true);
  BTFixedRect area{0, 0x10000 * 800, 0x10000 * 600, 0};
  BTFixedPoint point{0x10000 * 80, 0x10000 * 700};
  KelObj none = must<KelObj>([&] { return S(KelNewNull)(); });
  // Raises, each with its code, before anything is built.
  struct Row {
    // Also added to the base code, so each row raises a code of its own: selector 5 gives
    // 0x40000505.
    int32_t selector;
    std::function<void()> call;
  };
  // No run has this handle, so selectors 18 and 19 can be called without one and do not raise
  // unless a fault is injected.
  uint32_t unknown = 77;
  void* data = nullptr;
  std::vector<Row> rows = {
      {5, [&] { S(StructLibTableAtRect)(page_, &area, &o); }},
      {6, [&] { S(StructLibTableAtPoint)(page_, &point, &o); }},
      {9, [&] { S(StructLibInferPage)(page_, &o); }},
      {17, [&] { S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); }},
      {18, [&] { S(StructLibEndInfer)(page_, &unknown, nullptr); }},
      {19, [&] { S(StructLibGetStepProc)(page_, unknown, &data); }},
  };
  for (const Row& row : rows) {
    sl::injectFault(row.selector, sl::Fault::Raise, 0x40000500 + row.selector);
    EXPECT_EQ(raiseOf(row.call), 0x40000500 + row.selector) << row.selector;
    EXPECT_EQ(raiseOf(row.call), 0) << row.selector;  // once only
    // The second call of row 17 opens a run and throws its handle away. Ending handles 1 to 9
    // closes it, relying on unknown handles being ignored; otherwise the later checks for 0 open
    // runs would fail.
    host::client::call([&] {
      for (uint32_t h = 1; h < 10; ++h) S(StructLibEndInfer)(page_, &h, nullptr);
    });
  }
  EXPECT_EQ(fake_.made, 3);  // the second calls of 5, 6 and 9; the first ones raised before building
  // Answers of 0 and null.
  sl::injectFault(9, sl::Fault::Zero);
  EXPECT_EQ(must<uint16_t>([&] { return S(StructLibInferPage)(page_, &o); }), 0);
  sl::injectFault(17, sl::Fault::Zero);
  EXPECT_EQ(must<uint32_t>([&] { return S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); }), 0u);
  EXPECT_EQ(sl::openRuns(), 0);
  sl::injectFault(5, sl::Fault::Null);
  EXPECT_EQ(must<KelObj>([&] { return S(StructLibTableAtRect)(page_, &area, &o); }), none);
  // A real run is needed here, so that the null step function comes from the injected fault and
  // not from an unknown handle.
  uint32_t handle = must<uint32_t>([&] { return S(StructLibBeginInfer)(page_, &o, finishedProc, &fake_); });
  sl::injectFault(19, sl::Fault::Null);
  data = &fake_;
  EXPECT_EQ(must<StructLibStepProc>([&] { return S(StructLibGetStepProc)(page_, handle, &data); }), nullptr);
  EXPECT_EQ(data, nullptr);
  // 18 ends its run even when it raises.
  sl::injectFault(18, sl::Fault::Raise, 0x40000600);
  EXPECT_EQ(raiseOf([&] { S(StructLibEndInfer)(page_, &handle, nullptr); }), 0x40000600);
  EXPECT_EQ(sl::openRuns(), 0);
}

}  // namespace
