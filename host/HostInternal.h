// Host-internal services shared by the host's areas and its loader.
#pragma once

#include "host/Host.h"

namespace host {
// Builds the tables on first use (a reset builds them anew).
bool ensureStarted();
HostTable coreTable();
// Calls the destroy procedure of every table server whose table was built.
void destroyServedTables();
}  // namespace host
