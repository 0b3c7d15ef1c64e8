// The host text wrapper: editing, comparing, searching and parsing.
#include <cstring>

#include "foundation/CBTText.h"
#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/VellSupport.h"

// The closing 0 stops the scan in IsValidZeroDigit, so a new zero digit has to go before it.
const uint32_t ucZeroDigits[] = {0x30,  0x660, 0x6F0, 0x966, 0x9E6, 0xA66,  0xAE6,  0xB66,  0xBE6,  0xC66, 0xCE6,
                                 0xD66, 0xE50, 0xED0, 0xF20, 0x1040, 0x1368, 0x17E0, 0x1810, 0xFF10, 0};

namespace {

// Frees a host block with VSFree when the scope ends, also when an exception passes through.
// Copying is barred because two owners would free the block twice.
struct HostBlock {
  void* p = nullptr;
  explicit HostBlock(void* block) : p(block) {}
  ~HostBlock() {
    if (p) VSFree(p);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
};

// Scripts whose digits are taken to have no zero: their range starts one up.
inline bool zerolessScript(unsigned long digit) { return digit == 0x1368 || digit == 0xBE6; }

// Turns a raise into btraise_error. The handle is not checked here, so callers test for a missing
// text first.
const uint16_t* unitsOf(_t_BTTextRec* t) {
  const uint16_t* u = nullptr;
  hostThrowing([&] { u = BTTextGetUnicode(t); });
  return u;
}

}  // namespace

bool IsValidZeroDigit(unsigned long digit) {
  if (digit == 0) return false;
  for (const uint32_t* z = ucZeroDigits; *z; ++z) {
    if (*z == digit) return true;
  }
  return false;
}

// A null or empty operand changes nothing and does not even create a host text. When this object
// has none, it takes a duplicate, so the operand keeps its own handle.
CBTText& CBTText::operator+=(const _t_BTTextRec* other) {
  if (!other) return *this;
  _t_BTTextRec* mine = m_text;
  _t_BTTextRec* made = nullptr;
  hostThrowing([&] {
    if (BTTextIsEmpty(other)) return;
    if (!mine) {
      made = BTTextDup(other);
    } else {
      BTTextCat(mine, other);
    }
  });
  if (made) m_text = made;
  return *this;
}

CBTText CBTText::operator+(_t_BTTextRec* const& other) const {
  CBTText sum(*this);
  sum += other;
  return sum;
}

CBTText& CBTText::appendInt32(long n) {
  CBTText number(static_cast<const _t_BTTextRec*>(nullptr));
  number.set(n);
  return *this += number.m_text;
}

// Radix 10 is the unsigned decimal text; 2 to 36 give the unsigned digits of
// that radix; any other radix falls back to decimal.
CBTText& CBTText::appendUns32(unsigned long n, short radix) {
  if (radix == 10 || radix < 2 || radix > 36) {
    CBTText number(n);
    return *this += number.m_text;
  }
  // The value is cut to 32 bits below, so the longest result is 32 binary digits plus the NUL,
  // which fits.
  char digits[40];
  char* p = digits + sizeof digits;
  *--p = 0;
  uint32_t v = static_cast<uint32_t>(n);
  // Digits are written from the end backwards: 255 in radix 16 stores 'f', leaves 15, stores 'f'
  // again and stops at 0, giving "ff". Testing after the body lets 0 produce "0".
  do {
    *--p = "0123456789abcdefghijklmnopqrstuvwxyz"[v % static_cast<uint32_t>(radix)];
    v /= static_cast<uint32_t>(radix);
  } while (v);
  CBTText number(static_cast<const _t_BTTextRec*>(nullptr));
  number.set(p, kPDText, 0);
  return *this += number.m_text;
}

// A missing host text sorts before any present one and equals another missing one, so the host is
// only asked when both exist.
int CBTText::compare(_t_BTTextRec* const& other) const {
  if (!m_text) return other ? -1 : 0;
  if (!other) return 1;
  int32_t r = 0;
  _t_BTTextRec* mine = m_text;
  _t_BTTextRec* theirs = other;
  hostThrowing([&] { r = BTTextCompare(mine, theirs); });
  return r;
}

int CBTText::compareCaseSensitive(_t_BTTextRec* const& other) const {
  if (!m_text) return other ? -1 : 0;
  if (!other) return 1;
  int32_t r = 0;
  _t_BTTextRec* mine = m_text;
  _t_BTTextRec* theirs = other;
  hostThrowing([&] { r = BTTextCompareCaseSensitive(mine, theirs); });
  return r;
}

// The result counts 16-bit units from the start, not bytes as the positions of snarf do. It is -1
// when either text is missing or there is no match.
long CBTText::find(_t_BTTextRec* const& other) const {
  if (!m_text || !other) return -1;
  const uint16_t* a = nullptr;
  const uint16_t* b = nullptr;
  _t_BTTextRec* mine = m_text;
  _t_BTTextRec* theirs = other;
  hostThrowing([&] {
    a = BTTextGetUnicode(mine);
    b = BTTextGetUnicode(theirs);
  });
  if (!a || !b) return -1;
  const unsigned short* hit = utf16strstr(a, b);
  return hit ? static_cast<long>(hit - a) : -1;
}

void CBTText::makeEmpty() const {
  if (!m_text) return;
  _t_BTTextRec* t = m_text;
  hostThrowing([&] { BTTextMakeEmpty(t); });
}

// Converts to a PDF text string and looks at its first two bytes: FE FF shows that PDFDocEncoding
// could not hold the text and UTF-16BE was used. A text that yields no bytes counts as encodable.
bool CBTText::canPDEncode() const {
  long n = 0;
  HostBlock copy(getStringCopy(&n, kPDText, 0));
  const auto* b = static_cast<const unsigned char*>(copy.p);
  return !(b && n > 1 && b[0] == 0xFE && b[1] == 0xFF);
}

CBTText& CBTText::replace(const CBTText& find, const CBTText& replacement) {
  if (!m_text || !find.m_text) return *this;
  // Without a host text the replacement stands for the empty text.
  CBTText empty(static_cast<const _t_BTTextRec*>(nullptr));
  if (!replacement.m_text) empty.ensure();
  _t_BTTextRec* t = m_text;
  _t_BTTextRec* f = find.m_text;
  _t_BTTextRec* r = replacement.m_text ? replacement.m_text : empty.m_text;
  hostThrowing([&] { BTTextReplace(t, f, r); });
  return *this;
}

CBTText& CBTText::replace(const char* pattern, const CBTText& replacement) {
  if (!m_text || !pattern) return *this;
  CBTText empty(static_cast<const _t_BTTextRec*>(nullptr));
  if (!replacement.m_text) empty.ensure();
  _t_BTTextRec* t = m_text;
  _t_BTTextRec* r = replacement.m_text ? replacement.m_text : empty.m_text;
  hostThrowing([&] { BTTextReplaceBytes(t, pattern, r); });
  return *this;
}

// Moves each digit by the distance between the two zeros: from 0x30 to 0x660, '7' (0x37) becomes
// 0x667. Unless both arguments are listed zero digits and differ, the text is left alone.
void CBTText::replaceDigits(unsigned long from, unsigned long to) {
  if (!m_text || from == to || !IsValidZeroDigit(from) || !IsValidZeroDigit(to)) return;
  long n = 0;
  // Format 1 gives units in host order, so they can be compared as plain uint16_t values. The
  // length comes back in bytes, hence n / 2 in the loop.
  HostBlock copy(getStringCopy(&n, kUnicode, 1));
  if (!copy.p || n == 0) return;
  auto* u = static_cast<uint16_t*>(copy.p);
  const uint16_t zero = static_cast<uint16_t>(from);
  const uint16_t lo = static_cast<uint16_t>(zerolessScript(from) ? from + 1 : from);
  const uint16_t hi = static_cast<uint16_t>(from + 9);
  // A target script without a zero gets the ASCII one: "10" going from 0x30 to 0xBE6 becomes 0xBE7
  // followed by an unchanged 0x30.
  const uint16_t targetZero = static_cast<uint16_t>(zerolessScript(to) ? 0x30 : to);
  // The shift wraps modulo 0x10000, which makes downward moves work: from 0x660 to 0x30 it is
  // 0xF9D0, and 0x667 plus that wraps to 0x37.
  const uint16_t shift = static_cast<uint16_t>(to - from);
  for (long i = 0; i < n / 2; ++i) {
    if (u[i] == zero) {
      u[i] = targetZero;
    } else if (u[i] >= lo && u[i] <= hi) {
      u[i] = static_cast<uint16_t>(u[i] + shift);
    }
  }
  set(u, n, 1);
}

// Strips the copied units in place and stores them back as a 0-terminated string, because the byte
// count of the copy no longer holds. If nothing is left, the text is erased.
void CBTText::stripSpaces(bool all) {
  if (!m_text) return;
  HostBlock copy(getStringCopy(nullptr, kUnicode, 1));
  auto* u = static_cast<uint16_t*>(copy.p);
  bool left = all ? miUCSStripAll(u) : miUCSStrip(u);
  if (left) {
    set(u, 0, 1);
  } else {
    erase();
  }
}

// Takes the field between open and close and returns the byte offset just past close. In "a(b)c"
// from 0 with "(" and ")", the field is "b" and the result 8, where the next call can go on. An
// empty or unfound close takes the rest and returns the full length. A bad start or unfound open
// returns 0 and leaves out without a text.
long CBTText::snarf(long start, const CBTText& open, const CBTText& close, CBTText& out) const {
  // The field is made aside: out may be this text or a delimiter.
  CBTText field(static_cast<const _t_BTTextRec*>(nullptr));
  long result = 0;
  long n = len(kUnicode, 1);
  // Positions are byte offsets of whole units inside the text.
  if (n > 0 && start >= 0 && n > start && start % 2 == 0) {
    // These units are kept by the host, so this text must not change until the field has been
    // copied.
    const auto* base = reinterpret_cast<const uint16_t*>(getString(nullptr, kUnicode, 1));
    const uint16_t* p = base + start / 2;
    bool found = true;
    if (!open.isEmpty()) {
      const uint16_t* o = unitsOf(open.m_text);
      const uint16_t* hit = nullptr;
      hostThrowing([&] { hit = CTUnicodeStrstr(p, o); });
      if (!hit) {
        found = false;
      } else {
        p = hit + utf16len(o);
      }
    }
    if (found) {
      const uint16_t* q = nullptr;
      size_t closeBytes = 0;
      if (!close.isEmpty()) {
        const uint16_t* c = unitsOf(close.m_text);
        closeBytes = utf16bytelen(c);
        hostThrowing([&] { q = CTUnicodeStrstr(p, c); });
      }
      if (q) {
        field.set(reinterpret_cast<const char*>(p), static_cast<long>(2 * (q - p)), kUnicode, 1);
        result = static_cast<long>(2 * (q - base) + closeBytes);
      } else {
        field.set(reinterpret_cast<const char*>(p), static_cast<long>(n - 2 * (p - base)), kUnicode, 1);
        result = n;
      }
    }
  }
  out.erase();
  // detach leaves field without a handle, so its destructor does not destroy the text that out now
  // owns.
  out.m_text = field.detach();
  return result;
}

// Reads one comma-separated entry at byte offset *pos and moves *pos past the comma. With a, "b,c"
// ,d the first call from 0 gives a and sets 4, the second gives b,c and sets 20. An empty entry
// returns false although *pos has advanced, so false alone does not mean the end. An odd or too
// large *pos stays as it is.
bool CBTText::snarfEntry(unsigned long* pos, CBTText& out, unsigned short) {
  CBTText entry(static_cast<const _t_BTTextRec*>(nullptr));
  bool result = false;
  const uint16_t* u = m_text ? unitsOf(m_text) : nullptr;
  unsigned long n = static_cast<unsigned long>(utf16bytelen(u));
  if (pos && n > 0 && n > *pos && *pos % 2 == 0) {
    miVector<uint16_t> units;
    size_t i = *pos / 2;
    while (u[i] && miUCSIsSpace(u[i])) ++i;
    bool quoted = false;
    while (u[i] && (u[i] != ',' || quoted)) {
      // Quotes are dropped from the entry and only switch whether a comma ends it. An unclosed
      // quote therefore runs to the end of the text.
      if (u[i] == '"') {
        quoted = !quoted;
      } else if (u[i] == '\\') {
        // The escaped unit is kept; a backslash at the very end escapes nothing.
        if (!u[i + 1]) {
          ++i;
          break;
        }
        ++i;
        units.push_back(u[i] == 'n' ? 10 : (u[i] == 'r' ? 13 : u[i]));
      } else {
        units.push_back(u[i]);
      }
      ++i;
    }
    *pos = static_cast<unsigned long>(2 * i + (u[i] ? 2 : 0));
    // Trimming stops at one unit, so an entry of two quoted spaces comes out as a single space
    // rather than empty.
    size_t k = units.size();
    while (k > 1 && miUCSIsSpace(units[k - 1])) --k;
    units.resize(k);
    // For an empty entry the length passed is 0, which makes set read up to a 0 unit, so this
    // terminator must be there. It is not part of the 2 * k bytes.
    units.push_back(0);
    entry.set(units.data(), static_cast<long>(2 * k), 1);
    result = entry.len(kPDText, 0) != 0;
  }
  out.erase();
  out.m_text = entry.detach();
  return result;
}

int32_t CBTText::valueAsBTInt32() const {
  if (!m_text) return 0;
  return unix_wtoi(unitsOf(m_text));
}

// Turns CR, LF and either pair of the two into one LF. The units 13 10 13 13 become 10 10 10: the
// first two form a pair, while equal neighbours are separate line ends.
void CBTText::normalizeEndOfLineFast() {
  if (!m_text) return;
  const uint16_t* u = unitsOf(m_text);
  if (!u) return;
  size_t count = utf16len(u);
  // The output never grows beyond the input, so count units plus the terminator are enough.
  HostBlock block(VSMalloc(2 * count + 2));
  if (!block.p) return;  // without memory the text stays as it is
  auto* out = static_cast<uint16_t*>(block.p);
  size_t w = 0;
  for (size_t i = 0; i < count; ++i) {
    uint16_t c = u[i];
    if (c == 13 || c == 10) {
      out[w++] = 10;
      // At the last unit this reads the terminating 0, which is no line end, so the index stays in
      // range.
      uint16_t next = u[i + 1];
      if ((next == 13 || next == 10) && next != c) ++i;
    } else {
      out[w++] = c;
    }
  }
  out[w] = 0;
  _t_BTTextRec* t = m_text;
  int32_t bytes = static_cast<int32_t>(2 * w);
  hostThrowing([&] { BTTextSetUnicode(t, out, 1, bytes); });
}

// Counts UTF-16 units, so a character stored as a surrogate pair counts as two.
unsigned long CBTText::charLen() const {
  if (!m_text) return 0;
  return static_cast<unsigned long>(utf16len(BTTextGetUnicode(m_text)));
}

// An index past the end gives 0. Each call measures the text again, which makes a loop over a long
// text costly.
unsigned short CBTText::operator[](unsigned long i) const {
  if (!m_text) return 0;
  const uint16_t* u = BTTextGetUnicode(m_text);
  if (!u) return 0;
  return i < utf16len(u) ? u[i] : 0;
}
