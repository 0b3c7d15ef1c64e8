// The text slots of BTExtra, and CoreTool 9 (a 16-bit substring search).
//
// Texts hold UTF-16 with a language and a country. Borrowed forms are kept
// per text and per kind until the text changes. Host-allocated results come
// from the host allocator and end with two zero bytes (three after an odd
// number of 8-bit bytes), so that any reader, 8-bit or 16-bit, finds its end.
#include <cstring>
#include <string>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "host/Host.h"
#include "host/text/HostText.h"
#include "host/text/TextRec.h"

namespace host {
namespace text {
namespace {

// Slots that must refuse a bad handle go through here. TextRec::from throws for null or a
// destroyed text, so callers use the result without testing it.
TextRec* rec(const BTText* t) { return TextRec::from(t); }

// Copies n bytes into a block from the host allocator and puts the zeros behind them. An empty
// text still gets a block holding just the zeros, so null never stands for empty; a failed
// allocation raises instead.
char* hostCopy(const void* data, size_t n, size_t zeros) {
  char* p = static_cast<char*>(host::alloc(n + zeros));
  if (!p) throw Raise{kHostErrNoMemory};
  // Skipped for no bytes, where data need not point at anything.
  if (n) std::memcpy(p, data, n);
  std::memset(p + n, 0, zeros);
  return p;
}

// The zeros make the whole block an even number of bytes. Three bytes get three zeros and four
// bytes get two, six in both cases, so a 16-bit reader meets a full zero unit at an even offset.
char* hostCopy8(const std::string& s) { return hostCopy(s.data(), s.size(), 2 + s.size() % 2); }

// Null is accepted with length 0 and means an empty input. Callers run this before they cast the
// length to size_t, where a negative value would turn into a huge one.
void checkLength(const void* p, int32_t length) {
  if (length < 0 || (!p && length > 0)) throw Raise{kBTTextErrBadArgument};
}

// The byte length of a NUL-terminated PDF text string: to the 00 00 pair
// behind an FE FF mark, else to the first NUL.
size_t pdTextLength(const char* bytes) {
  // Plain char may be signed, and then a byte FE would not compare equal to 0xFE.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // The second byte is read only after a first byte of FE, so an empty string is not read past its
  // NUL.
  if (p[0] == 0xFE && p[1] == 0xFF) {
    // Steps by whole units, so zeros of two neighbouring units do not end the text. In FE FF 01 00
    // 00 41 00 00 the pairs are 01 00, 00 41 and 00 00, and the length is 6, with the mark but
    // without the end pair.
    size_t i = 2;
    while (p[i] != 0 || p[i + 1] != 0) i += 2;
    return i;
  }
  return std::strlen(bytes);
}

// Turns caller units into host-order UTF-16. With sized set, byteLength bounds the read and zeros
// inside are kept; without it, the first zero unit (or NUL for UTF-8) ends the text. The format is
// checked before the null test, so a bad format raises even for null units.
std::u16string readUnits(const uint16_t* units, int16_t format, bool sized, int32_t byteLength) {
  if (sized) checkLength(units, byteLength);
  if (format < 0 || format > 2) throw Raise{kBTTextErrBadEncoding};
  std::u16string out;
  if (!units) return out;
  const auto* b = reinterpret_cast<const unsigned char*>(units);
  if (format == kBTUnicodeUTF8) {
    size_t n = sized ? static_cast<size_t>(byteLength) : std::strlen(reinterpret_cast<const char*>(b));
    return fromUTF8(reinterpret_cast<const char*>(b), n);
  }
  // Read byte-wise: callers may hand over units at any address.
  auto unitAt = [&](size_t i) -> char16_t {
    // The bytes 20 AC give 0x20AC, whatever the byte order of the host.
    if (format == kBTUnicodeBigEndian) return static_cast<char16_t>((b[2 * i] << 8) | b[2 * i + 1]);
    char16_t u;
    std::memcpy(&u, b + 2 * i, 2);
    return u;
  };
  size_t count = 0;
  if (sized) {
    // An odd last byte is left out: 5 bytes make 2 units.
    count = static_cast<size_t>(byteLength) / 2;
  } else {
    while (unitAt(count) != 0) ++count;
  }
  out.resize(count);
  for (size_t i = 0; i < count; ++i) out[i] = unitAt(i);
  return out;
}

// Shared by the sized and the NUL-terminated constructor. Language and country come out of the
// decoding and are stored even when they stay 0. The source bytes are kept last, on the finished
// text.
BTText* makeFromPDText(const char* bytes, size_t length) {
  uint16_t lang = 0, ctry = 0;
  std::u16string u = decodePDText(bytes, length, &lang, &ctry);
  BTText* t = make(std::move(u));
  setLanguage(t, lang);
  setCountry(t, ctry);
  rec(t)->keepPDSource(bytes, length);
  return t;
}

// Widens char by char, which is right for ASCII alone; it is used here for the digits and the
// minus sign of numbers.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Replaces from left to right without looking into what was already replaced. With "aa" to "a",
// the text "aaa" becomes "aa": one hit at 0, then the remaining "a" is appended.
void replaceAll(std::u16string& s, const std::u16string& find, const std::u16string& repl) {
  // An empty pattern matches at each position without moving pos, so the loop below would not end.
  if (find.empty()) return;
  std::u16string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(find, pos);
    if (hit == std::u16string::npos) break;
    out.append(s, pos, hit - pos);
    out += repl;
    pos = hit + find.size();
  }
  // A hit moves pos by at least one unit, so 0 means there was none and s stays untouched.
  if (pos == 0) return;
  out.append(s, pos, std::u16string::npos);
  s = std::move(out);
}

int32_t sign(long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// ---- slot implementations ----

BTText* btNew() { return make(); }

BTText* btNewFromUnicode(const uint16_t* units, int16_t format) { return make(readUnits(units, format, false, 0)); }

BTText* btNewFromSizedUnicode(const uint16_t* units, int16_t format, int32_t byteLength) {
  return make(readUnits(units, format, true, byteLength));
}

// Null bytes make an empty text. The same holds for the script form below, which only maps the
// script to an encoding first.
BTText* btNewFromHostBytes(const char* bytes, const char* encoding) {
  return make(decodeBytes(bytes ? bytes : "", bytes ? std::strlen(bytes) : 0, encoding));
}

BTText* btNewFromSizedHostBytes(const char* bytes, int32_t length, const char* encoding) {
  checkLength(bytes, length);
  return make(decodeBytes(bytes ? bytes : "", static_cast<size_t>(length), encoding));
}

BTText* btNewFromScriptBytes(const char* bytes, int32_t script) {
  return btNewFromHostBytes(bytes, scriptEncoding(script));
}

BTText* btNewFromSizedScriptBytes(const char* bytes, int32_t length, int32_t script) {
  return btNewFromSizedHostBytes(bytes, length, scriptEncoding(script));
}

BTText* btNewFromPDText(const char* bytes) { return makeFromPDText(bytes ? bytes : "", bytes ? pdTextLength(bytes) : 0); }

BTText* btNewFromSizedPDText(const char* bytes, int32_t length) {
  checkLength(bytes, length);
  return makeFromPDText(bytes ? bytes : "", static_cast<size_t>(length));
}

void btDestroy(BTText* text) {
  if (text) destroy(text);
}

void btSetUnicode(BTText* text, const uint16_t* units, int16_t format, int32_t byteLength) {
  TextRec* r = rec(text);
  // readUnits raises before the assignment, so a bad format or length leaves the old contents and
  // borrowed forms in place. Language and country are not touched.
  r->units = readUnits(units, format, true, byteLength);
  r->changed();
}

void btSetHostBytes(BTText* text, const char* bytes, const char* encoding) {
  TextRec* r = rec(text);
  // Decoded into a local first, so the text changes only once the decoding has come back.
  std::u16string u = decodeBytes(bytes ? bytes : "", bytes ? std::strlen(bytes) : 0, encoding);
  r->units = std::move(u);
  r->changed();
}

const uint16_t* btGetUnicode(const BTText* text) {
  TextRec* r = rec(text);
  // The form is built at the first request and the same pointer is answered until changed() drops
  // it. The handle is const, yet this writes to the record.
  if (!r->unitsForm) {
    size_t n = r->units.size();
    r->unitsForm.reset(new char16_t[n + 1]);
    std::memcpy(r->unitsForm.get(), r->units.data(), n * 2);
    r->unitsForm[n] = 0;
  }
  return reinterpret_cast<const uint16_t*>(r->unitsForm.get());
}

void* btGetUnicodeCopy(const BTText* text, int16_t format) {
  TextRec* r = rec(text);
  if (format == kBTUnicodeUTF8) return hostCopy8(toUTF8(r->units));
  if (format != kBTUnicodeBigEndian && format != kBTUnicodeHostOrder) throw Raise{kBTTextErrBadEncoding};
  // Assembled as bytes, so big-endian output does not depend on the host's order.
  std::string bytes(r->units.size() * 2, '\0');
  for (size_t i = 0; i < r->units.size(); ++i) {
    char16_t u = r->units[i];
    if (format == kBTUnicodeBigEndian) {
      bytes[2 * i] = static_cast<char>(u >> 8);
      bytes[2 * i + 1] = static_cast<char>(u & 0xFF);
    } else {
      std::memcpy(&bytes[2 * i], &u, 2);
    }
  }
  return hostCopy(bytes.data(), bytes.size(), 2);
}

// Fills an empty slot from make() and answers its pointer; a filled slot is answered without
// calling make. The slot is a reference into one of the record's maps, which stays valid when
// other keys are added. Since make() runs before the slot is set, an exception from it leaves the
// slot empty for the next try.
template <class Make>
const char* borrowed8(std::unique_ptr<char[]>& slot, Make make) {
  if (!slot) {
    std::string bytes = make();
    size_t zeros = 2 + bytes.size() % 2;
    slot.reset(new char[bytes.size() + zeros]);
    std::memcpy(slot.get(), bytes.data(), bytes.size());
    std::memset(slot.get() + bytes.size(), 0, zeros);
  }
  return slot.get();
}

const char* btGetHostBytes(const BTText* text, const char* encoding) {
  TextRec* r = rec(text);
  // Tested before the lookup, because hostForms[encoding] adds an entry for whatever name it is
  // given.
  if (!knownEncoding(encoding)) throw Raise{kBTTextErrBadEncoding};
  return borrowed8(r->hostForms[encoding], [&] { return encodeBytes(r->units, encoding); });
}

char* btGetHostBytesCopy(const BTText* text, const char* encoding) {
  return hostCopy8(encodeBytes(rec(text)->units, encoding));
}

const char* btGetScriptBytes(const BTText* text, int32_t script) {
  TextRec* r = rec(text);
  return borrowed8(r->scriptForms[script], [&] { return encodeBytes(r->units, scriptEncoding(script)); });
}

char* btGetScriptBytesCopy(const BTText* text, int32_t script) {
  return hostCopy8(encodeBytes(rec(text)->units, scriptEncoding(script)));
}

// Kept source bytes win over a fresh encoding, so a text made from UTF-16 comes back byte for
// byte. The length reported leaves out the closing zeros, and a caller that does not need it may
// pass null.
char* btGetPDTextCopy(const BTText* text, int32_t* length) {
  TextRec* r = rec(text);
  std::string bytes = r->pdSource.empty() ? encodePDText(r->units) : r->pdSource;
  char* p = hostCopy8(bytes);
  if (length) *length = static_cast<int32_t>(bytes.size());
  return p;
}

// 0: PDFDocEncoding holds the text; 1: the given encoding does; 2: only Unicode.
int32_t btGetBestEncoding(const BTText* text, const char* encoding) {
  TextRec* r = rec(text);
  // Asked first, so 0 is answered even when the given encoding could hold the text as well.
  if (pdfDocEncodable(r->units)) return 0;
  bool lossless = false;
  encodeBytes(r->units, encoding, &lossless);
  return lossless ? 1 : 2;
}

void btSetCountry(BTText* text, uint16_t country) {
  // A dead handle is ignored here and in btSetLanguage; both are registered with
  // HOST_SLOT_NORAISE, unlike the slots that call rec().
  if (isLive(text)) setCountry(text, country);
}

void btSetLanguage(BTText* text, uint16_t language) {
  if (isLive(text)) setLanguage(text, language);
}

void btCat(BTText* text, const BTText* other) {
  TextRec* r = rec(text);
  std::u16string tail = rec(other)->units;  // a copy: other may be text itself
  r->units += tail;
  r->changed();
}

void btCopy(BTText* dst, const BTText* src) {
  TextRec* d = rec(dst);
  TextRec* s = rec(src);
  // For a self-copy, changed() would clear pdSource before the last line reads it.
  if (d == s) return;
  d->units = s->units;
  d->language = s->language;
  d->country = s->country;
  d->changed();
  // Must follow changed(), which drops the source bytes of the destination.
  d->pdSource = s->pdSource;
}

// The copy carries contents, language, country and source bytes but no borrowed forms; it builds
// its own on request.
BTText* btDup(const BTText* text) {
  TextRec* s = rec(text);
  BTText* t = make(s->units);
  setLanguage(t, s->language);
  setCountry(t, s->country);
  rec(t)->pdSource = s->pdSource;
  return t;
}

// Compares case-folded UTF-16 units, not the order of any language. "ab" against "ABC" is equal
// over two units, then the lengths 2 and 3 decide and give -1.
int32_t btCompare(const BTText* a, const BTText* b) {
  const std::u16string& x = rec(a)->units;
  const std::u16string& y = rec(b)->units;
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t p = foldCase(x[i]), q = foldCase(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  return sign(static_cast<long>(x.size()) - static_cast<long>(y.size()));
}

int32_t btCompareCaseSensitive(const BTText* a, const BTText* b) {
  return sign(rec(a)->units.compare(rec(b)->units));
}

void btReplace(BTText* text, const BTText* find, const BTText* replacement) {
  TextRec* r = rec(text);
  // Both are copied before the change, since either handle may be the text itself.
  std::u16string f = rec(find)->units;
  std::u16string s = rec(replacement)->units;
  std::u16string before = r->units;
  replaceAll(r->units, f, s);
  // A replacement that alters nothing keeps the borrowed pointers and the source bytes valid.
  if (r->units != before) r->changed();
}

void btReplaceBytes(BTText* text, const char* pattern, const BTText* replacement) {
  TextRec* r = rec(text);
  if (!pattern) throw Raise{kBTTextErrBadArgument};
  // The pattern is read as a PDF text string, so it may start with FE FF and hold 16-bit units.
  std::u16string f = decodePDText(pattern, pdTextLength(pattern));
  std::u16string s = rec(replacement)->units;
  std::u16string before = r->units;
  replaceAll(r->units, f, s);
  if (r->units != before) r->changed();
}

uint16_t btIsEmpty(const BTText* text) { return rec(text)->units.empty() ? 1 : 0; }

BTText* btNewFromInt32(int32_t n) { return make(ascii(std::to_string(n))); }

BTText* btNewFromUns32(uint32_t n) { return make(ascii(std::to_string(n))); }

void btMakeEmpty(BTText* text) {
  TextRec* r = rec(text);
  r->units.clear();
  r->changed();
}

// Filter 1 takes out the '&' marks of menu mnemonics ("&&" stands for '&');
// every other filter leaves the text as it is.
void btApplyStringFilter(BTText* text, int16_t filter) {
  TextRec* r = rec(text);
  if (filter != 1) return;
  std::u16string out;
  // A pair yields one '&' and skips its second half; a lone '&' is dropped, also at the end.
  // "&&&x" becomes "&x": the first two make '&', the third goes.
  for (size_t i = 0; i < r->units.size(); ++i) {
    if (r->units[i] == u'&') {
      if (i + 1 < r->units.size() && r->units[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      }
      continue;
    }
    out.push_back(r->units[i]);
  }
  if (out != r->units) {
    r->units = std::move(out);
    r->changed();
  }
}

void btSetUnicodeTerminated(BTText* text, const uint16_t* units, int16_t format) {
  TextRec* r = rec(text);
  r->units = readUnits(units, format, false, 0);
  r->changed();
}

void btSetPDText(BTText* text, const char* bytes) {
  TextRec* r = rec(text);
  uint16_t lang = 0, ctry = 0;
  const size_t length = bytes ? pdTextLength(bytes) : 0;
  std::u16string u = decodePDText(bytes ? bytes : "", length, &lang, &ctry);
  r->units = std::move(u);
  r->language = lang;
  r->country = ctry;
  // Comes before keepPDSource, because it would otherwise drop the bytes just kept. Language and
  // country are replaced too, unlike in the setters for Unicode and host bytes.
  r->changed();
  r->keepPDSource(bytes, length);
}

// Answers 1 for well-formed UTF-8, including an empty input. Here n is the number of bytes that
// must follow the lead byte, or -1 for a byte that cannot lead.
uint16_t btBytesAreUTF8(const char* bytes, int32_t length) {
  checkLength(bytes, length);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  for (int32_t i = 0; i < length;) {
    unsigned char b = p[i];
    int32_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut off by the end counts as malformed, and the bytes past the end are not read.
    if (n < 0 || (n > 0 && i + n >= length)) return 0;
    // Keeps the payload bits of the lead byte. For E2 82 AC, n is 2 and the mask 0x0F leaves 2;
    // the two following bytes then give 0x82 and 0x20AC.
    uint32_t cp = n == 0 ? b : (b & (0x3F >> n));
    for (int32_t k = 1; k <= n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 80 decodes to 0,
    // below the minimum of 0x80 for two bytes.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    i += n + 1;
  }
  return 1;
}

// Answers a pointer into s, or null without a match; an empty t matches at the start. The
// comparison cannot run past the end of s, because t[k] is non-zero while its units are compared
// and the terminator of s differs from it.
const uint16_t* ctUnicodeStrstr(const uint16_t* s, const uint16_t* t) {
  if (!s || !t) throw Raise{kBTTextErrBadArgument};
  if (!t[0]) return s;
  for (const uint16_t* p = s; *p; ++p) {
    size_t k = 0;
    while (t[k] && p[k] == t[k]) ++k;
    if (!t[k]) return p;
  }
  return nullptr;
}

void registerTextSlots() {
  HOST_SLOT(BTTextNew, btNew);
  HOST_SLOT(BTTextNewFromUnicode, btNewFromUnicode);
  HOST_SLOT(BTTextNewFromSizedUnicode, btNewFromSizedUnicode);
  HOST_SLOT(BTTextNewFromHostBytes, btNewFromHostBytes);
  HOST_SLOT(BTTextNewFromSizedHostBytes, btNewFromSizedHostBytes);
  HOST_SLOT(BTTextNewFromScriptBytes, btNewFromScriptBytes);
  HOST_SLOT(BTTextNewFromSizedScriptBytes, btNewFromSizedScriptBytes);
  HOST_SLOT(BTTextNewFromPDText, btNewFromPDText);
  HOST_SLOT(BTTextNewFromSizedPDText, btNewFromSizedPDText);
  HOST_SLOT(BTTextDestroy, btDestroy);
  HOST_SLOT(BTTextSetUnicode, btSetUnicode);
  HOST_SLOT(BTTextSetHostBytes, btSetHostBytes);
  HOST_SLOT(BTTextGetUnicode, btGetUnicode);
  HOST_SLOT(BTTextGetUnicodeCopy, btGetUnicodeCopy);
  HOST_SLOT(BTTextGetHostBytes, btGetHostBytes);
  HOST_SLOT(BTTextGetHostBytesCopy, btGetHostBytesCopy);
  HOST_SLOT(BTTextGetScriptBytes, btGetScriptBytes);
  HOST_SLOT(BTTextGetScriptBytesCopy, btGetScriptBytesCopy);
  HOST_SLOT(BTTextGetPDTextCopy, btGetPDTextCopy);
  HOST_SLOT(BTTextGetBestEncoding, btGetBestEncoding);
  HOST_SLOT_NORAISE(BTTextSetCountry, btSetCountry);
  HOST_SLOT_NORAISE(BTTextSetLanguage, btSetLanguage);
  HOST_SLOT(BTTextCat, btCat);
  HOST_SLOT(BTTextCopy, btCopy);
  HOST_SLOT(BTTextDup, btDup);
  HOST_SLOT(BTTextCompare, btCompare);
  HOST_SLOT(BTTextReplace, btReplace);
  HOST_SLOT(BTTextReplaceBytes, btReplaceBytes);
  HOST_SLOT(BTTextIsEmpty, btIsEmpty);
  HOST_SLOT(BTTextNewFromInt32, btNewFromInt32);
  HOST_SLOT(BTTextNewFromUns32, btNewFromUns32);
  HOST_SLOT(BTTextMakeEmpty, btMakeEmpty);
  HOST_SLOT(BTTextCompareCaseSensitive, btCompareCaseSensitive);
  HOST_SLOT(BTTextApplyStringFilter, btApplyStringFilter);
  HOST_SLOT(BTTextSetUnicodeTerminated, btSetUnicodeTerminated);
  HOST_SLOT(BTTextSetPDText, btSetPDText);
  HOST_SLOT(BTTextBytesAreUTF8, btBytesAreUTF8);
  HOST_SLOT(CTUnicodeStrstr, ctUnicodeStrstr);
}

}  // namespace

HOST_AREA("text", registerTextSlots, nullptr);

}  // namespace text
}  // namespace host
