// Extended strings: the record, creation, setting, appending, comparisons.
#include "foundation/miEStr.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miEStrImpl.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"

using namespace estr_detail;

namespace estr_detail {

// Not zero-terminated, so it is passed on with an explicit length of 2.
static const char kMark[2] = {'\xFE', '\xFF'};

// Runs the host allocator in a host frame, so that a raise arrives as a C++ exception and the
// callers' catch blocks can clean up. A new block is zero-filled; the part a reallocation adds is
// not.
void* allocFramed(void* old, size_t size) {
  void* block = nullptr;
  hostThrowing([&] { block = old ? VSRealloc(old, size) : BTcalloc(1, size); });
  if (!block) throw general_error(IDS_ErrMemory);
  return block;
}

// The zero fill is the initial state: no buffer, length 0, hash not computed, no language, and
// encoding 0, which is kESEncPlatform.
EStr allocRecord() { return static_cast<EStr>(allocFramed(nullptr, sizeof(_EStrRec))); }

// An odd length gets a third zero so that a scan in 16-bit steps also meets a whole zero unit:
// with length 3, bytes 4 and 5 form it. Callers reserve length + 2, and the rounding in
// EStrCheckImpl adds at least the one byte more.
void terminate(EStr e) {
  int32_t n = e->length;
  e->bytes[n] = 0;
  e->bytes[n + 1] = 0;
  if (n & 1) e->bytes[n + 2] = 0;
}

// Detects a source that is part of e's own text, which a reallocation would leave dangling.
static bool insideBuffer(EStr e, const char* p) {
  return e->bytes && p && p >= e->bytes && p < e->bytes + e->capacity;
}

// Replaces the text and its encoding but not the cached hash, which callers changing an existing
// record reset themselves.
void setRaw(EStr e, const char* src, int32_t n, ESEncoding encoding) {
  if (n > 0 && insideBuffer(e, src)) {
    // The capacity rule may move or shrink the buffer under the source.
    std::string copy(src, static_cast<size_t>(n));
    setRaw(e, copy.data(), n, encoding);
    return;
  }
  EStrCheckImpl(e, n + 2);
  if (n > 0) std::memcpy(e->bytes, src, static_cast<size_t>(n));
  e->length = n;
  e->encoding = encoding;
  terminate(e);
}

// Adds bytes as they are: they must already be in e's encoding and carry no FE FF mark. With
// nothing to add, it still guarantees a terminated buffer.
void appendRaw(EStr e, const char* src, int32_t n) {
  if (n <= 0) {
    EStrCheckImpl(e, e->length + 2);
    terminate(e);
    return;
  }
  if (insideBuffer(e, src)) {
    std::string copy(src, static_cast<size_t>(n));
    appendRaw(e, copy.data(), n);
    return;
  }
  // The sum is taken in 64 bits because two valid lengths can exceed 32. The margin of 40 leaves
  // room for the terminator and the rounding up to the next 32.
  int64_t total = static_cast<int64_t>(e->length) + n;
  if (total > INT32_MAX - 40) throw general_error(IDS_ErrMemory);
  EStrCheckImpl(e, static_cast<int32_t>(total) + 2);
  std::memcpy(e->bytes + e->length, src, static_cast<size_t>(n));
  e->length = static_cast<int32_t>(total);
  terminate(e);
}

// Skips the mark of 16-bit text, since it belongs only at the start of the joined text: FE FF 00
// 41 adds just 00 41.
void appendText(EStr e, EStr other) {
  if (!other || other->length <= 0 || !other->bytes) return;
  if (other->encoding == kESEncUCS2 || (other->encoding == kESEncUCS2Escaped && isUCSBytes(other->bytes)))
    appendRaw(e, other->bytes + 2, other->length - 2);
  else
    appendRaw(e, other->bytes, other->length);
}

// Empty 16-bit text is the mark alone, length 2; empty 8-bit text has length 0. The two encodings
// that only describe a choice are settled as PDFDoc.
void setEmptyAs(EStr e, ESEncoding encoding) {
  ESEncoding t = encoding;
  if (t == kESEncPDFText || t == kESEncBest) t = kESEncPDFDoc;
  e->hash = 0;
  if (isSixteenBit(t))
    setRaw(e, kMark, 2, t);
  else
    setRaw(e, nullptr, 0, t);
}

// Returns bytes, the mark included. Plain strlen would stop at the first zero high byte and give 2
// for FE FF 00 41.
int32_t measure(const char* s, ESEncoding encoding) {
  if (!s) return 0;
  size_t n = isSixteenBit(encoding) ? miStrlen(s) : std::strlen(s);
  if (n > static_cast<size_t>(INT32_MAX - 64)) throw general_error(IDS_ErrMemory);
  return static_cast<int32_t>(n);
}

// Only encoding 2 is counted in units: 6 bytes give (6 - 2) / 2 = 2 characters. The same 6 bytes
// under kESEncUCS2Escaped count as 6, in line with the byte positions used for that encoding.
int32_t charCount(EStr e) {
  if (!e) return 0;
  if (e->encoding == kESEncUCS2) return e->length > 2 ? (e->length - 2) / 2 : 0;
  return e->length;
}

int32_t wideCharCount(EStr e) {
  if (!e) return 0;
  if (isSixteenBit(e->encoding)) return e->length > 2 ? (e->length - 2) / 2 : 0;
  return e->length;
}

}  // namespace estr_detail

// ---- capacity ----

void EStrCheckImpl(EStr e, int32_t need) {
  if (need < 0 || !e) {
    hostThrowing([] { hostRaise(kHostErrNullArgument); });
    return;  // a host that did not raise: nothing to do
  }
  // Rounds to a multiple of 32 that is strictly above the need: 31 gives 32, and 32 gives 64.
  int64_t wanted = (static_cast<int64_t>(need) & ~int64_t{31}) + 32;
  if (wanted > INT32_MAX) throw general_error(IDS_ErrMemory);
  if (wanted > e->capacity || !e->bytes) {
    if (!e->bytes) {
      e->bytes = static_cast<char*>(allocFramed(nullptr, static_cast<size_t>(wanted)));
      e->capacity = static_cast<int32_t>(wanted);
      return;
    }
    // Doubling keeps repeated appends from reallocating each time: capacity 64 with 160 wanted
    // goes to 128, then 256. If doubling leaves the 32-bit range, the exact size is used.
    int64_t cap = e->capacity > 0 ? e->capacity : 32;
    while (cap < wanted) cap *= 2;
    if (cap > INT32_MAX) cap = wanted;
    // The record keeps its old buffer and capacity when this throws.
    e->bytes = static_cast<char*>(allocFramed(e->bytes, static_cast<size_t>(cap)));
    e->capacity = static_cast<int32_t>(cap);
    return;
  }
  // Shrinks only when at least half would be free, so a size near the limit doesn't flip back and
  // forth: at capacity 256, a need of 40 wants 64 and shrinks. The need must cover all text to be
  // kept, and pointers into the buffer may go stale even when less room is asked for.
  if (wanted * 2 <= e->capacity && e->capacity > 128) {
    // Shrinking only saves memory: a host that cannot give the smaller block
    // leaves the record as it was.
    void* smaller = nullptr;
    if (inHostFrame([&] { smaller = VSRealloc(e->bytes, static_cast<size_t>(wanted)); }) && smaller) {
      e->bytes = static_cast<char*>(smaller);
      e->capacity = static_cast<int32_t>(wanted);
    }
  }
}

// Answers 0 when fewer than two bytes remain, the same as for a real zero unit.
uint16_t ReadOneUniChar(const unsigned char* bytes, int32_t remaining) {
  if (!bytes || remaining < 2) return 0;
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Moves a leading language escape out of the bytes into the record. FE FF 00 1B 65 6E 55 53 00 1B
// 00 41 becomes FE FF 00 41 with language 0x656E and country 0x5553. Without a leading escape, the
// record's language and country stay as they were.
void EStrCollapseCountryAndLanguageEscapes(EStr e) {
  if (!e || e->encoding != kESEncUCS2 || !e->bytes || e->length <= 2) return;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(e->bytes);
  int32_t len = e->length;
  if (ReadOneUniChar(b + 2, len - 2) != 0x001B) return;
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  int32_t pos = 4;
  uint16_t language = 0, country = 0;
  if (len - pos >= 2 && letter(b[pos]) && letter(b[pos + 1])) {
    language = static_cast<uint16_t>((b[pos] << 8) | b[pos + 1]);
    pos += 2;
    // A country is looked for only behind a language, and both are single-byte letters, not 16-bit
    // units.
    if (len - pos >= 2 && letter(b[pos]) && letter(b[pos + 1])) {
      country = static_cast<uint16_t>((b[pos] << 8) | b[pos + 1]);
      pos += 2;
    }
  }
  // The closing escape is optional; without it, the text starts right after the codes.
  if (pos <= len && ReadOneUniChar(b + pos, len - pos) == 0x001B) pos += 2;
  if (pos > len) pos = len;
  std::memmove(e->bytes + 2, e->bytes + pos, static_cast<size_t>(len - pos));
  e->length = len - (pos - 2);
  terminate(e);
  e->language = language;
  e->country = country;
  e->hash = 0;
}

// ---- creation ----

EStr EStrNewImpl(const char* string, ESEncoding encoding) {
  EStr e = allocRecord();
  try {
    ESEncoding t = encoding;
    bool ucs = isUCSBytes(string);
    // The mark decides the final encoding: text without it is stored as PDFDoc even when encoding
    // 2 was asked for, so callers must read the encoding back from the record.
    if (t == kESEncPDFText)
      t = ucs ? kESEncUCS2 : kESEncPDFDoc;
    else if (t == kESEncUCS2 && string && !ucs)
      t = kESEncPDFDoc;
    if (t == kESEncUCS2 && !string)
      setRaw(e, kMark, 2, t);
    else
      setRaw(e, string, measure(string, t), t);
    EStrCollapseCountryAndLanguageEscapes(e);
  } catch (...) {
    EStrDelete(e);
    throw;
  }
  return e;
}

EStr EStrNewSizeImpl(int32_t size, ESEncoding encoding) {
  EStr e = allocRecord();
  try {
    if (size < 0 || size > INT32_MAX - 64) {
      EStrCheckImpl(e, -1);
    }
    // A first buffer comes zero-filled, so everything past the start is zero.
    EStrCheckImpl(e, size + 4);
    e->encoding = encoding;
    e->length = size;
    // The size counts the mark, so ten characters in encoding 2 need a size of 22.
    if (encoding == kESEncUCS2) {
      e->bytes[0] = '\xFE';
      e->bytes[1] = '\xFF';
    }
  } catch (...) {
    EStrDelete(e);
    throw;
  }
  return e;
}

EStr EStrNewFromBTUns16(const uint16_t* units) {
  int32_t n = 0;
  if (units) {
    while (units[n] != 0) {
      if (n >= INT32_MAX / 2 - 64) throw general_error(IDS_ErrMemory);
      ++n;
    }
  }
  return EStrNewFromBTUns16WithLen(units, 2 * n);
}

EStr EStrNewFromBTUns16WithLen(const uint16_t* units, int32_t byteCount) {
  EStr e = EStrNewImpl(nullptr, kESEncUCS2);
  try {
    // A count of 0 means empty text here, but the setter would read it as "count up to the zero
    // unit". Skipping the call leaves the bare mark.
    if (byteCount != 0) EStrSetHostEndianUCSBytesWithSize(e, units, byteCount);
  } catch (...) {
    EStrDelete(e);
    throw;
  }
  return e;
}

EStr EStrNewFromIntImpl(long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  return EStrNewImpl(buffer, kESEncPlatform);
}

namespace {

constexpr size_t kIdTextSize = 1026;

// The text of a string key into buffer, in a host frame: a failing look-up
// throws btraise_error instead of jumping over the caller's objects.
void idText(StrIDS id, char (&buffer)[kIdTextSize]) {
  buffer[0] = 0;  // an id without a text leaves the buffer as it was
  hostThrowing([&] { mdGetString(id, buffer, sizeof buffer); });
  buffer[sizeof buffer - 1] = 0;
}

}  // namespace

EStr EStrNewFromIDImpl(StrIDS id) {
  char buffer[kIdTextSize];
  idText(id, buffer);
  return EStrNewImpl(buffer, kESEncPlatform);
}

EStr EStrCopyImpl(EStr source) {
  if (!source) return nullptr;
  EStr e = allocRecord();
  try {
    EStrSetBytesWithSize(e, source->bytes, source->encoding, source->length);
  } catch (...) {
    EStrDelete(e);
    throw;
  }
  // Set after the bytes, because the setter clears the hash and may overwrite the language and
  // country.
  e->hash = source->hash;
  e->language = source->language;
  e->country = source->country;
  return e;
}

EStr EStrCopySetEncodingImpl(EStr source, ESEncoding encoding) {
  if (!source) return nullptr;
  EStr e = EStrCopyImpl(source);
  try {
    EStrSetEncoding(e, encoding);
  } catch (...) {
    EStrDelete(e);
    throw;
  }
  e->language = source->language;
  e->country = source->country;
  return e;
}

// The first string that has text fixes the encoding, and empty ones are skipped. The result is
// null when none has text.
EStr EStrNewFromEStr(EStr first, ...) {
  if (!first) return nullptr;
  va_list args;
  va_start(args, first);
  EStr result = nullptr;
  EStr converted = nullptr;
  try {
    for (EStr s = first; s; s = va_arg(args, EStr)) {
      if (s->length <= 0) continue;
      if (!result) {
        result = EStrCopyImpl(s);
        continue;
      }
      converted = EStrCopySetEncodingImpl(s, result->encoding);
      appendText(result, converted);
      result->hash = 0;
      EStrDelete(converted);
      // Reset so that the catch block doesn't delete the same record twice if a later step throws.
      converted = nullptr;
    }
  } catch (...) {
    va_end(args);
    EStrDelete(converted);
    EStrDelete(result);
    throw;
  }
  va_end(args);
  return result;
}

EStr EStrAssign(EStr target, EStr source) {
  if (!target || !source || target == source) return target;
  target->language = source->language;
  target->country = source->country;
  // Measures the text again up to its terminator instead of using source->length, unlike
  // EStrCopyImpl.
  return EStrSetBytes(target, source->bytes, source->encoding);
}

void EStrDelete(EStr e) {
  if (!e) return;
  if (e->bytes) VSFree(e->bytes);
  VSFree(e);
}

void EStrDeleteSecure(EStr e) {
  if (!e) return;
  if (e->bytes) {
    // Clears the whole capacity, since bytes of an earlier, longer text can lie behind the current
    // length. Unlike memset, explicit_bzero is not optimised away before a free.
    explicit_bzero(e->bytes, static_cast<size_t>(e->capacity));
    VSFree(e->bytes);
  }
  explicit_bzero(e, sizeof *e);
  VSFree(e);
}

void EStrDestroy(EStr* e) {
  if (!e || !*e) return;
  EStrDeleteSecure(*e);
  *e = nullptr;
}

// ---- setting ----

EStr EStrSetBytes(EStr e, const char* string, ESEncoding encoding) {
  if (!e) return e;
  e->hash = 0;
  ESEncoding t = encoding;
  // Encoding 3 is tried as 2 first, and the next line falls back to PDFDoc without a mark. A null
  // string skips that fallback and gives the bare mark, whereas EStrSetBytesWithSize makes empty
  // PDF text PDFDoc.
  if (t == kESEncPDFText) t = kESEncUCS2;
  if (t == kESEncUCS2 && string && !isUCSBytes(string)) t = kESEncPDFDoc;
  if (!string) {
    if (t == kESEncUCS2)
      setRaw(e, kMark, 2, t);
    else
      setRaw(e, nullptr, 0, t);
  } else {
    setRaw(e, string, measure(string, t), t);
  }
  EStrCollapseCountryAndLanguageEscapes(e);
  return e;
}

EStr EStrSetBytesWithSize(EStr e, const char* bytes, ESEncoding encoding, int32_t size) {
  if (!e) return e;
  e->hash = 0;
  if (!bytes || size <= 0) {
    e->length = 0;
    setEmptyAs(e, encoding);
    return e;
  }
  ESEncoding t = encoding;
  if (t == kESEncPDFText) t = kESEncUCS2;
  // The size is tested first, so that the mark is not looked for in a one-byte text.
  bool ucs = size >= 2 && isUCSBytes(bytes);
  if (t == kESEncUCS2 && !ucs) t = kESEncPDFDoc;
  int32_t n = size;
  if ((t == kESEncUCS2 || (t == kESEncUCS2Escaped && ucs)) && (n & 1)) --n;  // no half unit
  setRaw(e, bytes, n, t);
  EStrCollapseCountryAndLanguageEscapes(e);
  return e;
}

static int32_t unitByteCount(const uint16_t* units, int32_t size) {
  if (size != 0) return size;
  int32_t n = 0;
  while (units[n] != 0) {
    if (n >= INT32_MAX / 2 - 64) throw general_error(IDS_ErrMemory);
    ++n;
  }
  return 2 * n;
}

static EStr setUnits(EStr e, const uint16_t* units, int32_t size, bool hostOrder) {
  if (!e) return e;
  e->hash = 0;
  if (!units || size < 0) {
    if (size < 0) EStrCheckImpl(e, size);
    setRaw(e, kMark, 2, kESEncUCS2);
    return e;
  }
  int32_t n = unitByteCount(units, size) & ~1;
  // The bytes are assembled outside the record, so the units may come from e's own buffer.
  std::string text;
  text.reserve(static_cast<size_t>(n) + 2);
  text.append(kMark, 2);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(units);
  for (int32_t i = 0; i < n; i += 2) {
    if (hostOrder) {
      // Copied bytewise because the source need not be aligned. The shifts then give 00 41 for
      // 0x0041 on any machine.
      uint16_t u;
      std::memcpy(&u, raw + i, 2);
      text.push_back(static_cast<char>(u >> 8));
      text.push_back(static_cast<char>(u & 0xFF));
    } else {
      text.push_back(static_cast<char>(raw[i]));
      text.push_back(static_cast<char>(raw[i + 1]));
    }
  }
  setRaw(e, text.data(), static_cast<int32_t>(text.size()), kESEncUCS2);
  EStrCollapseCountryAndLanguageEscapes(e);
  return e;
}

EStr EStrSetUCSBytesWithSize(EStr e, const uint16_t* units, int32_t size) {
  return setUnits(e, units, size, false);
}

EStr EStrSetHostEndianUCSBytesWithSize(EStr e, const uint16_t* units, int32_t size) {
  return setUnits(e, units, size, true);
}

EStr EStrSetSize(EStr e, int32_t size, bool clear) {
  if (!e) return e;
  if (size < 0 || size > INT32_MAX - 64) {
    EStrCheckImpl(e, -1);
    return e;
  }
  EStrCheckImpl(e, size + 2);
  e->hash = 0;
  // This wipes the FE FF mark too, so a caller working in encoding 2 has to write it again.
  // Without clear, bytes gained by growing have no defined content.
  if (clear) std::memset(e->bytes, 0, static_cast<size_t>(size) + 2);
  e->length = size;
  terminate(e);
  return e;
}

EStr EStrSetBytesFromInt(EStr e, long value) {
  if (!e) return nullptr;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ld", value);
  return EStrSetBytes(e, buffer, kESEncPlatform);
}

EStr EStrSetBytesFromID(EStr e, StrIDS id) {
  if (!e) return nullptr;
  char buffer[kIdTextSize];
  idText(id, buffer);
  return EStrSetBytes(e, buffer, kESEncPlatform);
}

EStr EStrPrintf(EStr e, const char* format, ...) {
  if (!e || !format) return e;
  char buffer[4097];
  buffer[0] = 0;
  va_list args;
  va_start(args, format);
  miVsnprintfSAFE(buffer, sizeof buffer, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = 0;
  // Formatting into a separate buffer lets the arguments point into e's own text. Output without a
  // mark turns an encoding 2 record into PDFDoc.
  return EStrSetBytes(e, buffer, e->encoding);
}

// ---- appending ----

EStr EStrCat(EStr e, const char* string) {
  if (!e) return e;
  e->hash = 0;
  if (!string || !*string) return e;
  // The mark only decides how the source is measured and where its text starts; nothing is
  // converted, so the bytes must already suit e's encoding.
  if (isUCSBytes(string)) {
    int32_t n = static_cast<int32_t>(miStrlen(string));
    appendRaw(e, string + 2, n - 2);
  } else {
    appendRaw(e, string, measure(string, kESEncPDFDoc));
  }
  return e;
}

EStr EStrPrepend(EStr e, const char* string) {
  if (!e || !string || !*string) return e;
  EStr front = EStrNewImpl(string, e->encoding);
  try {
    // 8-bit text put in front of 16-bit text is converted first, so the two
    // parts share one encoding.
    if (e->encoding == kESEncUCS2 && front->encoding != kESEncUCS2) EStrSetEncoding(front, kESEncUCS2);
    appendText(front, e);
    // Joining in a temporary leaves e untouched if an earlier step throws, and copying back keeps
    // the caller's record pointer valid.
    EStrAssign(e, front);
  } catch (...) {
    EStrDelete(front);
    throw;
  }
  EStrDelete(front);
  return e;
}

EStr EStrCatEStr(EStr e, EStr first, ...) {
  if (!e || !first || first->length < 1) return e;
  e->hash = 0;
  va_list args;
  va_start(args, first);
  EStr converted = nullptr;
  try {
    for (EStr s = first; s; s = va_arg(args, EStr)) {
      if (s->length <= 0) continue;
      // Appending a converted copy leaves the listed strings unchanged and lets e itself appear in
      // the list.
      converted = EStrCopySetEncodingImpl(s, e->encoding);
      appendText(e, converted);
      EStrDelete(converted);
      converted = nullptr;
    }
  } catch (...) {
    va_end(args);
    EStrDelete(converted);
    throw;
  }
  va_end(args);
  e->hash = 0;
  return e;
}

// ---- accessors ----

char* EStrGetBytes(EStr e) { return e ? e->bytes : nullptr; }
int32_t EStrGetLen(EStr e) { return e ? e->length : 0; }

int32_t EStrGetCharLen(EStr e) {
  int32_t count = 0;
  getBytePosForCharIndex(e, -1, &count);
  return count;
}

uint16_t EStrGetLanguage(EStr e) { return e ? e->language : 0; }
uint16_t EStrGetCountry(EStr e) { return e ? e->country : 0; }
ESEncoding EStrGetEncoding(EStr e) { return e ? e->encoding : kESEncPlatform; }

EStr EStrThisIsTheEncoding(EStr e, ESEncoding encoding) {
  // Relabels the bytes without converting them; EStrSetEncoding is the call that converts.
  if (e) e->encoding = encoding;
  return e;
}

bool EStrIsNull(EStr e) {
  if (!e) return true;
  return e->length == 0 || (e->encoding == kESEncUCS2 && e->length <= 2);
}

EStr EStrFlipBytes(EStr e) {
  if (!e || e->encoding != kESEncUCS2 || !e->bytes) return e;
  // The mark is swapped as well, to FF FE, while the encoding stays 2, so a second call restores
  // the text. An odd last byte stays in place.
  for (int32_t i = 0; i + 1 < e->length; i += 2) {
    char t = e->bytes[i];
    e->bytes[i] = e->bytes[i + 1];
    e->bytes[i + 1] = t;
  }
  e->hash = 0;
  return e;
}

int32_t getBytePosForCharIndex(EStr e, int32_t index, int32_t* count) {
  int32_t chars = charCount(e);
  if (count) *count = chars;
  if (!e || index < 0) return -1;
  // The position just behind the last character is valid: with 6 bytes in encoding 2, index 2
  // gives 6 and index 3 gives -1. The 64-bit product keeps a huge index from wrapping.
  int64_t pos = e->encoding == kESEncUCS2 ? 2 + 2 * static_cast<int64_t>(index) : index;
  return pos <= e->length ? static_cast<int32_t>(pos) : -1;
}

// ---- comparisons ----

static int16_t signOf(int c) { return static_cast<int16_t>(c < 0 ? -1 : (c > 0 ? 1 : 0)); }

template <class Compare>
static int16_t compareAsUCS(EStr a, EStr b, Compare compare) {
  // Null sorts before any record, and two nulls are equal.
  if (!a || !b) return static_cast<int16_t>(a ? 1 : (b ? -1 : 0));
  if (a->encoding == b->encoding) return signOf(compare(a->bytes, b->bytes));
  // Only a side not yet in encoding 2 is converted. The owners delete these copies on return, even
  // if the second conversion throws.
  CEStr ca(a->encoding == kESEncUCS2 ? nullptr : EStrCopySetEncodingImpl(a, kESEncUCS2));
  CEStr cb(b->encoding == kESEncUCS2 ? nullptr : EStrCopySetEncodingImpl(b, kESEncUCS2));
  EStr x = ca.get() ? ca.get() : a;
  EStr y = cb.get() ? cb.get() : b;
  return signOf(compare(x->bytes, y->bytes));
}

int16_t EStrCmp(EStr a, EStr b) { return compareAsUCS(a, b, miStrcmp); }
int16_t EStrICmp(EStr a, EStr b) { return compareAsUCS(a, b, miStricmp); }

// Records in different encodings are never equal here, even with the same characters: encoding 2
// sorts last and the others sort by number.
int16_t EStrCmpStrict(EStr a, EStr b) {
  if (!a || !b) return static_cast<int16_t>(a ? 1 : (b ? -1 : 0));
  if (a->encoding != b->encoding) {
    if (a->encoding == kESEncUCS2) return 1;
    if (b->encoding == kESEncUCS2) return -1;
    return static_cast<int16_t>(a->encoding > b->encoding ? 1 : -1);
  }
  return EStrCmp(a, b);
}
