// Extended strings: characters, truncation, replacing, pieces, stripping,
// searching, splitting, references and the hash.
#include <cstring>
#include <vector>

#include "EStrTestSupport.h"
#include "foundation/CErr.h"
#include "foundation/miArray.h"

using namespace estrtest;

namespace {

// Lengths of such 16-bit strings include a two-byte mark, so one letter has length 4, while the
// character indexes used below leave the mark out.
EStr w(const std::u16string& text) { return make(ucs(text), kESEncUCS2); }
EStr b(const std::string& text) { return make(text, kESEncPDFDoc); }

// Copies the bytes of each piece out and takes no ownership; the array and its strings still have
// to be deleted. A 16-bit index is enough, since an array cannot hold 0x10000 items.
std::vector<std::string> pieces(miArray* array) {
  std::vector<std::string> out;
  for (uint16_t i = 0; i < ArrayGetCount(array); ++i) out.push_back(bytesOf(static_cast<EStr>(ArrayGetItem(array, i))));
  return out;
}

// Frees the array and its pieces when the scope ends, also when a failed ASSERT returns early. It
// must not be copied, since both copies would delete the same array.
struct ArrayOwner {
  miArray* a;
  explicit ArrayOwner(miArray* array) : a(array) {}
  ~ArrayOwner() { EStrDeleteArray(a); }
};

// The edits build on each other, so every expected text depends on all the steps before it.
TEST_F(EStrTest, CharacterAccessAndEdits) {
  CEStr e(w(u"PQRS"));
  EXPECT_EQ(EStrCharAt(e, 0), u'P');
  EXPECT_EQ(EStrCharAt(e, 3), u'S');
  // Reading outside the text on either side gives 0 and is not an error.
  EXPECT_EQ(EStrCharAt(e, 4), 0);
  EXPECT_EQ(EStrCharAt(e, -1), 0);
  CEStr latin(b("\xE9z"));
  EXPECT_EQ(EStrCharAt(latin, 0), 0xE9);  // the plain byte value

  EStrCatChar(e, 0x20AC);
  EXPECT_EQ(bytesOf(e), ucs(u"PQRS\u20AC"));
  // An 8-bit string keeps only the low byte of the character: 0x1241 is added as 0x41, the letter
  // A. The 16-bit string above took 0x20AC whole.
  EStrCatChar(latin, 0x1241);
  EXPECT_EQ(bytesOf(latin), "\xE9zA");

  EStrInsertChar(e, u'x', 1);
  EXPECT_EQ(bytesOf(e), ucs(u"PxQRS\u20AC"));
  // An index beyond the end appends, but a negative one, as in the next insert, changes nothing.
  EStrInsertChar(e, u'y', 99);
  EXPECT_EQ(bytesOf(e), ucs(u"PxQRS\u20ACy"));
  EStrInsertChar(e, u'z', -1);
  EXPECT_EQ(bytesOf(e), ucs(u"PxQRS\u20ACy"));
  EStrInsertChar(latin, 'q', 0);
  EXPECT_EQ(bytesOf(latin), "q\xE9zA");

  EStrReplaceChar(e, u'X', 1);
  EXPECT_EQ(bytesOf(e), ucs(u"PXQRS\u20ACy"));
  // The text has 7 characters, so index 7 is just past the last. Replacing there does nothing,
  // whereas inserting past the end appends.
  EStrReplaceChar(e, u'!', 7);
  EStrReplaceChar(e, u'!', -1);
  EXPECT_EQ(bytesOf(e), ucs(u"PXQRS\u20ACy"));
  EStrReplaceChar(latin, 'Z', 2);
  EXPECT_EQ(bytesOf(latin), "q\xE9ZA");
  EXPECT_TRUE(wellFormed(e));
  EXPECT_TRUE(wellFormed(latin));
}

struct TruncCase {
  const char* what;
  bool wide;
  std::u16string text;
  int op;  // 0 EStrTrunc, 1 EStrTruncFront, 2 EStrRemoveCharAt, 3 EStrCharTrunc
  // A number of characters to keep for op 0, a number to drop for op 1, and an index for ops 2 and
  // 3.
  int32_t arg;
  std::u16string want;
};

// The shared rules: a negative argument changes nothing, cutting beyond the end keeps the whole
// text, dropping more than there is empties it, and removing at an index past the end does
// nothing.
TEST_F(EStrTest, TruncationAndRemoval) {
  const TruncCase cases[] = {
      {"trunc wide to 1", true, u"PQRS", 0, 1, u"P"},
      {"trunc wide beyond", true, u"PQRS", 0, 9, u"PQRS"},
      {"trunc wide to 0", true, u"PQRS", 0, 0, u""},
      {"trunc bytes to 2", false, u"abc", 0, 2, u"ab"},
      {"trunc negative", true, u"PQRS", 0, -1, u"PQRS"},
      {"trunc bytes negative", false, u"abc", 0, -1, u"abc"},
      {"front bytes by 3", false, u"abc", 1, 3, u""},
      {"front wide by 3", true, u"abc", 1, 3, u""},
      {"front wide by 4", true, u"abc", 1, 4, u""},
      {"front wide by 1", true, u"abc", 1, 1, u"bc"},
      {"front bytes by 1", false, u"abc", 1, 1, u"bc"},
      {"front by 0", false, u"abc", 1, 0, u"abc"},
      {"front negative", false, u"abc", 1, -2, u"abc"},
      {"front wide negative", true, u"abc", 1, -2, u"abc"},
      {"remove wide at 1", true, u"PQRS", 2, 1, u"PRS"},
      {"remove bytes at 0", false, u"abc", 2, 0, u"bc"},
      {"remove last", false, u"abc", 2, 2, u"ab"},
      {"remove past end", true, u"abc", 2, 3, u"abc"},
      {"remove negative", true, u"PQRS", 2, -1, u"PQRS"},
      {"remove bytes negative", false, u"abc", 2, -1, u"abc"},
      {"char trunc wide", true, u"abcd", 3, 2, u"ab"},
      {"char trunc at end", true, u"abcd", 3, 4, u"abcd"},
      {"char trunc past end", false, u"abcd", 3, 5, u"abcd"},
      {"char trunc negative", false, u"abcd", 3, -1, u"abcd"},
  };
  for (const TruncCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Narrows unit by unit, which is correct only while the table sticks to characters that fit
    // one byte.
    std::string narrow(c.text.begin(), c.text.end());
    CEStr e(c.wide ? w(c.text) : b(narrow));
    switch (c.op) {
      // EStrTrunc also returns the string it was given, not a new one.
      case 0: EXPECT_EQ(EStrTrunc(e, c.arg), e.get()); break;
      case 1: EStrTruncFront(e, c.arg); break;
      case 2: EStrRemoveCharAt(e, c.arg); break;
      case 3: EStrCharTrunc(e, c.arg); break;
    }
    std::string want = c.wide ? ucs(c.want) : std::string(c.want.begin(), c.want.end());
    EXPECT_EQ(bytesOf(e), want);
    // The encoding stays even when the text becomes empty.
    EXPECT_EQ(EStrGetEncoding(e), c.wide ? kESEncUCS2 : kESEncPDFDoc);
    EXPECT_TRUE(wellFormed(e));
  }
  // Four letters truncated to one keep the mark: length 4.
  CEStr p(w(u"PQRS"));
  EStrTrunc(p, 1);
  EXPECT_EQ(EStrGetLen(p), 4);
  // An 8-bit tail that begins with the bytes FE FF stays 8-bit text.
  CEStr t(b("a\xFE\xFF" "b"));
  EStrRemoveCharAt(t, 0);
  EXPECT_EQ(bytesOf(t), "\xFE\xFF" "b");
}

TEST_F(EStrTest, ReplaceByPattern) {
  // Neighbouring matches and one at the very end are each replaced: four dashes give four copies
  // of the replacement.
  CEStr e(b("a-b--c-"));
  CEStr find(b("-"));
  CEStr repl(b("+="));
  EStrReplace(e, find, repl);
  EXPECT_EQ(bytesOf(e), "a+=b+=+=c+=");
  EXPECT_EQ(EStrGetLanguage(e), 0);

  CEStr wide(w(u"x\u20ACyx"));
  // A language is set first so that the reset to 0 by the replacement can be seen.
  wide.get()->language = 0x6465;
  CEStr x(b("x"));
  CEStr euro(b("EUR"));
  EStrReplace(wide, x, euro);  // the pattern and replacement are converted first
  // The conversion happens in the caller's own pattern string, which stays 16-bit afterwards.
  // Don't count on an argument keeping its encoding.
  EXPECT_EQ(EStrGetEncoding(x), kESEncUCS2);
  EXPECT_EQ(bytesOf(wide), ucs(u"EUR\u20ACyEUR"));
  EXPECT_EQ(EStrGetLanguage(wide), 0);

  CEStr none(b("abc"));
  CEStr empty(b(""));
  EStrReplace(none, empty, repl);  // an empty pattern matches nowhere
  EXPECT_EQ(bytesOf(none), "abc");
  EStrReplace(none, find, nullptr);
  EXPECT_EQ(bytesOf(none), "abc");
  CEStr bc(b("bc"));
  // A null replacement deletes what matches: "abc" without "bc" is "a".
  EStrReplace(none, bc, nullptr);
  EXPECT_EQ(bytesOf(none), "a");
  CEStr markOnly(EStrNewImpl(nullptr, kESEncUCS2));
  CEStr wideNone(w(u"abc"));
  // A 16-bit string made from no text also counts as an empty pattern, so nothing is replaced.
  EStrReplace(wideNone, markOnly, repl);
  EXPECT_EQ(bytesOf(wideNone), ucs(u"abc"));
}

struct IndexCase {
  const char* what;
  bool wide;
  // Character positions, with from included and to left out. Taking 1 to 3 of "abcde" removes
  // "bc".
  int32_t from, to;
  std::u16string want;
};

// Positions out of range are pulled in: -4 to 1 becomes 0 to 1 and drops only "a", while 4 to 99
// drops only "e". If to is below from, nothing is removed and the text goes in at from, so 3 to 1
// gives "abc<>de".
TEST_F(EStrTest, ReplaceByIndex) {
  const IndexCase cases[] = {
      {"middle", false, 1, 3, u"a<>de"},   {"wide middle", true, 1, 3, u"a<>de"},
      {"insert", false, 2, 2, u"ab<>cde"}, {"reversed range", false, 3, 1, u"abc<>de"},
      {"negative", true, -4, 1, u"<>bcde"}, {"past the end", false, 4, 99, u"abcd<>"},
      {"all", true, 0, 5, u"<>"},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.what);
    CEStr e(c.wide ? w(u"abcde") : b("abcde"));
    e.get()->language = 0x6465;
    // The replacement is 8-bit in the wide rows too, and the result must still be 16-bit.
    CEStr repl(b("<>"));
    EStrReplaceByIndex(e, repl, c.from, c.to);
    EXPECT_EQ(bytesOf(e), c.wide ? ucs(c.want) : std::string(c.want.begin(), c.want.end()));
    EXPECT_EQ(EStrGetLanguage(e), 0);
    // 0 means no hash is stored, so the next EStrHash has to compute it from the new text.
    EXPECT_EQ(e.get()->hash, 0u);
    EXPECT_TRUE(wellFormed(e));
  }
  CEStr e(b("abc"));
  // Without a replacement the range is simply removed.
  EStrReplaceByIndex(e, nullptr, 0, 1);
  EXPECT_EQ(bytesOf(e), "bc");
}

TEST_F(EStrTest, ReplaceDigits) {
  CEStr e(b("a12"));
  // The argument is the character that stands for digit 0 and the others follow it, so 1 becomes
  // 0x661. These do not fit the 8-bit encoding, so the string turns 16-bit.
  EStrReplaceDigits(e, 0x660);
  EXPECT_EQ(EStrGetEncoding(e), kESEncUCS2);
  EXPECT_EQ(bytesOf(e), ucs(u"a\u0661\u0662"));
  // Three values that leave the text alone: 0, the ordinary digit zero itself, and one too large
  // for a 16-bit unit.
  for (uint32_t zero : {0u, 0x30u, 0x10000u}) {
    CEStr f(b("12"));
    EStrReplaceDigits(f, zero);
    EXPECT_EQ(bytesOf(f), "12") << zero;
    EXPECT_EQ(EStrGetEncoding(f), kESEncPDFDoc);
  }
  CEStr letters(b("abc"));
  EStrReplaceDigits(letters, 0x660);
  EXPECT_EQ(EStrGetEncoding(letters), kESEncPDFDoc);  // nothing changed, nothing assigned
  CEStr empty(b(""));
  EStrReplaceDigits(empty, 0x660);
  EXPECT_EQ(EStrGetLen(empty), 0);
}

TEST_F(EStrTest, SubstringsAndPieces) {
  CEStr out(b("old"));
  CEStr src(w(u"abcdef"));
  // The arguments are a start and a count. The result takes the source's encoding: out began as
  // 8-bit text and is 16-bit after this call.
  EStrSubstr(out, src, 2, 3);
  EXPECT_EQ(bytesOf(out), ucs(u"cde"));
  EStrSubstr(out, src, 4, kEStrAllChars);
  EXPECT_EQ(bytesOf(out), ucs(u"ef"));
  // A negative start becomes 0 and the count is not shortened for it, so two characters still come
  // out.
  EStrSubstr(out, src, -3, 2);
  EXPECT_EQ(bytesOf(out), ucs(u"ab"));
  EStrSubstr(out, src, 6, 2);
  EXPECT_EQ(bytesOf(out), ucs(u""));
  CEStr narrow(b("abcdef"));
  // The count is cut to the five characters that remain.
  EStrSubstr(out, narrow, 1, 100);
  EXPECT_EQ(bytesOf(out), "bcdef");
  EStrSubstr(narrow, narrow, 1, 2);  // out may be the source
  EXPECT_EQ(bytesOf(narrow), "bc");

  CEStr text(b("[abc]"));
  CEStr open(b("["));
  CEStr close(b("]"));
  CEStr piece(b(""));
  // The answer is the position just after the closing pattern, ready to be the next start: the
  // bracket is at 4, so 5. It is -1 when the opening pattern is missing.
  EXPECT_EQ(EStrSnarf(text, open, close, 0, piece), 5);
  EXPECT_EQ(bytesOf(piece), "abc");
  CEStr q(b("<"));
  EXPECT_EQ(EStrSnarf(text, q, close, 0, piece), -1);
  EXPECT_EQ(EStrSnarf(text, open, nullptr, 0, piece), 5);
  EXPECT_EQ(bytesOf(piece), "abc");  // up to the last character
  CEStr tail(b("x["));
  // The opening pattern ends the text, so the piece is empty and the answer is the text's length.
  EXPECT_EQ(EStrSnarf(tail, open, close, 0, piece), 2);
  EXPECT_EQ(bytesOf(piece), "");

  CEStr path(b("a/b/c.d"));
  CEStr slash(b("/"));
  // Gives the text from the last occurrence to the end.
  CEStr r(EStrrStr(path, slash));
  EXPECT_EQ(bytesOf(r), "/c.d");
  CEStr none(b("#"));
  EXPECT_EQ(EStrrStr(path, none), nullptr);
  CEStr wideSlash(w(u"/"));
  EXPECT_EQ(EStrrStr(path, wideSlash), nullptr);
  CEStr widePath(w(u"a/b"));
  // Null although the slash is there: only an 8-bit text with an 8-bit pattern finds a match in
  // these checks, so null does not prove that 16-bit text lacks the pattern.
  EXPECT_EQ(EStrrStr(widePath, wideSlash), nullptr);
}

TEST_F(EStrTest, Stripping) {
  // The tab and the newline are stripped like spaces. EStrStrip works on the ends only, and
  // EStrStripAll also takes the space between the letters.
  CEStr e(b("  a b \t\n"));
  EStrStrip(e);
  EXPECT_EQ(bytesOf(e), "a b");
  EStrStripAll(e);
  EXPECT_EQ(bytesOf(e), "ab");
  CEStr wide(w(u"  a b  "));
  EStrStrip(wide);
  EXPECT_EQ(bytesOf(wide), ucs(u"a b"));
  EStrStripAll(wide);
  EXPECT_EQ(bytesOf(wide), ucs(u"ab"));
  EXPECT_TRUE(wellFormed(wide));

  CEStr dash(w(u"A-B"));
  EStrStripChar(dash, u'-');
  EXPECT_EQ(bytesOf(dash), ucs(u"AB"));
  // Two bytes of mark and two for each of the two letters.
  EXPECT_EQ(EStrGetLen(dash), 6);
  EStrStripChar(dash, 0xFEFF);  // the mark stays
  EXPECT_EQ(bytesOf(dash), ucs(u"AB"));
  CEStr narrow(b("a-b-c"));
  EStrStripChar(narrow, 0x012D);  // the low byte counts
  EXPECT_EQ(bytesOf(narrow), "abc");
}

struct FindCase {
  const char* text;
  const char* pattern;
  int32_t start;
  int32_t want;
};

// Every row runs on 8-bit and on 16-bit text and must give the same number, so results are
// character positions, not byte offsets. An empty pattern, a negative start or a start at the end
// of the text gives -1.
TEST_F(EStrTest, Searching) {
  const FindCase cases[] = {
      {"aaab", "aab", 0, -1},  // the overlapping occurrence is missed
      {"xaab", "aab", 0, 1},   {"xab", "ab", 0, 1},     {"xab", "abc", 0, -1},  // cut off by the end
      {"abcabc", "bc", 2, 4}, {"abc", "", 0, -1},      {"abc", "a", -1, -1},  {"abc", "a", 3, -1},
      {"abc", "c", 2, 2},
  };
  for (const FindCase& c : cases) {
    CEStr e(b(c.text));
    CEStr p(b(c.pattern));
    EXPECT_EQ(EStrFindStr(e, p, c.start), c.want) << c.text << " / " << c.pattern;
    CEStr we(w(std::u16string(c.text, c.text + std::strlen(c.text))));
    // The pattern is 8-bit while the text is 16-bit, so this also covers a search across
    // encodings.
    CEStr wp(b(c.pattern));
    EXPECT_EQ(EStrFindStr(we, wp, c.start), c.want) << "wide " << c.text << " / " << c.pattern;
  }
  CEStr e(b("abc"));
  EXPECT_EQ(EStrFindStr(e, nullptr, 0), -1);

  CEStr s(w(u"a,b,c"));
  // The flag picks the direction: true finds the first comma, false the last.
  EXPECT_EQ(EStrIndexOf(s, u',', true), 1);
  EXPECT_EQ(EStrIndexOf(s, u',', false), 3);
  EXPECT_EQ(EStrIndexOfStartAt(s, u',', 2, true), 3);
  // Searching backwards from 2 finds the comma at 1; forwards, the line above, it finds the one at
  // 3.
  EXPECT_EQ(EStrIndexOfStartAt(s, u',', 2, false), 1);
  EXPECT_EQ(EStrIndexOfStartAt(s, u',', -1, false), -1);
  EXPECT_EQ(EStrIndexOfStartAt(s, u'x', 0, true), -1);
  EXPECT_EQ(EStrIndexOfStartAt(s, u',', 100, true), -1);
}

struct SplitCase {
  const char* what;
  const char* text;
  const char* separators;
  int mode;  // 0 EStrSplitNum, 1 EStrSplitKeep
  // Zero or less means as many pieces as the text gives. A positive count is the exact number of
  // pieces returned.
  int32_t count;
  std::vector<std::string> want;
};

// With a count, the last piece takes the rest unsplit, so "a,,b" in 2 gives "a" and ",b", and
// missing pieces are filled with empty strings. EStrSplitNum treats the separators as one pattern;
// EStrSplitKeep cuts after any one of them and leaves it on its piece. A leading separator gives
// an empty first piece, but a trailing one adds nothing.
TEST_F(EStrTest, Splitting) {
  const SplitCase cases[] = {
      {"adjacent separators", "a,,b", ",", 0, 0, {"a", "", "b"}},
      {"count 2", "a,,b", ",", 0, 2, {"a", ",b"}},
      {"count 3 of one letter", "a", ",", 0, 3, {"a", "", ""}},
      {"count 1", "a,b", ",", 0, 1, {"a,b"}},
      {"two-character separator", "a;:b;:c", ";:", 0, 0, {"a", "b", "c"}},
      {"trailing separator", "a,", ",", 0, 0, {"a"}},
      {"leading separator", ",a", ",", 0, 0, {"", "a"}},
      {"empty text", "", ",", 0, 0, {}},
      {"negative count", "a,b", ",", 0, -5, {"a", "b"}},
      {"keep", "a,b", ",", 1, 0, {"a,", "b"}},
      {"keep any separator", "a;b,c,", ",;", 1, 0, {"a;", "b,", "c,"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    CEStr e(b(c.text));
    CEStr sep(b(c.separators));
    ArrayOwner parts(c.mode == 0 ? EStrSplitNum(e, sep, c.count) : EStrSplitKeep(e, sep));
    ASSERT_NE(parts.a, nullptr);
    EXPECT_EQ(pieces(parts.a), c.want);
  }
  // 16-bit text: the separators are converted to its encoding first.
  CEStr wide(w(u"x\u20AC,y"));
  CEStr comma(b(","));
  ArrayOwner parts(EStrSplit(wide, comma));
  EXPECT_EQ(EStrGetEncoding(comma), kESEncUCS2);
  // Has to be an ASSERT, as the next lines read items 0 and 1.
  ASSERT_EQ(ArrayGetCount(parts.a), 2);
  EXPECT_EQ(bytesOf(static_cast<EStr>(ArrayGetItem(parts.a, 0))), ucs(u"x\u20AC"));
  EXPECT_EQ(bytesOf(static_cast<EStr>(ArrayGetItem(parts.a, 1))), ucs(u"y"));
}

// Makes each allocation of the split fail in turn until a run gets through. After every round,
// failed or not, the live blocks and the frame depth must be back at their starting values.
TEST_F(EStrTest, AFailingSplitLeavesNothingBehind) {
  CEStr e(b("aa,bb,cc,dd,ee,ff,gg,hh,ii,jj,kk"));
  CEStr sep(b(","));
  long blocks = host::liveBlocks();
  int depth = host::frameDepth();
  bool succeeded = false;
  // The limit of 200 only stops the loop if the split never succeeds; the check after the loop
  // reports that.
  for (long n = 0; n < 200 && !succeeded; ++n) {
    host::failAllocAfter(n);
    try {
      miArray* parts = EStrSplitNum(e, sep, 0);
      // Failing is switched off before anything else runs, so the checks and the cleanup cannot
      // hit it.
      host::failAllocAfter(-1);
      EXPECT_EQ(ArrayGetCount(parts), 11);
      EStrDeleteArray(parts);
      succeeded = true;
    } catch (const general_error& err) {
      host::failAllocAfter(-1);
      EXPECT_EQ(err.errorId(), IDS_ErrMemory);
    }
    // An ASSERT, so the test stops at the first leak and names the allocation that caused it.
    ASSERT_EQ(host::liveBlocks(), blocks) << "after failing at allocation " << n;
    ASSERT_EQ(host::frameDepth(), depth);
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(EStrTest, ASplitPastSixteenBitsOfPiecesFailsCleanly) {
  // One piece more than the array holds: the memory error, and every piece
  // made so far is gone.
  CEStr e(b("a"));
  CEStr sep(b(","));
  long blocks = host::liveBlocks();
  int depth = host::frameDepth();
  try {
    // A count of 0x10000 asks for 65536 pieces, and the missing ones are filled with empty
    // strings, so one letter is enough to reach the limit.
    EStrSplitNum(e, sep, 0x10000);
    FAIL() << "no exception";
  } catch (const general_error& err) {
    EXPECT_EQ(err.errorId(), IDS_ErrMemory);
  }
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_EQ(host::liveBlocks(), blocks);
}

TEST_F(EStrTest, CharacterReferences) {
  CEStr e(w(u"a</\u00E9&>b\u4E2D"));
  EStrIffyCharsToCharEntities(e);
  EXPECT_EQ(EStrGetEncoding(e), kESEncPDFDoc);
  // Markup characters get their names; the slash and the characters outside ASCII get decimal
  // numbers, so 0x4E2D becomes 20013. The result is plain ASCII, which is why the string can turn
  // 8-bit.
  EXPECT_EQ(bytesOf(e), "a&lt;&#47;&#233;&amp;&gt;b&#20013;");
  CEStr latin(b("x<y"));
  EStrIffyCharsToCharEntities(latin);
  EXPECT_EQ(bytesOf(latin), "x&lt;y");
  CEStr empty(EStrNewImpl(nullptr, kESEncUCS2));
  EStrIffyCharsToCharEntities(empty);
  EXPECT_EQ(EStrGetEncoding(empty), kESEncPDFDoc);
  // Length 0 shows that the 16-bit mark has gone as well.
  EXPECT_EQ(EStrGetLen(empty), 0);
}

// A stored 0 stands for "not computed yet". A real hash of 0 would look the same and be worked out
// again on each call, so EStrHash must not return it, even for an empty text.
TEST_F(EStrTest, HashIsNeverZeroAndCached) {
  const char* texts[] = {"", "a", "abcdefghijkl", "abcdefghijklm", "The quick brown fox jumps"};
  for (const char* t : texts) {
    CEStr e(b(t));
    uint32_t h = EStrHash(e);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(e.get()->hash, h);
    e.get()->hash = 0x5151;  // a cached value is answered without computing again
    EXPECT_EQ(EStrHash(e), 0x5151u);
    e.get()->hash = 0;
    EXPECT_EQ(EStrHash(e), h);
    EStrCatChar(e, 'x');
    // Every edit has to clear the stored value, or EStrHash would go on answering for the old
    // text.
    EXPECT_EQ(e.get()->hash, 0u);
  }
  CEStr a(b("abc"));
  CEStr c(b("abd"));
  EXPECT_NE(EStrHash(a), EStrHash(c));
}

TEST_F(EStrTest, LexicalComparisonGoesThroughThePlatform) {
  host::addTable("VellScriptInterface");
  // Clearing the table pointer forces the first comparison to fetch it, and the check below sees
  // that it did.
  gVellScriptInterfaceHFT = nullptr;
  CEStr a(b("abc"));
  CEStr z(b("xyz"));
  // Two different texts give 0, so the function does not order them by their bytes itself.
  EXPECT_EQ(EStrLexicalCmp(a, z, kESEncPDFDoc), 0);
  EXPECT_NE(gVellScriptInterfaceHFT, nullptr);
  CEStr han(w(u"\u4E2D"));
  // One text fits, the other does not: the difference of the encodings they got.
  int16_t r = EStrLexicalCmp(a, han, kESEncPDFDoc);
  EXPECT_EQ(r, kESEncPDFDoc - EStrGetBestESEEncoding(han));
}

}  // namespace
