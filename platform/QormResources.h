// The plug-in resource table through which the host's resource library reads
// a plug-in's (or a language library's) string dictionaries. The four functions
// and the data objects they name are looked up by name (dlsym) on a resource
// context, so they are plain C symbols.
#pragma once

#include <cstdint>

#include "QormTypes.h"

// One entry: the data field names an exported read-only data object that the
// reader resolves by name on the same context.
struct QormResourceEntry {
  uint32_t id;
  char type[255];
  char name[257];
  uint32_t size;
  const char* data;
};

constexpr uint32_t kQormDictResourceId = 10000;  // ids 10000 and 10001 are the dictionaries
constexpr const char kQormDictResourceType[] = "ZDCT";

typedef int32_t (*QormEnumResourceProc)(void* handle, const char* type, uint32_t id, void* clientData);

extern "C" {
typedef QormResourceEntry* (*QormFindResourceFn)(void* handle, uint32_t id, const char* type, const char* name);
typedef const char* (*QormLoadResourceFn)(void* handle, QormResourceEntry* entry);
typedef uint32_t (*QormSizeOfResourceFn)(void* handle, QormResourceEntry* entry);
typedef int32_t (*QormEnumResourcesFn)(void* handle, const char* type, QormEnumResourceProc proc,
                                       void* clientData);
}

#define QORM_RES_FIND_NAME "_localFindResource"
#define QORM_RES_LOAD_NAME "_localLoadResource"
#define QORM_RES_SIZE_NAME "_localSizeOfResource"
#define QORM_RES_ENUM_NAME "_enumResourcesInType"

// The binary dictionary format: magic and version bytes.
constexpr const char kZDictMagic[] = "ZString Binary Format";
constexpr unsigned kZDictMagicLength = 21;
