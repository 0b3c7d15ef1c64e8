// The host's text layer on its own: the BTExtra text slots, CoreTool 9 and
// the encodings behind them.
#include <gtest/gtest.h>
#include <qpdf/QUtil.hh>

#include <cstring>
#include <functional>
#include <string>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/text/HostText.h"
#include "HostOnlyTest.h"

namespace {

// Gives comparisons a string object, so they go by contents and not by address. It ends at the
// first zero unit.
std::u16string U(const char16_t* s) { return s; }

// Counts live texts, host blocks and frames before each test and demands the same counts
// afterwards. So every text a test makes must be dropped and every copied form freed with
// `host::free`; borrowed forms are not freed.
class TextLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    host::reset();
    texts_ = host::liveTexts();
    blocks_ = host::liveBlocks();
    depth_ = host::frameDepth();
  }
  void TearDown() override {
    EXPECT_EQ(host::liveTexts(), texts_) << "texts leaked";
    EXPECT_EQ(host::liveBlocks(), blocks_) << "host blocks leaked";
    EXPECT_EQ(host::frameDepth(), depth_);
  }
  BTText* pd(const char* bytes) { return SLOT(BTTextNewFromPDText)(bytes); }
  // The slot wants a length in bytes, so the unit count is doubled; format 1 is native byte order.
  BTText* units(const std::u16string& u) {
    return SLOT(BTTextNewFromSizedUnicode)(reinterpret_cast<const uint16_t*>(u.data()), 1,
                                           static_cast<int32_t>(2 * u.size()));
  }
  // Answers a reference into the text, so use it before the text is changed or dropped.
  const std::u16string& of(BTText* t) { return host::text::units(t); }
  void drop(BTText* t) { SLOT(BTTextDestroy)(t); }
  // The PDF text-string bytes of t (the length the host reports).
  std::string pdBytes(BTText* t) {
    // Starts at -1, so a slot that failed to report a length would not pass for an empty text.
    int32_t n = -1;
    char* p = SLOT(BTTextGetPDTextCopy)(t, &n);
    std::string s(p, static_cast<size_t>(n));
    // Two zero bytes follow the counted ones, so the copy is terminated whether it is read as
    // bytes or as UTF-16.
    EXPECT_EQ(p[n], 0);
    EXPECT_EQ(p[n + 1], 0);
    host::free(p);
    return s;
  }

 private:
  long texts_ = 0;
  long blocks_ = 0;
  int depth_ = 0;
};

// Checks the host's PDFDocEncoding table byte by byte against qpdf's. Undefined bytes read as
// U+FFFD on both sides, and those are left out of the way back.
TEST_F(TextLayer, PDFDocEncodingAgreesWithAnOutsideReader) {
  for (int b = 1; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::string utf8 = QUtil::pdf_doc_to_utf8(byte);
    std::u16string theirs = host::text::fromUTF8(utf8.data(), utf8.size());
    // Fatal, because the first unit is read just below.
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(host::text::pdfDocToUnicode(static_cast<unsigned char>(b)), theirs[0]) << "byte " << b;
    // Every defined byte comes back as itself.
    if (theirs[0] != 0xFFFD) {
      EXPECT_EQ(host::text::encodeBytes(theirs, host::text::kPDFDocEncoding), byte) << "byte " << b;
    }
  }
}

TEST_F(TextLayer, WinAnsiAgreesWithAnOutsideReaderOnItsDefinedBytes) {
  for (int b = 0x20; b < 256; ++b) {
    // Unassigned bytes aside; 0x98 is the small tilde U+02DC of the code page's
    // own table, which that reader gives as the combining tilde.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D || b == 0x7F || b == 0x98) continue;
    std::string byte(1, static_cast<char>(b));
    std::string utf8 = QUtil::win_ansi_to_utf8(byte);
    std::u16string theirs = host::text::fromUTF8(utf8.data(), utf8.size());
    EXPECT_EQ(host::text::decodeBytes(byte.data(), 1, host::text::kWinAnsiEncoding), theirs) << "byte " << b;
    // Decoding used the PDF name of the encoding and this uses "Windows-1252", so both names must
    // lead to the same mapping.
    EXPECT_EQ(host::text::encodeBytes(theirs, "Windows-1252"), byte);
  }
}

// Each row goes in as bytes and is checked as units, language and country, and then as bytes
// again.
TEST_F(TextLayer, PDFTextStringsInAndOut) {
  struct Case {
    const char* in;
    // Given apart from the string because the UTF-16 rows contain zero bytes, which would end a C
    // string early.
    size_t inLength;
    std::u16string units;
    // Two ASCII letters packed into 16 bits: "en" is 65 6E and so 0x656E, "US" is 0x5553. 0 means
    // none was given.
    uint16_t language, country;
    // UTF-16 input comes back byte for byte, escapes included, but UTF-8 input does not: EF BB BF
    // C3 A9 is read as U+00E9 and leaves as the single byte E9.
    std::string out;  // slot 27
  } cases[] = {
      {"abc", 3, u"abc", 0, 0, "abc"},
      {"\x80\xA0", 2, u"\u2022\u20AC", 0, 0, "\x80\xA0"},
      {"\xFE\xFF\x00\x41\x04\x10", 6, u"A\u0410", 0, 0, std::string("\xFE\xFF\x00\x41\x04\x10", 6)},
      // A language escape goes to the text's language and country; slot 27
      // answers a text made from UTF-16 bytes with those bytes.
      {"\xFE\xFF\x00\x1B\x65\x6E\x55\x53\x00\x1B\x00\x48", 12, u"H", 0x656E, 0x5553,
       std::string("\xFE\xFF\x00\x1B\x65\x6E\x55\x53\x00\x1B\x00\x48", 12)},
      {"\xFE\xFF\x00\x1B\x64\x65\x00\x48", 8, u"H", 0x6465, 0, std::string("\xFE\xFF\x00\x1B\x64\x65\x00\x48", 8)},
      {"\xFE\xFF\x00\x68\x00\x31", 6, u"h1", 0, 0, std::string("\xFE\xFF\x00\x68\x00\x31", 6)},
      {"\xFE\xFF", 2, u"", 0, 0, "\xFE\xFF"},
      {"\xFE\xFFx", 3, u"", 0, 0, "\xFE\xFF"},  // the dangling byte is no part of the text
      {"\xEF\xBB\xBF\xC3\xA9", 5, u"\u00E9", 0, 0, "\xE9"},
  };
  for (const Case& c : cases) {
    BTText* t = SLOT(BTTextNewFromSizedPDText)(c.in, static_cast<int32_t>(c.inLength));
    EXPECT_EQ(of(t), c.units) << c.in;
    EXPECT_EQ(host::text::language(t), c.language);
    EXPECT_EQ(host::text::country(t), c.country);
    EXPECT_EQ(pdBytes(t), c.out) << c.in;
    drop(t);
  }
  // Bytes that would read back as a marked string go as UTF-16.
  BTText* thorn = units(u"\u00FE\u00FFab");
  // In PDFDocEncoding this text would begin with the bytes FE FF, the UTF-16 mark. So it leaves as
  // the mark and four units of two bytes, 10 in all.
  EXPECT_EQ(pdBytes(thorn), std::string("\xFE\xFF\x00\xFE\x00\xFF\x00\x61\x00\x62", 10));
  drop(thorn);
  // NUL-terminated: an FE FF string runs to its 00 00 pair.
  BTText* t = pd("\xFE\xFF\x01\x00\x00\x41\x00");
  // The low byte of U+0100 and the high byte of "A" are two zeros in a row, but they belong to
  // different units. Only a zero unit ends the string, and here the literal's own terminator
  // completes it.
  EXPECT_EQ(of(t), U(u"\u0100A"));
  drop(t);
}

// A text made from UTF-16 bytes keeps them for slot 27 (so an identifier in
// UTF-16 and the same one in PDFDocEncoding stay two keys) until it changes.
TEST_F(TextLayer, UTF16SourceBytesLastUntilTheTextChanges) {
  // Built with a length, because the bytes contain zeros.
  const std::string wide("\xFE\xFF\x00\x68\x00\x31", 6);
  // The table's lambdas capture this by reference, so it must live until the loop below is done.
  BTText* narrow = pd("h1");
  EXPECT_EQ(pdBytes(narrow), "h1");
  struct Case {
    const char* what;
    std::function<void(BTText*)> change;
    // The expected bytes after the change. As long as the text counts as unchanged they are the
    // six source bytes; otherwise they are made afresh from the units, so "h1" takes two bytes and
    // an emptied text none.
    std::string after;
  } cases[] = {
      {"nothing", [](BTText*) {}, wide},
      {"a copy of it", [&](BTText* t) { BTText* d = SLOT(BTTextDup)(t); SLOT(BTTextCopy)(t, d); drop(d); }, wide},
      {"a replacement that finds nothing", [&](BTText* t) { SLOT(BTTextReplaceBytes)(t, "zz", narrow); }, wide},
      {"the same language", [&](BTText* t) { SLOT(BTTextSetLanguage)(t, 0); }, wide},
      {"appending", [&](BTText* t) { SLOT(BTTextCat)(t, narrow); }, "h1h1"},
      {"emptying", [&](BTText* t) { SLOT(BTTextMakeEmpty)(t); }, ""},
      {"another language", [&](BTText* t) { SLOT(BTTextSetLanguage)(t, 0x656E); }, "h1"},
      {"copying a narrow text in", [&](BTText* t) { SLOT(BTTextCopy)(t, narrow); }, "h1"},
      {"setting narrow bytes", [&](BTText* t) { SLOT(BTTextSetPDText)(t, "h1"); }, "h1"},
  };
  for (const Case& c : cases) {
    BTText* t = SLOT(BTTextNewFromSizedPDText)(wide.data(), 6);
    c.change(t);
    EXPECT_EQ(pdBytes(t), c.after) << c.what;
    drop(t);
  }
  BTText* t = pd("h1");
  // The written zero and the literal's own terminator make up the closing pair.
  static const char terminated[] = "\xFE\xFF\x00\x68\x00\x31\x00";  // to the 00 00 pair
  SLOT(BTTextSetPDText)(t, terminated);
  EXPECT_EQ(pdBytes(t), wide);
  // A duplicate takes the kept source bytes along, not just the units.
  BTText* d = SLOT(BTTextDup)(t);
  EXPECT_EQ(pdBytes(d), wide);
  drop(d);
  drop(t);
  drop(narrow);
}

// The same text goes through three formats: 0 is big-endian UTF-16, 1 is native UTF-16 and 2 is
// UTF-8. U+1F600 lies outside the basic plane, so it takes two units, D83D DE00, or four UTF-8
// bytes.
TEST_F(TextLayer, UnicodeFormatsInAndOut) {
  const uint16_t native[] = {'h', 0x00E9, 0xD83D, 0xDE00, 0};
  const unsigned char big[] = {0, 'h', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00, 0, 0};
  const char* utf8 = "h\xC3\xA9\xF0\x9F\x98\x80";
  const std::u16string expect = u"h\u00E9\U0001F600";
  BTText* a = SLOT(BTTextNewFromUnicode)(native, 1);
  // The slot takes a 16-bit pointer for every format, hence the casts for byte data.
  BTText* b = SLOT(BTTextNewFromUnicode)(reinterpret_cast<const uint16_t*>(big), 0);
  BTText* c = SLOT(BTTextNewFromUnicode)(reinterpret_cast<const uint16_t*>(utf8), 2);
  BTText* d = SLOT(BTTextNewFromSizedUnicode)(native, 1, 4);  // a byte count: two units
  for (BTText* t : {a, b, c}) EXPECT_EQ(of(t), expect);
  EXPECT_EQ(of(d), U(u"h\u00E9"));
  auto* copy0 = static_cast<unsigned char*>(SLOT(BTTextGetUnicodeCopy)(a, 0));
  // `sizeof` takes in the closing zeros, so the terminator is checked too.
  EXPECT_EQ(std::memcmp(copy0, big, sizeof big), 0);
  auto* copy1 = static_cast<uint16_t*>(SLOT(BTTextGetUnicodeCopy)(a, 1));
  EXPECT_EQ(std::memcmp(copy1, native, sizeof native), 0);
  auto* copy2 = static_cast<char*>(SLOT(BTTextGetUnicodeCopy)(a, 2));
  EXPECT_STREQ(copy2, utf8);
  for (void* p : {static_cast<void*>(copy0), static_cast<void*>(copy1), static_cast<void*>(copy2)}) host::free(p);
  // Borrowed from the text and not a copy, so it must not be freed.
  const uint16_t* borrowed = SLOT(BTTextGetUnicode)(a);
  EXPECT_EQ(std::memcmp(borrowed, native, sizeof native), 0);
  for (BTText* t : {a, b, c, d}) drop(t);
  // Bad formats and lengths raise.
  auto r = host::client::call([&] { SLOT(BTTextNewFromUnicode)(native, 3); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, kBTTextErrBadEncoding);
  // A negative length is refused, and so is a null pointer that comes with a length other than 0.
  r = host::client::call([&] { SLOT(BTTextNewFromSizedUnicode)(native, 1, -2); });
  EXPECT_EQ(r.code, kBTTextErrBadArgument);
  r = host::client::call([&] { SLOT(BTTextNewFromSizedUnicode)(nullptr, 1, 2); });
  EXPECT_EQ(r.code, kBTTextErrBadArgument);
}

TEST_F(TextLayer, HostEncodingsAndScripts) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"WinAnsiEncoding", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {"PDFDocEncoding", "\x80\xA0", u"\u2022\u20AC"},
      {"UTF-8", "\xE2\x82\xAC", u"\u20AC"},
      {"Shift-JIS", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {"ISO-8859-5", "\xB0", u"\u0410"},
  };
  for (const Case& c : cases) {
    BTText* t = SLOT(BTTextNewFromHostBytes)(c.bytes.c_str(), c.encoding);
    EXPECT_EQ(of(t), c.units) << c.encoding;
    char* copy = SLOT(BTTextGetHostBytesCopy)(t, c.encoding);
    EXPECT_EQ(std::string(copy), c.bytes) << c.encoding;
    // This form is borrowed, so it is compared at once and not freed, unlike `copy`.
    EXPECT_EQ(std::string(SLOT(BTTextGetHostBytes)(t, c.encoding)), c.bytes);
    host::free(copy);
    // One byte must give one unit in each of these encodings, even where it only begins a longer
    // character, as E2 does in the UTF-8 euro sign.
    BTText* sized = SLOT(BTTextNewFromSizedHostBytes)(c.bytes.data(), 1, c.encoding);
    EXPECT_EQ(of(sized).size(), 1u);
    drop(sized);
    drop(t);
  }
  // A character the encoding cannot hold comes out as '?'.
  BTText* t = units(u"a\u4E00b");
  char* copy = SLOT(BTTextGetHostBytesCopy)(t, "WinAnsiEncoding");
  EXPECT_STREQ(copy, "a?b");
  host::free(copy);
  // Script numbers follow the same rule: for 0 and for 3 the missing character becomes '?'.
  EXPECT_STREQ(SLOT(BTTextGetScriptBytes)(t, 0), "a?b");
  copy = SLOT(BTTextGetScriptBytesCopy)(t, 3);
  EXPECT_STREQ(copy, "a?b");
  host::free(copy);
  // The answers seen here: 1 when the preferred encoding can hold the Chinese character, 2 when it
  // cannot, and 0 for plain ASCII text.
  EXPECT_EQ(SLOT(BTTextGetBestEncoding)(t, "Shift-JIS"), 1);
  EXPECT_EQ(SLOT(BTTextGetBestEncoding)(t, "WinAnsiEncoding"), 2);
  BTText* plain = pd("plain");
  EXPECT_EQ(SLOT(BTTextGetBestEncoding)(plain, "WinAnsiEncoding"), 0);
  // The length of 1 leaves the "x" out.
  BTText* script = SLOT(BTTextNewFromSizedScriptBytes)("\xE9x", 1, 0);
  EXPECT_EQ(of(script), U(u"\u00E9"));
  SLOT(BTTextSetHostBytes)(script, "\xE2\x82\xAC", "UTF-8");
  EXPECT_EQ(of(script), U(u"\u20AC"));
  for (BTText* x : {t, plain, script}) drop(x);
  auto r = host::client::call([&] { SLOT(BTTextNewFromHostBytes)("x", "NoSuchEncoding-42"); });
  EXPECT_EQ(r.code, kBTTextErrBadEncoding);
  // A null name raises the same code as an unknown one.
  r = host::client::call([&] { SLOT(BTTextNewFromHostBytes)("x", nullptr); });
  EXPECT_EQ(r.code, kBTTextErrBadEncoding);
  EXPECT_TRUE(host::text::knownEncoding("Shift-JIS"));
  EXPECT_FALSE(host::text::knownEncoding("NoSuchEncoding-42"));
}

TEST_F(TextLayer, BorrowedFormsLastUntilTheTextChanges) {
  BTText* a = pd("one");
  BTText* b = pd("two");
  // The pointers are kept on purpose: asking again must give the same address as long as the text
  // has not changed, and forms in different encodings must not push each other out.
  const uint16_t* ua = SLOT(BTTextGetUnicode)(a);
  const uint16_t* ub = SLOT(BTTextGetUnicode)(b);
  const char* ha = SLOT(BTTextGetHostBytes)(a, "WinAnsiEncoding");
  const char* pa = SLOT(BTTextGetHostBytes)(a, "PDFDocEncoding");
  // Asked again, and with a form of another kind or text in between, the same.
  EXPECT_EQ(SLOT(BTTextGetUnicode)(a), ua);
  EXPECT_EQ(SLOT(BTTextGetHostBytes)(a, "WinAnsiEncoding"), ha);
  EXPECT_EQ(ua[0], 'o');
  EXPECT_EQ(ub[0], 't');
  EXPECT_STREQ(ha, "one");
  EXPECT_STREQ(pa, "one");
  // From here on `ua`, `ha` and `pa` are stale, so the form is asked for again. `b` was only read,
  // so its borrowed pointer must still hold.
  SLOT(BTTextCat)(a, b);
  EXPECT_STREQ(SLOT(BTTextGetHostBytes)(a, "WinAnsiEncoding"), "onetwo");
  EXPECT_EQ(SLOT(BTTextGetUnicode)(b), ub);
  drop(a);
  drop(b);
}

TEST_F(TextLayer, EditingAndComparing) {
  BTText* t = pd("Line %dNUM% of %dNUM%");
  BTText* n = SLOT(BTTextNewFromInt32)(-42);
  EXPECT_EQ(of(n), U(u"-42"));
  // Both occurrences are replaced, not just the first.
  SLOT(BTTextReplaceBytes)(t, "%dNUM%", n);
  EXPECT_EQ(of(t), U(u"Line -42 of -42"));
  BTText* find = pd("-42");
  // Above the largest signed 32-bit value, so it would come out negative if it were treated as
  // signed.
  BTText* repl = SLOT(BTTextNewFromUns32)(4000000000u);
  SLOT(BTTextReplace)(t, find, repl);
  EXPECT_EQ(of(t), U(u"Line 4000000000 of 4000000000"));
  BTText* none = SLOT(BTTextNew)();
  SLOT(BTTextReplace)(t, none, repl);  // an empty pattern changes nothing
  EXPECT_EQ(of(t), U(u"Line 4000000000 of 4000000000"));
  EXPECT_EQ(SLOT(BTTextIsEmpty)(none), 1);
  EXPECT_EQ(SLOT(BTTextIsEmpty)(t), 0);
  // Self-append doubles the text.
  BTText* ab = pd("ab");
  // Source and target are the same text, so the append must not keep reading what it has just
  // added.
  SLOT(BTTextCat)(ab, ab);
  EXPECT_EQ(of(ab), U(u"abab"));
  BTText* dup = SLOT(BTTextDup)(t);
  EXPECT_EQ(of(dup), of(t));
  SLOT(BTTextMakeEmpty)(dup);
  EXPECT_EQ(SLOT(BTTextIsEmpty)(dup), 1);
  SLOT(BTTextCopy)(dup, ab);
  EXPECT_EQ(of(dup), U(u"abab"));
  struct Cmp {
    const char* a;
    const char* b;
    // `blind` ignores case and `exact` does not: "abc" equals "ABC" for the first, but is greater
    // for the second because 0x61 is above 0x41. The accented row shows that case is also ignored
    // outside ASCII.
    int blind, exact;
  } cmps[] = {
      {"abc", "ABC", 0, 1}, {"abc", "abd", -1, -1}, {"ab", "abc", -1, -1},
      {"b", "A", 1, 1},     {"", "", 0, 0},         {"\xC9t\xE9", "\xE9T\xC9", 0, -1},
  };
  for (const Cmp& c : cmps) {
    BTText* x = pd(c.a);
    BTText* y = pd(c.b);
    EXPECT_EQ(SLOT(BTTextCompare)(x, y), c.blind) << c.a << " " << c.b;
    EXPECT_EQ(SLOT(BTTextCompareCaseSensitive)(x, y), c.exact) << c.a << " " << c.b;
    drop(x);
    drop(y);
  }
  BTText* menu = pd("&File && &Edit");
  SLOT(BTTextApplyStringFilter)(menu, 0);
  EXPECT_EQ(of(menu), U(u"&File && &Edit"));
  // Filter 1 removes a single ampersand and turns a doubled one into one; filter 0 above leaves
  // the text alone.
  SLOT(BTTextApplyStringFilter)(menu, 1);
  EXPECT_EQ(of(menu), U(u"File & Edit"));
  // 0x6672 is "fr" and 0x4652 is "FR". The duplicate below must carry both.
  SLOT(BTTextSetLanguage)(menu, 0x6672);
  SLOT(BTTextSetCountry)(menu, 0x4652);
  BTText* copy = SLOT(BTTextDup)(menu);
  EXPECT_EQ(host::text::language(copy), 0x6672);
  EXPECT_EQ(host::text::country(copy), 0x4652);
  const uint16_t crlf[] = {'a', 10, 'b', 0};
  // Six bytes are three units, so the closing zero stays out of the text; the line feed is kept as
  // it is.
  SLOT(BTTextSetUnicode)(copy, crlf, 1, 6);
  EXPECT_EQ(of(copy), U(u"a\nb"));
  for (BTText* x : {t, n, find, repl, none, ab, dup, menu, copy}) drop(x);
}

// Null and dropped texts raise the bad text code in most slots, while the language and country
// setters ignore them and destroying null does nothing.
TEST_F(TextLayer, BadHandlesRaiseAndTheNoRaiseSlotsStayQuiet) {
  BTText* t = pd("x");
  // Dropped on purpose: `t` serves below as a dead handle, which the host has to recognise as
  // such.
  drop(t);
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"destroy twice", [&] { SLOT(BTTextDestroy)(t); }},
      {"empty test of null", [&] { SLOT(BTTextIsEmpty)(nullptr); }},
      {"copy of a dead text", [&] { SLOT(BTTextGetUnicode)(t); }},
      {"append null", [&] { SLOT(BTTextCat)(t, nullptr); }},
      {"replace with a null pattern", [&] { SLOT(BTTextReplaceBytes)(t, nullptr, t); }},
  };
  for (const Case& c : cases) {
    auto r = host::client::call(c.call);
    EXPECT_TRUE(r.raised) << c.what;
    EXPECT_EQ(r.code, kBTTextErrBadText) << c.what;
  }
  auto r = host::client::call([&] {
    SLOT(BTTextSetLanguage)(t, 1);
    SLOT(BTTextSetCountry)(nullptr, 1);
  });
  EXPECT_FALSE(r.raised);
  SLOT(BTTextDestroy)(nullptr);  // destroying nothing is no fault
  // Host blocks: an exhausted allocator raises instead of answering garbage.
  BTText* live = pd("abc");
  // 0 makes the very next host allocation fail, and -1 turns the failure off again. The raise is
  // caught by `host::client::call`, so the switch back is always reached before anything else
  // allocates.
  host::failAllocAfter(0);
  r = host::client::call([&] { SLOT(BTTextGetUnicodeCopy)(live, 1); });
  host::failAllocAfter(-1);
  EXPECT_EQ(r.code, host::kHostErrNoMemory);
  drop(live);
  EXPECT_GE(host::callCount("BTExtra", 12), 2);
}

TEST_F(TextLayer, InPlaceSettersAndTheUTF8Test) {
  BTText* t = SLOT(BTTextNew)();
  // This escape holds a language only, 64 65 for "de", and the next 00 1B closes it. Only the "H"
  // is left as text.
  SLOT(BTTextSetPDText)(t, "\xFE\xFF\x00\x1B\x64\x65\x00\x1B\x00\x48\x00\x00");
  EXPECT_EQ(of(t), U(u"H"));
  EXPECT_EQ(host::text::language(t), 0x6465);
  SLOT(BTTextSetPDText)(t, "");
  EXPECT_EQ(SLOT(BTTextIsEmpty)(t), 1);
  const uint16_t u[] = {'o', 'k', 0};
  SLOT(BTTextSetUnicodeTerminated)(t, u, 1);
  EXPECT_EQ(of(t), U(u"ok"));
  drop(t);
  // The last two rows are well-formed in shape only: C0 AF is an overlong slash and ED A0 80
  // encodes a surrogate, and neither is allowed in UTF-8.
  struct Case {
    std::string bytes;
    bool utf8;
  } cases[] = {{"", true},          {"plain", true},      {"caf\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
               {"caf\xE9", false}, {"\xC3", false},     {"\xFE\xFF", false},   {"\xC0\xAF", false},
               {"\xED\xA0\x80", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(SLOT(BTTextBytesAreUTF8)(c.bytes.data(), static_cast<int32_t>(c.bytes.size())) != 0, c.utf8)
        << c.bytes;
  }
}

TEST_F(TextLayer, UnicodeSubstringSearch) {
  const uint16_t s[] = {'a', 'b', 'c', 'a', 'b', 'd', 0};
  const uint16_t abd[] = {'a', 'b', 'd', 0};
  const uint16_t x[] = {'x', 0};
  const uint16_t empty[] = {0};
  auto strstr16 = SLOT(CTUnicodeStrstr);
  // The "ab" at index 0 is followed by "c", so the search must go on to index 3. The answer is a
  // pointer into `s` and not an index.
  EXPECT_EQ(strstr16(s, abd), s + 3);
  EXPECT_EQ(strstr16(s, x), nullptr);
  // An empty pattern matches at the very start.
  EXPECT_EQ(strstr16(s, empty), s);
  EXPECT_EQ(strstr16(empty, x), nullptr);
  auto r = host::client::call([&] { strstr16(nullptr, x); });
  EXPECT_EQ(r.code, kBTTextErrBadArgument);
}

TEST_F(TextLayer, DecimalTextsAndTheLiveCount) {
  long before = host::liveTexts();
  // The one value whose positive counterpart does not fit in 32 signed bits, so negating it before
  // printing would overflow.
  BTText* a = SLOT(BTTextNewFromInt32)(INT32_MIN);
  BTText* b = SLOT(BTTextNewFromUns32)(0);
  EXPECT_EQ(host::liveTexts(), before + 2);
  EXPECT_EQ(of(a), U(u"-2147483648"));
  EXPECT_EQ(of(b), U(u"0"));
  drop(a);
  drop(b);
  EXPECT_EQ(host::liveTexts(), before);
}

}  // namespace

namespace {

// Each byte of a bad sequence becomes its own U+FFFD, so the three bytes of an encoded surrogate
// give three of them and a cut sequence of two bytes gives two.
TEST(TextLayerUTF8, BadSequencesReadAsReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u16string units;
    bool valid;
  } cases[] = {
      {"a\xC3\xA9", u"a\u00E9", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},        // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // past U+10FFFF
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                  // overlong
      {"\xE2\x82", u"\uFFFD\uFFFD", false},                  // cut short
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that never writes the flag fails the
    // check.
    bool valid = !c.valid;
    EXPECT_EQ(host::text::fromUTF8(c.bytes.data(), c.bytes.size(), &valid), c.units) << c.bytes;
    EXPECT_EQ(valid, c.valid) << c.bytes;
  }
}

}  // namespace
