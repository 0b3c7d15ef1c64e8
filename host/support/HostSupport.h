// Test knobs of the host's support services: path handles and time objects.
#pragma once

#include <string>

#include "QormTypes.h"

struct HostFileSys;

namespace host {
namespace support {

// Path handles made and not yet released.
long livePaths();
// The file-system path a live handle names; empty for anything else.
std::string pathString(const HostPath* path);
// A new handle for a path (as the host's own path slots would make it).
HostPath* newPath(const std::string& path);
// Files opened by VellSupport 26 and not yet closed.
long openFiles();
// The default file-system record (VellSupport 21) and a second record whose
// name procedure answers "OLE", over the same POSIX files.
HostFileSys* defaultFileSys();
HostFileSys* oleFileSys();

// The root of the host's special places: root/special/<category>/<folder> and
// the user-data folder root/user. Empty (the default) offers none.
void setFileRoot(const std::string& root);
const std::string& fileRoot();
// The plug-in file's path that Unix 7 answers (the loader sets it); null: none.
void setPluginPath(const char* path);

// The preference file, one store of (section, key) -> value bytes.
void plantPref(const std::string& section, const std::string& key, const std::string& value);
bool prefValue(const std::string& section, const std::string& key, std::string* value);
void erasePref(const std::string& section, const std::string& key);
// A value read as decimal text; def when absent or not a number.
int32_t prefInt(const char* section, const char* key, int32_t def);

// The label Unix 14 answers for a resource name (process-lived).
void setResourceLabel(const std::string& name, const std::string& label);

// Time objects made and not yet destroyed.
long liveTimeObjects();

// The alert answers the host keeps under a key (0 when none).
int32_t savedAlertAnswer(const std::string& key);
void setSavedAlertAnswer(const std::string& key, int32_t value);

}  // namespace support
}  // namespace host
