// Cycle providers and consumers: pass order, snapshots, stopping, the idle
// procedure's registrations and the synchronous provider's nested loops.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/HostFrame.h"
#include "hft/VellView.h"
#include "tasks/TaskTestSupport.h"

using namespace qormtest;

namespace {

typedef std::vector<std::string> Log;

class ProviderTest : public TaskHostTest {};

// Steps of the scripted run: A attaches D and detaches C on its first step;
// B throws on its first step; everyone detaches itself after two steps.
struct ScriptedRun {
  Log log;
  std::unique_ptr<ScriptedConsumer> a, b, c, d;
  explicit ScriptedRun(const SmartPointer<ConfigurableCycleProvider>& p) {
    a = std::make_unique<ScriptedConsumer>("A", &log);
    b = std::make_unique<ScriptedConsumer>("B", &log);
    c = std::make_unique<ScriptedConsumer>("C", &log);
    d = std::make_unique<ScriptedConsumer>("D", &log);
    for (ScriptedConsumer* x : {a.get(), b.get(), c.get(), d.get()}) {
      x->onStep = [x, this, p](int step) {
        if (x == a.get() && step == 1) {
          d->attach(p);
          c->detach();
        }
        if (step == 2) x->detach();
        if (x == b.get() && step == 1) throw std::runtime_error("step");
      };
    }
  }
};

const Log kScriptedSteps = {"A", "B", "A", "B", "D", "D"};

TEST_F(ProviderTest, BothProvidersStepInAttachmentOrderOverASnapshot) {
  {
    SmartPointer<ConfigurableCycleProvider> p = makeIdle();
    ScriptedRun run(p);
    run.a->attach(p);
    run.b->attach(p);
    run.c->attach(p);
    // A second registration leaves one entry; an unknown consumer's removal does nothing.
    p->registerForCycles(*run.a);
    p->unregisterForCycles(*run.d);
    EXPECT_EQ(p->consumerCount(), 3u);
    EXPECT_EQ(host::idleRegistrations(), 1);
    // The third pass ends with nobody attached, so it stops the provider.
    EXPECT_EQ(host::runIdleUntilQuiet(10), 3);
    EXPECT_EQ(run.log, kScriptedSteps);
    EXPECT_EQ(host::idleRemovals(), 1);
    EXPECT_FALSE(p->started());
  }
  {
    SmartPointer<ConfigurableCycleProvider> p = makeSync();
    ScriptedRun run(p);
    run.a->attach(p);
    run.b->attach(p);
    run.c->attach(p);
    p->requestCycles();
    EXPECT_EQ(run.log, kScriptedSteps);
    EXPECT_FALSE(p->started());
    EXPECT_EQ(p->consumerCount(), 0u);
  }
}

TEST_F(ProviderTest, IdleProviderRegistersOncePerBurstAndHonoursTheBusyAnswer) {
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  auto* idle = static_cast<IdleCycleProvider*>(p.get());
  Log log;
  ScriptedConsumer a("A", &log);
  a.attach(p);
  EXPECT_EQ(host::idleRegistrations(), 1);
  EXPECT_EQ(idle->callbackId(), 0u);
  // The low 16 bits of the busy answer skip the pass: no step, no wasted pass.
  host::idleBusy(1);
  host::runIdlePass();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(host::idleLive(), 1);
  host::idleBusy(0x10000);
  host::runIdlePass();
  EXPECT_EQ(log, Log{"A"});
  host::idleBusy(0);
  a.detach();
  host::runIdlePass();  // wasted: the provider stops from inside its callback
  EXPECT_EQ(host::idleRemovals(), 1);
  EXPECT_EQ(host::idleLive(), 0);
  EXPECT_EQ(host::idleUnmatchedRemovals(), 0);
  a.attach(p);
  EXPECT_EQ(host::idleRegistrations(), 2);
  EXPECT_EQ(idle->callbackId(), 1u);
  a.detach();
  EXPECT_EQ(host::runIdleUntilQuiet(5), 1);
}

TEST_F(ProviderTest, NestedSynchronousLoopsFinishEveryoneAndLaterAttachmentsKeepTheOuterLoop) {
  for (bool attachAfter : {false, true}) {
    SmartPointer<ConfigurableCycleProvider> p = makeSync();
    Log log;
    ScriptedConsumer x("X", &log), y("Y", &log), w("W", &log);
    x.onStep = [&](int) {
      x.detach();
      p->requestCycles();
      if (attachAfter) w.attach(p);
    };
    y.onStep = [&](int step) {
      if (step == 2) y.detach();
    };
    w.onStep = [&](int) { w.detach(); };
    x.attach(p);
    y.attach(p);
    p->requestCycles();
    EXPECT_EQ(log, attachAfter ? (Log{"X", "Y", "Y", "W"}) : (Log{"X", "Y", "Y"}));
    EXPECT_EQ(p->consumerCount(), 0u);
  }
}

TEST_F(ProviderTest, ConsumersOfADeadProviderNeverCallIt) {
  Log log;
  ScriptedConsumer a("A", &log);
  {
    SmartPointer<ConfigurableCycleProvider> p = makeSync();
    a.attach(p);
    a.dropProvider();
  }  // the provider goes while A is still attached to it
  EXPECT_TRUE(a.providerDead());
  a.detach();  // under ASan a call into the dead provider would be caught here
  EXPECT_FALSE(a.attached());
}

TEST_F(ProviderTest, ADeletedConsumerIsNeverSteppedAgain) {
  SmartPointer<ConfigurableCycleProvider> p = makeSync();
  Log log;
  int before = ScriptedConsumer::destroyed;
  auto* a = new ScriptedConsumer("A", &log);
  auto* b = new ScriptedConsumer("B", &log);
  a->onStep = [&](int) {
    delete b;
    b = nullptr;
    a->detach();
  };
  a->attach(p);
  b->attach(p);
  p->requestCycles();
  EXPECT_EQ(log, Log{"A"});
  EXPECT_EQ(ScriptedConsumer::destroyed, before + 1);
  delete a;
}

TEST_F(ProviderTest, ATaskWhoseLastShareGoesInAnotherConsumersStepIsDeletedOnce) {
  SmartPointer<ConfigurableCycleProvider> p = makeSync();
  int before = TestTask::destroyed;
  auto* engine = new ScriptedEngine(100);
  SmartPointer<QORMTask> held(new TestTask(1, engine));
  Log log;
  ScriptedConsumer dropper("drop", &log);
  dropper.onStep = [&](int) {
    held = SmartPointer<QORMTask>();  // the task and its engine go, mid-pass
    dropper.detach();
  };
  dropper.attach(p);
  static_cast<TestTask*>(held.get())->connect(p);
  // Neither the task nor its engine was stepped after it went (ASan would
  // catch the step).
  EXPECT_EQ(TestTask::destroyed, before + 1);
  EXPECT_EQ(p->consumerCount(), 0u);
}

struct RecordSpy {
  IdleCallBackObj* obj;
  unsigned long other = 0;
  std::vector<unsigned long> called;
};

void firstRecord(void* data, unsigned long id) {
  auto* s = static_cast<RecordSpy*>(data);
  s->called.push_back(id);
  s->obj->unRegisterCallBack(s->other);
}
void secondRecord(void* data, unsigned long id) { static_cast<RecordSpy*>(data)->called.push_back(id); }

TEST_F(ProviderTest, AnIdleRecordRemovedByAnEarlierOneIsNotCalled) {
  auto* obj = new IdleCallBackObj;
  RecordSpy spy{obj};
  unsigned long first = 0;
  ASSERT_TRUE(obj->registerCallBack(&firstRecord, &spy, first));
  ASSERT_TRUE(obj->registerCallBack(&secondRecord, &spy, spy.other));
  EXPECT_EQ(host::idleRegistrations(), 1);  // one host procedure for both records
  host::runIdlePass();
  EXPECT_EQ(spy.called, std::vector<unsigned long>{first});
  EXPECT_EQ(obj->recordCount(), 1u);
  delete obj;
  EXPECT_EQ(host::idleLive(), 0);
}

TEST_F(ProviderTest, ARefusedIdleRegistrationIsRetriedByTheNextAttach) {
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  auto* idle = static_cast<IdleCycleProvider*>(p.get());
  Log log;
  ScriptedConsumer a("A", &log), b("B", &log);
  host::injectRaise("VellView", 39, 0x5151, 1);
  a.attach(p);
  EXPECT_EQ(host::idleLive(), 0);
  EXPECT_FALSE(idle->idleObject()->registered());
  EXPECT_FALSE(p->started());
  b.attach(p);
  EXPECT_EQ(host::idleLive(), 1);
  host::runIdlePass();
  EXPECT_EQ(log, (Log{"A", "B"}));
  a.detach();
  b.detach();
  EXPECT_EQ(host::runIdleUntilQuiet(5), 1);
}

TEST_F(ProviderTest, ARaisingIdleRemovalLeavesTheObjectUnregistered) {
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  auto* idle = static_cast<IdleCycleProvider*>(p.get());
  Log log;
  ScriptedConsumer a("A", &log);
  a.attach(p);
  a.detach();
  host::injectRaise("VellView", 40, 0x5252, 1);
  host::runIdlePass();  // the wasted pass stops the provider; the removal raises
  EXPECT_FALSE(idle->idleObject()->registered());
  EXPECT_EQ(host::frameDepth(), 0);
  // The host still holds the registration; remove it as the host would.
  HostProc cb = idle->idleObject()->hostCallback();
  void* obj = idle->idleObject();
  inHostFrame([&] { VellViewUnregisterIdleProc(cb, obj); });
}

TEST_F(ProviderTest, ExhaustedMemoryInAPassEscapesNothing) {
  SmartPointer<ConfigurableCycleProvider> p = makeIdle();
  Log log;
  ScriptedConsumer a("A", &log);
  a.attach(p);
  host::failAllocAfter(0);
  EXPECT_EQ(host::runIdlePass(), 1);
  host::failAllocAfter(-1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(host::idleCallbackRaises(), 0);
  host::runIdlePass();
  EXPECT_EQ(log, Log{"A"});
  a.detach();
  host::runIdleUntilQuiet(5);
}

}  // namespace
