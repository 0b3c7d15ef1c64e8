/*
 * Turns a PDF font dictionary into a Font that can split string bytes into codes, give their
 * widths and decode them to UTF-16. fontFor is the way in: it finds or creates the document's
 * Font, load fills it from the dictionary, and adopt makes it findable by handle. splitCodes must
 * run first on a string, since widths and decoding need both code and byte length. Bad input falls
 * back to defaults instead of raising. Closing a document retires its fonts, and they are deleted
 * at a later reset because text runs hold bare pointers to them.
 */
#include "host/content/Font.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "host/Host.h"
#include "host/content/FontTables.h"
#include "host/content/Lexer.h"
#include "host/content/Util.h"

namespace host::content {

using namespace tables;

namespace {

// Code points above 0xFFFF become a surrogate pair: for 0x1F600 the rest is 0xF600, giving 0xD83D
// and 0xDE00. Values past 0x10FFFF give an empty string, which callers take as no text.
std::u16string fromCodePoint(uint32_t cp) {
  std::u16string s;
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    cp -= 0x10000;
    s += char16_t(0xD800 + (cp >> 10));
    s += char16_t(0xDC00 + (cp & 0x3FF));
  } else if (cp < 0x10000) {
    s += char16_t(cp);
  }
  return s;
}

// The length test comes first so the loop stays inside the string. The stoul calls in oneGlyph
// depend on this check, since they throw on text that is not a number.
bool allHex(const std::string& s, size_t from, size_t n) {
  if (from + n > s.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!std::isxdigit((unsigned char)s[i])) return false;
  return true;
}

// The binary search needs kGlyphNames sorted in strcmp order; an entry out of place would not be
// found. Zeros in an entry's code point array are padding and are skipped.
std::u16string oneGlyph(const std::string& name) {
  int lo = 0, hi = kGlyphNameCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = std::strcmp(kGlyphNames[mid].name, name.c_str());
    if (c == 0) {
      std::u16string s;
      for (uint32_t cp : kGlyphNames[mid].unicode)
        if (cp) s += fromCodePoint(cp);
      return s;
    }
    if (c < 0) lo = mid + 1; else hi = mid - 1;
  }
  // The "uni" form carries groups of four hex digits, each taken as one UTF-16 unit: uni00410042
  // gives "AB". A digit count that is not a multiple of four is refused.
  if (name.size() >= 7 && name.compare(0, 3, "uni") == 0 && (name.size() - 3) % 4 == 0 && allHex(name, 3, name.size() - 3)) {
    std::u16string s;
    for (size_t i = 3; i < name.size(); i += 4) s += char16_t(std::stoul(name.substr(i, 4), nullptr, 16));
    return s;
  }
  // The "u" form carries one code point of four to six digits, so u1F600 goes through the
  // surrogate split.
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && allHex(name, 1, name.size() - 1))
    return fromCodePoint(uint32_t(std::stoul(name.substr(1), nullptr, 16)));
  return {};
}

// A subset tag is six capitals and a plus, as in ABCDEF+Times-Bold. It is removed so that the name
// can match the standard fonts; a name with nothing after the plus is kept whole.
std::string stripSubset(const std::string& n) {
  if (n.size() > 7 && n[6] == '+') {
    bool tag = true;
    for (int i = 0; i < 6; ++i) tag = tag && n[i] >= 'A' && n[i] <= 'Z';
    if (tag) return n.substr(7);
  }
  return n;
}

}  // namespace

std::u16string glyphToUnicode(const std::string& full) {
  // Everything from the first dot is a variant suffix: a.sc is read as a, while .notdef becomes
  // empty and has no text.
  std::string name = full.substr(0, full.find('.'));
  if (name.empty()) return {};
  std::u16string s = oneGlyph(name);
  // The whole name is tried before it is cut at underscores, so a listed name that contains one
  // still wins.
  if (!s.empty() || name.find('_') == std::string::npos) return s;
  size_t start = 0;
  while (start <= name.size()) {
    size_t us = name.find('_', start);
    std::string part = name.substr(start, us == std::string::npos ? std::string::npos : us - start);
    std::u16string u = oneGlyph(part);
    // One unknown part voids the whole ligature name, so a partial text is not passed off as the
    // full one. f_i gives "fi", but f_ with nothing behind it gives an empty string.
    if (u.empty()) return {};
    s += u;
    if (us == std::string::npos) break;
    start = us + 1;
  }
  return s;
}

// Tries the exact name without spaces first, then guesses from the family prefix and style words,
// ignoring case. Arial,BoldItalic becomes Helvetica-BoldOblique. The result points into the static
// table and is null for other families, so a caller must test it.
const void* standardFont(const std::string& plain) {
  std::string n;
  for (char c : plain)
    if (c != ' ') n += c;
  auto find = [](const std::string& x) -> const void* {
    for (int i = 0; i < kStdFontCount; ++i)
      if (x == kStdFonts[i].name) return &kStdFonts[i];
    return nullptr;
  };
  if (const void* f = find(n)) return f;
  std::string lower;
  for (char c : n) lower += char(std::tolower((unsigned char)c));
  bool bold = lower.find("bold") != std::string::npos || lower.find("black") != std::string::npos;
  bool italic = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  std::string family;
  if (lower.rfind("arial", 0) == 0 || lower.rfind("helvetica", 0) == 0) family = "Helvetica";
  else if (lower.rfind("times", 0) == 0) family = "Times";
  else if (lower.rfind("courier", 0) == 0) family = "Courier";
  else if (lower.rfind("symbol", 0) == 0) return find("Symbol");
  else if (lower.rfind("zapfdingbats", 0) == 0) return find("ZapfDingbats");
  else return nullptr;
  // Times is handled apart because its upright face has a suffix of its own and its slanted faces
  // say Italic, not Oblique.
  if (family == "Times") {
    return find(bold && italic ? "Times-BoldItalic" : bold ? "Times-Bold" : italic ? "Times-Italic" : "Times-Roman");
  }
  std::string suffix = bold && italic ? "-BoldOblique" : bold ? "-Bold" : italic ? "-Oblique" : "";
  return find(family + suffix);
}

// Returns the width as a fraction of the em, 278 becoming 0.278. A missing glyph gives -1, because
// 0 is a real width. The table must be in strcmp order for the search.
double standardWidth(const void* sf, const char* glyph) {
  if (!sf || !glyph) return -1;
  auto* f = static_cast<const StdFont*>(sf);
  int lo = 0, hi = f->widthCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = std::strcmp(f->widths[mid].name, glyph);
    if (c == 0) return f->widths[mid].width / 1000.0;
    if (c < 0) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

// ---- CMaps ----

namespace {
// Reads up to four bytes, high byte first: 01 02 gives 0x0102. The length is lost, so 41 and 00 41
// give the same number; that is why map keys and ranges carry the length beside the code.
uint32_t codeOf(const std::string& s) {
  uint32_t v = 0;
  for (size_t i = 0; i < s.size() && i < 4; ++i) v = (v << 8) | (unsigned char)s[i];
  return v;
}
// Destination strings are UTF-16 with the high byte first. A lone byte is accepted as one unit,
// while an odd last byte of a longer string is dropped.
std::u16string unitsOf(const std::string& s) {
  std::u16string u;
  for (size_t i = 0; i + 1 < s.size(); i += 2) u += char16_t(((unsigned char)s[i] << 8) | (unsigned char)s[i + 1]);
  if (s.size() == 1) u += char16_t((unsigned char)s[0]);
  return u;
}
}  // namespace

// Operands pile up until an operator arrives, and the end operators then read the whole block as
// pairs or triples. Entries of the wrong kind are skipped one group at a time, so the rest of a
// damaged map is still used.
CMap parseCMap(const std::string& data) {
  CMap m;
  Lexer lx(data);
  std::vector<Operand> ops;
  long budget = 2000000;  // bounds the entries a hostile map can make
  for (;;) {
    Operand o = lx.next();
    if (o.kind == Operand::End) break;
    if (o.kind != Operand::Op) {
      // Operands past the cap are read and dropped, which bounds memory when no operator comes.
      if (ops.size() < 4096) ops.push_back(std::move(o));
      continue;
    }
    const std::string& op = o.s;
    if (op == "endcodespacerange") {
      for (size_t i = 0; i + 1 < ops.size(); i += 2) {
        if (ops[i].kind != Operand::Str || ops[i + 1].kind != Operand::Str) continue;
        int len = int(ops[i].s.size());
        if (len < 1 || len > 4) continue;
        // real maps have a handful; every character is matched against them
        if (m.codespace.size() < 256) m.codespace.push_back({len, codeOf(ops[i].s), codeOf(ops[i + 1].s)});
      }
    } else if (op == "endbfchar") {
      for (size_t i = 0; i + 1 < ops.size(); i += 2) {
        if (ops[i].kind != Operand::Str) continue;
        int len = int(ops[i].s.size());
        if (len < 1 || len > 4) continue;
        std::u16string u;
        if (ops[i + 1].kind == Operand::Str) u = unitsOf(ops[i + 1].s);
        else if (ops[i + 1].kind == Operand::Name) u = glyphToUnicode(ops[i + 1].s);
        m.toUnicode[CMap::key(len, codeOf(ops[i].s))] = u;
      }
    } else if (op == "endbfrange") {
      for (size_t i = 0; i + 2 < ops.size(); i += 3) {
        if (ops[i].kind != Operand::Str || ops[i + 1].kind != Operand::Str) continue;
        int len = int(ops[i].s.size());
        if (len < 1 || len > 4) continue;
        uint32_t lo = codeOf(ops[i].s), hi = codeOf(ops[i + 1].s);
        if (hi < lo) continue;
        const Operand& dst = ops[i + 2];
        // The counter is 64 bits wide so that it can pass a hi of 0xFFFFFFFF; a 32-bit one would
        // wrap and keep going. The budget is shared by all the ranges of the map.
        for (uint64_t c = lo; c <= hi && budget > 0; ++c, --budget) {
          std::u16string u;
          if (dst.kind == Operand::Str) {
            u = unitsOf(dst.s);
            // The last unit alone moves with the code: 20 to 22 mapped to 0041 gives A, B and C.
            if (!u.empty()) u.back() = char16_t(u.back() + (c - lo));
          } else if (dst.kind == Operand::Arr) {
            // An array names one destination for each code. Codes past its end, or with an entry
            // that is not a string, stay unmapped, and decode then tries its other sources.
            size_t k = size_t(c - lo);
            if (k < dst.items.size() && dst.items[k].kind == Operand::Str) u = unitsOf(dst.items[k].s);
            else continue;
          } else {
            break;
          }
          m.toUnicode[CMap::key(len, uint32_t(c))] = u;
        }
      }
    } else if (op == "endcidrange") {
      for (size_t i = 0; i + 2 < ops.size(); i += 3) {
        if (ops[i].kind != Operand::Str || ops[i + 1].kind != Operand::Str || ops[i + 2].kind != Operand::Num) continue;
        int len = int(ops[i].s.size());
        m.cidRanges.push_back({len, codeOf(ops[i].s), codeOf(ops[i + 1].s), uint32_t(clampInt(ops[i + 2].num, 0, 0xFFFFFF))});
      }
    } else if (op == "endcidchar") {
      for (size_t i = 0; i + 1 < ops.size(); i += 2) {
        if (ops[i].kind != Operand::Str || ops[i + 1].kind != Operand::Num) continue;
        int len = int(ops[i].s.size());
        uint32_t c = codeOf(ops[i].s);
        // A single code is stored as a range of one, so cidOf has just one list to search.
        m.cidRanges.push_back({len, c, c, uint32_t(clampInt(ops[i + 1].num, 0, 0xFFFFFF))});
      }
    } else if (op == "def") {
      if (ops.size() >= 2 && ops[ops.size() - 2].kind == Operand::Name && ops[ops.size() - 2].s == "WMode" &&
          ops.back().kind == Operand::Num)
        m.vertical = ops.back().num == 1;
    }
    // Runs after unknown operators too. The count before a beginbfchar is thereby thrown away and
    // does not shift the pairs that follow.
    ops.clear();
  }
  // sorted for a binary search per character: a map with many ranges must
  // not make every character scan them all
  std::stable_sort(m.cidRanges.begin(), m.cidRanges.end(), [](const CMap::Range& x, const CMap::Range& y) {
    // The search in cidOf uses this same order, length and then low end, so the two must change
    // together. The stable sort keeps equal ranges in file order, and since cidOf steps backwards,
    // the later definition is met first.
    return x.len != y.len ? x.len < y.len : x.lo < y.lo;
  });
  return m;
}

// ---- fonts ----

namespace {

// Decoding stops at the cap: a compressed map must not expand without bound.
std::string readStream(QPDFObjectHandle s) { return streamData(s); }

// Gives a null object for a missing key, a wrong type or an exception, and looks into the
// dictionary of a stream. Lookups can therefore be chained on absent objects without a test at
// each step.
QPDFObjectHandle key(QPDFObjectHandle d, const char* k) {
  try {
    if (d.isStream()) d = d.getDict();
    if (!d.isDictionary()) return QPDFObjectHandle::newNull();
    return d.getKey(k);
  } catch (...) {
    return QPDFObjectHandle::newNull();
  }
}

double num(QPDFObjectHandle o, double def) {
  try {
    if (o.isNumber()) {
      double v = o.getNumericValue();
      // The self-comparison is false for NaN. NaN and values of a billion or more in size give the
      // default, which keeps later casts and sums in range.
      if (v == v && v < 1e9 && v > -1e9) return v;
    }
  } catch (...) {
  }
  return def;
}

std::string name(QPDFObjectHandle o) {
  try {
    // getName includes the leading slash, which is cut off. Strings are accepted as well, since a
    // family name may be written as one.
    if (o.isName()) return o.getName().substr(1);
    if (o.isString()) return o.getStringValue();
  } catch (...) {
  }
  return {};
}

const char* const* baseEncoding(const std::string& n) {
  if (n == "WinAnsiEncoding") return kWinAnsiEncoding;
  if (n == "MacRomanEncoding") return kMacRomanEncoding;
  if (n == "StandardEncoding") return kStandardEncoding;
  return nullptr;
}

}  // namespace

// Fills a font without a dictionary. Helvetica has to be in the standard table, because its entry
// is read without a null test.
void Font::loadFallback() {
  fallback = true;
  baseName = plainName = "Helvetica";
  hasBaseName = true;
  subtype = "Type1";
  std_ = standardFont("Helvetica");
  std::copy(kStandardEncoding, kStandardEncoding + 256, encoding_);
  auto* sf = static_cast<const StdFont*>(std_);
  ascent_ = sf->ascent / 1000.0;
  descent_ = sf->descent / 1000.0;
  flags_ = sf->flags;
}

void Font::load(QPDFObjectHandle d) {
  // The cached glyph texts belong to the encoding that is about to be replaced.
  glyphText_.clear();
  glyphTextKnown_.reset();
  dict = d;
  subtype = name(key(d, "/Subtype"));
  QPDFObjectHandle bf = key(d, "/BaseFont");
  // A name object is required here, although baseName below also accepts a string.
  hasBaseName = bf.isName();
  baseName = name(bf);
  plainName = stripSubset(baseName);
  type0_ = subtype == "Type0";
  type3_ = subtype == "Type3";
  QPDFObjectHandle desc = key(d, "/FontDescriptor");
  QPDFObjectHandle cid;
  // A composite font keeps its descriptor and widths in its descendant, so desc is switched to
  // that one. The descendant is taken from an array or from a bare dictionary.
  if (type0_) {
    QPDFObjectHandle df = key(d, "/DescendantFonts");
    try {
      if (df.isArray() && df.getArrayNItems() > 0) cid = df.getArrayItem(0);
      else if (df.isDictionary()) cid = df;
    } catch (...) {
    }
    if (cid.isInitialized()) desc = key(cid, "/FontDescriptor");
  }
  flags_ = uint32_t(clampInt(num(key(desc, "/Flags"), 0), 0, 0xFFFFFFFFll));
  italicAngle_ = num(key(desc, "/ItalicAngle"), 0);
  weight_ = int(clampInt(num(key(desc, "/FontWeight"), 0), 0, 1000));
  stretch_ = name(key(desc, "/FontStretch"));
  family_ = name(key(desc, "/FontFamily"));
  if (!type0_) std_ = standardFont(plainName);
  dingbats_ = plainName == "ZapfDingbats" || family_ == "ZapfDingbats" || family_ == "Zapf Dingbats";
  // Table flags stand in just when there is no descriptor; a descriptor without /Flags counts as
  // zero.
  if (std_ && !desc.isDictionary()) flags_ = static_cast<const StdFont*>(std_)->flags;

  // ascent and descent
  double a = 0, dd = 0;
  // Three sources are tried in turn: the descriptor, the standard table, then the bounding box.
  // Each counts only if the ascent lies above the descent, so a pair of zeros moves on to the
  // next. If all fail, the members keep the values they had.
  bool haveAD = false;
  QPDFObjectHandle asc = key(desc, "/Ascent"), des = key(desc, "/Descent");
  if (asc.isNumber() && des.isNumber()) {
    a = num(asc, 0) / 1000;
    dd = num(des, 0) / 1000;
    haveAD = a > dd;
  }
  if (!haveAD && std_) {
    auto* sf = static_cast<const StdFont*>(std_);
    a = sf->ascent / 1000.0;
    dd = sf->descent / 1000.0;
    haveAD = a > dd;
  }
  if (!haveAD) {
    QPDFObjectHandle bb = key(desc, "/FontBBox");
    if (!bb.isArray()) bb = key(d, "/FontBBox");
    try {
      if (bb.isArray() && bb.getArrayNItems() == 4) {
        double scale = 1.0 / 1000;
        if (type3_) {
          QPDFObjectHandle fm = key(d, "/FontMatrix");
          // Type 3 glyph space has its own scale, and heights need the matrix's vertical factor,
          // entry 3. The widths further down use entry 0.
          if (fm.isArray() && fm.getArrayNItems() == 6) scale = num(fm.getArrayItem(3), 0.001);
        }
        a = num(bb.getArrayItem(3), 0) * scale;
        dd = num(bb.getArrayItem(1), 0) * scale;
        haveAD = a > dd;
      }
    } catch (...) {
    }
  }
  if (haveAD) {
    ascent_ = a;
    descent_ = dd;
  }

  // ToUnicode
  QPDFObjectHandle tu = key(d, "/ToUnicode");
  if (tu.isStream()) {
    toUnicode_ = parseCMap(readStream(tu));
    // A map without entries counts as no map, which keeps the private-use path for dingbats open
    // in decode.
    hasToUnicode_ = !toUnicode_.toUnicode.empty();
  }

  if (type0_) {
    QPDFObjectHandle enc = key(d, "/Encoding");
    if (enc.isName()) {
      std::string en = name(enc);
      encodingMap_.identity = true;
      // With a named encoding the codes are two bytes long and serve directly as CIDs. The ending
      // -V, as in Identity-V, selects vertical writing.
      encodingMap_.vertical = en.size() > 2 && en.compare(en.size() - 2, 2, "-V") == 0;
      encodingMap_.codespace.push_back({2, 0, 0xFFFF});
    } else if (enc.isStream()) {
      encodingMap_ = parseCMap(readStream(enc));
      QPDFObjectHandle wm = key(enc, "/WMode");
      // /WMode in the stream's dictionary overrides what the map itself defines.
      if (wm.isInteger()) encodingMap_.vertical = num(wm, 0) == 1;
      // A map that lacks code lengths is read as two-byte codes, and one that lacks CID ranges as
      // identity; otherwise cidOf would answer 0 for every code.
      if (encodingMap_.codespace.empty()) encodingMap_.codespace.push_back({2, 0, 0xFFFF});
      if (encodingMap_.cidRanges.empty()) encodingMap_.identity = true;
    } else {
      encodingMap_.identity = true;
      encodingMap_.codespace.push_back({2, 0, 0xFFFF});
    }
    vertical_ = encodingMap_.vertical;
    dw_ = num(key(cid, "/DW"), 1000) / 1000;
    QPDFObjectHandle w = key(cid, "/W");
    // Bounds the entries of /W and /W2 together, because a short range such as 0 to 900000000
    // would otherwise fill memory.
    long budget = 1000000;
    try {
      if (w.isArray()) {
        int n = w.getArrayNItems();
        // Two forms are mixed in the array. [1 [500 600] 10 12 250] gives CID 1 a width of 0.5,
        // CID 2 0.6, and CIDs 10 to 12 0.25. A stray entry where a number is due is stepped over
        // alone.
        for (int i = 0; i + 1 < n && budget > 0;) {
          QPDFObjectHandle first = w.getArrayItem(i);
          QPDFObjectHandle second = w.getArrayItem(i + 1);
          if (!first.isNumber()) { ++i; continue; }
          uint32_t c0 = uint32_t(std::max(0.0, num(first, 0)));
          if (second.isArray()) {
            int m = second.getArrayNItems();
            for (int k = 0; k < m && budget > 0; ++k, --budget) w_[c0 + k] = num(second.getArrayItem(k), 0) / 1000;
            i += 2;
          } else if (i + 2 < n) {
            uint32_t c1 = uint32_t(std::max(0.0, num(second, 0)));
            double wv = num(w.getArrayItem(i + 2), 0) / 1000;
            for (uint64_t c = c0; c <= c1 && budget > 0; ++c, --budget) w_[uint32_t(c)] = wv;
            i += 3;
          } else {
            break;
          }
        }
      }
      QPDFObjectHandle dw2 = key(cid, "/DW2");
      if (dw2.isArray() && dw2.getArrayNItems() == 2) dw2y_ = num(dw2.getArrayItem(1), -1000) / 1000;
      QPDFObjectHandle w2 = key(cid, "/W2");
      if (w2.isArray()) {
        int n = w2.getArrayNItems();
        for (int i = 0; i + 1 < n && budget > 0;) {
          QPDFObjectHandle first = w2.getArrayItem(i);
          QPDFObjectHandle second = w2.getArrayItem(i + 1);
          uint32_t c0 = uint32_t(std::max(0.0, num(first, 0)));
          if (second.isArray()) {
            int m = second.getArrayNItems();
            // The array holds three numbers for each CID, of which the first, the vertical
            // advance, is stored; k / 3 is the CID's place in the list.
            for (int k = 0; k + 2 < m && budget > 0; k += 3, --budget) w2_[c0 + k / 3] = num(second.getArrayItem(k), 0) / 1000;
            i += 2;
          } else if (i + 4 < n) {
            uint32_t c1 = uint32_t(std::max(0.0, num(second, 0)));
            double wv = num(w2.getArrayItem(i + 2), 0) / 1000;
            for (uint64_t c = c0; c <= c1 && budget > 0; ++c, --budget) w2_[uint32_t(c)] = wv;
            // The range form has five entries: two CIDs, the advance and two further numbers that
            // are stepped over.
            i += 5;
          } else {
            break;
          }
        }
      }
    } catch (...) {
    }
    // Composite fonts are done here. The encoding table and /Widths below serve one-byte codes.
    return;
  }

  // simple fonts: encoding
  bool symbolic = (flags_ & 4) && !(flags_ & 32);
  // Picks the table that applies when the dictionary names none. A symbolic font that is neither
  // Type 1 nor a known standard font gets none, as standard letters would be a false guess for its
  // codes.
  const char* const* base = nullptr;
  if (std_ && std::strcmp(static_cast<const StdFont*>(std_)->name, "Symbol") == 0) base = kSymbolEncoding;
  else if (std_ && std::strcmp(static_cast<const StdFont*>(std_)->name, "ZapfDingbats") == 0) base = kZapfDingbatsEncoding;
  else if (subtype == "Type1" || subtype == "MMType1" || !symbolic) base = kStandardEncoding;
  if (plainName.rfind("Symbol", 0) == 0 && std_) base = kSymbolEncoding;
  QPDFObjectHandle enc = key(d, "/Encoding");
  if (enc.isName()) {
    // An unknown encoding name returns null and leaves the earlier choice standing.
    if (auto* b = baseEncoding(name(enc))) base = b;
  } else if (enc.isDictionary()) {
    if (auto* b = baseEncoding(name(key(enc, "/BaseEncoding")))) base = b;
  }
  if (base) std::copy(base, base + 256, encoding_);
  if (enc.isDictionary()) {
    QPDFObjectHandle diffs = key(enc, "/Differences");
    try {
      if (diffs.isArray()) {
        int n = std::min(diffs.getArrayNItems(), 4096);
        // encoding_ keeps c_str pointers into these strings. Reserving room for every entry stops
        // the vector from moving them while it grows, which would leave those pointers dangling.
        diffNames_.reserve(n);
        int code = 0;
        for (int i = 0; i < n; ++i) {
          QPDFObjectHandle it = diffs.getArrayItem(i);
          if (it.isNumber()) {
            // A number sets the code for the names that follow, so 65 /A /B fills 65 and 66. The
            // clamp turns wild numbers into -1 or 256, both outside the table, and names at such
            // codes are counted but not stored.
            code = int(clampInt(num(it, 0), -1, 256));
          } else if (it.isName()) {
            if (code >= 0 && code < 256) {
              diffNames_.push_back(name(it));
              encoding_[code] = nullptr;
              encoding_[code] = diffNames_.back().c_str();
            }
            ++code;
          }
        }
      }
    } catch (...) {
    }
  }

  // widths
  QPDFObjectHandle widths = key(d, "/Widths");
  double scale = 1.0 / 1000;
  if (type3_) {
    QPDFObjectHandle fm = key(d, "/FontMatrix");
    try {
      // Type 3 widths are in the font's own glyph space, so the matrix's horizontal factor
      // replaces the usual 1/1000.
      if (fm.isArray() && fm.getArrayNItems() == 6) scale = num(fm.getArrayItem(0), 0.001);
    } catch (...) {
    }
  }
  type3Scale_ = scale;
  missingWidth_ = num(key(desc, "/MissingWidth"), 0) * scale;
  try {
    if (widths.isArray()) {
      // Set even for an empty array: from then on missingWidth_ answers for codes outside it, and
      // the standard table is not asked.
      hasWidths_ = true;
      firstChar_ = int(clampInt(num(key(d, "/FirstChar"), 0), -100000, 100000));
      int n = std::min(widths.getArrayNItems(), 256);
      for (int i = 0; i < n; ++i) widths_.push_back(num(widths.getArrayItem(i), 0) * scale);
    }
  } catch (...) {
  }
}

// Appends one Glyph for each code, with its offset, length and value, and leaves earlier entries
// of out in place. Simple fonts use one byte for each code; composite ones match the codespace
// ranges.
void Font::splitCodes(const std::string& bytes, std::vector<Glyph>* out) const {
  size_t n = bytes.size();
  if (!type0_) {
    out->reserve(out->size() + n);
    for (size_t i = 0; i < n; ++i) {
      Glyph g;
      g.offset = uint32_t(i);
      g.length = 1;
      g.code = (unsigned char)bytes[i];
      out->push_back(g);
    }
    return;
  }
  const auto& cs = encodingMap_.codespace;
  int shortest = 4;
  for (auto& r : cs) shortest = std::min(shortest, r.len);
  if (cs.empty()) shortest = 2;
  size_t i = 0;
  while (i < n) {
    int len = 0;
    // Shorter lengths are tried first. With one-byte codes 00 to 80 and two-byte codes 8140 to
    // 9FFC, the bytes 41 81 40 split into 41 and 8140.
    for (int l = 1; l <= 4 && !len; ++l) {
      if (i + l > n) break;
      uint32_t c = codeOf(bytes.substr(i, l));
      for (auto& r : cs)
        if (r.len == l && c >= r.lo && c <= r.hi) {
          len = l;
          break;
        }
    }
    // Bytes that match no range are taken at the shortest length, and a cut-off last code at what
    // is left. Each pass thus uses at least one byte, so the loop ends.
    if (!len) len = shortest;
    if (i + len > n) len = int(n - i);
    Glyph g;
    g.offset = uint32_t(i);
    g.length = uint32_t(len);
    g.code = codeOf(bytes.substr(i, len));
    out->push_back(g);
    i += len;
  }
}

uint32_t Font::cidOf(uint32_t code, int len) const {
  if (encodingMap_.identity) return code;
  const auto& rs = encodingMap_.cidRanges;
  // the last range starting at or before the code; overlapping ranges are
  // looked at a few steps back
  auto it = std::upper_bound(rs.begin(), rs.end(), std::make_pair(len, code),
                             [](const std::pair<int, uint32_t>& k, const CMap::Range& r) {
                               return k.first != r.len ? k.first < r.len : k.second < r.lo;
                             });
  // The offset inside the range is added to its first CID: with 20 to 7E starting at CID 1, code
  // 41 gives 1 + 0x21 = 34. The step limit keeps the cost for each character bounded, and a code
  // without a range gives CID 0.
  for (int steps = 0; it != rs.begin() && steps < 32; ++steps) {
    --it;
    if (it->len != len) break;
    if (code <= it->hi) return it->cid + (code - it->lo);
  }
  return 0;
}

double Font::width0(uint32_t code, int len) const {
  if (type0_) {
    // /W is keyed by CID, not by character code, so the code is mapped first.
    auto it = w_.find(cidOf(code, len));
    return it != w_.end() ? it->second : dw_;
  }
  if (hasWidths_) {
    // Signed arithmetic, since a code below /FirstChar must give a negative index and not a huge
    // one.
    long k = long(code) - firstChar_;
    if (k >= 0 && k < long(widths_.size())) return widths_[k];
    return missingWidth_;
  }
  if (std_ && code < 256) {
    double w = standardWidth(std_, encoding_[code]);
    // A negative answer means the glyph is not in the table. An undefined code has a null name,
    // which standardWidth also answers with -1.
    if (w >= 0) return w;
  }
  return missingWidth_;
}

double Font::width1(uint32_t code) const {
  auto it = w2_.find(cidOf(code, 2));
  return it != w2_.end() ? it->second : dw2y_;
}

std::u16string Font::decode(uint32_t code, int len) const {
  // The font's own map has priority, and an entry found there is returned even if its text is
  // empty. The glyph name is asked next, and U+FFFD stands for a code that yields nothing.
  if (hasToUnicode_) {
    auto it = toUnicode_.toUnicode.find(CMap::key(len, code));
    if (it != toUnicode_.toUnicode.end()) return it->second;
    // a map written with other code lengths
    for (int l = 1; l <= 4; ++l) {
      if (l == len) continue;
      auto jt = toUnicode_.toUnicode.find(CMap::key(l, code));
      if (jt != toUnicode_.toUnicode.end()) return jt->second;
    }
  }
  // Dingbats without a map go to the private use area by code, so 0x21 becomes U+E021. This comes
  // before the glyph names, which are therefore not used for them.
  if (!type0_ && dingbats_ && !hasToUnicode_) return std::u16string(1, char16_t(0xE000 + code));
  if (!type0_ && code < 256 && encoding_[code]) {
    if (glyphText_.empty()) glyphText_.resize(256);
    // The flag is kept apart from the text so that a name without a Unicode value is also looked
    // up just once.
    if (!glyphTextKnown_[code]) {
      glyphText_[code] = glyphToUnicode(encoding_[code]);
      glyphTextKnown_[code] = true;
    }
    if (!glyphText_[code].empty()) return glyphText_[code];
  }
  return std::u16string(1, char16_t(0xFFFD));
}

std::u16string Font::decodeBytes(const std::string& bytes) const {
  std::vector<Glyph> gs;
  splitCodes(bytes, &gs);
  std::u16string out;
  for (auto& g : gs) out += decode(g.code, int(g.length));
  return out;
}

void Font::properties(OSFontProperties* p) const {
  std::string base = plainName;
  int weight = weight_;
  // Without a weight in the descriptor, the name decides between 700 and 400.
  if (weight <= 0) weight = base.find("Bold") != std::string::npos ? 700 : 400;
  p->weight = weight;
  bool italic = (flags_ & 64) || italicAngle_ != 0 || base.find("Italic") != std::string::npos ||
                base.find("Oblique") != std::string::npos;
  p->italic = italic ? 1 : 0;
  p->smallCaps = (flags_ & (1u << 17)) ? 1 : 0;
  p->stretch = stretch_.empty() ? kNullAtom : host::atom(stretch_);
  std::string fam = family_;
  // The name up to the first hyphen or comma serves as the family: Arial,Bold gives Arial.
  if (fam.empty()) fam = base.substr(0, base.find_first_of("-,"));
  p->family = fam.empty() ? kNullAtom : host::atom(fam);
  bool symbolFamily = fam == "Symbol";
  p->familyClass = symbolFamily ? host::atom("Symbol") : kNullAtom;
  p->altFamily = dingbats_ ? host::atom("Zapf Dingbats") : kNullAtom;
}

void Font::attrs(PDEFontAttrs* a) const {
  *a = PDEFontAttrs{};
  a->name = host::atom(baseName);
  a->type = subtype.empty() ? kNullAtom : host::atom(subtype);
  a->flags = flags_;
  // Values beyond 16 bits stick at the limit instead of wrapping to the other sign.
  auto s16 = [](double v) { return int16_t(clampInt(v, -32768, 32767)); };
  a->ascent = s16(ascent_ * 1000);
  a->descent = s16(descent_ * 1000);
  a->italicAngle = s16(italicAngle_);
  a->missingWidth = s16(missingWidth_ * 1000);
  a->firstChar = s16(firstChar_);
  // With /FirstChar 32 and 95 widths this is 126. Without widths it is one below firstChar.
  a->lastChar = s16(firstChar_ + int(widths_.size()) - 1);
  a->wMode = vertical_ ? 1 : 0;
  a->encoding = type0_ ? 5 : 0;
}

// ---- the per-document font registry ----

namespace {

// A PDFont handle is the address of this small record, so it differs from the PDEFont handle,
// which is the Font itself. Both lead to the same Font through byHandle.
struct PDFontRec {
  Font* font;
};

struct DocFonts {
  // Indirect dictionaries are found by object number. Direct ones have none, so they sit in a list
  // that is compared by identity.
  std::map<QPDFObjGen, Font*> indirect;
  std::vector<Font*> direct;
  Font* fallback = nullptr;
};

struct FontRegistry {
  std::map<PDDoc*, DocFonts> docs;
  std::unordered_map<const void*, Font*> byHandle;  // PDEFont and PDFont handles
  ~FontRegistry() { clear(); }
  // Retires the fonts of all documents and then deletes everything retired. The drop has to come
  // first, because it reads f->pdfont to remove the handles.
  void clear() {
    for (auto& [doc, df] : docs) drop(df);
    docs.clear();
    byHandle.clear();
    for (Font* f : retired) {
      delete reinterpret_cast<PDFontRec*>(f->pdfont);
      delete f;
    }
    retired.clear();
  }
  // Fonts of a closed document stop answering as handles; the runs that
  // still point at them keep working until the host is reset.
  std::vector<Font*> retired;
  // Takes the fonts out of the handle map but leaves the document's own entry, which the caller
  // must erase; otherwise fontFor would go on returning retired fonts.
  void drop(DocFonts& df) {
    auto kill = [this](Font* f) {
      if (!f) return;
      byHandle.erase(f);
      byHandle.erase(f->pdfont);
      retired.push_back(f);
    };
    for (auto& [og, f] : df.indirect) kill(f);
    for (Font* f : df.direct) kill(f);
    kill(df.fallback);
  }
};

FontRegistry& registry() {
  // Allocated and not deleted, so the registry is not destroyed at exit while other static objects
  // may still reach it.
  static FontRegistry* r = new FontRegistry();
  return *r;
}

// Creates the PDFont record and enters both handles. Until this has run, lookupFont does not know
// the font.
Font* adopt(Font* f) {
  auto* rec = new PDFontRec{f};
  f->pdfont = reinterpret_cast<PDFont*>(rec);
  registry().byHandle[f] = f;
  registry().byHandle[rec] = f;
  return f;
}

}  // namespace

Font* fallbackFont(PDDoc* doc) {
  DocFonts& df = registry().docs[doc];
  if (!df.fallback) {
    Font* f = new Font();
    f->doc = doc;
    f->loadFallback();
    df.fallback = adopt(f);
  }
  return df.fallback;
}

Font* fontFor(PDDoc* doc, QPDFObjectHandle dict) {
  bool isDict = false;
  try {
    isDict = dict.isInitialized() && dict.isDictionary();
  } catch (...) {
  }
  // Missing or wrong dictionaries share one Helvetica for each document, so callers get a usable
  // font and not null.
  if (!isDict) return fallbackFont(doc);
  DocFonts& df = registry().docs[doc];
  QPDFObjGen og = dict.getObjGen();
  if (og.isIndirect()) {
    auto it = df.indirect.find(og);
    // The same dictionary gives the same Font, which keeps handles equal across runs and avoids
    // parsing it again.
    if (it != df.indirect.end()) return it->second;
  } else {
    for (Font* f : df.direct)
      if (f->dict.isSameObjectAs(dict)) return f;
  }
  Font* f = new Font();
  f->doc = doc;
  // If loading throws, the font is kept with what was read so far. It is registered like any
  // other, so a broken dictionary is not parsed again at every use.
  try {
    f->load(dict);
  } catch (...) {
  }
  adopt(f);
  if (og.isIndirect()) df.indirect[og] = f;
  else df.direct.push_back(f);
  return f;
}

Font* lookupFont(const void* handle) {
  auto& m = registry().byHandle;
  auto it = m.find(handle);
  return it == m.end() ? nullptr : it->second;
}

// A document that never used a font has no entry, and then nothing happens. The entry is erased
// after the drop, which still reads it.
void dropDocumentFonts(PDDoc* doc) {
  auto& r = registry();
  auto it = r.docs.find(doc);
  if (it == r.docs.end()) return;
  r.drop(it->second);
  r.docs.erase(it);
}

// Deletes the fonts of open documents too, so no run may be in use afterwards; purgeRetiredFonts
// below leaves those alone.
void resetFonts() { registry().clear(); }

// Call this once no run points at a closed document's font, as resetContent does by clearing the
// model first.
void purgeRetiredFonts() {
  auto& r = registry();
  for (Font* f : r.retired) {
    delete reinterpret_cast<PDFontRec*>(f->pdfont);
    delete f;
  }
  r.retired.clear();
}

}  // namespace host::content
