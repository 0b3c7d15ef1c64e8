// Helpers shared by the extended-string sources; not for other users.
#pragma once

#include <cstdint>

#include "foundation/miEStr.h"

namespace estr_detail {

inline bool isUCSBytes(const char* s) {
  return s && static_cast<unsigned char>(s[0]) == 0xFE && static_cast<unsigned char>(s[1]) == 0xFF;
}
// Encodings whose bytes are measured and terminated as 16-bit text.
inline bool isSixteenBit(ESEncoding encoding) { return encoding == kESEncUCS2 || encoding == kESEncUCS2Escaped; }

// A new zero-filled record (no buffer yet).
EStr allocRecord();
// Replaces e's bytes by n bytes of src (which may lie inside e's own buffer),
// relabels the encoding and terminates. Leaves the hash and the language alone.
void setRaw(EStr e, const char* src, int32_t n, ESEncoding encoding);
// Appends n bytes of src and terminates.
void appendRaw(EStr e, const char* src, int32_t n);
// Appends the text of another record: its units after the mark when it is
// encoding 2, else its bytes (by length, so 8-bit text that happens to begin
// 0xFE 0xFF is not read as 16-bit).
void appendText(EStr e, EStr other);
// Writes the zero bytes after the text: two, and a third when the length is
// odd, so that a reader in pairs always meets an aligned 00 00 pair. Needs a
// capacity of length + 3, which every EStrCheckImpl(e, length + 2) gives.
void terminate(EStr e);
// The empty text of an encoding: the mark alone for 16-bit encodings.
void setEmptyAs(EStr e, ESEncoding encoding);
// Byte count of a NUL-terminated string read in an encoding.
int32_t measure(const char* s, ESEncoding encoding);
// The character count of a record (encoding 2 counted in units).
int32_t charCount(EStr e);
// The units of a 16-bit record counted in units, for the operations that
// treat encoding 19 as 16-bit as well.
int32_t wideCharCount(EStr e);
// Host frame around an allocation; a null answer throws general_error 27.
void* allocFramed(void* old, size_t size);

}  // namespace estr_detail
