/*
 * Hands out document models and frees each one when its last hold is released. Models acquired for
 * a client are shared through a record per document and client, while those from acquireDoc go
 * into a private set and are never shared. Both kinds count holds in the model's own m_refCount,
 * and both leave their container before they are freed.
 */
#include "dom/QormServer.h"

#include "dom/QormErrors.h"
#include "dom/QormServerNotifier.h"
#include "foundation/miAtoms.h"

QORMServer* QORMServer::s_server = nullptr;

QORMServer::QORMServer() {
  m_scratch = new QORMScratchDocManager;
  registerNotifications();
}

QORMServer::~QORMServer() {
  while (!m_records.empty()) {
    // Each pass takes the first entry afresh and unlinks it before deleting the model, so no
    // iterator is held across a deletion. Hold counts are ignored here.
    auto it = m_records.begin();
    QORMServerRec* rec = it->second;
    m_records.erase(it);
    forgetRecord(rec);
    QORMDocument* doc = rec->getDoc(true);
    delete rec;
    delete doc;
  }
  while (!m_private.empty()) {
    QORMDocument* doc = *m_private.begin();
    m_private.erase(m_private.begin());
    delete doc;
  }
  delete m_scratch;
  m_scratch = nullptr;
  // The member is cleared before the deletion, so a forgetRecord call made meanwhile finds no
  // notifier. Records go earlier because forgetting them needs it.
  QORMServerNotifier* notifier = m_notifier;
  m_notifier = nullptr;
  delete notifier;
  unregisterNotifications();
}

QORMDocument* QORMServer::acquire(PDDoc* pdDoc, uint16_t client, const QormConfigRec* cfg,
                                  const QormPrivConfigRec* priv) {
  // Records of a closed document that happens to share this address are
  // not this document's.
  auto range = m_records.equal_range(pdDoc);
  bool held = false;
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->closed()) continue;
    held = true;
    if (it->second->m_client == client) {
      // A client that already has the document gets the same model, and cfg and priv go unread. If
      // client 5 holds it, an exclusive request from 5 succeeds, but one from 7 throws below
      // because held is true.
      if (QORMDocument* doc = it->second->m_doc) {
        ++doc->m_refCount;
        return doc;
      }
      break;
    }
  }
  if (QormConfigAsksExclusive(cfg) && held) QormThrow(kDom_INVALID_ACCESS_ERR);
  QormDocStateRec state(pdDoc);
  state.setFromPublicConfig(cfg);
  state.setFromPrivateConfig(priv);
  QORMDocument* doc = new QORMDocument(state, true);
  QORMServerRec* rec = nullptr;
  // end() marks "not entered yet", so the handler erases only an entry that was really made.
  Records::iterator entered = m_records.end();
  try {
    rec = new QORMServerRec(client, pdDoc, doc);
    if (priv) {
      rec->m_changeProc = priv->changeProc;
      rec->m_changeData = priv->changeData;
    }
    entered = m_records.emplace(pdDoc, rec);
    if (state.flags & kQormDocGenerateSpans) doc->roleMap()->addToMap(AutoSpan_K, Span_K);
  } catch (...) {
    // Nothing of a failed acquisition stays behind.
    if (entered != m_records.end()) m_records.erase(entered);
    delete rec;
    delete doc;
    throw;
  }
  ++doc->m_refCount;
  return doc;
}

void QORMServer::release(uint16_t client, QORMDocument* doc) {
  if (!doc) return;
  // Only a record of this very client releases; any other pointer is
  // released only when this server made it privately.
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    QORMServerRec* rec = it->second;
    if (rec->m_doc != doc) continue;
    if (rec->m_client != client) return;
    if (doc->m_refCount > 0) {
      // With a count of 2, was is 2 and the model stays with 1 left; with 1, it goes on to be
      // freed. A count of 0 skips the decrement, which would wrap.
      uint32_t was = doc->m_refCount--;
      if (was > 1) return;
    }
    m_records.erase(it);
    forgetRecord(rec);
    rec->getDoc(true);
    delete rec;
    QORMNode::freeNode(doc);
    return;
  }
  if (m_private.count(doc)) {
    // releaseDoc nulls the pointer it is given, so it gets a local one.
    QORMDocument* d = doc;
    releaseDoc(d);
  }
}

QORMDocument* QORMServer::acquireDoc(QormDocStateRec& state) {
  QORMDocument* doc = new QORMDocument(state, false);
  try {
    m_private.insert(doc);
  } catch (...) {
    delete doc;
    throw;
  }
  doc->m_refCount = 1;
  return doc;
}

void QORMServer::releaseDoc(QORMDocument*& doc) {
  QORMDocument* d = doc;
  doc = nullptr;
  if (!d) return;
  if (d->registered()) {
    // Released for the client whose record holds it; an internal call, so
    // no client is checked.
    for (auto& entry : m_records) {
      if (entry.second->m_doc == d) {
        release(entry.second->m_client, d);
        // release may have erased this entry, so the loop must not advance.
        return;
      }
    }
    return;
  }
  if (!m_private.count(d)) return;
  if (d->m_refCount > 0) {
    uint32_t was = d->m_refCount--;
    if (was > 1) return;
  }
  m_private.erase(d);
  QORMNode::freeNode(d);
}

SmartPointer<ConfigurableCycleProvider> QORMServer::getProvider(bool idle) {
  SmartPointer<ConfigurableCycleProvider>& provider = idle ? m_idle : m_sync;
  // Made on first request, then kept in the member for later calls.
  if (!provider) {
    ConfigurableCycleProvider* made = idle ? static_cast<ConfigurableCycleProvider*>(new IdleCycleProvider(nullptr))
                                           : new SyncCycleProvider(nullptr);
    provider = SmartPointer<ConfigurableCycleProvider>(made);
  }
  return provider;
}

void QORMServer::forgetRecord(QORMServerRec* rec) {
  if (m_notifier) m_notifier->forget(rec);
}
