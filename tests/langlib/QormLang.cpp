// A language resource library as the plug-in loads it: the same four resource
// functions as the plug-in, over a table that holds one dictionary.
#include <cstring>
#include <strings.h>

#include "QormResources.h"

extern "C" {
QORM_EXPORT extern const unsigned char _RefValue00000004[];
const unsigned char _RefValue00000004[] = {
#include "ZDictDEU.inc"
};
}

namespace {
QormResourceEntry gTable[1] = {
    {10000, "ZDCT", "", static_cast<uint32_t>(sizeof _RefValue00000004), "_RefValue00000004"},
};
}  // namespace

extern "C" {

QORM_EXPORT QormResourceEntry* _localFindResource(void*, uint32_t id, const char* type, const char* name) {
  for (QormResourceEntry& entry : gTable) {
    if (entry.id != id) continue;
    if (type && strcasecmp(entry.type, type) != 0) continue;
    if (name && strcasecmp(entry.name, name) != 0) continue;
    return &entry;
  }
  return nullptr;
}

QORM_EXPORT const char* _localLoadResource(void*, QormResourceEntry* entry) { return entry ? entry->data : nullptr; }

QORM_EXPORT uint32_t _localSizeOfResource(void*, QormResourceEntry* entry) { return entry ? entry->size : 0; }

QORM_EXPORT int32_t _enumResourcesInType(void* handle, const char* type, QormEnumResourceProc proc, void* clientData) {
  if (!type || !proc) return 0;
  int32_t result = 0;
  for (QormResourceEntry& entry : gTable) {
    if (std::strcmp(entry.type, type) != 0) continue;
    result = proc(handle, type, entry.id, clientData);
    if (result == 0) return 1;
  }
  return result;
}

}  // extern "C"
