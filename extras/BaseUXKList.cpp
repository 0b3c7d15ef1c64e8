/*
 * Stores the library object as a list's user data, and clears it on destruction without destroying
 * the list.
 */
#include "extras/BaseUXKList.h"

BaseUXKList::BaseUXKList(IUXKList list, void* clientData) : IUXKList(list), m_clientData(clientData) {
  if (fRef) uxkCall<void>(getUXKList(), 3, fRef, static_cast<void*>(this));
}

BaseUXKList::~BaseUXKList() {
  if (UXKSuite s = fRef ? getUXKList() : nullptr) uxkCall<void>(s, 3, fRef, static_cast<void*>(nullptr));
}
