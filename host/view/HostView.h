// The emulated host's idle procedures (VellView 37, 39, 40) and notifications
// (VellView 41, 42), with the hooks tests use to drive them. Nothing runs on a
// timer or a thread: idle procedures run only inside runIdlePass, and
// notifications only when a test or the document layer fires them.
#pragma once

#include <cstdint>
#include <vector>

#include "QormTypes.h"
#include "hft/VellView.h"
#include "host/Host.h"

namespace host {

// ---- idle procedures ----
// One pass: calls every registration live when the pass began, in
// registration order, each inside an outermost frame. A registration removed
// before its turn is not called; one made during the pass waits for the next.
// Answers how many were called. The pass does not ask 37 itself.
int runIdlePass();
// Passes until no registration is left; answers their number, or -1 (and
// says so on stderr) when cap passes were not enough.
int runIdleUntilQuiet(int cap = 10000);
// What VellView 37 answers (0 by default).
void idleBusy(uint32_t answer);
long idleRegistrations();     // 39 calls that registered
long idleRemovals();          // 40 calls that removed one
long idleLive();              // registrations left
long idleUnmatchedRemovals(); // 40 calls that matched nothing
long idlePasses();            // runIdlePass calls
// The period handed to the live registration of (callback, clientData), or -1.
long idlePeriod(HostProc callback, void* clientData);
// Raises inside idle callbacks that reached the outermost frame.
long idleCallbackRaises();
// Idle callbacks and notification deliveries after which the frame depth
// was not where it stood.
long idleFrameImbalances();

// ---- notifications ----
struct NotificationReg {
  int32_t id;
  ExtensionId ext;
  HostProc callback;
  void* clientData;
  uint64_t serial;
};
long notificationRegistrations();      // 41 calls
long notificationRemovals();           // 42 calls that removed one
long notificationLive();               // registrations left, all ids
long notificationLive(int32_t id);     // registrations left under id
long notificationUnmatchedRemovals();  // 42 calls that matched nothing
// Raises inside notification callbacks that reached the outermost frame.
long notificationRaises();

namespace detail {
std::vector<NotificationReg> notificationSnapshot(int32_t id);
bool notificationStillLive(uint64_t serial);
void noteNotificationDelivery(bool raised, int depthBefore);
}  // namespace detail

// Delivers notification id to every registration under it: the arguments,
// then the registration's client data. Takes a snapshot first, skips
// registrations removed meanwhile and calls each in an outermost frame.
// Answers how many were called.
template <class... Args>
int fire(int32_t id, Args... args) {
  int called = 0;
  for (const NotificationReg& r : detail::notificationSnapshot(id)) {
    if (!detail::notificationStillLive(r.serial)) continue;
    typedef void (*Proc)(Args..., void*);
    Proc proc = reinterpret_cast<Proc>(r.callback);
    void* data = r.clientData;
    int depth = frameDepth();
    HostErrorCode code = 0;
    bool ok = callGuarded([&] { proc(args..., data); }, &code);
    detail::noteNotificationDelivery(!ok, depth);
    ++called;
  }
  return called;
}

int fireWillClose(PDDoc* doc);
int fireWillSave(PDDoc* doc, PDDocSaveParams* params);
int fireWillChangePages(PDDoc* doc, int8_t kind, int32_t from, int32_t to);
int fireContentsDidChange(PDPage* page, uint16_t flags);
int fireOCDidChange(PDDoc* doc);
int fireAnnotAdded(PDPage* page, KelObj annot, int32_t index);
int fireAnnotRemoved(PDPage* page, KelObj annot, int32_t index);

}  // namespace host
