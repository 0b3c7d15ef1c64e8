// Tasks and engines: pass counting, cancel, progress monitors, feedback and
// init procedures from the task cabinet.
#include <gtest/gtest.h>

#include "foundation/HostFrame.h"
#include "tasks/TaskTestSupport.h"

using namespace qormtest;

namespace {

typedef std::vector<std::string> Log;

class TaskTest : public TaskHostTest {
 protected:
  // A task over an engine of `steps` steps, wrapped once, finishing into spy_.
  SmartPointer<QORMTask> makeTask(uint32_t duration, int steps, bool fail = false) {
    engine_ = new ScriptedEngine(steps, fail);
    task_ = new TestTask(duration, engine_);
    SmartPointer<QORMTask> task(task_);
    task->registerFinishProc(&spyFinish, &finish_);
    return task;
  }
  // Runs idle passes, noting the pass of each finish call.
  int passOfFinish(int cap = 20) {
    for (int pass = 1; pass <= cap && host::idleLive() > 0; ++pass) {
      host::runIdlePass();
      if (finish_.finishes) return pass;
    }
    return -1;
  }
  // The task reads the cabinet, which its owner then destroys.
  static void setUpFrom(const SmartPointer<QORMTask>& task, CabinetBuilder& cab) {
    task->setUpFromCab(cab.cab);
    cab.destroy();
  }
  ScriptedEngine* engine_ = nullptr;
  TestTask* task_ = nullptr;
  ClientSpy finish_;
  ClientSpy spy_;
};

TEST_F(TaskTest, TheFinishComesOnePassAfterTheEnginesLastNotice) {
  for (bool fail : {false, true}) {
    finish_ = ClientSpy{};
    SmartPointer<QORMTask> task = makeTask(4, 3, fail);
    task->start(makeIdle());
    EXPECT_EQ(passOfFinish(), 4) << fail;  // the engine ends in pass 3
    EXPECT_EQ(finish_.finishStatus, fail ? kQormCommandFailed : kQormCommandDone);
    EXPECT_EQ(finish_.finishResult, nullptr);
    EXPECT_FALSE(task->attached());
    EXPECT_FALSE(task_->engine()->attached());
    host::runIdleUntilQuiet(5);
  }
}

TEST_F(TaskTest, CancelAnswersCountByTheirLow16Bits) {
  struct Row {
    uint32_t answer;
    bool raises;
    bool cancels;
  } rows[] = {{0, false, false}, {1, false, true}, {0x10000, false, false}, {0x10001, false, true}, {0, true, true}};
  for (const Row& r : rows) {
    spy_ = ClientSpy{};
    finish_ = ClientSpy{};
    spy_.cancelAnswer = r.answer;
    spy_.cancelRaises = r.raises;
    SmartPointer<QORMTask> task = makeTask(5, 5);
    CabinetBuilder cab;
    cab.cancel(&spy_);
    setUpFrom(task, cab);
    task->start(makeIdle());
    host::runIdlePass();
    EXPECT_EQ(task_->state() == kQormTaskCancelled, r.cancels) << r.answer;
    if (r.cancels) {
      // The engine heard of it and left in the same step; the task ends next.
      EXPECT_EQ(engine_->cancelled, 1);
      EXPECT_FALSE(engine_->attached());
      EXPECT_EQ(engine_->taken, 0);
      host::runIdlePass();
      EXPECT_EQ(finish_.finishStatus, kQormCommandCancelled);
      EXPECT_EQ(spy_.calls, Log{"cancel"});  // never asked again
    }
    task->deconnect();
    host::runIdleUntilQuiet(5);
  }
}

TEST_F(TaskTest, AnEndedTaskNeverAsksItsCancelProcedureAgain) {
  SmartPointer<QORMTask> task = makeTask(2, 1);
  task->registerCancelProc(&spyCancel, &spy_);
  task->start(makeIdle());
  host::runIdlePass();  // cancel asked once; the engine ends
  EXPECT_EQ(task_->state(), kQormTaskDone);
  EXPECT_FALSE(task->defaultCancel());
  host::runIdleUntilQuiet(5);
  EXPECT_EQ(spy_.calls, Log{"cancel"});
  EXPECT_EQ(finish_.finishStatus, kQormCommandDone);
}

TEST_F(TaskTest, ACancelEntryOfAnotherTypeIsNoCancelAndItsDataIsNotRead) {
  SmartPointer<QORMTask> task = makeTask(2, 1);
  CabinetBuilder cab;
  cab.cancel(&spy_, "QRMCommandFinishProc");
  setUpFrom(task, cab);
  EXPECT_TRUE(host::cabinets::wasRead("QRMCancelProc"));
  EXPECT_FALSE(host::cabinets::wasRead("QRMCancelData"));
  EXPECT_FALSE(task->cancel());
  EXPECT_TRUE(spy_.calls.empty());
}

TEST_F(TaskTest, MonitorsAreSetUpForANonZeroDurationAndTickFromZero) {
  for (uint32_t duration : {3u, 0u}) {
    spy_ = ClientSpy{};
    BTProgressMonitor monitor = spyMonitor();
    SmartPointer<QORMTask> task = makeTask(duration, 3);
    CabinetBuilder cab;
    cab.monitor(&monitor, &spy_);
    setUpFrom(task, cab);
    EXPECT_FALSE(host::cabinets::wasRead("QRMFeedbackData"));
    task->start(makeIdle());
    host::runIdleUntilQuiet(10);
    Log want = {"value 0", "value 1", "value 2"};
    if (duration) want.insert(want.begin(), {"begin", "total 3", "value 0"});
    EXPECT_EQ(spy_.calls, want) << duration;
    EXPECT_EQ(task_->total(), duration);
  }
}

TEST_F(TaskTest, FeedbackDeliversEachNoticeTextOnceAndNullOtherwise) {
  SmartPointer<QORMTask> task = makeTask(7, 4);
  engine_->onStep = [this](int step) {
    if (step == 1) {
      BTText* t = BTTextNewFromPDText("one");
      engine_->progress(t);  // the text stays the engine's
      BTTextDestroy(t);
    }
    if (step == 2) engine_->progress(nullptr);
  };
  CabinetBuilder cab;
  cab.feedback(&spy_);
  setUpFrom(task, cab);
  task->setCurrentPageNum(5);
  task->start(makeIdle());
  host::runIdleUntilQuiet(10);
  // No monitor: current stays 0; total is the duration.
  EXPECT_EQ(spy_.calls, (Log{"feedback 0 null 5 0/7", "feedback 0 one 5 0/7", "feedback 0 null 5 0/7",
                             "feedback 0 null 5 0/7"}));
}

TEST_F(TaskTest, TheInitProcedureRunsOnceAlsoWhenItRaises) {
  for (bool raises : {false, true}) {
    spy_ = ClientSpy{};
    spy_.initRaises = raises;
    SmartPointer<QORMTask> task = makeTask(1, 1);
    CabinetBuilder cab;
    cab.init(&spy_);
    setUpFrom(task, cab);
    task->start(makeIdle());
    task->handleInit();
    host::runIdleUntilQuiet(10);
    EXPECT_EQ(spy_.calls, Log{"init"});
  }
}

TEST_F(TaskTest, AHandlerThatForwardsLeavesProgressTextsAndPagesToItsTarget) {
  SmartPointer<QORMTask> target = makeTask(5, 1);
  BTProgressMonitor monitor = spyMonitor();
  CabinetBuilder cab;
  cab.monitor(&monitor, &spy_).feedback(&spy_);
  setUpFrom(target, cab);
  spy_.calls.clear();
  TestTask sub(2, nullptr);
  ClientSpy own;
  sub.registerFeedbackProc(&spyFeedback, &own);
  sub.forwardCalls(target.get());
  sub.setCurrentPageNum(3);
  BTText* t = BTTextNewFromPDText("sub");
  sub.setText(CBTText(t));
  BTTextDestroy(t);
  sub.tick();  // progress goes to the target; the forwarding handler gives no feedback
  EXPECT_TRUE(own.calls.empty());
  target->tick();
  EXPECT_EQ(spy_.calls, (Log{"value 0", "value 1", "feedback 0 sub 3 2/5"}));
}

TEST_F(TaskTest, ANestedPassFromTheFeedbackProcedureDoesNotStepTheTaskTwice) {
  SmartPointer<ConfigurableCycleProvider> provider = makeSync();
  SmartPointer<QORMTask> task = makeTask(3, 2);
  BTProgressMonitor monitor = spyMonitor();
  CabinetBuilder cab;
  cab.monitor(&monitor, &spy_).feedback(&spy_);
  setUpFrom(task, cab);
  int nested = 0;
  spy_.onFeedback = [&](BTText*) {
    if (nested++ == 0) provider->cycles();  // the task refuses the nested step
  };
  task->start(provider);
  EXPECT_EQ(finish_.finishStatus, kQormCommandDone);
  // Set-up, then one tick per step of the task: pass 1 (with the nested
  // pass inside its feedback, where only the engine stepped) and pass 2.
  EXPECT_EQ(spy_.calls, (Log{"begin", "total 3", "value 0", "value 0", "feedback 0 null -1 1/3", "value 1",
                             "feedback 0 null -1 2/3"}));
  EXPECT_EQ(engine_->taken, 2);
}

}  // namespace
