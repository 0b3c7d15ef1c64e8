#include "foundation/miPath.h"

#include <cstring>

#include "foundation/HostFrame.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"

namespace {

// True for an empty, "." or ".." file name (units in host order, 0-terminated).
bool unusableName(const uint16_t* u) {
  if (!u || u[0] == 0) return true;
  if (u[0] == '.' && u[1] == 0) return true;
  return u[0] == '.' && u[1] == '.' && u[2] == 0;
}

// The units after the last '/'.
const uint16_t* lastComponent(const uint16_t* u) {
  const uint16_t* rest = u;
  for (const uint16_t* p = u; *p; ++p) {
    if (*p == '/') rest = p + 1;
  }
  return rest;
}

BTAtom folderFormAtom() {
  static BTAtom atom = kNullAtom;
  if (atom == kNullAtom) atom = CoreAtomFromString("FolderPathNameWithBTText");
  return atom;
}

}  // namespace

void miSubstituteDots(char* path) {
  if (!path) return;
  // Resolve "/../" steps first, each together with the step before it.
  for (char* p = std::strstr(path, "/../"); p; p = std::strstr(path, "/../")) {
    char* from;
    char* rest = p + 3;  // the '/' after ".."
    if (p == path) {
      from = path;  // nothing before the "..": drop the leading "/.."
    } else {
      from = p - 1;
      while (from > path && *from != '/') --from;
      if (*from != '/') ++rest;  // a relative first step: drop the '/' after ".." too
    }
    std::memmove(from, rest, std::strlen(rest) + 1);
  }
  for (char* p = std::strstr(path, "/./"); p; p = std::strstr(path, "/./")) {
    std::memmove(p + 1, p + 3, std::strlen(p + 3) + 1);
  }
}

HostPath* miCreateTempFile(const char* name) {
  if (!name) return nullptr;
  BTText* text = BTTextNewFromHostBytes(name, PDGetHostEncoding());
  HostPath* result = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame([&] { result = miCreateBTTempFile(text); }, &code);
  BTTextDestroy(text);
  if (!ok) hostRaise(code);
  return result;
}

HostPath* miCreateBTTempFile(BTText* name) {
  if (!name) return nullptr;
  // A name of "." or ".." would name the private folder itself or the shared
  // folder above it, which miDestroyTempFile would then remove.
  if (unusableName(lastComponent(BTTextGetUnicode(name)))) return nullptr;

  HostPath* t = nullptr;
  HostPath* d = nullptr;
  HostPath* f = nullptr;
  HostPath* result = nullptr;
  BTText* s = nullptr;
  BTText* dir = nullptr;
  BTText* b = nullptr;
  bool made = false;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        t = VSPathNewTemp(nullptr, nullptr);
        if (!t) return;
        VSFileRemove(nullptr, t);
        d = VSPathGetParent(nullptr, t);
        if (!d) return;
        s = BTTextNew();
        if (VSPathGetNameAsText(nullptr, t, s) != 0) return;
        dir = BTTextNewFromPDText(".dir");
        BTTextCat(s, dir);
        f = VSPathCreate(nullptr, folderFormAtom(), d, s);
        if (!f) return;
        if (VSMakeFolder(nullptr, f, 1) != 0) return;
        made = true;
        b = BTTextNewFromUnicode(lastComponent(BTTextGetUnicode(name)), kBTUnicodeHostOrder);
        if (!BTTextIsEmpty(b)) result = VSPathCreate(nullptr, folderFormAtom(), f, b);
      },
      &code);
  // Clean-up runs after a raise too; a raise inside it wins over the first.
  HostErrorCode cleanCode = 0;
  bool cleanOk = inHostFrame(
      [&] {
        if (dir) BTTextDestroy(dir);
        if (b) BTTextDestroy(b);
        if (s) BTTextDestroy(s);
        if (!result && made) VSRemoveFolder(nullptr, f);
        if (d) VSPathRelease(nullptr, d);
        if (t) VSPathRelease(nullptr, t);
        if (f) VSPathRelease(nullptr, f);
      },
      &cleanCode);
  if (!ok || !cleanOk) {
    if (result) {
      HostPath* r = result;
      inHostFrame([&] { VSPathRelease(nullptr, r); });
    }
    hostRaise(ok ? cleanCode : code);
  }
  return result;
}

void miDestroyTempFile(HostPath* path) {
  if (!path) return;
  HostPath* d = VSPathGetParent(nullptr, path);
  VSFileRemove(nullptr, path);
  VSPathRelease(nullptr, path);
  if (d) {
    VSRemoveFolder(nullptr, d);
    VSPathRelease(nullptr, d);
  }
}
