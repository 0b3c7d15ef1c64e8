// The host's private content services (an optional table).
#pragma once

#include "PDFEditRead.h"

#define QORM_PDFEDITPRIVATE_SLOTS(X)                                                                  \
  X(PDFEditPrivate, 18, PDEColorSpecGetRGB, void, (const PDEColorSpec* color, BTFixed* r, BTFixed* g, BTFixed* b), \
    (color, r, g, b))

QORM_DECLARE_SLOTS(QORM_PDFEDITPRIVATE_SLOTS)
