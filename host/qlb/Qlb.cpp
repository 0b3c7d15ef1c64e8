// A stand-in for the resource-access library: an in-memory registry that
// tests fill. The shipped plug-in's copy stays empty.
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "QlbResource.h"
#include "host/qlb/QlbTest.h"

namespace {

// Keeps resource bytes in one map keyed by handle, id and type; a find returns the address of the
// map's entry, which the size and load calls then read directly.
struct Entry {
  std::string bytes;
};

struct Registry {
  std::map<std::tuple<void*, uint32_t, std::string>, Entry> entries;
  long finds = 0;
};

Registry& reg() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

// Each call is counted, including refused ones. The type must be exactly four characters long;
// anything else finds nothing. The entry's address stays valid while others are added, until
// reset.
extern "C" void* QlbFindResource(void* handle, uint32_t id, const char* type) {
  Registry& r = reg();
  ++r.finds;
  if (!type || std::strlen(type) != 4) return nullptr;
  auto it = r.entries.find({handle, id, std::string(type)});
  return it == r.entries.end() ? nullptr : &it->second;
}

extern "C" uint32_t QlbSizeofResource(void*, void* entry) {
  return entry ? static_cast<uint32_t>(static_cast<Entry*>(entry)->bytes.size()) : 0;
}

extern "C" const void* QlbLoadResource(void*, void* entry) {
  return entry ? static_cast<Entry*>(entry)->bytes.data() : nullptr;
}

namespace qlb {

// Registering the same key again replaces the bytes in the same entry, so data pointers loaded
// earlier must not be used afterwards.
void registerResource(void* handle, uint32_t id, const char* type, const void* bytes, size_t size) {
  reg().entries[{handle, id, std::string(type)}] = Entry{std::string(static_cast<const char*>(bytes), size)};
}

void reset() {
  reg().entries.clear();
  reg().finds = 0;
}

long findCalls() { return reg().finds; }

}  // namespace qlb
