// The host's Unix table: the plug-in's file, resource labels and the host's
// top-level widget.
#pragma once

#include "../HFT.h"

// Key of UnixGetPluginInfo that answers the plug-in file's absolute path.
constexpr int32_t kUnixPluginFilePath = 44;

// 7: host-owned, valid for the process; null for unknown keys.
// 14: a host-owned label for the widget's resource, else defaultLabel itself.
// 22: the host's top-level widget (a GtkWidget*), null without a display.
#define QORM_UNIX_SLOTS(X)                                                                         \
  X(Unix, 7, UnixGetPluginInfo, const char*, (ExtensionId id, int32_t key), (id, key))             \
  X(Unix, 14, UnixGetResourceString, const char*,                                                  \
    (void* widget, const char* resourceName, const char* defaultLabel), (widget, resourceName, defaultLabel)) \
  X(Unix, 22, UnixGetTopLevelWidget, void*, (), ())

QORM_DECLARE_SLOTS(QORM_UNIX_SLOTS)
