#include "host/Loader.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstdlib>

#include "host/Client.h"
#include "host/HostInternal.h"
#include "host/support/HostSupport.h"
#include "host/view/HostView.h"

namespace host {
namespace {

PluginState& current() {
  static PluginState* s = new PluginState();
  return *s;
}

// Calls a plug-in callback inside an outermost host frame, so a stray raise is
// reported instead of leaving the host.
bool callLifeCycle(HostProc proc, PluginState& st, const char* what) {
  if (!proc) {
    st.error = std::string(what) + ": no callback";
    return false;
  }
  bool ok = false;
  HostErrorCode code = 0;
  if (!callGuarded([&] { ok = reinterpret_cast<LifeCycleProc>(proc)(); }, &code)) {
    st.error = std::string(what) + " raised";
    return false;
  }
  if (!ok) st.error = std::string(what) + " failed";
  return ok;
}

bool drive(void* handle, PluginMainProc entry, uint32_t hostVersion) {
  ensureStarted();
  PluginState& st = current();
  st = PluginState{};
  st.handle = handle;
  if (!entry) {
    st.error = "no entry point";
    return false;
  }
  PISetupSDKProc setup = nullptr;
  HostErrorCode code = 0;
  if (!callGuarded([&] { st.mainOk = entry(hostVersion, &st.mainVersion, &setup, handle); }, &code) ||
      !st.mainOk || !setup) {
    st.error = "main failed";
    return false;
  }
  // The set-up is offered the version both sides agreed on in main.
  const uint32_t agreed = st.mainVersion;
  st.data = HandshakeData{agreed, extensionId(), coreTable(), nullptr};
  if (!callGuarded([&] { st.setupOk = setup(agreed, &st.data); }, &code) || !st.setupOk) {
    st.error = "set-up failed";
    return false;
  }
  auto handshake = reinterpret_cast<PIHandshakeProc>(st.data.handshakeCallback);
  st.record = HandshakeRecord{};
  st.record.size = sizeof(HandshakeRecord);
  if (!handshake ||
      !callGuarded([&] { st.handshakeOk = handshake(kHandshakeVersion, &st.record); }, &code) ||
      !st.handshakeOk) {
    st.error = "handshake failed";
    return false;
  }
  st.exportOk = callLifeCycle(st.record.exportCallback, st, "export");
  if (st.exportOk) st.importOk = callLifeCycle(st.record.importCallback, st, "import");
  if (st.importOk) st.initOk = callLifeCycle(st.record.initCallback, st, "init");
  if (!st.initOk) {
    // Once the handshake succeeded the plug-in gets its term, which tolerates
    // whatever of the start-up did not happen; the failure stays reported.
    std::string why = st.error;
    st.termCalled = true;
    callLifeCycle(st.record.termCallback, st, "term");
    st.error = why;
  }
  return st.initOk;
}

}  // namespace

bool loadPlugin(const std::string& path, uint32_t hostVersion) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    current() = PluginState{};
    current().error = dlerror();
    return false;
  }
  auto entry = reinterpret_cast<PluginMainProc>(dlsym(handle, "main"));
  char* full = realpath(path.c_str(), nullptr);
  support::setPluginPath(full ? full : path.c_str());
  std::free(full);
  return drive(handle, entry, hostVersion);
}

bool startPluginInProcess(uint32_t hostVersion) {
  void* self = dlopen(nullptr, RTLD_NOW);
  auto entry = reinterpret_cast<PluginMainProc>(dlsym(self, "QormPluginMain"));
  return drive(self, entry, hostVersion);
}

void stopPlugin() {
  PluginState& st = current();
  if (st.handshakeOk && !st.termCalled) {
    // The application announces its end to the extensions before their term.
    fire(kNotifyAppWillQuit);
    st.termCalled = true;
    callLifeCycle(st.record.termCallback, st, "term");
  }
  destroyServedTables();
}

const PluginState& pluginState() { return current(); }

std::string defaultPluginPath() { return std::string(QORM_PLUGIN_DIR) + "/libqorm.so"; }

}  // namespace host
