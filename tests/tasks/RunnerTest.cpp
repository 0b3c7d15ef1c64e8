// The task runner: finish procedures from the cabinet, the completion one
// pass after the task, synchronous runs, and runs after failures.
#include <gtest/gtest.h>

#include "foundation/HostFrame.h"
#include "tasks/TaskTestSupport.h"

using namespace qormtest;

namespace {

// A marker address that is only compared as a pointer here, so no node has to exist behind it.
QORMNode* const kResult = reinterpret_cast<QORMNode*>(0x5000);

// An owner whose completion reports its result, null after a failure or a cancel.
class TestOwner : public QORMTaskRunnnerMixIn {
 public:
  // Runs as the completion, one pass after the task has ended. The count goes up before finish,
  // because the client's finish procedure may delete this owner; after that call no member may be
  // touched.
  bool cleanUpCallback() override {
    ++cleanUps;
    finish(m_status == kQormCommandDone ? kResult : nullptr);
    return true;
  }
  // The functor keeps a bare this, so the owner must stay alive until its completion has run.
  SmartPointer<FunctorBase> completion() {
    return SmartPointer<FunctorBase>(new ClassFunctor<TestOwner>(&TestOwner::cleanUpCallback, this));
  }
  int cleanUps = 0;
};

class RunnerTest : public TaskHostTest {
 protected:
  // The task takes the engine with it when it goes, so engine_ is good only while that task lives.
  // For steps = 3 the engine gets 3 and the task 4, which fits the idle test below: the engine
  // fails in pass 3 and the task ends in pass 4.
  SmartPointer<QORMTask> makeTask(int steps, bool fail = false) {
    engine_ = new ScriptedEngine(steps, fail);
    return SmartPointer<QORMTask>(new TestTask(steps + 1, engine_));
  }
  void run(TestOwner& owner, const SmartPointer<QORMTask>& task, const SmartPointer<ConfigurableCycleProvider>& p,
           bool useCabinet = true) {
    owner.runTask(task, p, owner.completion(), useCabinet, cab_.cab);
  }
  ScriptedEngine* engine_ = nullptr;
  ClientSpy spy_;
  CabinetBuilder cab_;
  void SetUp() override {
    TaskHostTest::SetUp();
    cab_.cab = host::cabinets::make();  // the fixture's own was made before the host reset
  }
  // Undoes SetUp in reverse: the cabinet goes before the base fixture is torn down.
  void TearDown() override {
    if (cab_.cab) cab_.destroy();
    TaskHostTest::TearDown();
  }
};

// No host pass is run here: the synchronous provider takes the task and then the completion
// through their steps before runTask returns.
TEST_F(RunnerTest, ASynchronousRunReturnsFinishedWithItsFinishCalledOnce) {
  cab_.finish(&spy_);
  TestOwner owner;
  run(owner, makeTask(2), makeSync());
  EXPECT_EQ(owner.m_runnerState, kQormRunnerFinished);
  EXPECT_EQ(spy_.finishes, 1);
  EXPECT_EQ(spy_.finishStatus, kQormCommandDone);
  EXPECT_EQ(spy_.finishResult, kResult);
  EXPECT_EQ(owner.cleanUps, 1);
}

// With N = 3, passes 1 to 3 belong to the engine, pass 4 ends the task and pass 5 calls the finish
// procedure. The runner must refuse new work in between, or a second run could replace the
// completion still waiting.
TEST_F(RunnerTest, AnIdleRunFinishesTwoPassesAfterTheLastNoticeAndStaysBusyBetween) {
  cab_.finish(&spy_);
  TestOwner owner;
  run(owner, makeTask(3, true), makeIdle());
  EXPECT_EQ(owner.m_runnerState, kQormRunnerRunning);
  for (int pass = 1; pass <= 3; ++pass) host::runIdlePass();  // the engine fails in pass 3
  EXPECT_EQ(spy_.finishes, 0);
  host::runIdlePass();  // pass N+1: the task ends, the completion is scheduled
  EXPECT_EQ(owner.m_runnerState, kQormRunnerFinishing);
  EXPECT_FALSE(owner.runnerAvailable());
  EXPECT_EQ(spy_.finishes, 0);
  host::runIdlePass();  // pass N+2
  EXPECT_EQ(spy_.finishes, 1);
  EXPECT_EQ(spy_.finishStatus, kQormCommandFailed);
  EXPECT_EQ(spy_.finishResult, nullptr);
  EXPECT_TRUE(owner.runnerAvailable());
  // The completion left in its own step, so that pass stopped the provider.
  EXPECT_EQ(host::idleLive(), 0);
}

TEST_F(RunnerTest, ASecondRunReusesTheCompletionConsumerAndDropsTheFirstTask) {
  cab_.finish(&spy_);
  TestOwner owner;
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  int destroyed = TestTask::destroyed;
  run(owner, makeTask(1), p);
  host::runIdleUntilQuiet(10);
  ForwardingCycleConsumer* forwarder = owner.m_forwarder.get();
  ASSERT_NE(forwarder, nullptr);
  // The owner still holds the finished task; starting the next run is what lets it go.
  EXPECT_EQ(TestTask::destroyed, destroyed);
  run(owner, makeTask(1), p);
  EXPECT_EQ(TestTask::destroyed, destroyed + 1);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(owner.m_forwarder.get(), forwarder);
  EXPECT_EQ(spy_.finishes, 2);
  EXPECT_EQ(owner.cleanUps, 2);
}

void otherFinish(int32_t, QORMNode*, void* data) { ++*static_cast<int*>(data); }

// Three runs on one owner: cabinet ignored, cabinet without a procedure, cabinet with one. The
// first two reach otherFinish, and the third replaces it, so others stays at 2.
TEST_F(RunnerTest, AFinishProcedureStaysUnlessTheCabinetGivesAnother) {
  TestOwner owner;
  int others = 0;
  owner.m_finishProc = &otherFinish;
  owner.m_finishData = &others;
  SmartPointer<ConfigurableCycleProvider> p = makeSync();
  cab_.finish(&spy_);
  run(owner, makeTask(1), p, false);  // the cabinet is not used
  EXPECT_EQ(others, 1);
  CabinetBuilder empty;
  owner.runTask(makeTask(1), p, owner.completion(), true, empty.cab);
  // The synchronous run is already over, so the cabinet can go.
  empty.destroy();
  EXPECT_EQ(others, 2);
  EXPECT_EQ(spy_.finishes, 0);
  run(owner, makeTask(1), p);
  EXPECT_EQ(spy_.finishes, 1);
  EXPECT_EQ(others, 2);
}

// The second run shows that the raise did not leave the runner busy.
TEST_F(RunnerTest, ARaisingFinishProcedureIsContained) {
  cab_.finish(&spy_);
  spy_.finishRaises = true;
  TestOwner owner;
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  run(owner, makeTask(1), p);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(spy_.finishes, 1);
  EXPECT_EQ(host::idleCallbackRaises(), 0);
  spy_.finishRaises = false;
  run(owner, makeTask(1), p);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(spy_.finishes, 2);
  EXPECT_EQ(owner.m_runnerState, kQormRunnerFinished);
}

TEST_F(RunnerTest, AFailedStartLeavesTheRunnerAsItWas) {
  TestOwner owner;
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  SmartPointer<QORMTask> task = makeTask(1);
  // Made before allocation starts failing, so that the failure falls inside runTask and not in
  // building its arguments.
  SmartPointer<FunctorBase> completion = owner.completion();
  host::failAllocAfter(0);  // attaching the task cannot grow the consumer list
  EXPECT_THROW(owner.runTask(task, p, completion, false, nullptr), std::bad_alloc);
  host::failAllocAfter(-1);
  EXPECT_EQ(owner.m_runnerState, kQormRunnerIdle);
  EXPECT_TRUE(owner.runnerAvailable());
  task = SmartPointer<QORMTask>();
  cab_.finish(&spy_);
  run(owner, makeTask(1), p);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(spy_.finishes, 1);
}

TEST_F(RunnerTest, ACompletionThatCannotBeScheduledStillFreesTheRunner) {
  TestOwner owner;
  // Sets up by hand the state of a run in progress, so that taskFinishCB can be called directly,
  // with no task, and meets the failure while scheduling the completion.
  owner.m_provider = makeIdle();
  owner.m_completion = owner.completion();
  owner.m_runnerState = kQormRunnerRunning;
  host::failAllocAfter(0);  // the completion consumer cannot join the provider's list
  EXPECT_THROW(QORMTaskRunnnerMixIn::taskFinishCB(kQormCommandDone, nullptr, &owner), std::bad_alloc);
  host::failAllocAfter(-1);
  EXPECT_EQ(owner.m_runnerState, kQormRunnerFinished);
  EXPECT_FALSE(owner.m_forwarder);
  cab_.finish(&spy_);
  run(owner, makeTask(1), owner.m_provider);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(spy_.finishes, 1);
}

// Works because runTask has long returned when the idle pass calls the finish procedure; in a
// synchronous run it would still be on the stack of the deleted owner. The local p keeps the
// provider alive after the owner's share is gone.
TEST_F(RunnerTest, AnIdleRunsFinishProcedureMayDeleteTheOwner) {
  cab_.finish(&spy_);
  auto* owner = new TestOwner;
  spy_.onFinish = [&] { delete owner; };
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  run(*owner, makeTask(2), p);
  host::runIdleUntilQuiet(10);
  EXPECT_EQ(spy_.finishes, 1);
}

}  // namespace
