// Library objects bound to the dialog manager's objects: each makes itself
// its toolkit object's user data and installs static procedures that find it
// again and call its virtual operations inside a host frame. No exception
// and no host raise reaches the dialog manager.
#pragma once

#include "extras/uxkSuites.h"
#include "hft/VellView.h"

// One-word value wrappers of the toolkit's references, passed by value.
template <class Opaque>
struct IUXKRef {
  Opaque* fRef = nullptr;
};
using IUXKDialog = IUXKRef<_Opaque_UXKDialog>;
using IUXKItem = IUXKRef<_Opaque_UXKItem>;
using IUXKEntry = IUXKRef<_Opaque_UXKEntry>;
using IUXKList = IUXKRef<_Opaque_UXKList>;
using IUXKListEntry = IUXKRef<_Opaque_UXKListEntry>;
using IUXKHierarchyList = IUXKRef<_Opaque_UXKHierarchyList>;
using IUXKDrawer = IUXKRef<_Opaque_UXKDrawer>;
using IUXKTracker = IUXKRef<_Opaque_UXKTracker>;
using IUXKNotifier = IUXKRef<_Opaque_UXKNotifier>;
static_assert(sizeof(IUXKDialog) == sizeof(void*), "one word");

// What an init procedure answers when it finds no object, or when a raise or
// an exception ended the object's Init ("PARM").
constexpr int32_t kUXKParamError = 0x5041524D;

class BaseUXKDialog : public IUXKDialog {
 public:
  BaseUXKDialog() = default;
  BaseUXKDialog(const BaseUXKDialog&) = delete;
  BaseUXKDialog& operator=(const BaseUXKDialog&) = delete;

  // Acquires the suites and installs the dialog's procedures; 0.
  virtual int Init();
  virtual void Draw(IUXKDrawer drawer);
  virtual bool Track(IUXKTracker tracker);
  virtual void Notify(IUXKNotifier notifier);
  virtual void Destroy() {}
  // Detaches from a dialog it still holds and destroys that dialog.
  virtual ~BaseUXKDialog();
  virtual int DisplayAsModal();

  // The host's top-level widget (opaque), or null for a null argument.
  void* GetAppropriateParentWindow(HXDoc* doc) const;
  void* GetAppropriateParentWindow(HXWindow* window) const;

  static int32_t InitProc(void* dialog);
  static void DrawProc(void* dialog, _Opaque_UXKDrawer* drawer);
  static bool TrackProc(void* dialog, _Opaque_UXKTracker* tracker);
  static void NotifyProc(void* dialog, _Opaque_UXKNotifier* notifier);
  static void DestroyProc(void* dialog);

  bool initialised() const { return m_initialised; }

 protected:
  bool m_initialised = false;
};
