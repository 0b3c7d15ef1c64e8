// The structure-inference plug-in's table (optional).
#pragma once

#include "../HFT.h"

// The edit notifications a friend registered with 15 receives.
enum : int32_t {
  kStructLibEditEndChanged = 1,
  kStructLibEditBegin = 2,
  kStructLibEditEndUnchanged = 3,
};
typedef void (*StructLibUpdateProc)(PDDoc* doc, int32_t action, void* clientData);

#define QORM_STRUCTLIB_SLOTS(X)                                                                         \
  X(StructLib, 15, StructLibRegisterFriend, void, (BTAtom name, HostProc proc, void* data), (name, proc, data)) \
  X(StructLib, 16, StructLibUnregisterFriend, void, (BTAtom name), (name))

QORM_DECLARE_SLOTS(QORM_STRUCTLIB_SLOTS)
