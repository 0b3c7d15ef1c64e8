// The structure-inference plug-in's table (optional).
#pragma once

#include "../HFT.h"

#define QORM_STRUCTLIB_SLOTS(X)                                                                         \
  X(StructLib, 15, StructLibRegisterFriend, void, (BTAtom name, HostProc proc, void* data), (name, proc, data)) \
  X(StructLib, 16, StructLibUnregisterFriend, void, (BTAtom name), (name))

QORM_DECLARE_SLOTS(QORM_STRUCTLIB_SLOTS)
