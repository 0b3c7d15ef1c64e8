/*
 * Turns string numbers into text in the user's language. mdCommonInit chooses the resource handle,
 * either a language library or the plug-in itself. A lookup by id then takes the key at that
 * index, points the toolkit's resource context at the handle for the length of the call, and
 * fetches the text through the user-interface table and the host's string filter. The suite
 * pointer, the filter value and the handle are process-wide state that the lookups share. Host
 * raises are stopped at each level that holds something to undo, then raised again. The exported
 * functions at the end serve the built-in dictionaries by table entry.
 */
#include "foundation/miZStrings.h"

#include "foundation/miResourceTable.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/VellView.h"
#include "hft/VellViewSorvel.h"
#include "hft/VellViewUserInterface.h"

// The position of a key is its id, so the order must match the StrIDS enum: entry 18 is
// "$$$IDS_OKAY" and IDS_OKAY is 18. A key inserted in the middle shifts every id after it.
const char* const miZStrings[kStrIDSCount + 1] = {
    "$$$IDS_REAL_VERSION",
    "$$$IDS_FULL_NAME",
    "$$$IDS_LANGUAGE",
    "$$$IDS_ABOUT_VERSION",
    "$$$IDS_MENU_ABOUT",
    "$$$IDS_ABOUT_COPYRIGHT",
    "$$$IDS_ABOUT_LEGAL",
    "$$$IDS_ABOUT_CREDITS",
    "$$$IDS_ABOUT_CREDIT_STUFF",
    "$$$IDS_ABOUT_CREDIT_STUFF2",
    "$$$IDS_ABOUT_CREDIT_STUFF3",
    "$$$IDS_ABOUT_CREDIT_STUFF4",
    "$$$IDS_ABOUT_LEGAL_STUFF",
    "$$$IDS_ABOUT_LEGAL_STUFF2",
    "$$$IDS_ABOUT_LEGAL_STUFF3",
    "$$$IDS_ABOUT_LEGAL_STUFF4",
    "$$$IDS_MENU_HELP",
    "$$$IDS_ALL_FILES",
    "$$$IDS_OKAY",
    "$$$IDS_BUTTON_OKAY",
    "$$$IDS_ABOUT_DESCRIPTION",
    "$$$IDS_ABOUT_DESCRIPTION2",
    "$$$IDS_ABOUT_DESCRIPTION3",
    "$$$IDS_ABOUT_DESCRIPTION4",
    "$$$IDS_ABOUT_DEPENDENCIES",
    "$$$IDS_ErrFail",
    "$$$IDS_ErrBTRaise",
    "$$$IDS_ErrMemory",
    "$$$IDS_ErrFile",
    "$$$IDS_ErrInternal",
    "$$$IDS_ErrUnknown",
    "$$$IDS_ErrParameter",
    "$$$IDS_ErrKelDocCreate",
    "$$$IDS_FILE_COLON",
    "$$$IDS_Line",
    "$$$IDS_INDEX_SIZE_ERR",
    "$$$IDS_DOMSTRING_SIZE_ERR",
    "$$$IDS_HIERARCHY_REQUEST_ERR",
    "$$$IDS_WRONG_DOCUMENT_ERR",
    "$$$IDS_INVALID_CHARACTER_ERR",
    "$$$IDS_NO_DATA_ALLOWED_ERR",
    "$$$IDS_NO_MODIFICATION_ALLOWED_ERR",
    "$$$IDS_NOT_FOUND_ERR",
    "$$$IDS_NOT_SUPPORTED_ERR",
    "$$$IDS_INUSE_ATTRIBUTE_ERR",
    "$$$IDS_INVALID_STATE_ERR",
    "$$$IDS_SYNTAX_ERR",
    "$$$IDS_INVALID_MODIFICATION_ERR",
    "$$$IDS_NAMESPACE_ERR",
    "$$$IDS_INVALID_ACCESS_ERR",
    "$$$IDS_UNIMPLEMENTED_DOM_ERR",
    "$$$IDS_INVALID_PARAMETER_ERR",
    "$$$IDS_ANNOT_TEXT",
    "$$$IDS_ANNOT_LINK",
    "$$$IDS_ANNOT_MOVIE",
    "$$$IDS_ANNOT_SOUND",
    "$$$IDS_ANNOT_STAMP",
    "$$$IDS_ANNOT_LINE",
    "$$$IDS_ANNOT_SQUARE",
    "$$$IDS_ANNOT_CIRCLE",
    "$$$IDS_ANNOT_INK",
    "$$$IDS_ANNOT_STRIKE",
    "$$$IDS_ANNOT_HIGHLIGHT",
    "$$$IDS_ANNOT_UNDERLINE",
    "$$$IDS_ANNOT_SQUIGGLY",
    "$$$IDS_ANNOT_POPUP",
    "$$$IDS_ANNOT_FA",
    "$$$IDS_ANNOT_TRAP",
    "$$$IDS_ANNOT_FREETEXT",
    "$$$IDS_ANNOT_UNKNOWN",
    "$$$IDS_ANNOT_RS_APPROVED",
    "$$$IDS_ANNOT_RS_ASIS",
    "$$$IDS_ANNOT_RS_CONFIDENTIAL",
    "$$$IDS_ANNOT_RS_DEPARTMENTAL",
    "$$$IDS_ANNOT_RS_DRAFT",
    "$$$IDS_ANNOT_RS_EXPERIMENTAL",
    "$$$IDS_ANNOT_RS_EXPIRED",
    "$$$IDS_ANNOT_RS_FINAL",
    "$$$IDS_ANNOT_RS_FORCOMMENT",
    "$$$IDS_ANNOT_RS_FORPUBLICRELEASE",
    "$$$IDS_ANNOT_RS_NOTAPPROVED",
    "$$$IDS_ANNOT_RS_NOTFORPUBLICRELEASE",
    "$$$IDS_ANNOT_RS_SOLD",
    "$$$IDS_ANNOT_RS_TOPSECRET",
    "$$$IDS_ANNOT_TEXT_COMMENT",
    "$$$IDS_ANNOT_TEXT_HELP",
    "$$$IDS_ANNOT_TEXT_INSERT",
    "$$$IDS_ANNOT_TEXT_KEY",
    "$$$IDS_ANNOT_TEXT_NEWPARAGRAPH",
    "$$$IDS_ANNOT_TEXT_NOTE",
    "$$$IDS_ANNOT_TEXT_PARAGRAPH",
    "$$$IDS_ANNOT_SOUND_SPEAKER",
    "$$$IDS_ANNOT_SOUND_MICROPHONE",
    "$$$IDS_ANNOT_FA_GRAPH",
    "$$$IDS_ANNOT_FA_PAPERCLIP",
    "$$$IDS_ANNOT_FA_PUSHPIN",
    "$$$IDS_ANNOT_FA_TAG",
    "$$$IDS_PROGRESS_BUILD",
    "$$$IDS_PROGRESS_ANNOTS",
    "$$$IDS_PROGRESS_LOAD",
    "$$$IDS_PROGRESS_SPANS",
    "$$$IDS_UNIX_ABOUT_VERSION",
    "",
};

// Null until mdCommonInit runs; StUXKResourceContext falls back to gHandle in that state.
void* gResourceHandle = nullptr;

namespace {

// The string suite, held from the first lookup to the plug-in's termination.
const HostProc* gZStringSuite = nullptr;
// The host's string filter preference, read once; -1 until then.
int16_t gStringFilter = -1;

const char kPrefSection[] = "HXPrivate";

// A null buffer or a size of zero or less writes nothing, so callers may clear before checking
// their arguments.
void clearBuffer(char* buffer, long size) {
  if (buffer && size >= 1) buffer[0] = '\0';
}

}  // namespace

// ---- the key table ----

const char* miGetZStringTagName(StrIDS id) {
  // The unsigned cast lets one comparison reject negative ids too: -1 becomes 65535, which is
  // above 101.
  uint16_t index = static_cast<uint16_t>(id);
  return index < kStrIDSCount ? miZStrings[index] : nullptr;
}

// Linear search that skips the three "$" characters of each key, so "IDS_OKAY" gives 18 while
// "$$$IDS_OKAY" gives kStrIDSCount.
StrIDS miGetZStringID(const char* name) {
  if (!name) return kStrIDSCount;
  for (StrIDS i = 0; i < kStrIDSCount; ++i)
    if (miStrcmp(miZStrings[i] + 3, name) == 0) return i;
  return kStrIDSCount;
}

// ---- the string suite ----

void AcquireZStringSuites() {
  // Repeated calls do nothing once the suite is held. A failed attempt leaves the pointer null, so
  // the next lookup tries again.
  if (gZStringSuite || !gVellViewSorvelHFT) return;
  SVAccessBlock* access = SVGetAccessBlock();
  if (!access || !access->acquireSuite) return;
  const HostProc* suite = nullptr;
  if (access->acquireSuite(kSVAccessSuiteName, kSVAccessSuiteVersion, &suite) && suite) gZStringSuite = suite;
}

void ReleaseZStringSuites() {
  if (gZStringSuite && gVellViewSorvelHFT) {
    SVAccessBlock* access = SVGetAccessBlock();
    if (access && access->releaseSuite) access->releaseSuite(kSVAccessSuiteName, kSVAccessSuiteVersion);
  }
  // Cleared even when the host could not be told, so that a later lookup acquires the suite anew
  // instead of calling through an old pointer.
  gZStringSuite = nullptr;
}

bool ZStringSuiteHeld() { return gZStringSuite != nullptr; }

// ---- the resource context ----

StUXKResourceContext::StUXKResourceContext(void* handle) {
  // Order of choice: the caller's handle, the language library, then the plug-in.
  void* target = handle ? handle : mdGetLocaleDependentResourceHandle();
  if (!target) target = gHandle;
  m_handle = target;
  if (!gVellViewSorvelHFT) return;
  SVToolkit* toolkit = SVGetToolkit();
  // The old context has to be read before the new one is set, since the destructor puts back
  // exactly this value.
  m_saved = SVGetResourceContext(toolkit);
  SVSetResourceContext(toolkit, m_handle);
}

StUXKResourceContext::~StUXKResourceContext() {
  if (!gVellViewSorvelHFT) return;
  void* saved = m_saved;
  // A destructor cannot pass a raise on; the context stays as the host left it.
  inHostFrame([saved] { SVSetResourceContext(SVGetToolkit(), saved); });
}

// ---- lookups ----

void miGetZStringExRaw(const char* key, BTText* text) {
  if (!text) return;
  // Emptied first, so a lookup without the suite or the user-interface table ends with an empty
  // text, not the previous one.
  BTTextMakeEmpty(text);
  if (!gZStringSuite) AcquireZStringSuites();
  if (gZStringSuite) {
    SVToolkit* toolkit = SVGetToolkit();
    // The suite is a bare array of procedures, so the entry must be cast to its own prototype. The
    // key is looked up in whatever context is current; only the lookups by id switch it first.
    auto currentContext = reinterpret_cast<SVSuiteGetResourceContextProc>(gZStringSuite[kSVSuiteGetResourceContext]);
    void* context = currentContext ? currentContext(toolkit) : nullptr;
    // The user-interface table is optional; without it the text stays empty.
    if (gVellViewUserInterfaceHFT) VVUIGetString(context, key, text);
  }
  if (gStringFilter == -1)
    gStringFilter = static_cast<int16_t>(VellViewGetPrefInt(kPrefSection, "uiStringFilter", 0));
  BTTextApplyStringFilter(text, gStringFilter);
}

// Fetches into a temporary host text and copies its bytes out in the UI encoding. The work runs in
// a frame so that the text is destroyed on both the normal and the raising path.
char* miGetZStringRaw(const char* key, char* buffer, int32_t size) {
  clearBuffer(buffer, size);
  BTText* text = BTTextNew();
  HostErrorCode code = 0;
  bool done = inHostFrame(
      [&] {
        miGetZStringExRaw(key, text);
        const char* bytes = BTTextGetHostBytes(text, VellViewGetUIEncoding());
        // A text longer than the buffer is cut to fit and still counts as found, because the
        // copy's answer is not looked at.
        if (buffer && size >= 1 && bytes) miStrncpySAFE(buffer, bytes, static_cast<size_t>(size));
      },
      &code);
  if (!done) {
    // The text made here must not leak past the raise.
    clearBuffer(buffer, size);
    // Destroyed in a frame of its own, so a second raise here cannot replace the code that is
    // passed on below.
    inHostFrame([text] { BTTextDestroy(text); });
    hostRaise(code);
  }
  BTTextDestroy(text);
  return (buffer && size >= 1 && buffer[0] != '\0') ? buffer : nullptr;
}

char* miGetZString(StrIDS id, char* buffer, int32_t size) {
  clearBuffer(buffer, size);
  uint16_t index = static_cast<uint16_t>(id);
  if (index >= kStrIDSCount) return nullptr;
  char* result = nullptr;
  HostErrorCode code = 0;
  // Declared outside the block because the raise must wait until the context object's destructor
  // has run inside it.
  bool done;
  {
    StUXKResourceContext context(nullptr);
    done = inHostFrame([&] { result = miGetZStringRaw(miZStrings[index], buffer, size); }, &code);
  }
  // The context is restored; the raise goes on to the caller.
  if (!done) hostRaise(code);
  return result;
}

char* mdGetString(StrIDS id, char* buffer, uint16_t size) { return miGetZString(id, buffer, size); }

void miGetZStringEx(StrIDS id, BTText* text) {
  uint16_t index = static_cast<uint16_t>(id);
  // A rejected id leaves the text untouched, unlike a valid id without a translation, which
  // empties it.
  if (!text || (index & 0x8000) || index >= kStrIDSCount) return;
  HostErrorCode code = 0;
  bool done;
  {
    StUXKResourceContext context(nullptr);
    done = inHostFrame([&] { miGetZStringExRaw(miZStrings[index], text); }, &code);
  }
  if (!done) hostRaise(code);
}

void miGetBTText(StrIDS id, BTText* text) {
  if (!text) return;
  // Texts of 4096 bytes or more in the UI encoding are cut to this buffer.
  char buffer[4096];
  const char* s = mdGetString(id, buffer, sizeof buffer);
  BTTextSetHostBytes(text, s ? s : "", VellViewGetUIEncoding());
}

void miAddZString(const char* key, const char* text) {
  if (gVellViewUserInterfaceHFT) VVUIAddString(key, text);
}

// ---- the language choice ----

namespace {

const char* const kLanguageCodes[] = {"DEU", "CHT", "CHS", "ENU", "DAN", "ESP", "FRA", "NOR",
                                      "KOR", "JPN", "NLD", "SUO", "PTB", "SVE", "ITA"};

// Answers the table's own pointer, not the argument, so the result stays valid after the caller's
// local array is gone.
const char* acceptedLanguage(const char* code) {
  if (!code) return nullptr;
  for (const char* known : kLanguageCodes)
    if (std::strcmp(known, code) == 0) return known;
  return nullptr;
}

// The directory of the file that holds this code (the plug-in library, or the
// program itself when the plug-in is linked in), with a trailing '/'.
bool pluginDirectory(char* dir, size_t size) {
  Dl_info info{};
  const char* file = nullptr;
  char exe[PATH_MAX];
  // dladdr finds the file that contains this function. A name without "/" says nothing about the
  // directory, so the program's own path is used instead.
  if (dladdr(reinterpret_cast<void*>(&mdCommonInit), &info) && info.dli_fname && std::strchr(info.dli_fname, '/')) {
    file = info.dli_fname;
  } else {
    // readlink adds no terminator, hence the byte kept free and the explicit end below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    file = exe;
  }
  const char* slash = std::strrchr(file, '/');
  // The length includes the slash: for "/opt/a/b.so" it is 7, giving "/opt/a/", and dir needs at
  // least 8 bytes.
  size_t len = static_cast<size_t>(slash - file) + 1;
  if (len + 1 > size) return false;
  std::memcpy(dir, file, len);
  dir[len] = '\0';
  return true;
}

}  // namespace

bool mdCommonInit() {
  gResourceHandle = nullptr;
  int32_t v = VellViewGetPrefInt(kPrefSection, "UnixLanguageStartup", 0);
  const char* code = nullptr;
  if (v == 0) {
    // Only one of the known codes: the environment must not choose a file to load.
    code = acceptedLanguage(std::getenv("VELL_LANG"));
  } else if ((static_cast<uint32_t>(v) >> 24) == 0) {
    // The preference packs three letters into its low 24 bits, first letter highest: 0x444555
    // gives "DEU". A value with any of the top 8 bits set chooses no language.
    char packed[4] = {static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                      static_cast<char>(v & 0xFF), '\0'};
    code = acceptedLanguage(packed);
  }
  // English needs no library, since its dictionary is in the table below.
  if (code && std::strcmp(code, "ENU") != 0) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%s", "Qorm", code);
    char path[PATH_MAX];
    void* library = nullptr;
    // The strict comparison leaves room for the terminator after both parts are joined.
    if (pluginDirectory(path, sizeof path) && std::strlen(path) + std::strlen(name) < sizeof path) {
      std::strcat(path, name);
      library = dlopen(path, RTLD_NOW);
      if (!library) (void)dlerror();
    }
    // A library that is missing or fails to load falls back to the plug-in, so start-up goes on in
    // English.
    gResourceHandle = library ? library : gHandle;
  } else {
    gResourceHandle = gHandle;
  }
  return true;
}

void* mdGetLocaleDependentResourceHandle() { return gResourceHandle; }

// ---- the resource table ----

extern "C" {
const unsigned char _RefValue00000004[] = {
#include "ZDictEmpty.inc"
};
const unsigned char _RefValue00000005[] = {
#include "ZDictENU.inc"
};
}

// The last field holds the array's symbol name as text, not its address, so renaming an array
// means changing its string here too.
QormResourceEntry _resourceData[2] = {
    {10000, "ZDCT", "", static_cast<uint32_t>(sizeof _RefValue00000004), "_RefValue00000004"},
    {10001, "ZDCT", "", static_cast<uint32_t>(sizeof _RefValue00000005), "_RefValue00000005"},
};

extern "C" {

QORM_EXPORT QormResourceEntry* _localFindResource(void*, uint32_t id, const char* type, const char* name) {
  return miResourceFind(_resourceData, id, type, name);
}

QORM_EXPORT const char* _localLoadResource(void*, QormResourceEntry* entry) { return entry ? entry->data : nullptr; }

QORM_EXPORT uint32_t _localSizeOfResource(void*, QormResourceEntry* entry) { return entry ? entry->size : 0; }

QORM_EXPORT int32_t _enumResourcesInType(void* handle, const char* type, QormEnumResourceProc proc, void* clientData) {
  return miResourceEnum(_resourceData, handle, type, proc, clientData);
}

}  // extern "C"
