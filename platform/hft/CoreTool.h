// The host's tool table (further services, imported after start-up).
#pragma once

#include "../HFT.h"

#define QORM_CORETOOL_SLOTS(X) \
  X(CoreTool, 218, CTGetHFTByName, HostTable, (BTAtom name, uint32_t version), (name, version))

QORM_DECLARE_SLOTS(QORM_CORETOOL_SLOTS)
