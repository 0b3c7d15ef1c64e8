// The emulated host's 8-bit and 16-bit encodings, named by `const char*` words
// compared by content. Shared by the conversion services of the host.
#pragma once

#include <cstddef>
#include <string>

namespace host {
namespace enc {

enum class Kind { PDFDoc, WinAnsi, UTF8, UTF16BE, UTF16LE, ShiftJIS, Unknown };

// Names the host understands (case is ignored):
//   "PDFDocEncoding"; "WinAnsiEncoding", "Windows-1252", "CP1252", "WinAnsi";
//   "UTF-8", "UTF8"; "UTF-16BE", "UCS-2", "UCS-2BE", "UTF-16";
//   "UTF-16LE", "UCS-2LE"; "Shift-JIS", "Shift_JIS", "SJIS".
Kind kindOf(const char* name);
// The host's own name word of a kind (stable for the process).
const char* nameOf(Kind kind);

// Bytes of a kind to UTF-16 units; false when a byte sequence has no
// character (it becomes U+FFFD).
bool decode(Kind kind, const char* bytes, size_t count, std::u16string& out);
// UTF-16 units to bytes of a kind; false when a unit has no form there (it
// becomes '?'). A lone surrogate has no form in any 8-bit kind.
bool encode(Kind kind, const char16_t* units, size_t count, std::string& out);
// Whether every unit has a form in the kind.
bool fits(Kind kind, const char16_t* units, size_t count);

}  // namespace enc
}  // namespace host
