#include "dom/QormServerNotifier.h"

#include "dom/QormServer.h"
#include "foundation/CErr.h"
#include "foundation/HostFrame.h"

void QORMServerNotifier::addRecord(QORMServerRec* rec, uint32_t mask) {
  QORMDocument* doc = rec->m_doc;
  if (!doc || (doc->m_state.notifyMask & mask) == 0 || (rec->m_state & QORMServerRec::kQueued)) return;
  if (rec->m_changeProc) m_queue.insert(rec);
  rec->m_state |= QORMServerRec::kQueued;
}

void QORMServerNotifier::notify(const SmartPointer<ConfigurableCycleProvider>& provider) {
  if (!m_queue.empty()) attach(provider);
}

void QORMServerNotifier::cycles() {
  detach();
  // The first entry is read afresh each time: a change procedure may release
  // models, and their records have left the queue by then.
  while (!m_queue.empty()) {
    QORMServerRec* rec = *m_queue.begin();
    m_queue.erase(m_queue.begin());
    QORMDocument* doc = rec->m_doc;
    if (!doc) continue;
    QormChangeProc proc = rec->m_changeProc;
    void* data = rec->m_changeData;
    PDDoc* pdDoc = doc->m_state.pdDoc;
    HostErrorCode code = 0;
    if (!inHostFrame([&] { proc(pdDoc, data); }, &code)) {
      // The rest run in the next pass; the record that raised is not retried.
      if (!m_queue.empty()) {
        SmartPointer<ConfigurableCycleProvider> provider = m_provider;
        attach(provider);
      }
      throw btraise_error(code);
    }
  }
}
