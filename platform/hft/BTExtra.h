// The host's text table: host texts (and, further down, host dates).
//
// A host text holds UTF-16 with a language and a country. Host encodings are
// named by `const char*` words compared by content ("PDFDocEncoding",
// "WinAnsiEncoding", "Shift-JIS", ...), as PDModel 306 and VellView 384 answer
// them. A script is an integer. Lengths of 16-bit input are byte counts.
// Borrowed forms (21, 23, 25) stay valid until their text is changed or
// destroyed; the host keeps one per text and per kind. Host-allocated results
// (22, 24, 26, 27) come from VellSupport 1 and end with a NUL (8-bit forms) or
// two zero bytes (16-bit and FE FF forms); the caller frees them.
#pragma once

#include "../HFT.h"

// kUnicode formats.
constexpr int16_t kBTUnicodeBigEndian = 0;  // UTF-16 big-endian
constexpr int16_t kBTUnicodeHostOrder = 1;  // UTF-16 in host byte order
constexpr int16_t kBTUnicodeUTF8 = 2;       // the 8-bit form: UTF-8

// Codes the text layer raises: kBTTextErr* in HostErrors.h.

#define QORM_BTEXTRA_TEXT_SLOTS(X)                                                                             \
  X(BTExtra, 3, BTTextNew, BTText*, (), ())                                                                     \
  X(BTExtra, 4, BTTextNewFromUnicode, BTText*, (const uint16_t* units, int16_t format), (units, format))       \
  X(BTExtra, 5, BTTextNewFromSizedUnicode, BTText*, (const uint16_t* units, int16_t format, int32_t byteLength), \
    (units, format, byteLength))                                                                                \
  X(BTExtra, 6, BTTextNewFromHostBytes, BTText*, (const char* bytes, const char* encoding), (bytes, encoding))  \
  X(BTExtra, 7, BTTextNewFromSizedHostBytes, BTText*, (const char* bytes, int32_t length, const char* encoding), \
    (bytes, length, encoding))                                                                                  \
  X(BTExtra, 8, BTTextNewFromScriptBytes, BTText*, (const char* bytes, int32_t script), (bytes, script))       \
  X(BTExtra, 9, BTTextNewFromSizedScriptBytes, BTText*, (const char* bytes, int32_t length, int32_t script),    \
    (bytes, length, script))                                                                                    \
  X(BTExtra, 10, BTTextNewFromPDText, BTText*, (const char* bytes), (bytes))                                   \
  X(BTExtra, 11, BTTextNewFromSizedPDText, BTText*, (const char* bytes, int32_t length), (bytes, length))      \
  X(BTExtra, 12, BTTextDestroy, void, (BTText * text), (text))                                                  \
  X(BTExtra, 14, BTTextSetUnicode, void, (BTText * text, const uint16_t* units, int16_t format, int32_t byteLength), \
    (text, units, format, byteLength))                                                                          \
  X(BTExtra, 15, BTTextSetHostBytes, void, (BTText * text, const char* bytes, const char* encoding),           \
    (text, bytes, encoding))                                                                                    \
  X(BTExtra, 21, BTTextGetUnicode, const uint16_t*, (const BTText* text), (text))                              \
  X(BTExtra, 22, BTTextGetUnicodeCopy, void*, (const BTText* text, int16_t format), (text, format))            \
  X(BTExtra, 23, BTTextGetHostBytes, const char*, (const BTText* text, const char* encoding), (text, encoding)) \
  X(BTExtra, 24, BTTextGetHostBytesCopy, char*, (const BTText* text, const char* encoding), (text, encoding))  \
  X(BTExtra, 25, BTTextGetScriptBytes, const char*, (const BTText* text, int32_t script), (text, script))      \
  X(BTExtra, 26, BTTextGetScriptBytesCopy, char*, (const BTText* text, int32_t script), (text, script))        \
  X(BTExtra, 27, BTTextGetPDTextCopy, char*, (const BTText* text, int32_t* length), (text, length))            \
  X(BTExtra, 28, BTTextGetBestEncoding, int32_t, (const BTText* text, const char* encoding), (text, encoding)) \
  X(BTExtra, 31, BTTextSetCountry, void, (BTText * text, uint16_t country), (text, country))                   \
  X(BTExtra, 33, BTTextSetLanguage, void, (BTText * text, uint16_t language), (text, language))                \
  X(BTExtra, 34, BTTextCat, void, (BTText * text, const BTText* other), (text, other))                         \
  X(BTExtra, 36, BTTextCopy, void, (BTText * dst, const BTText* src), (dst, src))                              \
  X(BTExtra, 37, BTTextDup, BTText*, (const BTText* text), (text))                                             \
  X(BTExtra, 38, BTTextCompare, int32_t, (const BTText* a, const BTText* b), (a, b))                           \
  X(BTExtra, 39, BTTextReplace, void, (BTText * text, const BTText* find, const BTText* replacement),          \
    (text, find, replacement))                                                                                  \
  X(BTExtra, 40, BTTextReplaceBytes, void, (BTText * text, const char* pattern, const BTText* replacement),    \
    (text, pattern, replacement))                                                                               \
  X(BTExtra, 90, BTTextIsEmpty, uint16_t, (const BTText* text), (text))                                        \
  X(BTExtra, 92, BTTextNewFromInt32, BTText*, (int32_t n), (n))                                                \
  X(BTExtra, 93, BTTextNewFromUns32, BTText*, (uint32_t n), (n))                                               \
  X(BTExtra, 94, BTTextMakeEmpty, void, (BTText * text), (text))                                               \
  X(BTExtra, 139, BTTextCompareCaseSensitive, int32_t, (const BTText* a, const BTText* b), (a, b))             \
  X(BTExtra, 141, BTTextApplyStringFilter, void, (BTText * text, int16_t filter), (text, filter))

QORM_DECLARE_SLOTS(QORM_BTEXTRA_TEXT_SLOTS)

// In-place setters and a test of the text layer used by the element and
// dialog code: 13 sets 0-terminated units of a format, 19 a NUL-terminated
// PDF text string; 138 answers non-zero when the sized bytes are valid UTF-8.
#define QORM_BTEXTRA_TEXT_MORE_SLOTS(X)                                                                        \
  X(BTExtra, 13, BTTextSetUnicodeTerminated, void, (BTText * text, const uint16_t* units, int16_t format),   \
    (text, units, format))                                                                                    \
  X(BTExtra, 19, BTTextSetPDText, void, (BTText * text, const char* bytes), (text, bytes))                   \
  X(BTExtra, 138, BTTextBytesAreUTF8, uint16_t, (const char* bytes, int32_t length), (bytes, length))

QORM_DECLARE_SLOTS(QORM_BTEXTRA_TEXT_MORE_SLOTS)

// ---- host dates ----
// A time object holds one moment with its offset from UTC. BTTimeSetFromRec
// takes the record's gmtOffset (30-minute units) as its zone;
// BTTimeConvertToLocal moves it into the machine's zone. BTTimeGetDateString
// with form 1 answers a host-allocated PDF date "D:YYYYMMDDHHmmSS+HH'mm'"
// ("Z" for UTC), or null.
#define QORM_BTEXTRA_TIME_SLOTS(X)                                                                 \
  X(BTExtra, 98, BTTimeNew, HostTimeObj*, (), ())                                                 \
  X(BTExtra, 102, BTTimeDestroy, void, (HostTimeObj * t), (t))                                    \
  X(BTExtra, 108, BTTimeSetCurrent, void, (HostTimeObj * t), (t))                                 \
  X(BTExtra, 109, BTTimeConvertToLocal, void, (HostTimeObj * t), (t))                             \
  X(BTExtra, 111, BTTimeSetFromRec, void, (HostTimeObj * t, const BTTimeRec* rec), (t, rec))      \
  X(BTExtra, 118, BTTimeGetDateString, char*, (HostTimeObj * t, int32_t form), (t, form))         \
  X(BTExtra, 120, BTTimeGetRec, void, (HostTimeObj * t, BTTimeRec* rec), (t, rec))

QORM_DECLARE_SLOTS(QORM_BTEXTRA_TIME_SLOTS)

// ---- parameter cabinets ----
// A cabinet is a host-owned set of named values. BTCabinetDup makes a deep
// duplicate owned by the caller; BTCabinetDestroy frees one.
struct BTCabinet;
// BTCabinetGetPointer answers the pointer stored under key when that entry's
// type name is typeName, byte for byte; null otherwise (no such key, another
// type name, an entry that holds no pointer). It never raises.
#define QORM_BTEXTRA_CABINET_SLOTS(X)                                    \
  X(BTExtra, 43, BTCabinetDestroy, void, (BTCabinet * cab), (cab))       \
  X(BTExtra, 57, BTCabinetGetPointer, void*, (BTCabinet * cab, const char* key, const char* typeName), \
    (cab, key, typeName))                                                \
  X(BTExtra, 80, BTCabinetDup, BTCabinet*, (BTCabinet * cab), (cab))

QORM_DECLARE_SLOTS(QORM_BTEXTRA_CABINET_SLOTS)

// ---- progress monitors ----
// A client's progress monitor record, read and never written by its user.
// Each procedure may be null.
struct BTProgressMonitor {
  uint32_t size;                                      // sizeof(BTProgressMonitor)
  void (*beginOperation)(void* data);                 // at set-up
  void* reserved;                                     // never read
  void (*setDuration)(uint32_t total, void* data);    // at set-up
  void (*setCurrValue)(uint32_t value, void* data);   // at set-up and on every tick
};
static_assert(offsetof(BTProgressMonitor, beginOperation) == 8);
static_assert(offsetof(BTProgressMonitor, setDuration) == 24);
static_assert(offsetof(BTProgressMonitor, setCurrValue) == 32);

// The procedures a client leaves in a task's parameter cabinet. A cancel
// procedure asks for cancel with a non-zero low 16 bits of its answer.
typedef uint32_t (*QRMCommandCancelProc)(void* data);
typedef void (*QRMCommandInitProc)(void* data);
typedef void (*QRMCommandFeedbackProc)(int16_t kind, BTText* text, int32_t page, uint32_t current, uint32_t total,
                                       void* data);
