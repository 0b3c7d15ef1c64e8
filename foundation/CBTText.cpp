// The host text wrapper: construction, setting and conversion.
#include "foundation/CBTText.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miZStrings.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"

namespace {

// A host-allocated block freed when the scope ends.
struct HostBlock {
  // Used by len to drop a string copy on every way out; copying is disabled because two holders
  // would free the same block.
  void* p = nullptr;
  HostBlock() = default;
  explicit HostBlock(void* block) : p(block) {}
  ~HostBlock() {
    if (p) VSFree(p);
  }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
};

const uint16_t kNoUnits[2] = {0, 0};

inline const char* asEncoding(long arg) { return reinterpret_cast<const char*>(arg); }

// The encoding word of the host-encoding kinds.
const char* kindEncoding(CBTText::encodingType kind, long arg) {
  // Only kHostEncoding looks at arg, which carries an encoding pointer packed into a long; 0
  // selects the user-interface encoding. The other kinds ignore arg.
  switch (kind) {
    case CBTText::kHostEncoding:
      return arg ? asEncoding(arg) : VellViewGetUIEncoding();
    case CBTText::kPDHostEncoding:
      return PDGetHostEncoding();
    default:
      return VellViewGetUIEncoding();
  }
}

inline bool isHostEncodingKind(CBTText::encodingType kind) {
  return kind == CBTText::kHostEncoding || kind == CBTText::kPDHostEncoding || kind == CBTText::kUIEncoding;
}

// Clamps instead of wrapping: where long has 64 bits, 3000000000 becomes 2147483647 rather than a
// negative number. Used for lengths and for the number in set(long).
inline int32_t toLength(long n) { return n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n)); }

}  // namespace

// ---- construction and destruction ----

CBTText::CBTText() {
  // The new text goes through a local and reaches m_text only after the host call succeeded; the
  // other makers of texts here do the same.
  _t_BTTextRec* t = nullptr;
  hostThrowing([&] { t = BTTextNew(); });
  m_text = t;
}

// Duplicates the text, so the caller keeps its own. A null makes no host text, a state isEmpty
// counts as empty and ensure can fill later.
CBTText::CBTText(const _t_BTTextRec* text) {
  if (!text) return;
  _t_BTTextRec* t = nullptr;
  hostThrowing([&] { t = BTTextDup(text); });
  m_text = t;
}

CBTText::CBTText(unsigned long n) {
  _t_BTTextRec* t = nullptr;
  // Host numbers are 32-bit: a larger value stands at the top of the range.
  uint32_t v = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  hostThrowing([&] { t = BTTextNewFromUns32(v); });
  m_text = t;
}

CBTText::CBTText(char c) {
  const char bytes[2] = {c, 0};
  _t_BTTextRec* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromPDText(bytes); });
  m_text = t;
}

// Copies the text only; the string cached by getString stays with the other object.
CBTText::CBTText(const CBTText& other) : CBTText(static_cast<const _t_BTTextRec*>(other.m_text)) {}

CBTText::~CBTText() {
  // A destructor cannot throw: a host that fails to destroy the text keeps it.
  try {
    erase();
  } catch (...) {
    // erase throws before it reaches the cache, so the cached string has to be freed here.
    freeCache();
  }
}

void CBTText::freeCache() const {
  if (m_cache) {
    VSFree(m_cache);
    m_cache = nullptr;
  }
}

// The field is cleared only after the host destroyed the text. If that throws, both the text and
// the cached string are still held, and a later erase can try again.
CBTText& CBTText::erase(bool) {
  if (m_text) {
    _t_BTTextRec* t = m_text;
    hostThrowing([&] { BTTextDestroy(t); });
    m_text = nullptr;
  }
  freeCache();
  return *this;
}

CBTText& CBTText::ensure() {
  if (!m_text) {
    _t_BTTextRec* t = nullptr;
    hostThrowing([&] { t = BTTextNew(); });
    m_text = t;
  }
  return *this;
}

bool CBTText::isEmpty() const {
  if (!m_text) return true;
  uint16_t empty = 0;
  _t_BTTextRec* t = m_text;
  hostThrowing([&] { empty = BTTextIsEmpty(t); });
  return empty != 0;
}

// Ownership passes to the caller, and this object is left without a text. The cached string is not
// touched.
_t_BTTextRec* CBTText::detach() {
  _t_BTTextRec* t = m_text;
  m_text = nullptr;
  return t;
}

// Adopts the given text without duplicating it, so it must not be the text already held: erase
// would destroy it first.
void CBTText::replaceText(_t_BTTextRec* text) {
  erase();
  m_text = text;
}

// ---- setting ----

CBTText& CBTText::set(_t_BTTextRec* const& text) {
  _t_BTTextRec* source = text;  // the reference may name this object's own field
  // Setting the text already held must stop here, because erase would destroy the source before it
  // could be duplicated.
  if (source && source == m_text) return *this;
  erase();
  if (source) {
    _t_BTTextRec* t = nullptr;
    hostThrowing([&] { t = BTTextDup(source); });
    m_text = t;
  }
  return *this;
}

CBTText& CBTText::set(StrIDS id) {
  // Fills the existing host text in place, so unlike the other setters this one keeps the same
  // handle when there already is one.
  ensure();
  _t_BTTextRec* t = m_text;
  hostThrowing([&] { miGetBTText(id, t); });
  return *this;
}

CBTText& CBTText::set(long n) {
  erase();
  _t_BTTextRec* t = nullptr;
  int32_t v = toLength(n);
  hostThrowing([&] { t = BTTextNewFromInt32(v); });
  m_text = t;
  return *this;
}

// A length of 0 means that the units end at a zero unit, not that the text is empty. The old text
// goes first, so the units must not come from this object's own getString.
CBTText& CBTText::set(const unsigned short* units, long length, short format) {
  erase();
  const uint16_t* u = units ? units : kNoUnits;
  int32_t n = toLength(length);
  _t_BTTextRec* t = nullptr;
  hostThrowing([&] { t = n == 0 ? BTTextNewFromUnicode(u, format) : BTTextNewFromSizedUnicode(units, format, n); });
  m_text = t;
  return *this;
}

CBTText& CBTText::set(const char* bytes, encodingType kind, long arg) {
  // Tested before erase, so without the host's extra calls the object keeps its earlier text.
  if (gBTExtraVersion == 0 || !gBTExtraHFT) return *this;
  erase();
  const char* b = bytes ? bytes : "";
  _t_BTTextRec* t = nullptr;
  hostThrowing([&] {
    if (kind == kScriptText) {
      t = BTTextNewFromScriptBytes(b, static_cast<int32_t>(arg));
    } else if (isHostEncodingKind(kind)) {
      t = BTTextNewFromHostBytes(b, kindEncoding(kind, arg));
    } else if (kind == kUnicode) {
      t = BTTextNewFromUnicode(bytes ? reinterpret_cast<const uint16_t*>(bytes) : kNoUnits,
                               static_cast<int16_t>(arg));
    } else {
      t = BTTextNewFromPDText(b);
    }
  });
  m_text = t;
  return *this;
}

CBTText& CBTText::set(const char* bytes, long length, encodingType kind, long arg) {
  erase();
  // Here a length of 0 goes to the host as a real length, unlike in the 16-bit overload. Null
  // bytes are replaced only when the length is 0 too.
  const char* b = (bytes || length != 0) ? bytes : "";
  int32_t n = toLength(length);
  _t_BTTextRec* t = nullptr;
  hostThrowing([&] {
    if (kind == kScriptText) {
      t = BTTextNewFromSizedScriptBytes(b, n, static_cast<int32_t>(arg));
    } else if (isHostEncodingKind(kind)) {
      t = BTTextNewFromSizedHostBytes(b, n, kindEncoding(kind, arg));
    } else if (kind == kUnicode) {
      t = BTTextNewFromSizedUnicode(bytes || length != 0 ? reinterpret_cast<const uint16_t*>(bytes) : kNoUnits,
                                    static_cast<int16_t>(arg), n);
    } else {
      t = BTTextNewFromSizedPDText(b, n);
    }
  });
  m_text = t;
  return *this;
}

// ---- conversion out ----

char* CBTText::getStringCopy(long* length, encodingType kind, long arg) const {
  // Set first, so every early return reports 0. An empty text gives null rather than an empty
  // string; any other result is a block the caller must free with VSFree.
  if (length) *length = 0;
  if (isEmpty()) return nullptr;
  if (kind < kPDText || kind > kUnicodeWithBOM) return nullptr;
  _t_BTTextRec* t = m_text;
  char* result = nullptr;
  long n = 0;
  hostThrowing([&] {
    switch (kind) {
      case kPDText: {
        int32_t len = 0;
        result = BTTextGetPDTextCopy(t, &len);
        n = len;
        break;
      }
      case kScriptText:
        result = BTTextGetScriptBytesCopy(t, static_cast<int32_t>(arg));
        if (result) n = static_cast<long>(std::strlen(result));
        break;
      case kHostEncoding:
      case kPDHostEncoding:
      case kUIEncoding:
        result = BTTextGetHostBytesCopy(t, kindEncoding(kind, arg));
        if (result) n = static_cast<long>(std::strlen(result));
        break;
      case kUnicode: {
        int16_t format = static_cast<int16_t>(arg);
        result = static_cast<char*>(BTTextGetUnicodeCopy(t, format));
        if (result) {
          // The length is in bytes for every kind: format 2 is counted up to its first zero byte,
          // other formats as two bytes per unit, so three units give 6.
          n = format == 2 ? static_cast<long>(std::strlen(result))
                          : static_cast<long>(utf16bytelen(reinterpret_cast<const unsigned short*>(result)));
        }
        break;
      }
      case kUnicodeWithBOM: {
        char* u = static_cast<char*>(BTTextGetUnicodeCopy(t, 0));
        if (!u) break;
        // Looks for a pair of zero bytes at even positions, since one zero byte can be half of an
        // ordinary unit. "Hi" has 4 bytes: the block takes 8, with the mark in front and two zeros
        // behind, and the reported length is 6.
        size_t units = 0;
        while (u[2 * units] != 0 || u[2 * units + 1] != 0) ++units;
        size_t bytes = 2 * units;
        char* block = static_cast<char*>(VSMalloc(bytes + 4));
        if (block) {
          block[0] = static_cast<char>(0xFE);
          block[1] = static_cast<char>(0xFF);
          std::memcpy(block + 2, u, bytes);
          block[bytes + 2] = 0;
          block[bytes + 3] = 0;
          result = block;
          n = static_cast<long>(bytes + 2);
        }
        VSFree(u);
        break;
      }
    }
  });
  if (length) *length = result ? n : 0;
  return result;
}

// Returns a borrowed pointer that the caller must not free. A kPDText result lives in this
// object's cache until the next kPDText call or erase; the other kinds hand on the host's own
// pointer. kUnicodeWithBOM is refused, as it exists only as a copy.
const char* CBTText::getString(long* length, encodingType kind, long arg) const {
  if (length) *length = 0;
  if (isEmpty()) return nullptr;
  if (kind < kPDText || kind >= kUnicodeWithBOM) return nullptr;
  _t_BTTextRec* t = m_text;
  const char* result = nullptr;
  char* copy = nullptr;
  long n = 0;
  hostThrowing([&] {
    switch (kind) {
      case kPDText: {
        int32_t len = 0;
        copy = BTTextGetPDTextCopy(t, &len);
        n = len;
        break;
      }
      case kScriptText:
        result = BTTextGetScriptBytes(t, static_cast<int32_t>(arg));
        if (result) n = static_cast<long>(std::strlen(result));
        break;
      case kUnicode: {
        const uint16_t* u = BTTextGetUnicode(t);
        result = reinterpret_cast<const char*>(u);
        if (u) n = static_cast<long>(utf16bytelen(u));
        break;
      }
      default:
        result = BTTextGetHostBytes(t, kindEncoding(kind, arg));
        if (result) n = static_cast<long>(std::strlen(result));
        break;
    }
  });
  // The cache is exchanged only after the host call returned, so a throw leaves the earlier string
  // valid.
  if (kind == kPDText) {
    // The earlier cached string ends here.
    freeCache();
    m_cache = copy;
    result = copy;
  }
  if (length) *length = result ? n : 0;
  return result;
}

// Measures by making a full copy and freeing it, so it costs as much as the conversion. The result
// is in bytes, without the terminator.
long CBTText::len(encodingType kind, long arg) const {
  long n = 0;
  HostBlock copy(getStringCopy(&n, kind, arg));
  return copy.p ? n : 0;
}

// For kHostEncoding the result is a pointer packed into a long, in the form kindEncoding unpacks;
// it is not a number to compare or store.
long CBTText::getDefaultFormat(encodingType kind) {
  if (kind == kUnicode) return 1;
  if (kind != kHostEncoding) return 0;
  const char* enc = nullptr;
  hostThrowing([&] { enc = VellViewGetUIEncoding(); });
  return reinterpret_cast<long>(enc);
}

BTAtom CBTText::getBTAtom() const {
  if (isEmpty()) return kNullAtom;
  const char* s = getString(nullptr, kUIEncoding, 0);
  if (!s) return kNullAtom;
  return CoreAtomFromString(s);
}

long CBTText::getBestEncoding() const {
  if (isEmpty()) return 0;
  _t_BTTextRec* t = m_text;
  int32_t best = 0;
  hostThrowing([&] { best = BTTextGetBestEncoding(t, PDGetHostEncoding()); });
  return best;
}

// ---- 16-bit string helpers ----

size_t utf16len(const unsigned short* s) {
  // Counts units, not characters: a surrogate pair counts as 2. Null counts as 0.
  size_t n = 0;
  if (s) {
    while (s[n]) ++n;
  }
  return n;
}

size_t utf16bytelen(const unsigned short* s) { return s ? 2 * utf16len(s) : 0; }

const unsigned short* utf16strstr(const unsigned short* s, const unsigned short* t) {
  if (!s || !t) return nullptr;
  // An empty pattern matches at the start, even in an empty string.
  if (!t[0]) return s;
  for (const unsigned short* p = s; *p; ++p) {
    // The comparison cannot run past the end of s: its zero unit differs from any pattern unit
    // still to be matched.
    size_t k = 0;
    while (t[k] && p[k] == t[k]) ++k;
    if (!t[k]) return p;
  }
  return nullptr;
}

// Keeps the low byte only, so 0x0141 comes out as 0x41; the result is exact just for units up to
// 0xFF.
int utf16tomb(char* out, unsigned short unit) {
  if (!out) return 0;
  *out = static_cast<char>(unit & 0xFF);
  return 1;
}

// The limit counts bytes without the terminator, so out needs limit + 1 bytes: with limit 3, "abc"
// is written in full and its zero lands in out[3].
size_t utf16tombs(char* out, const unsigned short* s, unsigned int limit) {
  if (!out || !s) return 0;
  size_t count = 0;
  for (size_t i = 0; s[i]; ++i) {
    if (count + 1 > limit) return count;  // cut: no terminator
    count += static_cast<size_t>(utf16tomb(out + count, s[i]));
  }
  out[count] = 0;
  return count;
}

int unix_wtoi(const unsigned short* s) {
  if (!s) return 0;
  // Two bytes per unit is more than the one that utf16tombs writes, so the text is never cut: "42"
  // gets 5 bytes, a limit of 4, and uses 2.
  size_t size = utf16bytelen(s) + 1;
  char* buffer = static_cast<char*>(std::malloc(size));
  if (!buffer) return 0;
  size_t n = utf16tombs(buffer, s, static_cast<unsigned int>(size - 1));
  buffer[n] = 0;
  int v = std::atoi(buffer);
  std::free(buffer);
  return v;
}

int unix_wtoi(const wchar_t* s) {
  if (!s) return 0;
  // The first call only measures. It fails when a character has no form in the current C locale,
  // and the answer is then 0, the same as for text that is no number.
  size_t n = std::wcstombs(nullptr, s, 0);
  if (n == static_cast<size_t>(-1)) return 0;
  char* buffer = static_cast<char*>(std::malloc(n + 1));
  if (!buffer) return 0;
  size_t written = std::wcstombs(buffer, s, n + 1);
  buffer[written == static_cast<size_t>(-1) ? 0 : (written < n ? written : n)] = 0;
  int v = std::atoi(buffer);
  std::free(buffer);
  return v;
}
