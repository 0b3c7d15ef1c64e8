// The emulated host's text layer: host texts (BTText) as UTF-16 with a
// language and a country, and the host's 8-bit encodings.
//
// Host encodings are `const char*` words compared by content:
//   "PDFDocEncoding"                       the PDF document encoding
//   "WinAnsiEncoding" (also "Windows-1252", "CP1252", "WinAnsi")
//                                          Windows code page 1252; the
//                                          document layer's, the user
//                                          interface's and every script's
//   "UTF-8"                                UTF-8
//   any other name iconv knows ("Shift-JIS", "ISO-8859-5", ...)
// Characters an 8-bit encoding cannot hold come out as '?'.
//
// Other host areas make and read texts through this header; the plug-in only
// sees the BTExtra slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "QormTypes.h"

namespace host {

// Texts made and not yet destroyed, over the whole process.
long liveTexts();

namespace text {

inline constexpr const char* kPDFDocEncoding = "PDFDocEncoding";
inline constexpr const char* kWinAnsiEncoding = "WinAnsiEncoding";
inline constexpr const char* kUTF8Encoding = "UTF-8";
// What PDModel 306 and VellView 384 answer.
inline constexpr const char* kDocumentEncoding = kWinAnsiEncoding;
inline constexpr const char* kUIEncoding = kWinAnsiEncoding;
// The encoding of a host script (every script is single-byte here).
const char* scriptEncoding(int32_t script);

// ---- texts; a bad handle throws host::Raise ----
BTText* make(std::u16string units = {});
bool isLive(const BTText* text);
void destroy(BTText* text);
const std::u16string& units(const BTText* text);
void setUnits(BTText* text, std::u16string units);
uint16_t language(const BTText* text);
uint16_t country(const BTText* text);
void setLanguage(BTText* text, uint16_t language);
void setCountry(BTText* text, uint16_t country);

// ---- conversions (no host memory involved) ----
// A PDF text string: FE FF + UTF-16BE (read to the 00 00 pair unless sized;
// a dangling last byte is dropped), EF BB BF + UTF-8, else PDFDocEncoding.
// A leading language escape of a UTF-16 string goes to *lang / *country.
std::u16string decodePDText(const char* bytes, size_t length, uint16_t* lang = nullptr,
                            uint16_t* country = nullptr);
// PDFDocEncoding when every character maps and the bytes would not read as a
// marked string; else FE FF + UTF-16BE. No terminator.
std::string encodePDText(const std::u16string& units);
// True when every character has a PDFDocEncoding byte.
bool pdfDocEncodable(const std::u16string& units);
// One byte of PDFDocEncoding as Unicode (U+FFFD for the undefined bytes).
char16_t pdfDocToUnicode(unsigned char byte);
// A character's PDFDocEncoding byte; false when it has none.
bool pdfDocFromUnicode(char16_t unit, unsigned char* byte);
// One byte of Windows-1252 as Unicode; its five unassigned bytes come out as
// the C1 controls of the same value.
char16_t winAnsiToUnicode(unsigned char byte);
// A character's Windows-1252 byte (C1 controls go to their own values); false
// when it has none.
bool winAnsiFromUnicode(char16_t unit, unsigned char* byte);

// 8-bit bytes of a host encoding; throws host::Raise for an unknown encoding.
std::u16string decodeBytes(const char* bytes, size_t length, const char* encoding);
std::string encodeBytes(const std::u16string& units, const char* encoding, bool* lossless = nullptr);
bool knownEncoding(const char* encoding);

// Bad or overlong sequences, surrogates and values past U+10FFFF read as
// U+FFFD; *allValid (when given) tells whether any did.
std::u16string fromUTF8(const char* bytes, size_t length, bool* allValid = nullptr);
std::string toUTF8(const std::u16string& units);
// Appends one code point in UTF-8.
void appendUTF8(std::string& out, uint32_t cp);

// Simple case folding of one unit, as the case-blind comparison uses it.
char16_t foldCase(char16_t unit);

}  // namespace text
}  // namespace host
