/* The library entry the host looks up by name. It lives in C because C++ does
   not allow a `main` with this signature; it only forwards. */
#include <stdbool.h>
#include <stdint.h>

#pragma GCC diagnostic ignored "-Wmain"

bool QormPluginMain(uint32_t hostVersion, uint32_t* outVersion, void** outSetup, void* handle);

__attribute__((visibility("default"))) bool main(uint32_t hostVersion, uint32_t* outVersion, void** outSetup,
                                                 void* handle) {
  return QormPluginMain(hostVersion, outVersion, outSetup, handle);
}
