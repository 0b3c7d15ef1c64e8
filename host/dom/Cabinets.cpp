// Parameter cabinets: BTExtra 80 makes a deep duplicate, 43 destroys one, 57
// reads a pointer by key and type name. A destroy of a cabinet that is not
// live is counted and refused, so a double destroy shows in tests instead of
// corrupting memory; a read of one answers null and is counted the same way.
#include "host/dom/Cabinets.h"

#include <cstring>
#include <map>
#include <set>

#include "hft/BTExtra.h"
#include "host/Host.h"

namespace {
// Each cabinet enters one process-wide live set when it is made or duplicated and leaves it when
// destroyed. Handles are looked up there by address before their entries are touched, so a stale
// one is recognised without being dereferenced. The client slots and the test helpers share this
// set, the miscount and the read log, and a reset clears all three.
struct Entry {
  bool isPointer = false;
  std::string typeName;
  void* pointer = nullptr;
  long integer = 0;
};
}  // namespace

struct BTCabinet {
  std::map<std::string, Entry> entries;
};

namespace host {
namespace cabinets {
namespace {

// Allocated on first use and never deleted, so it stays usable during static initialisation and
// exit.
std::set<BTCabinet*>& liveSet() {
  static std::set<BTCabinet*>* s = new std::set<BTCabinet*>();
  return *s;
}
long& badDestroyCount() {
  static long n = 0;
  return n;
}
std::vector<PointerRead>& readLog() {
  static std::vector<PointerRead>* v = new std::vector<PointerRead>();
  return *v;
}

BTCabinet* cabDup(BTCabinet* cab) {
  if (!cab || !liveSet().count(cab)) throw Raise{kHostErrBadArgument};
  // Copies the map with its keys and type names, but a pointer entry keeps the same address, so
  // both cabinets refer to one target.
  BTCabinet* copy = new BTCabinet(*cab);
  liveSet().insert(copy);
  return copy;
}

void cabDestroy(BTCabinet* cab) {
  if (!cab) return;
  // erase() answers how many elements it removed, so this one call both tests for a live cabinet
  // and retires it.
  if (!liveSet().erase(cab)) {
    ++badDestroyCount();
    throw Raise{kHostErrBadArgument};
  }
  delete cab;
}

void* cabGetPointer(BTCabinet* cab, const char* key, const char* typeName) {
  void* answer = nullptr;
  // A null cabinet is not counted, only a non-null one missing from the live set.
  if (cab && !liveSet().count(cab)) {
    ++badDestroyCount();
  } else if (cab && key && typeName) {
    auto it = cab->entries.find(key);
    if (it != cab->entries.end() && it->second.isPointer && it->second.typeName == typeName)
      answer = it->second.pointer;
  }
  // Failed reads are logged too, so wasRead() tells that a key was asked for, not that it was
  // found.
  readLog().push_back({key ? key : "", typeName ? typeName : "", answer});
  return answer;
}

void registerCabinetSlots() {
  HOST_SLOT(BTCabinetDestroy, cabDestroy);
  HOST_SLOT_NORAISE(BTCabinetGetPointer, cabGetPointer);
  HOST_SLOT(BTCabinetDup, cabDup);
}

void resetCabinets() {
  // The set still holds dangling addresses after this loop, so clear() must follow before anything
  // looks a cabinet up.
  for (BTCabinet* c : liveSet()) delete c;
  liveSet().clear();
  badDestroyCount() = 0;
  readLog().clear();
}

}  // namespace

BTCabinet* make() {
  BTCabinet* c = new BTCabinet();
  liveSet().insert(c);
  return c;
}
void put(BTCabinet* cab, const std::string& key, long value) {
  if (!cab || !liveSet().count(cab)) return;
  // Starting from a fresh Entry drops any pointer and type name stored under the key before.
  Entry e;
  e.integer = value;
  cab->entries[key] = e;
}
long get(BTCabinet* cab, const std::string& key, long fallback) {
  if (!cab || !liveSet().count(cab)) return fallback;
  auto it = cab->entries.find(key);
  // A stored 0 comes back as 0; a pointer entry yields the fallback.
  return it == cab->entries.end() || it->second.isPointer ? fallback : it->second.integer;
}
void putPointer(BTCabinet* cab, const std::string& key, const std::string& typeName, void* value) {
  if (!cab || !liveSet().count(cab)) return;
  Entry e;
  e.isPointer = true;
  e.typeName = typeName;
  e.pointer = value;
  cab->entries[key] = e;
}
bool isLive(BTCabinet* cab) { return cab && liveSet().count(cab) != 0; }
long live() { return static_cast<long>(liveSet().size()); }
long badDestroys() { return badDestroyCount(); }
const std::vector<PointerRead>& pointerReads() { return readLog(); }
bool wasRead(const std::string& key) {
  for (const PointerRead& r : readLog())
    if (r.key == key) return true;
  return false;
}

HOST_AREA("cabinets", registerCabinetSlots, resetCabinets);

}  // namespace cabinets
}  // namespace host
