// Helpers of the tests of the background machinery: a host fixture that also
// checks cabinets and registrations, scripted consumers, test tasks and
// engines, and counting client procedures.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "host/dom/Cabinets.h"
#include "host/view/HostView.h"
#include "tasks/QormTask.h"

namespace qormtest {

class TaskHostTest : public TextHostTest {
 protected:
  void SetUp() override {
    TextHostTest::SetUp();
    cabinets_ = host::cabinets::live();
  }
  void TearDown() override {
    host::idleBusy(0);
    EXPECT_EQ(host::cabinets::live(), cabinets_) << "cabinets leaked";
    EXPECT_EQ(host::cabinets::badDestroys(), 0);
    EXPECT_EQ(host::idleLive(), expectedIdle_) << "idle registrations left";
    EXPECT_EQ(host::idleFrameImbalances(), 0);
    TextHostTest::TearDown();
  }
  long expectedIdle_ = 0;

 private:
  long cabinets_ = 0;
};

inline SmartPointer<ConfigurableCycleProvider> makeIdle() {
  return SmartPointer<ConfigurableCycleProvider>(new IdleCycleProvider);
}
inline SmartPointer<ConfigurableCycleProvider> makeSync() {
  return SmartPointer<ConfigurableCycleProvider>(new SyncCycleProvider);
}

// A consumer that logs its steps and runs what the test gives it.
class ScriptedConsumer : public StdCycleConsumer {
 public:
  ScriptedConsumer(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
  ~ScriptedConsumer() override { ++destroyed; }
  void cycles() override {
    ++steps;
    m_log->push_back(m_name);
    if (onStep) onStep(steps);
  }
  // Drops the consumer's share of its provider while staying attached.
  void dropProvider() { m_provider = SmartPointer<ConfigurableCycleProvider>(); }
  std::function<void(int step)> onStep;
  int steps = 0;
  static int destroyed;

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
};
inline int ScriptedConsumer::destroyed = 0;

// An engine that takes `steps` steps and then sends done (or failed), with
// progress notices at the steps the test names.
class ScriptedEngine : public QORMTaskEngine {
 public:
  explicit ScriptedEngine(int steps, bool fail = false) : m_steps(steps), m_fail(fail) {}
  void cycles() override {
    ++taken;
    if (onStep) onStep(taken);
    if (taken == m_steps) notify(m_fail ? kQormNoticeFailed : kQormNoticeDone, nullptr);
  }
  void userCancelled() override { ++cancelled; }
  void progress(BTText* text) { notify(kQormNoticeProgress, text); }
  std::function<void(int step)> onStep;
  int taken = 0;
  int cancelled = 0;

 private:
  int m_steps;
  bool m_fail;
};

// A task of a fixed duration over a scripted engine; the document is never read.
class TestTask : public QORMTask {
 public:
  TestTask(uint32_t duration, ScriptedEngine* engine) : QORMTask("test", nullptr), m_duration(duration) {
    m_engineRaw = engine;
    if (engine) setEngineAsConsumer(*engine);
  }
  ~TestTask() override { ++destroyed; }
  void start(const SmartPointer<ConfigurableCycleProvider>& provider) override { connect(provider); }
  uint32_t duration() override { return m_duration; }
  ScriptedEngine* scripted() const { return m_engineRaw; }
  QormTaskState state() const { return m_state; }
  static int destroyed;

 private:
  uint32_t m_duration;
  ScriptedEngine* m_engineRaw = nullptr;
};
inline int TestTask::destroyed = 0;

// What the client procedures saw.
struct ClientSpy {
  std::vector<std::string> calls;
  uint32_t cancelAnswer = 0;
  bool cancelRaises = false;
  bool initRaises = false;
  bool finishRaises = false;
  int finishes = 0;
  int32_t finishStatus = -1;
  QORMNode* finishResult = nullptr;
  std::function<void()> onFinish;
  std::function<void(BTText*)> onFeedback;
};

void spyBegin(void* data);
void spyDuration(uint32_t total, void* data);
void spyValue(uint32_t value, void* data);
uint32_t spyCancel(void* data);
void spyInit(void* data);
void spyFeedback(int16_t kind, BTText* text, int32_t page, uint32_t current, uint32_t total, void* data);
void spyFinish(int32_t status, QORMNode* result, void* data);

inline BTProgressMonitor spyMonitor() {
  BTProgressMonitor m{};
  m.size = sizeof(BTProgressMonitor);
  m.beginOperation = &spyBegin;
  m.setDuration = &spyDuration;
  m.setCurrValue = &spyValue;
  return m;
}

// Fills a cabinet with the spy's procedures, by the keys and type names a
// task reads.
struct CabinetBuilder {
  BTCabinet* cab = host::cabinets::make();
  CabinetBuilder& cancel(ClientSpy* spy, const char* type = "QRMCommandCancelProc") {
    host::cabinets::putProc(cab, "QRMCancelProc", type, &spyCancel);
    host::cabinets::putPointer(cab, "QRMCancelData", "void*", spy);
    return *this;
  }
  CabinetBuilder& monitor(BTProgressMonitor* m, ClientSpy* spy) {
    host::cabinets::putPointer(cab, "QRMMonitor", "BTProgressMonitor", m);
    host::cabinets::putPointer(cab, "QRMMonitorData", "void*", spy);
    return *this;
  }
  CabinetBuilder& feedback(ClientSpy* spy) {
    host::cabinets::putProc(cab, "QRMFeedbackProc", "QRMCommandFeedbackProc", &spyFeedback);
    host::cabinets::putPointer(cab, "QRMFeedbackData", "void*", spy);
    return *this;
  }
  CabinetBuilder& init(ClientSpy* spy) {
    host::cabinets::putProc(cab, "QRMInitProc", "QRMCommandInitProc", &spyInit);
    host::cabinets::putPointer(cab, "QRMInitData", "void*", spy);
    return *this;
  }
  CabinetBuilder& finish(ClientSpy* spy) {
    host::cabinets::putProc(cab, "QRMFinishProc", "QRMCommandFinishProc", &spyFinish);
    host::cabinets::putPointer(cab, "QRMFinishData", "void*", spy);
    return *this;
  }
  // Destroys the cabinet (through the host slot, as its owner would).
  void destroy();
};

}  // namespace qormtest
