// The server: the one owner of every document model clients hold.
#pragma once

#include <map>

#include "dom/QormContentFactory.h"
#include "dom/QormDocument.h"
#include "hft/VellView.h"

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
      m_state |= kDirtied;
    else
      m_state &= ~kDirtied;
  }
  bool dirtied() const { return (m_state & kDirtied) != 0; }
  // A record whose document closed while its model stayed: it answers no
  // acquisition and hears no notification, but can still be released.
  bool closed() const { return (m_state & kClosed) != 0; }

  enum : uint32_t {
    kQueued = 0x1,  // its change procedure was queued once; never cleared
    kDirtied = 0x2,
    kClosed = 0x4,
  };

  uint16_t m_client;
  PDDoc* m_pdDoc;
  QORMDocument* m_doc;
  uint32_t m_suspend = 0;
  uint32_t m_state = 0;
  QormChangeProc m_changeProc = nullptr;
  void* m_changeData = nullptr;
};

class QORMServerNotifier;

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

  // ---- notifications ----
  void docWillClose(PDDoc* pdDoc);
  void docWillSave(PDDoc* pdDoc, const PDDocSaveParams* params);
  void docWillChangePages(PDDoc* pdDoc, int8_t kind, int32_t from, int32_t to);
  void contentsDidChange(PDPage* page, uint16_t flags);
  void pageAnnotsChanged(PDPage* page);
  void dirtiedDoc(PDDoc* pdDoc);
  void dirtiedDoc(PDDoc* pdDoc, uint32_t mask);
  void startEdit(PDDoc* pdDoc);
  bool endEdit(PDDoc* pdDoc, bool changed);
  void notify(PDDoc* pdDoc, QormOperationType op);
  QORMServerNotifier* notifier() const { return m_notifier; }

  Records m_records;
  SmartPointer<ConfigurableCycleProvider> m_idle;
  SmartPointer<ConfigurableCycleProvider> m_sync;
  QORMScratchDocManager* m_scratch = nullptr;
  int32_t m_formsDidRenderId = 0;
  int32_t m_formsWillRenderId = 0;
  QORMServerNotifier* m_notifier = nullptr;
  // Documents made by acquireDoc and not yet released.
  dom_set<QORMDocument*> m_private;

  static QORMServer* s_server;

 private:
  QORMServerNotifier* ensureNotifier();
  void registerNotifications();
  void unregisterNotifications();
  // The record gone from the records: the notifier must never visit it.
  void forgetRecord(QORMServerRec* rec);
};

QORMServer* AcquireDOMServer();
void ReleaseDOMServer();
