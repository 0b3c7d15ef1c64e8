// String keys: the names of every text meant for users, the lookups that turn
// a key into the text of the user's language, the plug-in's resource table
// with its English dictionary, and the choice of the language library.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "QormResources.h"

// The number of a string key, an index into miZStrings.
typedef int16_t StrIDS;

enum : StrIDS {
  IDS_REAL_VERSION = 0,
  IDS_FULL_NAME = 1,
  IDS_LANGUAGE = 2,
  IDS_ABOUT_VERSION = 3,
  IDS_MENU_ABOUT = 4,
  IDS_ABOUT_COPYRIGHT = 5,
  IDS_ABOUT_LEGAL = 6,
  IDS_ABOUT_CREDITS = 7,
  IDS_ABOUT_CREDIT_STUFF = 8,
  IDS_ABOUT_CREDIT_STUFF2 = 9,
  IDS_ABOUT_CREDIT_STUFF3 = 10,
  IDS_ABOUT_CREDIT_STUFF4 = 11,
  IDS_ABOUT_LEGAL_STUFF = 12,
  IDS_ABOUT_LEGAL_STUFF2 = 13,
  IDS_ABOUT_LEGAL_STUFF3 = 14,
  IDS_ABOUT_LEGAL_STUFF4 = 15,
  IDS_MENU_HELP = 16,
  IDS_ALL_FILES = 17,
  IDS_OKAY = 18,
  IDS_BUTTON_OKAY = 19,
  IDS_ABOUT_DESCRIPTION = 20,
  IDS_ABOUT_DESCRIPTION2 = 21,
  IDS_ABOUT_DESCRIPTION3 = 22,
  IDS_ABOUT_DESCRIPTION4 = 23,
  IDS_ABOUT_DEPENDENCIES = 24,
  IDS_ErrFail = 25,
  IDS_ErrBTRaise = 26,
  IDS_ErrMemory = 27,
  IDS_ErrFile = 28,
  IDS_ErrInternal = 29,
  IDS_ErrUnknown = 30,
  IDS_ErrParameter = 31,
  IDS_ErrKelDocCreate = 32,
  IDS_FILE_COLON = 33,
  IDS_Line = 34,
  IDS_INDEX_SIZE_ERR = 35,
  IDS_DOMSTRING_SIZE_ERR = 36,
  IDS_HIERARCHY_REQUEST_ERR = 37,
  IDS_WRONG_DOCUMENT_ERR = 38,
  IDS_INVALID_CHARACTER_ERR = 39,
  IDS_NO_DATA_ALLOWED_ERR = 40,
  IDS_NO_MODIFICATION_ALLOWED_ERR = 41,
  IDS_NOT_FOUND_ERR = 42,
  IDS_NOT_SUPPORTED_ERR = 43,
  IDS_INUSE_ATTRIBUTE_ERR = 44,
  IDS_INVALID_STATE_ERR = 45,
  IDS_SYNTAX_ERR = 46,
  IDS_INVALID_MODIFICATION_ERR = 47,
  IDS_NAMESPACE_ERR = 48,
  IDS_INVALID_ACCESS_ERR = 49,
  IDS_UNIMPLEMENTED_DOM_ERR = 50,
  IDS_INVALID_PARAMETER_ERR = 51,
  IDS_ANNOT_TEXT = 52,
  IDS_ANNOT_LINK = 53,
  IDS_ANNOT_MOVIE = 54,
  IDS_ANNOT_SOUND = 55,
  IDS_ANNOT_STAMP = 56,
  IDS_ANNOT_LINE = 57,
  IDS_ANNOT_SQUARE = 58,
  IDS_ANNOT_CIRCLE = 59,
  IDS_ANNOT_INK = 60,
  IDS_ANNOT_STRIKE = 61,
  IDS_ANNOT_HIGHLIGHT = 62,
  IDS_ANNOT_UNDERLINE = 63,
  IDS_ANNOT_SQUIGGLY = 64,
  IDS_ANNOT_POPUP = 65,
  IDS_ANNOT_FA = 66,
  IDS_ANNOT_TRAP = 67,
  IDS_ANNOT_FREETEXT = 68,
  IDS_ANNOT_UNKNOWN = 69,
  IDS_ANNOT_RS_APPROVED = 70,
  IDS_ANNOT_RS_ASIS = 71,
  IDS_ANNOT_RS_CONFIDENTIAL = 72,
  IDS_ANNOT_RS_DEPARTMENTAL = 73,
  IDS_ANNOT_RS_DRAFT = 74,
  IDS_ANNOT_RS_EXPERIMENTAL = 75,
  IDS_ANNOT_RS_EXPIRED = 76,
  IDS_ANNOT_RS_FINAL = 77,
  IDS_ANNOT_RS_FORCOMMENT = 78,
  IDS_ANNOT_RS_FORPUBLICRELEASE = 79,
  IDS_ANNOT_RS_NOTAPPROVED = 80,
  IDS_ANNOT_RS_NOTFORPUBLICRELEASE = 81,
  IDS_ANNOT_RS_SOLD = 82,
  IDS_ANNOT_RS_TOPSECRET = 83,
  IDS_ANNOT_TEXT_COMMENT = 84,
  IDS_ANNOT_TEXT_HELP = 85,
  IDS_ANNOT_TEXT_INSERT = 86,
  IDS_ANNOT_TEXT_KEY = 87,
  IDS_ANNOT_TEXT_NEWPARAGRAPH = 88,
  IDS_ANNOT_TEXT_NOTE = 89,
  IDS_ANNOT_TEXT_PARAGRAPH = 90,
  IDS_ANNOT_SOUND_SPEAKER = 91,
  IDS_ANNOT_SOUND_MICROPHONE = 92,
  IDS_ANNOT_FA_GRAPH = 93,
  IDS_ANNOT_FA_PAPERCLIP = 94,
  IDS_ANNOT_FA_PUSHPIN = 95,
  IDS_ANNOT_FA_TAG = 96,
  IDS_PROGRESS_BUILD = 97,
  IDS_PROGRESS_ANNOTS = 98,
  IDS_PROGRESS_LOAD = 99,
  IDS_PROGRESS_SPANS = 100,
  IDS_UNIX_ABOUT_VERSION = 101,
  kStrIDSCount = 102
};

// The 102 keys ("$$$" and the name), by id, ended by an empty string.
extern const char* const miZStrings[kStrIDSCount + 1];

// The key of id, null above 101 (id taken as unsigned 16 bits).
const char* miGetZStringTagName(StrIDS id);
// The id of the key whose name after "$$$" is name; kStrIDSCount when none.
StrIDS miGetZStringID(const char* name);

// The text of id in the UI-language encoding, in buffer; the buffer when the
// text is not empty, else null. The buffer always holds a string afterwards
// (empty when the answer is null), also for an id out of range.
char* miGetZString(StrIDS id, char* buffer, int32_t size);
char* mdGetString(StrIDS id, char* buffer, uint16_t size);
char* miGetZStringRaw(const char* key, char* buffer, int32_t size);
// Fills the host text with the text of id (nothing for a null text, bit 15 set
// or id above 101).
void miGetZStringEx(StrIDS id, BTText* text);
void miGetZStringExRaw(const char* key, BTText* text);
// Sets the host text from the text of id; an empty text when there is none.
void miGetBTText(StrIDS id, BTText* text);
void miAddZString(const char* key, const char* text);

void AcquireZStringSuites();
void ReleaseZStringSuites();
bool ZStringSuiteHeld();

// Switches the toolkit's resource context for the life of the object: to the
// given handle, else the language library, else the plug-in itself.
class StUXKResourceContext {
 public:
  explicit StUXKResourceContext(void* handle);
  ~StUXKResourceContext();
  StUXKResourceContext(const StUXKResourceContext&) = delete;
  StUXKResourceContext& operator=(const StUXKResourceContext&) = delete;

 private:
  void* m_handle = nullptr;
  void* m_saved = nullptr;
};

// The language choice; the chosen library (or the plug-in itself) becomes
// the resource handle. Always true.
bool mdCommonInit();
void* mdGetLocaleDependentResourceHandle();
extern void* gResourceHandle;

// The resource table, read by the host's resource library by name.
extern "C" {
QORM_EXPORT QormResourceEntry* _localFindResource(void* handle, uint32_t id, const char* type, const char* name);
QORM_EXPORT const char* _localLoadResource(void* handle, QormResourceEntry* entry);
QORM_EXPORT uint32_t _localSizeOfResource(void* handle, QormResourceEntry* entry);
QORM_EXPORT int32_t _enumResourcesInType(void* handle, const char* type, QormEnumResourceProc proc,
                                         void* clientData);
QORM_EXPORT extern const unsigned char _RefValue00000004[];
QORM_EXPORT extern const unsigned char _RefValue00000005[];
}
extern QormResourceEntry _resourceData[2];
