// Test knobs of the host's support services: path handles and time objects.
#pragma once

#include <string>

#include "QormTypes.h"

namespace host {
namespace support {

// Path handles made and not yet released.
long livePaths();
// The file-system path a live handle names; empty for anything else.
std::string pathString(const HostPath* path);
// A new handle for a path (as the host's own path slots would make it).
HostPath* newPath(const std::string& path);

// Time objects made and not yet destroyed.
long liveTimeObjects();

// The alert answers the host keeps under a key (0 when none).
int32_t savedAlertAnswer(const std::string& key);
void setSavedAlertAnswer(const std::string& key, int32_t value);

}  // namespace support
}  // namespace host
