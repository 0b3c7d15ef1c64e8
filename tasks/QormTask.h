// Tasks, their engines and the task runner of documents and pages. A task
// carries the client's procedures (init, progress monitor, feedback, cancel,
// finish) and tests for cancel on each step; its engine does the work, one
// state per step, and reports to its task by notices. The runner starts one
// task at a time and turns its end into a completion call one pass later.
#pragma once

#include <set>

#include "dom/QormNode.h"
#include "foundation/CBTText.h"
#include "foundation/CErr.h"
#include "hft/BTExtra.h"
#include "tasks/QRMCycleProvider.h"
#include "tasks/SmartPointer.h"

class QORMDocument;

enum ActionNotice : uint32_t {
  kQormNoticeFailed = 0,
  kQormNoticeDone = 1,
  kQormNoticeProgress = 2,
};

enum QormTaskState : uint32_t {
  kQormTaskRunning = 0,
  kQormTaskDone = 2,
  kQormTaskCancelled = 3,
  kQormTaskFailed = 4,
};

enum QormRunnerState : uint32_t {
  kQormRunnerIdle = 0,
  kQormRunnerRunning = 1,
  kQormRunnerFinishing = 3,
  kQormRunnerFinished = 4,
};

enum QormCommandStatus : int32_t {
  kQormCommandNone = 0,
  kQormCommandDone = 1,
  kQormCommandFailed = 2,
  kQormCommandCancelled = 3,
};

// The client's finish procedure, from "QRMFinishProc" in the task cabinet.
// The result is null after a failure or a cancel. The procedure may release
// the model (and so the runner) only when the run was a background one: the
// owner of a synchronous request still reads its result after the call. The
// cancel, init, monitor and feedback procedures must never release the model.
typedef void (*QRMCommandFinishProc)(int32_t status, QORMNode* result, void* data);

// ---- notices ------------------------------------------------------------------

class PublisherMixIn;

class QORMLeaks {};

class SubscriberMixIn : public QORMLeaks {
 public:
  virtual ~SubscriberMixIn() {}
  virtual void update(PublisherMixIn* publisher, ActionNotice notice, BTText* text) = 0;
  virtual uint16_t getOwner() const = 0;
};

class PublisherMixIn : public QORMLeaks {
 public:
  virtual ~PublisherMixIn() {}
  virtual void subscribe(SubscriberMixIn* subscriber) = 0;
  virtual void unsubscribe(SubscriberMixIn* subscriber) = 0;
  virtual void notify(ActionNotice notice, BTText* text) = 0;
  virtual void setNotifyEnabled(bool) {}
  virtual bool getNotifyEnabled() const { return false; }
};

class QORMActionSubscriber : public SubscriberMixIn {
 public:
  typedef void (*Proc)(ActionNotice notice, BTText* text, void* data);
  QORMActionSubscriber(uint16_t owner, Proc proc, void* data) : m_owner(owner), m_proc(proc), m_data(data) {}
  void update(PublisherMixIn* publisher, ActionNotice notice, BTText* text) override;
  uint16_t getOwner() const override { return m_owner; }

 protected:
  uint16_t m_owner;
  Proc m_proc;
  void* m_data;
};

class QORMActionPublisher : public PublisherMixIn {
 public:
  void subscribe(SubscriberMixIn* subscriber) override;
  void unsubscribe(SubscriberMixIn* subscriber) override;
  void notify(ActionNotice notice, BTText* text) override;
  void setNotifyEnabled(bool on) override { m_enabled = on; }
  bool getNotifyEnabled() const override { return m_enabled; }
  SubscriberMixIn* findSubscriber(uint16_t owner) const;

 private:
  std::set<SubscriberMixIn*, std::less<SubscriberMixIn*>, CmiAllocator<SubscriberMixIn*>> m_subscribers;
  bool m_enabled = true;
};

// ---- the client's procedures of a task ------------------------------------------

class QORMCallbackHandlerMixIn {
 public:
  QORMCallbackHandlerMixIn();
  virtual ~QORMCallbackHandlerMixIn() {}
  virtual void setUpFromCab(BTCabinet* cabinet);
  virtual uint32_t duration() = 0;

  void registerProgMonitor(BTProgressMonitor* monitor, void* data);
  void registerFeedbackProc(QRMCommandFeedbackProc proc, void* data) {
    m_feedbackProc = proc;
    m_feedbackData = data;
  }
  void registerInitProc(QRMCommandInitProc proc, void* data) {
    m_initProc = proc;
    m_initData = data;
  }
  void forwardCalls(QORMCallbackHandlerMixIn* target) { m_forward = target; }
  void handleProgress();
  void handleFeedback();
  void handleInit();
  void setCurrentPageNum(long page);
  void setText(const CBTText& text);

  uint32_t current() const { return m_current; }
  uint32_t total() const { return m_total; }
  int32_t pageNum() const { return m_pageNum; }
  const CBTText& statusText() const { return m_statusText; }

 protected:
  QORMCallbackHandlerMixIn* m_forward = nullptr;
  BTProgressMonitor* m_monitor = nullptr;
  void* m_monitorData = nullptr;
  QRMCommandInitProc m_initProc = nullptr;
  void* m_initData = nullptr;
  QRMCommandFeedbackProc m_feedbackProc = nullptr;
  void* m_feedbackData = nullptr;
  uint32_t m_current = 0;
  int32_t m_pageNum = -1;
  CBTText m_statusText;
  uint32_t m_total = 0;
};

// ---- tasks and engines ------------------------------------------------------------

class QORMTaskEngine;

class QORMTask : public QORMActionSubscriber, public StdCycleConsumer, public QORMCallbackHandlerMixIn {
 public:
  QORMTask(const char* name, QORMDocument* document);
  ~QORMTask() override;

  virtual void start(const SmartPointer<ConfigurableCycleProvider>& provider) = 0;
  void setUpFromCab(BTCabinet* cabinet) override;
  virtual QormTaskState status() const { return m_state; }
  void cycles() override;

  static void taskEventProc(ActionNotice notice, BTText* text, void* task);
  void registerCancelProc(QRMCommandCancelProc proc, void* data);
  void registerCancelProc(const SmartPointer<FunctorBase>& call);
  void setCancelHandler(const SmartPointer<FunctorBase>& call);
  void registerFinishProc(QRMCommandFinishProc proc, void* data) {
    m_finishProc = proc;
    m_finishData = data;
  }
  void setEngineAsConsumer(QORMTaskEngine& engine);
  void setConsumer(const SmartPointer<StdCycleConsumer>& engine);
  void connect(const SmartPointer<ConfigurableCycleProvider>& provider);
  void deconnect();
  bool defaultCancel();
  bool cancel();
  void tick();

  QormCommandStatus commandStatus() const { return m_status; }
  QORMDocument* document() const { return m_document; }
  const SmartPointer<StdCycleConsumer>& engine() const { return m_engine; }

 protected:
  QORMDocument* m_document;
  SmartPointer<ConfigurableCycleProvider> m_taskProvider;
  SmartPointer<StdCycleConsumer> m_engine;
  SmartPointer<FunctorBase> m_cancelCall;
  SmartPointer<FunctorBase> m_cancelHandler;
  QRMCommandCancelProc m_cancelProc = nullptr;
  void* m_cancelData = nullptr;
  QRMCommandFinishProc m_finishProc = nullptr;
  void* m_finishData = nullptr;
  QormTaskState m_state = kQormTaskRunning;
  QormCommandStatus m_status = kQormCommandNone;
};

class QORMTaskEngine : public StdCycleConsumer, public QORMActionPublisher, public CmiAlloc {
 public:
  explicit QORMTaskEngine(bool option = false) : m_option(option) {}
  ~QORMTaskEngine() override {}
  void cycles() override = 0;
  void setTarget(QORMNode* node) { m_target = node; }
  QORMNode* target() const { return m_target; }
  bool option() const { return m_option; }

  using CmiAlloc::operator new;
  using CmiAlloc::operator delete;

 protected:
  QORMNode* m_target = nullptr;
  bool m_option;
};

// ---- the runner ---------------------------------------------------------------------

class QORMTaskRunnnerMixIn {
 public:
  QORMTaskRunnnerMixIn() = default;
  virtual ~QORMTaskRunnnerMixIn() {}
  virtual bool cleanUpCallback() = 0;

  void runTask(const SmartPointer<QORMTask>& task, const SmartPointer<ConfigurableCycleProvider>& provider,
               const SmartPointer<FunctorBase>& completion, bool useCabinet, BTCabinet* cabinet);
  static void taskFinishCB(int32_t status, QORMNode* node, void* runner);
  // Reports the end of the run: state 4, then the client's finish procedure,
  // in a frame of its own; a raise there is dropped.
  void finish(QORMNode* result);
  // Whether the owner may start a new build.
  bool runnerAvailable() const { return m_runnerState == kQormRunnerIdle || m_runnerState == kQormRunnerFinished; }

  SmartPointer<ConfigurableCycleProvider> m_provider;
  QRMCommandFinishProc m_finishProc = nullptr;
  void* m_finishData = nullptr;
  SmartPointer<ForwardingCycleConsumer> m_forwarder;
  SmartPointer<FunctorBase> m_completion;
  SmartPointer<QORMTask> m_task;
  QormRunnerState m_runnerState = kQormRunnerIdle;
  int32_t m_status = kQormCommandNone;
};
