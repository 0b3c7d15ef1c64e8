// The host's core table: exceptions, atoms, callbacks and table look-up.
#pragma once

#include "../HFT.h"

// Declares the host's core table: raising errors, pushing and popping frames with the restore
// function they carry, turning names into atoms and back, wrapping callbacks and finding other
// tables by name atom and version.
typedef void (*RestoreProc)(void* frame);

// The number is stated in each entry because the sequence has gaps: 5 is followed by 7, and 8 by
// 10.
#define QORM_CORE_SLOTS(X)                                                              \
  X(Core, 1, CoreRaise, void, (HostErrorCode code), (code))                             \
  X(Core, 2, CorePushFrame, void, (void* frame, RestoreProc restore), (frame, restore)) \
  X(Core, 3, CorePopFrame, void, (), ())                                                \
  X(Core, 4, CoreGetErrorCode, HostErrorCode, (), ())                                   \
  X(Core, 5, CoreAtomFromString, BTAtom, (const char* name), (name))                    \
  X(Core, 7, CoreAtomGetString, const char*, (BTAtom atom), (atom))                     \
  X(Core, 8, CoreNewCallback, HostProc, (ExtensionId ext, HostProc proc), (ext, proc))  \
  X(Core, 10, CoreGetHFTByName, HostTable, (BTAtom name, uint32_t version), (name, version))

QORM_DECLARE_SLOTS(QORM_CORE_SLOTS)
