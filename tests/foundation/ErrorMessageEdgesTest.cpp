// The host's message for a raised code fills a fixed buffer; whatever the host
// writes there, the composed text ends inside the buffer.
#include <cstring>
#include <string>

#include "StartupSupport.h"
#include "foundation/CErr.h"

namespace {

class ErrorMessageEdges : public qormtest::StartupTest {};

std::string repeated(const char* piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// A 16-bit message (FE FF, then units of U+0410) over every byte of the buffer.
void fillWideWithoutTerminator(HostErrorCode, char* buffer, int32_t size) {
  buffer[0] = static_cast<char>(0xFE);
  buffer[1] = static_cast<char>(0xFF);
  for (int32_t i = 2; i + 1 < size; i += 2) {
    buffer[i] = 0x04;
    buffer[i + 1] = 0x10;
  }
}
// A byte message that ends exactly at the last byte.
void fillBytesEndingLast(HostErrorCode, char* buffer, int32_t size) {
  std::memset(buffer, 'B', static_cast<size_t>(size) - 1);
  buffer[size - 1] = 0;
}
void writeNothing(HostErrorCode, char*, int32_t) {}

TEST_F(ErrorMessageEdges, MessagesEndInsideTheBuffer) {
  const struct {
    const char* name;
    void (*fill)(HostErrorCode, char*, int32_t);
    std::string message;
  } cases[] = {
      // The mark and one closing unit leave 254 units.
      {"WideWithoutTerminator", &fillWideWithoutTerminator, repeated("\xD0\x90", 254)},
      {"BytesEndingLast", &fillBytesEndingLast, std::string(511, 'B')},
      {"NothingWritten", &writeNothing, ""},
  };
  for (const auto& c : cases) {
    host::setSlotProc("VellSupport", 4, reinterpret_cast<HostProc>(c.fill));
    btraise_error e(0x55);
    BTText* t = e.getErrorNewBTText(CErr::kErrStringSpaces);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(host::text::toUTF8(host::text::units(t)), "Vellox Error " + c.message) << c.name;
    host::text::destroy(t);
  }
}

}  // namespace
