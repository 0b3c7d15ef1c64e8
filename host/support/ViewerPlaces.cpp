// The viewer's special places and file-name splitting (VellView 335, 336,
// 341, 487, 488; VellViewUserInterface 459) and the plug-in's own file
// (Unix 7).
//
// Special folders lie under the file root: root/special/<category>/<folder>,
// and the user-data folder is root/user. Without a root, or for an unknown
// category or folder, the slots answer non-zero.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "hft/Unix.h"
#include "hft/VellView.h"
#include "hft/VellViewUserInterface.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"
#include "host/text/HostText.h"

namespace host {
namespace support {
namespace {

// Builds the paths of the viewer's special folders, special files and user files under one file
// root, splits the last name of a path into base and extension, and answers where the plug-in's
// own file is. The root is shared state: while it is empty, as at the start, well-formed folder
// and file requests answer kHostErrFile. A request is turned into a path string first, and only
// once that has passed its checks does answerPath make the host path. Bad arguments are raised as
// Raise, while a place that cannot be had comes back as a code.
std::string& rootRef() {
  static std::string* r = new std::string();
  return *r;
}

const char* categoryName(HXSpecialCategory c) {
  switch (c) {
    case kHXUserCategory: return "user";
    case kHXAppCategory: return "app";
    default: return nullptr;
  }
}

const char* folderName(HXSpecialFolder f) {
  switch (f) {
    case kHXPreferencesFolder: return "Preferences";
    case kHXTemporaryFolder: return "Temp";
    case kHXDocumentsFolder: return "Documents";
    default: return nullptr;
  }
}

// Only puts the string together, without looking at the disk; out is left alone on false. With
// root /tmp/h, kHXAppCategory and kHXTemporaryFolder give /tmp/h/special/app/Temp.
bool specialFolder(HXSpecialCategory cat, HXSpecialFolder folder, std::string* out) {
  const char* c = categoryName(cat);
  const char* f = folderName(folder);
  if (rootRef().empty() || !c || !f) return false;
  *out = rootRef() + "/special/" + c + "/" + f;
  return true;
}

// Makes each missing folder from the top down, since mkdir makes one level at a time. Folders made
// before a failure stay.
bool makeFolders(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i) {
    // A prefix ends at each '/' and at the end of the string: /a/b is tried as /a, then /a/b.
    // Starting at 1 keeps the leading '/' from giving an empty prefix.
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    struct stat sb;
    if (::stat(part.c_str(), &sb) == 0) {
      if (!S_ISDIR(sb.st_mode)) return false;
      continue;
    }
    if (::mkdir(part.c_str(), 0700) != 0) return false;
  }
  return true;
}

// The name must be one path component, so that the joined path stays in the folder it is appended
// to.
bool plainName(const std::string& n) { return !(n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos); }

int32_t answerPath(const std::string& p, HostFileSys** fs, HostPath** path) {
  // Checked before newPath, so a raise leaves no path behind.
  if (!fs || !path) throw Raise{kHostErrBadArgument};
  *fs = defaultFileSys();
  *path = newPath(p);
  return 0;
}

int32_t vvGetSpecialFolder(HXSpecialCategory cat, HXSpecialFolder folder, int32_t create, HostFileSys** fs,
                           HostPath** path) {
  std::string p;
  if (!specialFolder(cat, folder, &p)) return kHostErrFile;
  struct stat sb;
  bool there = ::stat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  // A plain file standing at the path counts as not there, and makeFolders then refuses it too, so
  // the answer is kHostErrFile even with create set.
  if (!there && !(create && makeFolders(p))) return kHostErrFile;
  return answerPath(p, fs, path);
}

// Neither the file nor its folder has to exist; only the names are checked.
int32_t specialFile(HXSpecialCategory cat, HXSpecialFolder folder, const std::string& name, HostFileSys** fs,
                    HostPath** path) {
  std::string p;
  if (!specialFolder(cat, folder, &p) || !plainName(name)) return kHostErrFile;
  return answerPath(p + "/" + name, fs, path);
}

std::string textName(const BTText* name) {
  // Tested here so that a dead text raises kHostErrBadArgument; text::units alone would raise the
  // text layer's own code.
  if (!name || !text::isLive(name)) throw Raise{kHostErrBadArgument};
  return text::toUTF8(text::units(name));
}

int32_t vvGetSpecialFile(HXSpecialCategory cat, HXSpecialFolder folder, const char* name, HostFileSys** fs,
                         HostPath** path) {
  if (!name) throw Raise{kHostErrBadArgument};
  return specialFile(cat, folder, name, fs, path);
}

int32_t vvGetSpecialFileText(HXSpecialCategory cat, HXSpecialFolder folder, const BTText* name, HostFileSys** fs,
                             HostPath** path) {
  return specialFile(cat, folder, textName(name), fs, path);
}

int32_t vvuiGetUserDataFile(HXSpecialFolder, const BTText* name, HostFileSys** fs, HostPath** path) {
  std::string n = textName(name);
  if (rootRef().empty() || !plainName(n)) return kHostErrFile;
  return answerPath(rootRef() + "/user/" + n, fs, path);
}

bool endsWithIgnoringCase(const std::string& s, const std::string& tail) {
  if (tail.size() > s.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}

// Splits a last name: with a list, the longest listed extension it ends with
// after a '.'; without one, what follows the last '.' that is not leading.
void splitName(const std::string& name, uint32_t count, const char* const* list, std::string* base,
               std::string* ext) {
  *base = name;
  // Until an extension is found, the whole name is the base and the extension is empty.
  ext->clear();
  if (list && count > 0) {
    size_t best = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (!list[i] || !*list[i]) continue;
      std::string e = list[i];
      // The size test asks for at least one character before the dot. For a.tar.gz with gz and
      // tar.gz listed, both match and the longer wins, whatever the list order: base a, extension
      // tar.gz.
      if (e.size() > best && name.size() > e.size() + 1 && name[name.size() - e.size() - 1] == '.' &&
          endsWithIgnoringCase(name, e))
        best = e.size();
    }
    if (best) {
      *ext = name.substr(name.size() - best);
      *base = name.substr(0, name.size() - best - 1);
    }
    // A list without a match does not fall back to the last dot; the name stays whole.
    return;
  }
  // a.tar.gz gives a.tar and gz, .profile stays whole, and a name ending in its only dot gets an
  // empty extension.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return;
  *ext = name.substr(dot + 1);
  *base = name.substr(0, dot);
}

// Trailing slashes are dropped first, so /a/b/ gives b. The bare root has no last name and gives
// false; an empty path raises.
bool lastNameOf(HostPath* path, std::string* name) {
  std::string p = pathString(path);
  if (p.empty()) throw Raise{kHostErrBadArgument};
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/") return false;
  size_t slash = p.rfind('/');
  *name = slash == std::string::npos ? p : p.substr(slash + 1);
  return !name->empty();
}

// Raises instead of returning null, so callers use the block unchecked. The block comes from
// host::alloc and must go back through host::free.
char* hostString(const std::string& s) {
  char* out = static_cast<char*>(host::alloc(s.size() + 1));
  if (!out) throw Raise{kHostErrNoMemory};
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

int32_t vvSplitFileName(HostFileSys*, HostPath* path, uint32_t count, const char* const* list, char** base,
                        char** ext) {
  std::string name, b, e;
  if (!lastNameOf(path, &name)) return 0;
  splitName(name, count, list, &b, &e);
  // Both copies are made before either result is written; if the second fails, the first is freed
  // and the caller's pointers are unchanged.
  char* eb = ext ? hostString(e) : nullptr;
  char* bb = nullptr;
  if (base) {
    try {
      bb = hostString(b);
    } catch (...) {
      host::free(eb);
      throw;
    }
    *base = bb;
  }
  if (ext) *ext = eb;
  return 1;
}

int32_t vvSplitFileNameText(HostFileSys*, HostPath* path, int32_t, uint32_t count, const char* const* list,
                            BTText* base, char** ext) {
  std::string name, b, e;
  if (!lastNameOf(path, &name)) return 0;
  splitName(name, count, list, &b, &e);
  if (base) {
    // A null base is allowed and skipped; a dead one raises before anything is written.
    if (!text::isLive(base)) throw Raise{kHostErrBadArgument};
    text::setUnits(base, text::fromUTF8(b.data(), b.size()));
  }
  if (ext) *ext = hostString(e);
  return 1;
}

// Strings handed out for the process: never freed, never moved.
const char* interned(const std::string& s) {
  static std::set<std::string>* strings = new std::set<std::string>();
  return strings->insert(s).first->c_str();
}

const char*& pluginPathRef() {
  static const char* p = nullptr;
  return p;
}

// Null for any other key, and also until setPluginPath has been given a path.
const char* unixGetPluginInfo(ExtensionId, int32_t key) {
  return key == kUnixPluginFilePath ? pluginPathRef() : nullptr;
}

void registerSpecialFileSlots() {
  HOST_SLOT(VellViewGetSpecialFolder, vvGetSpecialFolder);
  HOST_SLOT(VellViewGetSpecialFile, vvGetSpecialFile);
  HOST_SLOT(VellViewGetSpecialFileText, vvGetSpecialFileText);
  HOST_SLOT(VellViewSplitFileName, vvSplitFileName);
  HOST_SLOT(VellViewSplitFileNameText, vvSplitFileNameText);
  HOST_SLOT(VVUIGetUserDataFile, vvuiGetUserDataFile);
  HOST_SLOT_NORAISE(UnixGetPluginInfo, unixGetPluginInfo);
}

}  // namespace

void setFileRoot(const std::string& root) { rootRef() = root; }
const std::string& fileRoot() { return rootRef(); }

// Interning keeps a pointer already handed out valid after the path is changed or cleared.
void setPluginPath(const char* path) { pluginPathRef() = path ? interned(path) : nullptr; }

HOST_AREA("special files", registerSpecialFileSlots, nullptr);

}  // namespace support
}  // namespace host
