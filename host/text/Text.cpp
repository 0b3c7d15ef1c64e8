// Host texts and the host's 8-bit encodings.
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <unordered_set>

#include "hft/BTExtra.h"
#include "host/Host.h"
#include "host/text/HostText.h"
#include "host/text/TextRec.h"

namespace host {
namespace text {
namespace {

// Keeps the host's texts as UTF-16 records and converts between UTF-16 and PDF strings, UTF-8 and
// 8-bit encodings. A handle is the address of its record, and the registry of live addresses is
// what tells a good handle from a bad one: make enters it, destroy removes it, and the accessors
// go through TextRec::from, which raises for the rest. Changing a text drops the forms kept from
// its old content. Conversions by encoding name pass through classify, which picks a built-in
// table, the UTF-8 code or iconv; characters that do not fit become U+FFFD when decoding and '?'
// when encoding to 8 bits.
std::unordered_set<const TextRec*>& registry() {
  // Never destroyed: texts may be destroyed from static destructors at exit.
  static auto* live = new std::unordered_set<const TextRec*>();
  return *live;
}

// PDFDocEncoding bytes 0x18-0x1F and 0x80-0xA0; the rest is Latin-1 but for
// the undefined 0x7F, 0x9F and 0xAD.
constexpr char16_t kPDFDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Indexed by byte minus 0x80. It has 33 entries, not 32, because byte 0xA0 is the euro sign here
// and not Latin-1's no-break space.
constexpr char16_t kPDFDoc80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80-87
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88-8F
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90-97
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 98-9F
    0x20AC};                                                          // A0
// Doubles as the mark for a byte without a character and as the replacement for bad input, so the
// encoders must treat it as having no byte.
constexpr char16_t kUndefined = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F; its five unassigned bytes stay C1 controls.
constexpr char16_t kWin80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};  // 98-9F

enum class Enc { PDFDoc, WinAnsi, UTF8, Iconv };

// Ignores ASCII case, and needs both names non-null; classify rules out null before calling it.
bool sameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

Enc classify(const char* encoding) {
  if (!encoding) throw Raise{kBTTextErrBadEncoding};
  if (sameName(encoding, kPDFDocEncoding)) return Enc::PDFDoc;
  if (sameName(encoding, kWinAnsiEncoding) || sameName(encoding, "Windows-1252") || sameName(encoding, "CP1252") ||
      sameName(encoding, "WinAnsi"))
    return Enc::WinAnsi;
  if (sameName(encoding, "UTF-8") || sameName(encoding, "UTF8")) return Enc::UTF8;
  // Any unrecognised name lands here, even one iconv does not know; that shows only when the
  // converter is opened.
  return Enc::Iconv;
}

// iconv knows "SHIFT_JIS"; the host also answers to its common spelling.
std::string iconvName(const char* encoding) {
  if (sameName(encoding, "Shift-JIS") || sameName(encoding, "ShiftJIS")) return "SHIFT_JIS";
  return encoding;
}

// Owns one iconv descriptor. Check ok() before using cd; copying is barred because two owners
// would close the same descriptor.
struct Iconv {
  iconv_t cd;
  Iconv(const std::string& to, const std::string& from) : cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
};

void appendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = kUndefined;
  if (cp >= 0x10000) {
    // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200
    // give DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Walks the code points of UTF-16 units; a lone surrogate reads as U+FFFD.
template <class F>
void forEachCodePoint(const std::u16string& units, F&& f) {
  // Calls f with the code point, the index of its first unit and the number of units it took, 1 or
  // 2.
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      f(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u), i, 2);
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      f(kUndefined, i, 1);
    } else {
      f(u, i, 1);
    }
  }
}

std::u16string iconvDecode(const char* bytes, size_t length, const char* encoding) {
  // The byte order is named so that iconv writes no byte order mark and the units can be put
  // together by hand on any machine.
  Iconv cv("UTF-32LE", iconvName(encoding));
  if (!cv.ok()) throw Raise{kBTTextErrBadEncoding};
  std::u16string out;
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  while (inLeft > 0) {
    unsigned char buf[256];
    char* o = reinterpret_cast<char*>(buf);
    size_t oLeft = sizeof buf;
    size_t r = iconv(cv.cd, &in, &inLeft, &o, &oLeft);
    size_t produced = sizeof buf - oLeft;
    // Runs before the error check, because iconv may have converted good characters ahead of the
    // bad one; they must come out before its U+FFFD.
    for (size_t k = 0; k + 4 <= produced; k += 4) {
      appendCodePoint(out, buf[k] | (buf[k + 1] << 8) | (buf[k + 2] << 16) | (uint32_t(buf[k + 3]) << 24));
    }
    if (r == static_cast<size_t>(-1)) {
      // The buffer holds 64 code points. When it is full, iconv has already moved in and inLeft
      // forward, so the loop just carries on from there.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement character per byte.
      out.push_back(kUndefined);
      ++in;
      --inLeft;
      // Puts the converter back in its initial state before it goes on with the next byte.
      iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string iconvEncode(const std::u16string& units, const char* encoding, bool* lossless) {
  Iconv cv(iconvName(encoding), "UTF-32LE");
  if (!cv.ok()) throw Raise{kBTTextErrBadEncoding};
  std::string out;
  // Feeding one code point at a time confines a failure to that character: it alone becomes '?'.
  // The shared descriptor carries any shift state from one to the next.
  forEachCodePoint(units, [&](uint32_t cp, size_t, size_t) {
    unsigned char in4[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                            static_cast<unsigned char>(cp >> 16), static_cast<unsigned char>(cp >> 24)};
    char buf[16];
    char* in = reinterpret_cast<char*>(in4);
    size_t inLeft = 4;
    char* o = buf;
    size_t oLeft = sizeof buf;
    // U+FFFD goes to '?' without asking iconv, so a lone surrogate, which the walk turns into
    // U+FFFD, counts as a loss in every encoding that comes this way.
    if (cp == kUndefined || iconv(cv.cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) {
      iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
      if (lossless) *lossless = false;
    } else {
      out.append(buf, sizeof buf - oLeft);
    }
  });
  // Return a stateful encoding to its initial state.
  char buf[16];
  char* o = buf;
  size_t oLeft = sizeof buf;
  // An encoding with shift states may need closing bytes here; for others this appends nothing.
  if (iconv(cv.cd, nullptr, nullptr, &o, &oLeft) != static_cast<size_t>(-1)) out.append(buf, sizeof buf - oLeft);
  return out;
}

}  // namespace

// ---- the registry ----

TextRec* TextRec::from(const BTText* text) {
  auto* rec = reinterpret_cast<TextRec*>(const_cast<BTText*>(text));
  // The address is looked up before the record is touched, so a stale or foreign pointer raises
  // instead of being read.
  if (!text || !registry().count(rec)) throw Raise{kBTTextErrBadText};
  return rec;
}

BTText* TextRec::handle() { return reinterpret_cast<BTText*>(this); }

// Everything dropped here was derived from, or was the source of, the old units. Code that writes
// units directly must call this afterwards, as setUnits does.
void TextRec::changed() {
  unitsForm.reset();
  hostForms.clear();
  scriptForms.clear();
  pdSource.clear();
}

void TextRec::keepPDSource(const char* bytes, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  // Only UTF-16 sources are kept; for others any earlier bytes are cleared. Five bytes FE FF 00 41
  // 00 are kept as four, which matches what decodePDText reads.
  if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF)
    pdSource.assign(bytes, length & ~size_t(1));  // a dangling last byte was never part of the text
  else
    pdSource.clear();
}

// The caller owns the text until destroy. The unique_ptr lets go only after the registry has the
// record, so a failed insert frees it.
BTText* make(std::u16string units) {
  auto rec = std::make_unique<TextRec>();
  rec->units = std::move(units);
  registry().insert(rec.get());
  return rec.release()->handle();
}

bool isLive(const BTText* text) {
  return text && registry().count(reinterpret_cast<const TextRec*>(text)) != 0;
}

void destroy(BTText* text) {
  TextRec* rec = TextRec::from(text);
  // Taken out before the delete, so the registry does not list a freed record.
  registry().erase(rec);
  delete rec;
}

// The reference points into the record: it ends with destroy, and setUnits changes what it shows.
const std::u16string& units(const BTText* text) { return TextRec::from(text)->units; }

void setUnits(BTText* text, std::u16string units) {
  TextRec* rec = TextRec::from(text);
  rec->units = std::move(units);
  rec->changed();
}

uint16_t language(const BTText* text) { return TextRec::from(text)->language; }
uint16_t country(const BTText* text) { return TextRec::from(text)->country; }
// A new language or country no longer matches an escape in the source bytes.
void setLanguage(BTText* text, uint16_t language) {
  TextRec* rec = TextRec::from(text);
  // Setting the same value again keeps the source bytes. The other kept forms stay in either case,
  // as the units do not change.
  if (rec->language != language) rec->pdSource.clear();
  rec->language = language;
}
void setCountry(BTText* text, uint16_t country) {
  TextRec* rec = TextRec::from(text);
  if (rec->country != country) rec->pdSource.clear();
  rec->country = country;
}

const char* scriptEncoding(int32_t) { return kWinAnsiEncoding; }

// ---- conversions ----

bool pdfDocFromUnicode(char16_t u, unsigned char* out) {
  // These characters are their own byte. U+00A0 is left out because byte 0xA0 is the euro sign, so
  // a no-break space has no byte.
  if (u < 0x18 || (u >= 0x20 && u < 0x7F) || (u >= 0xA1 && u <= 0xFF && u != 0xAD)) {
    *out = static_cast<unsigned char>(u);
    return true;
  }
  // Without this, U+FFFD would match the gap in kPDFDoc80 and be encoded as the undefined byte
  // 0x9F.
  if (u == kUndefined) return false;
  for (int i = 0; i < 8; ++i) {
    if (kPDFDoc18[i] == u) {
      *out = static_cast<unsigned char>(0x18 + i);
      return true;
    }
  }
  // U+20AC is found at index 32 and gives 0xA0.
  for (int i = 0; i < 33; ++i) {
    if (kPDFDoc80[i] == u) {
      *out = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

char16_t winAnsiToUnicode(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kWin80[b - 0x80] : b; }

bool winAnsiFromUnicode(char16_t u, unsigned char* out) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
    *out = static_cast<unsigned char>(u);
    return true;
  }
  // Of U+0080 to U+009F only the five in the table are found: U+0081 gives 0x81, but U+0080 gives
  // false.
  for (int i = 0; i < 32; ++i) {
    if (kWin80[i] == u) {
      *out = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

char16_t pdfDocToUnicode(unsigned char b) {
  if (b >= 0x18 && b < 0x20) return kPDFDoc18[b - 0x18];
  // Includes 0xA0, the table's last entry. The undefined 0x9F also comes from the table, so the
  // next line need not name it.
  if (b >= 0x80 && b <= 0xA0) return kPDFDoc80[b - 0x80];
  if (b == 0x7F || b == 0xAD) return kUndefined;
  return b;
}

// True for an empty text. Surrogates have no byte, so a character beyond U+FFFF makes it false.
bool pdfDocEncodable(const std::u16string& units) {
  unsigned char b;
  for (char16_t u : units) {
    if (!pdfDocFromUnicode(u, &b)) return false;
  }
  return true;
}

std::u16string decodePDText(const char* bytes, size_t length, uint16_t* lang, uint16_t* ctry) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string out;
  if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    // Reads the full length given: a 00 00 pair inside it becomes U+0000 and does not end the
    // text.
    for (size_t i = 2; i + 1 < length; i += 2) out.push_back(static_cast<char16_t>((p[i] << 8) | p[i + 1]));
    // A leading language escape: ESC, two letters, maybe two more, maybe ESC.
    auto letters = [](char16_t u) { return std::isalpha(u >> 8) && std::isalpha(u & 0xFF); };
    // The units 001B 656E 5553 001B 0041 give language 656E (en) and country 5553 (US), and leave
    // only 0041. Without an escape, lang and ctry are not written, so the caller must set them
    // beforehand.
    if (out.size() >= 2 && out[0] == 0x1B && letters(out[1])) {
      size_t end = 2;
      uint16_t l = out[1], c = 0;
      if (out.size() > end && letters(out[end])) c = out[end++];
      if (out.size() > end && out[end] == 0x1B) ++end;
      if (lang) *lang = l;
      // An escape with a language alone writes country 0.
      if (ctry) *ctry = c;
      out.erase(0, end);
    }
    return out;
  }
  if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return fromUTF8(bytes + 3, length - 3);
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) out.push_back(pdfDocToUnicode(p[i]));
  return out;
}

// Loses nothing: one character without a byte, U+FFFD included, sends the whole text to UTF-16. An
// empty text gives an empty string.
std::string encodePDText(const std::u16string& units) {
  std::string out;
  bool fits = true;
  for (char16_t u : units) {
    unsigned char b;
    if (!pdfDocFromUnicode(u, &b)) {
      fits = false;
      break;
    }
    out.push_back(static_cast<char>(b));
  }
  // Bytes that would read back as a marked string go as UTF-16 instead.
  auto marked = [&] {
    const auto* q = reinterpret_cast<const unsigned char*>(out.data());
    return (out.size() >= 2 && q[0] == 0xFE && q[1] == 0xFF) ||
           (out.size() >= 3 && q[0] == 0xEF && q[1] == 0xBB && q[2] == 0xBF);
  };
  // U+00FE U+00FF fits as the bytes FE FF, but these would read back as an empty UTF-16 string, so
  // it goes out as FE FF 00 FE 00 FF.
  if (fits && !marked()) return out;
  out.assign("\xFE\xFF", 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// After a bad sequence only its first byte is skipped and the rest is read afresh. E2 82 41 gives
// U+FFFD for E2, U+FFFD for the stray 82, then A. allValid stays true for a properly encoded
// U+FFFD.
std::u16string fromUTF8(const char* bytes, size_t length, bool* allValid) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string out;
  if (allValid) *allValid = true;
  size_t i = 0;
  while (i < length) {
    unsigned char b = p[i];
    uint32_t cp = 0;
    // The number of continuation bytes after the lead byte; it is also the index into kMin.
    size_t n = 0;
    if (b < 0x80) {
      cp = b;
      n = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      n = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      n = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      n = 3;
    } else {
      out.push_back(kUndefined);
      if (allValid) *allValid = false;
      ++i;
      continue;
    }
    bool ok = i + n < length || n == 0;
    for (size_t k = 1; ok && k <= n; ++k) {
      if (i + k >= length || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
    }
    // The smallest value each length may carry. C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kUndefined);
      if (allValid) *allValid = false;
      ++i;
      continue;
    }
    appendCodePoint(out, cp);
    i += n + 1;
  }
  return out;
}

// Does not check cp; toUTF8 passes only what forEachCodePoint yields, which has no surrogates.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string toUTF8(const std::u16string& units) {
  std::string out;
  forEachCodePoint(units, [&](uint32_t cp, size_t, size_t) { appendUTF8(out, cp); });
  return out;
}

bool knownEncoding(const char* encoding) {
  // A plain no for null, where classify would raise.
  if (!encoding) return false;
  if (classify(encoding) != Enc::Iconv) return true;
  Iconv cv("UTF-32LE", iconvName(encoding));
  return cv.ok();
}

std::u16string decodeBytes(const char* bytes, size_t length, const char* encoding) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string out;
  switch (classify(encoding)) {
    case Enc::PDFDoc:
      // The bytes are taken as they are: a leading FE FF is two characters here, not a mark as in
      // decodePDText.
      for (size_t i = 0; i < length; ++i) out.push_back(pdfDocToUnicode(p[i]));
      return out;
    case Enc::WinAnsi:
      for (size_t i = 0; i < length; ++i) out.push_back(winAnsiToUnicode(p[i]));
      return out;
    case Enc::UTF8:
      return fromUTF8(bytes, length);
    case Enc::Iconv:
      break;
  }
  return iconvDecode(bytes, length, encoding);
}

std::string encodeBytes(const std::u16string& units, const char* encoding, bool* lossless) {
  // Set first, because the encoders below only ever turn it to false.
  if (lossless) *lossless = true;
  Enc enc = classify(encoding);
  if (enc == Enc::UTF8) return toUTF8(units);
  if (enc == Enc::Iconv) return iconvEncode(units, encoding, lossless);
  std::string out;
  // Walking code points, not units, gives one '?' for a surrogate pair instead of two.
  forEachCodePoint(units, [&](uint32_t cp, size_t, size_t) {
    unsigned char b = 0;
    // The range test must come before the cast, which would cut U+10041 down to 0x41 and write an
    // A.
    bool ok = cp <= 0xFFFF && (enc == Enc::PDFDoc ? pdfDocFromUnicode(static_cast<char16_t>(cp), &b)
                                                  : winAnsiFromUnicode(static_cast<char16_t>(cp), &b));
    if (!ok) {
      b = '?';
      if (lossless) *lossless = false;
    }
    out.push_back(static_cast<char>(b));
  });
  return out;
}

char16_t foldCase(char16_t u) {
  if (u >= 'A' && u <= 'Z') return u + 32;
  if (u < 0x80) return u;
  // U+00D7 is the multiplication sign and has no lower case.
  if ((u >= 0xC0 && u <= 0xDE && u != 0xD7)) return u + 32;
  // Latin Extended-A pairs (capital even, small odd), but for the odd runs.
  if (u >= 0x100 && u <= 0x137) return u | 1;
  // Here capitals are odd: U+0141 gives U+0142, while U+0142 stays. U+0138 and U+0149, on either
  // side of this run, have no pair and are left out.
  if (u >= 0x139 && u <= 0x148) return (u & 1) ? u + 1 : u;
  if (u >= 0x14A && u <= 0x177) return u | 1;
  // This capital's small letter lies in Latin-1, away from its neighbours.
  if (u == 0x178) return 0xFF;
  if (u >= 0x179 && u <= 0x17E) return (u & 1) ? u + 1 : u;
  // U+03A2 is unassigned, a gap among the Greek capitals.
  if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return u + 32;
  if (u >= 0x410 && u <= 0x42F) return u + 32;
  // These Cyrillic capitals lie 80 below their small letters, not 32: U+0401 gives U+0451.
  if (u >= 0x400 && u <= 0x40F) return u + 80;
  if (u >= 0xFF21 && u <= 0xFF3A) return u + 32;
  return u;
}

}  // namespace text

long liveTexts() { return static_cast<long>(text::registry().size()); }

}  // namespace host
