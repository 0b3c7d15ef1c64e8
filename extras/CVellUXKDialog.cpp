/*
 * Runs a toolkit dialog inside a viewer window and keeps the two in step from Init to Destroy.
 * Init creates the host window around the toolkit's own window, wraps the OK and Help items,
 * places the dialog and then calls DoInit. Notifications on the OK item come back through
 * NotifyOK, which can stop the toolkit's handling. Destroy calls DoDestroy, releases the window
 * and then the items, while RegisterForDestruction hides the dialog and leaves its deletion to an
 * idle call. m_window and the two item pointers double as "still to be released" marks, so each
 * release path clears them.
 */
#include "extras/CVellUXKDialog.h"

#include <sys/resource.h>

#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "foundation/miUtils.h"
#include "hft/VellSupport.h"
#include "hft/VellViewSorvel.h"
#include "hft/VellViewUserInterface.h"

const BTRect kDefaultDialogLoc = {0, 0, 0, 0};
uint32_t (*gBTTicksSource)() = nullptr;

uint32_t BTTicks() {
  if (gBTTicksSource) return gBTTicksSource();
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  // User CPU time stands still while the process sleeps, so these ticks measure work done rather
  // than elapsed time. 2 s and 500000 us make 2500 ms, and 2500 >> 4 is tick 156.
  int64_t ms = static_cast<int64_t>(u.ru_utime.tv_sec) * 1000 + u.ru_utime.tv_usec / 1000;
  return static_cast<uint32_t>(ms >> 4);
}

void DummyAdjustCursorProc(HXWindow*, long, long) {}

namespace {

constexpr int32_t kBusyDialog = 1112;

void busyBracket(int32_t kind) { VellViewEndBusy(VellViewBeginBusy(kind)); }

bool sameRect(const BTRect& a, const BTRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CVellUXKDialog::CVellUXKDialog(HXDoc* document) : m_document(document) {
  busyBracket(kBusyDialog);
  if (!m_document) m_document = VellViewGetFrontDoc();
  busyBracket(0);
}

CVellUXKDialog::~CVellUXKDialog() {
  // A pending idle call holds this pointer, so it has to be withdrawn before the object goes.
  if (m_deletePending) {
    m_deletePending = false;
    VellViewUnregisterIdleProc(reinterpret_cast<HostProc>(&DoIdleDelete), this);
  }
  // Destroy releases these itself; a dialog deleted otherwise does it here.
  if (m_window) CleanUp();
  delete m_okItem;
  delete m_helpItem;
  if (m_helpId) VSFree(m_helpId);
  m_helpId = nullptr;
}

int CVellUXKDialog::Init() {
  int rc = BaseUXKDialog::Init();
  if (rc == 0) {
    HostErrorCode code = 0;
    bool ok = inHostFrame(
        [&] {
          m_windowLayer = DetermineHXWindowLayer();
          const int flags = DetermineHXWindowFlags();
          void* platform = uxkCall<void*>(getUXKDialog(), 28, fRef);
          m_window = VellViewWindowNew(m_windowLayer, static_cast<uint32_t>(flags), nullptr, gExtensionID, platform);
          if (m_windowLayer == 3 && gVellViewUserInterfaceHFT) VVUIRegisterDocWindow(m_window, m_document);
        },
        &code);
    // On a failed frame Init ends here with the frame's code, so no items are wrapped and DoInit
    // is not called.
    if (!ok) return code;
    UXKSuite d = getUXKDialog();
    // A dialog without item 1 or item 4 leaves the matching pointer null, and the later deletes
    // then do nothing.
    if (_Opaque_UXKItem* ok1 = uxkCall<_Opaque_UXKItem*>(d, 72, fRef, static_cast<int32_t>(1)))
      m_okItem = new CVellUXKDialogOKButtonItem(IUXKItem{ok1}, this);
    if (_Opaque_UXKItem* help = uxkCall<_Opaque_UXKItem*>(d, 72, fRef, static_cast<int32_t>(4)))
      m_helpItem = new CVellUXKDialogHelpButtonItem(IUXKItem{help}, this);
    // Three cases: all zeros leave the placing to the host, a rectangle with positive width and
    // height is passed on whole, and anything else supplies only its corner. Left 100, top 50,
    // right 0, bottom 0 has no positive width, so just 100 and 50 are used.
    BTRect b = GetPrefBounds();
    if (sameRect(b, kDefaultDialogLoc)) {
      if (m_window) VellViewWindowPlaceDefault(m_window);
    } else if (b.right > b.left && b.bottom > b.top) {
      const IUXKRect r{b.left, b.top, b.right, b.bottom};
      uxkCall<void>(d, 39, fRef, &r);
    } else {
      uxkCall<void>(d, 41, fRef, b.left, b.top);
    }
    if (m_window) VellViewWindowRegister(m_window);
    // Comes last so that the derived class finds the window, the items and the placement ready.
    DoInit();
  }
  busyBracket(0);
  return rc;
}

bool CVellUXKDialog::Track(IUXKTracker tracker) {
  // The help key counts only in a dialog that has item 4, and the base class still tracks the
  // event afterwards.
  if (uxkCall<_Opaque_UXKItem*>(getUXKDialog(), 72, fRef, static_cast<int32_t>(4)) &&
      uxkCall<int32_t>(getUXKTracker(), 1, tracker.fRef) == kUXKKeyAction &&
      (uxkCall<uint32_t>(getUXKTracker(), 9, tracker.fRef) & 0xFFFF) == kUXKHelpKey)
    DoHelp();
  return BaseUXKDialog::Track(tracker);
}

void CVellUXKDialog::Notify(IUXKNotifier notifier) {
  BaseUXKDialog::Notify(notifier);
  UXKSuite n = getUXKNotifier();
  if (uxkCall<bool>(n, 2, notifier.fRef, kUXKWindowMovedByDrag) ||
      uxkCall<bool>(n, 2, notifier.fRef, kUXKBoundsChangedNotifier)) {
    IUXKRect r{};
    uxkCall<void>(getUXKDialog(), 40, fRef, &r);
    SetPrefBounds(BTRect{r.left, r.top, r.right, r.bottom});
  }
}

void CVellUXKDialog::Destroy() {
  // The derived class goes first, while the host window and the items still exist.
  DoDestroy();
  CleanUp();
  BaseUXKDialog::Destroy();
  // Items the dialog manager destroyed first have cleared their field.
  delete m_okItem;
  m_okItem = nullptr;
  delete m_helpItem;
  m_helpItem = nullptr;
}

void CVellUXKDialog::Show(int show) {
  if (!show) {
    Hide();
    return;
  }
  if (HXWindow* w = m_window) inHostFrame([w] { VellViewWindowShow(w); });
  uxkCall<void>(getUXKDialog(), 31, fRef, static_cast<int32_t>(show));
}

void CVellUXKDialog::Hide() {
  if (HXWindow* w = m_window) inHostFrame([w] { VellViewWindowHide(w); });
  uxkCall<void>(getUXKDialog(), 31, fRef, static_cast<int32_t>(0));
}

void CVellUXKDialog::CleanUp() {
  HXWindow* w = m_window;
  HXDoc* doc = m_document;
  const int layer = m_windowLayer;
  inHostFrame([&] {
    // Tests the same pair of conditions as the registration in Init, and lets go of the document's
    // entry before the window itself is destroyed.
    if (layer == 3 && gVellViewUserInterfaceHFT) VVUIUnregisterDocWindow(doc);
    if (w) VellViewWindowDestroy(w);
  });
  // Tells the destructor that nothing is left to clean up.
  m_window = nullptr;
}

bool CVellUXKDialog::NotifyOK() {
  uxkCall<void>(getUXKHost(), 21);
  return ValidateAndSave();
}

bool CVellUXKDialog::ValidateAndSave() {
  // The base Validate answers false, so a derived dialog has to override it, or ValidateAndSave
  // itself, before OK can get through.
  if (!Validate()) return false;
  Save();
  return true;
}

void CVellUXKDialog::DoHelp() { VellViewShowHelp(nullptr, m_helpId); }

void CVellUXKDialog::SetContextHelpID(const char* id) {
  if (m_helpId) VSFree(m_helpId);
  m_helpId = id ? miCopyStrImpl(id) : nullptr;
}

void CVellUXKDialog::ProcessEvent() {
  // The first call only starts the clock: the distance is then about 0 and no events are
  // processed.
  if (m_lastEventTicks == 0) m_lastEventTicks = BTTicks();
  const uint32_t now = BTTicks();
  // Taken as an absolute difference, so a tick count that wrapped or went back cannot stall
  // processing. From tick 100, tick 105 gives 5 and returns, while tick 106 goes on.
  const uint32_t distance = now > m_lastEventTicks ? now - m_lastEventTicks : m_lastEventTicks - now;
  if (distance <= 5) return;
  SVProcessWindowEvents(uxkCall<void*>(getUXKDialog(), 28, fRef));
  m_lastEventTicks = now;
}

void CVellUXKDialog::ProcessEventOrCancelKeystroke(bool& cancelled) {
  void* client = nullptr;
  VVCancelProc proc = VellViewGetCancelProc(&client);
  // Without a cancel procedure nothing asks to cancel.
  if (proc && (proc(client) & 0xFFFF) != 0) {
    cancelled = true;
    return;
  }
  ProcessEvent();
}

void CVellUXKDialog::RegisterForDestruction() {
  if (m_deletePending) return;
  Hide();
  VellViewRegisterIdleProc(reinterpret_cast<HostProc>(&DoIdleDelete), this, 10);
  m_deletePending = true;
}

void CVellUXKDialog::DoIdleDelete(void* dialog) {
  // Unregistered first so that the call happens once; clearing the flag below keeps the destructor
  // from unregistering again.
  VellViewUnregisterIdleProc(reinterpret_cast<HostProc>(&DoIdleDelete), dialog);
  if (!dialog) return;
  CVellUXKDialog* self = static_cast<CVellUXKDialog*>(dialog);
  self->m_deletePending = false;
  delete self;
}

HXDoc* CVellUXKDialog::DefaultParent() { return VellViewGetFrontDoc(); }

// Layer 3 is the one that Init and CleanUp tie to the document.
int CVellUXKDialog::DetermineHXWindowLayer() {
  switch (uxkCall<int32_t>(getUXKDialog(), 30, fRef)) {
    case 2: case 3: case 4: case 5: case 7: return 2;
    default: return 3;
  }
}

// Values with the top bit set exceed a positive int, hence the casts; Init turns the result back
// into uint32_t.
int CVellUXKDialog::DetermineHXWindowFlags() {
  switch (uxkCall<int32_t>(getUXKDialog(), 30, fRef)) {
    case 0: case 10: return static_cast<int>(0x8A000000u);
    case 2: case 3: return 0x5A000000;
    case 4: case 5: return static_cast<int>(0xDA000000u);
    case 7: return 0x1A000000;
    default: return 0x08000000;
  }
}

// ---- the OK and Help items ----

CVellUXKDialogOKButtonItem::CVellUXKDialogOKButtonItem(IUXKItem item, CVellUXKDialog* owner)
    : BaseUXKItem(item, owner), m_owner(owner) {}

CVellUXKDialogOKButtonItem::~CVellUXKDialogOKButtonItem() {
  // When the toolkit destroys the item first, this keeps the owner from deleting it a second time.
  if (m_owner && m_owner->m_okItem == this) m_owner->m_okItem = nullptr;
}

void CVellUXKDialogOKButtonItem::Notify(IUXKNotifier notifier) {
  // A failed validation returns before the base handling, so the toolkit does not act on the
  // click.
  if (uxkCall<bool>(getUXKNotifier(), 2, notifier.fRef, kUXKUserChangedNotifier) && m_owner && !m_owner->NotifyOK())
    return;
  BaseUXKItem::Notify(notifier);
}

CVellUXKDialogHelpButtonItem::CVellUXKDialogHelpButtonItem(IUXKItem item, CVellUXKDialog* owner)
    : BaseUXKItem(item, owner), m_owner(owner) {}

CVellUXKDialogHelpButtonItem::~CVellUXKDialogHelpButtonItem() {
  if (m_owner && m_owner->m_helpItem == this) m_owner->m_helpItem = nullptr;
}

void CVellUXKDialogHelpButtonItem::Notify(IUXKNotifier notifier) {
  // Unlike OK, Help never holds back the base handling.
  if (uxkCall<bool>(getUXKNotifier(), 2, notifier.fRef, kUXKUserChangedNotifier) && m_owner) m_owner->DoHelp();
  BaseUXKItem::Notify(notifier);
}
