// Helpers of the extended-string tests.
#pragma once

#include <string>

#include "TestSupport.h"
#include "foundation/miEStr.h"

namespace estrtest {

// FE FF followed by the big-endian units of an ASCII or \u-escaped text.
inline std::string ucs(const std::u16string& text) {
  std::string out("\xFE\xFF", 2);
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

inline std::string bytesOf(EStr e) { return e && e->bytes ? std::string(e->bytes, e->length) : std::string(); }

// A record holding exactly these bytes in an encoding.
inline EStr make(const std::string& bytes, ESEncoding encoding) {
  EStr e = EStrNewImpl(nullptr, kESEncPDFDoc);
  EStrSetBytesWithSize(e, bytes.data(), encoding, static_cast<int32_t>(bytes.size()));
  return e;
}

// The record's invariants: room for the text and an aligned 00 00 pair after
// 16-bit text, a zero byte after any other.
inline ::testing::AssertionResult wellFormed(EStr e) {
  if (!e) return ::testing::AssertionFailure() << "null record";
  if (!e->bytes) return ::testing::AssertionFailure() << "no buffer";
  if (e->capacity < e->length + 2) return ::testing::AssertionFailure() << "capacity " << e->capacity << " length " << e->length;
  if (e->bytes[e->length] != 0) return ::testing::AssertionFailure() << "no zero byte after the text";
  if (e->encoding == kESEncUCS2) {
    if (e->length < 2 || static_cast<unsigned char>(e->bytes[0]) != 0xFE ||
        static_cast<unsigned char>(e->bytes[1]) != 0xFF)
      return ::testing::AssertionFailure() << "16-bit text without its mark";
    if (e->length & 1) return ::testing::AssertionFailure() << "odd 16-bit length";
    if (e->bytes[e->length + 1] != 0) return ::testing::AssertionFailure() << "no 00 00 pair";
  }
  return ::testing::AssertionSuccess();
}

class EStrTest : public qormtest::HostTest {};

}  // namespace estrtest
