// Loads the plug-in like the host application does and drives its life cycle.
#pragma once

#include <string>

#include "Handshake.h"
#include "host/Host.h"

namespace host {

struct PluginState {
  void* handle = nullptr;      // what `main` was given as the plug-in's handle
  bool mainOk = false;
  uint32_t mainVersion = 0;
  bool setupOk = false;
  bool handshakeOk = false;
  bool exportOk = false;
  bool importOk = false;
  bool initOk = false;
  bool termCalled = false;
  HandshakeData data{};
  HandshakeRecord record{};
  std::string error;           // why loading stopped
};

// dlopen (RTLD_NOW | RTLD_LOCAL) of the shared plug-in, then main, set-up,
// handshake, export, import and init. Answers true when all of them succeeded.
// A failure after a successful handshake still gets the term callback, at once.
bool loadPlugin(const std::string& path, uint32_t hostVersion = 0x20000);
// The same for a test program that links the plug-in in: its handle is the
// program's own and the entry is the C++ forwarder of `main`.
bool startPluginInProcess(uint32_t hostVersion = 0x20000);
// Term (once the handshake succeeded), then the destroy callback of each
// table server that built a table. The library stays loaded.
void stopPlugin();
const PluginState& pluginState();
// Path of the shared plug-in built beside the host.
std::string defaultPluginPath();

}  // namespace host
