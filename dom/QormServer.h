// The server: the one owner of every document model clients hold.
#pragma once

#include <map>

#include "dom/QormContentFactory.h"
#include "dom/QormDocument.h"

class QORMServerRec : public CmiAlloc {
 public:
  QORMServerRec(uint16_t client, PDDoc* pdDoc, QORMDocument* doc) : m_client(client), m_pdDoc(pdDoc), m_doc(doc) {}
  QORMDocument* getDoc(bool take) {
    QORMDocument* d = m_doc;
    if (take) m_doc = nullptr;
    return d;
  }
  void suspend() { ++m_suspend; }
  void resume() {
    if (m_suspend > 0) --m_suspend;
  }
  bool respondToNotifications() const { return m_suspend == 0; }
  void markDirtied(bool on) {
    if (on)
      m_state |= 0x2;
    else
      m_state &= ~0x2u;
  }

  uint16_t m_client;
  PDDoc* m_pdDoc;
  QORMDocument* m_doc;
  uint32_t m_suspend = 0;
  uint32_t m_state = 0;
  QormChangeProc m_changeProc = nullptr;
  void* m_changeData = nullptr;
};

class QORMServer : public QORMBase, public QORMContentFactoryMixIn {
 public:
  typedef std::multimap<PDDoc*, QORMServerRec*, std::less<PDDoc*>, CmiAllocator<std::pair<PDDoc* const, QORMServerRec*>>>
      Records;

  QORMServer();
  ~QORMServer() override;
  void setDirty() override {}

  QORMDocument* acquire(PDDoc* pdDoc, uint16_t client, const QormConfigRec* cfg, const QormPrivConfigRec* priv);
  void release(uint16_t client, QORMDocument* doc);
  QORMDocument* acquireDoc(QormDocStateRec& state);
  void releaseDoc(QORMDocument*& doc);
  SmartPointer<ConfigurableCycleProvider> getProvider(bool idle);
  CQORMKelDoc* acquireScratchDoc(KelDoc* kelDoc) { return m_scratch->acquireScratchDoc(kelDoc); }
  void releaseScratchDoc(CQORMKelDoc* doc) { m_scratch->releaseScratchDoc(doc); }
  size_t recordCount() const { return m_records.size(); }

  Records m_records;
  SmartPointer<ConfigurableCycleProvider> m_idle;
  SmartPointer<ConfigurableCycleProvider> m_sync;
  QORMScratchDocManager* m_scratch = nullptr;
  // Documents made by acquireDoc and not yet released.
  dom_set<QORMDocument*> m_private;

  static QORMServer* s_server;
};

QORMServer* AcquireDOMServer();
void ReleaseDOMServer();
