// The host's preference file: one store of (section, key) -> value, read
// through VellView 363 (as decimal text) and 366 and written through
// VellViewUserInterface 73. Sections and keys are case-sensitive byte strings;
// the store cuts nothing.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "hft/VellView.h"
#include "hft/VellViewUserInterface.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"

namespace host {
namespace support {
namespace {

std::map<std::pair<std::string, std::string>, std::string>& store() {
  static auto* s = new std::map<std::pair<std::string, std::string>, std::string>();
  return *s;
}

char* vvGetPrefString(const char* section, const char* key) {
  if (!section || !key) return nullptr;
  auto it = store().find({section, key});
  if (it == store().end()) return nullptr;
  char* copy = static_cast<char*>(host::alloc(it->second.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
  return copy;
}

void vvuiSetPrefString(const char* section, const char* key, char* value) {
  // The value is the host's from here on: kept as bytes, its block freed.
  if (section && key && value) store()[{section, key}] = value;
  host::free(value);
}

void registerPreferenceSlots() {
  HOST_SLOT_NORAISE(VellViewGetPrefString, vvGetPrefString);
  HOST_SLOT_NORAISE(VVUISetPrefString, vvuiSetPrefString);
}

void resetPreferences() { store().clear(); }

}  // namespace

void plantPref(const std::string& section, const std::string& key, const std::string& value) {
  store()[{section, key}] = value;
}

bool prefValue(const std::string& section, const std::string& key, std::string* value) {
  auto it = store().find({section, key});
  if (it == store().end()) return false;
  if (value) *value = it->second;
  return true;
}

void erasePref(const std::string& section, const std::string& key) { store().erase({section, key}); }

int32_t prefInt(const char* section, const char* key, int32_t def) {
  std::string v;
  if (!section || !key || !prefValue(section, key, &v) || v.empty()) return def;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int32_t>(n);
}

HOST_AREA("preferences", registerPreferenceSlots, resetPreferences);

}  // namespace support
}  // namespace host
