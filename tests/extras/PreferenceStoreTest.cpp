// The preference store over the host's preference file.
#include <cstring>

#include "ExtrasTestSupport.h"
#include "extras/miIni.h"
#include "hft/VellViewUserInterface.h"

namespace {

// Every test starts with a new store and looks at both directions separately: what Ini_Printf
// leaves in the preference file, and what Ini_Scanf makes of text planted there directly.
class Preferences : public qormtest::ExtrasTest {
 protected:
  void SetUp() override {
    ExtrasTest::SetUp();
    store_ = Ini_New();
  }
  void TearDown() override {
    Ini_Delete(store_);
    ExtrasTest::TearDown();
  }
  // Asks the host for the preference without going through the store, so a writing error cannot be
  // hidden by a matching reading error. "(absent)" keeps a missing key apart from one stored with
  // an empty value.
  static std::string stored(const std::string& section, const std::string& key) {
    std::string v;
    return host::support::prefValue(section, key, &v) ? v : "(absent)";
  }
  IniRef store_ = nullptr;
};

TEST_F(Preferences, WritesAndReadsFields) {
  // Each format letter takes one argument and the fields are joined by a space: b turns 1 into Y
  // and d prints 42. With kIniBareKey the key is used as it stands, while the number 3 below makes
  // "Recent" into "Recent3".
  ASSERT_TRUE(Ini_Printf(store_, "bd", kIniBareKey, "bd", 1, 42));
  EXPECT_EQ(stored("Qorm", "bd"), "Y 42");
  int16_t flag = 0, number = 0;
  EXPECT_TRUE(Ini_Scanf(store_, "bd", kIniBareKey, "bd", &flag, &number));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(number, 42);

  ASSERT_TRUE(Ini_Printf(store_, "Recent", 3, "l", 123456789L));
  EXPECT_EQ(stored("Qorm", "Recent3"), "123456789");
  ASSERT_TRUE(Ini_Printf(store_, "Recent", kIniBareKey, "ls", -5L, "tail text"));
  EXPECT_EQ(stored("Qorm", "Recent"), "-5 tail text");
  long l = 0;
  char s[16];
  // A string target is followed by its size, cast to int because sizeof yields a wider type. The s
  // field takes the rest of the value, its inner space included.
  EXPECT_TRUE(Ini_Scanf(store_, "Recent", kIniBareKey, "ls", &l, s, static_cast<int>(sizeof s)));
  EXPECT_EQ(l, -5);
  EXPECT_STREQ(s, "tail text");

  // The value ends after the b field, yet the call returns true, so success does not mean that
  // every target was filled.
  host::support::plantPref("Qorm", "n", "N");
  flag = 1;
  number = 77;
  EXPECT_TRUE(Ini_Scanf(store_, "n", kIniBareKey, "bd", &flag, &number));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(number, 77);  // no field: untouched

  // A comma and a run of spaces both separate fields.
  host::support::plantPref("Qorm", "three", "1,2  3");
  int16_t a = 0, b = 0, c = 0;
  EXPECT_TRUE(Ini_Scanf(store_, "three", kIniBareKey, "ddd", &a, &b, &c));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 3);

  // Letters without a field type keep their space but take nothing.
  ASSERT_TRUE(Ini_Printf(store_, "gap", kIniBareKey, "dcd", 1, 2));
  EXPECT_EQ(stored("Qorm", "gap"), "1  2");
  EXPECT_FALSE(Ini_Scanf(store_, "absent", kIniBareKey, "d", &a));
  host::support::plantPref("Qorm", "empty", "");
  EXPECT_FALSE(Ini_Scanf(store_, "empty", kIniBareKey, "d", &a));
}

TEST_F(Preferences, FixedAndFloatFields) {
  // x fields are 16.16 fixed point: 0x18000 is 98304, and 98304 / 65536 = 1.5.
  ASSERT_TRUE(Ini_Printf(store_, "x", kIniBareKey, "xx", 0x18000, -0x10000));
  EXPECT_EQ(stored("Qorm", "x"), "1.5 -1");
  BTFixed p = 0, q = 0;
  EXPECT_TRUE(Ini_Scanf(store_, "x", kIniBareKey, "xx", &p, &q));
  // 1.5 * 65536 + 0.5 = 98304.5, which truncates to 98304, so this value survives the round trip.
  EXPECT_EQ(p, 0x18000);
  EXPECT_EQ(q, -65535);  // -65536 + 0.5, truncated toward zero
  host::support::plantPref("Qorm", "huge", "1e30 -1e30 0.25");
  float f = 0;
  EXPECT_TRUE(Ini_Scanf(store_, "huge", kIniBareKey, "xxf", &p, &q, &f));
  // Values out of range stop at the 32-bit limits, and the fields after them are still read.
  EXPECT_EQ(p, INT32_MAX);
  EXPECT_EQ(q, INT32_MIN);
  EXPECT_EQ(f, 0.25f);
}

// Builds a big-endian UTF-16 string: the byte order mark, the units, then a two-byte terminator.
// High bytes alternate between 00 and 01, so ucs(3) holds 0041, 0142 and 0043. The zero bytes
// inside are why the length has to travel with the std::string.
std::string ucs(size_t units) {
  std::string s = "\xFE\xFF";
  for (size_t i = 0; i < units; ++i) {
    s += static_cast<char>(0x00 + (i % 2));
    s += static_cast<char>(0x41 + i % 26);
  }
  return s + std::string(2, '\0');
}

TEST_F(Preferences, UTF16Strings) {
  std::string three = ucs(3);
  ASSERT_TRUE(Ini_Printf(store_, "u", kIniBareKey, "s", three.c_str()));
  // The mark is stored raw and each unit as four hex digits. The literal is split because a \x
  // escape would otherwise swallow the digits after it.
  EXPECT_EQ(stored("Qorm", "u"), "\xFE\xFF" "0041" "0142" "0043");
  char out[32];
  std::memset(out, 'Q', sizeof out);
  EXPECT_TRUE(Ini_Scanf(store_, "u", kIniBareKey, "s", out, static_cast<int>(sizeof out)));
  EXPECT_EQ(std::string(out, 10), three.substr(0, 8) + std::string(2, '\0'));
  char tiny[3] = {'Q', 'Q', 'Q'};
  EXPECT_TRUE(Ini_Scanf(store_, "u", kIniBareKey, "s", tiny, 3));
  EXPECT_EQ(std::string(tiny, 3), "QQQ");  // no room: untouched

  // 63 units fit whole, in 2 + 4 * 63 = 254 bytes. With 64 units only 62 are written, 250 bytes,
  // so one unit more stores one unit less.
  for (size_t units : {63u, 64u}) {
    std::string s = ucs(units);
    ASSERT_TRUE(Ini_Printf(store_, "long", kIniBareKey, "s", s.c_str()));
    size_t written = units == 63 ? 63 : 62;
    EXPECT_EQ(stored("Qorm", "long").size(), 2 + 4 * written) << units;
  }
  // A UTF-16 string beside other fields is refused.
  EXPECT_FALSE(Ini_Printf(store_, "mixed", kIniBareKey, "ds", 1, three.c_str()));
  EXPECT_EQ(stored("Qorm", "mixed"), "(absent)");
}

TEST_F(Preferences, LongStoredValuesAreCut) {
  host::support::plantPref("Qorm", "big", std::string(300, 'v'));
  char out[400];
  EXPECT_TRUE(Ini_Scanf(store_, "big", kIniBareKey, "s", out, static_cast<int>(sizeof out)));
  // The value is cut to 255 characters although the target has room for 400.
  EXPECT_EQ(std::string(out), std::string(255, 'v'));
  std::string longKey(40, 'k');
  ASSERT_TRUE(Ini_Printf(store_, longKey.c_str(), kIniBareKey, "d", 5));
  // Keys are cut to 31 characters, so longer keys with the same first 31 share one entry.
  EXPECT_EQ(stored("Qorm", std::string(31, 'k')), "5");
  std::string longValue(400, 'w');
  ASSERT_TRUE(Ini_Printf(store_, "w", kIniBareKey, "ds", 1, longValue.c_str()));
  // The limit covers the whole value: "1 " and 253 letters make 255.
  EXPECT_EQ(stored("Qorm", "w").size(), 255u);
}

TEST_F(Preferences, SectionsAndConveniences) {
  Ini_SetSection(store_, "Other");
  ASSERT_TRUE(Ini_Printf(store_, "k", kIniBareKey, "d", 9));
  EXPECT_EQ(stored("Other", "k"), "9");
  EXPECT_EQ(stored("Qorm", "k"), "(absent)");

  EXPECT_EQ(Ini_SaveString("S", "name", "value"), 1);
  EXPECT_EQ(Ini_SaveString("S", "null", nullptr), 1);
  EXPECT_EQ(stored("S", "null"), "");
  char buffer[8] = "Q";
  // The result is the length of the text delivered, without its terminator: 5 for "value", 4 for
  // the default "dflt".
  EXPECT_EQ(Ini_ReadString("S", "name", "dflt", buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "value");
  EXPECT_EQ(Ini_ReadString("S", "missing", "dflt", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(Ini_ReadString("S", "missing", nullptr, buffer, sizeof buffer), 0);
  std::strcpy(buffer, "keep");
  EXPECT_EQ(Ini_ReadString("S", "name", "dflt", buffer, 0), 0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(Ini_ReadString("S", "name", "dflt", nullptr, 8), 0);

  EXPECT_EQ(Ini_SaveInt("S", "int", -42), 1);
  EXPECT_EQ(Ini_ReadInt("S", "int", 7), -42);
  EXPECT_EQ(Ini_ReadInt("S", "missing", 7), 7);
  // The integer preferences of the start-up read the same file.
  EXPECT_EQ(VellViewGetPrefInt("S", "int", 0), -42);

  // The array index becomes part of the key. A null entry is skipped without closing the gap, so
  // the third address stays at u2.
  const char* urls[] = {"http://a", nullptr, "http://c"};
  Ini_SaveURL("u", urls, 3);
  EXPECT_EQ(stored("URL", "u0"), "http://a");
  EXPECT_EQ(stored("URL", "u1"), "(absent)");
  EXPECT_EQ(stored("URL", "u2"), "http://c");
  char r0[16] = "", r1[16] = "untouched", r2[16] = "";
  char* back[] = {r0, r1, r2, nullptr};
  Ini_RestoreURL("u", back, 4, 16);
  EXPECT_STREQ(r0, "http://a");
  EXPECT_STREQ(r1, "untouched");
  EXPECT_STREQ(r2, "http://c");
  Ini_SaveURL("u", nullptr, 3);
  Ini_RestoreURL("u", nullptr, 3, 16);
}

TEST_F(Preferences, WithoutTheUserInterfaceTableNothingIsWritten) {
  // The table is a global, so it has to be put back before the test ends. The checks in between
  // are EXPECT, not ASSERT, because a failed ASSERT would return before that happens.
  HostTable saved = gVellViewUserInterfaceHFT;
  gVellViewUserInterfaceHFT = nullptr;
  EXPECT_FALSE(Ini_Printf(store_, "k", kIniBareKey, "d", 1));
  EXPECT_EQ(Ini_SaveString("S", "k", "v"), 0);
  gVellViewUserInterfaceHFT = saved;
  EXPECT_EQ(stored("Qorm", "k"), "(absent)");
  EXPECT_EQ(stored("S", "k"), "(absent)");
}

}  // namespace
