// Extended strings: the library's own string type.
//
// An EStr points to a heap record that owns a byte buffer holding a text in one
// of the encodings below, with the text's language and country and a cached
// hash. Functions named EStrNew* or EStrCopy* return new records that the
// caller deletes with EStrDelete; every other function changes its first
// argument in place. Records and buffers live in host memory.
//
// Character positions: for encoding 2 character i is the big-endian unit at
// bytes 2 + 2i and 3 + 2i (behind the FE FF mark); for every other encoding
// character i is byte i.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "QormTypes.h"
#include "foundation/miZStrings.h"

typedef int32_t ESEncoding;

enum : ESEncoding {
  kESEncPlatform = 0,       // 8-bit application host encoding
  kESEncPDFDoc = 1,         // PDFDocEncoding
  kESEncUCS2 = 2,           // UCS-2 big-endian behind FE FF
  kESEncPDFText = 3,        // PDF text string: 1 or 2, whichever fits
  kESEncShiftJIS = 4,
  kESEncPDHost = 5,         // the document layer's host encoding
  kESEncRoman = 6,
  kESEncCyrillic = 7,
  kESEncArabic = 8,
  kESEncHebrew = 9,
  kESEncEastEurope = 10,
  kESEncGreek = 11,
  kESEncTurkish = 12,
  kESEncChineseTrad = 13,
  kESEncChineseSimp = 14,
  kESEncKorean = 15,
  kESEncPDHostAlt = 16,     // converted like 5
  kESEncBaltic = 17,
  kESEncBest = 18,          // conversion target only
  kESEncUCS2Escaped = 19    // 16-bit behind FE FF, language escape kept in the bytes
};

struct _EStrRec {
  ESEncoding encoding;
  char* bytes;        // host memory; followed by two zero bytes
  int32_t length;     // bytes of text, the FE FF mark included for encoding 2
  int32_t capacity;   // bytes of the buffer
  uint32_t hash;      // 0 = not computed
  uint16_t language;  // two ASCII letters, the first in the high byte; 0 = none
  uint16_t country;
};
static_assert(offsetof(_EStrRec, bytes) == 8 && offsetof(_EStrRec, length) == 16 &&
              offsetof(_EStrRec, capacity) == 20 && offsetof(_EStrRec, hash) == 24 &&
              offsetof(_EStrRec, language) == 28 && offsetof(_EStrRec, country) == 30,
              "the record keeps its field order");

typedef _EStrRec* EStr;
typedef EStr miEStr;

// ---- creation, copying, deletion ----
EStr EStrNewImpl(const char* string, ESEncoding encoding);
EStr EStrNewSizeImpl(int32_t size, ESEncoding encoding);
EStr EStrNewFromBTUns16(const uint16_t* units);
EStr EStrNewFromBTUns16WithLen(const uint16_t* units, int32_t byteCount);
EStr EStrNewFromIntImpl(long value);
EStr EStrNewFromIDImpl(StrIDS id);
EStr EStrCopyImpl(EStr source);
EStr EStrCopySetEncodingImpl(EStr source, ESEncoding encoding);
// The strings of a null-terminated list joined in the first one's encoding.
EStr EStrNewFromEStr(EStr first, ...);
EStr EStrAssign(EStr target, EStr source);
void EStrDelete(EStr e);
void EStrDeleteSecure(EStr e);
void EStrDestroy(EStr* e);

inline EStr EStrNew(const char* string, ESEncoding encoding) { return EStrNewImpl(string, encoding); }
inline EStr EStrNewSize(int32_t size, ESEncoding encoding) { return EStrNewSizeImpl(size, encoding); }
inline EStr EStrNewFromInt(long value) { return EStrNewFromIntImpl(value); }
inline EStr EStrNewFromID(StrIDS id) { return EStrNewFromIDImpl(id); }
inline EStr EStrCopy(EStr source) { return EStrCopyImpl(source); }
inline EStr EStrCopySetEncoding(EStr source, ESEncoding encoding) {
  return EStrCopySetEncodingImpl(source, encoding);
}

// ---- setting bytes ----
EStr EStrSetBytes(EStr e, const char* string, ESEncoding encoding);
EStr EStrSetBytesWithSize(EStr e, const char* bytes, ESEncoding encoding, int32_t size);
// Big-endian units (as bytes in memory); size 0 counts up to the first 0 unit.
EStr EStrSetUCSBytesWithSize(EStr e, const uint16_t* units, int32_t size);
// Units in the machine's byte order, stored big-endian.
EStr EStrSetHostEndianUCSBytesWithSize(EStr e, const uint16_t* units, int32_t size);
EStr EStrSetSize(EStr e, int32_t size, bool clear);
EStr EStrSetBytesFromInt(EStr e, long value);
EStr EStrSetBytesFromID(EStr e, StrIDS id);
EStr EStrPrintf(EStr e, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- appending ----
EStr EStrCat(EStr e, const char* string);
EStr EStrPrepend(EStr e, const char* string);
// Appends the strings of a null-terminated list, each converted to e's encoding.
EStr EStrCatEStr(EStr e, EStr first, ...);

// ---- accessors ----
char* EStrGetBytes(EStr e);
int32_t EStrGetLen(EStr e);
int32_t EStrGetCharLen(EStr e);
uint16_t EStrGetLanguage(EStr e);
uint16_t EStrGetCountry(EStr e);
ESEncoding EStrGetEncoding(EStr e);
EStr EStrThisIsTheEncoding(EStr e, ESEncoding encoding);
bool EStrIsNull(EStr e);
EStr EStrFlipBytes(EStr e);
int32_t getBytePosForCharIndex(EStr e, int32_t index, int32_t* count);

// ---- comparisons: the sign tells the order, 0 = equal ----
int16_t EStrCmp(EStr a, EStr b);
int16_t EStrICmp(EStr a, EStr b);
int16_t EStrCmpStrict(EStr a, EStr b);

// ---- internals shared by the family ----
// Makes room for a write of `need` bytes (capacity rule); a negative need raises
// the host's null-argument code, thrown on as btraise_error.
void EStrCheckImpl(EStr e, int32_t need);
inline void EStrCheck(EStr e, int32_t need) { EStrCheckImpl(e, need); }
void EStrCollapseCountryAndLanguageEscapes(EStr e);
uint16_t ReadOneUniChar(const unsigned char* bytes, int32_t remaining);

// ---- characters, truncation, replacing ----
uint16_t EStrCharAt(EStr e, int32_t index);
EStr EStrCatChar(EStr e, uint16_t ch);
EStr EStrInsertChar(EStr e, uint16_t ch, int32_t index);
EStr EStrReplaceChar(EStr e, uint16_t ch, int32_t index);
EStr EStrRemoveCharAt(EStr e, int32_t index);
EStr EStrCharTrunc(EStr e, int32_t index);
EStr EStrTrunc(EStr e, int32_t count);
EStr EStrTruncFront(EStr e, int32_t count);
EStr EStrReplace(EStr e, EStr find, EStr replacement);
EStr EStrReplaceByIndex(EStr e, EStr replacement, int32_t from, int32_t to);
EStr EStrReplaceDigits(EStr e, uint32_t zero);
void swapEStrs(EStr a, EStr b);

// ---- substrings and pieces ----
constexpr uint32_t kEStrAllChars = 0xFFFFFFFFu;
EStr EStrSubstr(EStr out, EStr source, int32_t from, uint32_t count);
int32_t EStrSnarf(EStr e, EStr startMark, EStr endMark, int32_t start, EStr out);
EStr EStrrStr(EStr e, EStr pattern);

// ---- stripping ----
EStr EStrStrip(EStr e);
EStr EStrStripAll(EStr e);
EStr EStrStripChar(EStr e, uint16_t ch);

// ---- searching ----
int32_t EStrIndexOfStartAt(EStr e, uint16_t ch, int32_t start, bool forward);
int32_t EStrIndexOf(EStr e, uint16_t ch, bool forward);
int32_t EStrFindStr(EStr e, EStr pattern, int32_t start);
int16_t EStrLexicalCmp(EStr a, EStr b, ESEncoding encoding);
// The platform's collation hook.
int16_t ComparePtfmString(const char* a, const char* b, const char* hostEncoding);

// ---- splitting: arrays of new records, all owned by the caller ----
struct miArray;
miArray* EStrSplitNum(EStr e, EStr separators, int32_t count);
miArray* EStrSplit(EStr e, EStr separators);
miArray* EStrSplitKeep(EStr e, EStr separators);
// Deletes every record of a split result and the array.
void EStrDeleteArray(miArray* pieces);

// ---- other ----
EStr EStrIffyCharsToCharEntities(EStr e);
uint32_t EStrHash(EStr e);

// ---- encoding conversion ----
// Host encodings are `const char*` words compared by value.
extern const char* PDF_DOC_ENCODING;
extern const char* SHIFT_JIS_ENCODING;
extern const char* ROMAN_ENCODING;
extern const char* CYRILLIC_ENCODING;
extern const char* ARABIC_ENCODING;
extern const char* HEBREW_ENCODING;
extern const char* EASTEUROPE_ENCODING;
extern const char* GREEK_ENCODING;
extern const char* TURKISH_ENCODING;
extern const char* CROATIAN_ENCODING;
extern const char* ROMANIAN_ENCODING;
extern const char* ICELANDIC_ENCODING;
extern const char* UKRAINIAN_ENCODING;
extern const char* CHINESETRAD_ENCODING;
extern const char* CHINESESIMP_ENCODING;
extern const char* KOREAN_ENCODING;
extern const char* BALTIC_ENCODING;

const char* ConvertEncodingToPtfm(ESEncoding encoding);
ESEncoding ConvertPtfmToEncoding(const char* hostEncoding);
int32_t ESEToFontType(ESEncoding encoding);
ESEncoding FontTypeToESE(int32_t fontType);

EStr EStrSetEncoding(EStr e, ESEncoding encoding);
// New host blocks (the caller frees them with the host's free).
char* ESUCS2Host(EStr e, const char* hostEncoding, int32_t* lengthOut, int32_t* errorOut);
char* ESHost2UCS(EStr e, const char* hostEncoding, int32_t* lengthOut, int32_t* errorOut);
EStr EStrForceToHost(EStr e, ESEncoding encoding);
int32_t EStrForceToHostR(EStr e, int32_t first, int32_t last, const char* hostEncoding);
EStr EStrSetEncodingWithPDScript(EStr e, int32_t script);
ESEncoding EStrGetBestESEEncoding(EStr e);
ESEncoding EStrGetBestEncodingWithPref(EStr e, ESEncoding preferred);
const char* EStrGetBestEncoding(EStr e);
bool IsUIRTL();

// ---- host texts and PDF objects ----
BTText* BTTextFromEStr(EStr e);
EStr EStrNewFromBTText(const BTText* text);
EStr EStrNewFromKelObjImpl(KelObj object);
inline EStr EStrNewFromKelObj(KelObj object) { return EStrNewFromKelObjImpl(object); }
EStr EStrSetBytesFromKelObj(EStr e, KelObj object);
KelObj EStrKelDictPut(KelObj dict, BTAtom key, EStr e);
EStr EStrKelDictGet(KelObj dict, BTAtom key);

// The owner of one EStr: deletes it when it goes away. Never copied (two
// owners would delete the record twice); moving hands the record over.
class CEStr {
 public:
  CEStr() = default;
  explicit CEStr(EStr e) : m_estr(e) {}
  CEStr(const CEStr&) = delete;
  CEStr& operator=(const CEStr&) = delete;
  CEStr(CEStr&& other) noexcept : m_estr(other.m_estr) { other.m_estr = nullptr; }
  CEStr& operator=(CEStr&& other) noexcept {
    if (this != &other) {
      EStrDelete(m_estr);
      m_estr = other.m_estr;
      other.m_estr = nullptr;
    }
    return *this;
  }
  ~CEStr() { EStrDelete(m_estr); }

  EStr get() const { return m_estr; }
  operator EStr() const { return m_estr; }
  EStr release() {
    EStr e = m_estr;
    m_estr = nullptr;
    return e;
  }
  void reset(EStr e = nullptr) {
    if (e != m_estr) EStrDelete(m_estr);
    m_estr = e;
  }

 private:
  EStr m_estr = nullptr;
};
static_assert(sizeof(CEStr) == sizeof(EStr), "one field, the owned pointer");
