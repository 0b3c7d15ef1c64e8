// The server's side of the host's notifications: closing documents free the
// models that asked for it, saves and page changes queue change procedures,
// content and annotation changes mark models dirty, and the forms and
// structure-inference plug-ins' edits are bracketed by suspending records.
#include <iterator>

#include "dom/QormServer.h"
#include "dom/QormServerNotifier.h"
#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/Core.h"
#include "hft/Forms.h"
#include "hft/PDModel.h"
#include "hft/StructLib.h"
#include "hft/VellView.h"

namespace {

QORMServer* serverOf(void* clientData) { return static_cast<QORMServer*>(clientData); }

// Every handler is called by the host: nothing may leave into its C code.
template <class F>
void contained(void* clientData, F&& body) {
  // The client data is the server pointer that registerNotifications passed as "this". Without one
  // the handler does nothing.
  QORMServer* server = serverOf(clientData);
  if (!server) return;
  try {
    body(*server);
  } catch (...) {
  }
}

void _ServerPDDocWillClose(PDDoc* doc, void* clientData) {
  contained(clientData, [&](QORMServer& s) { s.docWillClose(doc); });
}
void _ServerPDDocWillSaveEx(PDDoc* doc, PDDocSaveParams* params, void* clientData) {
  contained(clientData, [&](QORMServer& s) { s.docWillSave(doc, params); });
}
void _ServerPDDocWillChangePages(PDDoc* doc, int8_t kind, int32_t from, int32_t to, void* clientData) {
  contained(clientData, [&](QORMServer& s) { s.docWillChangePages(doc, kind, from, to); });
}
void _ServerPDPageContentsDidChangeEx(PDPage* page, uint16_t flags, void* clientData) {
  contained(clientData, [&](QORMServer& s) { s.contentsDidChange(page, flags); });
}
// Registered like the other handlers, but it leaves the records alone: this notification neither
// dirties a model nor queues a change procedure.
void _ServerPDDocOCDidChange(PDDoc*, uint8_t, void*, int32_t, void*) {}
void _ServerPDPageAddedAnnot(PDPage* page, KelObj, int32_t, void* clientData) {
  contained(clientData, [&](QORMServer& s) { s.pageAnnotsChanged(page); });
}
void _ServerPDPageRemovedAnnot(PDPage* page, KelObj, int32_t, void* clientData) {
  contained(clientData, [&](QORMServer& s) { s.pageAnnotsChanged(page); });
}

PDDoc* renderedDoc(void* data) { return data ? static_cast<FormsRenderData*>(data)->doc : nullptr; }

void _FormsWillRender(void* data, void* clientData) {
  contained(clientData, [&](QORMServer& s) {
    PDDoc* doc = renderedDoc(data);
    // The records are suspended before the clients hear of the start, so whatever their handlers
    // change already falls inside the bracket.
    s.startEdit(doc);
    s.notify(doc, kQormOpRenderStart);
  });
}

void _FormsDidRender(void* data, void* clientData) {
  contained(clientData, [&](QORMServer& s) {
    PDDoc* doc = renderedDoc(data);
    // The render data carries no word on whether anything changed, so true goes in as an
    // assumption and endEdit lowers it to false on meeting an open record that was not dirtied.
    // Only that answer sends the "unchanged" operation.
    if (!s.endEdit(doc, true)) s.notify(doc, kQormOpRenderEndUnchanged);
  });
}

void _StructLibUpdateCall(PDDoc* doc, int32_t action, void* clientData) {
  contained(clientData, [&](QORMServer& s) {
    // Here the caller does say whether its edit changed anything, and endEdit gets that as its
    // second argument. An action outside these three is ignored.
    switch (action) {
      case kStructLibEditBegin:
        s.startEdit(doc);
        break;
      case kStructLibEditEndChanged:
        s.endEdit(doc, true);
        break;
      case kStructLibEditEndUnchanged:
        s.endEdit(doc, false);
        break;
      default:
        break;
    }
  });
}

// The host callbacks, kept so that exactly these values unregister.
struct HostNotification {
  int32_t id;
  HostProc proc;
  // Null until registerNotifications fills it, and null again after unregistering, which is how a
  // second unregister knows to skip the entry.
  HostProc callback;
};

HostNotification gNotifications[] = {
    {kNotifyPDDocWillClose, reinterpret_cast<HostProc>(&_ServerPDDocWillClose), nullptr},
    {kNotifyPDDocWillSaveEx, reinterpret_cast<HostProc>(&_ServerPDDocWillSaveEx), nullptr},
    {kNotifyPDDocWillChangePages, reinterpret_cast<HostProc>(&_ServerPDDocWillChangePages), nullptr},
    {kNotifyPDPageContentsDidChangeEx, reinterpret_cast<HostProc>(&_ServerPDPageContentsDidChangeEx), nullptr},
    {kNotifyPDDocOCDidChange, reinterpret_cast<HostProc>(&_ServerPDDocOCDidChange), nullptr},
    {kNotifyPDPageAddedAnnot, reinterpret_cast<HostProc>(&_ServerPDPageAddedAnnot), nullptr},
    {kNotifyPDPageRemovedAnnot, reinterpret_cast<HostProc>(&_ServerPDPageRemovedAnnot), nullptr},
};

}  // namespace

// Each host registration carries this server's address as client data, so unregisterNotifications
// has to run before the server is deleted.
void QORMServer::registerNotifications() {
  for (HostNotification& n : gNotifications) {
    n.callback = CoreNewCallback(gExtensionID, n.proc);
    VellViewRegisterNotification(n.id, gExtensionID, n.callback, this);
  }
  void* self = this;
  if (gFormsHFT) {
    // An id stays 0 if its registration raises. The two calls have frames of their own so that a
    // failure of the first does not prevent the second.
    int32_t will = 0, did = 0;
    inHostFrame([&] {
      will = FormsRegisterNotification(kFormsWillRender, reinterpret_cast<HostProc>(&_FormsWillRender), 0, self);
    });
    inHostFrame([&] {
      did = FormsRegisterNotification(kFormsDidRender, reinterpret_cast<HostProc>(&_FormsDidRender), 0, self);
    });
    m_formsWillRenderId = will;
    m_formsDidRenderId = did;
  }
  if (gStructLibHFT) {
    BTAtom friendAtom = QormFriend_K;
    inHostFrame([&] {
      StructLibRegisterFriend(friendAtom, reinterpret_cast<HostProc>(&_StructLibUpdateCall), self);
    });
  }
}

void QORMServer::unregisterNotifications() {
  for (HostNotification& n : gNotifications) {
    if (!n.callback) continue;
    VellViewUnregisterNotification(n.id, gExtensionID, n.callback, nullptr);
    n.callback = nullptr;
  }
  // If the register and unregister selectors lead to the same table entry, they cannot be two
  // different functions, so unregistering is skipped.
  if (gFormsHFT && gFormsHFT[FormsUnregisterNotification_SEL] != gFormsHFT[FormsRegisterNotification_SEL]) {
    int32_t will = m_formsWillRenderId, did = m_formsDidRenderId;
    if (will) inHostFrame([&] { FormsUnregisterNotification(kFormsWillRender, will); });
    if (did) inHostFrame([&] { FormsUnregisterNotification(kFormsDidRender, did); });
  }
  // Cleared even when the calls above were skipped or raised, so stale ids are not used again.
  m_formsWillRenderId = m_formsDidRenderId = 0;
  if (gStructLibHFT && gStructLibHFT[StructLibUnregisterFriend_SEL] != gStructLibHFT[StructLibRegisterFriend_SEL]) {
    BTAtom friendAtom = QormFriend_K;
    inHostFrame([&] { StructLibUnregisterFriend(friendAtom); });
  }
}

QORMServerNotifier* QORMServer::ensureNotifier() {
  if (!m_notifier) m_notifier = new QORMServerNotifier;
  return m_notifier;
}

// A document may have several records. Those whose model asked for release on close are freed one
// per pass; the others are marked closed and kept. With B kept and A released, the first pass
// closes B and frees A, and the second skips B, finds nothing more and returns.
void QORMServer::docWillClose(PDDoc* pdDoc) {
  // A model freed here may run client handlers that change the records, so
  // the search starts afresh after each one.
  for (;;) {
    QORMServerRec* found = nullptr;
    Records::iterator at;
    auto range = m_records.equal_range(pdDoc);
    for (auto it = range.first; it != range.second; ++it) {
      QORMServerRec* rec = it->second;
      // Skipping records that are already closed is what lets the search restart without handling
      // them twice.
      if (rec->closed()) continue;
      QORMDocument* doc = rec->m_doc;
      if (doc && (doc->m_state.notifyMask & kQormNotifyReleaseOnClose)) {
        found = rec;
        at = it;
        break;
      }
      // The model stays, but the closed document's address may come back
      // for another document: the record must not answer for that one.
      rec->m_state |= QORMServerRec::kClosed;
      forgetRecord(rec);
    }
    if (!found) return;
    // The record leaves the map before its model is freed, so a client handler that runs during
    // freeNode cannot find it there. The iterator is still valid because nothing has touched the
    // map since the search.
    m_records.erase(at);
    forgetRecord(found);
    QORMDocument* doc = found->getDoc(true);
    delete found;
    // Freed whatever its count: nobody can reach it through the records now.
    doc->m_refCount = 1;
    QORMNode::freeNode(doc);
  }
}

void QORMServer::docWillSave(PDDoc* pdDoc, const PDDocSaveParams* params) {
  // Only the low byte of the flags is looked at. Missing parameters count as 0, which queues
  // nothing.
  int8_t kind = params ? static_cast<int8_t>(params->flags & 0xFF) : 0;
  // Bit 0 or bit 2 is enough: flags of 1, 4 or 5 queue the procedures, while 2 alone does not.
  if (kind & 0x5) dirtiedDoc(pdDoc, kQormNotifySave);
}

void QORMServer::docWillChangePages(PDDoc* pdDoc, int8_t kind, int32_t, int32_t) {
  // Kinds 0 to 4 and 7 to 9 count as page changes; 5, 6 and negative kinds do not. The page range
  // is ignored, as clients are told about the document as a whole.
  if ((kind >= 0 && kind <= 4) || (kind >= 7 && kind <= 9)) dirtiedDoc(pdDoc, kQormNotifyPages);
}

void QORMServer::contentsDidChange(PDPage* page, uint16_t) { pageAnnotsChanged(page); }

// The change is recorded for each open model of the page's document, not for the page alone. If
// the host cannot name the document, nothing is marked.
void QORMServer::pageAnnotsChanged(PDPage* page) {
  PDDoc* doc = nullptr;
  if (!inHostFrame([&] { doc = PDPageGetDoc(page); })) return;
  if (doc) dirtiedDoc(doc);
}

// Only sets the flag that endEdit later reads through dirtied(); unlike the overload with a mask,
// it queues no change procedure.
void QORMServer::dirtiedDoc(PDDoc* pdDoc) {
  auto range = m_records.equal_range(pdDoc);
  for (auto it = range.first; it != range.second; ++it)
    if (!it->second->closed()) it->second->markDirtied(true);
}

void QORMServer::dirtiedDoc(PDDoc* pdDoc, uint32_t mask) {
  QORMServerNotifier* notifier = ensureNotifier();
  auto range = m_records.equal_range(pdDoc);
  for (auto it = range.first; it != range.second; ++it) {
    QORMServerRec* rec = it->second;
    // A suspended record is passed over here, so a save or page change inside an edit bracket does
    // not queue its procedure.
    if (rec->closed() || !rec->respondToNotifications() || !rec->m_doc) continue;
    if (rec->m_doc->m_state.notifyMask & mask) notifier->addRecord(rec, mask);
  }
  notifier->notify(getProvider(true));
}

// Each call needs a matching endEdit, since brackets can nest and a record responds again only
// after the outermost one has ended.
void QORMServer::startEdit(PDDoc* pdDoc) {
  auto range = m_records.equal_range(pdDoc);
  for (auto it = range.first; it != range.second; ++it)
    if (!it->second->closed()) it->second->suspend();
}

bool QORMServer::endEdit(PDDoc* pdDoc, bool changed) {
  QORMServerNotifier* notifier = ensureNotifier();
  auto range = m_records.equal_range(pdDoc);
  for (auto it = range.first; it != range.second; ++it) {
    QORMServerRec* rec = it->second;
    if (rec->closed()) continue;
    // Resumed before the tests below, so that respondToNotifications answers for the state after
    // this bracket has ended.
    rec->resume();
    if (changed && !rec->dirtied()) changed = false;
    if (!rec->respondToNotifications()) continue;  // an outer bracket still holds it, and its change
    if (changed)
      notifier->addRecord(rec, kQormNotifyEdits);
    else
      rec->markDirtied(false);
  }
  notifier->notify(getProvider(true));
  return changed;
}

void QORMServer::notify(PDDoc* pdDoc, QormOperationType op) {
  // A client handler may release its model; each document is looked up in
  // the records again before it is told.
  miVector<QORMDocument*> docs;
  auto range = m_records.equal_range(pdDoc);
  for (auto it = range.first; it != range.second; ++it)
    if (!it->second->closed() && it->second->m_doc) docs.push_back(it->second->m_doc);
  for (QORMDocument* doc : docs) {
    // The collected pointer may belong to a model that an earlier handler released, so it is only
    // compared, not followed, until a record is found that still holds it.
    bool held = false;
    auto again = m_records.equal_range(pdDoc);
    for (auto it = again.first; it != again.second && !held; ++it) held = it->second->m_doc == doc;
    if (!held) continue;
    try {
      // The frame stops a raise by the host and the catch stops a C++ exception, so one failing
      // client does not keep the remaining documents from being told.
      inHostFrame([&] { doc->notify(op); });
    } catch (...) {
    }
  }
}
