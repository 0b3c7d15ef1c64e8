/*
 * Binds a library object to one dialog item, either an existing one given to the constructor or a
 * new one made by Create(). attach() stores the object as the item's user data and installs the
 * static procedures, which find the object again through objectOf() and forward to it by way of
 * UXKBoundProcs. The destructor undoes the link before it destroys the item.
 */
#include "extras/BaseUXKItem.h"

#include "extras/uxkBoundProcs.h"

namespace {

BaseUXKItem* objectOf(void* item) {
  return item ? static_cast<BaseUXKItem*>(uxkCall<void*>(getUXKItem(), 21, item)) : nullptr;
}

}  // namespace

BaseUXKItem::BaseUXKItem(IUXKItem item, void* clientData) : IUXKItem(item), m_clientData(clientData) {
  if (fRef) attach();
}

void BaseUXKItem::attach() {
  UXKSuite s = getUXKItem();
  uxkCall<void>(s, 20, fRef, static_cast<void*>(this));
  uxkCall<void>(s, 2, fRef, &DrawProc);
  uxkCall<void>(s, 5, fRef, &TrackProc);
  uxkCall<void>(s, 10, fRef, &NotifyProc);
  uxkCall<void>(s, 16, fRef, &DestroyProc);
}

// InitProc and this object go in with the creation call itself, because attach() can only run once
// the new handle has been returned. A null result leaves the object unattached.
_Opaque_UXKItem* BaseUXKItem::Create(_Opaque_UXKDialog* dialog, const IUXKRect& bounds, const char* itemType,
                                     int itemID) {
  UXKSuite s = getUXKItem();
  fRef = uxkCall<_Opaque_UXKItem*>(s, 0, dialog, static_cast<int32_t>(itemID), itemType, &bounds, &InitProc,
                                   static_cast<void*>(this), static_cast<int32_t>(0));
  if (fRef) attach();
  return fRef;
}

void BaseUXKItem::Draw(IUXKDrawer drawer) { uxkCall<void>(getUXKItem(), 4, fRef, drawer.fRef); }
bool BaseUXKItem::Track(IUXKTracker tracker) { return uxkCall<bool>(getUXKItem(), 7, fRef, tracker.fRef); }
void BaseUXKItem::Notify(IUXKNotifier notifier) { uxkCall<void>(getUXKItem(), 12, fRef, notifier.fRef); }

BaseUXKItem::~BaseUXKItem() {
  UXKSuite s = fRef ? getUXKItem() : nullptr;
  if (s) {
    // The user data and the destroy procedure are cleared before the item is destroyed; otherwise
    // that step could lead back to an object already being torn down.
    uxkCall<void>(s, 20, fRef, static_cast<void*>(nullptr));
    uxkCall<void>(s, 2, fRef, static_cast<UXKDrawProc>(nullptr));
    uxkCall<void>(s, 10, fRef, static_cast<UXKNotifyProc>(nullptr));
    uxkCall<void>(s, 16, fRef, static_cast<UXKDestroyProc>(nullptr));
    uxkCall<void>(s, 1, fRef);
  }
  fRef = nullptr;
}

using Procs = UXKBoundProcs<BaseUXKItem, _Opaque_UXKItem>;

int32_t BaseUXKItem::InitProc(void* item) { return Procs::init(objectOf(item), item); }
void BaseUXKItem::DrawProc(void* item, _Opaque_UXKDrawer* drawer) { Procs::draw(objectOf(item), drawer); }
bool BaseUXKItem::TrackProc(void* item, _Opaque_UXKTracker* tracker) { return Procs::track(objectOf(item), tracker); }
void BaseUXKItem::NotifyProc(void* item, _Opaque_UXKNotifier* notifier) { Procs::notify(objectOf(item), notifier); }
void BaseUXKItem::DestroyProc(void* item) { Procs::destroy(objectOf(item)); }
