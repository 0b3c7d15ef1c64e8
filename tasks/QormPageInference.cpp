/*
 * Runs a page's structure inference in slices and puts the resulting tree on the page. The first
 * cycle sets up the run and fetches its step procedure, and each running cycle then calls that
 * procedure once. The component answers through static callbacks, which receive the engine as
 * their data and mostly just move its state. Once the state has left running, the next cycle
 * closes the run, installs the root if the outcome allows it and sends the final notice.
 */
#include "tasks/QormPageInference.h"

#include "dom/QormDocument.h"
#include "foundation/CBTText.h"
#include "foundation/HostFrame.h"
#include "tasks/QormPage.h"

namespace {
enum : uint32_t {
  kInferNew = 0,
  kInferRunning = 2,
  kInferFailed = 3,
  kInferReportedFailure = 4,
  kInferFinished = 5,
  kInferCancelled = 6,
  kInferOver = 7,
};

QORMPageInferenceEngine* engineOf(void* data) { return static_cast<QORMPageInferenceEngine*>(data); }
}  // namespace

QORMPageInferenceEngine::QORMPageInferenceEngine(QORMPage& page) : QORMTaskEngine(true), m_page(&page) {}

QORMPageInferenceEngine::~QORMPageInferenceEngine() {
  // A run still open when the engine goes (its model released in the middle
  // of a background build) is ended here; the tree may be gone already.
  QormAbandonStructureInfer(m_cookie);
}

void QORMPageInferenceEngine::setCancelCall(const SmartPointer<FunctorBase>& call) {
  // A null call is ignored, so a call once set can be replaced but not removed.
  if (call && call.get() != m_cancelCall.get()) m_cancelCall = call;
}

void QORMPageInferenceEngine::cycles() {
  switch (m_state) {
    case 0:
    case 1:
      init();
      break;
    case kInferRunning:
      step();
      break;
    // All outcomes share one exit, since the run must be terminated whichever way it ended.
    case kInferFailed:
    case kInferReportedFailure:
    case kInferFinished:
    case kInferCancelled:
      cleanUp();
      break;
    default:
      break;
  }
}

void QORMPageInferenceEngine::init() {
  // Set before the setup call, so a state that a callback stores during setup is not overwritten
  // afterwards.
  m_state = kInferRunning;
  try {
    QORMDocument* doc = m_page->getOwnerDocument();
    if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
    m_cookie = QormSetUpStructureInfer_THROW(*doc, m_page->getPageNum(), m_target, BVFeedbackCB, BVProgressCB,
                                             BVCancelCB, BVFailureCB, BVFinishedCB, this);
    m_cycleProc = QormBVCookieGetCycleProc_SAFE(m_cookie, &m_cycleData);
  } catch (...) {
    m_state = kInferFailed;
  }
}

void QORMPageInferenceEngine::step() {
  // With nothing to step, the run counts as finished and the next cycle collects its result.
  if (!m_cycleProc) {
    m_state = kInferFinished;
    return;
  }
  uint16_t answer = 0;
  StructLibStepProc proc = m_cycleProc;
  void* data = m_cycleData;
  // A host error or a zero answer overrides whatever state a callback set during the slice. A
  // non-zero answer leaves that state alone.
  if (!inHostFrame([&] { answer = proc(data); }) || answer == 0) m_state = kInferFailed;
}

void QORMPageInferenceEngine::cleanUp() {
  QORMNode* root = nullptr;
  QORMBVCookie* cookie = m_cookie;
  // Cleared before the call, so neither userCancelled() nor the destructor can end the same run a
  // second time.
  m_cookie = nullptr;
  try {
    root = QormTermStructureInfer_THROW(cookie);
  } catch (...) {
    m_state = kInferFailed;
    root = nullptr;
  }
  // A failure reported by the component still installs the root that was handed back, though the
  // notice below says failed. After a plain failure or a cancel the page keeps its present root.
  if (m_state == kInferReportedFailure || m_state == kInferFinished) {
    m_target = root;
    if (root && m_page->setPageRoot(root)) {
      // QORMPageManager::getPageContents() reads this kind and infers the structure again when it
      // has to rebuild the content.
      m_page->m_rootKind = kQormRootInferred;
      root->setFlags(root->getFlags() | kQormNodeInferred);
    }
  }
  ActionNotice notice = m_state == kInferFinished ? kQormNoticeDone : kQormNoticeFailed;
  // Set before the notice, so a cycle started by its handler finds nothing left to do.
  m_state = kInferOver;
  notify(notice, nullptr);
}

void QORMPageInferenceEngine::userCancelled() {
  // Set before the run is terminated, so a cancel query made during the termination is answered
  // with yes.
  m_cancelled = 1;
  QORMBVCookie* cookie = m_cookie;
  m_cookie = nullptr;
  try {
    QormTermStructureInfer_THROW(cookie);
  } catch (...) {
  }
}

// The callbacks run inside the component's slice: nothing leaves them.

uint16_t QORMPageInferenceEngine::BVFinishedCB(void* data) {
  if (QORMPageInferenceEngine* e = engineOf(data))
    if (e->m_state != kInferReportedFailure) e->m_state = kInferFinished;
  return 1;
}

void QORMPageInferenceEngine::BVFailureCB(uint32_t, void* data) {
  if (QORMPageInferenceEngine* e = engineOf(data)) e->m_state = kInferReportedFailure;
}

uint16_t QORMPageInferenceEngine::BVCancelCB(void* data) {
  QORMPageInferenceEngine* e = engineOf(data);
  if (!e) return 0;
  bool r = e->m_cancelled != 0;
  if (!r && e->m_cancelCall) {
    try {
      r = e->m_cancelCall->forward();
    } catch (...) {
      // A cancel call that throws counts as a yes, because the exception must not pass into the
      // component.
      r = true;
    }
  }
  if (r) {
    // Makes the answer stick: later queries return 1 without forwarding the call again.
    e->m_cancelled = 1;
    e->m_state = kInferCancelled;
  }
  return r ? 1 : 0;
}

void QORMPageInferenceEngine::BVFeedbackCB(void* data, int32_t, char* text) {
  QORMPageInferenceEngine* e = engineOf(data);
  if (!e || !text) return;
  try {
    CBTText t;
    t.set(text, CBTText::kPDText);
    e->notify(kQormNoticeProgress, t.getBTText());
  } catch (...) {
    // A message that cannot be delivered ends the run as failed, as the exception cannot travel
    // through the component.
    e->m_state = kInferFailed;
  }
}

void QORMPageInferenceEngine::BVProgressCB(void*, int32_t, int32_t, int32_t) {}

QORMPageInferenceTask::QORMPageInferenceTask(QORMPage& page, QORMNode& target, bool)
    : QORMTask("PageInferenceTask", page.getOwnerDocument()), m_page(&page) {
  QORMPageInferenceEngine* engine = new QORMPageInferenceEngine(page);
  engine->setTarget(&target);
  setEngineAsConsumer(*engine);
  // The two are linked both ways: the task asks the engine through checkForCancel(), and the
  // engine asks the task through cancel(). Both functors are built on plain pointers, so neither
  // keeps its object alive.
  setCancelHandler(SmartPointer<FunctorBase>(
      new ClassFunctor<QORMPageInferenceEngine>(&QORMPageInferenceEngine::checkForCancel, engine)));
  engine->setCancelCall(SmartPointer<FunctorBase>(new ClassFunctor<QORMTask>(&QORMTask::cancel, this)));
}

void QORMPageInferenceTask::start(const SmartPointer<ConfigurableCycleProvider>& provider) {
  setCurrentPageNum(m_page->getPageNum());
  connect(provider);
}
