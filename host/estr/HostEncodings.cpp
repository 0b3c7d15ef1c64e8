// The host's encodings and its conversion services between host encodings
// and UCS-2 (CoreTool 3, 4, 59; VellScriptInterface 1).
#include "host/estr/HostEncodings.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/VellScriptInterface.h"
#include "host/Host.h"
#include "host/text/HostText.h"

namespace host {
namespace enc {
namespace {

// nameOf hands out pointers to these arrays, so their static storage is what keeps a returned name
// valid. Each spelling is also in the alias table, so kindOf(nameOf(k)) gives k back.
const char kPDFDocName[] = "PDFDocEncoding";
const char kWinAnsiName[] = "WinAnsiEncoding";
const char kUTF8Name[] = "UTF-8";
const char kUTF16BEName[] = "UTF-16BE";
const char kUTF16LEName[] = "UTF-16LE";
const char kShiftJISName[] = "Shift-JIS";

// A byte's character in an 8-bit kind; false (and U+FFFD) when it has none.
// The code page's five unassigned bytes have no character here.
bool byteToUnit(Kind kind, unsigned char b, char16_t* u) {
  *u = kind == Kind::PDFDoc ? text::pdfDocToUnicode(b) : text::winAnsiToUnicode(b);
  // A C1 control (U+0080 to U+009F) from either lookup counts as no character. In the other
  // direction unitToByte refuses that range itself only for WinAnsi and leaves PDFDoc to its
  // lookup.
  if (*u >= 0x80 && *u < 0xA0) *u = 0xFFFD;
  return *u != 0xFFFD;
}

bool unitToByte(Kind kind, char16_t u, unsigned char* b) {
  if (kind == Kind::PDFDoc) return text::pdfDocFromUnicode(u, b);
  return !(u >= 0x80 && u < 0xA0) && text::winAnsiFromUnicode(u, b);
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One character of the input: one unit, or a surrogate pair.
size_t charUnits(const char16_t* units, size_t i, size_t count) {
  // A lone surrogate counts as one unit, so the loops that step by this result move on through
  // malformed text too. Needs i < count.
  return (isHigh(units[i]) && i + 1 < count && isLow(units[i + 1])) ? 2 : 1;
}

// Owns one conversion descriptor. iconv_open reports failure as (iconv_t)-1, which must not reach
// iconv_close. Do not copy an Iconv: both copies would close the same descriptor.
struct Iconv {
  iconv_t cd;
  Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// One character (given as UTF-16BE bytes) into Shift-JIS; false when it has no form.
bool sjisEncodeOne(const char16_t* units, size_t n, std::string& out) {
  // Opened on the first call and kept for the process. Naming the byte order in "UTF-16BE" keeps
  // byte order marks out of the conversion.
  static Iconv conv("SHIFT_JIS", "UTF-16BE");
  if (!conv.ok()) return false;
  // Room for two units, the most charUnits answers; n must be 1 or 2.
  char in[4];
  for (size_t i = 0; i < n; ++i) {
    in[2 * i] = static_cast<char>(units[i] >> 8);
    in[2 * i + 1] = static_cast<char>(units[i] & 0xFF);
  }
  char buf[16];
  char* ip = in;
  size_t il = 2 * n;
  char* op = buf;
  size_t ol = sizeof buf;
  // A call without input puts the descriptor back into its initial state, so an earlier failed
  // character cannot affect this one.
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  // Input left over counts as a failure too. Nothing has been appended to out by then, so the
  // caller can add a substitute without undoing anything.
  if (iconv(conv.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
  out.append(buf, static_cast<size_t>(op - buf));
  return true;
}

// Converts through a window of at most two bytes at a time, so that a bad byte costs one U+FFFD
// and not the rest of the text.
bool sjisDecode(const char* bytes, size_t count, std::u16string& out) {
  static Iconv conv("UTF-16BE", "SHIFT_JIS");
  if (!conv.ok()) return false;
  bool all = true;
  size_t i = 0;
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  while (i < count) {
    char buf[8];
    char* ip = const_cast<char*>(bytes + i);
    // One character is at most two bytes in Shift-JIS.
    size_t take = (count - i >= 2) ? 2 : 1;
    size_t il = take;
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(conv.cd, &ip, &il, &op, &ol);
    size_t used = take - il;
    // An error with used > 0 is no failure: for 'A' followed by a lead byte whose partner lies
    // outside the window, 'A' is converted and only the lead byte is left. Its output is kept and
    // the next round starts at the lead byte.
    if (r == static_cast<size_t>(-1) && used == 0) {
      if (errno == EINVAL && take == 2) {
        // the first byte alone
        il = 1;
        ip = const_cast<char*>(bytes + i);
        r = iconv(conv.cd, &ip, &il, &op, &ol);
        used = 1 - il;
      }
      // Skips just one byte, so the second byte of the window gets its own chance: 82 20 gives
      // U+FFFD and then a space. The reset clears what the failed attempt may have left in the
      // descriptor.
      if (used == 0) {
        out.push_back(0xFFFD);
        all = false;
        ++i;
        iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
    }
    // The window may have held two one-byte characters, so buf can carry more than one unit, each
    // high byte first.
    for (char* p = buf; p + 1 < op; p += 2)
      out.push_back(static_cast<char16_t>((static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1])));
    i += used;
  }
  return all;
}

// Converts one character as cut by charUnits. On false nothing has been added to out, which lets
// encode append a substitute directly.
bool encodeOne(Kind kind, const char16_t* units, size_t n, std::string& out) {
  switch (kind) {
    case Kind::PDFDoc:
    case Kind::WinAnsi: {
      unsigned char b;
      if (n != 1 || !unitToByte(kind, units[0], &b)) return false;
      out.push_back(static_cast<char>(b));
      return true;
    }
    case Kind::UTF8: {
      // A pair is joined into its code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. A surrogate on its own has no UTF-8 form and is refused.
      char32_t cp = units[0];
      if (n == 2) cp = 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
      else if (isHigh(units[0]) || isLow(units[0])) return false;
      text::appendUTF8(out, cp);
      return true;
    }
    // Units are copied as they are, lone surrogates included, so these two kinds accept every
    // text.
    case Kind::UTF16BE:
    case Kind::UTF16LE:
      for (size_t i = 0; i < n; ++i) {
        char hi = static_cast<char>(units[i] >> 8), lo = static_cast<char>(units[i] & 0xFF);
        if (kind == Kind::UTF16BE) {
          out.push_back(hi);
          out.push_back(lo);
        } else {
          out.push_back(lo);
          out.push_back(hi);
        }
      }
      return true;
    case Kind::ShiftJIS:
      return sjisEncodeOne(units, n, out);
    case Kind::Unknown:
      break;
  }
  return false;
}

// The substitute of a character without a form, in the kind's own bytes.
void appendSubstitute(Kind kind, std::string& out) {
  // The explicit length is needed because the literals contain a zero byte, at which a plain
  // append would stop.
  if (kind == Kind::UTF16BE) {
    out.append("\0?", 2);
  } else if (kind == Kind::UTF16LE) {
    out.append("?\0", 2);
  } else {
    out.push_back('?');
  }
}

}  // namespace

// A null name and an unlisted one both give Unknown; it is left to the caller whether that is an
// error.
Kind kindOf(const char* name) {
  if (!name) return Kind::Unknown;
  struct Alias {
    const char* name;
    Kind kind;
  };
  // Names without a byte order, "UTF-16" and "UCS-2", mean big-endian.
  static const Alias aliases[] = {
      {"PDFDocEncoding", Kind::PDFDoc}, {"WinAnsiEncoding", Kind::WinAnsi}, {"Windows-1252", Kind::WinAnsi},
      {"CP1252", Kind::WinAnsi},        {"WinAnsi", Kind::WinAnsi}, {"UTF-8", Kind::UTF8},              {"UTF8", Kind::UTF8},
      {"UTF-16BE", Kind::UTF16BE},      {"UCS-2", Kind::UTF16BE},           {"UCS-2BE", Kind::UTF16BE},
      {"UTF-16", Kind::UTF16BE},        {"UTF-16LE", Kind::UTF16LE},        {"UCS-2LE", Kind::UTF16LE},
      {"Shift-JIS", Kind::ShiftJIS},    {"Shift_JIS", Kind::ShiftJIS},      {"SJIS", Kind::ShiftJIS},
  };
  for (const Alias& a : aliases) {
    if (strcasecmp(a.name, name) == 0) return a.kind;
  }
  return Kind::Unknown;
}

const char* nameOf(Kind kind) {
  switch (kind) {
    case Kind::PDFDoc: return kPDFDocName;
    case Kind::WinAnsi: return kWinAnsiName;
    case Kind::UTF8: return kUTF8Name;
    case Kind::UTF16BE: return kUTF16BEName;
    case Kind::UTF16LE: return kUTF16LEName;
    case Kind::ShiftJIS: return kShiftJISName;
    case Kind::Unknown: break;
  }
  return nullptr;
}

// Appends to out without clearing it. A false result still comes with the whole text, with U+FFFD
// for what had no character; only Unknown adds nothing.
bool decode(Kind kind, const char* bytes, size_t count, std::u16string& out) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
  bool all = true;
  switch (kind) {
    case Kind::PDFDoc:
    case Kind::WinAnsi: {
      for (size_t i = 0; i < count; ++i) {
        char16_t u;
        // byteToUnit sets u to U+FFFD on failure as well, so the push below is right in both
        // cases.
        if (!byteToUnit(kind, b[i], &u)) all = false;
        out.push_back(u);
      }
      return all;
    }
    case Kind::UTF8: {
      bool valid = true;
      out += text::fromUTF8(bytes, count, &valid);
      return all && valid;
    }
    case Kind::UTF16BE:
    case Kind::UTF16LE:
      for (size_t i = 0; i + 1 < count; i += 2) {
        char16_t u = kind == Kind::UTF16BE ? static_cast<char16_t>((b[i] << 8) | b[i + 1])
                                           : static_cast<char16_t>((b[i + 1] << 8) | b[i]);
        out.push_back(u);
      }
      // An odd last byte is dropped and reported: 5 bytes give two units and false.
      return (count & 1) == 0;
    case Kind::ShiftJIS:
      return sjisDecode(bytes, count, out);
    case Kind::Unknown:
      break;
  }
  return false;
}

// Carries on after a character without a form, so out covers the whole text even when the answer
// is false. A surrogate pair without a form becomes one substitute, not two.
bool encode(Kind kind, const char16_t* units, size_t count, std::string& out) {
  bool all = true;
  for (size_t i = 0; i < count;) {
    size_t n = charUnits(units, i, count);
    if (!encodeOne(kind, units + i, n, out)) {
      appendSubstitute(kind, out);
      all = false;
    }
    i += n;
  }
  return all;
}

// Stops at the first character that fails. Empty text fits every kind, even Unknown, so a caller
// has to rule out Unknown itself.
bool fits(Kind kind, const char16_t* units, size_t count) {
  std::string scratch;
  for (size_t i = 0; i < count;) {
    size_t n = charUnits(units, i, count);
    scratch.clear();
    if (!encodeOne(kind, units + i, n, scratch)) return false;
    i += n;
  }
  return true;
}

}  // namespace enc

namespace {

using enc::Kind;

// For the services that cannot work without a known encoding. vscriptGetBestEncoding calls kindOf
// instead, since it can fall back on another encoding.
Kind mustKnow(const char* encoding) {
  Kind kind = enc::kindOf(encoding);
  if (kind == Kind::Unknown) throw Raise{kBTTextErrBadEncoding};
  return kind;
}

// An odd last byte is left out and *whole set to false: byteCount 5 gives two units. Callers skip
// this for a count of 0, where units may be null.
std::u16string unitsFromBE(const char* units, int32_t byteCount, bool* whole) {
  std::u16string out;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(units);
  int32_t even = byteCount & ~1;
  out.reserve(static_cast<size_t>(even / 2));
  for (int32_t i = 0; i < even; i += 2) out.push_back(static_cast<char16_t>((b[i] << 8) | b[i + 1]));
  *whole = even == byteCount;
  return out;
}

// A null out asks for the size only, so outSize is not checked then. Null input is accepted with a
// count of 0.
void checkArguments(const char* in, int32_t count, const char* out, int32_t outSize) {
  if (count < 0 || (!in && count > 0) || (out && outSize < 0)) throw Raise{kBTTextErrBadArgument};
}

// CoreTool 3: host bytes to UCS-2 big-endian, without a mark.
int32_t ctHostToUCS(const char* encoding, const char* bytes, int32_t byteCount, char* out, int32_t outSize,
                    int32_t* error) {
  Kind kind = mustKnow(encoding);
  checkArguments(bytes, byteCount, out, outSize);
  std::u16string units;
  bool all = byteCount > 0 ? enc::decode(kind, bytes, static_cast<size_t>(byteCount), units) : true;
  int32_t code = all ? kCTConvertNoError : kCTConvertUnmappable;
  size_t total = units.size() * 2;
  // Size query: answers the bytes the full result needs, with the conversion's code but never an
  // overflow.
  if (!out) {
    if (error) *error = code;
    return static_cast<int32_t>(total);
  }
  // Rounded down to whole units: an outSize of 7 leaves room for 6 bytes, or three units.
  size_t room = static_cast<size_t>(outSize) & ~size_t{1};
  size_t n = total;
  if (n > room) {
    n = room;
    // An unmappable byte outranks the overflow here, while ctUCSToHost lets the overflow win. A
    // caller that sees the unmappable code must not conclude that the output is complete.
    if (code == kCTConvertNoError) code = kCTConvertOverflow;
  }
  for (size_t i = 0; i < n / 2; ++i) {
    out[2 * i] = static_cast<char>(units[i] >> 8);
    out[2 * i + 1] = static_cast<char>(units[i] & 0xFF);
  }
  if (error) *error = code;
  return static_cast<int32_t>(n);
}

// CoreTool 4: UCS-2 big-endian (without a mark) to host bytes. The output is
// cut only between characters.
int32_t ctUCSToHost(const char* encoding, const char* units, int32_t byteCount, char* out, int32_t outSize,
                    int32_t* error) {
  Kind kind = mustKnow(encoding);
  checkArguments(units, byteCount, out, outSize);
  bool whole = true;
  std::u16string text = byteCount > 0 ? unitsFromBE(units, byteCount, &whole) : std::u16string();
  int32_t code = whole ? kCTConvertNoError : kCTConvertUnmappable;
  std::string result;
  std::string piece;
  // Without a buffer there is no limit, so the loop runs to the end and the size returned is the
  // full need.
  size_t limit = out ? static_cast<size_t>(outSize) : SIZE_MAX;
  bool overflow = false;
  for (size_t i = 0; i < text.size();) {
    size_t n = enc::charUnits(text.data(), i, text.size());
    piece.clear();
    if (!enc::encode(kind, text.data() + i, n, piece)) code = kCTConvertUnmappable;
    // The piece, substitute or not, goes in whole or not at all. Two 3-byte UTF-8 characters with
    // an outSize of 4 give 3 bytes and an overflow.
    if (result.size() + piece.size() > limit) {
      overflow = true;
      break;
    }
    result += piece;
    i += n;
  }
  if (overflow) code = kCTConvertOverflow;
  // No terminating zero is written; the returned size is the only mark of the end.
  if (out && !result.empty()) std::memcpy(out, result.data(), result.size());
  if (error) *error = code;
  return static_cast<int32_t>(result.size());
}

// The order is the preference: PDFDoc wins when both 8-bit kinds hold the text, and for empty
// text. UTF-8 is answered without a test, so also for text with a lone surrogate.
const char* bestFor(const std::u16string& text) {
  if (enc::fits(Kind::PDFDoc, text.data(), text.size())) return enc::nameOf(Kind::PDFDoc);
  if (enc::fits(Kind::WinAnsi, text.data(), text.size())) return enc::nameOf(Kind::WinAnsi);
  return enc::nameOf(Kind::UTF8);
}

// CoreTool 59: an 8-bit host encoding that holds the text.
const char* ctGetBestEncoding(const char* units, int32_t byteCount) {
  // The null out and size 0 leave only the input to be checked. An odd last byte is ignored below.
  checkArguments(units, byteCount, nullptr, 0);
  bool whole = true;
  std::u16string text = byteCount > 0 ? unitsFromBE(units, byteCount, &whole) : std::u16string();
  return bestFor(text);
}

// VellScriptInterface 1: the preferred encoding itself (the caller's word)
// when it holds the text, else one that does.
const char* vscriptGetBestEncoding(const char* units, int32_t byteCount, const char* preferred) {
  checkArguments(units, byteCount, nullptr, 0);
  bool whole = true;
  std::u16string text = byteCount > 0 ? unitsFromBE(units, byteCount, &whole) : std::u16string();
  Kind kind = enc::kindOf(preferred);
  // Returns the caller's own pointer, so "cp1252" comes back as given and not as
  // "WinAnsiEncoding", and lives only as long as the caller's string.
  if (kind != Kind::Unknown && enc::fits(kind, text.data(), text.size())) return preferred;
  return bestFor(text);
}

void registerEStrSlots() {
  HOST_SLOT(CTHostToUCS, ctHostToUCS);
  HOST_SLOT(CTUCSToHost, ctUCSToHost);
  HOST_SLOT(CTGetBestEncoding, ctGetBestEncoding);
  HOST_SLOT(VScriptGetBestEncoding, vscriptGetBestEncoding);
}

}  // namespace

HOST_AREA("estr", registerEStrSlots, nullptr);

}  // namespace host
