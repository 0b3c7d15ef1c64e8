// The host's parameter cabinets (BTExtra 43 destroy, 80 deep duplicate), as far
// as a document's configuration copies them. A cabinet here is a set of named
// integers; tests make them and count the live ones.
#pragma once

#include <string>

struct BTCabinet;

namespace host {
namespace cabinets {

// A new cabinet owned by the caller (destroyed through BTExtra 43).
BTCabinet* make();
void put(BTCabinet* cab, const std::string& key, long value);
// The value under key, or fallback when the cabinet or the key is unknown.
long get(BTCabinet* cab, const std::string& key, long fallback);
bool isLive(BTCabinet* cab);
long live();
// Destroy calls on a cabinet that was not live (a double destroy).
long badDestroys();

}  // namespace cabinets
}  // namespace host
