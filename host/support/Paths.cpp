// The host's path and folder services on the default file system
// (VellSupport 25, 27, 52, 62, 65, 72, 73, 98), over POSIX.
//
// A path handle names an absolute or relative file-system path; it is
// released with 25. 65 names a fresh file under $TMPDIR (else /tmp) that does
// not exist when it answers. Folders are made with mode 0700. 27 and 73 answer
// 0 on success and kHostErrFile otherwise, and never raise for a missing file.
// 52 takes only the "FolderPathNameWithBTText" path form: a folder handle and
// a host text holding one name, which must not be empty, "." or "..", nor hold
// a '/' or a NUL.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "hft/Core.h"
#include "hft/VellSupport.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"
#include "host/text/HostText.h"

struct HostPath {
  std::string path;
};

namespace host {
namespace support {
namespace {

std::set<HostPath*>& livePathSet() {
  static std::set<HostPath*>* s = new std::set<HostPath*>();
  return *s;
}

HostPath* live(HostPath* p) {
  if (!p || !livePathSet().count(p)) throw Raise{kHostErrBadArgument};
  return p;
}

void checkFs(HostFileSys* fs) {
  if (fs) throw Raise{kHostErrBadArgument};  // only the default file system exists here
}

// The path without trailing slashes; a lone "/" stays.
std::string trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string parentOf(const std::string& path) {
  std::string p = trimmed(path);
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  p.resize(slash);
  return trimmed(std::move(p));
}

std::string baseOf(const std::string& path) {
  std::string p = trimmed(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

void vsPathRelease(HostFileSys* fs, HostPath* path) {
  checkFs(fs);
  if (!path) return;
  live(path);
  livePathSet().erase(path);
  delete path;
}

int32_t vsFileRemove(HostFileSys* fs, HostPath* path) {
  checkFs(fs);
  live(path);
  return ::unlink(path->path.c_str()) == 0 ? 0 : kHostErrFile;
}

HostPath* vsPathCreate(HostFileSys* fs, BTAtom formType, const void* folderPath, const void* extra) {
  checkFs(fs);
  if (formType != host::atom("FolderPathNameWithBTText")) return nullptr;
  HostPath* folder = live(static_cast<HostPath*>(const_cast<void*>(folderPath)));
  const BTText* name = static_cast<const BTText*>(extra);
  if (!name || !text::isLive(name)) throw Raise{kHostErrBadArgument};
  std::string n = text::toUTF8(text::units(name));
  if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.find('\0') != std::string::npos)
    return nullptr;
  std::string dir = folder->path;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return newPath(dir + n);
}

HostPath* vsPathGetParent(HostFileSys* fs, HostPath* path) {
  checkFs(fs);
  live(path);
  if (path->path.empty()) return nullptr;
  return newPath(parentOf(path->path));
}

HostPath* vsPathNewTemp(HostFileSys* fs) {
  checkFs(fs);
  const char* dir = std::getenv("TMPDIR");
  std::string base = trimmed(dir && *dir ? dir : "/tmp");
  std::string templ = base + "/qormtmpXXXXXX";
  // mkstemp picks an unused name safely; the file itself is not wanted.
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return nullptr;
  ::close(fd);
  ::unlink(templ.c_str());
  return newPath(templ);
}

int32_t vsMakeFolder(HostFileSys* fs, HostPath* path, int32_t recurse) {
  checkFs(fs);
  live(path);
  const std::string& p = path->path;
  if (recurse) {
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i] != '/') continue;
      std::string part = p.substr(0, i);
      struct stat st;
      if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return kHostErrFile;
    }
  }
  return ::mkdir(p.c_str(), 0700) == 0 ? 0 : kHostErrFile;
}

int32_t vsRemoveFolder(HostFileSys* fs, HostPath* path) {
  checkFs(fs);
  live(path);
  return ::rmdir(path->path.c_str()) == 0 ? 0 : kHostErrFile;
}

int32_t vsPathGetNameAsText(HostFileSys* fs, HostPath* path, BTText* out) {
  checkFs(fs);
  live(path);
  if (!out || !text::isLive(out)) throw Raise{kHostErrBadArgument};
  std::string name = baseOf(path->path);
  text::setUnits(out, text::fromUTF8(name.data(), name.size()));
  return 0;
}

void registerPathSlots() {
  HOST_SLOT(VSPathRelease, vsPathRelease);
  HOST_SLOT(VSFileRemove, vsFileRemove);
  HOST_SLOT(VSPathCreate, vsPathCreate);
  HOST_SLOT(VSPathGetParent, vsPathGetParent);
  HOST_SLOT(VSPathNewTemp, vsPathNewTemp);
  HOST_SLOT(VSMakeFolder, vsMakeFolder);
  HOST_SLOT(VSRemoveFolder, vsRemoveFolder);
  HOST_SLOT(VSPathGetNameAsText, vsPathGetNameAsText);
}

void resetPaths() {
  for (HostPath* p : livePathSet()) delete p;
  livePathSet().clear();
}

}  // namespace

long livePaths() { return static_cast<long>(livePathSet().size()); }

std::string pathString(const HostPath* path) {
  HostPath* p = const_cast<HostPath*>(path);
  return p && livePathSet().count(p) ? p->path : std::string();
}

HostPath* newPath(const std::string& path) {
  HostPath* p = new HostPath{path};
  livePathSet().insert(p);
  return p;
}

HOST_AREA("paths", registerPathSlots, resetPaths);

}  // namespace support
}  // namespace host
