// Idle procedures and notifications of the viewer table. Registrations are
// kept in order with a serial each, so a pass or a delivery works on a
// snapshot of serials and never calls through a registration that is gone.
#include <cstdio>

#include "host/docs/HostDoc.h"
#include "host/view/HostView.h"

namespace host {
namespace {

// Keeps the viewer's idle and notification registrations in one shared state, together with
// counters that the accessors report. Slot functions add and remove entries, each entry taking its
// serial from one common counter. An idle pass copies the serials and looks each one up again just
// before its call, so callbacks may change the list while it is walked. The detail functions offer
// the same snapshot and liveness check for notifications, and the fire functions each pass one
// event with its arguments to fire.
struct IdleReg {
  HostProc callback;
  void* clientData;
  uint32_t period;
  uint64_t serial;
};

struct ViewState {
  std::vector<IdleReg> idle;
  uint32_t busy = 0;
  long idleRegs = 0, idleRems = 0, idleUnmatched = 0, passes = 0, idleRaises = 0, idleImbalances = 0;
  std::vector<NotificationReg> notes;
  long noteRegs = 0, noteRems = 0, noteUnmatched = 0, noteRaises = 0, noteImbalances = 0;
  uint64_t nextSerial = 1;
};

// Created on first use and never deleted, so it can be reached during static initialization and
// still at program exit.
ViewState& vs() {
  static ViewState* s = new ViewState();
  return *s;
}

uint32_t vvIdleBusy() { return vs().busy; }

void vvRegisterIdle(HostProc callback, void* clientData, uint32_t period) {
  if (!callback) throw Raise{kHostErrBadArgument};
  vs().idle.push_back({callback, clientData, period, vs().nextSerial++});
  vs().idleRegs++;
}

// Removes just the oldest entry with this callback and client data. A pair registered twice needs
// two removals, and a call without a match only raises the unmatched count.
void vvUnregisterIdle(HostProc callback, void* clientData) {
  auto& v = vs().idle;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->callback == callback && it->clientData == clientData) {
      v.erase(it);
      vs().idleRems++;
      return;
    }
  }
  vs().idleUnmatched++;
}

void vvRegisterNotification(int32_t id, ExtensionId ext, HostProc callback, void* clientData) {
  if (!callback) throw Raise{kHostErrBadArgument};
  vs().notes.push_back({id, ext, callback, clientData, vs().nextSerial++});
  vs().noteRegs++;
}

// The client data is not matched: a registration is (id, extension, callback).
void vvUnregisterNotification(int32_t id, ExtensionId ext, HostProc callback, void*) {
  auto& v = vs().notes;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->id == id && it->ext == ext && it->callback == callback) {
      v.erase(it);
      vs().noteRems++;
      return;
    }
  }
  vs().noteUnmatched++;
  std::fprintf(stderr, "emulated host: VellView 42 for notification %d matched no registration\n", id);
}

// Every close tells the notification's listeners first, while the
// document's handles are still good.
void onDocClose(PDDoc* doc) {
  // A close that happens while the documents are being reset fires nothing.
  if (!docs::resetting()) fireWillClose(doc);
}

void registerViewSlots() {
  // The static initializer runs once, so registering the slots again does not add a second close
  // listener, which would announce each close twice.
  static bool hooked = (docs::addCloseListener(&onDocClose), true);
  (void)hooked;
  HOST_SLOT_NORAISE(VellViewIdleBusy, vvIdleBusy);
  HOST_SLOT(VellViewRegisterIdleProc, vvRegisterIdle);
  HOST_SLOT(VellViewUnregisterIdleProc, vvUnregisterIdle);
  HOST_SLOT_NORAISE(VellViewRegisterNotification, vvRegisterNotification);
  HOST_SLOT_NORAISE(VellViewUnregisterNotification, vvUnregisterNotification);
}

// Assigns over the existing object, so the address behind vs() stays the same while lists,
// counters and the serial counter start afresh.
void resetView() { vs() = ViewState{}; }

HOST_AREA("view", registerViewSlots, resetView);

}  // namespace

// Returns the number of procedures called, including those that raised. If A, B are registered and
// A removes B while adding C, the pass returns 1: B's serial is no longer found, and C waits for
// the next pass. The period is not consulted.
int runIdlePass() {
  vs().passes++;
  std::vector<uint64_t> serials;
  serials.reserve(vs().idle.size());
  for (const IdleReg& r : vs().idle) serials.push_back(r.serial);
  int called = 0;
  for (uint64_t serial : serials) {
    // Callback and data are copied out before the call because the procedure may change the vector
    // and invalidate references into it.
    HostIdleProc proc = nullptr;
    void* data = nullptr;
    for (const IdleReg& r : vs().idle) {
      if (r.serial == serial) {
        proc = reinterpret_cast<HostIdleProc>(r.callback);
        data = r.clientData;
        break;
      }
    }
    if (!proc) continue;
    int depth = frameDepth();
    HostErrorCode code = 0;
    if (!callGuarded([&] { proc(data); }, &code)) vs().idleRaises++;
    // Checked whether or not the procedure raised, so one call can count as both a raise and an
    // imbalance.
    if (frameDepth() != depth) vs().idleImbalances++;
    ++called;
  }
  return called;
}

// Returns the passes needed until the list is empty, 0 if it already was. The cap is tested before
// each pass: with cap 3 and a procedure that stays registered, three passes run and the result is
// -1.
int runIdleUntilQuiet(int cap) {
  int passes = 0;
  while (!vs().idle.empty()) {
    if (passes >= cap) {
      std::fprintf(stderr, "emulated host: idle procedures still registered after %d passes\n", cap);
      return -1;
    }
    runIdlePass();
    ++passes;
  }
  return passes;
}

void idleBusy(uint32_t answer) { vs().busy = answer; }
long idleRegistrations() { return vs().idleRegs; }
long idleRemovals() { return vs().idleRems; }
long idleLive() { return static_cast<long>(vs().idle.size()); }
long idleUnmatchedRemovals() { return vs().idleUnmatched; }
long idlePasses() { return vs().passes; }
// Answers for the oldest matching entry; -1 means none.
long idlePeriod(HostProc callback, void* clientData) {
  for (const IdleReg& r : vs().idle)
    if (r.callback == callback && r.clientData == clientData) return r.period;
  return -1;
}
long idleCallbackRaises() { return vs().idleRaises; }
// Covers idle calls and notification deliveries together, unlike the raise counts, which are kept
// apart.
long idleFrameImbalances() { return vs().idleImbalances + vs().noteImbalances; }

long notificationRegistrations() { return vs().noteRegs; }
long notificationRemovals() { return vs().noteRems; }
long notificationLive() { return static_cast<long>(vs().notes.size()); }
long notificationLive(int32_t id) {
  long n = 0;
  for (const NotificationReg& r : vs().notes) n += r.id == id;
  return n;
}
long notificationUnmatchedRemovals() { return vs().noteUnmatched; }
long notificationRaises() { return vs().noteRaises; }

namespace detail {
// Returns copies in registration order, so listeners may register or unregister while a caller
// walks the result.
std::vector<NotificationReg> notificationSnapshot(int32_t id) {
  std::vector<NotificationReg> out;
  for (const NotificationReg& r : vs().notes)
    if (r.id == id) out.push_back(r);
  return out;
}
// Compares the serial rather than the callback, so a listener removed and registered again counts
// as a new entry.
bool notificationStillLive(uint64_t serial) {
  for (const NotificationReg& r : vs().notes)
    if (r.serial == serial) return true;
  return false;
}
void noteNotificationDelivery(bool raised, int depthBefore) {
  if (raised) vs().noteRaises++;
  if (frameDepth() != depthBefore) vs().noteImbalances++;
}
}  // namespace detail

int fireWillClose(PDDoc* doc) { return fire(kNotifyPDDocWillClose, doc); }
int fireWillSave(PDDoc* doc, PDDocSaveParams* params) { return fire(kNotifyPDDocWillSaveEx, doc, params); }
int fireWillChangePages(PDDoc* doc, int8_t kind, int32_t from, int32_t to) {
  return fire(kNotifyPDDocWillChangePages, doc, kind, from, to);
}
int fireContentsDidChange(PDPage* page, uint16_t flags) { return fire(kNotifyPDPageContentsDidChangeEx, page, flags); }
int fireOCDidChange(PDDoc* doc) {
  // The casts fix the argument types: a bare 0 would be passed as an int and a bare nullptr as a
  // nullptr_t.
  return fire(kNotifyPDDocOCDidChange, doc, static_cast<uint8_t>(0), static_cast<void*>(nullptr), int32_t{0});
}
int fireAnnotAdded(PDPage* page, KelObj annot, int32_t index) { return fire(kNotifyPDPageAddedAnnot, page, annot, index); }
int fireAnnotRemoved(PDPage* page, KelObj annot, int32_t index) {
  return fire(kNotifyPDPageRemovedAnnot, page, annot, index);
}

}  // namespace host
