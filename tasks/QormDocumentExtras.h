// The document's builds: pages of a range, one after another, each by the
// first method the build mode allows (falling back to the next when one
// fails); and the background load of a structured document's element tree.
#pragma once

#include "dom/QormDocument.h"
#include "tasks/QormTask.h"

// Drives builds as small state machines: a task owns the schedule and its engine does one step per
// cycle. The page engine starts a sub-task for a page, waits until finishPageCB marks the page
// done, then moves on or repeats the page with the next method. Roots either belong to the engine
// until they are appended to a target, or to the page when a single page is built. The document
// engine loads the root's kids, then annotations, then the queued elements in small batches.
class QORMPage;

// Start and Next both begin a page. Failed and Done last for one cycle, which sends the notice and
// leads to Finished; Cancelled sends none and stays.
enum QormPageEngineState : uint32_t {
  kQormPageEngineStart = 0,
  kQormPageEngineWait = 1,
  kQormPageEngineNext = 2,
  kQormPageEngineFailed = 3,
  kQormPageEngineDone = 4,
  kQormPageEngineCancelled = 5,
  kQormPageEngineFinished = 6,
};

class QORMDocumentPageEngine : public QORMTaskEngine {
 public:
  QORMDocumentPageEngine(QORMDocument& document, long first, long last);
  ~QORMDocumentPageEngine() override;
  void cycles() override;

  virtual QORMNode* generatePageRoot(QORMPage& page);
  virtual QORMNode* getPageRoot() { return m_pageRoot; }
  virtual QORMNode* releasePageRoot();
  // Must agree with generatePageRoot and releasePageRoot: true means the engine holds a counted
  // reference that it has to give up.
  virtual bool ownsRoot() { return true; }
  virtual bool loadAnnots();

  void setCancelCall(const SmartPointer<FunctorBase>& call);
  void setCallbackHandler(QORMCallbackHandlerMixIn* handler) { m_callbackHandler = handler; }
  bool checkForCancel() { return m_cancelled; }
  static void finishPageCB(int32_t status, QORMNode* node, void* engine);
  QORMTask* getNewTask();

  uint32_t state() const { return m_state; }
  uint32_t kind() const { return m_kind; }
  // May be a finished task, as it is kept until the next page starts or the engine ends.
  QORMTask* subTask() const { return m_task; }

 protected:
  QORMNode* m_pageRoot = nullptr;
  QORMDocument* m_document;
  uint32_t m_state = kQormPageEngineStart;
  QORMTask* m_task = nullptr;
  // The next page to take, already one past the page being built.
  int32_t m_currentPage;
  int32_t m_lastPage;
  SmartPointer<FunctorBase> m_cancelCall;
  QORMCallbackHandlerMixIn* m_callbackHandler = nullptr;
  bool m_pageDone = false;
  // Set when a method failed; the next getNewTask then uses m_kind to skip the methods already
  // tried.
  bool m_retry = false;
  bool m_cancelled = false;
  uint32_t m_kind = 0;

 private:
  void startPage();
  void deleteTask();
  // Ends the current page as built (with whatever root it has).
  void endPage();
};

// Builds one page as a range of length one and leaves the root on that page.
class QORMDocumentSingleEngine : public QORMDocumentPageEngine {
 public:
  QORMDocumentSingleEngine(QORMPage& page, bool elementRoot, bool loadAnnots);
  // The root is the page's: the engine holds no reference of its own.
  ~QORMDocumentSingleEngine() override { m_pageRoot = nullptr; }
  QORMNode* generatePageRoot(QORMPage& page) override;
  QORMNode* releasePageRoot() override;
  bool ownsRoot() override { return false; }
  bool loadAnnots() override { return m_loadAnnots; }

  bool m_elementRoot;
  bool m_loadAnnots;
};

class QORMDocumentPageTask : public QORMTask {
 public:
  explicit QORMDocumentPageTask(QORMDocument& document);
  QORMDocumentPageTask(QORMPage& page, bool elementRoot, bool loadAnnots);
  void setPageRange(PDPageRange range) {
    m_firstPage = range.first;
    m_lastPage = range.last;
  }
  void start(const SmartPointer<ConfigurableCycleProvider>& provider) override;
  uint32_t duration() override;

  QORMDocumentPageEngine* pageEngine() const { return m_pageEngine; }

  // The defaults form an empty range, which counts as 0 pages.
  int32_t m_firstPage = 0;
  int32_t m_lastPage = -1;

 private:
  void wire(QORMDocumentPageEngine& engine);
  QORMDocumentPageEngine* m_pageEngine = nullptr;
};

enum QormDocEngineState : uint32_t {
  kQormDocEngineLoadRoot = 0,
  kQormDocEngineLoadAnnots = 1,
  kQormDocEngineLoadStruct = 3,
  kQormDocEngineFailed = 4,
  kQormDocEngineDone = 5,
  kQormDocEngineFinished = 6,
};

class QORMDocumentDocTask : public QORMTask {
 public:
  explicit QORMDocumentDocTask(QORMDocument& document);
  void start(const SmartPointer<ConfigurableCycleProvider>& provider) override;
  uint32_t duration() override;
};
