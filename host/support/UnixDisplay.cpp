// The host's display (Unix 14 and 22): resource labels, and the host's own
// top-level widget, made once gtk_init_check succeeds and never shown.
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
    if (gtk_init_check(nullptr, nullptr)) widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
