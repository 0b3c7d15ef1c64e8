// Storage of the host table globals (declared in platform/HFT.h).
#include "HFT.h"

#define QORM_DEFINE_TABLE_GLOBAL(T) \
  HostTable g##T##HFT = nullptr;    \
  uint32_t g##T##Version = 0;
QORM_FOR_EACH_HOST_TABLE(QORM_DEFINE_TABLE_GLOBAL)
#undef QORM_DEFINE_TABLE_GLOBAL
