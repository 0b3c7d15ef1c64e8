// The host's tool table (further services, imported after start-up).
#pragma once

#include "../HFT.h"

// Called once per /Annots entry of a page, in order, until it answers false.
// The annotation is its dictionary's value; the companion is what
// PDSAnnotGetStructElem turns into the annotation's structure element.
typedef bool (*CTAnnotEnumProc)(KelObj annot, KelObj companion, int32_t index, void* clientData);

struct PDFont;
// A font's properties as the host's font services report them; 32 bytes,
// the first word holding the record's size, set by the caller.
struct OSFontProperties {
  uint32_t size;
  int32_t weight;
  int32_t reserved8;
  uint16_t italic;
  uint16_t smallCaps;
  int32_t reserved16;
  BTAtom stretch;
  uint16_t reserved22;
  BTAtom familyClass;
  BTAtom family;
  BTAtom altFamily;
  uint16_t reserved30;
};
static_assert(sizeof(OSFontProperties) == 32);
static_assert(offsetof(OSFontProperties, italic) == 12 && offsetof(OSFontProperties, stretch) == 20 &&
              offsetof(OSFontProperties, familyClass) == 24 && offsetof(OSFontProperties, altFamily) == 28);

// Error codes of the conversions (CTHostToUCS, CTUCSToHost).
constexpr int32_t kCTConvertNoError = 0;
constexpr int32_t kCTConvertUnmappable = 1;  // a character has no form in the target (it became '?' or U+FFFD)
constexpr int32_t kCTConvertOverflow = 2;    // the result did not fit the output

// Conversions between host encodings and UCS-2: 16-bit text crosses as
// big-endian byte pairs without the FE FF mark; byte counts everywhere. With a
// null out the answer is the byte count of the whole result; otherwise at most
// outSize bytes are written and the answer is the count written. The error
// code (0 = none) is non-zero when a character has no form in the target or
// the result did not fit.
#define QORM_CORETOOL_SLOTS(X) \
  X(CoreTool, 9, CTUnicodeStrstr, const uint16_t*, (const uint16_t* s, const uint16_t* t), (s, t)) \
  X(CoreTool, 106, CTFontDecodeText, int32_t,                                                         \
    (PDFont * font, const uint8_t* bytes, int32_t count, uint8_t* out, int32_t capacity),            \
    (font, bytes, count, out, capacity))                                                              \
  X(CoreTool, 218, CTGetHFTByName, HostTable, (BTAtom name, uint32_t version), (name, version)) \
  X(CoreTool, 287, CTPageEnumAnnots, void, (PDPage * page, CTAnnotEnumProc proc, void* clientData), \
    (page, proc, clientData))                                                                        \
  X(CoreTool, 230, CTGetFontProperties, void, (const void* font, OSFontProperties* props, int32_t kind), \
    (font, props, kind))                                                                              \
  X(CoreTool, 3, CTHostToUCS, int32_t,                                                                \
    (const char* encoding, const char* bytes, int32_t byteCount, char* out, int32_t outSize,          \
     int32_t* error),                                                                                 \
    (encoding, bytes, byteCount, out, outSize, error))                                                \
  X(CoreTool, 4, CTUCSToHost, int32_t,                                                                \
    (const char* encoding, const char* units, int32_t byteCount, char* out, int32_t outSize,          \
     int32_t* error),                                                                                 \
    (encoding, units, byteCount, out, outSize, error))                                                \
  X(CoreTool, 59, CTGetBestEncoding, const char*, (const char* units, int32_t byteCount), (units, byteCount))

QORM_DECLARE_SLOTS(QORM_CORETOOL_SLOTS)

// Fills the record with the local time now: millisecond 0, gmtOffset in
// 30-minute units.
#define QORM_CORETOOL_TIME_SLOTS(X) \
  X(CoreTool, 327, CTGetLocalTime, void, (BTTimeRec * rec), (rec))

QORM_DECLARE_SLOTS(QORM_CORETOOL_TIME_SLOTS)

// "Reverts" a PDF object value in place; what it does to the value is the
// host's. Callers skip it entirely when the tool table is absent.
#define QORM_CORETOOL_OBJECT_SLOTS(X) \
  X(CoreTool, 2, CTKelObjRevert, void, (KelObj * obj), (obj))

QORM_DECLARE_SLOTS(QORM_CORETOOL_OBJECT_SLOTS)

// ---- word access ----
//
// A word-access object breaks what it is fed (runs of page content and
// replacement texts) into words by the same rules as the word finder and
// calls back once per word. A word is delivered when the next one starts,
// before a hard break (break kind 1) and at a flush (a null text with break
// kind 4); so the last word of a call waits, and whitespace fed after it
// still sets its flags. A callback answering 0 stops the object: the call
// answers 0 and nothing more is called back. Words live until the object is
// destroyed; destroying drops a pending word without a callback.
struct CTWordAccess;
struct PDEText;
struct PDWordAccessControl {
  uint32_t size;
  int32_t mcid;
  uint32_t flags;
  uint32_t breakKind;  // 0 plain, 1 after a hard break, 2 replacement text, 4 end of access
  BTText* language;
  uint16_t tag;
  uint16_t filler;
};
static_assert(sizeof(PDWordAccessControl) == 32);
constexpr uint32_t kPDWordBreakPlain = 0;
constexpr uint32_t kPDWordBreakHard = 1;
constexpr uint32_t kPDWordBreakReplacement = 2;
constexpr uint32_t kPDWordBreakEnd = 4;

typedef uint16_t (*CTWordAccessProc)(CTWordAccess* object, const uint8_t* bytes, int32_t length, PDWord* word,
                                     void* clientData);

#define QORM_CORETOOL_WORD_SLOTS(X)                                                                   \
  X(CoreTool, 80, CTWordAccessDestroy, void, (CTWordAccess * object), (object))                       \
  X(CoreTool, 82, CTWordAccessCreate, CTWordAccess*,                                                  \
    (PDPage * page, int32_t a, CTWordAccessProc proc, int32_t b, uint8_t * flagByte, void* clientData), \
    (page, a, proc, b, flagByte, clientData))                                                         \
  X(CoreTool, 83, CTWordAccessGetStyle, PDStyle*, (CTWordAccess * object, PDWord * word, int32_t index), \
    (object, word, index))                                                                            \
  X(CoreTool, 216, CTWordAccessAddRun, uint16_t,                                                      \
    (CTWordAccess * object, PDEText * text, int32_t run, const BTFixedMatrix* matrix,                 \
     const PDWordAccessControl* control),                                                             \
    (object, text, run, matrix, control))                                                             \
  X(CoreTool, 217, CTWordAccessAddText, uint16_t,                                                     \
    (CTWordAccess * object, BTText * text, int32_t mode, const BTFixedRect* rect,                     \
     const PDWordAccessControl* control),                                                             \
    (object, text, mode, rect, control))                                                              \
  X(CoreTool, 264, CTWordSetFlags, void, (PDWord * word, uint16_t flags), (word, flags))

QORM_DECLARE_SLOTS(QORM_CORETOOL_WORD_SLOTS)
