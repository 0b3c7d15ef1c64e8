// Look-ups over a resource table, shared by the plug-in and its language
// resource libraries, which publish the same four functions.
#pragma once

#include <strings.h>

#include <cstring>

#include "QormResources.h"

template <size_t N>
QormResourceEntry* miResourceFind(QormResourceEntry (&table)[N], uint32_t id, const char* type, const char* name) {
  for (QormResourceEntry& entry : table) {
    if (entry.id != id) continue;
    if (type && strcasecmp(entry.type, type) != 0) continue;
    if (name && strcasecmp(entry.name, name) != 0) continue;
    return &entry;
  }
  return nullptr;
}

// Calls proc for each entry of the type until it answers 0 (then 1); else
// the last answer, 0 when there is no entry of the type.
template <size_t N>
int32_t miResourceEnum(QormResourceEntry (&table)[N], void* handle, const char* type, QormEnumResourceProc proc,
                       void* clientData) {
  if (!type || !proc) return 0;
  int32_t result = 0;
  for (QormResourceEntry& entry : table) {
    if (std::strcmp(entry.type, type) != 0) continue;
    result = proc(handle, type, entry.id, clientData);
    if (result == 0) return 1;
  }
  return result;
}
