/*
 * Keeps a host path as an owned handle beside the file system it belongs to. The setters drop the
 * old handle, ask the host for a new one and store it; the queries pass both members to the host
 * and convert its answer. hostThrowing turns a host error into an exception, while inHostFrame
 * reports it to code that must first clean up or answer false. Const queries may still fill in
 * m_fs, which caches the default file system.
 */
#include "extras/CBTPathName.h"

#include <cstring>
#include <utility>

#include "foundation/CErr.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/PDModel.h"
#include "hft/VellViewUserInterface.h"

// The count and the table are shared by all paths and go to the host together on each name split,
// so they have to be changed together.
uint32_t CBTPathName::fNumExt = 0;
const char* const* CBTPathName::fExtList = nullptr;

namespace {

// Accepts null, and ignores a host error, because it runs on cleanup paths where another error may
// already be waiting to be thrown.
void destroyText(BTText* t) {
  if (t) inHostFrame([t] { BTTextDestroy(t); });
}

// A host-alloc string copied out and freed.
std::string adoptString(char* s) {
  if (!s) return {};
  std::string out(s);
  VSFree(s);
  return out;
}

BTText* textFromBytes(const char* bytes) {
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromHostBytes(bytes, PDGetHostEncoding()); });
  return t;
}

}  // namespace

// Takes a copy, so the caller keeps its own handle; put() is the member that adopts one. The
// default file system is looked up only if there is a path to copy and no file system was given.
CBTPathName::CBTPathName(HostPath* path, HostFileSys* fs) : m_fs(fs) {
  if (path) {
    HostFileSys* f = this->fs();
    HostPath* copy = nullptr;
    hostThrowing([&] { copy = VSPathCopy(f, path); });
    m_path = copy;
  }
}

CBTPathName::CBTPathName(const char* path, bool diPath) { set(path, diPath); }

CBTPathName::CBTPathName(const CBTFile& file) { set(file); }

// m_fs may be copied as null just before copyOfPath() fills in the other object's. That does no
// harm, since null stands for the default file system and fs() finds it later.
CBTPathName::CBTPathName(const CBTPathName& other) : m_fs(other.m_fs) { m_path = other.copyOfPath(); }

CBTPathName& CBTPathName::operator=(const CBTPathName& other) {
  if (this == &other) return *this;
  // The copy is made before anything here changes, so a host error leaves this object as it was.
  // Both members are swapped, so the temporary releases the old handle with the file system it
  // came from.
  CBTPathName copy(other);
  std::swap(m_fs, copy.m_fs);
  std::swap(m_path, copy.m_path);
  return *this;
}

CBTPathName::~CBTPathName() {
  // A release that raises leaves the handle to the host; nothing throws here.
  HostPath* p = m_path;
  m_path = nullptr;
  if (p) {
    // fs() could throw from the destructor, so a missing file system is looked up inside the frame
    // instead.
    HostFileSys* f = m_fs;
    inHostFrame([&] { VSPathRelease(f ? f : VSGetDefaultFileSys(), p); });
  }
}

HostFileSys* CBTPathName::fs() const {
  if (!m_fs) {
    HostFileSys* f = nullptr;
    // A failed lookup throws before m_fs is written, so the next call tries again.
    hostThrowing([&] { f = VSGetDefaultFileSys(); });
    m_fs = f;
  }
  return m_fs;
}

void CBTPathName::release() {
  HostPath* p = m_path;
  if (!p) return;
  // Cleared before the host call, so that if the release raises, the destructor does not release
  // the same handle a second time.
  m_path = nullptr;
  HostFileSys* f = fs();
  hostThrowing([&] { VSPathRelease(f, p); });
}

// The new handle is stored first, so the object owns it even when releasing the old one throws.
void CBTPathName::replacePath(HostPath* path) {
  HostPath* old = m_path;
  m_path = path;
  if (old) {
    HostFileSys* f = fs();
    hostThrowing([&] { VSPathRelease(f, old); });
  }
}

bool CBTPathName::operator==(const CBTPathName& other) const {
  if (!m_path || !other.m_path) return !m_path && !other.m_path;
  return diPath() == other.diPath();
}

void CBTPathName::set(const char* s, bool diPath) {
  // Fetched before the release, so that failing to find a file system leaves the old path in
  // place. After that, a null or empty string simply leaves the object without a path.
  fs();
  release();
  if (!s || !*s) return;
  set(CoreAtomFromString(diPath ? "DIPath" : "Cstring"), s, nullptr);
}

// A device-independent text goes to the host as it is, while any other is first converted to bytes
// in the host encoding. Text that converts to no bytes leaves the object without a path.
void CBTPathName::set(BTText* text, bool diPath) {
  HostFileSys* f = fs();
  release();
  if (!text) return;
  if (diPath) {
    HostPath* p = nullptr;
    hostThrowing([&] { p = VSPathFromDIText(f, text, nullptr); });
    m_path = p;
    return;
  }
  char* s = nullptr;
  hostThrowing([&] { s = BTTextGetHostBytesCopy(text, PDGetHostEncoding()); });
  std::string bytes = adoptString(s);
  if (!bytes.empty()) set(CoreAtomFromString("Cstring"), bytes.c_str(), nullptr);
}

// The argument must not be this object's own handle, because the old handle is released before the
// copy is taken.
void CBTPathName::set(HostPath* path, HostFileSys* fs) {
  this->fs();
  release();
  // Changed only after the release, which needs the file system of the old handle. A null argument
  // keeps the present one.
  if (fs) m_fs = fs;
  if (!path) return;
  HostFileSys* f = m_fs;
  HostPath* copy = nullptr;
  hostThrowing([&] { copy = VSPathCopy(f, path); });
  m_path = copy;
}

void CBTPathName::set(BTAtom typeAtom, const void* data1, const void* data2) {
  HostFileSys* f = fs();
  release();
  if (typeAtom == kNullAtom || !data1) return;
  HostPath* p = nullptr;
  hostThrowing([&] { p = VSPathCreate(f, typeAtom, data1, data2); });
  m_path = p;
}

void CBTPathName::set(const CBTFile& file) {
  release();
  // Forgotten along with the path, so a holder without a file leaves the object fully empty.
  m_fs = nullptr;
  HostFile* hf = file.file();
  if (!hf) return;
  HostFileSys* f = nullptr;
  HostPath* p = nullptr;
  // Both answers are collected before either member is written, so a host error cannot leave the
  // object with only one of them.
  hostThrowing([&] {
    f = VSFileGetFileSys(hf);
    p = VSFileGetPath(hf);
  });
  m_fs = f;
  m_path = p;  // a new handle of the caller's, adopted
}

void CBTPathName::put(HostPath* path, HostFileSys* fs) {
  this->fs();
  release();
  if (fs) m_fs = fs;
  // Adopted last, after the calls that can throw; until this point the handle still belongs to the
  // caller.
  m_path = path;
}

// The caller becomes the owner and has to release the handle with the file system that fileSys()
// returns, which stays set.
HostPath* CBTPathName::detachPath() {
  HostPath* p = m_path;
  m_path = nullptr;
  return p;
}

HostPath* CBTPathName::copyOfPath() const {
  if (!m_path) return nullptr;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  HostPath* copy = nullptr;
  hostThrowing([&] { copy = VSPathCopy(f, p); });
  return copy;
}

// The host writes a file system and a new path into the object.
template <class Call>
int32_t CBTPathName::takeFromHost(Call&& call) {
  // The old path is gone even if the host call then raises, so a failed init leaves the object
  // without a path.
  release();
  int32_t rc = 0;
  HostFileSys* f = nullptr;
  HostPath* p = nullptr;
  hostThrowing([&] { rc = call(&f, &p); });
  // If the host names no file system, the previous one is kept. The path is stored whatever the
  // result code says, and judging that code is left to the caller.
  if (f) m_fs = f;
  m_path = p;
  return rc;
}

int32_t CBTPathName::initSpecialFolder(HXSpecialCategory cat, HXSpecialFolder folder, bool create) {
  return takeFromHost([&](HostFileSys** f, HostPath** p) {
    return VellViewGetSpecialFolder(cat, folder, create ? 1 : 0, f, p);
  });
}

int32_t CBTPathName::initSpecialFile(HXSpecialCategory cat, HXSpecialFolder folder, const char* name) {
  return takeFromHost([&](HostFileSys** f, HostPath** p) { return VellViewGetSpecialFile(cat, folder, name, f, p); });
}

int32_t CBTPathName::initSpecialFile(HXSpecialCategory cat, HXSpecialFolder folder, BTText* name) {
  return takeFromHost(
      [&](HostFileSys** f, HostPath** p) { return VellViewGetSpecialFileText(cat, folder, name, f, p); });
}

int16_t CBTPathName::initUserDataFile(HXSpecialFolder folder, BTText* name) {
  if (!gVellViewUserInterfaceHFT) {  // the optional table is absent
    release();
    return -1;
  }
  int32_t rc =
      takeFromHost([&](HostFileSys** f, HostPath** p) { return VVUIGetUserDataFile(folder, name, f, p); });
  // Only the low 16 bits are returned: a host answer of -1 stays -1, while higher bits are
  // dropped.
  return static_cast<int16_t>(rc & 0xFFFF);
}

bool CBTPathName::makeTemp() {
  HostFileSys* f = fs();
  release();
  HostPath* p = nullptr;
  // A host error here becomes a false answer. The old path has already been released, so false
  // also means that the object has no path.
  if (!inHostFrame([&] { p = VSPathNewTemp(f, nullptr); })) return false;
  m_path = p;
  return p != nullptr;
}

BTText* CBTPathName::getNewBTText(int kind) const {
  if (!m_path) return nullptr;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  switch (kind) {
    case kDisplayPath:
    case kSupportTextPath:
    case kSupportDisplayPath: {
      BTText* t = nullptr;
      int32_t rc = 0;
      // Starts as non-empty's opposite, so a non-zero result code, which skips the test below,
      // also counts as no text.
      uint16_t empty = 1;
      HostErrorCode code = 0;
      bool ok = inHostFrame(
          [&] {
            t = BTTextNew();
            rc = kind == kDisplayPath        ? VSPathGetDisplayText(f, p, t)
                 : kind == kSupportTextPath ? VSPathGetSupportText(f, p, 0, t)
                                            : VSPathGetNameAsText(f, p, t);
            if (rc == 0) empty = BTTextIsEmpty(t);
          },
          &code);
      // The text is destroyed on each failure before the outcomes part: a raised error is thrown
      // again, while a refusal or an empty text answers null.
      if (!ok || rc != 0 || empty) {
        destroyText(t);
        if (!ok) throw btraise_error(code);
        return nullptr;
      }
      return t;
    }
    case kRawPath: {
      const char* bytes = reinterpret_cast<const char*>(p);
      return bytes[0] ? textFromBytes(bytes) : nullptr;
    }
    case kURLPath: {
      char* s = nullptr;
      hostThrowing([&] { s = VSPathGetURL(f, p); });
      if (!s) return nullptr;
      BTText* t = nullptr;
      HostErrorCode code = 0;
      // Run in a plain frame so that the URL string is freed before a conversion error is thrown.
      bool ok = inHostFrame([&] { t = BTTextNewFromHostBytes(s, PDGetHostEncoding()); }, &code);
      VSFree(s);
      if (!ok) throw btraise_error(code);
      return t;
    }
    case kBaseNamePath: {
      BTText* t = nullptr;
      hostThrowing([&] { t = BTTextNew(); });
      bool ok = false;
      try {
        // The split throws on a host error, so the text made above has to be destroyed in the
        // handler as well as on a false answer.
        ok = getBaseNameAndExtension(t, nullptr);
      } catch (...) {
        destroyText(t);
        throw;
      }
      if (!ok) {
        destroyText(t);
        return nullptr;
      }
      return t;
    }
    case kExtensionPath: {
      std::string base, ext;
      // A split that succeeds without an extension gives a text made from an empty string, not
      // null.
      if (!getBaseNameAndExtension(base, ext)) return nullptr;
      return textFromBytes(ext.c_str());
    }
    default:
      return nullptr;
  }
}

void CBTPathName::displayString(BTText* text) const {
  if (!m_path) return;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  hostThrowing([&] { VSPathGetDisplayText(f, p, text); });
}

std::string CBTPathName::diPath() const {
  if (!m_path) return {};
  HostFileSys* f = fs();
  HostPath* p = m_path;
  char* s = nullptr;
  hostThrowing([&] { s = VSPathGetDIString(f, p, nullptr); });
  return adoptString(s);
}

std::string CBTPathName::urlPath() const {
  if (!m_path) return {};
  HostFileSys* f = fs();
  HostPath* p = m_path;
  char* s = nullptr;
  hostThrowing([&] { s = VSPathGetURL(f, p); });
  return adoptString(s);
}

std::string CBTPathName::getFilename() const {
  if (!m_path) return {};
  HostFileSys* f = fs();
  HostPath* p = m_path;
  char buffer[1024];
  int32_t rc = 0;
  // The host is offered 1022 of the 1024 bytes, so the terminator written at index 1022 is inside
  // the buffer and ends a name that fills the whole offer.
  hostThrowing([&] { rc = VSPathGetName(f, p, buffer, 1022); });
  if (rc != 0) return {};
  buffer[1022] = '\0';
  return buffer;
}

CBTPathName CBTPathName::getParent() const {
  CBTPathName parent;
  if (!m_path) return parent;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  HostPath* up = nullptr;
  hostThrowing([&] { up = VSPathGetParent(f, p); });
  // The new parent handle is adopted, not copied. If the host gives none, the result has a file
  // system but no path.
  parent.put(up, f);
  return parent;
}

// base must be a text the caller has already made, whereas the extension comes back as a new
// string for the caller to free.
bool CBTPathName::getBaseNameAndExtension(BTText* base, char** ext) const {
  if (ext) *ext = nullptr;
  if (!m_path) return false;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  int32_t rc = 0;
  hostThrowing([&] { rc = VellViewSplitFileNameText(f, p, 0, fNumExt, fExtList, base, ext); });
  // Non-zero means success here, unlike getProps(), where zero does. Only the low 16 bits count,
  // so 1 is a success and 0x10000 a failure.
  return (rc & 0xFFFF) != 0;
}

// The caller frees both strings with BTIfNotNullFree, also after a false answer; they are set to
// null at the start so that this is possible on each return.
bool CBTPathName::getBaseNameAndExtension(char** base, char** ext) const {
  if (base) *base = nullptr;
  if (ext) *ext = nullptr;
  if (!m_path) return false;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  int32_t rc = 0;
  hostThrowing([&] { rc = VellViewSplitFileName(f, p, fNumExt, fExtList, base, ext); });
  return (rc & 0xFFFF) != 0;
}

bool CBTPathName::getBaseNameAndExtension(std::string& base, std::string& ext) const {
  base.clear();
  ext.clear();
  char* b = nullptr;
  char* e = nullptr;
  bool ok = getBaseNameAndExtension(&b, &e);
  if (ok) {
    if (b) base = b;
    if (e) ext = e;
  }
  BTIfNotNullFree(b);
  BTIfNotNullFree(e);
  return ok;
}

std::string CBTPathName::getBaseName() const {
  std::string b, e;
  getBaseNameAndExtension(b, e);
  return b;
}

std::string CBTPathName::getExtension() const {
  std::string b, e;
  getBaseNameAndExtension(b, e);
  return e;
}

bool CBTPathName::getProps(BTFileSysItemProps* props) const {
  if (!m_path || !props) return false;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  int32_t rc = 0;
  hostThrowing([&] { rc = VSPathGetProps(f, p, props); });
  return rc == 0;
}

bool CBTPathName::isExistingFile() const {
  BTFileSysItemProps props{};
  // The structure carries its own size, which is set before the host fills in the rest.
  props.size = sizeof props;
  return getProps(&props) && props.exists && props.kind == kBTFileSysItemFile;
}

bool CBTPathName::isExistingFolder() const {
  BTFileSysItemProps props{};
  props.size = sizeof props;
  return getProps(&props) && props.exists && props.kind == kBTFileSysItemFolder;
}

bool CBTPathName::isLocalPath() const {
  if (!m_path) return false;
  HostFileSys* f = nullptr;
  bool local = false;
  // fs() would throw on a host error, so the lookup is done in the frame and cached only after
  // success.
  bool ok = inHostFrame([&] {
    f = m_fs ? m_fs : VSGetDefaultFileSys();
    if (!f) return;
    local = true;
    // A file system without a name function stays local.
    if (f->getName) {
      BTAtom name = f->getName(f);
      local = name != CoreAtomFromString("EWHFileSys") && name != CoreAtomFromString("OLE");
    }
  });
  if (ok && f) m_fs = f;
  return ok && local;
}

bool CBTPathName::createFolder(bool makeParents) {
  if (!m_path) return false;
  HostFileSys* f = nullptr;
  HostPath* p = m_path;
  int32_t rc = -1;
  HostFileSys* known = m_fs;
  // The file system is looked up inside the frame, because fs() would throw where this method has
  // to answer false.
  if (!inHostFrame([&] {
        f = known ? known : VSGetDefaultFileSys();
        rc = VSMakeFolder(f, p, makeParents ? 1 : 0);
      }))
    return false;
  m_fs = f;
  return rc == 0;
}

void CBTPathName::rmFile() {
  if (!m_path) return;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  hostThrowing([&] { VSFileRemove(f, p); });
}

void CBTPathName::setMacTypeAndCreator(uint32_t type, uint32_t creator) {
  if (!m_path) return;
  VSSetTypeAndCreator(fs(), m_path, type, creator);
}

void CBTPathName::getMacTypeAndCreator(uint32_t* type, uint32_t* creator) const {
  if (!m_path) return;
  VSGetTypeAndCreator(fs(), m_path, type, creator);
}

void CBTPathName::appendFolder(const char* name) {
  if (!m_path) return;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  HostPath* made = nullptr;
  BTAtom form = CoreAtomFromString("FolderPathName");
  // The existing handle is an input to the new path, so it must live until the host has finished;
  // replacePath() releases it afterwards. appendFile() uses the same form for file names.
  hostThrowing([&] { made = VSPathCreate(f, form, p, name); });
  replacePath(made);
}

void CBTPathName::appendFolder(BTText* name) {
  if (!name) return;
  const char* bytes = nullptr;
  hostThrowing([&] { bytes = BTTextGetHostBytes(name, PDGetHostEncoding()); });
  // Null bytes become an empty name, which is still passed on to the host.
  std::string copy = bytes ? bytes : "";
  appendFolder(copy.c_str());
}

void CBTPathName::appendFile(const char* name, const char* ext) {
  if (!name) return;
  std::string file = name;
  if (ext && *ext) {
    file += '.';
    file += ext;
  }
  appendFolder(file.c_str());
}

void CBTPathName::appendFile(BTText* name, const char* ext) {
  if (!name) return;
  uint16_t empty = 1;
  // An empty name appends nothing, even when an extension is given.
  hostThrowing([&] { empty = BTTextIsEmpty(name); });
  if (empty) return;
  if (!ext || !*ext) {
    appendFolder(name);
    return;
  }
  BTText* full = nullptr;
  BTText* extText = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        full = BTTextDup(name);
        extText = BTTextNewFromHostBytes(ext, PDGetHostEncoding());
        BTTextCat(full, extText);
      },
      &code);
  // Either text may still be null if the host raised part way, which destroyText() accepts. The
  // extension's text was only needed for the joining.
  destroyText(extText);
  if (!ok) {
    destroyText(full);
    throw btraise_error(code);
  }
  try {
    appendFolder(full);
  } catch (...) {
    destroyText(full);
    throw;
  }
  destroyText(full);
}

// A null part keeps the present one, while an empty extension removes it. For a file report.txt, a
// null base with "pdf" gives report.pdf, and a null base with "" gives report.
void CBTPathName::replaceParts(const char* base, const char* ext) {
  if (!base && !ext) return;
  if (!m_path) {
    appendFile(base, ext);
    return;
  }
  // An existing folder is not renamed; the new name is added inside it, with "*" standing in for a
  // missing base.
  if (isExistingFolder()) {
    appendFile(base ? base : "*", ext);
    return;
  }
  std::string b = base ? std::string(base) : getBaseName();
  std::string e = ext ? std::string(ext) : getExtension();
  // The old name parts and the parent are all read before the final set(), which releases the
  // handle they come from.
  CBTPathName parent = getParent();
  parent.appendFile(b.c_str(), e.c_str());
  set(parent.path(), parent.fileSys());
}

void CBTPathName::replaceParts(BTText* base, const char* ext) {
  uint16_t empty = 1;
  if (base) hostThrowing([&] { empty = BTTextIsEmpty(base); });
  // An empty text counts as no base and keeps the present one, unlike an empty C string passed to
  // the other overload.
  if (!base || empty) {
    replaceParts(static_cast<const char*>(nullptr), ext);
    return;
  }
  const char* bytes = nullptr;
  hostThrowing([&] { bytes = BTTextGetHostBytes(base, PDGetHostEncoding()); });
  std::string copy = bytes ? bytes : "";
  replaceParts(copy.c_str(), ext);
}

// The extension has to match before the content is looked at, so a PDF named notes.txt is refused
// even with checkContent.
bool CBTPathName::isPDF(bool checkContent, long kind) const {
  if (!m_path) return false;
  // Any other kind wants neither format and therefore matches nothing.
  const bool wantPDF = kind == 0 || kind == 2, wantFDF = kind == 1 || kind == 2;
  char* base = nullptr;
  char* ext = nullptr;
  bool split = getBaseNameAndExtension(&base, &ext);
  BTIfNotNullFree(base);
  // A failed split, or no extension, matches nothing.
  bool pdf = split && ext && wantPDF && miStricmp(ext, "pdf") == 0;
  bool fdf = split && ext && wantFDF && miStricmp(ext, "fdf") == 0;
  BTIfNotNullFree(ext);
  if (!(pdf || fdf)) return false;
  if (!checkContent) return true;
  if (!isExistingFile()) return false;
  HostFileSys* f = fs();
  HostPath* p = m_path;
  HostFile* file = nullptr;
  int32_t rc = 0;
  hostThrowing([&] { rc = VSFileOpen(f, p, kBTFileModeRead, &file); });
  if (rc != 0 || !file) return false;
  char buffer[1024];
  int32_t n = 0;
  HostErrorCode readCode = 0, closeCode = 0;
  bool read = inHostFrame([&] { n = VSFileRead(file, buffer, static_cast<int32_t>(sizeof buffer)); }, &readCode);
  // The file is closed on every way out.
  bool closed = inHostFrame([&] { VSFileClose(file); }, &closeCode);
  // Both steps have run by now, so throwing leaves no open file behind. A read error takes
  // precedence over a close error.
  if (!read) throw btraise_error(readCode);
  if (!closed) throw btraise_error(closeCode);
  // The extension that matched picks the header, so an fdf file with a PDF header is refused even
  // for kind 2.
  const char* marker = pdf ? "%PDF-" : "%FDF-";
  for (int32_t i = 0; i + 5 < n; ++i)
    if (std::memcmp(buffer + i, marker, 5) == 0) return true;
  return false;
}
