/*
 * Routes the toolkit's dialog callbacks to virtual methods of the object stored as the dialog's
 * user data. InitProc comes first: it binds the object to the dialog and runs Init, which
 * registers the other static procedures. The base Draw, Track and Notify pass the call back to the
 * toolkit, so a subclass overrides only what it handles itself. Deleting the object destroys a
 * dialog it still holds, while DestroyProc deletes the object when the toolkit ends the dialog; a
 * null fRef keeps the two paths from meeting.
 */
#include "extras/BaseUXKDialog.h"

#include "hft/Unix.h"

namespace {

// The user data must have been stored as a BaseUXKDialog pointer, since the cast from void*
// adjusts nothing.
BaseUXKDialog* objectOf(void* dialog) {
  return dialog ? static_cast<BaseUXKDialog*>(uxkCall<void*>(getUXKDialog(), 24, dialog)) : nullptr;
}

}  // namespace

int BaseUXKDialog::Init() {
  UXKSuite d = getUXKDialog();
  uxkCall<void>(d, 5, fRef, &DrawProc);
  uxkCall<void>(d, 8, fRef, &TrackProc);
  uxkCall<void>(d, 13, fRef, &NotifyProc);
  uxkCall<void>(d, 19, fRef, &DestroyProc);
  return 0;
}

void BaseUXKDialog::Draw(IUXKDrawer drawer) { uxkCall<void>(getUXKDialog(), 7, fRef, drawer.fRef); }
bool BaseUXKDialog::Track(IUXKTracker tracker) { return uxkCall<bool>(getUXKDialog(), 10, fRef, tracker.fRef); }
void BaseUXKDialog::Notify(IUXKNotifier notifier) { uxkCall<void>(getUXKDialog(), 15, fRef, notifier.fRef); }
int BaseUXKDialog::DisplayAsModal() { return uxkCall<int32_t>(getUXKDialog(), 3, fRef); }

BaseUXKDialog::~BaseUXKDialog() {
  UXKSuite d = fRef ? getUXKDialog() : nullptr;
  if (d) {
    // Unbinding comes before call 4, so that destroying the dialog cannot re-enter DestroyProc and
    // delete this object twice.
    uxkCall<void>(d, 23, fRef, static_cast<void*>(nullptr));
    uxkCall<void>(d, 5, fRef, static_cast<UXKDrawProc>(nullptr));
    uxkCall<void>(d, 13, fRef, static_cast<UXKNotifyProc>(nullptr));
    uxkCall<void>(d, 19, fRef, static_cast<UXKDestroyProc>(nullptr));
    uxkCall<void>(d, 4, fRef);
  }
  fRef = nullptr;
}

void* BaseUXKDialog::GetAppropriateParentWindow(HXDoc* doc) const {
  return doc && gUnixHFT ? UnixGetTopLevelWidget() : nullptr;
}

void* BaseUXKDialog::GetAppropriateParentWindow(HXWindow* window) const {
  return window && gUnixHFT ? UnixGetTopLevelWidget() : nullptr;
}

int32_t BaseUXKDialog::InitProc(void* dialog) {
  BaseUXKDialog* self = objectOf(dialog);
  if (!self) return kUXKParamError;
  // Set before Init, which passes fRef to every registration.
  self->fRef = static_cast<_Opaque_UXKDialog*>(dialog);
  int rc = 0;
  // An aborted Init leaves rc at 0, which would read as success.
  if (!uxkGuarded([&] { rc = self->Init(); })) rc = kUXKParamError;
  // A refused object is discarded by the dialog manager: forget it.
  if (rc != 0) {
    self->fRef = nullptr;
    return rc;
  }
  self->m_initialised = true;
  return 0;
}

void BaseUXKDialog::DrawProc(void* dialog, _Opaque_UXKDrawer* drawer) {
  BaseUXKDialog* self = objectOf(dialog);
  if (!self || self->fRef != dialog) return;
  uxkGuarded([&] { self->Draw(IUXKDrawer{drawer}); });
}

bool BaseUXKDialog::TrackProc(void* dialog, _Opaque_UXKTracker* tracker) {
  BaseUXKDialog* self = objectOf(dialog);
  if (!self || self->fRef != dialog) return false;
  // Until Init has succeeded, events bypass the virtual methods.
  if (!self->m_initialised) return uxkCall<bool>(getUXKDialog(), 10, dialog, tracker);
  bool answer = false;
  if (!uxkGuarded([&] { answer = self->Track(IUXKTracker{tracker}); })) return false;
  return answer;
}

void BaseUXKDialog::NotifyProc(void* dialog, _Opaque_UXKNotifier* notifier) {
  BaseUXKDialog* self = objectOf(dialog);
  if (!self) return;
  if (!self->m_initialised) {
    uxkCall<void>(getUXKDialog(), 15, dialog, notifier);
    return;
  }
  uxkGuarded([&] { self->Notify(IUXKNotifier{notifier}); });
}

void BaseUXKDialog::DestroyProc(void* dialog) {
  if (!dialog) return;
  BaseUXKDialog* self = objectOf(dialog);
  if (!self) return;
  // Destroy runs while fRef is still set, so an override can still reach the dialog.
  uxkGuarded([&] { self->Destroy(); });
  // The dialog manager is destroying the dialog: the object lets go of it
  // first, so its destructor asks for nothing more.
  self->fRef = nullptr;
  // Requires an object allocated with new.
  uxkGuarded([&] { delete self; });
}
