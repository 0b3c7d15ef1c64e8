// The host text wrapper, through the emulated host.
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "TestSupport.h"
#include "foundation/CBTText.h"
#include "foundation/CErr.h"
#include "hft/BTExtra.h"
#include "hft/VellSupport.h"
#include "host/text/HostText.h"

namespace {

// A copy gets a host text of its own: ConstructionAndCopies checks that the two handles differ.
// Assignment stays deleted, so replacing a text has to go through set.
static_assert(std::is_copy_constructible_v<CBTText>);
static_assert(!std::is_copy_assignable_v<CBTText>, "one host text must never have two owners");

// The fixture gives every case the emulated host, a way to read a text's units straight from its
// handle, and builders for texts with no handle or with given 16-bit units.
class CBTTextTest : public qormtest::TextHostTest {
 protected:
  static std::u16string units(const CBTText& t) { return host::text::units(t.getBTText()); }
  // Adds up the calls made to the listed BTExtra slots. Only the difference between two readings
  // means something. A slot missing from the list goes uncounted, so a new host call in the
  // wrapper has to be added here for the no-call test to notice it.
  static long textCalls() {
    long n = 0;
    for (int sel : {3, 4, 5, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 34, 37, 38, 90, 139}) n += host::callCount("BTExtra", sel);
    return n;
  }
  // Unlike a default-constructed CBTText, which owns an empty host text, this one holds a null
  // handle.
  static CBTText none() { return CBTText(static_cast<const _t_BTTextRec*>(nullptr)); }
  static CBTText u16(const std::u16string& s) {
    CBTText t = none();
    // The length is in bytes, two for each unit. An empty s passes 0, which means "read to the 0
    // unit", and data() of an empty string points at exactly that.
    t.set(reinterpret_cast<const unsigned short*>(s.data()), static_cast<long>(2 * s.size()), 1);
    return t;
  }
};

struct Out {
  std::string bytes;
  long length;
};

// Passing extra reads that many bytes beyond the reported length, to show a terminator the length
// leaves out. It must stay within what the kind really writes. The -1 start value makes a length
// that was never written stand out.
Out copyOut(const CBTText& t, CBTText::encodingType kind, long arg, size_t extra = 0) {
  long n = -1;
  char* p = t.getStringCopy(&n, kind, arg);
  Out o{p ? std::string(p, static_cast<size_t>(n) + extra) : std::string(), n};
  // The copy belongs to the caller, so it is freed here, after its bytes have gone into o.
  if (p) VSFree(p);
  return o;
}

// Every row is checked four ways that must agree: the owned copy, len, the borrowed string, and a
// round trip through set.
TEST_F(CBTTextTest, ConversionsPerKind) {
  CBTText abc;
  abc.set("abc");
  // For kHostEncoding the long argument carries a pointer to the encoding's name, so the name must
  // outlive the calls; a literal does.
  const long win = reinterpret_cast<long>("WinAnsiEncoding");
  uint16_t native[3] = {'a', 'b', 'c'};
  struct Case {
    CBTText::encodingType kind;
    long arg;
    // Rows with UTF-16 give the size explicitly, because a std::string built from the bare literal
    // would stop at the first zero byte. For kUnicode, arg 0 gives the high byte first, 1 the
    // host's order and 2 UTF-8.
    std::string bytes;
    long length;
  } cases[] = {
      {CBTText::kPDText, 0, "abc", 3},
      {CBTText::kScriptText, 0, "abc", 3},
      {CBTText::kHostEncoding, win, "abc", 3},
      {CBTText::kHostEncoding, 0, "abc", 3},  // 0: the user-interface encoding
      {CBTText::kPDHostEncoding, 0, "abc", 3},
      {CBTText::kUIEncoding, 0, "abc", 3},
      {CBTText::kUnicode, 0, std::string("\x00\x61\x00\x62\x00\x63", 6), 6},
      {CBTText::kUnicode, 1, std::string(reinterpret_cast<char*>(native), 6), 6},
      {CBTText::kUnicode, 2, "abc", 3},
      {CBTText::kUnicodeWithBOM, 0, std::string("\xFE\xFF\x00\x61\x00\x62\x00\x63\x00\x00", 10), 8},
  };
  for (const Case& c : cases) {
    // The marked form reports 8 bytes, 2 for the mark and 6 for the letters, and a 16-bit zero
    // follows uncounted. Reading 2 more gives the 10 bytes in the table.
    size_t extra = c.kind == CBTText::kUnicodeWithBOM ? 2 : 0;
    Out o = copyOut(abc, c.kind, c.arg, extra);
    EXPECT_EQ(o.bytes, c.bytes) << "kind " << c.kind << " arg " << c.arg;
    EXPECT_EQ(o.length, c.length) << "kind " << c.kind;
    EXPECT_EQ(abc.len(c.kind, c.arg), c.length) << "kind " << c.kind;
    long n = -1;
    const char* s = abc.getString(&n, c.kind, c.arg);
    if (c.kind == CBTText::kUnicodeWithBOM) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(n, 0);
    } else if (c.kind == CBTText::kUnicode) {
      // The borrowed form is always host-order units.
      EXPECT_EQ(std::memcmp(s, native, 6), 0);
      // This holds for arg 2 as well, where the owned copy has 3 bytes of UTF-8.
      EXPECT_EQ(n, 6);
    } else {
      EXPECT_EQ(std::string(s, static_cast<size_t>(n)), c.bytes) << "kind " << c.kind;
    }
    // Setting from the same bytes gives the same text back.
    CBTText back = none();
    if (c.kind != CBTText::kUnicodeWithBOM) {
      back.set(o.bytes.data(), static_cast<long>(o.bytes.size()), c.kind, c.arg);
      EXPECT_EQ(units(back), u"abc") << "kind " << c.kind;
      // The form of set without a length is left out for UTF-16, whose bytes for "abc" contain
      // zeros.
      if (c.kind != CBTText::kUnicode || c.arg == 2) {
        back.set(o.bytes.c_str(), c.kind, c.arg);
        EXPECT_EQ(units(back), u"abc") << "kind " << c.kind;
      }
    }
  }
  // Kinds above the last: nothing out, and set reads a PDF text string.
  auto odd = static_cast<CBTText::encodingType>(7);
  EXPECT_EQ(abc.getStringCopy(nullptr, odd, 0), nullptr);
  EXPECT_EQ(abc.getString(nullptr, odd, 0), nullptr);
  EXPECT_EQ(abc.len(odd, 0), 0);
  CBTText seven = none();
  // The bytes are the mark FE FF, then 00 41 for A. The last written zero and the literal's own
  // terminator together make the closing 16-bit zero.
  seven.set("\xFE\xFF\x00\x41\x00", odd, 0);
  EXPECT_EQ(units(seven), u"A");
  EXPECT_EQ(CBTText::getDefaultFormat(CBTText::kUnicode), 1);
  EXPECT_EQ(CBTText::getDefaultFormat(CBTText::kPDText), 0);
  // The default for this kind is a name pointer packed into the long, hence the cast before
  // comparing.
  EXPECT_STREQ(reinterpret_cast<const char*>(CBTText::getDefaultFormat(CBTText::kHostEncoding)),
               host::text::kUIEncoding);
}

// The euro sign tells the encodings apart: A0 in PDFDocEncoding, 80 in the Windows one. The
// accented letter is E9 in both.
TEST_F(CBTTextTest, NonAsciiTextPerKind) {
  CBTText t = u16(u"caf\u00E9 \u20AC");
  const long utf8 = 2;
  struct Case {
    CBTText::encodingType kind;
    long arg;
    std::string bytes;
  } cases[] = {
      {CBTText::kPDText, 0, "caf\xE9 \xA0"},
      {CBTText::kUIEncoding, 0, "caf\xE9 \x80"},
      {CBTText::kPDHostEncoding, 0, "caf\xE9 \x80"},
      {CBTText::kHostEncoding, reinterpret_cast<long>("PDFDocEncoding"), "caf\xE9 \xA0"},
      {CBTText::kScriptText, 1, "caf\xE9 \x80"},
      {CBTText::kUnicode, utf8, "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    Out o = copyOut(t, c.kind, c.arg);
    EXPECT_EQ(o.bytes, c.bytes) << "kind " << c.kind;
    EXPECT_EQ(o.length, static_cast<long>(c.bytes.size()));
    CBTText back = none();
    // No length is passed; that works because none of these byte strings contains a zero.
    back.set(c.bytes.c_str(), c.kind, c.arg);
    EXPECT_EQ(units(back), u"caf\u00E9 \u20AC") << "kind " << c.kind;
  }
  // Outside PDFDocEncoding the PDF text string is UTF-16 behind its mark.
  CBTText han = u16(u"\u4E00a");
  EXPECT_EQ(copyOut(han, CBTText::kPDText, 0).bytes, std::string("\xFE\xFF\x4E\x00\x00\x61", 6));
  // A character the user-interface encoding lacks becomes a question mark, so this conversion
  // loses text where kPDText does not.
  EXPECT_EQ(copyOut(han, CBTText::kUIEncoding, 0).bytes, "?a");
}

TEST_F(CBTTextTest, EarlierCachedStringIsFreed) {
  // The threadsafe style runs the test binary again for the child instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second getString frees the string a points to, so reading a[0] must end the child. The
  // expected message comes from a memory checker such as AddressSanitizer; without one the read
  // may simply succeed and the test fails. The volatile keeps the read from being optimised away.
  EXPECT_DEATH(
      {
        CBTText t;
        t.set("first");
        const char* a = t.getString(nullptr, CBTText::kPDText, 0);
        t.getString(nullptr, CBTText::kPDText, 0);
        volatile char c = a[0];
        (void)c;
      },
      "use-after-free");
}

TEST_F(CBTTextTest, ConstructionAndCopies) {
  CBTText empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_NE(empty.getBTText(), nullptr);
  EXPECT_EQ(empty.len(CBTText::kPDText, 0), 0);
  // An empty text has no counted mark either.
  EXPECT_EQ(empty.len(CBTText::kUnicodeWithBOM, 0), 0);
  long n = 5;
  EXPECT_EQ(empty.getString(&n, CBTText::kUIEncoding, 0), nullptr);
  EXPECT_EQ(n, 0);
  // The value is above 2147483647, so it would come out negative if it passed through a signed
  // 32-bit number.
  CBTText number(4000000000ul);
  EXPECT_EQ(units(number), u"4000000000");
  CBTText ch('x');
  EXPECT_EQ(units(ch), u"x");
  // A zero character gives an empty text, not a text of one zero unit.
  CBTText nul('\0');
  EXPECT_TRUE(nul.isEmpty());
  CBTText copy(number);
  EXPECT_NE(copy.getBTText(), number.getBTText());
  EXPECT_EQ(units(copy), units(number));
  CBTText fromHandle(number.getBTText());
  EXPECT_EQ(units(fromHandle), u"4000000000");
  CBTText signedNumber = none();
  signedNumber.set(-12L);
  EXPECT_EQ(units(signedNumber), u"-12");
  // Units: length 0 reads to the 0 unit, otherwise the length is in bytes.
  const unsigned short u[] = {'h', 'i', '!', 0};
  CBTText t = none();
  t.set(u, 0, 1);
  EXPECT_EQ(units(t), u"hi!");
  // Four bytes are two units, so the exclamation mark is left out.
  t.set(u, 4, 1);
  EXPECT_EQ(units(t), u"hi");
  t.set(static_cast<const unsigned short*>(nullptr), 0, 1);
  EXPECT_TRUE(t.isEmpty());
  t.set(static_cast<const char*>(nullptr), CBTText::kPDText, 0);
  EXPECT_TRUE(t.isEmpty());
  t.set(static_cast<const char*>(nullptr), 0L, CBTText::kUIEncoding, 0);
  EXPECT_TRUE(t.isEmpty());
  _t_BTTextRec* h = number.getBTText();
  t.set(h);
  EXPECT_EQ(units(t), u"4000000000");
  _t_BTTextRec* nothing = nullptr;
  // A null handle leaves the object with no host text at all, which is the state ensure repairs
  // below.
  t.set(nothing);
  EXPECT_EQ(t.getBTText(), nullptr);
  // A text set from its own handle stays as it is.
  _t_BTTextRec* own = number.getBTText();
  number.set(own);
  EXPECT_EQ(number.getBTText(), own);
  EXPECT_EQ(units(number), u"4000000000");
  t.ensure();
  EXPECT_TRUE(t.isEmpty());
  _t_BTTextRec* kept = t.getBTText();
  // With a handle already present, ensure must not replace it, or handles fetched earlier would go
  // stale.
  t.ensure();
  EXPECT_EQ(t.getBTText(), kept);
  // detach hands the host text to the caller and leaves t without one, so the test has to destroy
  // it itself.
  _t_BTTextRec* detached = t.detach();
  EXPECT_EQ(t.getBTText(), nullptr);
  BTTextDestroy(detached);
}

TEST_F(CBTTextTest, NoHostTextMeansNoHostCall) {
  CBTText t = none();
  // Read after t exists, so that only the operations below are counted.
  long before = textCalls();
  EXPECT_TRUE(t.isEmpty());
  EXPECT_EQ(t.len(CBTText::kPDText, 0), 0);
  long n = 7;
  EXPECT_EQ(t.getStringCopy(&n, CBTText::kUnicode, 1), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(t.getString(&n, CBTText::kPDText, 0), nullptr);
  EXPECT_EQ(t.getBTAtom(), kNullAtom);
  EXPECT_EQ(t.getBestEncoding(), 0);
  CBTText copy(t);
  // Copying a missing text gives a missing text, not a new empty one.
  EXPECT_EQ(copy.getBTText(), nullptr);
  EXPECT_EQ(t.compare(nullptr), 0);
  EXPECT_EQ(t.find(nullptr), -1);
  EXPECT_EQ(t.charLen(), 0u);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t.valueAsBTInt32(), 0);
  t.makeEmpty();
  t.normalizeEndOfLineFast();
  t.replaceDigits(0x30, 0x660);
  t.erase();
  EXPECT_EQ(textCalls(), before);
  // This call comes after the count was compared, so the test makes no claim about its host calls.
  EXPECT_TRUE(t.canPDEncode());
}

TEST_F(CBTTextTest, CachedStringLastsUntilTheNextOne) {
  CBTText t;
  t.set("first");
  // The baseline is taken once the text is set, so the one extra block seen later is the cached
  // string.
  long blocks = host::liveBlocks();
  long n = 0;
  const char* a = t.getString(&n, CBTText::kPDText, 0);
  EXPECT_STREQ(a, "first");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(host::liveBlocks(), blocks + 1);
  const char* b = t.getString(&n, CBTText::kPDText, 0);
  EXPECT_STREQ(b, "first");
  // The earlier string is gone: one cached string at a time.
  EXPECT_EQ(host::liveBlocks(), blocks + 1);
  // Set from a host text frees it; set from a string key keeps it.
  t.set(IDS_ErrFail);
  EXPECT_EQ(host::liveBlocks(), blocks + 1);
  // erase gives up the cached string together with the text.
  t.erase();
  EXPECT_EQ(host::liveBlocks(), blocks);
}

TEST_F(CBTTextTest, StringKeyFillsTheTextInPlace) {
  CBTText t;
  _t_BTTextRec* h = t.getBTText();
  t.set(IDS_ErrMemory);
  // Filling in place keeps handles that others fetched from t valid.
  EXPECT_EQ(t.getBTText(), h);
  CBTText fresh = none();
  fresh.set(IDS_ErrMemory);
  EXPECT_NE(fresh.getBTText(), nullptr);
  CBTText out = none();
  out.set(static_cast<StrIDS>(500));  // no such key: empty text
  EXPECT_TRUE(out.isEmpty());
}

TEST_F(CBTTextTest, AtomsAndBestEncoding) {
  CBTText t;
  t.set("Para");
  EXPECT_EQ(t.getBTAtom(), host::atom("Para"));
  CBTText empty;
  // An empty text that does exist answers the same as a missing one.
  EXPECT_EQ(empty.getBTAtom(), kNullAtom);
  EXPECT_EQ(t.getBestEncoding(), 0);
  CBTText han = u16(u"\u4E00");
  EXPECT_EQ(han.getBestEncoding(), 2);
}

// Each row makes one host slot raise while an operation runs. The raise must arrive as a
// btraise_error carrying the host's code, and the host's frame stack must be back at its earlier
// depth.
TEST_F(CBTTextTest, HostRaisesBecomeBtraiseErrors) {
  struct Case {
    int sel;
    std::function<void(CBTText&)> op;
    // Whether t still has a handle afterwards. The failing set rows end with none and do not bring
    // "base" back, while reading, searching and appending leave the handle in place.
    bool keepsText;
  } cases[] = {
      {10, [](CBTText& t) { t.set("x"); }, false},
      {92, [](CBTText& t) { t.set(5L); }, false},
      {5, [](CBTText& t) { t.set(reinterpret_cast<const unsigned short*>(u"ab"), 4, 1); }, false},
      {27, [](CBTText& t) { t.getStringCopy(nullptr, CBTText::kPDText, 0); }, true},
      {90, [](CBTText& t) { t.isEmpty(); }, true},
      {34, [](CBTText& t) { t += CBTText('y'); }, true},
      {21, [](CBTText& t) { t.find(CBTText('y')); }, true},
      // A failed destroy keeps the handle.
      {12, [](CBTText& t) { t.erase(); }, true},
  };
  for (const Case& c : cases) {
    int depth = host::frameDepth();
    CBTText t;
    t.set("base");
    // Injected only after the base text is in place, so preparing the case cannot trip it.
    host::injectRaise("BTExtra", c.sel, 0x5151);
    try {
      c.op(t);
      ADD_FAILURE() << "slot " << c.sel << " did not throw";
    } catch (const btraise_error& e) {
      EXPECT_EQ(e.getErrorCode(), 0x5151);
      EXPECT_EQ(e.errorId(), IDS_ErrBTRaise);
    }
    // Cleared before t goes out of scope, so its destructor meets a normal host.
    host::clearInjections();
    EXPECT_EQ(host::frameDepth(), depth);
    EXPECT_EQ(t.getBTText() != nullptr, c.keepsText) << "slot " << c.sel;
  }
  // The destructor swallows a failed destroy; the host keeps that text.
  long texts = host::liveTexts();
  _t_BTTextRec* leaked = nullptr;
  {
    CBTText t;
    // Once t is gone this handle is the only way to reach the surviving text and destroy it below.
    leaked = t.getBTText();
    // The raise hits the destroy call in the destructor. Destructors are noexcept by default, so
    // an exception escaping there would end the program.
    host::injectRaise("BTExtra", 12, 0x5151);
  }
  host::clearInjections();
  EXPECT_EQ(host::liveTexts(), texts + 1);
  BTTextDestroy(leaked);
}

TEST_F(CBTTextTest, MissingTextTableMakesSetDoNothing) {
  CBTText t;
  t.set("keep");
  uint32_t version = gBTExtraVersion;
  // Version 0 makes the table look absent. The old value goes back right after the one set call,
  // before the text is read or destroyed.
  gBTExtraVersion = 0;
  t.set("other", CBTText::kPDText, 0);
  gBTExtraVersion = version;
  EXPECT_EQ(units(t), u"keep");
}

TEST_F(CBTTextTest, SixteenBitHelpers) {
  const unsigned short abc[] = {'a', 'b', 'c', 0};
  const unsigned short bc[] = {'b', 'c', 0};
  const unsigned short empty[] = {0};
  EXPECT_EQ(utf16len(abc), 3u);
  EXPECT_EQ(utf16bytelen(abc), 6u);
  EXPECT_EQ(utf16bytelen(nullptr), 0u);
  EXPECT_EQ(utf16strstr(abc, bc), abc + 1);
  // An empty pattern is found at the start, unlike in EStrFindStr, where it matches nowhere.
  EXPECT_EQ(utf16strstr(abc, empty), abc);
  EXPECT_EQ(utf16strstr(empty, bc), nullptr);
  EXPECT_EQ(utf16strstr(bc, abc), nullptr);
  char out[8];
  std::memset(out, 'x', sizeof out);
  // When the whole text fits the limit a zero byte follows it, so a limit of 3 writes 4 bytes here
  // and the buffer needs room for one more than the limit.
  EXPECT_EQ(utf16tombs(out, abc, 3), 3u);
  EXPECT_EQ(std::memcmp(out, "abc\0", 4), 0);
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(utf16tombs(out, abc, 2), 2u);
  // Cut off at 2, the output gets no terminator: the filler x is still in the third byte.
  EXPECT_EQ(std::memcmp(out, "abx", 3), 0);
  EXPECT_EQ(utf16tombs(nullptr, abc, 2), 0u);
  EXPECT_EQ(utf16tombs(out, nullptr, 2), 0u);
  // Only the low byte is kept, so 0x1241 becomes 0x41.
  EXPECT_EQ(utf16tomb(out, 0x1241), 1);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(utf16tomb(nullptr, 'a'), 0);
  const unsigned short num[] = {'-', '4', '2', 'x', 0};
  // Reading stops at the first character that is not a digit.
  EXPECT_EQ(unix_wtoi(num), -42);
  EXPECT_EQ(unix_wtoi(static_cast<const unsigned short*>(nullptr)), 0);
  EXPECT_EQ(unix_wtoi(L"173"), 173);
  EXPECT_EQ(unix_wtoi(static_cast<const wchar_t*>(nullptr)), 0);
  const wchar_t bad[] = {L'1', static_cast<wchar_t>(0xD800), 0};
  // The leading 1 does not count either: one bad unit makes the whole result 0.
  EXPECT_EQ(unix_wtoi(bad), 0);  // not convertible in this locale
}

}  // namespace
