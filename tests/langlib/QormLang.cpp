// A language resource library as the plug-in loads it: the same four resource
// functions as the plug-in, over a table that holds one dictionary.
#include <cstring>
#include <strings.h>

#include "QormResources.h"
#include "foundation/miResourceTable.h"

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
  return miResourceFind(gTable, id, type, name);
}

QORM_EXPORT const char* _localLoadResource(void*, QormResourceEntry* entry) { return entry ? entry->data : nullptr; }

QORM_EXPORT uint32_t _localSizeOfResource(void*, QormResourceEntry* entry) { return entry ? entry->size : 0; }

QORM_EXPORT int32_t _enumResourcesInType(void* handle, const char* type, QormEnumResourceProc proc, void* clientData) {
  return miResourceEnum(gTable, handle, type, proc, clientData);
}

}  // extern "C"
