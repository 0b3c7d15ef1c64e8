// Slots of the start-up services: VellSupport 4 and 5, VellView 5, 358, 363,
// 370 and 384, VellViewUserInterface 535 and 536, VellViewSorvel 1 to 4 with
// the string suite, and the Forms and StructLib registrations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/Host.h"
#include "host/startup/StartupHost.h"
#include "host/text/HostText.h"
#include "HostErrors.h"
#include "hft/Forms.h"
#include "hft/StructLib.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"
#include "hft/VellViewSorvel.h"
#include "hft/VellViewUserInterface.h"

namespace host {
namespace {

// ---- the error registry: process-wide, so codes cached by a plug-in stay valid ----

struct RegisteredError {
  std::string key;
  std::string message;  // kPDText bytes
  int32_t severity = 0;
};

struct ErrorRegistry {
  std::map<std::string, HostErrorCode> byKey;
  std::map<HostErrorCode, RegisteredError> byCode;
  HostErrorCode next = kFirstRegisteredErrorCode;
};

ErrorRegistry& registry() {
  static ErrorRegistry* r = new ErrorRegistry();
  return *r;
}

// ---- state that a reset clears ----

struct StartupState {
  std::vector<ErrorRegistration> registrations;
  std::vector<std::string> plainAlerts;
  std::vector<RecordedAlert> alerts;
  int32_t alertButton = 1;
  uint16_t alertCheckValue = 0;
  std::map<PDDoc*, HXDoc*> viewerDocs;
  std::map<std::pair<std::string, std::string>, int32_t> prefs;
  std::string uiEncoding = text::kUIEncoding;
  bool suiteAccess = true;
  bool stringSuite = true;
  long suiteAcquires = 0;
  long suiteReleases = 0;
  void* currentContext = nullptr;
  std::vector<std::pair<std::string, std::string>> addedStrings;
  std::vector<FormsRegistration> forms;
  std::vector<FormsRegistration> formsLive;
  std::vector<std::pair<int32_t, int32_t>> formsGone;
  int32_t nextFormsId = 1;
  std::vector<StructLibFriend> friends;
  std::vector<StructLibFriend> friendsLive;
  std::vector<BTAtom> friendsGone;
};

StartupState& st() {
  static StartupState* s = new StartupState();
  return *s;
}

void resetStartup() { st() = StartupState{}; }

std::string utf8Of(const BTText* t) {
  if (!t) return {};
  return text::toUTF8(text::units(t));
}

// ---- VellSupport 4, 5 ----

void vsGetErrorString(HostErrorCode code, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  std::string message = errorMessage(code);
  size_t room = static_cast<size_t>(size);
  bool wide = message.size() >= 2 && static_cast<unsigned char>(message[0]) == 0xFE &&
              static_cast<unsigned char>(message[1]) == 0xFF;
  if (wide) {
    // Whole units only, then the two zero bytes that end a 16-bit string.
    size_t n = room >= 2 ? ((room - 2) & ~static_cast<size_t>(1)) : 0;
    if (message.size() < n) n = message.size();
    std::memcpy(buffer, message.data(), n);
    for (size_t i = n; i < n + 2 && i < room; ++i) buffer[i] = 0;
  } else {
    size_t n = message.size() < room - 1 ? message.size() : room - 1;
    std::memcpy(buffer, message.data(), n);
    buffer[n] = 0;
  }
}

HostErrorCode vsRegisterErrorString(int32_t severity, const char* key) {
  if (!key || !*key) throw Raise{kHostErrBadArgument};
  ErrorRegistry& r = registry();
  HostErrorCode code;
  auto it = r.byKey.find(key);
  if (it != r.byKey.end()) {
    code = it->second;
  } else {
    code = r.next++;
    RegisteredError e;
    e.key = key;
    e.severity = severity;
    std::u16string units;
    if (dictionaryText(pluginResourceContext(), key, &units)) {
      e.message = text::encodePDText(units);
    } else {
      e.message = bareKey(e.key);
    }
    r.byKey.emplace(key, code);
    r.byCode.emplace(code, std::move(e));
  }
  st().registrations.push_back({severity, key, code});
  return code;
}

// ---- VellView ----

void vvAlertNote(const char* message) { st().plainAlerts.push_back(message ? message : ""); }

HXDoc* vvDocFromPDDoc(PDDoc* doc) {
  auto it = st().viewerDocs.find(doc);
  return it == st().viewerDocs.end() ? nullptr : it->second;
}

int32_t vvGetPrefInt(const char* section, const char* key, int32_t def) {
  if (!section || !key) return def;
  auto it = st().prefs.find({section, key});
  return it == st().prefs.end() ? def : it->second;
}

int32_t vvShowAlert(HostAlertRec* rec) {
  if (!rec || rec->size != sizeof(HostAlertRec)) throw Raise{kHostErrBadArgument};
  RecordedAlert a;
  a.viewerDoc = rec->viewerDoc;
  a.title = utf8Of(rec->title);
  a.message = utf8Of(rec->message);
  a.icon = rec->icon;
  a.beep = rec->beep != 0;
  a.buttonShown[0] = rec->button1Shown != 0;
  a.buttonShown[1] = rec->button2Shown != 0;
  a.buttonShown[2] = rec->button3Shown != 0;
  a.buttonText[0] = utf8Of(rec->button1Text);
  a.buttonText[1] = utf8Of(rec->button2Text);
  a.buttonText[2] = utf8Of(rec->button3Text);
  a.checkBoxShown = rec->checkBoxShown != 0;
  a.checkBoxText = utf8Of(rec->checkBoxText);
  a.checkBoxValue = rec->checkBoxValue;
  a.kind = rec->kind;
  st().alerts.push_back(std::move(a));
  if (rec->checkBoxShown) rec->checkBoxValue = st().alertCheckValue;
  return st().alertButton;
}

const char* vvGetUIEncoding() { return st().uiEncoding.c_str(); }

// ---- VellViewUserInterface ----

void vvuiAddString(const char* key, const char* value) {
  st().addedStrings.emplace_back(key ? key : "", value ? value : "");
}

void vvuiGetString(void* context, const char* key, BTText* t) {
  if (!t || !text::isLive(t)) throw Raise{kHostErrBadArgument};
  if (!key) return;
  std::u16string units;
  // An unknown key leaves the text as it is.
  if (dictionaryText(context, key, &units)) text::setUnits(t, std::move(units));
}

// ---- VellViewSorvel and the string suite ----

int gToolkitToken;
SVToolkit* toolkit() { return reinterpret_cast<SVToolkit*>(&gToolkitToken); }

[[noreturn]] void suiteTrap() {
  std::fprintf(stderr, "emulated host: a procedure of the string suite that is not emulated\n");
  std::abort();
}

void* suiteGetResourceContext(SVToolkit*) { return st().currentContext; }

const HostProc* stringSuite() {
  static HostProc procs[8] = {
      reinterpret_cast<HostProc>(&suiteTrap), reinterpret_cast<HostProc>(&suiteTrap),
      reinterpret_cast<HostProc>(&suiteTrap), reinterpret_cast<HostProc>(&suiteTrap),
      reinterpret_cast<HostProc>(&suiteTrap), reinterpret_cast<HostProc>(&suiteTrap),
      reinterpret_cast<HostProc>(&suiteTrap), reinterpret_cast<HostProc>(&suiteGetResourceContext),
  };
  return procs;
}

int32_t accessAcquireSuite(const char* name, int32_t version, const HostProc** suite) {
  if (suite) *suite = nullptr;
  if (!st().stringSuite || !name || !suite || std::strcmp(name, kSVAccessSuiteName) != 0 ||
      version != kSVAccessSuiteVersion)
    return 0;
  *suite = stringSuite();
  st().suiteAcquires++;
  return 1;
}

int32_t accessReleaseSuite(const char* name, int32_t version) {
  if (!name || std::strcmp(name, kSVAccessSuiteName) != 0 || version != kSVAccessSuiteVersion) return 0;
  st().suiteReleases++;
  return 1;
}

SVAccessBlock gAccessBlock = {&accessAcquireSuite, &accessReleaseSuite};

SVAccessBlock* svGetAccessBlock() { return st().suiteAccess ? &gAccessBlock : nullptr; }
SVToolkit* svGetToolkit() { return toolkit(); }
void* svGetResourceContext(SVToolkit*) { return st().currentContext; }
void svSetResourceContext(SVToolkit*, void* context) { st().currentContext = context; }

// ---- the other plug-ins' tables ----

int32_t formsRegister(int32_t event, HostProc proc, int32_t, void* data) {
  int32_t id = st().nextFormsId++;
  st().forms.push_back({event, proc, data, id});
  st().formsLive.push_back({event, proc, data, id});
  return id;
}

void formsUnregister(int32_t event, int32_t id) {
  st().formsGone.emplace_back(event, id);
  auto& v = st().formsLive;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->event == event && it->id == id) {
      v.erase(it);
      return;
    }
  }
}

void structLibRegister(BTAtom name, HostProc proc, void* data) {
  st().friends.push_back({name, proc, data});
  auto& v = st().friendsLive;
  for (auto& f : v) {
    if (f.name == name) {
      f = {name, proc, data};
      return;
    }
  }
  v.push_back({name, proc, data});
}

void structLibUnregister(BTAtom name) {
  st().friendsGone.push_back(name);
  auto& v = st().friendsLive;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->name == name) {
      v.erase(it);
      return;
    }
  }
}

// Calls the live forms registrations for event with a render record of doc,
// each in an outermost frame, over a snapshot of their ids.
int formsRender(int32_t event, PDDoc* doc) {
  std::vector<FormsRegistration> snap = st().formsLive;
  int called = 0;
  for (const FormsRegistration& r : snap) {
    if (r.event != event || !r.proc) continue;
    bool live = false;
    for (const FormsRegistration& l : st().formsLive) live |= l.id == r.id;
    if (!live) continue;
    FormsRenderData data{doc, nullptr};
    FormsNotifyProc proc = reinterpret_cast<FormsNotifyProc>(r.proc);
    void* client = r.data;
    HostErrorCode code = 0;
    callGuarded([&] { proc(&data, client); }, &code);
    ++called;
  }
  return called;
}

void registerStartupSlots() {
  HOST_SLOT(VSGetErrorString, vsGetErrorString);
  HOST_SLOT(VSRegisterErrorString, vsRegisterErrorString);
  HOST_SLOT(VellViewAlertNote, vvAlertNote);
  HOST_SLOT(VellViewDocFromPDDoc, vvDocFromPDDoc);
  HOST_SLOT(VellViewGetPrefInt, vvGetPrefInt);
  HOST_SLOT(VellViewShowAlert, vvShowAlert);
  HOST_SLOT(VellViewGetUIEncoding, vvGetUIEncoding);
  HOST_SLOT(VVUIAddString, vvuiAddString);
  HOST_SLOT(VVUIGetString, vvuiGetString);
  HOST_SLOT(SVGetAccessBlock, svGetAccessBlock);
  HOST_SLOT(SVGetToolkit, svGetToolkit);
  HOST_SLOT(SVGetResourceContext, svGetResourceContext);
  HOST_SLOT(SVSetResourceContext, svSetResourceContext);
  HOST_SLOT(FormsRegisterNotification, formsRegister);
  HOST_SLOT(FormsUnregisterNotification, formsUnregister);
  HOST_SLOT(StructLibRegisterFriend, structLibRegister);
  HOST_SLOT(StructLibUnregisterFriend, structLibUnregister);
}

HOST_AREA("startup", registerStartupSlots, resetStartup);

}  // namespace

// ---- knobs ----

HostErrorCode registeredErrorCode(const std::string& key) {
  auto it = registry().byKey.find(key);
  return it == registry().byKey.end() ? 0 : it->second;
}

std::string errorName(HostErrorCode code) {
  auto it = registry().byCode.find(code);
  if (it != registry().byCode.end()) {
    const std::string& key = it->second.key;
    return key.compare(0, 7, "$$$IDS_") == 0 ? key.substr(7) : key;
  }
  const char* name = qormHostErrorName(code);
  return name ? name : "";
}

std::string errorMessage(HostErrorCode code) {
  auto it = registry().byCode.find(code);
  return it == registry().byCode.end() ? std::string() : it->second.message;
}

const std::vector<ErrorRegistration>& errorRegistrations() { return st().registrations; }
const std::vector<std::string>& plainAlerts() { return st().plainAlerts; }
const std::vector<RecordedAlert>& recordedAlerts() { return st().alerts; }

void setAlertAnswer(int32_t button, uint16_t checkBoxValue) {
  st().alertButton = button;
  st().alertCheckValue = checkBoxValue;
}

void clearAlerts() {
  st().plainAlerts.clear();
  st().alerts.clear();
}

void setViewerDoc(PDDoc* doc, HXDoc* viewerDoc) { st().viewerDocs[doc] = viewerDoc; }

void setPrefInt(const std::string& section, const std::string& key, int32_t value) {
  st().prefs[{section, key}] = value;
}

void clearPref(const std::string& section, const std::string& key) { st().prefs.erase({section, key}); }

int32_t packLanguage(const char* code) {
  if (!code || std::strlen(code) != 3) return 0;
  return (static_cast<unsigned char>(code[0]) << 16) | (static_cast<unsigned char>(code[1]) << 8) |
         static_cast<unsigned char>(code[2]);
}

void setUIEncoding(const char* encoding) { st().uiEncoding = encoding ? encoding : text::kUIEncoding; }
const char* uiEncoding() { return st().uiEncoding.c_str(); }

void setSuiteAccessAvailable(bool available) { st().suiteAccess = available; }
void setStringSuiteAvailable(bool available) { st().stringSuite = available; }
long stringSuiteAcquires() { return st().suiteAcquires; }
long stringSuiteReleases() { return st().suiteReleases; }
void* currentResourceContext() { return st().currentContext; }
void setCurrentResourceContext(void* context) { st().currentContext = context; }
const std::vector<std::pair<std::string, std::string>>& addedStrings() { return st().addedStrings; }

const std::vector<FormsRegistration>& formsRegistrations() { return st().forms; }
const std::vector<std::pair<int32_t, int32_t>>& formsUnregistrations() { return st().formsGone; }
const std::vector<StructLibFriend>& structLibFriends() { return st().friends; }
const std::vector<BTAtom>& structLibUnregistrations() { return st().friendsGone; }
long formsLive() { return static_cast<long>(st().formsLive.size()); }
long structLibLive() { return static_cast<long>(st().friendsLive.size()); }

int formsWillRender(PDDoc* doc) { return formsRender(kFormsWillRender, doc); }
int formsDidRender(PDDoc* doc) { return formsRender(kFormsDidRender, doc); }

int structLibEdit(PDDoc* doc, int32_t action) {
  std::vector<StructLibFriend> snap = st().friendsLive;
  int called = 0;
  for (const StructLibFriend& f : snap) {
    if (!f.proc) continue;
    bool live = false;
    for (const StructLibFriend& l : st().friendsLive) live |= l.name == f.name && l.proc == f.proc;
    if (!live) continue;
    StructLibUpdateProc proc = reinterpret_cast<StructLibUpdateProc>(f.proc);
    void* client = f.data;
    HostErrorCode code = 0;
    callGuarded([&] { proc(doc, action, client); }, &code);
    ++called;
  }
  return called;
}

}  // namespace host
