// Extended strings: the record, creation, setting, appending and comparisons.
#include <type_traits>

#include "EStrTestSupport.h"
#include "foundation/CErr.h"
#include "foundation/miUtils.h"

using namespace estrtest;

namespace {

struct SetterCase {
  const char* what;
  int op;  // 0 EStrNewImpl, 1 EStrSetBytes, 2 EStrSetBytesWithSize
  bool null;
  std::string input;
  ESEncoding encoding;
  ESEncoding wantEncoding;
  std::string wantBytes;
};

// For 2 and 3 the input decides: it is kept as 16-bit text if it begins with FE FF and becomes
// encoding 1 if not. For 0 and 1 those two bytes are ordinary letters. Null differs by function:
// as 3, EStrSetBytes gives a bare mark, while EStrNewImpl and the sized setter give empty 8-bit
// text.
TEST_F(EStrTest, SettersPickEncodingLengthAndTerminator) {
  const std::string mark("\xFE\xFF", 2);
  const SetterCase cases[] = {
      {"new null as 3", 0, true, "", 3, 1, ""},
      {"new null as 2", 0, true, "", 2, 2, mark},
      {"new null as 0", 0, true, "", 0, 0, ""},
      {"new plain as 2", 0, false, "abc", 2, 1, "abc"},
      {"new FE FF as 2", 0, false, ucs(u"ab"), 2, 2, ucs(u"ab")},
      {"new FE FF as 3", 0, false, ucs(u"ab"), 3, 2, ucs(u"ab")},
      {"new plain as 3", 0, false, "abc", 3, 1, "abc"},
      {"new thorn-ydieresis as 1", 0, false, "\xFE\xFF" "ab", 1, 1, "\xFE\xFF" "ab"},
      {"set null as 3", 1, true, "", 3, 2, mark},
      {"set null as 1", 1, true, "", 1, 1, ""},
      {"set plain as 2", 1, false, "abc", 2, 1, "abc"},
      {"set FE FF as 3", 1, false, ucs(u"xyz"), 3, 2, ucs(u"xyz")},
      {"set thorn-ydieresis as 0", 1, false, "\xFE\xFF" "ab", 0, 0, "\xFE\xFF" "ab"},
      // 8-bit text is measured to its first zero byte even when it begins FE FF.
      {"new thorn-ydieresis-a as 1", 0, false, std::string("\xFE\xFF" "a\0b", 5), 1, 1, "\xFE\xFF" "a"},
      {"set thorn-ydieresis-a as 1", 1, false, std::string("\xFE\xFF" "a\0b", 5), 1, 1, "\xFE\xFF" "a"},
      {"set thorn-ydieresis-a as 0", 1, false, std::string("\xFE\xFF" "a\0b", 5), 0, 0, "\xFE\xFF" "a"},
      {"sized odd FE FF", 2, false, std::string("\xFE\xFF\x00\x41\x00", 5), 2, 2, ucs(u"A")},
      {"sized inner NUL", 2, false, std::string("a\0b", 3), 1, 1, std::string("a\0b", 3)},
      {"sized null as 2", 2, true, "", 2, 2, mark},
      {"sized null as 3", 2, true, "", 3, 1, ""},
      {"sized plain as 3", 2, false, "abc", 3, 1, "abc"},
      {"sized mark as 2", 2, false, mark, 2, 2, mark},
      {"sized one byte as 2", 2, false, "\xFE", 2, 1, "\xFE"},
      {"sized thorn-ydieresis as 1", 2, false, "\xFE\xFF" "ab", 1, 1, "\xFE\xFF" "ab"},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    CEStr e;
    std::string z = c.input + std::string(2, '\0');  // FE FF input ends with a 00 00 pair
    const char* in = c.null ? nullptr : z.c_str();
    if (c.op == 0) {
      e.reset(EStrNewImpl(in, c.encoding));
    } else {
      // The record starts with other text and a stale hash, so leftovers of either would show in
      // the checks below.
      e.reset(EStrNewImpl("previous text", kESEncPDFDoc));
      e.get()->hash = 7;
      if (c.op == 1)
        EStrSetBytes(e, in, c.encoding);
      else
        EStrSetBytesWithSize(e, in, c.encoding, static_cast<int32_t>(c.input.size()));
      EXPECT_EQ(e.get()->hash, 0u);
    }
    EXPECT_EQ(EStrGetEncoding(e), c.wantEncoding);
    EXPECT_EQ(bytesOf(e), c.wantBytes);
    EXPECT_TRUE(wellFormed(e));
  }
}

TEST_F(EStrTest, UnitSettersStoreBigEndianBehindTheMark) {
  CEStr e(EStrNewImpl("x", kESEncPDFDoc));
  const unsigned char be[] = {0x00, 0x41, 0x01, 0x02, 0x00, 0x00};
  // Sizes are in bytes, not units: 4 covers 0041 and 0102. The mark is not part of the input; the
  // setter adds it.
  EStrSetUCSBytesWithSize(e, reinterpret_cast<const uint16_t*>(be), 4);
  EXPECT_EQ(bytesOf(e), ucs(u"A\u0102"));
  EStrSetUCSBytesWithSize(e, reinterpret_cast<const uint16_t*>(be), 0);  // counted to the 0 unit
  EXPECT_EQ(bytesOf(e), ucs(u"A\u0102"));
  EStrSetUCSBytesWithSize(e, nullptr, 0);
  EXPECT_EQ(bytesOf(e), ucs(u""));
  EStrSetUCSBytesWithSize(e, reinterpret_cast<const uint16_t*>(be), 3);  // half a unit is dropped
  EXPECT_EQ(bytesOf(e), ucs(u"A"));

  const char16_t native[] = u"AB\u20AC";
  // These units are in the machine's own byte order, and the stored bytes must be big-endian, so
  // on a little-endian machine each pair is swapped.
  EStrSetHostEndianUCSBytesWithSize(e, reinterpret_cast<const uint16_t*>(native), 6);
  EXPECT_EQ(EStrGetEncoding(e), kESEncUCS2);
  EXPECT_EQ(bytesOf(e), ucs(u"AB\u20AC"));
  EXPECT_TRUE(wellFormed(e));

  CEStr f(EStrNewFromBTUns16(reinterpret_cast<const uint16_t*>(native)));
  EXPECT_EQ(bytesOf(f), ucs(u"AB\u20AC"));
  CEStr g(EStrNewFromBTUns16(nullptr));
  EXPECT_EQ(bytesOf(g), ucs(u""));
  // The length is in bytes here too, so 2 takes one unit, "A", and not two.
  CEStr h(EStrNewFromBTUns16WithLen(reinterpret_cast<const uint16_t*>(native), 2));
  EXPECT_EQ(bytesOf(h), ucs(u"A"));
}

TEST_F(EStrTest, SizeNumbersAndFormatting) {
  // The size includes the mark: 6 bytes are FE FF followed by four zero bytes, room for two
  // characters.
  CEStr e(EStrNewSizeImpl(6, kESEncUCS2));
  EXPECT_EQ(e.get()->length, 6);
  EXPECT_EQ(bytesOf(e), std::string("\xFE\xFF\0\0\0\0", 6));
  CEStr f(EStrNewSizeImpl(3, kESEncPDFDoc));
  EXPECT_EQ(bytesOf(f), std::string(3, '\0'));

  EStrSetSize(f, 5, true);
  EXPECT_EQ(bytesOf(f), std::string(5, '\0'));

  CEStr n(EStrNewFromIntImpl(-42));
  EXPECT_EQ(bytesOf(n), "-42");
  EXPECT_EQ(EStrGetEncoding(n), kESEncPlatform);
  // A null record is passed back as null, and no new record is made for the number.
  EXPECT_EQ(EStrSetBytesFromInt(nullptr, 3), nullptr);
  EStrSetBytesFromInt(n, 1234567890L);
  EXPECT_EQ(bytesOf(n), "1234567890");

  // A 16-bit record receiving 8-bit text becomes PDFDocEncoding.
  CEStr p(EStrNewImpl(nullptr, kESEncUCS2));
  EStrPrintf(p, "x%d", 5);
  EXPECT_EQ(EStrGetEncoding(p), kESEncPDFDoc);
  EXPECT_EQ(bytesOf(p), "x5");
  std::string longText(5000, 'q');
  EStrPrintf(p, "%s", longText.c_str());
  EXPECT_EQ(p.get()->length, 4096);  // cut at the formatting buffer
}

// Keys without a text must give an empty record, not a null or damaged one. When setting, the
// "old" text has to go as well, since leaving it would show a text that does not belong to the
// key.
TEST_F(EStrTest, KeyTextsWithoutATextAreEmpty) {
  for (StrIDS id : {static_cast<StrIDS>(102), static_cast<StrIDS>(200), static_cast<StrIDS>(-1)}) {
    CEStr e(EStrNewFromIDImpl(id));
    EXPECT_EQ(e.get()->length, 0) << id;
    EXPECT_TRUE(wellFormed(e));
    EStrSetBytes(e, "old", kESEncPDFDoc);
    EStrSetBytesFromID(e, id);
    EXPECT_EQ(e.get()->length, 0) << id;
  }
}

// A failing look-up of a key's text comes back as btraise_error, like every
// other host failure of the family, not as a raise over the caller's objects.
TEST_F(EStrTest, KeyTextLookUpFailuresThrow) {
  CEStr e(EStrNewImpl("old", kESEncPDFDoc));
  for (int call = 0; call < 2; ++call) {
    HostErrorCode thrown = 0;
    host::injectRaise("BTExtra", 3, 0x31);  // the text the look-up makes
    // The frame around the call would catch a raise that escaped as such. r.raised must therefore
    // stay false while the error code arrives through the exception.
    auto r = inClientFrame([&] {
      try {
        if (call == 0) {
          CEStr made(EStrNewFromIDImpl(IDS_ErrMemory));
        } else {
          EStrSetBytesFromID(e, IDS_ErrMemory);
        }
      } catch (const btraise_error& err) {
        thrown = err.getErrorCode();
      }
    });
    host::clearInjections();
    EXPECT_FALSE(r.raised) << call;
    EXPECT_EQ(thrown, 0x31) << call;
  }
  // The look-up fails before the record is touched, so the earlier text survives.
  EXPECT_EQ(bytesOf(e), "old");
  CEStr ok(EStrNewFromIDImpl(IDS_ErrMemory));
  EXPECT_TRUE(wellFormed(ok));
}

struct EscapeCase {
  const char* what;
  std::string bytes;
  std::string wantBytes;
  uint16_t language;
  uint16_t country;
};

// In the first row 001B opens the escape, 656E holds two letters in one unit, the next 001B closes
// it, and "A" is left with language 0x656E. In the second row the letters fill a unit each (0065,
// 006E), so they are no code: only the opening escape is removed. A missing closing escape does
// not stop the code from being taken.
TEST_F(EStrTest, LanguageEscapeMovesIntoTheFields) {
  const EscapeCase cases[] = {
      {"language", std::string("\xFE\xFF\x00\x1B\x65\x6E\x00\x1B\x00\x41", 10), ucs(u"A"), 0x656E, 0},
      {"units are no letters", std::string("\xFE\xFF\x00\x1B\x00\x65\x00\x6E\x00\x1B\x00\x41", 12),
       ucs(u"en\x1B" "A"), 0, 0},
      {"escape alone", std::string("\xFE\xFF\x00\x1B\x00\x31", 6), ucs(u"1"), 0, 0},
      {"language and country", std::string("\xFE\xFF\x00\x1B\x65\x6EUS\x00\x1B\x00\x41", 12), ucs(u"A"),
       0x656E, 0x5553},
      {"no closing escape", std::string("\xFE\xFF\x00\x1B\x64\x65\x00\x42", 8), ucs(u"B"), 0x6465, 0},
      {"escape at the end", std::string("\xFE\xFF\x00\x1B", 4), ucs(u""), 0, 0},
      {"no escape", std::string("\xFE\xFF\x00\x41\x00\x1B", 6), ucs(u"A\x1B"), 0, 0},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    CEStr e(EStrNewImpl(nullptr, kESEncUCS2));
    // These values tell two cases apart: text without an escape leaves the fields alone, while an
    // escape overwrites both, with 0 where it names no language or country.
    e.get()->language = 0x1111;
    e.get()->country = 0x2222;
    std::string z = c.bytes + std::string(2, '\0');
    EStrSetBytes(e, z.c_str(), kESEncPDFText);
    EXPECT_EQ(bytesOf(e), c.wantBytes);
    // Byte 3 is the low byte of the first unit after the mark. An escape further on, as in the
    // last row, is ordinary text.
    bool hadEscape = c.bytes.size() >= 4 && c.bytes[3] == 0x1B;
    EXPECT_EQ(EStrGetLanguage(e), hadEscape ? c.language : 0x1111);
    EXPECT_EQ(EStrGetCountry(e), hadEscape ? c.country : 0x2222);
    EXPECT_TRUE(wellFormed(e));

    CEStr n(EStrNewImpl(z.c_str(), kESEncPDFText));
    EXPECT_EQ(bytesOf(n), c.wantBytes);
    EXPECT_EQ(EStrGetLanguage(n), hadEscape ? c.language : 0);
  }
  // Encoding 19 keeps its escape in the bytes.
  std::string raw("\xFE\xFF\x00\x1B\x65\x6E\x00\x41\x00\x00", 10);
  CEStr kept(EStrNewImpl(raw.c_str(), kESEncUCS2Escaped));
  // Of the 10 bytes the last two are the closing zero pair, so 8 are counted, mark and escape
  // included.
  EXPECT_EQ(kept.get()->length, 8);
  EXPECT_EQ(EStrGetLanguage(kept), 0);
}

struct CapacityCase {
  int32_t start;  // capacity before; 0 = no buffer
  int32_t need;
  int32_t want;
};

// The capacity stays above the need to leave room for a terminator: 31 fits in 32, but 32 takes
// 64. Small buffers are not shrunk, so 128 stays for a need of 10, while 256 and 512 drop to 32.
TEST_F(EStrTest, CapacityRule) {
  const CapacityCase cases[] = {
      {0, 4, 32},     {0, 0, 32},      {0, 31, 32},    {0, 32, 64},   {32, 100, 128}, {32, 20, 32},
      {512, 10, 32},  {128, 10, 128},  {256, 100, 128}, {256, 10, 32}, {64, 63, 64},   {64, 64, 128},
  };
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.need);
    _EStrRec rec{};
    // Asking for 32 less than the wanted capacity brings the empty record to exactly that size,
    // for example 480 gives 512. The assertion below confirms it before the real step.
    if (c.start) EStrCheckImpl(&rec, c.start - 32);
    ASSERT_EQ(rec.capacity, c.start);
    EStrCheckImpl(&rec, c.need);
    EXPECT_EQ(rec.capacity, c.want);
    // The record lives on the stack with no CEStr around it, so its buffer must be freed by hand.
    VSFree(rec.bytes);
  }
}

// A negative need is refused before anything changes: the error leaves the frame depth and the
// text as they were.
TEST_F(EStrTest, NegativeNeedRaisesTheNullArgumentCode) {
  CEStr e(EStrNewImpl("abc", kESEncPDFDoc));
  int depth = host::frameDepth();
  try {
    EStrCheckImpl(e, -1);
    FAIL() << "no exception";
  } catch (const btraise_error& err) {
    EXPECT_EQ(err.getErrorCode(), kHostErrNullArgument);
  }
  EXPECT_EQ(host::frameDepth(), depth);
  EXPECT_THROW(EStrSetSize(e, -3, false), btraise_error);
  EXPECT_EQ(bytesOf(e), "abc");
}

TEST_F(EStrTest, FailedGrowthKeepsTheBufferAndThrowsTheMemoryError) {
  CEStr e(EStrNewImpl("abc", kESEncPDFDoc));
  char* before = e.get()->bytes;
  int32_t capacity = e.get()->capacity;
  int depth = host::frameDepth();
  // With 0 the very next allocation fails, with 1 a single one succeeds first, and -1 switches the
  // failures off again.
  host::failAllocAfter(0);
  try {
    EStrCat(e, std::string(200, 'x').c_str());
    FAIL() << "no exception";
  } catch (const general_error& err) {
    EXPECT_EQ(err.errorId(), IDS_ErrMemory);
  }
  host::failAllocAfter(-1);
  EXPECT_EQ(host::frameDepth(), depth);
  // Pointer, capacity and text must all be the old ones, so the old buffer may be given up only
  // once the new one exists.
  EXPECT_EQ(e.get()->bytes, before);
  EXPECT_EQ(e.get()->capacity, capacity);
  EXPECT_EQ(bytesOf(e), "abc");

  host::failAllocAfter(0);
  EXPECT_THROW(EStrNewImpl("abc", kESEncPDFDoc), general_error);
  host::failAllocAfter(1);  // the record, then not its buffer: nothing leaks
  EXPECT_THROW(EStrNewImpl("abc", kESEncPDFDoc), general_error);
  host::failAllocAfter(-1);
}

TEST_F(EStrTest, Appending) {
  CEStr e(make(ucs(u"a"), kESEncUCS2));
  EStrCat(e, (ucs(u"b") + std::string(2, '\0')).c_str());
  EXPECT_EQ(bytesOf(e), ucs(u"ab"));  // no second mark
  // Appending does not convert. The two 8-bit bytes go in as they are behind the 16-bit units,
  // giving 2 + 4 + 2 = 8 bytes.
  EStrCat(e, "xy");
  EXPECT_EQ(bytesOf(e), ucs(u"ab") + "xy");
  EXPECT_EQ(e.get()->bytes[8], 0);  // two zero bytes after 8-bit bytes on 16-bit text
  EXPECT_EQ(e.get()->bytes[9], 0);
  EStrCat(e, "z");
  EXPECT_EQ(e.get()->length, 9);
  EXPECT_EQ(e.get()->bytes[9], 0);
  EXPECT_EQ(e.get()->bytes[10], 0);
  EXPECT_EQ(e.get()->bytes[11], 0);  // an aligned pair for readers in pairs
  // The length is now odd. Read in pairs, the bytes at 8 and 9 are "z" and 0, which is no end; the
  // zero pair at 10 is, hence 10 and not 9.
  EXPECT_EQ(miStrlen(e.get()->bytes), 10u);
  EStrCat(e, nullptr);
  EStrCat(e, "");
  EXPECT_EQ(e.get()->length, 9);

  CEStr p(EStrNewImpl("def", kESEncPDFDoc));
  EStrPrepend(p, "abc");
  EXPECT_EQ(bytesOf(p), "abcdef");
  CEStr w(make(ucs(u"cd"), kESEncUCS2));
  // Unlike EStrCat, EStrPrepend converts 8-bit text to the record's 16-bit encoding.
  EStrPrepend(w, "ab");
  EXPECT_EQ(EStrGetEncoding(w), kESEncUCS2);
  EXPECT_EQ(bytesOf(w), ucs(u"abcd"));

  CEStr t(EStrNewImpl("ab", kESEncPDFDoc));
  CEStr empty(EStrNewImpl("", kESEncPDFDoc));
  CEStr cd(EStrNewImpl("cd", kESEncPDFDoc));
  CEStr ef(make(ucs(u"ef"), kESEncUCS2));
  // A null EStr ends the list. An empty string in first place makes the call do nothing, even with
  // more strings behind it; in a later place, as in the next call, it is passed over.
  EStrCatEStr(t, empty.get(), cd.get(), static_cast<EStr>(nullptr));
  EXPECT_EQ(bytesOf(t), "ab");  // an empty first string appends nothing
  // The 16-bit "ef" is converted to the encoding of the receiving record, which stays 8-bit.
  EStrCatEStr(t, cd.get(), empty.get(), ef.get(), static_cast<EStr>(nullptr));
  EXPECT_EQ(bytesOf(t), "abcdef");
  EXPECT_EQ(EStrGetEncoding(t), kESEncPDFDoc);

  // Here an empty first string is passed over, unlike in EStrCatEStr. If nothing is left to join,
  // the result is null and not an empty record.
  CEStr joined(EStrNewFromEStr(empty.get(), cd.get(), ef.get(), static_cast<EStr>(nullptr)));
  EXPECT_EQ(bytesOf(joined), "cdef");
  EXPECT_EQ(EStrNewFromEStr(nullptr), nullptr);
  EXPECT_EQ(EStrNewFromEStr(empty.get(), static_cast<EStr>(nullptr)), nullptr);
}

TEST_F(EStrTest, CopyAssignDelete) {
  CEStr a(make(ucs(u"hi"), kESEncUCS2));
  a.get()->language = 0x6465;
  a.get()->country = 0x4445;
  EStrHash(a);
  CEStr b(EStrCopyImpl(a));
  EXPECT_EQ(bytesOf(b), ucs(u"hi"));
  // A copy holds the same bytes, so it may take the hash along. EStrAssign below resets it
  // instead.
  EXPECT_EQ(b.get()->hash, a.get()->hash);
  EXPECT_EQ(EStrGetLanguage(b), 0x6465);
  EXPECT_EQ(EStrCopyImpl(nullptr), nullptr);
  EXPECT_EQ(EStrCopySetEncodingImpl(nullptr, 1), nullptr);

  CEStr thorn(make(std::string("\xFE\xFF" "a\0b\0\0\0", 8), kESEncPDFDoc));
  CEStr target(EStrNewImpl("xyz", kESEncUCS2));
  // 8-bit text is assigned up to its first zero byte, so of the 8 bytes only FE FF "a" arrive. The
  // target also takes over the source's encoding.
  EStrAssign(target, thorn);
  EXPECT_EQ(EStrGetEncoding(target), kESEncPDFDoc);
  EXPECT_EQ(bytesOf(target), "\xFE\xFF" "a");

  CEStr c(EStrNewImpl("xyz", kESEncPDFDoc));
  c.get()->hash = 9;
  EStrAssign(c, a);
  EXPECT_EQ(bytesOf(c), ucs(u"hi"));
  EXPECT_EQ(c.get()->hash, 0u);
  EXPECT_EQ(EStrGetCountry(c), 0x4445);
  // Assigning a record to itself must not lose the text by releasing or overwriting the source
  // first.
  EStrAssign(c, c);
  EXPECT_EQ(bytesOf(c), ucs(u"hi"));

  CEStr empty(EStrNewImpl(nullptr, kESEncPlatform));
  CEStr d(EStrCopyImpl(empty));
  EXPECT_TRUE(wellFormed(d));
  EXPECT_EQ(d.get()->length, 0);

  EStr s = EStrNewImpl("secret", kESEncPDFDoc);
  // EStrDestroy clears the caller's pointer, which is what makes the second call below harmless.
  EStrDestroy(&s);
  EXPECT_EQ(s, nullptr);
  EStrDestroy(&s);
  EStrDestroy(nullptr);
  EStrDelete(nullptr);
  EStrDeleteSecure(nullptr);

  // Copying is ruled out because two objects would then hold the same record. Moving hands it over
  // and leaves the source null.
  static_assert(!std::is_copy_constructible_v<CEStr> && !std::is_copy_assignable_v<CEStr>);
  CEStr moved(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(bytesOf(moved), ucs(u"hi"));
}

TEST_F(EStrTest, AccessorsAndPositions) {
  CEStr w(make(ucs(u"ab"), kESEncUCS2));
  CEStr n(EStrNewImpl("ab", kESEncPDFDoc));
  struct {
    EStr e;
    int32_t index;
    int32_t want;
  } cases[] = {{w, 0, 2}, {w, 1, 4}, {w, 2, 6}, {w, 3, -1}, {w, -1, -1},
               {n, 0, 0}, {n, 2, 2}, {n, 3, -1}, {n, -5, -1}};
  // For 16-bit text the position is 2 + 2 * index, to step over the mark: index 1 gives 4. The
  // index just past the last character is valid and gives the end, 6; anything beyond it or below
  // 0 gives -1.
  for (auto& c : cases) EXPECT_EQ(getBytePosForCharIndex(c.e, c.index, nullptr), c.want) << c.index;
  int32_t count = -7;
  // The character count is written even when the index is refused, so an index of -1 can serve to
  // ask for the count alone.
  EXPECT_EQ(getBytePosForCharIndex(w, -1, &count), -1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(EStrGetCharLen(w), 2);
  EXPECT_EQ(EStrGetCharLen(n), 2);
  EXPECT_EQ(EStrGetLen(w), 6);

  CEStr mark(EStrNewImpl(nullptr, kESEncUCS2));
  CEStr none(EStrNewImpl(nullptr, kESEncPDFDoc));
  // A record with a mark and no characters counts as null although its byte length is not 0.
  EXPECT_TRUE(EStrIsNull(mark));
  EXPECT_TRUE(EStrIsNull(none));
  EXPECT_TRUE(EStrIsNull(nullptr));
  EXPECT_FALSE(EStrIsNull(w));
  EXPECT_EQ(EStrGetCharLen(mark), 0);

  EStrFlipBytes(w);
  // The mark is swapped along with the units, so the bytes still tell their own order. 8-bit text
  // is left alone.
  EXPECT_EQ(bytesOf(w), std::string("\xFF\xFE" "a\0b\0", 6));
  EStrFlipBytes(n);
  EXPECT_EQ(bytesOf(n), "ab");
  // This changes the label and not the bytes, in contrast to EStrSetEncoding.
  EStrThisIsTheEncoding(n, kESEncPlatform);
  EXPECT_EQ(EStrGetEncoding(n), kESEncPlatform);
  EXPECT_EQ(bytesOf(n), "ab");
}

TEST_F(EStrTest, Comparisons) {
  CEStr a1(EStrNewImpl("abc", kESEncPDFDoc));
  CEStr a2(make(ucs(u"abc"), kESEncUCS2));
  CEStr b1(EStrNewImpl("abd", kESEncPDFDoc));
  CEStr up(EStrNewImpl("ABC", kESEncPDFDoc));
  // The strict comparison does not convert: equal text in different encodings is unequal, with
  // platform before PDFDocEncoding and that before UCS-2.
  EXPECT_EQ(EStrCmpStrict(a1, a2), -1);
  EXPECT_EQ(EStrCmpStrict(a2, a1), 1);
  EXPECT_EQ(EStrCmpStrict(a1, a1), 0);
  CEStr z(EStrNewImpl("abc", kESEncPlatform));
  EXPECT_EQ(EStrCmpStrict(a1, z), 1);
  EXPECT_EQ(EStrCmpStrict(z, a1), -1);

  EXPECT_EQ(EStrCmp(a1, a2), 0);  // compared as UCS-2
  EXPECT_LT(EStrCmp(a1, b1), 0);
  EXPECT_GT(EStrCmp(b1, a2), 0);
  EXPECT_NE(EStrCmp(a1, up), 0);
  EXPECT_EQ(EStrICmp(a1, up), 0);
  EXPECT_EQ(EStrICmp(up, a2), 0);
  // A null record sorts before one with text, whichever side it is on.
  EXPECT_EQ(EStrCmp(a1, nullptr), 1);
  EXPECT_EQ(EStrCmp(nullptr, a1), -1);
}

}  // namespace

namespace {

// In both calls the source points into the record's own buffer, which is replaced during the call.
// The source must therefore be read before the old buffer is released. First the last 100 of 600
// characters are kept, then they are doubled to 200.
TEST_F(EStrTest, SourcesInsideTheOwnBufferSurviveItsGrowthAndShrinking) {
  std::string text(600, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  CEStr e(EStrNewImpl(text.c_str(), kESEncPDFDoc));
  ASSERT_GT(e.get()->capacity, 512);
  EStrSetBytes(e, EStrGetBytes(e) + 500, kESEncPDFDoc);  // shrinks the buffer under its source
  EXPECT_EQ(bytesOf(e), text.substr(500));
  EXPECT_LE(e.get()->capacity, 256);
  EStrCat(e, EStrGetBytes(e));  // grows it under its source
  EXPECT_EQ(bytesOf(e), text.substr(500) + text.substr(500));
  EXPECT_TRUE(wellFormed(e));
}

}  // namespace
