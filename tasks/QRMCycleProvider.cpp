/*
 * Drives background work step by step, either from the host's idle calls or in a loop inside the
 * caller's own call. On the idle path the host calls IdleCallBackFunction, which dispatches the
 * records; an idle provider's record leads to cycles(), which walks the consumers and asks the
 * answerer whether to go on when none is left or the provider is suspended. A false result makes
 * the driver call stopCycles, and the next consumer that registers starts the provider again.
 * Consumers may detach during their own step, so the walks run on lists filled beforehand.
 */
#include "tasks/QRMCycleProvider.h"

#include <algorithm>

#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "hft/Core.h"
#include "hft/VellView.h"

namespace {
// Sets a flag for a scope and puts back what it held on every way out.
class FlagScope {
 public:
  // Keeping the old value makes nesting work: an inner scope entered with the flag already true
  // leaves it true for the outer one.
  explicit FlagScope(bool& flag) : m_flag(flag), m_was(flag) { flag = true; }
  ~FlagScope() { m_flag = m_was; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};
}  // namespace

// ---- the host idle procedure ----------------------------------------------

IdleCallBackObj::IdleCallBackObj() {
  m_callback = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&IdleCallBackObj::IdleCallBackFunction));
}

IdleCallBackObj::~IdleCallBackObj() {
  if (m_records) {
    for (_CallBackStruct* r : *m_records) delete r;
    delete m_records;
    m_records = nullptr;
  }
  // The host holds this object's address as client data, so the registration has to end before the
  // memory goes.
  unRegisterForIdleCycles();
}

IdleCallBackObj::_CallBackStruct* IdleCallBackObj::find(uint32_t id) const {
  if (!m_records) return nullptr;
  for (_CallBackStruct* r : *m_records)
    if (r->id == id) return r;
  return nullptr;
}

// Ids count up from 0, and only a successful registration uses one up or writes the caller's id.
bool IdleCallBackObj::registerCallBack(Proc proc, void* clientData, unsigned long& id) {
  if (!m_records) m_records = new Records;
  _CallBackStruct* rec = new _CallBackStruct{m_nextId, clientData, proc};
  try {
    m_records->push_back(rec);
  } catch (...) {
    delete rec;
    throw;
  }
  // A host that refused the procedure would never call the record.
  if (!registerForIdleCycles()) {
    m_records->pop_back();
    delete rec;
    return false;
  }
  id = rec->id;
  ++m_nextId;
  return true;
}

void IdleCallBackObj::unRegisterCallBack(unsigned long id) {
  if (!m_records) return;
  for (auto it = m_records->begin(); it != m_records->end(); ++it) {
    if ((*it)->id != id) continue;
    _CallBackStruct* r = *it;
    m_records->erase(it);
    delete r;
    break;
  }
  // The last record takes the host registration with it; the next registerCallBack asks the host
  // again.
  if (m_records->empty()) unRegisterForIdleCycles();
}

void IdleCallBackObj::IdleCallBackFunction(void* clientData) {
  // Called by the host: nothing may leave into its C code.
  try {
    IdleCallBackObj* self = static_cast<IdleCallBackObj*>(clientData);
    if (!self) return;
    // A busy word of 0x10001 skips this idle call, while 0x10000 lets it run. The records stay
    // registered either way.
    if (VellViewIdleBusy() & 0xFFFF) return;
    self->doIdleCallBacks();
  } catch (...) {
  }
}

void IdleCallBackObj::doIdleCallBacks() {
  FlagScope dispatching(m_dispatching);
  if (!m_records) return;
  // The dispatch works on the ids: a record removed before its turn is not
  // found again, and one added meanwhile waits for the next dispatch.
  miVector<uint32_t> ids;
  ids.reserve(m_records->size());
  for (_CallBackStruct* r : *m_records) ids.push_back(r->id);
  m_dispatchCount = static_cast<uint32_t>(ids.size());
  m_dispatchDone = 0;
  for (uint32_t id : ids) {
    _CallBackStruct* r = find(id);
    if (!r) continue;
    ++m_dispatchDone;
    // The procedure may remove its own record, as an idle provider does when its pass returns
    // false, so both values are copied out before the call.
    Proc proc = r->proc;
    void* data = r->clientData;
    try {
      inHostFrame([&] { proc(data, id); });
    } catch (...) {
    }
  }
}

// One host registration serves all records. After a refusal m_registered stays false, so a later
// record tries again.
bool IdleCallBackObj::registerForIdleCycles() {
  if (m_registered) return true;
  HostProc callback = m_callback;
  void* self = this;
  if (!inHostFrame([&] { VellViewRegisterIdleProc(callback, self, 0); })) return false;
  m_registered = true;
  return true;
}

void IdleCallBackObj::unRegisterForIdleCycles() {
  if (!m_registered) return;
  m_registered = false;
  HostProc callback = m_callback;
  void* self = this;
  inHostFrame([&] { VellViewUnregisterIdleProc(callback, self); });
}

// ---- providers --------------------------------------------------------------

ConfigurableCycleProvider::ConfigurableCycleProvider(ConfigurableCycleProviderAnswerer* answerer) {
  m_answerer = SmartPointer<ConfigurableCycleProviderAnswerer>(answerer ? answerer
                                                                        : new ImmediateStopEmbeddableAnswerer);
}

ConfigurableCycleProvider::~ConfigurableCycleProvider() {
  // The consumers live on; they must never call this provider again. The
  // walk takes the list over instead of copying it, so it cannot fail.
  FlagScope enumerating(m_enumerating);
  m_working.clear();
  m_working.swap(m_consumers);
  while (!m_working.empty()) {
    CycleConsumerBase* c = m_working.front();
    m_working.erase(m_working.begin());
    destroyEnumCallback(c, this);
  }
}

bool ConfigurableCycleProvider::isRegistered(const CycleConsumerBase* consumer) const {
  return std::find(m_consumers.begin(), m_consumers.end(), consumer) != m_consumers.end();
}

void ConfigurableCycleProvider::registerForCycles(CycleConsumerBase& consumer) {
  bool added = false;
  if (!isRegistered(&consumer)) {
    m_consumers.push_back(&consumer);
    added = true;
  }
  if (m_started || m_suspend != 0) return;
  // Set before startCycles because the idle provider's startCycles clears it again when the host
  // refuses; the consumer then stays in the list.
  m_started = true;
  try {
    m_answerer->notifyCyclesNowRequired(false);
    startCycles();
  } catch (...) {
    // A provider that could not start is not started; the consumer that
    // asked is not attached either.
    m_started = false;
    if (added) unregisterForCycles(consumer);
    throw;
  }
}

void ConfigurableCycleProvider::unregisterForCycles(CycleConsumerBase& consumer) {
  auto it = std::find(m_consumers.begin(), m_consumers.end(), &consumer);
  if (it == m_consumers.end()) return;
  m_consumers.erase(it);
  // Removes the consumer from the running walk too. With A, B and C attached, if A's step detaches
  // B, the rest of the walk shrinks from B, C to C, and B is not called.
  if (m_enumerating) m_working.erase(std::remove(m_working.begin(), m_working.end(), &consumer), m_working.end());
}

// Suspensions are counted: after two calls with true, the first false only lowers the count from 2
// to 1, and the second resumes. A surplus false is ignored, so the count can't wrap below 0.
void ConfigurableCycleProvider::suspend(bool on) {
  if (on) {
    ++m_suspend;
    return;
  }
  if (m_suspend == 0) return;
  if (--m_suspend != 0 || m_consumers.empty()) return;
  if (!m_started) {
    startCycles();
    m_started = true;
  }
  m_answerer->notifyCyclesNowRequired(true);
}

bool ConfigurableCycleProvider::cycles() {
  if (m_suspend == 0) enumerateConsumers(&ConfigurableCycleProvider::cyclesEnumCallback, nullptr);
  // Read after the walk, since a step may detach the last consumer or suspend the provider. That
  // same pass then already counts as wasted, and the first one in a row reports 0 to the answerer.
  bool suspended = m_suspend != 0;
  bool none = m_consumers.empty();
  if (!none && !suspended) {
    m_wasted = 0;
    return true;
  }
  bool go = m_answerer->notifyWastingCycles(m_wasted, suspended, none);
  if (!go) m_started = false;
  ++m_wasted;
  return go;
}

// A consumer attached during the walk joins m_consumers only and gets its first step in the next
// pass.
void ConfigurableCycleProvider::enumerateConsumers(EnumProc proc, void* data) {
  FlagScope enumerating(m_enumerating);
  m_working.clear();
  m_working.insert(m_working.end(), m_consumers.begin(), m_consumers.end());
  while (!m_working.empty()) {
    CycleConsumerBase* c = m_working.front();
    m_working.erase(m_working.begin());
    proc(c, data);
  }
}

// A consumer that throws stays attached and gets a step again in the next pass.
void ConfigurableCycleProvider::cyclesEnumCallback(CycleConsumerBase* consumer, void*) {
  try {
    consumer->cycles();
  } catch (...) {
  }
}

void ConfigurableCycleProvider::destroyEnumCallback(CycleConsumerBase* consumer, void* data) {
  try {
    consumer->cycleProviderDead(static_cast<const ConfigurableCycleProvider*>(data));
  } catch (...) {
  }
}

IdleCycleProvider::~IdleCycleProvider() {
  IdleCallBackObj* obj = m_idleObject;
  m_idleObject = nullptr;
  delete obj;
}

void IdleCycleProvider::startCycles() {
  // The idle object is kept when the provider stops, so a restart only adds a new record under a
  // new id.
  if (!m_idleObject) m_idleObject = new IdleCallBackObj;
  unsigned long id = 0;
  if (m_idleObject->registerCallBack(&IdleCycleProvider::idleCallBack, this, id))
    m_callbackId = static_cast<uint32_t>(id);
  else
    m_started = false;  // the next consumer that attaches tries again
}

void IdleCycleProvider::stopCycles(bool) {
  if (m_idleObject) m_idleObject->unRegisterCallBack(m_callbackId);
}

void IdleCycleProvider::idleCallBack(void* clientData, unsigned long) {
  IdleCycleProvider* self = static_cast<IdleCycleProvider*>(clientData);
  if (!self) return;
  if (!self->cycles()) self->stopCycles(false);
}

void SyncCycleProvider::requestCycles() {
  startCycles();
  synchronousCycles();
}

// Registering a consumer only sets m_running through startCycles; the passes wait for this loop.
// With the default answerer it ends at the first pass that leaves no consumer or finds the
// provider suspended.
void SyncCycleProvider::synchronousCycles() {
  while (m_running) {
    if (!cycles()) stopCycles(false);
  }
}

// ---- consumers --------------------------------------------------------------

StdCycleConsumer::~StdCycleConsumer() { detach(); }

// Ignored while attached, even for a different provider; detach has to come first.
void StdCycleConsumer::attach(const SmartPointer<ConfigurableCycleProvider>& provider) {
  if (m_attached || !provider) return;
  m_provider = provider;
  m_providerDead = false;
  m_provider->registerForCycles(*this);
  // Set last: if registration throws, the consumer counts as detached and its destructor has
  // nothing to undo.
  m_attached = true;
}

void StdCycleConsumer::detach() {
  if (!m_attached) return;
  m_attached = false;
  // m_provider is kept after detaching, which lets a forwarding consumer attach to it again.
  if (!m_providerDead) m_provider->unregisterForCycles(*this);
}

ForwardingCycleConsumer::~ForwardingCycleConsumer() {}

// While already attached this only swaps the call and the mode, and the place in the provider's
// order stays the same.
void ForwardingCycleConsumer::registerForCycles(const SmartPointer<FunctorBase>& call, bool oneShot) {
  if (call != m_call) m_call = call;
  m_oneShot = oneShot;
  SmartPointer<ConfigurableCycleProvider> provider = m_provider;
  attach(provider);
}

void ForwardingCycleConsumer::cycles() {
  // The call may delete this consumer (its owner goes); only the local share
  // of the call is touched after it.
  SmartPointer<FunctorBase> call = m_call;
  // Detaching comes before the call so that the call can register this consumer again for another
  // step; detaching afterwards would undo that.
  if (m_oneShot) detach();
  if (call) call->forward();
}
