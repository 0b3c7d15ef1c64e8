// The host's conversions between host encodings and UCS-2 (CoreTool 3, 4, 59
// and VellScriptInterface 1), called as a client would.
#include <gtest/gtest.h>

#include <string>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/VellScriptInterface.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/estr/HostEncodings.h"

namespace {

// Splits each UTF-16 unit into two bytes, high byte first, so U+4E2D becomes 4E 2D. Surrogates are
// not paired or checked, which lets the table below hand a lone D83D to the slot. The result is
// twice as long as the text, and the slots take that byte length, not a character count.
std::string be(const std::u16string& text) {
  std::string out;
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// SetUp must reset the host before it fetches the slots and the frame depth, so that both belong
// to the host the test runs on. TearDown compares the depth again: a call or a raise that leaves a
// frame behind fails the test that caused it.
class EncodingSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    HostTable t = host::table("CoreTool");
    toUCS = reinterpret_cast<CTHostToUCS_t>(t[CTHostToUCS_SEL]);
    toHost = reinterpret_cast<CTUCSToHost_t>(t[CTUCSToHost_SEL]);
    best = reinterpret_cast<CTGetBestEncoding_t>(t[CTGetBestEncoding_SEL]);
    script = reinterpret_cast<VScriptGetBestEncoding_t>(host::table("VellScriptInterface")[VScriptGetBestEncoding_SEL]);
    depth = host::frameDepth();
  }
  void TearDown() override { EXPECT_EQ(host::frameDepth(), depth); }

  // Measures, then converts into a buffer of exactly that size.
  std::string toHostBytes(const char* enc, const std::u16string& text, int32_t* error) {
    std::string units = be(text);
    std::string out;
    auto r = host::client::call([&] {
      // With no buffer the slot only answers the size needed; the error pointer may be null too.
      int32_t n = toHost(enc, units.data(), static_cast<int32_t>(units.size()), nullptr, 0, nullptr);
      out.assign(static_cast<size_t>(n), '\0');
      int32_t got = toHost(enc, units.data(), static_cast<int32_t>(units.size()), out.data(), n, error);
      // Cut to the count of the second call, so a conversion that writes less than it measured
      // shows up in the comparison.
      out.resize(static_cast<size_t>(got));
    });
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void.
    // After a raise the caller still gets whatever out held by then.
    EXPECT_FALSE(r.raised);
    return out;
  }
  // The way back of toHostBytes: the slot answers bytes, high byte first, which are joined into
  // units here.
  std::u16string toUnits(const char* enc, const std::string& bytes, int32_t* error) {
    std::string out;
    auto r = host::client::call([&] {
      int32_t n = toUCS(enc, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0, nullptr);
      out.assign(static_cast<size_t>(n), '\0');
      int32_t got = toUCS(enc, bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), n, error);
      out.resize(static_cast<size_t>(got));
    });
    EXPECT_FALSE(r.raised);
    std::u16string units;
    // Testing i + 1 keeps an empty result from underflowing and leaves out an odd last byte. The
    // casts to unsigned char stop sign extension: 00 E9 must give 00E9, not FFE9 where char is
    // signed.
    for (size_t i = 0; i + 1 < out.size(); i += 2)
      units.push_back(static_cast<char16_t>((static_cast<unsigned char>(out[i]) << 8) | static_cast<unsigned char>(out[i + 1])));
    return units;
  }

  CTHostToUCS_t toUCS = nullptr;
  CTUCSToHost_t toHost = nullptr;
  CTGetBestEncoding_t best = nullptr;
  VScriptGetBestEncoding_t script = nullptr;
  int depth = 0;
};

// The bytes are compared for every row, the way back only for exact ones, since a "?" put in for a
// missing character cannot return the original.
struct RoundCase {
  const char* encoding;
  std::u16string text;
  std::string bytes;
  bool exact;  // every character has a form
};

TEST_F(EncodingSlots, ConversionTable) {
  const RoundCase cases[] = {
      {"PDFDocEncoding", u"caf\u00E9 \u20AC\u2022\u02D8", "caf\xE9 \xA0\x80\x18", true},
      {"PDFDocEncoding", u"a\u4E2Db", "a?b", false},
      {"WinAnsiEncoding", u"caf\u00E9 \u20AC\u2022", "caf\xE9 \x80\x95", true},
      {"winansiencoding", u"\u0100", "?", false},
      {"UTF-8", u"a\u00E9\u4E2D", "a\xC3\xA9\xE4\xB8\xAD", true},
      {"UTF-8", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
      {"UTF-8", u"\xD83Dx", "?x", false},
      {"UTF-16BE", u"A\u4E2D", std::string("\x00\x41\x4E\x2D", 4), true},
      {"UCS-2LE", u"A\u4E2D", std::string("\x41\x00\x2D\x4E", 4), true},
      {"Shift-JIS", u"\u65E5\u672Ca", "\x93\xFA\x96\x7B" "a", true},
      {"Shift-JIS", u"\u00E9", "?", false},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.encoding);
    // Starts at -1 so that an exact row passes only if the slot itself stores 0.
    int32_t error = -1;
    EXPECT_EQ(toHostBytes(c.encoding, c.text, &error), c.bytes);
    EXPECT_EQ(error == 0, c.exact);
    if (c.exact) {
      error = -1;
      EXPECT_EQ(toUnits(c.encoding, c.bytes, &error), c.text);
      EXPECT_EQ(error, 0);
    }
  }
}

// Each unreadable byte gives one U+FFFD and a nonzero error, while the text before it is kept. In
// the UTF-8 case C3 opens a two-byte sequence that the input ends before completing. The error is
// cleared before each call, so an earlier one cannot satisfy the check.
TEST_F(EncodingSlots, BytesWithoutACharacterAreReported) {
  int32_t error = 0;
  EXPECT_EQ(toUnits("PDFDocEncoding", "a\x7F", &error), u"a\uFFFD");
  EXPECT_NE(error, 0);
  error = 0;
  EXPECT_EQ(toUnits("UTF-8", "a\xC3", &error), u"a\uFFFD");
  EXPECT_NE(error, 0);
  error = 0;
  EXPECT_EQ(toUnits("WinAnsiEncoding", "\x81", &error), u"\uFFFD");
  EXPECT_NE(error, 0);
}

// The conversion services read the 8-bit encodings as the text layer does.
TEST_F(EncodingSlots, EightBitBytesReadAsTheTextLayerReadsThem) {
  int32_t error = 0;
  EXPECT_EQ(toUnits("WinAnsiEncoding", "\x98\x80", &error), u"\u02DC\u20AC");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(toHostBytes("WinAnsiEncoding", u"\u02DC", &error), "\x98");
  EXPECT_EQ(error, 0);
  // Byte 80 tells the two encodings apart: the euro sign in WinAnsiEncoding, the bullet here,
  // where the euro sign is A0.
  EXPECT_EQ(toUnits("PDFDocEncoding", "\x18\x80\xA0", &error), u"\u02D8\u2022\u20AC");
  EXPECT_EQ(error, 0);
}

TEST_F(EncodingSlots, AResultThatDoesNotFitIsAnError) {
  std::string units = be(u"abcdef");
  char out[8] = {};
  int32_t error = 0;
  int32_t got = 0;
  // Six characters in 12 bytes, with room for 4. The limit is the argument, not the array's 8
  // bytes, and the answer is the count written, not the count needed.
  host::client::call([&] { got = toHost("PDFDocEncoding", units.data(), 12, out, 4, &error); });
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(error, kCTConvertOverflow);
  // A multi-byte character is never cut.
  std::string han = be(u"\u4E2D\u4E2E");
  // Both characters take 3 bytes in UTF-8, so only the first fits into 4.
  host::client::call([&] { got = toHost("UTF-8", han.data(), 4, out, 4, &error); });
  EXPECT_EQ(got, 3);
  EXPECT_NE(error, 0);
  // Three characters need 6 bytes; 5 hold two whole units, hence 4.
  host::client::call([&] { got = toUCS("PDFDocEncoding", "abc", 3, out, 5, &error); });
  EXPECT_EQ(got, 4);
  EXPECT_NE(error, 0);
  // Measuring answers the whole size.
  host::client::call([&] { got = toUCS("PDFDocEncoding", "abc", 3, nullptr, 0, &error); });
  EXPECT_EQ(got, 6);
  // The call before left a nonzero error, so this 0 was stored by the measuring call.
  EXPECT_EQ(error, 0);
  host::client::call([&] { got = toHost("PDFDocEncoding", units.data(), 12, nullptr, 0, nullptr); });
  EXPECT_EQ(got, 6);
}

TEST_F(EncodingSlots, BadArgumentsRaise) {
  auto r = host::client::call([&] { toHost("NoSuchEncoding", "\0a", 2, nullptr, 0, nullptr); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, kBTTextErrBadEncoding);
  r = host::client::call([&] { toUCS(nullptr, "a", 1, nullptr, 0, nullptr); });
  EXPECT_EQ(r.code, kBTTextErrBadEncoding);
  // A null text is refused only with a length above 0; the last case below passes null with 0 and
  // gets 0 without a raise.
  r = host::client::call([&] { toUCS("UTF-8", nullptr, 3, nullptr, 0, nullptr); });
  EXPECT_EQ(r.code, kBTTextErrBadArgument);
  r = host::client::call([&] { toHost("UTF-8", "a", -1, nullptr, 0, nullptr); });
  EXPECT_EQ(r.code, kBTTextErrBadArgument);
  int32_t got = -1;
  r = host::client::call([&] { got = toUCS("UTF-8", nullptr, 0, nullptr, 0, nullptr); });
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(got, 0);
}

TEST_F(EncodingSlots, BestEncodings) {
  std::string latin = be(u"abc\u00E9"), euro = be(u"\u2030"), han = be(u"\u4E2D");
  const char* got = nullptr;
  host::client::call([&] { got = best(latin.data(), static_cast<int32_t>(latin.size())); });
  EXPECT_STREQ(got, "PDFDocEncoding");
  host::client::call([&] { got = best(han.data(), static_cast<int32_t>(han.size())); });
  EXPECT_STREQ(got, "UTF-8");

  // Compared by address below: the slot answers the caller's pointer itself, not a copy or its own
  // name for the encoding, so the result lives only as long as the caller's string.
  static const char preferred[] = "WinAnsiEncoding";
  host::client::call([&] { got = script(latin.data(), static_cast<int32_t>(latin.size()), preferred); });
  EXPECT_EQ(got, preferred);  // the caller's own word
  host::client::call([&] { got = script(han.data(), static_cast<int32_t>(han.size()), preferred); });
  EXPECT_NE(got, preferred);
  EXPECT_STREQ(got, "UTF-8");
  // An unknown preference does not raise, unlike an unknown encoding in a conversion; the choice
  // falls back to the one best makes for this text.
  host::client::call([&] { got = script(latin.data(), static_cast<int32_t>(latin.size()), "Unknown"); });
  EXPECT_STREQ(got, "PDFDocEncoding");

  // SetUp has already fetched a slot from this table, so looking a table up does not make it
  // present; addTable does.
  EXPECT_FALSE(host::tablePresent("VellScriptInterface"));  // offered only on demand
  host::addTable("VellScriptInterface");
  EXPECT_TRUE(host::tablePresent("VellScriptInterface"));
}

TEST_F(EncodingSlots, NamesAndKinds) {
  using host::enc::Kind;
  EXPECT_EQ(host::enc::kindOf("pdfdocencoding"), Kind::PDFDoc);
  EXPECT_EQ(host::enc::kindOf("CP1252"), Kind::WinAnsi);
  EXPECT_EQ(host::enc::kindOf("Shift_JIS"), Kind::ShiftJIS);
  // UCS-2 without a byte order is taken as high byte first.
  EXPECT_EQ(host::enc::kindOf("UCS-2"), Kind::UTF16BE);
  EXPECT_EQ(host::enc::kindOf(""), Kind::Unknown);
  EXPECT_STREQ(host::enc::nameOf(Kind::PDFDoc), "PDFDocEncoding");
  // Null, not an empty string, so the answer must be checked before it is used as text.
  EXPECT_EQ(host::enc::nameOf(Kind::Unknown), nullptr);
  std::u16string text = u"\u00FE\u00FF";
  EXPECT_TRUE(host::enc::fits(Kind::PDFDoc, text.data(), text.size()));
  std::u16string ctl = u"\u0018";  // byte 0x18 of PDFDocEncoding is U+02D8
  EXPECT_FALSE(host::enc::fits(Kind::PDFDoc, ctl.data(), ctl.size()));
}

}  // namespace
