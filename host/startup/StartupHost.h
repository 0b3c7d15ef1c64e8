// The emulated host's services for a plug-in's start-up: error registration
// and messages, plain and full alerts, preferences, the user-interface
// encoding, the string services over plug-in dictionaries, and the tables of
// the other plug-ins (Forms, StructLib, JXHFT), with knobs for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QormTypes.h"

namespace host {

// ---- error registry (VellSupport 4, 5); kept across resets ----
// Codes handed out for registered keys start here, clear of every fixed code
// and of the emulator's own failure codes.
constexpr HostErrorCode kFirstRegisteredErrorCode = kHostErrFirstRegistered;
// The code registered for a key ("$$$IDS_..."), 0 when none.
HostErrorCode registeredErrorCode(const std::string& key);
// The name of a code for messages: a registered key without its "$$$IDS_"
// prefix, else the host error's own name, else "".
std::string errorName(HostErrorCode code);
// What VellSupport 4 writes for a code ("" for an unknown code).
std::string errorMessage(HostErrorCode code);
struct ErrorRegistration {
  int32_t severity;
  std::string key;
  HostErrorCode code;
};
// The VellSupport 5 calls since the last reset.
const std::vector<ErrorRegistration>& errorRegistrations();

// ---- alerts (VellView 5, 370) ----
const std::vector<std::string>& plainAlerts();
struct RecordedAlert {
  HXDoc* viewerDoc = nullptr;
  std::string title;    // UTF-8
  std::string message;  // UTF-8
  uint32_t icon = 0;
  bool beep = false;
  bool buttonShown[3] = {false, false, false};
  std::string buttonText[3];
  bool checkBoxShown = false;
  std::string checkBoxText;
  uint16_t checkBoxValue = 0;  // as handed in
  uint16_t kind = 0;
};
const std::vector<RecordedAlert>& recordedAlerts();
// The button the next alerts answer (1 to 3) and the check-box value written back.
void setAlertAnswer(int32_t button, uint16_t checkBoxValue);
void clearAlerts();

// ---- viewer documents (VellView 358) ----
void setViewerDoc(PDDoc* doc, HXDoc* viewerDoc);

// ---- preferences (VellView 363) ----
void setPrefInt(const std::string& section, const std::string& key, int32_t value);
void clearPref(const std::string& section, const std::string& key);
// Three letters packed the way "UnixLanguageStartup" holds them.
int32_t packLanguage(const char* code);

// ---- user-interface encoding (VellView 384) ----
void setUIEncoding(const char* encoding);
const char* uiEncoding();

// ---- string services (VellViewSorvel, VellViewUserInterface 535/536) ----
// Whether VellViewSorvel 1 answers an access block.
void setSuiteAccessAvailable(bool available);
// Whether the access block hands out the "SV Access Suite".
void setStringSuiteAvailable(bool available);
long stringSuiteAcquires();
long stringSuiteReleases();
void* currentResourceContext();
void setCurrentResourceContext(void* context);
// Keys handed to VellViewUserInterface 535.
const std::vector<std::pair<std::string, std::string>>& addedStrings();

// A dictionary entry: the key without "$$$" and its text.
struct DictEntry {
  std::string key;
  std::u16string text;
};
// Parses one dictionary in the binary dictionary format; false when damaged.
bool parseDictionary(const unsigned char* data, size_t size, std::vector<DictEntry>* entries);
// Every dictionary of a resource context, read only through its resource
// functions (found with dlsym on the context). False when the context has none.
bool readDictionaries(void* context, std::vector<DictEntry>* entries);
// A key without its "$$$" prefix.
std::string bareKey(const std::string& key);
// The text of a key (with or without "$$$") in the dictionaries of a context.
bool dictionaryText(void* context, const std::string& key, std::u16string* text);
// The context of the plug-in that the loader drives, or the program itself.
void* pluginResourceContext();

// ---- the other plug-ins' tables (absent until host::addTable) ----
struct FormsRegistration {
  int32_t event;
  HostProc proc;
  void* data;
  int32_t id;
};
const std::vector<FormsRegistration>& formsRegistrations();
const std::vector<std::pair<int32_t, int32_t>>& formsUnregistrations();  // (event, id)
struct StructLibFriend {
  BTAtom name;
  HostProc proc;
  void* data;
};
const std::vector<StructLibFriend>& structLibFriends();
const std::vector<BTAtom>& structLibUnregistrations();
// Registrations 22 and 16 have not removed.
long formsLive();
long structLibLive();
// The forms plug-in renders on doc: its will-render or did-render
// notification to every live registration, with a render record whose first
// field is doc. Answers how many were called.
int formsWillRender(PDDoc* doc);
int formsDidRender(PDDoc* doc);
// The structure-inference plug-in tells its friends of an edit of doc
// (kStructLibEditBegin, kStructLibEditEndChanged, kStructLibEditEndUnchanged).
int structLibEdit(PDDoc* doc, int32_t action);

}  // namespace host
