// The task runner part of documents and pages. Background building is not
// available in this build: a runner holds its fields and reports its finish.
#pragma once

#include "dom/QormNode.h"
#include "foundation/CErr.h"
#include "tasks/SmartPointer.h"

class ConfigurableCycleProvider : public CmiAlloc {
 public:
  virtual ~ConfigurableCycleProvider() {}
};

class ForwardingCycleConsumer : public CmiAlloc {
 public:
  virtual ~ForwardingCycleConsumer() {}
};

class QORMTask : public CmiAlloc {
 public:
  virtual ~QORMTask() {}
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

typedef void (*QRMCommandFinishProc)(int32_t status, QORMNode* result, void* data);

class QORMTaskRunnnerMixIn {
 public:
  QORMTaskRunnnerMixIn() = default;
  virtual bool cleanUpCallback() = 0;

  void finish(QORMNode* result) {
    m_runnerState = kQormRunnerFinished;
    // The client's procedure may raise; that must not jump over the callers'
    // objects, so it runs in a frame and comes back as an exception.
    if (!m_finishProc) return;
    QRMCommandFinishProc proc = m_finishProc;
    int32_t status = m_status;
    void* data = m_finishData;
    hostThrowing([&] { proc(status, result, data); });
  }

  SmartPointer<ConfigurableCycleProvider> m_provider;
  QRMCommandFinishProc m_finishProc = nullptr;
  void* m_finishData = nullptr;
  SmartPointer<ForwardingCycleConsumer> m_forwarder;
  SmartPointer<FunctorBase> m_completion;
  SmartPointer<QORMTask> m_task;
  QormRunnerState m_runnerState = kQormRunnerIdle;
  int32_t m_status = kQormCommandNone;
};
