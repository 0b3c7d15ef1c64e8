// Editing, comparing, searching and parsing host texts.
#include <string>
#include <vector>

#include "TestSupport.h"
#include "foundation/CBTText.h"
#include "foundation/CErr.h"
#include "hft/VellSupport.h"
#include "host/text/HostText.h"

namespace {

class CBTTextOpsTest : public qormtest::TextHostTest {
 protected:
  static std::u16string units(const CBTText& t) {
    // A missing host text and an empty one are different states here; the marker keeps them apart
    // in comparisons.
    return t.getBTText() ? host::text::units(t.getBTText()) : std::u16string(u"<none>");
  }
  // The cast picks the constructor that takes a host text, since a bare null could match others.
  static CBTText none() { return CBTText(static_cast<const _t_BTTextRec*>(nullptr)); }
  // Builds a text from UTF-16 units. The length passed to set() is in bytes, hence twice the
  // number of units. For an empty string ensure() makes a host text with nothing in it, rather
  // than leaving it missing.
  static CBTText text(const std::u16string& s) {
    CBTText t = none();
    if (s.empty()) {
      t.ensure();
    } else {
      t.set(reinterpret_cast<const unsigned short*>(s.data()), static_cast<long>(2 * s.size()), 1);
    }
    return t;
  }
};

TEST_F(CBTTextOpsTest, CompareFindAppendAndEncode) {
  CBTText nothing = none();
  CBTText abc = text(u"abc");
  CBTText ABC = text(u"ABC");
  CBTText bc = text(u"bc");
  CBTText x = text(u"x");
  _t_BTTextRec* null = nullptr;
  // A missing text equals another missing one and sorts before any that exists.
  EXPECT_EQ(nothing.compare(null), 0);
  EXPECT_EQ(nothing.compare(abc), -1);
  EXPECT_EQ(abc.compare(null), 1);
  EXPECT_EQ(abc.compare(ABC), 0);
  EXPECT_NE(abc.compareCaseSensitive(ABC), 0);
  EXPECT_EQ(nothing.compareCaseSensitive(null), 0);
  EXPECT_EQ(abc.compareCaseSensitive(null), 1);
  EXPECT_EQ(abc.find(abc), 0);
  EXPECT_EQ(abc.find(bc), 1);
  EXPECT_EQ(abc.find(x), -1);
  EXPECT_EQ(abc.find(null), -1);
  EXPECT_EQ(nothing.find(abc), -1);
  // += of an empty text changes nothing, not even a missing text.
  CBTText empty = text(u"");
  CBTText t = none();
  t += empty;
  EXPECT_EQ(t.getBTText(), nullptr);
  t += null;
  EXPECT_EQ(t.getBTText(), nullptr);
  t += abc;
  EXPECT_EQ(units(t), u"abc");
  // Appending to a missing text makes a new host text, so later changes to t don't reach abc.
  EXPECT_NE(t.getBTText(), abc.getBTText());
  t += bc;
  EXPECT_EQ(units(t), u"abcbc");
  CBTText sum = abc + bc;
  EXPECT_EQ(units(sum), u"abcbc");
  EXPECT_EQ(units(abc), u"abc");
  t.appendInt32(-7);
  t.appendUns32(4000000000ul, 10);
  t.appendUns32(255, 16);
  // Made of "abcbc", "-7", "4000000000" and "ff". The third doesn't fit a signed 32-bit number, so
  // it has to be written as unsigned.
  EXPECT_EQ(units(t), u"abcbc-74000000000ff");
  // The euro sign and the bullet exist in PDFDocEncoding, U+4E00 does not. The last text has only
  // encodable characters, but its bytes would be FE FF, the mark that begins a UTF-16 string, so
  // it must be refused.
  struct Enc {
    std::u16string s;
    bool pd;
  } encs[] = {{u"", true}, {u"plain", true}, {u"\u20AC\u2022", true}, {u"\u4E00", false}, {u"\u00FE\u00FF", false}};
  for (const Enc& e : encs) EXPECT_EQ(text(e.s).canPDEncode(), e.pd);
  EXPECT_TRUE(nothing.canPDEncode());
  abc.makeEmpty();
  EXPECT_TRUE(abc.isEmpty());
  EXPECT_NE(abc.getBTText(), nullptr);
}

TEST_F(CBTTextOpsTest, Replacing) {
  CBTText line;
  line.set("Line %dNUM%");
  CBTText n(42ul);
  line.replace("%dNUM%", n);
  EXPECT_EQ(units(line), u"Line 42");
  CBTText t = text(u"a-b-c");
  t.replace(text(u"-"), text(u"+="));
  EXPECT_EQ(units(t), u"a+=b+=c");
  t.replace(text(u"+="), none());  // no replacement text: the matches go
  EXPECT_EQ(units(t), u"abc");
  t.replace(none(), text(u"z"));
  // With no pattern there is nothing to look for, and the text stays as it is.
  EXPECT_EQ(units(t), u"abc");
  t.replace(static_cast<const char*>(nullptr), text(u"z"));
  EXPECT_EQ(units(t), u"abc");
}

// The two numbers are the zero digits of the scripts; a digit keeps its distance from zero, so "2"
// at 0x32 becomes 0x662. Going to 0xBE6, "1" is changed but "0" stays.
TEST_F(CBTTextOpsTest, ReplaceDigits) {
  struct Case {
    std::u16string in;
    unsigned long from, to;
    std::u16string out;
  } cases[] = {
      {u"2024", 0x30, 0x660, u"\u0662\u0660\u0662\u0664"},
      {u"10", 0x30, 0xBE6, u"\u0BE7" u"0"},
      {u"\u1369\u136A", 0x1368, 0x30, u"12"},
      {u"a9", 0x30, 0xFF10, u"a\uFF19"},
      {u"12", 0x30, 0x30, u"12"},   // the same script: nothing
      {u"12", 0x31, 0x660, u"12"},  // no zero digit: nothing
      {u"12", 0x30, 0, u"12"},
  };
  for (const Case& c : cases) {
    CBTText t = text(c.in);
    t.replaceDigits(c.from, c.to);
    EXPECT_EQ(units(t), c.out) << std::hex << c.from << "->" << c.to;
  }
  EXPECT_TRUE(IsValidZeroDigit(0x1810));
  EXPECT_FALSE(IsValidZeroDigit(0));
  EXPECT_FALSE(IsValidZeroDigit(0x31));
  int count = 0;
  // The table ends with a 0 entry, which is why 0 can't count as a valid zero digit.
  for (const uint32_t* z = ucZeroDigits; *z; ++z) ++count;
  EXPECT_EQ(count, 20);
}

TEST_F(CBTTextOpsTest, StripSpacesAndNumbers) {
  CBTText t = text(u"\u3000 a b \u00A0");
  t.stripSpaces(false);
  // With false only the ends are stripped, the wide and no-break spaces included; with true the
  // inner ones go too.
  EXPECT_EQ(units(t), u"a b");
  t.stripSpaces(true);
  EXPECT_EQ(units(t), u"ab");
  CBTText blank = text(u"   ");
  blank.stripSpaces(false);
  // A text of nothing but spaces ends up missing, not empty, so getBTText() may be null after
  // stripping.
  EXPECT_EQ(blank.getBTText(), nullptr);
  CBTText n = text(u" -123abc");
  // Leading spaces are skipped, and reading stops at the first character that isn't a digit.
  EXPECT_EQ(n.valueAsBTInt32(), -123);
}

// Positions are byte offsets, two per unit. The "(" is unit 4 and the ")" unit 10, so the result
// is 22, just past the ")". A missing opening mark gives 0 and no field; a missing closing mark
// takes everything up to the end, 32.
TEST_F(CBTTextOpsTest, Snarf) {
  CBTText t = text(u"key=(value) rest");
  CBTText out = text(u"old");
  struct Case {
    long start;
    std::u16string open, close, field;
    long result;
  } cases[] = {
      {0, u"", u"", u"key=(value) rest", 32},  // both empty: the whole text
      {0, u"(", u")", u"value", 22},
      {0, u"[", u")", u"<none>", 0},
      {0, u"(", u"]", u"value) rest", 32},
      {22, u"", u"", u" rest", 32},
      {32, u"", u"", u"<none>", 0},
      {-2, u"", u"", u"<none>", 0},
      {3, u"", u"", u"<none>", 0},  // not at a unit
  };
  for (const Case& c : cases) {
    CBTText open = c.open.empty() ? none() : text(c.open);
    CBTText close = c.close.empty() ? none() : text(c.close);
    EXPECT_EQ(t.snarf(c.start, open, close, out), c.result) << c.start;
    EXPECT_EQ(units(out), c.field) << c.start;
  }
  // out may be the text itself.
  CBTText self = text(u"<a>");
  // The field has to be taken out before out is changed, since both are the same object here.
  EXPECT_EQ(self.snarf(0, text(u"<"), text(u">"), self), 6);
  EXPECT_EQ(units(self), u"a");
}

TEST_F(CBTTextOpsTest, SnarfEntry) {
  // One call: the entry expected, the byte position afterwards and the result. The position is
  // carried from step to step.
  struct Step {
    std::u16string entry;
    unsigned long pos;
    bool result;
  };
  struct Case {
    std::u16string s;
    std::vector<Step> steps;
  } cases[] = {
      {u"a, \"b,c\" ,d", {{u"a", 4, true}, {u"b,c", 20, true}, {u"d", 22, true}, {u"<none>", 22, false}}},
      // An escaped unit is kept; a backslash at the very end ends the entry.
      {u"x\\,y,z\\", {{u"x,y", 10, true}, {u"z", 14, true}, {u"<none>", 14, false}}},
      {u"\\n", {{u"\n", 4, true}}},
      {u" , b", {{u"", 4, false}, {u"b", 8, true}}},
  };
  for (const Case& c : cases) {
    CBTText t = text(c.s);
    unsigned long pos = 0;
    for (const Step& step : c.steps) {
      CBTText out = text(u"old");
      // A false result alone doesn't mean the end: in " , b" the empty first entry gives false but
      // moves the position to 4, while at the end the position stays put.
      EXPECT_EQ(t.snarfEntry(&pos, out), step.result);
      // An empty entry leaves an empty text in out; past the end out holds none.
      EXPECT_EQ(units(out), step.entry);
      EXPECT_EQ(out.isEmpty(), step.entry.empty() || step.entry == u"<none>");
      EXPECT_EQ(pos, step.pos);
    }
  }
  CBTText t = text(u"a,b");
  unsigned long odd = 1;
  CBTText out = none();
  // An odd position falls inside a unit, so the call refuses it and leaves it unchanged.
  EXPECT_FALSE(t.snarfEntry(&odd, out));
  EXPECT_EQ(odd, 1u);
}

TEST_F(CBTTextOpsTest, LineEndsAndUnits) {
  CBTText t = text(u"a\r\nb\n\nc\r");
  t.normalizeEndOfLineFast();
  EXPECT_EQ(units(t), u"a\nb\n\nc\n");
  CBTText mixed = text(u"\n\r\r\r\n");
  mixed.normalizeEndOfLineFast();
  // "\n\r" counts as one line end just as "\r\n" does: the five units are read as "\n\r", "\r" and
  // "\r\n", which makes three.
  EXPECT_EQ(units(mixed), u"\n\n\n");
  // Without host memory the text stays as it is.
  CBTText kept = text(u"x\r\ny");
  // Set only after the text exists, so that the one thing to fail is the memory needed for
  // normalizing.
  host::failAllocAfter(0);
  kept.normalizeEndOfLineFast();
  host::failAllocAfter(-1);
  EXPECT_EQ(units(kept), u"x\r\ny");
  CBTText abc = text(u"abc");
  EXPECT_EQ(abc.charLen(), 3u);
  EXPECT_EQ(abc[0], 'a');
  EXPECT_EQ(abc[2], 'c');
  // Reading at the length or far beyond it gives 0, so a loop may run until it meets a 0.
  EXPECT_EQ(abc[abc.charLen()], 0);
  EXPECT_EQ(abc[1000], 0);
}

}  // namespace
