// Test knobs of the resource-access library stand-in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qlb {
// Registers a copy of the bytes under (handle, id, type).
void registerResource(void* handle, uint32_t id, const char* type, const void* bytes, size_t size);
// Forgets every resource and the look-up count.
void reset();
// QlbFindResource calls since the last reset.
long findCalls();
}  // namespace qlb
