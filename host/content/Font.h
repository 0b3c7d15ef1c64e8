// Content fonts: widths, character codes, decoding to Unicode and the
// properties the font services report. One font per font dictionary per
// document; the fallback font stands in for a font that cannot be found.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/content/Model.h"
#include "hft/CoreTool.h"

namespace host::content {

struct CodeRange {
  int len;
  uint32_t lo, hi;
};

// A character-code map as a CMap defines it (codespace, bf and cid maps).
struct CMap {
  std::vector<CodeRange> codespace;
  std::map<uint64_t, std::u16string> toUnicode;  // (len << 32 | code) -> units
  struct Range {
    int len;
    uint32_t lo, hi;
    uint32_t cid;
  };
  std::vector<Range> cidRanges;
  bool vertical = false;
  bool identity = false;
  static uint64_t key(int len, uint32_t code) { return (uint64_t(len) << 32) | code; }
};
CMap parseCMap(const std::string& data);

class Font : public Obj {
 public:
  Font() : Obj(kPDEFontType) {}
  void load(QPDFObjectHandle dict);  // never throws for a damaged dictionary
  void loadFallback();

  // Splits run bytes into character codes: (offset, length, code).
  void splitCodes(const std::string& bytes, std::vector<Glyph>* out) const;
  double width0(uint32_t code, int len) const;  // em units
  double width1(uint32_t code) const;           // vertical, em units
  bool vertical() const { return vertical_; }
  double ascent() const { return ascent_; }
  double descent() const { return descent_; }
  // UTF-16 units of one character code.
  std::u16string decode(uint32_t code, int len) const;
  std::u16string decodeBytes(const std::string& bytes) const;
  void properties(OSFontProperties* props) const;
  void attrs(PDEFontAttrs* out) const;

  QPDFObjectHandle dict;  // null for the fallback
  bool fallback = false;
  bool hasBaseName = false;
  std::string baseName;   // as written
  std::string plainName;  // without a subset tag
  std::string subtype;
  PDFont* pdfont = nullptr;  // the decoding font handle of the same dictionary
  PDDoc* doc = nullptr;

 private:
  uint32_t cidOf(uint32_t code, int len) const;
  bool type0_ = false;
  bool type3_ = false;
  bool vertical_ = false;
  bool dingbats_ = false;
  int firstChar_ = 0;
  std::vector<double> widths_;  // per code from firstChar, em units
  bool hasWidths_ = false;
  double missingWidth_ = 0;
  double dw_ = 1.0, dw2y_ = -1.0;
  std::map<uint32_t, double> w_;   // CID -> em
  std::map<uint32_t, double> w2_;  // CID -> em (vertical)
  const char* encoding_[256] = {};
  std::vector<std::string> diffNames_;  // storage for /Differences names
  const void* std_ = nullptr;           // standard-14 metrics
  double ascent_ = 0.8, descent_ = -0.2;
  double type3Scale_ = 0.001;
  CMap encodingMap_;
  CMap toUnicode_;
  bool hasToUnicode_ = false;
  uint32_t flags_ = 0;
  double italicAngle_ = 0;
  int weight_ = 0;
  std::string stretch_, family_;
  std::vector<int> codeLenFallback_;
  // A simple font's text of each code from its glyph name, looked up in the
  // glyph list the first time the code is decoded (256 entries once used).
  mutable std::vector<std::u16string> glyphText_;
  mutable std::bitset<256> glyphTextKnown_;
};

// Glyph name to Unicode (glyph list, uniXXXX, uXXXX[XX]); empty when unknown.
std::u16string glyphToUnicode(const std::string& name);
// The standard-14 font for a base name (aliases and styles included), or null.
const void* standardFont(const std::string& plainName);
double standardWidth(const void* stdFont, const char* glyph);

// The document's font for a font dictionary; the fallback font for a
// null or non-dictionary object. Alive until the document is dropped.
Font* fontFor(PDDoc* doc, QPDFObjectHandle dict);
Font* fallbackFont(PDDoc* doc);
Font* lookupFont(const void* handle);  // PDEFont or PDFont handle
void dropDocumentFonts(PDDoc* doc);
// Frees the fonts of closed documents; only when no run can point at them.
void purgeRetiredFonts();
void resetFonts();

}  // namespace host::content
