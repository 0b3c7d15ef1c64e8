// An entry of a toolkit list bound to a library object. The entry procedures
// are the list's and serve all of its entries.
#pragma once

#include "extras/BaseUXKDialog.h"

class BaseUXKEntry : public IUXKEntry {
 public:
  BaseUXKEntry(IUXKEntry entry, void* clientData);
  // Makes a new entry in the list.
  BaseUXKEntry(IUXKList list, void* clientData);
  BaseUXKEntry(const BaseUXKEntry&) = delete;
  BaseUXKEntry& operator=(const BaseUXKEntry&) = delete;

  virtual int Init() { return 0; }
  virtual void Draw(IUXKDrawer drawer);
  virtual bool Track(IUXKTracker tracker);
  virtual void Notify(IUXKNotifier notifier);
  virtual void BaseDraw(IUXKDrawer drawer) { Draw(drawer); }
  // Clears the entry's user data, then destroys an entry it still holds.
  virtual ~BaseUXKEntry();
  virtual _Opaque_UXKEntry* Create(_Opaque_UXKList* list, void* clientData);

  static int32_t InitProc(void* entry);
  static void DrawProc(void* entry, _Opaque_UXKDrawer* drawer);
  static bool TrackProc(void* entry, _Opaque_UXKTracker* tracker);
  static void NotifyProc(void* entry, _Opaque_UXKNotifier* notifier);
  static void DestroyProc(void* entry);

  _Opaque_UXKList* list() const { return m_list; }

 protected:
  void attach();
  _Opaque_UXKList* m_list = nullptr;
  void* m_clientData = nullptr;
};
