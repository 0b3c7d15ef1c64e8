// Font data tables: glyph names to Unicode, the base encodings of simple
// fonts, and the metrics of the standard 14 fonts (generated data).
#pragma once

#include <cstdint>

namespace host::content::tables {

struct GlyphName {
  const char* name;
  uint32_t unicode[3];  // code points, 0 after the last
};
struct GlyphWidth {
  const char* name;
  int32_t width;  // in 1/1000 em
};
struct StdFont {
  const char* name;
  const GlyphWidth* widths;  // sorted by name
  int32_t widthCount;
  int32_t bbox[4];
  int32_t ascent;
  int32_t descent;
  int32_t capHeight;
  int32_t italicAngle;
  uint32_t flags;  // descriptor flags of the font
};

extern const GlyphName kGlyphNames[];  // sorted by name
extern const int kGlyphNameCount;
extern const char* const kStandardEncoding[256];
extern const char* const kWinAnsiEncoding[256];
extern const char* const kMacRomanEncoding[256];
extern const char* const kSymbolEncoding[256];
extern const char* const kZapfDingbatsEncoding[256];
extern const StdFont kStdFonts[];
extern const int kStdFontCount;

}  // namespace host::content::tables
