/*
 * Checks the date routines in both directions: strings parsed into a BTTimeRec, and records
 * printed into C strings, EStrs, host texts and dictionary entries. The shared fixture pins TZ,
 * because the local zone decides both what the parser fills in and what the printer leaves out; a
 * test that switches the zone midway changes the expected results of the checks after it. Zone
 * offsets in a record count half hours, while miTimeGMTOffset answers minutes. Failures are
 * provoked by injected host raises and by limited allocations, and counts of live host objects
 * before and after expose leaks.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "SavedEnv.h"
#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/miEStr.h"
#include "foundation/miTime.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "host/support/HostSupport.h"
#include "host/text/HostText.h"

namespace {

// A test with the machine's time zone pinned.
class TimeTest : public qormtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zone("UTC0");
  }
  // The leak check runs before the base TearDown, so a time object still alive at that point is
  // charged to the test that made it.
  void TearDown() override {
    tz_.restore();
    EXPECT_EQ(host::support::liveTimeObjects(), 0);
    HostTest::TearDown();
  }
  // TZ strings carry the POSIX sign, which is positive west of Greenwich: "EST5" is UTC-05:00 and
  // "IST-5:30" is UTC+05:30.
  void zone(const char* tz) { tz_.set(tz); }
  // The result is built from the byte length, not up to a terminator, so its size is exactly what
  // the printer reports.
  static std::string print(const BTTimeRec& rec, const char* pattern) {
    CEStr out(EStrNew(nullptr, kESEncPlatform));
    CEStr pat(EStrNew(pattern, kESEncPlatform));
    miTimePrintf(out, &rec, pat);
    return std::string(EStrGetBytes(out), static_cast<size_t>(EStrGetLen(out)));
  }
  // The returned C string belongs to the caller and is copied before VSFree. A null result becomes
  // "<null>", so a missing text shows up as a plain mismatch instead of a crash.
  static std::string recToString(const BTTimeRec& rec, int32_t kind) {
    char* s = miTimeRecToString(&rec, kind);
    if (!s) return "<null>";
    std::string r = s;
    VSFree(s);
    return r;
  }

  qormtest::SavedEnv tz_{"TZ"};
};

// The last field is the zone in half hours, so -10 is five hours west. The 4 before it is Thursday
// counted from Sunday.
const BTTimeRec kJuly4{2024, 7, 4, 9, 5, 3, 0, 4, -10};  // 09:05:03 at UTC-05:00

TEST_F(TimeTest, ParserTable) {
  // A failed parse still has defined fields: those read before the bad part keep their values and
  // the rest hold defaults. "D:202401012360" gets as far as hour 23, rejects minute 60 and leaves
  // minute and second at 0.
  struct Case {
    const char* s;
    bool ok;
    int16_t year, month, day, hour, minute, second, zone;
  } cases[] = {
      {"D:2024", true, 2024, 1, 1, 0, 0, 0, 0},
      {"D:202", false, 0, 1, 1, 0, 0, 0, 0},
      {"2024", true, 2024, 1, 1, 0, 0, 0, 0},
      {"d:2024", true, 2024, 1, 1, 0, 0, 0, 0},
      {"D:20240", true, 2024, 1, 1, 0, 0, 0, 0},  // half a month: a valid prefix
      {"D:202413", false, 2024, 1, 1, 0, 0, 0, 0},
      {"D:202400", true, 2024, 0, 1, 0, 0, 0, 0},
      {"D:20240100", false, 2024, 1, 1, 0, 0, 0, 0},
      {"D:20240132", false, 2024, 1, 1, 0, 0, 0, 0},
      {"D:2024a1", false, 2024, 1, 1, 0, 0, 0, 0},
      {"D:2024010124", false, 2024, 1, 1, 0, 0, 0, 0},
      {"D:202401012360", false, 2024, 1, 1, 23, 0, 0, 0},
      {"D:20240101235960", false, 2024, 1, 1, 23, 59, 0, 0},
      {"D:20240101120000", true, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000Z", true, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000-05'30'", true, 2024, 1, 1, 12, 0, 0, -11},
      {"D:20240101120000-05'", true, 2024, 1, 1, 12, 0, 0, -10},
      {"D:20240101120000+05'30", true, 2024, 1, 1, 12, 0, 0, 11},  // closing apostrophe missing
      {"D:20240101120000+05'3", true, 2024, 1, 1, 12, 0, 0, 10},
      {"D:20240101120000+05", true, 2024, 1, 1, 12, 0, 0, 0},       // too short: the local zone
      {"D:20240101120000+24'00'", true, 2024, 1, 1, 12, 0, 0, 48},
      {"D:20240101120000+25'00'", false, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000X05'00'", false, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000+0500", false, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000+05'3x'", false, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000+05'30x", false, 2024, 1, 1, 12, 0, 0, 0},
      {"D:20240101120000+05'45'", true, 2024, 1, 1, 12, 0, 0, 11},  // minutes in half hours
      {"", false, 0, 1, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BTTimeRec r;
    // Fills the record with junk so that a field the parser fails to write cannot match by luck.
    std::memset(&r, 0x55, sizeof r);
    EXPECT_EQ(miTimeStringToTimeRec(c.s, &r), c.ok) << c.s;
    EXPECT_EQ(r.year, c.year) << c.s;
    EXPECT_EQ(r.month, c.month) << c.s;
    EXPECT_EQ(r.day, c.day) << c.s;
    EXPECT_EQ(r.hour, c.hour) << c.s;
    EXPECT_EQ(r.minute, c.minute) << c.s;
    EXPECT_EQ(r.second, c.second) << c.s;
    // The zone column means something only for accepted strings; the 0 in the failing rows is a
    // filler and is not compared.
    if (c.ok) {
      EXPECT_EQ(r.gmtOffset, c.zone) << c.s;
    }
    EXPECT_EQ(r.millisecond, 0);
  }
  BTTimeRec r;
  EXPECT_FALSE(miTimeStringToTimeRec(nullptr, &r));
  EXPECT_FALSE(miTimeStringToTimeRec("D:2024", nullptr));

  // Without a zone the machine's zone is taken.
  zone("IST-5:30");
  // The string has no zone, so the offset comes from TZ: 5 h 30 min is 11 half hours.
  ASSERT_TRUE(miTimeStringToTimeRec("D:20240101120000", &r));
  EXPECT_EQ(r.gmtOffset, 11);
  ASSERT_TRUE(miTimeStringToTimeRec("D:20240101", &r));
  // The parser also derives the weekday from the date, counting from Monday as 0.
  EXPECT_EQ(r.dayOfWeek, 0);  // a Monday
}

// Offsets here are minutes, positive to the east, so their sign is the reverse of the one in the
// TZ string: "EST5" gives -300.
TEST_F(TimeTest, ZoneOffsetAndWeekday) {
  EXPECT_EQ(miTimeGMTOffset(), 0);
  zone("IST-5:30");
  EXPECT_EQ(miTimeGMTOffset(), 330);
  zone("EST5");
  EXPECT_EQ(miTimeGMTOffset(), -300);
  // Offsets beyond twelve hours must come through unwrapped: 13 * 60 = 780.
  zone("XYZ-13");
  EXPECT_EQ(miTimeGMTOffset(), 780);

  // Weekdays run from Monday as 0 to Sunday as 6; 2023-12-31, a Sunday, gives 6.
  struct Case {
    int16_t y, m, d, w;
  } cases[] = {{2024, 1, 1, 0}, {2000, 2, 29, 1}, {2024, 7, 4, 3}, {1999, 12, 31, 4}, {2023, 12, 31, 6}};
  for (const Case& c : cases) {
    BTTimeRec r{c.y, c.m, c.d, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(miTimeGetDayOfWeek(&r), c.w) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(TimeTest, CurrentTime) {
  zone("IST-5:30");
  time_t t = 1720083903;  // 2024-07-04 09:05:03 UTC
  BTTimeRec r{};
  // The given seconds are shown in the local zone: 09:05:03 UTC plus 5:30 is 14:35:03.
  miTimeGetTime(&r, t);
  EXPECT_EQ(r.year, 2024);
  EXPECT_EQ(r.month, 7);
  EXPECT_EQ(r.day, 4);
  EXPECT_EQ(r.hour, 14);
  EXPECT_EQ(r.minute, 35);
  EXPECT_EQ(r.second, 3);
  EXPECT_EQ(r.dayOfWeek, 4);  // the system's count: Thursday from Sunday
  EXPECT_EQ(r.gmtOffset, 11);

  // A time of 0 asks for the present moment, not 1970. The counter shows that this takes exactly
  // one call to the host entry.
  long before = host::callCount("CoreTool", 327);
  BTTimeRec now{};
  miTimeGetTime(&now, 0);
  EXPECT_EQ(host::callCount("CoreTool", 327), before + 1);
  EXPECT_EQ(now.gmtOffset, 11);
  EXPECT_GE(now.year, 2024);
  EXPECT_GT(miTimeSecs(), t);
}

TEST_F(TimeTest, PrinterTokens) {
  BTTimeRec rec = kJuly4;
  // The length of a run of letters picks the form: "m" gives 7, "mm" gives 07, and "yyy" or "mmm"
  // print nothing while the text around them stays. "H", "M" and "s" alone pad with a space, "h"
  // does not. Each "z" prints the zone again, but "ZZZ" prints it once. A backslash makes the next
  // character literal, and letters that are no token are copied.
  struct Case {
    const char* pattern;
    const char* out;
  } cases[] = {
      {"yyyy.mm.dd HH:MM:ss Z", "2024.07.04 09:05:03 -05'00'"},
      {"yy/m/d", "24/7/4"},
      {"yyy", ""},
      {"mmm ddd", " "},
      {"H h hh t tt", " 9 9 09 a am"},
      {"M s", " 5  3"},
      {"z", "-0500"},
      {"zz", "-0500-0500"},
      {"\\y\\\\", "y\\"},
      {"j Q:", "j Q:"},
      {"ZZZ", "-05'00'"},
  };
  for (const Case& c : cases) EXPECT_EQ(print(rec, c.pattern), c.out) << c.pattern;

  // The hours where a twelve-hour clock turns: midnight prints as 0, not 12, noon stays 12 with
  // pm, and 13 becomes 01.
  rec.hour = 0;
  EXPECT_EQ(print(rec, "h"), "0");
  rec.hour = 12;
  EXPECT_EQ(print(rec, "tt h"), "pm 12");
  rec.hour = 13;
  EXPECT_EQ(print(rec, "hh t"), "01 p");

  rec = kJuly4;
  rec.gmtOffset = 0;
  // For a zero offset ZZ prints the letter Z instead of +00'00'.
  EXPECT_EQ(print(rec, "D:yyyymmddHHMMssZZ"), "D:20240704090503Z");
  // In the machine's own zone a single Z is left out, ZZ is not.
  EXPECT_EQ(print(rec, "HH Z"), "09 ");
  // The record's -10 half hours now equal the machine's zone, so the text that ended in -05'00'
  // under UTC ends in a bare space.
  zone("EST5");
  rec = kJuly4;
  EXPECT_EQ(print(rec, "yyyy.mm.dd HH:MM:ss Z"), "2024.07.04 09:05:03 ");
  EXPECT_EQ(print(rec, "ssZZ"), "03-05'00'");
  // An odd count of half hours gives the 30 minutes: 11 is 5 hours and one half.
  rec.gmtOffset = 11;
  EXPECT_EQ(print(rec, "Z z"), "+05'30' +0530");

  // A 16-bit pattern gives a 16-bit text.
  CEStr out(EStrNew(nullptr, kESEncPlatform));
  // Byte order mark, then "yy-" with the high byte first, then a two-byte terminator. The expected
  // text is "24-", so the length of 3 counts characters without the mark.
  const char wide[] = {'\xFE', '\xFF', 0, 'y', 0, 'y', 0, '-', 0, 0};
  CEStr pat(EStrNew(wide, kESEncUCS2));
  miTimePrintf(out, &kJuly4, pat);
  EXPECT_EQ(EStrGetEncoding(out), kESEncUCS2);
  EXPECT_EQ(EStrGetCharLen(out), 3);
  EXPECT_EQ(EStrCharAt(out, 0), '2');
  EXPECT_EQ(EStrCharAt(out, 2), '-');
}

TEST_F(TimeTest, RecordTextsByKind) {
  // The machine is at UTC; the record is not.
  EXPECT_EQ(recToString(kJuly4, kTimePDFDate), "D:20240704090503-05'00'");
  EXPECT_EQ(recToString(kJuly4, kTimeDotted), "2024.07.04 09:05:03 -05'00'");
  EXPECT_EQ(recToString(kJuly4, kTimeHostDate), "2024/07/04 09:05:03 -05'00'");
  EXPECT_EQ(recToString(kJuly4, kTimePDFDateZone), "D:20240704090503-05'00'");
  // A kind outside the known ones falls back to the PDF date form.
  EXPECT_EQ(recToString(kJuly4, 9), "D:20240704090503-05'00'");
  // The record is converted to the machine's zone and printed without one: 09:05:03 at -05:00 is
  // 14:05:03 UTC.
  EXPECT_EQ(recToString(kJuly4, kTimeHostLocalDate), "2024/07/04 14:05:03");

  // With the record in the machine's own zone, kTimePDFDate drops the zone but kTimePDFDateZone
  // still writes it.
  BTTimeRec own = kJuly4;
  own.gmtOffset = 0;
  EXPECT_EQ(recToString(own, kTimePDFDate), "D:20240704090503");
  EXPECT_EQ(recToString(own, kTimePDFDateZone), "D:20240704090503Z");
  EXPECT_EQ(recToString(own, kTimeHostDate), "2024/07/04 09:05:03 ");  // one space at the end
  long before = host::callCount("BTExtra", 111);
  EXPECT_EQ(recToString(own, kTimeHostLocalDate), "2024/07/04 09:05:03");
  EXPECT_EQ(host::callCount("BTExtra", 111), before);  // no conversion needed
  EXPECT_EQ(miTimeRecToString(nullptr, 0), nullptr);

  // A conversion that raises leaves the record as it was.
  host::injectRaise("BTExtra", 109, 0x5151);
  EXPECT_EQ(recToString(kJuly4, kTimeHostLocalDate), "2024/07/04 09:05:03");
  host::clearInjections();

  // The host's date text raising passes on, with nothing left behind.
  for (int32_t kind : {kTimeHostDate, kTimeHostLocalDate}) {
    host::injectRaise("VellView", 270, 0x5252);
    auto r = inClientFrame([kind] { miTimeRecToString(&kJuly4, kind); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 0x5252);
    host::clearInjections();
  }
  // Unlike the raise at entry 109 above, which is swallowed, one from this entry reaches the
  // caller with its own code.
  host::injectRaise("BTExtra", 98, 0x5353);
  auto r = inClientFrame([] { miTimeRecToString(&kJuly4, kTimeHostLocalDate); });
  EXPECT_EQ(r.code, 0x5353);
  host::clearInjections();
}

TEST_F(TimeTest, HostTextAndEStrForms) {
  long texts = host::liveTexts();
  BTText* text = host::text::make(u"old contents");
  BTTextFromTimeRec(&kJuly4, kTimeDotted, text);
  EXPECT_EQ(host::text::units(text), u"2024.07.04 09:05:03 -05'00'");
  // A null record empties the target, so the old contents do not survive. A null target, tried
  // next, is simply ignored.
  BTTextFromTimeRec(nullptr, kTimeDotted, text);
  EXPECT_EQ(host::text::units(text), u"");
  BTTextFromTimeRec(&kJuly4, kTimeDotted, nullptr);
  host::text::destroy(text);
  EXPECT_EQ(host::liveTexts(), texts);

  EStr e = EStrNewFromTimeRec(&kJuly4, kTimePDFDate);
  ASSERT_NE(e, nullptr);
  CEStr owner(e);
  // Converted to a single-byte encoding first, so that the bytes can be compared as a C string.
  CEStr plain(EStrCopySetEncoding(e, kESEncPDFDoc));
  EXPECT_STREQ(EStrGetBytes(plain), "D:20240704090503-05'00'");
  EXPECT_EQ(EStrNewFromTimeRec(nullptr, 0), nullptr);
  // The EStr is still alive here, so an equal count shows that no host text was left over from
  // making it.
  EXPECT_EQ(host::liveTexts(), texts);
}

TEST_F(TimeTest, DatesInADictionary) {
  PDDoc* doc = PDDocCreate();
  ASSERT_NE(doc, nullptr);
  KelDoc* kd = PDDocGetKelDoc(doc);
  KelObj dict = KelNewDict(kd, false, 4);
  BTAtom key = CoreAtomFromString("ModDate");

  miTimeKelDictSetDate(dict, key, &kJuly4);
  KelObj v = KelDictGet(dict, key);
  ASSERT_EQ(KelObjGetType(v), kKelStringType);
  long len = 0;
  const char* bytes = KelStringValue(v, &len);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(len)), "D:20240704090503-05'00'");

  // Reads back the entry just written; the -05'00' in the text must return as -10 half hours.
  BTTimeRec back;
  ASSERT_TRUE(miTimeKelDictGetDate(dict, key, &back));
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 7);
  EXPECT_EQ(back.day, 4);
  EXPECT_EQ(back.hour, 9);
  EXPECT_EQ(back.second, 3);
  EXPECT_EQ(back.gmtOffset, -10);

  // A date held as 16-bit text reads the same.
  std::string wide("\xFE\xFF", 2);
  for (char c : std::string("D:19991231235958Z")) {
    wide.push_back(0);
    wide.push_back(c);
  }
  BTAtom created = CoreAtomFromString("CreationDate");
  // The length is passed explicitly because the 16-bit text has zero bytes inside: 2 for the mark
  // and 2 for each of 17 characters, 36 in all.
  KelDictPut(dict, created, KelNewString(kd, false, wide.data(), static_cast<int32_t>(wide.size())));
  ASSERT_TRUE(miTimeKelDictGetDate(dict, created, &back));
  EXPECT_EQ(back.year, 1999);
  EXPECT_EQ(back.second, 58);
  EXPECT_EQ(back.gmtOffset, 0);

  // Not a date, not there, not a dictionary, no key, a raise: false with year 0.
  BTAtom other = CoreAtomFromString("Title");
  KelDictPut(dict, other, KelNewString(kd, false, "hello", 5));
  BTAtom missing = CoreAtomFromString("NoSuchKey");
  KelObj number = KelNewInteger(kd, false, 7);
  struct Case {
    KelObj obj;
    BTAtom key;
  } cases[] = {{dict, other}, {dict, missing}, {number, key}, {dict, kNullAtom}};
  for (const Case& c : cases) {
    // Preset to a non-zero year, so the 0 checked below must have been written by the failing
    // call.
    back.year = 99;
    EXPECT_FALSE(miTimeKelDictGetDate(c.obj, c.key, &back));
    EXPECT_EQ(back.year, 0);
  }
  // The entry still holds a good date, so only the injected raise can make this read fail; the
  // getter catches it and answers false.
  host::injectRaise("Kel", 21, 0x5454);
  EXPECT_FALSE(miTimeKelDictGetDate(dict, key, &back));
  host::clearInjections();

  // Setting a null record clears the entry: reading the key afterwards gives a null object.
  miTimeKelDictSetDate(dict, key, nullptr);
  EXPECT_EQ(KelObjGetType(KelDictGet(dict, key)), kKelNullType);

  // The string cannot be made: the raise passes on and the text is freed.
  host::injectRaise("Kel", 11, 0x5555);
  auto r = inClientFrame([&] { miTimeKelDictSetDate(dict, key, &kJuly4); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x5555);
  host::clearInjections();
  PDDocClose(doc);
}

TEST_F(TimeTest, ADateTextThatCannotBeMadeRaisesANonZeroCode) {
  PDDoc* doc = PDDocCreate();
  ASSERT_NE(doc, nullptr);
  KelObj dict = KelNewDict(PDDocGetKelDoc(doc), false, 4);
  BTAtom key = CoreAtomFromString("ModDate");
  // Exhaust host memory at every allocation in turn: the extended strings of
  // the printer fail with the memory error, the last copy of the text makes
  // the setter raise, and after that the date is written.
  int raises = 0;
  bool written = false;
  // Each round lets one more allocation succeed than the last and ends in a memory error, a raise
  // or a written date. The bound of 200 stops the loop if the date is never written.
  for (long n = 0; n < 200 && !written; ++n) {
    long blocks = host::liveBlocks();
    host::failAllocAfter(n);
    bool memory = false;
    host::client::CallResult r;
    // The memory error is a C++ exception that passes through inClientFrame, while a host raise
    // comes back in the result, so the two are told apart here.
    try {
      r = inClientFrame([&] { miTimeKelDictSetDate(dict, key, &kJuly4); });
    } catch (const general_error& e) {
      memory = true;
      EXPECT_EQ(e.errorId(), IDS_ErrMemory);
    }
    // Lifts the limit before the checks, which call the host themselves.
    host::failAllocAfter(-1);
    EXPECT_EQ(host::liveBlocks(), blocks) << n;
    if (r.raised) {
      ++raises;
      EXPECT_EQ(r.code, kMiTimeErrNoDateText) << n;
      // No earlier round wrote the date, so a raise must leave the key without a value.
      EXPECT_EQ(KelObjGetType(KelDictGet(dict, key)), kKelNullType);
    } else if (!memory) {
      // A quiet return does not count as success: the entry must really hold a string, or the loop
      // goes on and the last check fails.
      written = KelObjGetType(KelDictGet(dict, key)) == kKelStringType;
    }
  }
  EXPECT_NE(kMiTimeErrNoDateText, 0);
  // Just one allocation, the final copy of the text, may end in a raise; the other failures must
  // surface as the memory error.
  EXPECT_EQ(raises, 1);
  EXPECT_TRUE(written);
  PDDocClose(doc);
}

}  // namespace
