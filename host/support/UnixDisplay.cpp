// The host's display (Unix 14 and 22): resource labels, and the host's own
// top-level widget, made once gtk_init_check succeeds and never shown. GTK is
// loaded then, on the first ask, not linked: a run that never asks for the
// widget pays nothing for the toolkit. Without GTK on the system there is no
// widget, as without a display.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>

#include "hft/Unix.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"

namespace host {
namespace support {
namespace {

std::map<std::string, const char*>& labels() {
  static auto* m = new std::map<std::string, const char*>();
  return *m;
}

const char* unixGetResourceString(void*, const char* name, const char* defaultLabel) {
  if (!name) return defaultLabel;
  auto it = labels().find(name);
  return it == labels().end() ? defaultLabel : it->second;
}

void* unixGetTopLevelWidget() {
  static int tried = 0;
  static GtkWidget* widget = nullptr;
  if (!tried) {
    tried = 1;
    void* lib = dlopen("libgtk-x11-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    auto initCheck = lib ? reinterpret_cast<decltype(&gtk_init_check)>(dlsym(lib, "gtk_init_check")) : nullptr;
    auto windowNew = lib ? reinterpret_cast<decltype(&gtk_window_new)>(dlsym(lib, "gtk_window_new")) : nullptr;
    if (initCheck && windowNew && initCheck(nullptr, nullptr)) widget = windowNew(GTK_WINDOW_TOPLEVEL);
  }
  return widget;
}

void registerDisplaySlots() {
  HOST_SLOT_NORAISE(UnixGetResourceString, unixGetResourceString);
  HOST_SLOT_NORAISE(UnixGetTopLevelWidget, unixGetTopLevelWidget);
}

}  // namespace

void setResourceLabel(const std::string& name, const std::string& label) {
  static auto* kept = new std::set<std::string>();  // labels live for the process
  labels()[name] = kept->insert(label).first->c_str();
}

HOST_AREA("display", registerDisplaySlots, nullptr);

}  // namespace support
}  // namespace host
