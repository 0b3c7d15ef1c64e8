// The resource-access library the plug-in is linked against: resources found
// by handle, numeric id and four-letter type. Data stays valid until the
// library's registry changes; callers copy it.
#pragma once

#include <cstdint>

extern "C" {
// An entry, or null; the type is compared exactly.
void* QlbFindResource(void* handle, uint32_t id, const char* type);
uint32_t QlbSizeofResource(void* handle, void* entry);
const void* QlbLoadResource(void* handle, void* entry);
}
