// The host's file systems, path handles and files (VellSupport 21 to 106),
// over POSIX.
//
// A path handle points at the path's NUL-terminated bytes (the POSIX path).
// Every path slot takes a null file system for the default one, the default
// record of 21, or the test record of oleFileSys(); both use the same POSIX
// backing. Folders are made with mode 0700. 65 names a fresh file under the
// folder given, else $TMPDIR (else /tmp), that does not exist when it answers.
// 52 takes the path forms "Cstring" and "DIPath" (a C string), "FolderPathName"
// (a folder handle and a C name) and "FolderPathNameWithBTText" (a folder
// handle and a host text); a name must not be empty, "." or "..", nor hold a
// '/'. Any other form answers null.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "hft/Core.h"
#include "hft/VellSupport.h"
#include "host/Host.h"
#include "host/docs/HostDoc.h"
#include "host/support/HostSupport.h"
#include "host/text/HostText.h"

// Gives the plug-in path handles and read-only files over POSIX calls. A handle is the address of
// a heap string made by newPath, which records it in a live set; slots look the address up there
// before reading the bytes, then work on a std::string copy. Opened files go through the same kind
// of check against a second set. Handles and files must be released or closed through their slots,
// and a reset frees what is left. Bad arguments raise, while ordinary file-system failures come
// back as a result code or a null handle.
struct HostFile {
  FILE* f;
  // Not null for an opened file: vsFileOpen stores the default record when it was given null.
  HostFileSys* fs;
  // A copy of the text, so vsFileGetPath still works after the handle used for opening is
  // released.
  std::string path;
};

namespace host {
namespace support {
namespace {

// Owns the strings in live (new[] memory) and the records in files. typeCreator is keyed by path
// text, not by handle, so two handles for the same text share an entry, and it outlives both.
struct PathState {
  std::set<const char*> live;
  std::set<HostFile*> files;
  std::map<std::string, std::pair<uint32_t, uint32_t>> typeCreator;
};

PathState& st() {
  // Created on first use and not deleted, so it remains usable while other statics are destroyed
  // at exit.
  static PathState* s = new PathState();
  return *s;
}

BTAtom posixName(HostFileSys*) { return host::atom("PosixFileSys"); }
BTAtom oleName(HostFileSys*) { return host::atom("OLE"); }

HostFileSys makeFs(BTAtom (*name)(HostFileSys*)) {
  HostFileSys r{};
  r.size = sizeof(HostFileSys);
  r.getName = name;
  return r;
}

HostFileSys& defaultFs() {
  static HostFileSys fs = makeFs(posixName);
  return fs;
}

HostFileSys& oleFs() {
  static HostFileSys fs = makeFs(oleName);
  return fs;
}

// Compares addresses, so a copy of either record raises. Null passes and stays null; code that
// needs a record must substitute the default itself.
void checkFs(HostFileSys* fs) {
  if (fs && fs != &defaultFs() && fs != &oleFs()) throw Raise{kHostErrBadArgument};
}

// The lookup uses only the address, so a released or foreign pointer raises without its bytes
// being read.
const char* live(HostPath* p) {
  const char* s = reinterpret_cast<const char*>(p);
  if (!s || !st().live.count(s)) throw Raise{kHostErrBadArgument};
  return s;
}

// Checks the file system before the handle. The result is a copy and does not depend on the handle
// staying alive.
std::string pathOf(HostFileSys* fs, HostPath* p) {
  checkFs(fs);
  return live(p);
}

HostFile* liveFile(HostFile* f) {
  if (!f || !st().files.count(f)) throw Raise{kHostErrBadArgument};
  return f;
}

// The path without trailing slashes; a lone "/" stays.
std::string trimmed(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // By now "/a//" has become "/a" and "///" has become "/". An empty path comes through unchanged.
  return p;
}

std::string parentOf(const std::string& path) {
  std::string p = trimmed(path);
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  p.resize(slash);
  // A doubled separator leaves a slash after the cut: "/a//b" is cut to "/a/", and the second trim
  // makes it "/a".
  return trimmed(std::move(p));
}

bool validName(const std::string& n) {
  return !(n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos);
}

std::string joined(const std::string& folder, const std::string& name) {
  std::string dir = folder;
  // Avoids a doubled slash at the root: "/" and "a" give "/a", as "/x" and "a" give "/x/a".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + name;
}

// This memory comes from host::alloc, unlike a path handle's new[] memory, so the two must not be
// freed the same way.
char* hostCopy(const std::string& s) {
  char* out = static_cast<char*>(host::alloc(s.size() + 1));
  if (!out) throw Raise{kHostErrNoMemory};
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

void setText(BTText* out, const std::string& s) {
  if (!out || !text::isLive(out)) throw Raise{kHostErrBadArgument};
  text::setUnits(out, text::fromUTF8(s.data(), s.size()));
}

HostFileSys* vsGetDefaultFileSys() { return &defaultFs(); }

char* vsPathGetDIString(HostFileSys* fs, HostPath* path, HostPath*) { return hostCopy(pathOf(fs, path)); }

HostPath* vsPathCopy(HostFileSys* fs, HostPath* path) { return newPath(pathOf(fs, path)); }

void vsPathRelease(HostFileSys* fs, HostPath* path) {
  checkFs(fs);
  if (!path) return;
  const char* s = live(path);
  // The entry must leave the set before the memory goes, so that a second release raises in live
  // instead of freeing twice. The delete[] matches the new[] in newPath.
  st().live.erase(s);
  delete[] s;
}

int32_t vsFileOpen(HostFileSys* fs, HostPath* path, int32_t mode, HostFile** file) {
  std::string p = pathOf(fs, path);
  if (!file) throw Raise{kHostErrBadArgument};
  *file = nullptr;
  if (mode != kBTFileModeRead) return kHostErrFile;  // only reading is offered here
  struct stat sb;
  // fopen can succeed on a folder in read mode, so the type is tested first. stat follows symbolic
  // links, so a link to a regular file opens.
  if (::stat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return kHostErrFile;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return kHostErrFile;
  HostFile* h = new HostFile{f, fs ? fs : &defaultFs(), p};
  st().files.insert(h);
  *file = h;
  return 0;
}

// Takes away the name only: under POSIX a file still open through vsFileOpen stays readable until
// it is closed.
int32_t vsFileRemove(HostFileSys* fs, HostPath* path) {
  return ::unlink(pathOf(fs, path).c_str()) == 0 ? 0 : kHostErrFile;
}

int32_t vsFileClose(HostFile* file) {
  liveFile(file);
  // Leaving the set first makes any later use of this pointer raise in liveFile.
  st().files.erase(file);
  std::fclose(file->f);
  delete file;
  return 0;
}

void vsFileSetPos(HostFile* file, int32_t position) {
  liveFile(file);
  // Seeking beyond the end of a regular file succeeds; the next read then gives 0 bytes.
  if (position < 0 || std::fseek(file->f, position, SEEK_SET) != 0) throw Raise{kHostErrRange};
}

int32_t vsFileRead(HostFile* file, char* buffer, int32_t count) {
  liveFile(file);
  if (!buffer || count < 0) throw Raise{kHostErrBadArgument};
  // A count below the one asked for means the end of the file or a read error; the result does not
  // tell which.
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file->f));
}

HostPath* vsFileGetPath(HostFile* file) { return newPath(liveFile(file)->path); }
HostFileSys* vsFileGetFileSys(HostFile* file) { return liveFile(file)->fs; }

HostPath* vsPathCreate(HostFileSys* fs, BTAtom formType, const void* data1, const void* data2) {
  checkFs(fs);
  if (formType == host::atom("Cstring") || formType == host::atom("DIPath")) {
    const char* s = static_cast<const char*>(data1);
    if (!s || !*s) return nullptr;
    return newPath(s);
  }
  if (formType == host::atom("FolderPathName")) {
    // In the folder forms data1 is a path handle, not a C string. A dead handle raises, while an
    // unusable name only answers null.
    std::string folder = live(static_cast<HostPath*>(const_cast<void*>(data1)));
    const char* name = static_cast<const char*>(data2);
    if (!name || !validName(name)) return nullptr;
    return newPath(joined(folder, name));
  }
  if (formType == host::atom("FolderPathNameWithBTText")) {
    std::string folder = live(static_cast<HostPath*>(const_cast<void*>(data1)));
    const BTText* name = static_cast<const BTText*>(data2);
    if (!name || !text::isLive(name)) throw Raise{kHostErrBadArgument};
    std::string n = text::toUTF8(text::units(name));
    // A host text can hold a NUL, which would end the handle's C string early: "a", NUL, "b" would
    // name "a".
    if (!validName(n) || n.find('\0') != std::string::npos) return nullptr;
    return newPath(joined(folder, n));
  }
  return nullptr;
}

int32_t vsPathGetProps(HostFileSys* fs, HostPath* path, BTFileSysItemProps* props) {
  std::string p = pathOf(fs, path);
  if (!props) throw Raise{kHostErrBadArgument};
  struct stat sb;
  if (::stat(p.c_str(), &sb) != 0) {
    // These two errors mean that nothing is there, which counts as a successful answer with exists
    // 0. Others, such as a denied search permission, return an error and leave props untouched.
    if (errno != ENOENT && errno != ENOTDIR) return kHostErrFile;
    props->exists = 0;
    props->kind = 2;
    return 0;
  }
  props->exists = 1;
  // Kind 2 stands for anything neither file nor folder, such as a device, and is also set above
  // when nothing exists.
  props->kind = S_ISREG(sb.st_mode) ? kBTFileSysItemFile : S_ISDIR(sb.st_mode) ? kBTFileSysItemFolder : 2;
  return 0;
}

HostPath* vsPathGetParent(HostFileSys* fs, HostPath* path) {
  std::string p = pathOf(fs, path);
  if (p.empty() || trimmed(p) == "/") return nullptr;
  return newPath(parentOf(p));
}

// The last name, or "" when the path has none.
std::string lastName(const std::string& path) {
  std::string p = trimmed(path);
  if (p == "/") return {};
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

int32_t vsPathGetName(HostFileSys* fs, HostPath* path, char* buffer, int32_t size) {
  std::string n = lastName(pathOf(fs, path));
  if (!buffer || size <= 0) throw Raise{kHostErrBadArgument};
  // The NUL counts too: "abc" needs a size of 4. A name that does not fit is refused rather than
  // cut, and the buffer is left as it was.
  if (n.empty() || n.size() + 1 > static_cast<size_t>(size)) return kHostErrRange;
  std::memcpy(buffer, n.c_str(), n.size() + 1);
  return 0;
}

HostPath* vsPathNewTemp(HostFileSys* fs, HostPath* folder) {
  checkFs(fs);
  std::string base;
  if (folder) {
    base = trimmed(live(folder));
  } else {
    const char* dir = std::getenv("TMPDIR");
    base = trimmed(dir && *dir ? dir : "/tmp");
  }
  // mkstemp requires the six X at the end and overwrites them in place, so templ itself ends up
  // holding the chosen name.
  std::string templ = base + "/qormtmpXXXXXX";
  // mkstemp picks an unused name safely; the file itself is not wanted.
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return nullptr;
  ::close(fd);
  ::unlink(templ.c_str());
  return newPath(templ);
}

// Percent-encodes everything but unreserved bytes and '/'.
std::string fileURL(const std::string& p) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The unsigned type keeps bytes from 0x80 up valid for isalnum and keeps the hex index within 0
  // to 15.
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a space, 0x20, takes hex[2] and hex[0] and becomes "%20".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

char* vsPathGetURL(HostFileSys* fs, HostPath* path) { return hostCopy(fileURL(pathOf(fs, path))); }

bool isFolder(const std::string& p) {
  struct stat sb;
  return ::stat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

int32_t vsMakeFolder(HostFileSys* fs, HostPath* path, int32_t recurse) {
  std::string p = pathOf(fs, path);
  if (recurse) {
    // Starts at 1 to skip a leading slash, which would give an empty part. "/a/b/c" makes "/a" and
    // "/a/b" here and leaves the full path to the last mkdir. Parents already made stay if a later
    // step fails.
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i] != '/') continue;
      std::string part = p.substr(0, i);
      // EEXIST is let through because something else may create the folder after the isFolder
      // test. If a plain file is in the way, the next mkdir below it fails instead.
      if (!isFolder(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return kHostErrFile;
    }
  }
  if (::mkdir(p.c_str(), 0700) == 0) return 0;
  return isFolder(p) ? 0 : kHostErrFile;  // a folder that is there already is what was asked
}

// rmdir takes only an empty folder; one with contents gives kHostErrFile.
int32_t vsRemoveFolder(HostFileSys* fs, HostPath* path) {
  return ::rmdir(pathOf(fs, path).c_str()) == 0 ? 0 : kHostErrFile;
}

// Kept in memory only, with nothing written to the file. The key is the exact text, so "/a" and
// "/a/" have separate entries.
void vsSetTypeAndCreator(HostFileSys* fs, HostPath* path, uint32_t type, uint32_t creator) {
  st().typeCreator[pathOf(fs, path)] = {type, creator};
}

void vsGetTypeAndCreator(HostFileSys* fs, HostPath* path, uint32_t* type, uint32_t* creator) {
  std::string p = pathOf(fs, path);
  auto it = st().typeCreator.find(p);
  // A path never set reads as 0 and 0. Either out pointer may be null when the caller wants just
  // one value.
  std::pair<uint32_t, uint32_t> v = it == st().typeCreator.end() ? std::make_pair(0u, 0u) : it->second;
  if (type) *type = v.first;
  if (creator) *creator = v.second;
}

HostStream* vsStmNewFromProcs(const HostStreamHandler* handler, void* client) {
  // The record's stated size must reach the end of destroy before its members are used, so a
  // shorter record is refused. read is required; destroy is passed on even when null.
  if (!handler || handler->size < offsetof(HostStreamHandler, destroy) + sizeof(handler->destroy) || !handler->read)
    throw Raise{kHostErrBadArgument};
  return docs::openProcStream(handler->read, handler->destroy, client);
}

int32_t vsPathGetNameAsText(HostFileSys* fs, HostPath* path, BTText* out) {
  std::string p = trimmed(pathOf(fs, path));
  size_t slash = p.rfind('/');
  // The root answers "/" here, whereas vsPathGetName refuses it with kHostErrRange.
  setText(out, slash == std::string::npos || p == "/" ? p : p.substr(slash + 1));
  return 0;
}

int32_t vsPathGetDisplayText(HostFileSys* fs, HostPath* path, BTText* out) {
  setText(out, pathOf(fs, path));
  return 0;
}

int32_t vsPathGetSupportText(HostFileSys* fs, HostPath* path, int32_t, BTText* out) {
  setText(out, pathOf(fs, path));
  return 0;
}

HostPath* vsPathFromDIText(HostFileSys* fs, const BTText* t, HostPath*) {
  checkFs(fs);
  if (!t || !text::isLive(t)) throw Raise{kHostErrBadArgument};
  std::string s = text::toUTF8(text::units(t));
  // An empty text, or one with a NUL that would cut the path short, answers null; a dead text
  // raises.
  if (s.empty() || s.find('\0') != std::string::npos) return nullptr;
  return newPath(s);
}

void registerPathSlots() {
  HOST_SLOT(VSGetDefaultFileSys, vsGetDefaultFileSys);
  HOST_SLOT(VSPathGetDIString, vsPathGetDIString);
  HOST_SLOT(VSPathCopy, vsPathCopy);
  HOST_SLOT(VSPathRelease, vsPathRelease);
  HOST_SLOT(VSFileOpen, vsFileOpen);
  HOST_SLOT(VSFileRemove, vsFileRemove);
  HOST_SLOT(VSFileClose, vsFileClose);
  HOST_SLOT(VSFileSetPos, vsFileSetPos);
  HOST_SLOT(VSFileRead, vsFileRead);
  HOST_SLOT(VSFileGetPath, vsFileGetPath);
  HOST_SLOT(VSFileGetFileSys, vsFileGetFileSys);
  HOST_SLOT(VSPathCreate, vsPathCreate);
  HOST_SLOT(VSPathGetProps, vsPathGetProps);
  HOST_SLOT(VSPathGetParent, vsPathGetParent);
  HOST_SLOT(VSPathGetName, vsPathGetName);
  HOST_SLOT(VSPathNewTemp, vsPathNewTemp);
  HOST_SLOT(VSPathGetURL, vsPathGetURL);
  HOST_SLOT(VSMakeFolder, vsMakeFolder);
  HOST_SLOT(VSRemoveFolder, vsRemoveFolder);
  HOST_SLOT_NORAISE(VSSetTypeAndCreator, vsSetTypeAndCreator);  // called bare by the plug-in
  HOST_SLOT_NORAISE(VSGetTypeAndCreator, vsGetTypeAndCreator);
  HOST_SLOT(VSStmNewFromProcs, vsStmNewFromProcs);
  HOST_SLOT(VSPathGetNameAsText, vsPathGetNameAsText);
  HOST_SLOT(VSPathGetDisplayText, vsPathGetDisplayText);
  HOST_SLOT(VSPathGetSupportText, vsPathGetSupportText);
  HOST_SLOT(VSPathFromDIText, vsPathFromDIText);
}

// Frees the strings and closes the files before clearing the sets that hold their only owning
// pointers. Handles still held by a caller raise afterwards.
void resetPaths() {
  for (const char* p : st().live) delete[] p;
  st().live.clear();
  for (HostFile* f : st().files) {
    std::fclose(f->f);
    delete f;
  }
  st().files.clear();
  st().typeCreator.clear();
}

}  // namespace

long livePaths() { return static_cast<long>(st().live.size()); }
long openFiles() { return static_cast<long>(st().files.size()); }

std::string pathString(const HostPath* path) {
  const char* s = reinterpret_cast<const char*>(path);
  // Unlike live, an unknown or released handle gives an empty string instead of raising.
  return s && st().live.count(s) ? std::string(s) : std::string();
}

// Copies up to and including the NUL and hands over the bytes' address as the handle; the cast is
// undone before the bytes are read. The caller must pass the result to vsPathRelease, or it lasts
// until the reset.
HostPath* newPath(const std::string& path) {
  char* s = new char[path.size() + 1];
  std::memcpy(s, path.c_str(), path.size() + 1);
  st().live.insert(s);
  return reinterpret_cast<HostPath*>(s);
}

HostFileSys* defaultFileSys() { return &defaultFs(); }
HostFileSys* oleFileSys() { return &oleFs(); }

HOST_AREA("paths", registerPathSlots, resetPaths);

}  // namespace support
}  // namespace host
