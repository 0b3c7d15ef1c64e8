// The static procedures of items and entries: they find the library object
// (the toolkit object's user data) and call its operations for the dialog
// manager, with every fault caught.
#pragma once

#include "extras/BaseUXKDialog.h"

template <class T, class Ref>
struct UXKBoundProcs {
  static int32_t init(T* self, void* ref) {
    if (!self) return kUXKParamError;
    self->fRef = static_cast<Ref*>(ref);
    int rc = 0;
    if (!uxkGuarded([&] { rc = self->Init(); })) rc = kUXKParamError;
    // A refused object is discarded by the dialog manager: forget it.
    if (rc != 0) self->fRef = nullptr;
    return rc;
  }
  static void draw(T* self, _Opaque_UXKDrawer* drawer) {
    if (self) uxkGuarded([&] { self->BaseDraw(IUXKDrawer{drawer}); });
  }
  static bool track(T* self, _Opaque_UXKTracker* tracker) {
    if (!self) return false;
    bool answer = false;
    return uxkGuarded([&] { answer = self->Track(IUXKTracker{tracker}); }) && answer;
  }
  static void notify(T* self, _Opaque_UXKNotifier* notifier) {
    if (self) uxkGuarded([&] { self->Notify(IUXKNotifier{notifier}); });
  }
  static void destroy(T* self) {
    if (!self) return;
    self->fRef = nullptr;  // being destroyed by the dialog manager already
    uxkGuarded([&] { delete self; });
  }
};
