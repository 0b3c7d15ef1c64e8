// The bounded string and character helpers.
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/miUtils.h"

namespace {

// An FE FF string of the given units (big-endian pairs behind the mark).
std::string ucs(std::initializer_list<uint16_t> units) {
  // The result holds 00 bytes, so lengths are given explicitly and the value stays in a
  // std::string; ucs({0x41}) gives the six bytes FE FF 00 41 00 00.
  std::string s("\xFE\xFF", 2);
  for (uint16_t u : units) {
    s.push_back(static_cast<char>(u >> 8));
    s.push_back(static_cast<char>(u & 0xFF));
  }
  // The closing 00 00 pair counts in size(), so a memcmp over size() bytes checks the terminator
  // as well as the text.
  s.append(2, '\0');
  return s;
}

using MiUtils = qormtest::HostTest;

TEST(MiUtilsPure, LengthAndComparison) {
  std::string a4 = ucs({0x41});
  // Lengths are in bytes, with the mark counted and the 00 00 pair left out: FE FF 00 41 is 4,
  // where strlen would stop at the first 00 and give 2.
  EXPECT_EQ(miStrlen(a4.c_str()), 4u);
  EXPECT_EQ(miStrlen(ucs({1, 2, 3}).c_str()), 8u);
  // The bytes after the mark are 01 00 00 00. Units have to be read at even offsets: a scan for
  // two zero bytes at any offset would stop one byte early, at 3.
  EXPECT_EQ(miUCSStrlen(ucs({0x100}).c_str()), 4u);
  EXPECT_EQ(miStrlen("abc"), 3u);
  struct Cmp {
    std::string a, b;
    int cmp, icmp;
  } cmps[] = {
      {"Date", "DATE", 1, 0},
      {"abc", "abd", -1, -1},
      // FE FF strings that differ only after a 0 unit are equal.
      {std::string("\xFE\xFF\x00\x41\x00\x00\x00\x42", 8), std::string("\xFE\xFF\x00\x41\x00\x00\x00\x43", 8), 0, 0},
      {ucs({0x41}), ucs({0x61}), -1, 0},
      {ucs({0x100}), ucs({0x0FF}), 1, 1},
      {ucs({0x41}), ucs({0x41, 0x42}), -1, -1},
  };
  for (const Cmp& c : cmps) {
    // Both results are folded to 1, 0 or -1, because these rows fix the sign and not the size of
    // the difference. FE FF rows compare by unit, so 0x100 ranks above 0x0FF although its low byte
    // is smaller.
    EXPECT_EQ(miStrcmp(c.a.c_str(), c.b.c_str()) > 0 ? 1 : (miStrcmp(c.a.c_str(), c.b.c_str()) < 0 ? -1 : 0), c.cmp)
        << c.a;
    EXPECT_EQ(miStricmp(c.a.c_str(), c.b.c_str()) > 0 ? 1 : (miStricmp(c.a.c_str(), c.b.c_str()) < 0 ? -1 : 0),
              c.icmp)
        << c.a;
  }
  // miStrncmp ignores case for byte strings, unlike miStrcmp.
  EXPECT_EQ(miStrncmp("Date", "DATE", 4), 0);
  EXPECT_NE(miStrcmp("Date", "DATE"), 0);
  // FE FF strings keep their case here, unlike the byte strings above: four bytes cover the mark
  // and one unit, and 0x41 sorts before 0x61.
  EXPECT_EQ(miStrncmp(ucs({0x41}).c_str(), ucs({0x61}).c_str(), 4), -1);
  // n runs out in the middle of a unit: only the high bytes counted.
  EXPECT_EQ(miUCSStrncmp(ucs({0x4101}).c_str(), ucs({0x4102}).c_str(), 3), 0);
  EXPECT_EQ(miUCSStrncmp(ucs({0x4101}).c_str(), ucs({0x4102}).c_str(), 4), -1);
  EXPECT_EQ(miUCSStrnicmp(ucs({0x41}).c_str(), ucs({0x61}).c_str(), 4), 0);
  EXPECT_TRUE(miStrEq(nullptr, nullptr));
  EXPECT_FALSE(miStrEq("a", nullptr));
  EXPECT_TRUE(miStrEq("a", "a"));
  EXPECT_TRUE(miStrEmpty(nullptr));
  EXPECT_TRUE(miStrEmpty(""));
  EXPECT_TRUE(miStrEmpty(ucs({}).c_str()));
  EXPECT_FALSE(miStrEmpty(ucs({0x41}).c_str()));
  // The rows fix three rules: matches do not overlap ("aa" is found once in "aaa"), case is
  // ignored ("ab" is found twice in "ABab"), and an empty pattern gives 0.
  struct Count {
    const char* s;
    const char* pat;
    size_t n;
  } counts[] = {{"abcabc", "bc", 2}, {"aaa", "aa", 1}, {"ABab", "ab", 2}, {"", "a", 0}, {"abc", "", 0}};
  for (const Count& c : counts) EXPECT_EQ(miCountStr(c.s, c.pat), c.n) << c.s << "/" << c.pat;
}

TEST(MiUtilsPure, BoundedCopies) {
  char buf[16];
  // The 'x' fill lets a byte that the copy left alone be told from a zero it wrote.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(miStrncpySAFE(buf, "abcd", 5));
  EXPECT_STREQ(buf, "abcd");
  // Five letters and a terminator need six bytes. The copy is cut to four letters plus the
  // terminator, and false reports the cut.
  EXPECT_FALSE(miStrncpySAFE(buf, "abcde", 5));
  EXPECT_STREQ(buf, "abcd");
  // FE FF source of length 8 into 7 bytes: 6 bytes, the last two zero.
  std::string src = ucs({0x41, 0x42, 0x43});
  std::memset(buf, 'x', sizeof buf);
  // The seventh byte still holds 'x' afterwards: an odd size is rounded down to whole units
  // instead of leaving half of one.
  EXPECT_FALSE(miStrncpySAFE(buf, src.c_str(), 7));
  EXPECT_EQ(std::memcmp(buf, "\xFE\xFF\x00\x41\x00\x00x", 7), 0);
  EXPECT_TRUE(miStrncpySAFE(buf, src.c_str(), 10));
  EXPECT_EQ(std::memcmp(buf, src.data(), 10), 0);
  // Degenerate sizes write nothing.
  std::memset(buf, 'x', sizeof buf);
  // The destination starts at buf + 1 so that a write just before it would show in buf[0]. A size
  // of 1 cannot hold even the 00 00 pair of an FE FF string.
  EXPECT_FALSE(miStrncpySAFE(buf + 1, "abc", 0));
  EXPECT_FALSE(miStrncpySAFE(buf + 1, src.c_str(), 1));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(buf[1], 'x');
  // The standard form: no terminator when it does not fit.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(miStrncpy_StandardSAFE(buf, "abc", 4));
  EXPECT_STREQ(buf, "abc");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(miStrncpy_StandardSAFE(buf, "abc", 3));
  EXPECT_EQ(std::memcmp(buf, "abcx", 4), 0);
  // An FE FF string fits only with its 00 00 pair.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(miStrncpy_StandardSAFE(buf, src.c_str(), 9));
  EXPECT_EQ(buf[9], 'x');
  EXPECT_TRUE(miStrncpy_StandardSAFE(buf, src.c_str(), 10));
  // Concatenation.
  std::strcpy(buf, "ab");
  // The size is that of the whole destination, not of the room left: 2 + 2 letters and the
  // terminator make 5, and with 4 just the 'c' is added.
  EXPECT_TRUE(miStrncatSAFE(buf, "cd", 5));
  EXPECT_STREQ(buf, "abcd");
  std::strcpy(buf, "ab");
  EXPECT_FALSE(miStrncatSAFE(buf, "cd", 4));
  EXPECT_STREQ(buf, "abc");
  std::strcpy(buf, "abcd");
  EXPECT_FALSE(miStrncatSAFE(buf, "e", 3));  // not shorter than size: untouched
  EXPECT_STREQ(buf, "abcd");
  // FE FF destinations keep whole units and their 00 00 pair.
  std::string dst = ucs({0x41});
  char wide[16];
  std::memset(wide, 'x', sizeof wide);
  std::memcpy(wide, dst.data(), dst.size());
  // The four bytes FE FF 00 41 leave room within 9 for one unit and the pair, 8 bytes in total;
  // the second unit would need 10.
  EXPECT_FALSE(miStrncatSAFE(wide, ucs({0x42, 0x43}).c_str(), 9));
  EXPECT_EQ(std::memcmp(wide, "\xFE\xFF\x00\x41\x00\x42\x00\x00", 8), 0);
  EXPECT_EQ(wide[8], 'x');
  EXPECT_TRUE(miStrncatSAFE(wide, ucs({0x43}).c_str(), 10));
  EXPECT_EQ(std::memcmp(wide, ucs({0x41, 0x42, 0x43}).data(), 10), 0);
  // A byte string appended to an FE FF string is widened unit by unit.
  std::memcpy(wide, dst.data(), dst.size());
  miStrcatSAFE(wide, "b");
  EXPECT_EQ(std::memcmp(wide, ucs({0x41, 0x62}).data(), 8), 0);
  std::memcpy(wide, dst.data(), dst.size());
  // The source's own mark is not copied into the middle: the result has one mark, two units and
  // one pair.
  miStrcatSAFE(wide, ucs({0x42}).c_str());
  EXPECT_EQ(std::memcmp(wide, ucs({0x41, 0x42}).data(), 8), 0);
  miStrcpySAFE(buf, src.c_str());
  EXPECT_EQ(std::memcmp(buf, src.data(), src.size()), 0);
  char small[8];
  // The answer is the length the full text needs, 10, while the buffer takes seven digits and the
  // terminator.
  EXPECT_EQ(miSnprintfSAFE(small, sizeof small, "%s", "0123456789"), 10);
  EXPECT_STREQ(small, "0123456");
}

TEST(MiUtilsPure, Replacing) {
  struct Case {
    const char* src;
    const char* find;
    const char* repl;
    const char* out;
  } cases[] = {
      {"a-b-c", "-", "+", "a+b+c"}, {"aXbxc", "x", nullptr, "abc"}, {"abc", "", "+", "abc"},
      {"", "a", "b", ""},           {"%dNUM%!", "%dnum%", "42", "42!"},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    // A null replacement deletes the matches, an empty pattern changes nothing, and matching
    // ignores case: "%dnum%" matches "%dNUM%", which leaves "42!".
    miReplaceStrSAFE(out, c.src, c.find, c.repl);
    EXPECT_STREQ(out, c.out) << c.src;
  }
  char out[32];
  std::memset(out, 'x', sizeof out);
  // Pattern and replacement come with byte counts, so they may hold 00 bytes. Two zero bytes end
  // the output even for a byte string.
  miReplaceStrExSAFE(out, "a-b", "-", 1, "==", 2);
  EXPECT_EQ(std::memcmp(out, "a==b\0\0", 6), 0);
  std::string wide = ucs({0x41, 0x2D, 0x42});
  std::string dash = ucs({0x2D});
  std::memset(out, 'x', sizeof out);
  // Adding 2 skips the mark, so the pattern is the bare unit 00 2D. It is replaced by two units,
  // and the result takes 2 + 4 * 2 + 2 = 12 bytes.
  miReplaceStrExSAFE(out, wide.c_str(), dash.c_str() + 2, 2, "\x00\x2B\x00\x2B", 4);
  EXPECT_EQ(std::memcmp(out, ucs({0x41, 0x2B, 0x2B, 0x42}).data(), 12), 0);
  // A match never runs over the terminator, even with a pattern that ends in a 0 unit.
  std::string a = ucs({0x41});
  std::memset(out, 'x', sizeof out);
  // The pattern equals the last unit together with the terminator. Taking it as a match would use
  // up the 00 00 pair and let the scan go on past the string.
  miReplaceStrExSAFE(out, a.c_str(), "\x00\x41\x00\x00", 4, "zz", 2);
  EXPECT_EQ(std::memcmp(out, a.data(), a.size()), 0);
  std::memset(out, 'x', sizeof out);
  miReplaceStrExSAFE(out, "ab", "b\0", 2, "z", 1);
  EXPECT_EQ(std::memcmp(out, "ab\0\0", 4), 0);
  // An empty pattern copies the string as it is.
  std::memset(out, 'x', sizeof out);
  miReplaceStrExSAFE(out, wide.c_str(), "", 0, "zz", 2);
  EXPECT_EQ(std::memcmp(out, wide.data(), wide.size()), 0);
}

TEST(MiUtilsPure, Search) {
  std::string s = ucs({0x100});
  // Pairs are read from the start, so the mark itself is the first pair.
  EXPECT_EQ(miUCSStrchr_(s.c_str(), 0x100), s.c_str() + 2);
  EXPECT_EQ(miUCSStrchr_(s.c_str(), 0x41), nullptr);
  EXPECT_EQ(miStrchr(s.c_str(), 0x100), s.c_str() + 2);
  // 0xD83D 0xDE00 is the surrogate pair of 0x1F600: 0x10000 + 0x3D * 0x400 + 0x200. A match is
  // reported at the first unit of the pair.
  const uint16_t smile[] = {'a', 0xD83D, 0xDE00, 'b', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(miUCSStrchr(smile, 0x1F600), smile + 1);
  EXPECT_EQ(miUCSStrrchr(smile, 0x1F600), smile + 4);
  EXPECT_EQ(miUCSStrchr(smile, 0xDE00), nullptr);  // a pair is passed over as one
  EXPECT_EQ(miUCSStrchr(smile, 'b'), smile + 3);
  const uint16_t lone[] = {'a', 0xD800, 0};
  EXPECT_EQ(miUCSStrchr(lone, 0xD800), lone + 1);
  std::string abab = ucs({0x41, 0x42, 0x41});
  EXPECT_EQ(miStrrchr(abab.c_str(), static_cast<uint16_t>(0x41)), abab.c_str() + 6);
  const char* path = "a/b/c";
  EXPECT_EQ(miStrrchr(path, '/'), path + 3);
  EXPECT_EQ(miStrstr(path, "b/"), path + 2);
  std::string hay = ucs({0x41, 0x42, 0x43});
  char pattern[8] = {};
  std::memcpy(pattern, "\xFE\xFF\x00\x42\x00\x43", 6);
  // The whole FE FF pattern, its mark included, is looked for.
  EXPECT_EQ(miUCSStrstr(hay.c_str(), pattern), nullptr);
  std::string marked = std::string("\x00\x41\xFE\xFF\x00\x42\x00\x00", 8);
  EXPECT_EQ(miUCSStrstr(marked.c_str(), ucs({0x42}).c_str()), marked.c_str() + 2);
}

TEST(MiUtilsPure, CharacterClasses) {
  for (int c : {9, 10, 11, 12, 13, 32}) EXPECT_TRUE(miIsspace(c)) << c;
  for (int c : {0, 8, 14, 0x61, 0xA0}) EXPECT_FALSE(miIsspace(c)) << c;
  for (uint32_t c : {0x1u, 0xAu, 0xDu, 0x20u, 0xA0u, 0x2001u, 0x2003u, 0x2007u, 0x200Bu, 0x3000u, 0xE009u, 0xFEFFu,
                     0xFF01u, 0xFF9Fu})
    EXPECT_TRUE(miUCSIsSpace(c)) << std::hex << c;
  // 0xB and 0xC are white space for miIsspace but not here, while 0xA0 is the other way round, so
  // the two tests cannot be swapped.
  for (uint32_t c : {0x0u, 0xBu, 0xCu, 0x2000u, 0x2004u, 0x2006u, 0x41u})
    EXPECT_FALSE(miUCSIsSpace(c)) << std::hex << c;
  for (uint32_t c : {0x2Cu, 0x3001u, 0xFF0Cu}) EXPECT_TRUE(miUCSIsComma(c));
  EXPECT_FALSE(miUCSIsComma('.'));
  struct Quote {
    uint32_t c;
    bool is;
    uint16_t partner;
  } quotes[] = {{'"', true, '"'},       {'\'', true, '\''},      {0xAB, true, 0xBB},   {0xBB, true, 0xAB},
                {0x2019, true, 0x2018}, {0x201E, true, 0x201F}, {0x203A, true, 0x2039}, {'a', false, 7}};
  for (const Quote& q : quotes) {
    // The 7 shows whether partner was written: the row for 'a' expects it back, so a character
    // that is no quote leaves it alone.
    uint16_t partner = 7;
    EXPECT_EQ(miUCSIsQuote(q.c, &partner), q.is) << std::hex << q.c;
    EXPECT_EQ(partner, q.partner);
  }
  EXPECT_TRUE(miUCSIsQuote(0x201C, nullptr));
  EXPECT_TRUE(miUCSIsDigit('7', true));
  EXPECT_FALSE(miUCSIsDigit(0x665, true));
  // With false, digits of other scripts pass too, here the Arabic-Indic five, but not those of
  // each script: the Bengali zero 0x9E6 is refused.
  EXPECT_TRUE(miUCSIsDigit(0x665, false));
  EXPECT_TRUE(miUCSIsDigit(0x96F, false));
  EXPECT_FALSE(miUCSIsDigit(0x9E6, false));
  EXPECT_EQ(miGetUserNativeZeroDigit(), 0x30u);
  EXPECT_FALSE(miIsCurrentKeyBoardRightToLeft());
  // s is a writable array because these calls change it in place, and the later steps work on the
  // result of the earlier ones.
  char s[] = "MiXed";
  EXPECT_STREQ(miStrlwr(s), "mixed");
  EXPECT_STREQ(miStrupr(s), "MIXED");
  miTranslate(s, 'X', '-');
  EXPECT_STREQ(s, "MI-ED");
  char n[16];
  EXPECT_STREQ(miItoa(-17, n), "-17");
  EXPECT_EQ(miAtoi("42x"), 42);
  EXPECT_EQ(miAtol("-5"), -5);
  EXPECT_EQ(dbgprintf("%d", 1), 0);
}

TEST(MiUtilsPure, Stripping) {
  struct Case {
    std::vector<uint16_t> in, out, outAll;
    bool left;
  } cases[] = {
      {{0xFEFF, ' ', 'a', ' ', 0}, {0xFEFF, 'a', 0}, {0xFEFF, 'a', 0}, true},
      {{0xFEFF, ' ', 0}, {0xFEFF, 0}, {0xFEFF, 0}, false},
      {{' ', 'a', ' ', 'b', 0x3000, 0}, {'a', ' ', 'b', 0}, {'a', 'b', 0}, true},
      {{0}, {0}, {0}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> u = c.in;
    EXPECT_EQ(miUCSStrip(u.data()), c.left);
    // Just the expected units and their 0 are compared; what the shortened string leaves behind
    // its terminator is not part of the result. The return value tells whether text is left, and a
    // mark alone does not count.
    EXPECT_EQ(std::vector<uint16_t>(u.begin(), u.begin() + c.out.size()), c.out);
    u = c.in;
    EXPECT_EQ(miUCSStripAll(u.data()), c.left);
    EXPECT_EQ(std::vector<uint16_t>(u.begin(), u.begin() + c.outAll.size()), c.outAll);
  }
  EXPECT_FALSE(miUCSStrip(nullptr));
  char bytes[] = " \t a b \n";
  EXPECT_TRUE(miStrip(bytes));
  EXPECT_STREQ(bytes, "a b");
  char all[] = " a b ";
  EXPECT_TRUE(miStripAll(all));
  EXPECT_STREQ(all, "ab");
  char blank[] = "   ";
  EXPECT_FALSE(miStrip(blank));
  EXPECT_STREQ(blank, "");
  EXPECT_FALSE(miStripAll(nullptr));
  // FE FF byte strings strip as big-endian pairs.
  std::string fe = ucs({0x20, 0x61, 0x20, 0x62, 0x20});
  EXPECT_TRUE(miStrip(fe.data()));
  EXPECT_EQ(std::memcmp(fe.data(), ucs({0x61, 0x20, 0x62}).data(), 10), 0);
  fe = ucs({0x20, 0x61, 0x20, 0x62, 0x20});
  EXPECT_TRUE(miStripAll(fe.data()));
  EXPECT_EQ(std::memcmp(fe.data(), ucs({0x61, 0x62}).data(), 8), 0);
  // Past 65535 steps the rest is left as it is.
  std::string longer(65535, 'a');
  longer += "  b";
  // The two spaces start at index 65535, beyond the limit, so they stay and the length remains
  // 65535 + 3 = 65538.
  EXPECT_TRUE(miStripAll(longer.data()));
  EXPECT_EQ(std::strlen(longer.c_str()), 65538u);
}

TEST(MiUtilsPure, Snarf) {
  char out[16];
  const char* s = "key=(value) rest";
  // The answer points just behind the close: "(" is at 4 and ")" at 10, so reading goes on at 11.
  // The limit of 15 leaves the last of the 16 bytes for a terminator.
  EXPECT_EQ(miSnarf(s, "(", ")", out, 15), s + 11);
  EXPECT_STREQ(out, "value");
  EXPECT_EQ(miSnarf(s, "[", "]", out, 15), nullptr);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(miSnarf(nullptr, "(", ")", out, 15), nullptr);
  // No close: the rest, and the position max bytes on, never past the end.
  EXPECT_EQ(miSnarf(s, "rest", nullptr, out, 15), s + std::strlen(s));
  // With no close, a limit of 3 gives two characters and a terminator, yet the answer moves three
  // bytes on, from 11 to 14.
  EXPECT_EQ(miSnarf(s, ")", nullptr, out, 3), s + 14);
  EXPECT_STREQ(out, " r");
  // The close not found: to the end.
  EXPECT_EQ(miSnarf(s, "=", "]", out, 15), s + std::strlen(s));
  EXPECT_STREQ(out, "(value) rest");
  // Stopped at the limit: the close's length on from the stop, clamped.
  const char* cut = "(abcdef";
  // The copy stops at index 4; the length of the long close added to that would pass the end, so
  // the answer is held at 7.
  EXPECT_EQ(miSnarf(cut, "(", "))))))))", out, 3), cut + 7);
  EXPECT_STREQ(out, "abc");
}

TEST_F(MiUtils, SnarfEntryWalksCommaSeparatedEntries) {
  struct Step {
    const char* entry;
    size_t pos;
  };
  struct Case {
    const char* s;
    bool keepEscapes;
    std::vector<Step> steps;
  } cases[] = {
      {"a,\"b,c\" ,\\,d", false, {{"a", 2}, {"b,c", 9}, {",d", 12}}},
      {"a,\"b,c\" ,\\,d", true, {{"a", 2}, {"b,c", 9}, {",d", 12}}},
      {"x\\ny,\\q", false, {{"x\ny", 5}, {"q", 7}}},
      {"x\\ny,\\q", true, {{"x\\ny", 5}, {"\\q", 7}}},
      // A backslash at the very end is dropped and the walk stops at the end.
      {"a\\", false, {{"a", 2}}},
      {"a\\", true, {{"a", 2}}},
      {" ,b", false, {{"", 2}, {"b", 3}}},
      {"\" \"", false, {{" ", 3}}},
  };
  for (const Case& c : cases) {
    // pos is carried from step to step, since a call starts where the last one stopped. In the
    // first row the quoted entry starts at 2, its quotes protect the inner comma, and the blank
    // before the next comma is skipped, which gives 9.
    size_t pos = 0;
    for (const Step& step : c.steps) {
      char* e = miSnarfEntry(c.s, &pos, c.keepEscapes);
      EXPECT_STREQ(e, step.entry) << c.s;
      EXPECT_EQ(pos, step.pos) << c.s;
      // The entry belongs to the caller and has to be freed with VSFree.
      VSFree(e);
    }
  }
}

TEST_F(MiUtils, MemoryHelpers) {
  const char data[] = "abc";
  void* copy = miCopyMem(data, 4);
  EXPECT_STREQ(static_cast<char*>(copy), "abc");
  BTIfNotNullFree(copy);
  BTIfNotNullFree(nullptr);
  std::string wide = ucs({0x41});
  char* s = miCopyStrImpl(wide.c_str());
  EXPECT_EQ(std::memcmp(s, wide.data(), 6), 0);
  VSFree(s);
  EXPECT_EQ(miCopyStrImpl(nullptr), nullptr);
  // Without host memory: null, and miSnarfEntry throws the memory error.
  host::failAllocAfter(0);
  EXPECT_EQ(miCopyMem(data, 4), nullptr);
  EXPECT_EQ(miCopyStrImpl("abc"), nullptr);
  size_t pos = 0;
  try {
    miSnarfEntry("a,b", &pos, false);
    // Without this the test would pass silently if miSnarfEntry returned instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const general_error& e) {
    EXPECT_EQ(e.errorId(), IDS_ErrMemory);
  }
  host::failAllocAfter(1);
  pos = 0;
  // One allocation is let through this time, so the failure comes later inside miSnarfEntry and
  // must still end in the exception.
  EXPECT_THROW(miSnarfEntry("a,b", &pos, false), general_error);
  host::failAllocAfter(-1);
}

}  // namespace
