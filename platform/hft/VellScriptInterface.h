// The host's optional script table: the choice of an 8-bit encoding for a text.
#pragma once

#include "../HFT.h"

#define QORM_VELLSCRIPTINTERFACE_SLOTS(X)                                                        \
  X(VellScriptInterface, 1, VScriptGetBestEncoding, const char*,                                 \
    (const char* units, int32_t byteCount, const char* preferred), (units, byteCount, preferred))

QORM_DECLARE_SLOTS(QORM_VELLSCRIPTINTERFACE_SLOTS)
