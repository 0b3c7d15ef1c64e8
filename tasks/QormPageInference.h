// A page's structure inferred by the inference component, one slice per
// cycle of the task's provider.
#pragma once

#include "tasks/QormBVHFT.h"
#include "tasks/QormTask.h"

class QORMPage;

// Drives one inference run and is used up by it: once the closing notice is sent, further cycles
// do nothing.
class QORMPageInferenceEngine : public QORMTaskEngine {
 public:
  explicit QORMPageInferenceEngine(QORMPage& page);
  ~QORMPageInferenceEngine() override;
  void cycles() override;
  void userCancelled() override;
  bool checkForCancel() { return m_cancelled != 0; }
  void setCancelCall(const SmartPointer<FunctorBase>& call);

  // Handed to the component at setup, with the engine itself as data.
  static uint16_t BVFinishedCB(void* data);
  static void BVFailureCB(uint32_t code, void* data);
  static uint16_t BVCancelCB(void* data);
  static void BVFeedbackCB(void* data, int32_t kind, char* text);
  static void BVProgressCB(void* data, int32_t a, int32_t b, int32_t c);

  uint32_t state() const { return m_state; }

 private:
  void init();
  void step();
  void cleanUp();

  uint32_t m_state = 0;
  QORMPage* m_page;
  // Set while a run is open, and cleared before that run is terminated.
  QORMBVCookie* m_cookie = nullptr;
  // Filled by init(); if it is null, the first step ends the run as finished.
  StructLibStepProc m_cycleProc = nullptr;
  void* m_cycleData = nullptr;
  SmartPointer<FunctorBase> m_cancelCall;
  uint8_t m_cancelled = 0;
};

class QORMPageInferenceTask : public QORMTask {
 public:
  QORMPageInferenceTask(QORMPage& page, QORMNode& target, bool annots);
  void start(const SmartPointer<ConfigurableCycleProvider>& provider) override;
  // A fixed estimate, independent of the page's size.
  uint32_t duration() override { return 25; }

 private:
  QORMPage* m_page;
};
