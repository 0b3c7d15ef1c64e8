// The document page tasks and the document structure-loading task.
#include "tasks/QormDocumentExtras.h"

#include "dom/QormErrors.h"
#include "dom/QormFragment.h"
#include "dom/QormKel.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/HostFrame.h"
#include "foundation/miAtoms.h"
#include "hft/PDModel.h"
#include "tasks/QormPage.h"
#include "tasks/QormPageExtras.h"
#include "tasks/QormPageInference.h"
#include "tasks/QormPageSro.h"

// ---- the page engines ---------------------------------------------------------

QORMDocumentPageEngine::QORMDocumentPageEngine(QORMDocument& document, long first, long last)
    : QORMTaskEngine((document.state().buildMode & kQormBuildAnnots) != 0),
      m_document(&document),
      m_currentPage(static_cast<int32_t>(first)),
      m_lastPage(static_cast<int32_t>(last)) {}

// The sub-task goes before the root because it was built with a reference to that root. The
// engine's own reference is dropped here directly; a virtual call would no longer reach a derived
// class from this destructor, so an engine that only borrows its root has to clear m_pageRoot
// first.
QORMDocumentPageEngine::~QORMDocumentPageEngine() {
  // A cancelled build's sub-task has finished and is detached by now.
  deleteTask();
  QORMNode* root = m_pageRoot;
  m_pageRoot = nullptr;
  QORMNode::freeNode(root);
}

bool QORMDocumentPageEngine::loadAnnots() { return (m_document->state().buildMode & kQormBuildAnnots) != 0; }

// An empty call is ignored, so a cancel call once set cannot be cleared this way. Sub-tasks
// created earlier keep the call they were registered with.
void QORMDocumentPageEngine::setCancelCall(const SmartPointer<FunctorBase>& call) {
  if (call && call != m_cancelCall) m_cancelCall = call;
}

// The member is cleared before the delete, so code that runs while the task is being destroyed
// finds no task here.
void QORMDocumentPageEngine::deleteTask() {
  QORMTask* task = m_task;
  m_task = nullptr;
  delete task;
}

// Hands the engine's reference to the caller with the count unchanged. The caller must either free
// the root or leave it to the tree that took it.
QORMNode* QORMDocumentPageEngine::releasePageRoot() {
  QORMNode* root = m_pageRoot;
  m_pageRoot = nullptr;
  return root;
}

// The reference taken here is matched by releasePageRoot in finishPageCB, or by the destructor
// when a build stops halfway. The root is not set on the page, so the page does not know of it.
QORMNode* QORMDocumentPageEngine::generatePageRoot(QORMPage& page) {
  QORMElement* root = m_document->createPageRootElement(true);
  root->setPos(page.getPageNum());
  ++root->m_refCount;
  m_pageRoot = root;
  return root;
}

// One step per call. Failed and Done switch to Finished before they notify, so the notice goes out
// once and further calls do nothing. Cancelled and Finished fall to the default.
void QORMDocumentPageEngine::cycles() {
  switch (m_state) {
    case kQormPageEngineStart:
    case kQormPageEngineNext:
      startPage();
      break;
    case kQormPageEngineWait:
      // m_currentPage already points past the page just built. For pages 0 to 2 it is 1 after the
      // first page, giving Next, and 3 after the last, giving Done. A failed last page was stepped
      // back to 2 and so gets another turn.
      if (m_pageDone) m_state = m_currentPage <= m_lastPage ? kQormPageEngineNext : kQormPageEngineDone;
      break;
    case kQormPageEngineFailed:
      deleteTask();
      m_state = kQormPageEngineFinished;
      notify(kQormNoticeFailed, nullptr);
      break;
    case kQormPageEngineDone:
      deleteTask();
      m_state = kQormPageEngineFinished;
      notify(kQormNoticeDone, nullptr);
      break;
    default:
      break;
  }
}

// Used when creating or starting the sub-task throws. Clearing m_retry keeps the next page from
// skipping methods because of this one, and the m_pageDone test avoids reporting a page twice.
void QORMDocumentPageEngine::endPage() {
  m_retry = false;
  m_state = kQormPageEngineWait;
  if (!m_pageDone) finishPageCB(kQormCommandDone, m_pageRoot, this);
}

void QORMDocumentPageEngine::startPage() {
  // An empty or reversed range has nothing to build.
  if (m_currentPage > m_lastPage) {
    m_state = kQormPageEngineDone;
    return;
  }
  // The previous page's sub-task is deleted here and not in finishPageCB, since that callback is
  // called by the sub-task itself.
  deleteTask();
  QORMTask* task = nullptr;
  m_pageDone = false;
  try {
    task = getNewTask();
  } catch (...) {
    // The page ends as it stands; the build goes on with the next one.
    endPage();
    return;
  }
  // Set before the start, because the sub-task may finish inside it and move the state to
  // Cancelled, which a later assignment would overwrite. Failed is kept so that the next cycle
  // reports it.
  if (m_state != kQormPageEngineFailed) m_state = kQormPageEngineWait;
  if (!task) {
    // No task and no failure means the page needs no work: it does not exist, it already has a
    // root, or no method is left. It is finished at once with what m_pageRoot holds.
    if (m_state != kQormPageEngineFailed) finishPageCB(kQormCommandDone, m_pageRoot, this);
    return;
  }
  m_task = task;
  // The copy is local because start takes a reference, and a reference to the member would depend
  // on this engine lasting through the call.
  SmartPointer<ConfigurableCycleProvider> provider = m_provider;
  // With the synchronous provider the start may run the rest of the build:
  // nothing of this engine is touched once it returns.
  try {
    task->start(provider);
  } catch (...) {
    if (!m_pageDone) endPage();
  }
}

// Picks the method for the next page and returns its task, or null when there is nothing to run.
// Structure comes before inference and inference before reading order, as far as the build mode
// allows them.
QORMTask* QORMDocumentPageEngine::getNewTask() {
  const QormDocStateRec& st = m_document->state();
  bool structure = (st.flags & kQormDocStructured) && (st.buildMode & kQormBuildUseTags);
  bool inference = (st.buildMode & kQormBuildInference) != 0;
  bool readingOrder = (st.buildMode & kQormBuildSRO) != 0;
  bool links = (st.buildMode & kQormBuildSROLinks) != 0;
  bool annots = loadAnnots();
  // The counter moves on even if the page turns out to be missing; a failed attempt takes the step
  // back in finishPageCB.
  long pageNum = m_currentPage++;
  // The kinds rise in the order of the methods, so one comparison rules out the failed method and
  // those before it. After a failed structure build m_kind is 1 and inference is next; after
  // failed inference it is 2 and only reading order remains; after 4 nothing does.
  if (m_retry) {
    if (m_kind >= kQormRootFromStructure) structure = false;
    if (m_kind >= kQormRootInferred) inference = false;
    if (m_kind >= kQormRootReadingOrder) readingOrder = false;
  }
  QORMPage* page = nullptr;
  try {
    page = m_document->getDomPage(pageNum, nullptr);
  } catch (...) {
    // A page that throws here fails the whole build, unlike a null page, which is passed over.
    m_state = kQormPageEngineFailed;
    return nullptr;
  }
  if (!page) {
    m_retry = false;
    return nullptr;
  }
  // The failed attempt's root must leave the page first, or the test below would take it for a
  // finished one and end the page with it.
  if (m_retry) QORMNode::freeNode(page->releasePageRoot());
  if (page->m_pageRoot) {
    m_pageRoot = page->m_pageRoot;
    // An owning engine needs a reference of its own here, because finishPageCB gives one up
    // whether it built the root or found it.
    if (ownsRoot()) ++m_pageRoot->m_refCount;
    m_retry = false;
    return nullptr;
  }
  generatePageRoot(*page);
  QORMTask* task = nullptr;
  if (structure) {
    m_kind = kQormRootFromStructure;
    // The kind is recorded on the page only when the root is the page's own. An owning engine's
    // root goes to the target instead.
    if (!ownsRoot()) page->setRootKind(kQormRootFromStructure);
    task = new QORMPageStructTask(*page, static_cast<PDEObject*>(*page), *m_pageRoot, annots);
  } else if (inference) {
    m_kind = kQormRootInferred;
    if (!ownsRoot()) {
      m_pageRoot->setFlags(m_pageRoot->m_flags | kQormNodeInferred);
      page->setRootKind(kQormRootInferred);
    }
    task = new QORMPageInferenceTask(*page, *m_pageRoot, annots);
  } else if (readingOrder) {
    m_kind = kQormRootReadingOrder;
    if (!ownsRoot()) page->setRootKind(kQormRootReadingOrder);
    task = new QORMPageSROTask(*m_document, *page, *m_pageRoot, links);
  } else {
    // No method left: the page keeps its empty root.
    m_retry = false;
    return nullptr;
  }
  // The finish procedure gets the engine as its data, so the engine must outlive the sub-task; the
  // destructor deletes the task for that reason.
  task->registerFinishProc(&QORMDocumentPageEngine::finishPageCB, this);
  task->registerCancelProc(m_cancelCall);
  task->forwardCalls(m_callbackHandler);
  m_retry = false;
  return task;
}

// Runs as the sub-task's finish procedure and is also called directly for pages without a task.
// m_pageDone is set first for every status, since the Wait state moves on by it alone.
void QORMDocumentPageEngine::finishPageCB(int32_t status, QORMNode*, void* data) {
  auto* engine = static_cast<QORMDocumentPageEngine*>(data);
  if (!engine) return;
  engine->m_pageDone = true;
  if (status == kQormCommandDone) {
    if (engine->ownsRoot()) {
      QORMNode* root = engine->getPageRoot();
      bool placed = false;
      if (engine->m_target && root) {
        try {
          QormSuspendGuard guard;
          engine->m_target->appendChild(root);
          placed = true;
        } catch (...) {
        }
      }
      QORMNode* released = engine->releasePageRoot();
      // A placed root now belongs to the target's tree and must not be freed. Without a target, or
      // when the append threw, the engine's reference is the one to drop.
      if (!placed) QORMNode::freeNode(released);
    }
  } else if (status == kQormCommandCancelled) {
    engine->m_state = kQormPageEngineCancelled;
    engine->m_cancelled = true;
  } else if (status == kQormCommandFailed) {
    engine->m_retry = true;
    // Undoes the step made in getNewTask: if page 7 fails, the counter goes from 8 back to 7 and
    // the next cycle tries page 7 with the next method.
    --engine->m_currentPage;
  }
  // Drops the partial root of a failed or cancelled page. After Done the root has been released
  // already, and a borrowing engine returns null here, which leaves the page's root alone.
  QORMNode::freeNode(engine->releasePageRoot());
}

QORMDocumentSingleEngine::QORMDocumentSingleEngine(QORMPage& page, bool elementRoot, bool loadAnnots)
    : QORMDocumentPageEngine(*page.getOwnerDocument(), page.getPageNum(), page.getPageNum()),
      m_elementRoot(elementRoot),
      m_loadAnnots(loadAnnots) {}

// Builds an element that carries the document's default language, or a plain fragment, and gives
// it to the page. getNewTask calls this only for a page without a root, so setPageRoot accepts it.
QORMNode* QORMDocumentSingleEngine::generatePageRoot(QORMPage& page) {
  QORMNode* root = nullptr;
  if (m_elementRoot) {
    QORMElement* e = m_document->createPageRootElement(true);
    try {
      KelObj lang = kelNull();
      // A language that cannot be read leaves the root without one.
      bool haveLang = false;
      try {
        haveLang = PDDocGetDefaultLanguage_SAFE(static_cast<PDDoc*>(*m_document), &lang) &&
                   kelType_SAFE(lang) == kKelStringType;
      } catch (const btraise_error&) {
        haveLang = false;
      }
      if (haveLang) {
        QORMAttr* attr = m_document->createAttribute(Lang_K, kNullAtom);
        try {
          attr->setKelObj(lang);
          QormSuspendGuard guard;
          e->setAttributeNode(*attr);
        } catch (...) {
          // The attribute has no owner until setAttributeNode succeeds, so it is freed here, and
          // the outer handler then frees the element.
          QORMNode::freeNode(attr);
          throw;
        }
      }
    } catch (...) {
      QORMNode::freeNode(e);
      throw;
    }
    root = e;
  } else {
    root = m_document->createDocumentFragment();
  }
  page.setPageRoot(root);
  m_pageRoot = root;
  return root;
}

// Forgets the borrowed root and returns null, so finishPageCB has nothing to free.
QORMNode* QORMDocumentSingleEngine::releasePageRoot() {
  m_pageRoot = nullptr;
  return nullptr;
}

// ---- the page task ----------------------------------------------------------------

QORMDocumentPageTask::QORMDocumentPageTask(QORMDocument& document) : QORMTask("DocPageTask", &document) {
  // The range must be set before the engine is made, which copies both ends.
  setPageRange(document.getPageRange());
  auto* engine = new QORMDocumentPageEngine(document, m_firstPage, m_lastPage);
  engine->setTarget(document.getFirstChild());
  wire(*engine);
}

// No target is set: the finished root stays with the page instead of being appended to the
// document's tree.
QORMDocumentPageTask::QORMDocumentPageTask(QORMPage& page, bool elementRoot, bool loadAnnots)
    : QORMTask("DocSingleTask", page.getOwnerDocument()) {
  m_firstPage = m_lastPage = static_cast<int32_t>(page.getPageNum());
  wire(*new QORMDocumentSingleEngine(page, elementRoot, loadAnnots));
}

// Links cancelling both ways. Sub-tasks ask this task's defaultCancel, and this task asks the
// engine whether a sub-task ended as cancelled.
void QORMDocumentPageTask::wire(QORMDocumentPageEngine& engine) {
  m_pageEngine = &engine;
  try {
    setCancelHandler(SmartPointer<FunctorBase>(
        new ClassFunctor<QORMDocumentPageEngine>(&QORMDocumentPageEngine::checkForCancel, &engine)));
    engine.setCancelCall(SmartPointer<FunctorBase>(new ClassFunctor<QORMTask>(&QORMTask::defaultCancel, this)));
    engine.setCallbackHandler(this);
  } catch (...) {
    // The engine is not handed over until setEngineAsConsumer below, so a throw before that has to
    // delete it here.
    delete &engine;
    throw;
  }
  setEngineAsConsumer(engine);
}

void QORMDocumentPageTask::start(const SmartPointer<ConfigurableCycleProvider>& provider) { connect(provider); }

// A rough estimate for the range. With 5000 elements in 100 pages, 10 pages of structure give 500
// * 10 / 100 + 2 = 52; the same pages give 250 by inference and 60 otherwise.
uint32_t QORMDocumentPageTask::duration() {
  QORMDocument* doc = m_document;
  uint32_t n = static_cast<uint32_t>(m_lastPage - m_firstPage + 1);
  if (!doc) return 6 * n;
  const QormDocStateRec& st = doc->state();
  if ((st.flags & kQormDocStructured) && (st.buildMode & kQormBuildUseTags)) {
    uint32_t elements = PDSTreeRootCountElements_SAFE(st.structTreeRoot);
    uint32_t pages = static_cast<uint32_t>(PDDocGetNumPages_SAFE(st.pdDoc));
    // Without a page count the estimate takes the range as the document.
    if (pages == 0) pages = n ? n : 1;
    return (elements / 10) * n / pages + 2;
  }
  if (st.buildMode & kQormBuildInference) return 25 * n;
  return 6 * n;
}

// ---- the structure-loading task --------------------------------------------------

QORMDocumentDocTask::QORMDocumentDocTask(QORMDocument& document) : QORMTask("DocStructTask", &document) {
  auto* engine = new QORMDocumentDocEngine(document);
  engine->setTarget(document.getFirstChild());
  setEngineAsConsumer(*engine);
}

void QORMDocumentDocTask::start(const SmartPointer<ConfigurableCycleProvider>& provider) { connect(provider); }

uint32_t QORMDocumentDocTask::duration() {
  return PDSTreeRootCountElements_SAFE(static_cast<OPAQUE_64_BITS>(*m_document)) / 10 + 2;
}

QORMDocumentDocEngine::QORMDocumentDocEngine(QORMDocument& document)
    : QORMTaskEngine((document.state().buildMode & kQormBuildAnnots) != 0), m_document(&document) {}

// The queue holds plain pointers to nodes of the document's tree, so clearing it frees no node.
QORMDocumentDocEngine::~QORMDocumentDocEngine() { m_pending.clear(); }

void QORMDocumentDocEngine::cycles() {
  switch (m_state) {
    case kQormDocEngineLoadRoot:
    case kQormDocEngineLoadAnnots:
      // A step that fails before it reads anything would fail on every pass.
      try {
        if (m_state == kQormDocEngineLoadRoot)
          loadRoot();
        else
          loadAnnots();
      } catch (...) {
        m_state = kQormDocEngineFailed;
      }
      break;
    case kQormDocEngineLoadStruct:
      // Outside the try on purpose of progress: an element is off the queue before it is loaded,
      // so one that throws is not met again on a later pass.
      loadStruct();
      break;
    case kQormDocEngineFailed:
      m_state = kQormDocEngineFinished;
      notify(kQormNoticeFailed, nullptr);
      break;
    case kQormDocEngineDone:
      m_state = kQormDocEngineFinished;
      notify(kQormNoticeDone, nullptr);
      break;
    default:
      break;
  }
}

// Needs an element of root origin as target and fails the build otherwise. A root that already has
// kids queues nothing, so the load then ends at the first loadStruct.
void QORMDocumentDocEngine::loadRoot() {
  QORMNode* target = m_target;
  if (!target || target->origin() != kQormOriginRoot || target->getNodeType() != kQormElementNode) {
    m_state = kQormDocEngineFailed;
    return;
  }
  auto* root = static_cast<QORMElement*>(target);
  // Turned off before the kids are asked for, so that asking does not start the on-demand load
  // this task replaces.
  root->setNeedToLoadKids(false);
  {
    QormSuspendGuard guard;
    if (!root->hasChildNodes()) {
      KelObj rootObj = static_cast<OPAQUE_64_BITS>(*root);
      // The document's own loader of the root's kids, with its checks.
      m_document->loadStructRootKids(rootObj, *root);
      for (QORMNode* kid = root->getFirstChild(); kid; kid = kid->getNextSibling()) {
        if (kid->getNodeType() != kQormElementNode) continue;
        static_cast<QORMElement*>(kid)->setNeedToLoadKids(false);
        m_pending.push_back(kid);
      }
    }
  }
  m_state = kQormDocEngineLoadAnnots;
}

void QORMDocumentDocEngine::loadAnnots() {
  if (m_document->state().buildMode & kQormBuildAnnots) {
    int32_t pages = PDDocGetNumPages_SAFE(static_cast<PDDoc*>(*m_document));
    // Page numbers count from 0, so a document of 12 pages gives the range 0 to 11.
    CAnnotManager::getManager()->process(*m_document, PDPageRange{0, pages - 1, -3});
  }
  m_state = kQormDocEngineLoadStruct;
}

// Takes at most ten elements per cycle to keep each step short. addToStruct gets the queue as
// well, so the test for the end comes after the loop. If 25 are queued and none added, the passes
// take 10, 10 and 5, and the third sets Done.
void QORMDocumentDocEngine::loadStruct() {
  for (int taken = 0; taken < 10 && !m_pending.empty(); ++taken) {
    QORMNode* next = m_pending.front();
    m_pending.pop_front();
    if (next) addToStruct(*static_cast<QORMElement*>(next), *m_document, &m_pending);
  }
  if (m_pending.empty()) m_state = kQormDocEngineDone;
}
