// The change notifier: queues the records whose clients asked to hear of a
// change and calls their change procedures on the next idle pass, never
// inside a notification.
#pragma once

#include <set>

#include "tasks/QRMCycleProvider.h"

class QORMServerRec;

class QORMServerNotifier : public StdCycleConsumer, public CmiAlloc {
 public:
  QORMServerNotifier() = default;
  ~QORMServerNotifier() override {}

  void addRecord(QORMServerRec* rec, uint32_t mask);
  // A record that is freed or closed leaves the queue.
  void forget(QORMServerRec* rec) { m_queue.erase(rec); }
  void notify(const SmartPointer<ConfigurableCycleProvider>& provider);
  void cycles() override;

  bool isQueued(const QORMServerRec* rec) const { return m_queue.count(const_cast<QORMServerRec*>(rec)) != 0; }
  size_t queued() const { return m_queue.size(); }

 private:
  std::set<QORMServerRec*, std::less<QORMServerRec*>, CmiAllocator<QORMServerRec*>> m_queue;
};
