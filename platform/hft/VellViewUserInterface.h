// The host's user-interface string services (an optional table).
#pragma once

#include "../HFT.h"

#define QORM_VELLVIEWUSERINTERFACE_SLOTS(X)                                                        \
  X(VellViewUserInterface, 535, VVUIAddString, void, (const char* key, const char* text), (key, text)) \
  X(VellViewUserInterface, 536, VVUIGetString, void, (void* context, const char* key, BTText* text),   \
    (context, key, text))

QORM_DECLARE_SLOTS(QORM_VELLVIEWUSERINTERFACE_SLOTS)
