// Cycle providers and consumers: all background work is cut into steps, and a
// provider's pass gives every attached consumer one step, in attachment
// order. The idle provider takes its passes from the host's idle calls; the
// synchronous provider runs passes inside the caller's own call until no
// consumer is left.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "foundation/miMemory.h"
#include "tasks/SmartPointer.h"

// One host idle procedure shared by a list of idle records.
class IdleCallBackObj : public CmiAlloc {
 public:
  typedef void (*Proc)(void* clientData, unsigned long id);
  struct _CallBackStruct {
    uint32_t id;
    void* clientData;
    Proc proc;
  };

  IdleCallBackObj();
  ~IdleCallBackObj();
  IdleCallBackObj(const IdleCallBackObj&) = delete;
  IdleCallBackObj& operator=(const IdleCallBackObj&) = delete;

  // False when the host refused the idle procedure; the record is then gone.
  bool registerCallBack(Proc proc, void* clientData, unsigned long& id);
  void unRegisterCallBack(unsigned long id);
  static void IdleCallBackFunction(void* clientData);
  void doIdleCallBacks();
  bool registerForIdleCycles();
  void unRegisterForIdleCycles();

  bool registered() const { return m_registered; }
  HostProc hostCallback() const { return m_callback; }
  size_t recordCount() const { return m_records ? m_records->size() : 0; }

 private:
  struct Records : public CmiAlloc, public miVector<_CallBackStruct*> {};
  _CallBackStruct* find(uint32_t id) const;

  bool m_dispatching = false;
  uint32_t m_dispatchCount = 0;  // records the running dispatch started with
  uint32_t m_dispatchDone = 0;   // of those, called so far
  bool m_registered = false;
  HostProc m_callback = nullptr;
  uint32_t m_nextId = 0;
  Records* m_records = nullptr;
};

class CycleConsumerBase;
class ConfigurableCycleProvider;

class CycleProviderBase {
 public:
  virtual void registerForCycles(CycleConsumerBase& consumer) = 0;
  virtual void unregisterForCycles(CycleConsumerBase& consumer) = 0;
  virtual void suspend(bool on) = 0;
  virtual ~CycleProviderBase() {}
};

// Decides whether a provider goes on giving passes that nobody uses.
class ConfigurableCycleProviderAnswerer {
 public:
  virtual bool notifyWastingCycles(unsigned long wasted, bool suspended, bool noConsumers) = 0;
  virtual void notifyCyclesNowRequired(bool afterSuspension) = 0;
  virtual ~ConfigurableCycleProviderAnswerer() {}
};

// Stops at the first wasted pass.
class ImmediateStopEmbeddableAnswerer : public ConfigurableCycleProviderAnswerer {
 public:
  bool notifyWastingCycles(unsigned long, bool, bool) override { return false; }
  void notifyCyclesNowRequired(bool) override {}
  virtual long addReference() const { return 1; }
  virtual long releaseReference() const { return 1; }
  virtual void suicide() {}
};

class CycleConsumerBase {
 public:
  virtual ~CycleConsumerBase() {}
  virtual void cycleProviderDead(const ConfigurableCycleProvider* provider) = 0;
  virtual void cycles() = 0;
};

class ConfigurableCycleProvider : public CycleProviderBase, public CmiAlloc {
 public:
  typedef void (*EnumProc)(CycleConsumerBase* consumer, void* data);

  explicit ConfigurableCycleProvider(ConfigurableCycleProviderAnswerer* answerer = nullptr);
  ~ConfigurableCycleProvider() override;

  void registerForCycles(CycleConsumerBase& consumer) override;
  void unregisterForCycles(CycleConsumerBase& consumer) override;
  void suspend(bool on) override;
  virtual void requestCycles() = 0;
  virtual void startCycles() = 0;
  virtual void stopCycles(bool flag) = 0;

  // One pass; false when the provider stopped.
  bool cycles();
  void enumerateConsumers(EnumProc proc, void* data);

  bool started() const { return m_started; }
  size_t consumerCount() const { return m_consumers.size(); }
  bool isRegistered(const CycleConsumerBase* consumer) const;
  uint32_t wastedPasses() const { return m_wasted; }

 protected:
  static void cyclesEnumCallback(CycleConsumerBase* consumer, void* data);
  static void destroyEnumCallback(CycleConsumerBase* consumer, void* data);

  miVector<CycleConsumerBase*> m_consumers;
  miVector<CycleConsumerBase*> m_working;
  bool m_enumerating = false;
  bool m_started = false;
  uint32_t m_suspend = 0;
  SmartPointer<ConfigurableCycleProviderAnswerer> m_answerer;
  uint32_t m_wasted = 0;
};

class IdleCycleProvider : public ConfigurableCycleProvider {
 public:
  explicit IdleCycleProvider(ConfigurableCycleProviderAnswerer* answerer = nullptr)
      : ConfigurableCycleProvider(answerer) {}
  ~IdleCycleProvider() override;
  void requestCycles() override {}
  void startCycles() override;
  void stopCycles(bool flag) override;
  static void idleCallBack(void* clientData, unsigned long id);

  IdleCallBackObj* idleObject() const { return m_idleObject; }
  uint32_t callbackId() const { return m_callbackId; }

 private:
  IdleCallBackObj* m_idleObject = nullptr;
  uint32_t m_callbackId = 0xFFFFFFFF;
};

class SyncCycleProvider : public ConfigurableCycleProvider {
 public:
  explicit SyncCycleProvider(ConfigurableCycleProviderAnswerer* answerer = nullptr)
      : ConfigurableCycleProvider(answerer) {}
  void requestCycles() override;
  void startCycles() override { m_running = true; }
  void stopCycles(bool) override { m_running = false; }
  void synchronousCycles();
  bool running() const { return m_running; }

 private:
  bool m_running = false;
};

// A consumer attached to one provider at a time.
class StdCycleConsumer : public CycleConsumerBase {
 public:
  StdCycleConsumer() = default;
  explicit StdCycleConsumer(const SmartPointer<ConfigurableCycleProvider>& provider) { attach(provider); }
  ~StdCycleConsumer() override;
  StdCycleConsumer(const StdCycleConsumer&) = delete;
  StdCycleConsumer& operator=(const StdCycleConsumer&) = delete;

  void cycleProviderDead(const ConfigurableCycleProvider*) override { m_providerDead = true; }
  virtual void userCancelled() {}

  void attach(const SmartPointer<ConfigurableCycleProvider>& provider);
  void detach();
  bool attached() const { return m_attached; }
  bool providerDead() const { return m_providerDead; }
  const SmartPointer<ConfigurableCycleProvider>& provider() const { return m_provider; }

 protected:
  bool m_busy = false;
  SmartPointer<ConfigurableCycleProvider> m_provider;
  bool m_attached = false;
  bool m_providerDead = true;
};

// Makes a bound call on each of its steps; one-shot, it detaches first.
class ForwardingCycleConsumer : public StdCycleConsumer {
 public:
  explicit ForwardingCycleConsumer(const SmartPointer<ConfigurableCycleProvider>& provider)
      : StdCycleConsumer(provider) {}
  ~ForwardingCycleConsumer() override;
  void registerForCycles(const SmartPointer<FunctorBase>& call, bool oneShot);
  void cycles() override;

 private:
  SmartPointer<FunctorBase> m_call;
  bool m_oneShot = false;
};
