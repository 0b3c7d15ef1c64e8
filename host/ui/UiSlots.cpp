// The host's recorded user interface (VellView 4, 10, 12, 159, 160, 184, 187,
// 188, 357, 392, 445, 466; VellViewUserInterface 472, 502, 503, 599, 604;
// VellViewSorvel 6; BTExtra 91). Every call is logged with its arguments.
#include <map>
#include <memory>
#include <set>

#include "hft/BTExtra.h"
#include "hft/VellView.h"
#include "hft/VellViewSorvel.h"
#include "hft/VellViewUserInterface.h"
#include "host/Host.h"
#include "host/text/HostText.h"
#include "host/ui/HostUi.h"

// Completes the opaque handle type at global scope. A window here is nothing but its recorded
// arguments and shown flag.
struct HXWindow {
  host::ui::WindowRec rec;
};

namespace host {
namespace ui {
namespace {

// What tests script and what the slots record, in one place. The windows map owns its windows and
// is also the test for a live handle; busy holds the tokens not yet given back.
struct State {
  std::vector<Call> calls;
  std::vector<Alert> alerts;
  int32_t alertButton = 1;
  uint32_t cancelAnswer = 0;
  bool cancelAbsent = false;
  int cancelClient = 0;
  HXDoc* frontDoc = nullptr;
  char decimalPoint = '.';
  std::map<HXWindow*, std::unique_ptr<HXWindow>> windows;
  std::set<intptr_t> busy;
  intptr_t nextBusy = 1;
};

// Allocated once and not freed, so it stays usable during static destruction at exit.
State& st() {
  static State* s = new State;
  return *s;
}

void log(const char* what, std::vector<intptr_t> args = {}, std::string text = {}) {
  st().calls.push_back(Call{what, std::move(args), std::move(text)});
}

intptr_t word(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Shows nothing: it records the alert twice, in full in alerts and briefly in the call log, and
// answers the scripted button at once. A null label means the button is absent, which shown[]
// keeps apart from a button with an empty label.
int32_t vvAlertWithButtons(int32_t icon, const char* text, const char* l1, const char* l2, const char* l3,
                           int32_t beep) {
  Alert a{icon, text ? text : "", {l1 != nullptr, l2 != nullptr, l3 != nullptr}, {}, beep};
  const char* labels[3] = {l1, l2, l3};
  for (int i = 0; i < 3; ++i)
    if (labels[i]) a.labels[i] = labels[i];
  st().alerts.push_back(a);
  log("alert", {icon, beep}, a.text);
  return st().alertButton;
}

// The procedure given to callers of vvGetCancelProc. The answer is read at each call, so a test
// can change it while a caller still holds the pointer.
uint32_t cancelProc(void* client) {
  log("cancel", {word(client)});
  return st().cancelAnswer;
}

VVCancelProc vvGetCancelProc(void** clientData) {
  // The client data is the address of a field in the state, so a test can tell that a caller
  // passed it back. With the procedure absent, both results are null.
  if (clientData) *clientData = st().cancelAbsent ? nullptr : &st().cancelClient;
  return st().cancelAbsent ? nullptr : cancelProc;
}

HXDoc* vvGetFrontDoc() { return st().frontDoc; }

void* vvBeginBusy(int32_t kind) {
  // Tokens start at 1, so none is null. The counter is not set back by resetUi, which keeps a
  // token from an earlier test from matching a new one.
  intptr_t token = st().nextBusy++;
  st().busy.insert(token);
  log("busy.begin", {kind, token});
  return reinterpret_cast<void*>(token);
}

void vvEndBusy(void* token) {
  // Giving back an unknown token, or one already returned, changes nothing in the set but is still
  // logged.
  st().busy.erase(word(token));
  log("busy.end", {word(token)});
}

// Raises for null and for a window not in the map. The pointer is looked up, not followed, so a
// destroyed handle can be tested.
HXWindow* liveWindow(HXWindow* w) {
  if (!w || !st().windows.count(w)) throw Raise{kHostErrBadArgument};
  return w;
}

HXWindow* vvWindowNew(int32_t layer, uint32_t flags, void*, ExtensionId id, void* platformWindow) {
  auto w = std::make_unique<HXWindow>();
  w->rec = WindowRec{layer, flags, platformWindow, false};
  // Taken before the move, because the raw pointer is both the map key and the result.
  HXWindow* raw = w.get();
  st().windows.emplace(raw, std::move(w));
  // The log holds layer, flags, extension, platform window and the new handle, in this order; the
  // unnamed third parameter is not recorded.
  log("window.new", {layer, static_cast<intptr_t>(flags), word(id), word(platformWindow), word(raw)});
  return raw;
}

void vvWindowDestroy(HXWindow* w) {
  liveWindow(w);
  log("window.destroy", {word(w)});
  // Frees the window; from here on liveWindow refuses the handle.
  st().windows.erase(w);
}

void vvWindowShow(HXWindow* w) {
  liveWindow(w)->rec.shown = true;
  log("window.show", {word(w)});
}

void vvWindowHide(HXWindow* w) {
  liveWindow(w)->rec.shown = false;
  log("window.hide", {word(w)});
}

// Only logs its handle without a check, as does the register call below, so neither can raise;
// both use HOST_SLOT_NORAISE.
void vvWindowPlaceDefault(HXWindow* w) { log("window.place", {word(w)}); }
void vvWindowRegister(HXWindow* w) { log("window.register", {word(w)}); }
void vvShowHelp(void* reserved, const char* id) { log("help", {word(reserved)}, id ? id : "(null)"); }

void vvuiEndSuiteAcquisition() { log("suites.end"); }
void vvuiBeginSuiteAcquisition() { log("suites.begin"); }
char vvuiGetDecimalPoint() { return st().decimalPoint; }
void vvuiRegisterDocWindow(HXWindow* w, HXDoc* doc) { log("layer.register", {word(w), word(doc)}); }
void vvuiUnregisterDocWindow(HXDoc* doc) { log("layer.unregister", {word(doc)}); }

void svProcessWindowEvents(void* platformWindow) { log("events", {word(platformWindow)}); }

// Checks the handle and leaves the text as it is.
void btTextAdjustForDisplay(BTText* t) {
  if (!t || !text::isLive(t)) throw Raise{kBTTextErrBadText};
}

void registerUiSlots() {
  HOST_SLOT_NORAISE(VellViewAlertWithButtons, vvAlertWithButtons);
  HOST_SLOT_NORAISE(VellViewGetCancelProc, vvGetCancelProc);
  HOST_SLOT_NORAISE(VellViewGetFrontDoc, vvGetFrontDoc);
  HOST_SLOT_NORAISE(VellViewBeginBusy, vvBeginBusy);
  HOST_SLOT_NORAISE(VellViewEndBusy, vvEndBusy);
  HOST_SLOT(VellViewWindowNew, vvWindowNew);
  HOST_SLOT(VellViewWindowDestroy, vvWindowDestroy);
  HOST_SLOT(VellViewWindowShow, vvWindowShow);
  HOST_SLOT(VellViewWindowHide, vvWindowHide);
  HOST_SLOT_NORAISE(VellViewWindowPlaceDefault, vvWindowPlaceDefault);
  HOST_SLOT_NORAISE(VellViewWindowRegister, vvWindowRegister);
  HOST_SLOT_NORAISE(VellViewShowHelp, vvShowHelp);
  HOST_SLOT_NORAISE(VVUIEndSuiteAcquisition, vvuiEndSuiteAcquisition);
  HOST_SLOT_NORAISE(VVUIBeginSuiteAcquisition, vvuiBeginSuiteAcquisition);
  HOST_SLOT_NORAISE(VVUIGetDecimalPoint, vvuiGetDecimalPoint);
  HOST_SLOT(VVUIRegisterDocWindow, vvuiRegisterDocWindow);
  HOST_SLOT(VVUIUnregisterDocWindow, vvuiUnregisterDocWindow);
  HOST_SLOT_NORAISE(SVProcessWindowEvents, svProcessWindowEvents);
  HOST_SLOT(BTTextAdjustForDisplay, btTextAdjustForDisplay);
}

// Restores the defaults and frees the windows that are left, so handles and references from before
// must not be used afterwards.
void resetUi() {
  State& s = st();
  s.calls.clear();
  s.alerts.clear();
  s.alertButton = 1;
  s.cancelAnswer = 0;
  s.cancelAbsent = false;
  s.frontDoc = nullptr;
  s.decimalPoint = '.';
  s.windows.clear();
  s.busy.clear();
}

}  // namespace

// The reference is to the live log, so later calls appear in it and may move its elements.
const std::vector<Call>& calls() { return st().calls; }
long countOf(const std::string& what) {
  long n = 0;
  for (const Call& c : st().calls) n += c.what == what;
  return n;
}
void clearCalls() { st().calls.clear(); }
void scriptAlertButton(int32_t button) { st().alertButton = button; }
const std::vector<Alert>& alerts() { return st().alerts; }
void setCancelAnswer(uint32_t answer) { st().cancelAnswer = answer; }
void setCancelProcAbsent(bool absent) { st().cancelAbsent = absent; }
void setFrontDoc(HXDoc* doc) { st().frontDoc = doc; }
void setDecimalPoint(char c) { st().decimalPoint = c; }
long liveWindows() { return static_cast<long>(st().windows.size()); }
// Null for a window that is gone, without raising, so tests can ask about a destroyed handle. The
// record is valid until the window is destroyed or the area is reset.
const WindowRec* window(HXWindow* w) {
  auto it = st().windows.find(w);
  return it == st().windows.end() ? nullptr : &it->second->rec;
}
long openBusy() { return static_cast<long>(st().busy.size()); }

HOST_AREA("ui", registerUiSlots, resetUi);

}  // namespace ui
}  // namespace host
