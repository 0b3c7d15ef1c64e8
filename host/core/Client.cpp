#include "host/Client.h"

#include "host/HostInternal.h"

namespace host {
namespace client {

HostTable table(const char* name, uint32_t version) {
  ensureStarted();
  // A table server's provide procedure may raise; a client sees no table then.
  try {
    return lookupTable(atom(name), version);
  } catch (const Raise&) {
    return nullptr;
  }
}

}  // namespace client
}  // namespace host
