/*
 * Binds a library object to one entry of a toolkit list, so that the list's callbacks reach the
 * object's methods. attach() stores the object as the entry's user data and puts the shared static
 * procedures on the list. Each procedure reads the object back through objectOf() and hands it to
 * UXKBoundProcs. Draw, Track and Notify as written here pass the call back to the toolkit with the
 * entry handle.
 */
#include "extras/BaseUXKEntry.h"

#include "extras/uxkBoundProcs.h"

namespace {

// attach() stored a BaseUXKEntry pointer, so casting back to that same type also holds for derived
// objects. A null entry gives null without a toolkit call.
BaseUXKEntry* objectOf(void* entry) {
  return entry ? static_cast<BaseUXKEntry*>(uxkCall<void*>(getUXKEntry(), 11, entry)) : nullptr;
}

}  // namespace

BaseUXKEntry::BaseUXKEntry(IUXKEntry entry, void* clientData) : IUXKEntry(entry), m_clientData(clientData) {
  m_list = uxkCall<_Opaque_UXKList*>(getUXKEntry(), 7, fRef);
  if (fRef && m_list) attach();
}

BaseUXKEntry::BaseUXKEntry(IUXKList list, void* clientData) : m_list(list.fRef), m_clientData(clientData) {
  if (m_list) {
    fRef = uxkCall<_Opaque_UXKEntry*>(getUXKEntry(), 0, m_list);
    if (fRef) attach();
  }
}

// The callers here make sure that fRef and m_list are both set first. The user data is per entry
// but the procedures are per list, so attaching a second entry of one list sets the same four
// again.
void BaseUXKEntry::attach() {
  uxkCall<void>(getUXKEntry(), 10, fRef, static_cast<void*>(this));
  UXKSuite l = getUXKList();
  uxkCall<void>(l, 7, m_list, &DrawProc);
  uxkCall<void>(l, 9, m_list, &TrackProc);
  uxkCall<void>(l, 11, m_list, &NotifyProc);
  uxkCall<void>(l, 13, m_list, &DestroyProc);
}

_Opaque_UXKEntry* BaseUXKEntry::Create(_Opaque_UXKList* list, void* clientData) {
  m_clientData = clientData;
  m_list = list;
  if (!list) return nullptr;
  fRef = uxkCall<_Opaque_UXKEntry*>(getUXKEntry(), 0, list);
  if (fRef) attach();
  return fRef;
}

void BaseUXKEntry::Draw(IUXKDrawer drawer) { uxkCall<void>(getUXKEntry(), 2, fRef, drawer.fRef); }
bool BaseUXKEntry::Track(IUXKTracker tracker) { return uxkCall<bool>(getUXKEntry(), 3, fRef, tracker.fRef); }
void BaseUXKEntry::Notify(IUXKNotifier notifier) { uxkCall<void>(getUXKEntry(), 4, fRef, notifier.fRef); }

BaseUXKEntry::~BaseUXKEntry() {
  UXKSuite s = fRef ? getUXKEntry() : nullptr;
  if (s) {
    // The list's destroy procedure must not find this object again.
    uxkCall<void>(s, 10, fRef, static_cast<void*>(nullptr));
    uxkCall<void>(s, 1, fRef);
  }
  fRef = nullptr;
}

using Procs = UXKBoundProcs<BaseUXKEntry, _Opaque_UXKEntry>;

int32_t BaseUXKEntry::InitProc(void* entry) { return Procs::init(objectOf(entry), entry); }
void BaseUXKEntry::DrawProc(void* entry, _Opaque_UXKDrawer* drawer) { Procs::draw(objectOf(entry), drawer); }
bool BaseUXKEntry::TrackProc(void* entry, _Opaque_UXKTracker* tracker) { return Procs::track(objectOf(entry), tracker); }
void BaseUXKEntry::NotifyProc(void* entry, _Opaque_UXKNotifier* notifier) { Procs::notify(objectOf(entry), notifier); }
void BaseUXKEntry::DestroyProc(void* entry) { Procs::destroy(objectOf(entry)); }
