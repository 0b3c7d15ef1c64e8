// The in-house string layer.
#include "foundation/miUtils.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/miMemory.h"
#include "hft/VellSupport.h"

namespace {

typedef unsigned char uchar;

// Bytes are read as unsigned so that the mark compares as 0xFE and 0xFF and shifts carry no sign.
inline const uchar* U(const char* s) { return reinterpret_cast<const uchar*>(s); }

// The high byte comes first: 04 10 reads as 0x0410. i is a byte offset.
inline unsigned pairAt(const char* s, size_t i) { return (U(s)[i] << 8) | U(s)[i + 1]; }

inline int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The code point at u[i] and the number of units it takes: a surrogate unit
// followed by a unit other than 0 is read as a pair.
template <class Get>
uint32_t codeAt(Get get, size_t i, size_t* width) {
  uint32_t u = get(i);
  if (u >= 0xD800 && u <= 0xDFFF) {
    // A surrogate right before the terminating 0 is returned by itself with width 1, so that a
    // walk does not step over the end.
    uint32_t lo = get(i + 1);
    if (lo != 0) {
      *width = 2;
      // D83D DE00 gives (0xD83D << 10) + 0xDE00 - 0x35FDC00 = 0x1F600.
      return (u << 10) + lo - 0x35FDC00;
    }
  }
  *width = 1;
  return u;
}

// Stripping over any store of 16-bit units: host-order arrays and the
// big-endian pairs of FE FF byte strings go through the same walk.
template <class Get, class Set>
bool ucsStrip(Get get, Set set) {
  // A leading mark is stepped over and kept, since miUCSIsSpace counts 0xFEFF as a space and would
  // strip it. The text then moves down in place; w does not pass r, so no unit is overwritten
  // before it is read. The answer tells whether anything but the mark is left.
  size_t base = get(0) == 0xFEFF ? 1 : 0;
  size_t lead = base;
  while (get(lead) != 0 && miUCSIsSpace(get(lead))) ++lead;
  size_t w = base;
  for (size_t r = lead; get(r) != 0; ++r) set(w++, get(r));
  while (w > base && miUCSIsSpace(get(w - 1))) --w;
  set(w, 0);
  return get(base) != 0;
}

template <class Get, class Set>
bool ucsStripAll(Get get, Set set) {
  size_t r = get(0) == 0xFEFF ? 1 : 0;
  size_t w = r;
  // Counts the units looked at, whether kept or dropped.
  long steps = 0;
  while (get(r) != 0 && steps < 65535) {
    if (!miUCSIsSpace(get(r))) set(w++, get(r));
    ++r;
    ++steps;
  }
  // Past the step limit the rest stays as it is.
  while (get(r) != 0) set(w++, get(r++));
  set(w, 0);
  size_t base = get(0) == 0xFEFF ? 1 : 0;
  return get(base) != 0;
}

// These accessors hide the storage from the templates: each takes an index in units, which pairGet
// and pairSet double into a byte offset.
auto nativeGet(const uint16_t* u) {
  return [u](size_t i) -> uint32_t { return u[i]; };
}
auto nativeSet(uint16_t* u) {
  return [u](size_t i, uint32_t v) { u[i] = static_cast<uint16_t>(v); };
}
auto pairGet(const char* s) {
  return [s](size_t i) -> uint32_t { return pairAt(s, 2 * i); };
}
auto pairSet(char* s) {
  return [s](size_t i, uint32_t v) {
    s[2 * i] = static_cast<char>(v >> 8);
    s[2 * i + 1] = static_cast<char>(v & 0xFF);
  };
}

template <class Get>
size_t ucsFind(Get get, uint32_t c, bool last, bool* found) {
  // hit is an index in units, to the first unit of a pair, and *found tells a hit at 0 from none.
  // Whole code points are compared, so c may lie above 0xFFFF; 0 cannot be found because it ends
  // the walk.
  size_t hit = 0;
  *found = false;
  for (size_t i = 0; get(i) != 0;) {
    size_t width = 1;
    uint32_t v = codeAt(get, i, &width);
    if (v == c) {
      hit = i;
      *found = true;
      if (!last) break;
    }
    i += width;
  }
  return hit;
}

// n counts bytes and may be odd, in which case the last unit is judged by its high byte alone.
int ucsCompare(const char* a, const char* b, size_t n, bool fold) {
  for (size_t i = 0; i < n; i += 2) {
    unsigned ah = U(a)[i], bh = U(b)[i];
    if (ah != bh) return ah < bh ? -1 : 1;
    if (i + 1 >= n) return 0;
    unsigned al = U(a)[i + 1], bl = U(b)[i + 1];
    // Folding is limited to units below 0x100, whose low byte is a value tolower accepts.
    if (fold && ah == 0) al = static_cast<unsigned>(std::tolower(static_cast<int>(al)));
    if (fold && bh == 0) bl = static_cast<unsigned>(std::tolower(static_cast<int>(bl)));
    if (al != bl) return al < bl ? -1 : 1;
    // The units are equal at this point, so testing one side finds the common end, and nothing
    // after it is read.
    if (ah == 0 && al == 0) return 0;
  }
  return 0;
}

// Both strings compared unit by unit after their marks, to a common 0 unit.
int ucsCompareAll(const char* a, const char* b, bool fold) {
  // Starts past the two mark bytes. With no length limit, both strings need their 00 00; the
  // shorter one's 0 unit is less than whatever stands against it, so a prefix sorts first.
  for (size_t i = 2;; i += 2) {
    unsigned ah = U(a)[i], bh = U(b)[i], al = U(a)[i + 1], bl = U(b)[i + 1];
    if (fold && ah == 0 && bh == 0) {
      al = static_cast<unsigned>(std::tolower(static_cast<int>(al)));
      bl = static_cast<unsigned>(std::tolower(static_cast<int>(bl)));
    }
    if (ah != bh) return ah < bh ? -1 : 1;
    if (al != bl) return al < bl ? -1 : 1;
    if (ah == 0 && al == 0) return 0;
  }
}

}  // namespace

// ---- memory and copies ----

void BTIfNotNullFree(void* p) {
  if (p) VSFree(p);
}

// The caller owns the block and gives it back with VSFree; null means the allocation failed.
void* miCopyMem(const void* src, size_t n) {
  void* block = VSMalloc(n);
  if (!block) return nullptr;
  if (n) std::memcpy(block, src, n);
  return block;
}

char* miCopyStrImpl(const char* s) {
  if (!s) return nullptr;
  // Two extra bytes make room for the 00 00 of an FE FF string; a byte string uses one of them.
  char* block = static_cast<char*>(VSMalloc(miStrlen(s) + 2));
  if (!block) return nullptr;
  return miStrcpySAFE(block, s);
}

// These three hand n to the C library unchecked; overlapping blocks need miMemmoveSAFE.
void* miMemsetSAFE(void* dst, int c, size_t n) { return std::memset(dst, c, n); }
void* miMemcpySAFE(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
void* miMemmoveSAFE(void* dst, const void* src, size_t n) { return std::memmove(dst, src, n); }

// ---- length, comparison, search ----

bool miIsUCSString(const char* s) { return s && U(s)[0] == 0xFE && U(s)[1] == 0xFF; }

// Length in bytes, with the mark and without the end: FE FF 00 41 00 00 gives 4. s must not be
// null, since strlen would receive it.
size_t miStrlen(const char* s) { return miIsUCSString(s) ? miUCSStrlen(s) : std::strlen(s); }

size_t miUCSStrlen(const char* s) {
  // Steps by two, so zeros of neighbouring units do not end the string: in 01 00 00 41 both belong
  // to characters.
  size_t i = 0;
  while (s[i] != 0 || s[i + 1] != 0) i += 2;
  return i;
}

bool miStrEq(const char* a, const char* b) {
  // Two nulls are equal, but null and an empty string are not.
  if (!a || !b) return !a && !b;
  return miStrcmp(a, b) == 0;
}

// An FE FF string counts as empty when nothing but its mark is left.
bool miStrEmpty(const char* s) {
  if (!s) return true;
  if (miIsUCSString(s)) return s[2] == 0 && s[3] == 0;
  return s[0] == 0;
}

int miStrcmp(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  if (miIsUCSString(a) && miIsUCSString(b)) return ucsCompareAll(a, b, false);
  // A marked and an unmarked string end up here too and never compare equal, as they differ within
  // the first two bytes.
  return std::strcmp(a, b);
}

int miStricmp(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  if (miIsUCSString(a) && miIsUCSString(b)) return ucsCompareAll(a, b, true);
  return strcasecmp(a, b);
}

int miStrncmp(const char* a, const char* b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  if (miIsUCSString(a) && miIsUCSString(b)) return miUCSStrncmp(a, b, n);
  // Byte strings are compared without regard to case, two FE FF strings with it. miCountStr,
  // miReplaceStrSAFE and miSnarf search through this function and take over that rule.
  return strncasecmp(a, b, n);
}

// Compares from the given address without skipping a mark, which lets searches pass a position
// inside a string.
int miUCSStrncmp(const char* a, const char* b, size_t n) { return ucsCompare(a, b, n, false); }

int miUCSStrnicmp(const char* a, const char* b, size_t n) { return ucsCompare(a, b, n, true); }

// An empty pattern matches nowhere.
size_t miCountStr(const char* s, const char* pat) {
  if (!s || !pat) return 0;
  size_t n = miStrlen(pat);
  size_t len = miStrlen(s);
  if (n == 0) return 0;
  size_t count = 0;
  for (size_t i = 0; i < len;) {
    if (i + n <= len && miStrncmp(s + i, pat, n) == 0) {
      ++count;
      // Matches do not overlap: aa is counted twice in aaaa.
      i += n;
    } else {
      ++i;
    }
  }
  return count;
}

const char* miStrchr(const char* s, int c) {
  // c is cut to one 16-bit unit. Asking for 0 gives null here, while strchr below answers with the
  // address of the terminator.
  if (miIsUCSString(s)) return miUCSStrchr_(s, static_cast<uint16_t>(c));
  return std::strchr(s, c);
}

// The cast to const char* picks the overload above; without it this one would call itself without
// end.
char* miStrchr(char* s, int c) { return const_cast<char*>(miStrchr(static_cast<const char*>(s), c)); }

// The argument's type picks the overload: a uint16_t comes here and is matched against whole units
// of FE FF strings, while a char or an int goes to the version below, which searches bytes.
const char* miStrrchr(const char* s, uint16_t unit) {
  if (!miIsUCSString(s)) return std::strrchr(s, unit);
  const char* hit = nullptr;
  for (size_t i = 0; s[i] != 0 || s[i + 1] != 0; i += 2) {
    if (pairAt(s, i) == unit) hit = s + i;
  }
  return hit;
}

const char* miStrrchr(const char* s, int c) { return std::strrchr(s, c); }

// Meant for byte strings: strstr ends at the first zero byte, and an FE FF string has one in each
// unit below 0x100.
const char* miStrstr(const char* s, const char* t) { return std::strstr(s, t); }
char* miStrstr(char* s, const char* t) { return std::strstr(s, t); }

const char* miUCSStrstr(const char* s, const char* t) {
  size_t n = miStrlen(t);
  for (size_t i = 0; s[i] != 0 || s[i + 1] != 0; i += 2) {
    // Tried at even offsets, so a match cannot begin in the middle of a unit.
    if (miUCSStrncmp(s + i, t, n) == 0) return s + i;
  }
  return nullptr;
}

const uint16_t* miUCSStrchr(const uint16_t* s, uint32_t c) {
  if (!s) return nullptr;
  // The flag is needed because index 0 is a valid hit.
  bool found = false;
  size_t i = ucsFind(nativeGet(s), c, false, &found);
  return found ? s + i : nullptr;
}

uint16_t* miUCSStrchr(uint16_t* s, uint32_t c) {
  return const_cast<uint16_t*>(miUCSStrchr(static_cast<const uint16_t*>(s), c));
}

const uint16_t* miUCSStrrchr(const uint16_t* s, uint32_t c) {
  if (!s) return nullptr;
  bool found = false;
  size_t i = ucsFind(nativeGet(s), c, true, &found);
  return found ? s + i : nullptr;
}

uint16_t* miUCSStrrchr(uint16_t* s, uint32_t c) {
  return const_cast<uint16_t*>(miUCSStrrchr(static_cast<const uint16_t*>(s), c));
}

// Looks at single units and does not join surrogate pairs as miUCSStrchr does.
const char* miUCSStrchr_(const char* s, uint16_t c) {
  for (size_t i = 0; s[i] != 0 || s[i + 1] != 0; i += 2) {
    if (pairAt(s, i) == c) return s + i;
  }
  return nullptr;
}

// ---- copying and concatenation ----

char* miStrcpySAFE(char* dst, const char* src) {
  if (miIsUCSString(src)) {
    // The 2 covers the closing 00 00. memmove lets the strings overlap, which the strcpy below
    // does not. dst needs room for all of it.
    std::memmove(dst, src, miUCSStrlen(src) + 2);
    return dst;
  }
  return std::strcpy(dst, src);
}

char* miStrcpy_localSAFE(char* dst, const char* src) { return std::strcpy(dst, src); }
char* miStrcat_localSAFE(char* dst, const char* src) { return std::strcat(dst, src); }

namespace {
// The bytes an FE FF destination gains from src: the units after src's mark,
// or, for a byte string, each byte widened to a unit.
size_t ucsTailBytes(const char* src) { return miIsUCSString(src) ? miUCSStrlen(src) - 2 : 2 * std::strlen(src); }

// at is the byte offset of dst's 00 00, which the new text overwrites. bytes is even and may cover
// just the first part of src. A plain A is widened to 00 41. dst needs at + bytes + 2 bytes.
void ucsAppend(char* dst, size_t at, const char* src, size_t bytes) {
  if (miIsUCSString(src)) {
    std::memmove(dst + at, src + 2, bytes);
  } else {
    for (size_t k = 0; k < bytes / 2; ++k) {
      dst[at + 2 * k] = 0;
      dst[at + 2 * k + 1] = src[k];
    }
  }
  dst[at + bytes] = 0;
  dst[at + bytes + 1] = 0;
}
}  // namespace

char* miStrcatSAFE(char* dst, const char* src) {
  // dst decides the form: a marked one takes byte text widened to units, an unmarked one is
  // extended by strcat.
  if (miIsUCSString(dst)) {
    ucsAppend(dst, miUCSStrlen(dst), src, ucsTailBytes(src));
    return dst;
  }
  return std::strcat(dst, src);
}

// size is the whole buffer. False means the text was cut or nothing was written; a cut text is
// still terminated.
bool miStrncpySAFE(char* dst, const char* src, size_t size) {
  if (!dst) return false;
  if (!src) src = "";
  if (miIsUCSString(src)) {
    // An odd size gives up its last byte so that 00 00 falls on a unit: of 7 bytes 6 are used, for
    // the mark, one unit and the end.
    size_t even = size & ~static_cast<size_t>(1);
    if (even < 2) return false;
    if (miUCSStrlen(src) + 2 <= even) {
      miStrcpySAFE(dst, src);
      return true;
    }
    std::memmove(dst, src, even);
    dst[even - 2] = 0;
    dst[even - 1] = 0;
    return false;
  }
  if (size < 1) return false;
  size_t n = std::strlen(src);
  if (n + 1 <= size) {
    std::memmove(dst, src, n + 1);
    return true;
  }
  // With size 4, hello becomes hel: four bytes are copied and the last is replaced by the zero.
  std::memmove(dst, src, size);
  dst[size - 1] = 0;
  return false;
}

bool miStrncpy_StandardSAFE(char* dst, const char* src, size_t n) {
  // An FE FF string fits only together with its 00 00 pair.
  size_t need = miIsUCSString(src) ? miUCSStrlen(src) + 2 : std::strlen(src) + 1;
  if (need <= n) {
    miStrcpySAFE(dst, src);
    return true;
  }
  // As with strncpy, a text that does not fit fills all n bytes and gets no terminator.
  std::memmove(dst, src, n);
  return false;
}

bool miStrncatSAFE(char* dst, const char* src, size_t size) {
  if (!dst || !src || size == 0) return false;
  // size is the whole buffer of dst, not what remains in it.
  size_t a = miStrlen(dst);
  if (miIsUCSString(dst)) {
    if (a + 2 > size) return false;
    size_t tail = ucsTailBytes(src);
    // With size 10 and a = 4, setting 00 00 aside leaves 4 bytes, room for two units.
    size_t room = (size - a - 2) & ~static_cast<size_t>(1);
    if (tail <= room) {
      ucsAppend(dst, a, src, tail);
      return true;
    }
    ucsAppend(dst, a, src, room);
    return false;
  }
  if (a >= size) return false;
  size_t b = miStrlen(src);
  if (a + b <= size - 1) {
    miStrcatSAFE(dst, src);
    return true;
  }
  std::strncat(dst, src, size - a - 1);
  dst[size - 1] = 0;
  return false;
}

// dst must hold the whole result and lie apart from src, since a longer repl would overrun bytes
// not yet read. Replaced text is not searched again. A null or empty find copies src; a null repl
// deletes the matches.
char* miReplaceStrSAFE(char* dst, const char* src, const char* find, const char* repl) {
  size_t n = src ? miStrlen(src) : 0;
  size_t flen = find ? miStrlen(find) : 0;
  size_t rlen = repl ? miStrlen(repl) : 0;
  size_t w = 0;
  for (size_t i = 0; i < n;) {
    if (flen > 0 && i + flen <= n && miStrncmp(src + i, find, flen) == 0) {
      if (rlen) std::memcpy(dst + w, repl, rlen);
      w += rlen;
      i += flen;
    } else {
      dst[w++] = src[i++];
    }
  }
  dst[w] = 0;
  return dst;
}

// The lengths are in bytes and come from the caller, so find and repl need no terminator.
char* miReplaceStrExSAFE(char* dst, const char* src, const char* find, size_t findLen, const char* repl,
                         size_t replLen) {
  size_t w = 0;
  if (!repl) replLen = 0;
  if (miIsUCSString(src)) {
    // Units are two bytes: half a unit of pattern means nothing.
    size_t flen = find ? findLen & ~static_cast<size_t>(1) : 0;
    size_t n = miUCSStrlen(src);
    for (size_t i = 0; i < n;) {
      if (flen > 0 && i + flen <= n && miUCSStrncmp(src + i, find, flen) == 0) {
        if (replLen) std::memcpy(dst + w, repl, replLen);
        w += replLen;
        i += flen;
      } else {
        // Both bytes move together, which keeps i on unit borders.
        dst[w++] = src[i];
        dst[w++] = src[i + 1];
        i += 2;
      }
    }
    dst[w] = 0;
    dst[w + 1] = 0;
    return dst;
  }
  size_t n = src ? std::strlen(src) : 0;
  size_t flen = find ? findLen : 0;
  for (size_t i = 0; i < n;) {
    if (flen > 0 && i + flen <= n && miStrncmp(src + i, find, flen) == 0) {
      if (replLen) std::memcpy(dst + w, repl, replLen);
      w += replLen;
      i += flen;
    } else {
      dst[w++] = src[i++];
    }
  }
  dst[w] = 0;
  // A byte result gets two zeros as well, so dst needs two bytes beyond the text.
  dst[w + 1] = 0;
  return dst;
}

// No size is passed, so buffer has to be large enough for the whole text and its zero.
int miVsprintfSAFE(char* buffer, const char* format, va_list args) { return std::vsprintf(buffer, format, args); }

int miSprintfSAFE(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = miVsprintfSAFE(buffer, format, args);
  va_end(args);
  return r;
}

int miVsnprintfSAFE(char* buffer, size_t size, const char* format, va_list args) {
  // r is the length of the full text, so r >= size means it was cut; a negative r is an error.
  int r = std::vsnprintf(buffer, size, format, args);
  if (size > 0) buffer[size - 1] = 0;
  return r;
}

int miSnprintfSAFE(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = miVsnprintfSAFE(buffer, size, format, args);
  va_end(args);
  return r;
}

// ---- case, numbers, translate ----

char* miStrlwr(char* s) {
  // The cast keeps bytes from 0x80 up within tolower's range.
  for (char* p = s; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<uchar>(*p)));
  return s;
}

char* miStrupr(char* s) {
  for (char* p = s; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<uchar>(*p)));
  return s;
}

int miAtoi(const char* s) { return s ? std::atoi(s) : 0; }
long miAtol(const char* s) { return s ? std::atol(s) : 0; }

char* miItoa(int n, char* buffer) {
  // With a 32-bit int the buffer needs up to 12 bytes, as for -2147483648 and its zero.
  std::sprintf(buffer, "%d", n);
  return buffer;
}

void miTranslate(char* s, char from, char to) {
  for (char* p = s; *p; ++p) {
    if (*p == from) *p = to;
  }
}

// ---- character classes ----

bool miIsspace(int c) { return c == 32 || (c >= 9 && c <= 13); }

bool miUCSIsSpace(uint32_t c) {
  // 0 is not in the set, which is what stops the stripping loops at the end. Codes 1 to 8 count
  // here but not in miIsspace; 0xB and 0xC are the other way round.
  return (c >= 0x1 && c <= 0xA) || c == 0xD || c == 0x20 || c == 0xA0 || (c >= 0x2001 && c <= 0x2003) ||
         (c >= 0x2007 && c <= 0x200B) || c == 0x3000 || c == 0xE009 || c == 0xFEFF || c == 0xFF01 ||
         c == 0xFF9F;
}

bool miUCSIsComma(uint32_t c) { return c == 0x2C || c == 0x3001 || c == 0xFF0C; }

bool miUCSIsQuote(uint32_t c, uint16_t* partner) {
  static const uint16_t kPairs[][2] = {{0x00AB, 0x00BB}, {0x2018, 0x2019}, {0x201A, 0x201B},
                                       {0x201C, 0x201D}, {0x201E, 0x201F}, {0x2039, 0x203A}};
  // No pair holds 0, so 0 can stand for not found. Pairs work both ways: 0x201D gives 0x201C, and
  // a straight quote gives itself. *partner is written on success alone.
  uint32_t other = 0;
  if (c == '"' || c == '\'') {
    other = c;
  } else {
    for (const auto& p : kPairs) {
      if (c == p[0]) other = p[1];
      if (c == p[1]) other = p[0];
    }
    if (!other) return false;
  }
  if (partner) *partner = static_cast<uint16_t>(other);
  return true;
}

bool miUCSIsDigit(uint32_t c, bool asciiOnly) {
  if (c >= '0' && c <= '9') return true;
  if (asciiOnly) return false;
  // Arabic-Indic, extended Arabic-Indic and Devanagari digits.
  return (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9) || (c >= 0x966 && c <= 0x96F);
}

uint32_t miGetUserNativeZeroDigit() { return 0x30; }

bool miIsCurrentKeyBoardRightToLeft() { return false; }

// ---- stripping ----

bool miUCSStrip(uint16_t* u) {
  if (!u) return false;
  return ucsStrip(nativeGet(u), nativeSet(u));
}

bool miUCSStripAll(uint16_t* u) {
  if (!u) return false;
  return ucsStripAll(nativeGet(u), nativeSet(u));
}

bool miStrip(char* s) {
  if (!s) return false;
  if (miIsUCSString(s)) return ucsStrip(pairGet(s), pairSet(s));
  size_t lead = 0;
  while (s[lead] && miIsspace(static_cast<uchar>(s[lead]))) ++lead;
  size_t n = std::strlen(s + lead);
  // The move takes the zero along. For a text of spaces alone lead reaches the end, n is 0 and the
  // answer is false.
  std::memmove(s, s + lead, n + 1);
  while (n > 0 && miIsspace(static_cast<uchar>(s[n - 1]))) --n;
  s[n] = 0;
  return s[0] != 0;
}

bool miStripAll(char* s) {
  if (!s) return false;
  if (miIsUCSString(s)) return ucsStripAll(pairGet(s), pairSet(s));
  size_t r = 0, w = 0;
  // The same limit as in ucsStripAll: after 65535 characters looked at, the rest moves down
  // unchanged.
  long steps = 0;
  while (s[r] && steps < 65535) {
    if (!miIsspace(static_cast<uchar>(s[r]))) s[w++] = s[r];
    ++r;
    ++steps;
  }
  while (s[r]) s[w++] = s[r++];
  s[w] = 0;
  return s[0] != 0;
}

// ---- parsers ----

const char* miSnarf(const char* s, const char* open, const char* close, char* out, size_t max) {
  // Set first, so that a null s or a missing open leaves out empty.
  out[0] = 0;
  if (!s) return nullptr;
  const char* end = s + std::strlen(s);
  const char* p = s;
  if (open && *open) {
    size_t n = miStrlen(open);
    while (*p && miStrncmp(p, open, n) != 0) ++p;
    if (!*p) return nullptr;
    p += n;
    if (p > end) p = end;
  }
  if (close && *close) {
    size_t n = miStrlen(close);
    // On this path out needs max + 1 bytes: up to max characters, then the zero. For a(bc)d with
    // the marks ( and ) and max 10, out gets bc and the answer points at d.
    size_t k = 0;
    while (*p && k < max && miStrncmp(p, close, n) != 0) out[k++] = *p++;
    out[k] = 0;
    // Stopped at the close, or at the limit: the position after the close
    // would be; never past the end of s.
    if (*p == 0) return p;
    const char* after = p + n;
    return after > end ? end : after;
  }
  miStrncpySAFE(out, p, max);
  if (!*p) return p;
  const char* after = p + max;
  return after > end ? end : after;
}

char* miSnarfEntry(const char* s, size_t* pos, bool keepEscapes) {
  while (s[*pos] && miIsspace(static_cast<uchar>(s[*pos]))) ++*pos;
  const char* rest = s + *pos;
  size_t n = std::strlen(rest);
  char* copy = static_cast<char*>(BTSureMalloc(n + 1));
  std::memcpy(copy, rest, n + 1);
  // copy[i] and s[*pos] stand for the same character throughout: dropping one from copy leaves i
  // and steps *pos, keeping one steps both.
  size_t i = 0;
  bool quoted = false;
  // A comma ends the entry only outside quotes, and an unclosed quote runs to the end of s. From
  // "a,b", c the first call gives a,b and leaves *pos behind the second comma; the next gives c.
  while (copy[i] != 0 && (copy[i] != ',' || quoted)) {
    if (copy[i] == '"') {
      quoted = !quoted;
      // strlen counts from the dropped character, one more than what follows it, so the zero moves
      // too.
      std::memmove(copy + i, copy + i + 1, std::strlen(copy + i));
      ++*pos;
    } else if (copy[i] == '\\') {
      if (copy[i + 1] == 0) {
        // A backslash at the very end escapes nothing: it is dropped.
        copy[i] = 0;
        ++*pos;
        break;
      }
      *pos += 2;
      // An escaped comma loses its backslash in either mode; keepEscapes leaves other escapes as
      // two characters.
      if (keepEscapes && copy[i + 1] != ',') {
        i += 2;
      } else {
        std::memmove(copy + i, copy + i + 1, std::strlen(copy + i));
        if (copy[i] == 'n') copy[i] = 10;
        if (copy[i] == 'r') copy[i] = 13;
        ++i;
      }
    } else {
      ++i;
      ++*pos;
    }
  }
  // Steps over the comma so that the next call starts behind it; at the end of s it stays put.
  if (s[*pos] != 0) ++*pos;
  copy[i] = 0;
  while (i > 1 && miIsspace(static_cast<uchar>(copy[i - 1]))) copy[--i] = 0;
  // copy still belongs to this function if the shrink throws; after it the caller owns the block.
  try {
    return static_cast<char*>(BTSureRealloc(copy, i + 1));
  } catch (...) {
    VSFree(copy);
    throw;
  }
}

// Ignores its format and arguments and answers 0, so calls print nothing.
int dbgprintf(const char*, ...) { return 0; }
