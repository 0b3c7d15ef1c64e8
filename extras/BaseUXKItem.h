// An item of a toolkit dialog bound to a library object.
#pragma once

#include "extras/BaseUXKDialog.h"

class BaseUXKItem : public IUXKItem {
 public:
  BaseUXKItem(IUXKItem item, void* clientData);
  BaseUXKItem(const BaseUXKItem&) = delete;
  BaseUXKItem& operator=(const BaseUXKItem&) = delete;

  virtual int Init() { return 0; }
  virtual void Draw(IUXKDrawer drawer);
  virtual bool Track(IUXKTracker tracker);
  virtual void Notify(IUXKNotifier notifier);
  virtual void BaseDraw(IUXKDrawer drawer) { Draw(drawer); }
  // Detaches from an item it still holds and destroys that item.
  virtual ~BaseUXKItem();
  // Makes a new toolkit item in the dialog with this object as its user data.
  virtual _Opaque_UXKItem* Create(_Opaque_UXKDialog* dialog, const IUXKRect& bounds, const char* itemType,
                                  int itemID);

  static int32_t InitProc(void* item);
  static void DrawProc(void* item, _Opaque_UXKDrawer* drawer);
  static bool TrackProc(void* item, _Opaque_UXKTracker* tracker);
  static void NotifyProc(void* item, _Opaque_UXKNotifier* notifier);
  static void DestroyProc(void* item);

  void* clientData() const { return m_clientData; }

 protected:
  void attach();
  void* m_clientData = nullptr;
};
