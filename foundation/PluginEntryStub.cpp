// Temporary: replaced by the start-up code.
#include "Handshake.h"
extern "C" QORM_EXPORT bool QormPluginMain(uint32_t, uint32_t*, void**, void*) { return false; }
