// The host's parameter cabinets (BTExtra 43 destroy, 57 typed pointer read,
// 80 deep duplicate). A cabinet maps keys to entries: a pointer with a type
// name, or an integer (an entry of another kind). Tests make and fill them
// here and count the live ones.
#pragma once

#include <string>
#include <vector>

struct BTCabinet;

namespace host {
namespace cabinets {

// A new cabinet owned by the caller (destroyed through BTExtra 43).
BTCabinet* make();
void put(BTCabinet* cab, const std::string& key, long value);
// The integer under key, or fallback when the cabinet, the key or an integer
// entry is missing.
long get(BTCabinet* cab, const std::string& key, long fallback);
// A pointer entry under key with its type name; it replaces any entry there.
void putPointer(BTCabinet* cab, const std::string& key, const std::string& typeName, void* value);
template <class P>
void putProc(BTCabinet* cab, const std::string& key, const std::string& typeName, P proc) {
  putPointer(cab, key, typeName, reinterpret_cast<void*>(proc));
}
bool isLive(BTCabinet* cab);
long live();
// Destroy calls and reads on a cabinet that was not live (a double destroy,
// a read after destroy).
long badDestroys();

// The BTExtra 57 calls since the last reset.
struct PointerRead {
  std::string key;
  std::string typeName;
  void* answer;
};
const std::vector<PointerRead>& pointerReads();
// Whether 57 was asked for key (any type name).
bool wasRead(const std::string& key);

}  // namespace cabinets
}  // namespace host
