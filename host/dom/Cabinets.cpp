// Parameter cabinets: BTExtra 80 makes a deep duplicate, 43 destroys one. A
// destroy of a cabinet that is not live is counted and refused, so a double
// destroy shows in tests instead of corrupting memory.
#include "host/dom/Cabinets.h"

#include <map>
#include <set>

#include "hft/BTExtra.h"
#include "host/Host.h"

struct BTCabinet {
  std::map<std::string, long> values;
};

namespace host {
namespace cabinets {
namespace {

std::set<BTCabinet*>& liveSet() {
  static std::set<BTCabinet*>* s = new std::set<BTCabinet*>();
  return *s;
}
long& badDestroyCount() {
  static long n = 0;
  return n;
}

BTCabinet* cabDup(BTCabinet* cab) {
  if (!cab || !liveSet().count(cab)) throw Raise{kHostErrBadArgument};
  BTCabinet* copy = new BTCabinet(*cab);
  liveSet().insert(copy);
  return copy;
}

void cabDestroy(BTCabinet* cab) {
  if (!cab) return;
  if (!liveSet().erase(cab)) {
    ++badDestroyCount();
    throw Raise{kHostErrBadArgument};
  }
  delete cab;
}

void registerCabinetSlots() {
  HOST_SLOT(BTCabinetDestroy, cabDestroy);
  HOST_SLOT(BTCabinetDup, cabDup);
}

void resetCabinets() {
  for (BTCabinet* c : liveSet()) delete c;
  liveSet().clear();
  badDestroyCount() = 0;
}

}  // namespace

BTCabinet* make() {
  BTCabinet* c = new BTCabinet();
  liveSet().insert(c);
  return c;
}
void put(BTCabinet* cab, const std::string& key, long value) {
  if (cab && liveSet().count(cab)) cab->values[key] = value;
}
long get(BTCabinet* cab, const std::string& key, long fallback) {
  if (!cab || !liveSet().count(cab)) return fallback;
  auto it = cab->values.find(key);
  return it == cab->values.end() ? fallback : it->second;
}
bool isLive(BTCabinet* cab) { return cab && liveSet().count(cab) != 0; }
long live() { return static_cast<long>(liveSet().size()); }
long badDestroys() { return badDestroyCount(); }

HOST_AREA("cabinets", registerCabinetSlots, resetCabinets);

}  // namespace cabinets
}  // namespace host
