#include "tasks/QormTask.h"

#include "foundation/HostFrame.h"

namespace {

// Reads a pointer of a task parameter; the cabinet read never raises.
template <class P>
P cabinetPointer(BTCabinet* cabinet, const char* key, const char* typeName) {
  return reinterpret_cast<P>(BTCabinetGetPointer(cabinet, key, typeName));
}

// Clears a flag on every way out of a scope.
class ClearOnExit {
 public:
  explicit ClearOnExit(bool& flag) : m_flag(flag) {}
  ~ClearOnExit() { m_flag = false; }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

 private:
  bool& m_flag;
};

bool taskEnded(QormTaskState state) {
  return state == kQormTaskDone || state == kQormTaskCancelled || state == kQormTaskFailed;
}

}  // namespace

// ---- notices ----------------------------------------------------------------------

void QORMActionSubscriber::update(PublisherMixIn*, ActionNotice notice, BTText* text) {
  if (!m_proc) return;
  Proc proc = m_proc;
  void* data = m_data;
  inHostFrame([&] { proc(notice, text, data); });
}

void QORMActionPublisher::subscribe(SubscriberMixIn* subscriber) {
  if (subscriber) m_subscribers.insert(subscriber);
}

void QORMActionPublisher::unsubscribe(SubscriberMixIn* subscriber) {
  if (!subscriber || !m_subscribers.erase(subscriber)) return;
  delete subscriber;
}

void QORMActionPublisher::notify(ActionNotice notice, BTText* text) {
  if (!m_enabled) return;
  for (SubscriberMixIn* s : m_subscribers) s->update(this, notice, text);
}

SubscriberMixIn* QORMActionPublisher::findSubscriber(uint16_t owner) const {
  for (SubscriberMixIn* s : m_subscribers)
    if (s->getOwner() == owner) return s;
  return nullptr;
}

// ---- the client's procedures ------------------------------------------------------

// The status text starts without a host text, so the first feedback call
// gets null and making a task asks nothing of the host.
QORMCallbackHandlerMixIn::QORMCallbackHandlerMixIn() : m_statusText(static_cast<const _t_BTTextRec*>(nullptr)) {}

void QORMCallbackHandlerMixIn::setUpFromCab(BTCabinet* cabinet) {
  if (!cabinet) return;
  BTProgressMonitor* monitor = cabinetPointer<BTProgressMonitor*>(cabinet, "QRMMonitor", "BTProgressMonitor");
  if (monitor) registerProgMonitor(monitor, cabinetPointer<void*>(cabinet, "QRMMonitorData", "void*"));
  QRMCommandFeedbackProc feedback =
      cabinetPointer<QRMCommandFeedbackProc>(cabinet, "QRMFeedbackProc", "QRMCommandFeedbackProc");
  if (feedback) registerFeedbackProc(feedback, cabinetPointer<void*>(cabinet, "QRMFeedbackData", "void*"));
  if (monitor || feedback) m_total = duration();
  QRMCommandInitProc init = cabinetPointer<QRMCommandInitProc>(cabinet, "QRMInitProc", "QRMCommandInitProc");
  if (init) registerInitProc(init, cabinetPointer<void*>(cabinet, "QRMInitData", "void*"));
}

void QORMCallbackHandlerMixIn::registerProgMonitor(BTProgressMonitor* monitor, void* data) {
  m_monitorData = data;
  m_current = 0;
  m_monitor = monitor;
  if (!monitor) return;
  uint32_t steps = duration();
  if (steps == 0) return;
  inHostFrame([&] {
    if (monitor->beginOperation) monitor->beginOperation(data);
    if (monitor->setDuration) monitor->setDuration(steps, data);
    if (monitor->setCurrValue) monitor->setCurrValue(0, data);
  });
}

void QORMCallbackHandlerMixIn::handleProgress() {
  if (m_forward) {
    m_forward->handleProgress();
    return;
  }
  if (!m_monitor) return;
  BTProgressMonitor* monitor = m_monitor;
  void* data = m_monitorData;
  uint32_t value = m_current++;
  inHostFrame([&] {
    if (monitor->setCurrValue) monitor->setCurrValue(value, data);
  });
}

void QORMCallbackHandlerMixIn::handleFeedback() {
  // A handler that forwards leaves the feedback to its target, whose own
  // step delivers the texts forwarded to it.
  if (m_forward || !m_feedbackProc) return;
  QRMCommandFeedbackProc proc = m_feedbackProc;
  void* data = m_feedbackData;
  int32_t page = m_pageNum;
  uint32_t current = m_current;
  uint32_t total = m_total;
  BTText* text = m_statusText.detach();  // the client's from now on
  inHostFrame([&] { proc(0, text, page, current, total, data); });
}

void QORMCallbackHandlerMixIn::handleInit() {
  if (m_forward) {
    m_forward->handleInit();
    return;
  }
  if (!m_initProc) return;
  QRMCommandInitProc proc = m_initProc;
  void* data = m_initData;
  m_initProc = nullptr;
  m_initData = nullptr;
  inHostFrame([&] { proc(data); });
}

void QORMCallbackHandlerMixIn::setCurrentPageNum(long page) {
  QORMCallbackHandlerMixIn* last = this;
  // A chain of forward targets is short; the bound keeps a loop from hanging.
  for (int hops = 0; last->m_forward && hops < 64; ++hops) last = last->m_forward;
  last->m_pageNum = static_cast<int32_t>(page);
}

void QORMCallbackHandlerMixIn::setText(const CBTText& text) {
  if (m_forward) {
    m_forward->setText(CBTText(text));
    return;
  }
  m_statusText.set(text.getBTText());
}

// ---- tasks ---------------------------------------------------------------------------

QORMTask::QORMTask(const char*, QORMDocument* document)
    : QORMActionSubscriber(0xFFFF, &QORMTask::taskEventProc, static_cast<void*>(this)), m_document(document) {}

QORMTask::~QORMTask() { deconnect(); }

void QORMTask::taskEventProc(ActionNotice notice, BTText* text, void* data) {
  QORMTask* task = static_cast<QORMTask*>(data);
  if (!task) return;
  switch (notice) {
    case kQormNoticeDone:
      task->m_status = kQormCommandDone;
      task->m_state = kQormTaskDone;
      break;
    case kQormNoticeFailed:
      task->m_status = kQormCommandFailed;
      task->m_state = kQormTaskFailed;
      break;
    case kQormNoticeProgress:
      if (text) task->setText(CBTText(text));
      break;
    default:
      break;
  }
}

void QORMTask::registerCancelProc(QRMCommandCancelProc proc, void* data) {
  m_cancelProc = proc;
  m_cancelData = data;
  m_cancelCall = SmartPointer<FunctorBase>(new ClassFunctor<QORMTask>(&QORMTask::defaultCancel, this));
}

void QORMTask::registerCancelProc(const SmartPointer<FunctorBase>& call) {
  if (call && call != m_cancelCall) m_cancelCall = call;
}

void QORMTask::setCancelHandler(const SmartPointer<FunctorBase>& call) {
  if (call) m_cancelHandler = call;
}

void QORMTask::setEngineAsConsumer(QORMTaskEngine& engine) {
  engine.subscribe(this);
  m_engine = SmartPointer<StdCycleConsumer>(&engine);
}

void QORMTask::setConsumer(const SmartPointer<StdCycleConsumer>& engine) {
  if (engine != m_engine) m_engine = engine;
}

void QORMTask::setUpFromCab(BTCabinet* cabinet) {
  if (!cabinet) return;
  QRMCommandCancelProc proc = cabinetPointer<QRMCommandCancelProc>(cabinet, "QRMCancelProc", "QRMCommandCancelProc");
  if (proc) registerCancelProc(proc, cabinetPointer<void*>(cabinet, "QRMCancelData", "void*"));
  QORMCallbackHandlerMixIn::setUpFromCab(cabinet);
}

void QORMTask::connect(const SmartPointer<ConfigurableCycleProvider>& given) {
  SmartPointer<ConfigurableCycleProvider> provider = given;
  handleInit();
  m_taskProvider = provider;
  attach(provider);
  if (m_engine) m_engine->attach(provider);
  // On the synchronous provider this runs everything, and the task may be
  // gone when it returns.
  provider->requestCycles();
}

void QORMTask::deconnect() {
  if (m_engine) m_engine->detach();
  detach();
}

bool QORMTask::defaultCancel() {
  if (!m_cancelProc || taskEnded(m_state)) return false;
  QRMCommandCancelProc proc = m_cancelProc;
  void* data = m_cancelData;
  uint32_t answer = 0;
  // A procedure that raises is taken as asking for cancel.
  if (!inHostFrame([&] { answer = proc(data); })) return true;
  return (answer & 0xFFFF) != 0;
}

bool QORMTask::cancel() { return m_cancelCall ? m_cancelCall->forward() : defaultCancel(); }

void QORMTask::tick() {
  handleProgress();
  handleFeedback();
}

void QORMTask::cycles() {
  if (m_busy) return;  // a nested loop reached a step of ours still running
  m_busy = true;
  ClearOnExit busy(m_busy);
  if (taskEnded(m_state)) {
    m_cancelProc = nullptr;
    deconnect();
    if (m_finishProc) m_finishProc(m_status, nullptr, m_finishData);
    return;
  }
  tick();
  bool cancelled = m_cancelHandler ? m_cancelHandler->forward() : cancel();
  if (!cancelled) return;
  m_status = kQormCommandCancelled;
  m_state = kQormTaskCancelled;
  if (m_engine) {
    m_engine->userCancelled();
    m_engine->detach();
  }
}

// ---- the runner ------------------------------------------------------------------------

void QORMTaskRunnnerMixIn::runTask(const SmartPointer<QORMTask>& task,
                                   const SmartPointer<ConfigurableCycleProvider>& provider,
                                   const SmartPointer<FunctorBase>& completion, bool useCabinet, BTCabinet* cabinet) {
  // Local shares: the arguments may name fields that the run replaces.
  SmartPointer<QORMTask> newTask = task;
  SmartPointer<ConfigurableCycleProvider> newProvider = provider;
  QormRunnerState was = m_runnerState;
  m_runnerState = kQormRunnerRunning;
  try {
    m_task = newTask;
    m_provider = newProvider;
    if (useCabinet && cabinet) {
      QRMCommandFinishProc proc = cabinetPointer<QRMCommandFinishProc>(cabinet, "QRMFinishProc", "QRMCommandFinishProc");
      if (proc) {
        m_finishProc = proc;
        m_finishData = cabinetPointer<void*>(cabinet, "QRMFinishData", "void*");
      }
      newTask->setUpFromCab(cabinet);
    }
    newTask->registerFinishProc(&QORMTaskRunnnerMixIn::taskFinishCB, this);
    m_completion = completion;
  } catch (...) {
    m_runnerState = was;
    throw;
  }
  // A synchronous run may end with the owner gone (never by its client's
  // finish procedure, which must not release a synchronous request's model).
  try {
    newTask->start(newProvider);
  } catch (...) {
    if (m_runnerState == kQormRunnerRunning) m_runnerState = was;
    throw;
  }
}

void QORMTaskRunnnerMixIn::taskFinishCB(int32_t status, QORMNode*, void* data) {
  QORMTaskRunnnerMixIn* runner = static_cast<QORMTaskRunnnerMixIn*>(data);
  if (!runner) return;
  runner->m_status = status;
  // Finishing until the completion has run: a new build is refused meanwhile.
  runner->m_runnerState = kQormRunnerFinishing;
  try {
    if (!runner->m_forwarder)
      runner->m_forwarder = SmartPointer<ForwardingCycleConsumer>(new ForwardingCycleConsumer(runner->m_provider));
    runner->m_forwarder->registerForCycles(runner->m_completion, true);
  } catch (...) {
    // That finish is lost, but the owner can build again.
    runner->m_runnerState = kQormRunnerFinished;
    throw;
  }
}

void QORMTaskRunnnerMixIn::finish(QORMNode* result) {
  m_runnerState = kQormRunnerFinished;
  if (!m_finishProc) return;
  QRMCommandFinishProc proc = m_finishProc;
  int32_t status = m_status;
  void* data = m_finishData;
  // The client's procedure runs in a frame of its own; a raise there ends
  // the procedure and nothing else. Nothing of the runner is touched after.
  inHostFrame([&] { proc(status, result, data); });
}
