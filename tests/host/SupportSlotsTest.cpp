// The host's fixed-point, path and date services, called through their table
// entries as a plug-in would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/support/HostSupport.h"
#include "host/text/HostText.h"
#include "HostOnlyTest.h"
#include "SavedEnv.h"

namespace {

// Converts to 16.16 fixed point, cutting towards zero: 1.5 gives 98304, and 2/3 gives 43690 where
// rounding would give 43691. This is why the quotient rows below add 1. `units` must stay within
// -32768 up to just under 32768.
constexpr BTFixed U(double units) { return static_cast<BTFixed>(units * 65536.0); }

// Looks the entry up in the host's table at the moment of the call and casts it to the slot's
// function type. A slot fetched before `host::reset()` is not refreshed, so fetch it again
// afterwards.
template <class Slot>
typename Slot::type slot() {
  return reinterpret_cast<typename Slot::type>(host::table(Slot::table)[Slot::sel]);
}

class SupportSlotsTest : public qormtest::HostOnlyTest {};

// Each row feeds the same two operands to both services. Overflow stops at 0x7FFFFFFF or
// -0x7FFFFFFF, so INT32_MIN is never the expected result.
TEST_F(SupportSlotsTest, FixedProductsAndQuotientsSaturate) {
  auto mul = slot<VSFixedMul_Slot>();
  auto div = slot<VSFixedDiv_Slot>();
  struct Case {
    // Raw fixed-point values. For instance 300 * 300 = 90000 is beyond 32767.99 and saturates, and
    // so does 30000 / 0.25 = 120000. INT32_MIN times -1 is 32768 / 65536 = 0.5, which is 0x8000.
    BTFixed a, b, product, quotient;
  } cases[] = {
      {U(2), U(3), U(6), U(2.0 / 3.0) + 1},  // 2/3 rounds up to ...AAAB
      {U(-2), U(3), U(-6), -(U(2.0 / 3.0) + 1)},
      {U(1.5), U(0.5), U(0.75), U(3)},
      {U(300), U(300), 0x7FFFFFFF, U(1)},
      {U(-300), U(300), -0x7FFFFFFF, U(-1)},
      {U(30000), U(0.25), U(7500), 0x7FFFFFFF},
      {1, 1, 0, U(1)},             // 1/65536 squared rounds to 0
      {3, 0x8000, 2, 6},           // 1.5 units of 1/65536 round away from zero
      {U(5), 0, 0, 0x7FFFFFFF},    // by 0: saturates by the dividend's sign
      {U(-5), 0, 0, -0x7FFFFFFF},
      {0, 0, 0, 0},
      {INT32_MIN, INT32_MIN, 0x7FFFFFFF, U(1)},
      {INT32_MIN, -1, 0x8000, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(div(c.a, c.b), c.quotient) << c.a << " / " << c.b;
  }
}

// Trailing zeros are dropped, halves round away from zero (12.25 to one decimal is "12.3"), and a
// value that rounds to zero loses its minus sign, as raw -1 does. 0x7FFFFFFF is about 32767.99998,
// so four decimals carry it up to "32768".
TEST_F(SupportSlotsTest, FixedToStringFormat) {
  auto str = slot<VSFixedToString_Slot>();
  struct Case {
    BTFixed v;
    int32_t decimals;
    const char* text;
  } cases[] = {
      {U(3), 4, "3"},           {U(1.5), 4, "1.5"},     {U(-0.0625), 4, "-0.0625"},
      {U(12.25), 1, "12.3"},    {U(0.00001), 4, "0"},  {-1, 4, "0"},
      {0x7FFFFFFF, 4, "32768"}, {INT32_MIN, 4, "-32768"}, {U(1) / 3, 4, "0.3333"},
      {U(2.5), 0, "3"},         {U(1.5), -7, "1.5"},
  };
  for (const Case& c : cases) {
    char buf[34];
    // The filler makes a missing terminator show up as stray x characters in the comparison.
    std::memset(buf, 'x', sizeof buf);
    str(c.v, buf, sizeof buf, c.decimals);
    EXPECT_STREQ(buf, c.text) << c.v;
  }
  // Room for three characters and the terminator, so "-12.5" is cut to "-12" and still ends
  // properly.
  char small[4];
  str(U(-12.5), small, sizeof small, 4);
  EXPECT_STREQ(small, "-12");
  str(U(1), nullptr, 10, 4);  // nothing to write into
}

TEST_F(SupportSlotsTest, MatrixProductAppliesSecondThenFirst) {
  auto concat = slot<VSFixedMatrixConcat_Slot>();
  auto xform = slot<VSFixedMatrixTransformPoint_Slot>();
  const BTFixedMatrix scale{U(2), 0, 0, U(3), 0, 0};
  const BTFixedMatrix shift{U(1), 0, 0, U(1), U(10), U(20)};
  // Takes (1, 1) to (-1, 1), which tells b and c apart; in a plain scale or shift both are 0.
  const BTFixedMatrix turn{0, U(1), U(-1), 0, 0, 0};  // 90 degrees counter-clockwise

  BTFixedPoint in{U(1), U(1)}, out{};
  xform(&out, &shift, &in);
  EXPECT_EQ(out.h, U(11));
  EXPECT_EQ(out.v, U(21));
  xform(&out, &turn, &in);  // h' = a h + c v, v' = b h + d v
  EXPECT_EQ(out.h, U(-1));
  EXPECT_EQ(out.v, U(1));

  BTFixedMatrix m{};
  // (1, 1) shifts to (11, 21) and then scales to (22, 63). The other order below gives (2, 3) and
  // then (12, 23), so a swapped product cannot pass.
  concat(&m, &scale, &shift);  // shift first, then scale
  xform(&out, &m, &in);
  EXPECT_EQ(out.h, U(22));
  EXPECT_EQ(out.v, U(63));
  concat(&m, &shift, &scale);  // scale first, then shift
  xform(&out, &m, &in);
  EXPECT_EQ(out.h, U(12));
  EXPECT_EQ(out.v, U(23));

  // The output may alias either input.
  BTFixedMatrix a = shift;
  // The shifted point (11, 21) turns to (-21, 11). Writing into `a` while it is still being read
  // as an input would spoil this.
  concat(&a, &turn, &a);
  xform(&out, &a, &in);
  EXPECT_EQ(out.h, U(-21));
  EXPECT_EQ(out.v, U(11));
  BTFixedMatrix b = shift;
  // Here the turn comes first: (1, 1) becomes (-1, 1), and the shift takes it to (9, 21).
  concat(&b, &b, &turn);
  xform(&out, &b, &in);
  EXPECT_EQ(out.h, U(9));
  EXPECT_EQ(out.v, U(21));

  // Hostile entries saturate.
  const BTFixedMatrix huge{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  concat(&m, &huge, &huge);
  EXPECT_EQ(m.a, 0x7FFFFFFF);
  EXPECT_EQ(m.h, 0x7FFFFFFF);
  // Both products are close to -32768 * 32768, far below the range, so the result must be the low
  // limit -0x7FFFFFFF and not a wrapped value.
  BTFixedPoint far{INT32_MIN, INT32_MIN};
  xform(&out, &huge, &far);
  EXPECT_EQ(out.h, -0x7FFFFFFF);
  xform(nullptr, &huge, &far);  // ignored
}

// ---- paths ----

class PathSlotsTest : public SupportSlotsTest {
 protected:
  void SetUp() override {
    SupportSlotsTest::SetUp();
    // `mkdtemp` writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/qormpathtestXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // Temp names are built under TMPDIR, so this sends them to the private folder, where leftovers
    // can be noticed.
    tmp_.set(dir_.c_str());
    paths_ = host::support::livePaths();
  }
  void TearDown() override {
    tmp_.restore();
    EXPECT_EQ(host::support::livePaths(), paths_);
    // `rmdir` refuses a folder that is not empty, so it cleans up and checks for leftovers at
    // once.
    EXPECT_EQ(rmdir(dir_.c_str()), 0) << "something was left in " << dir_;
    SupportSlotsTest::TearDown();
  }
  std::string dir_;
  qormtest::SavedEnv tmp_{"TMPDIR"};
  long paths_ = 0;
};

// Any failure of `stat` counts as not existing.
bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Follows one path handle through naming, parent, child, folder creation and removal. File
// problems come back as nonzero answers, unusable names as null, and only bad handles raise.
TEST_F(PathSlotsTest, TempNamesFoldersAndNames) {
  auto newTemp = slot<VSPathNewTemp_Slot>();
  auto release = slot<VSPathRelease_Slot>();
  auto parent = slot<VSPathGetParent_Slot>();
  auto create = slot<VSPathCreate_Slot>();
  auto mkfolder = slot<VSMakeFolder_Slot>();
  auto rmfolder = slot<VSRemoveFolder_Slot>();
  auto remove = slot<VSFileRemove_Slot>();
  auto nameOf = slot<VSPathGetNameAsText_Slot>();

  HostPath* t1 = newTemp(nullptr, nullptr);
  HostPath* t2 = newTemp(nullptr, nullptr);
  ASSERT_TRUE(t1 && t2);
  std::string p1 = host::support::pathString(t1);
  EXPECT_NE(p1, host::support::pathString(t2));
  // `rfind` limited to position 0 is a prefix test: the name must lie directly under the private
  // folder.
  EXPECT_EQ(p1.rfind(dir_ + "/", 0), 0u);
  // The service only picks a name; it creates no file.
  EXPECT_FALSE(exists(p1));
  EXPECT_NE(remove(nullptr, t1), 0);  // no such file: an answer, not a raise

  HostPath* d = parent(nullptr, t1);
  EXPECT_EQ(host::support::pathString(d), dir_);
  BTText* name = host::text::make(u"sub");
  HostPath* sub = create(nullptr, host::atom("FolderPathNameWithBTText"), d, name);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(host::support::pathString(sub), dir_ + "/sub");
  EXPECT_EQ(create(nullptr, host::atom("SomethingElse"), d, name), nullptr);
  // An empty name, the two dot names and a name with a slash would not name a direct child of the
  // folder, so no path is made for them.
  for (const char16_t* bad : {u"", u".", u"..", u"a/b"}) {
    host::text::setUnits(name, bad);
    EXPECT_EQ(create(nullptr, host::atom("FolderPathNameWithBTText"), d, name), nullptr);
  }
  EXPECT_EQ(mkfolder(nullptr, sub, 1), 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/sub").c_str(), &st), 0);
  // The mask drops the file type bits; what is left must give access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(mkfolder(nullptr, sub, 1), 0);  // already there: the folder exists afterwards

  BTText* out = host::text::make();
  EXPECT_EQ(nameOf(nullptr, sub, out), 0);
  EXPECT_EQ(host::text::units(out), u"sub");
  EXPECT_EQ(rmfolder(nullptr, sub), 0);
  EXPECT_NE(rmfolder(nullptr, sub), 0);

  host::text::destroy(name);
  host::text::destroy(out);
  // The parent and the created child are handles of their own. Leaving one out would fail the live
  // path count in `TearDown`.
  for (HostPath* p : {t1, t2, d, sub}) release(nullptr, p);
  release(nullptr, nullptr);

  // A handle that was released, or never made, raises.
  auto r = host::client::call([&] { release(nullptr, t1); });
  EXPECT_TRUE(r.raised);
  // The address of a local variable, which never was a path handle.
  r = host::client::call([&] { parent(nullptr, reinterpret_cast<HostPath*>(&r)); });
  EXPECT_TRUE(r.raised);
}

// ---- dates ----

class DateSlotsTest : public SupportSlotsTest {
 protected:
  void TearDown() override {
    tz_.restore();
    EXPECT_EQ(host::support::liveTimeObjects(), 0);
    SupportSlotsTest::TearDown();
  }
  void zone(const char* tz) { tz_.set(tz); }
  qormtest::SavedEnv tz_{"TZ"};
};

TEST_F(DateSlotsTest, TimeObjectsConvertBetweenZones) {
  // POSIX writes TZ offsets the other way round: "-5:30" lies east of UTC, that is +05:30.
  zone("IST-5:30");
  auto make = slot<BTTimeNew_Slot>();
  auto destroy = slot<BTTimeDestroy_Slot>();
  auto setRec = slot<BTTimeSetFromRec_Slot>();
  auto getRec = slot<BTTimeGetRec_Slot>();
  auto toLocal = slot<BTTimeConvertToLocal_Slot>();
  auto text = slot<BTTimeGetDateString_Slot>();
  auto now = slot<BTTimeSetCurrent_Slot>();

  HostTimeObj* t = make();
  // The last field counts half hours from UTC, so -10 is -05:00 and 11 is +05:30. The day of the
  // week goes in as 0 and comes back worked out from the date.
  BTTimeRec in{2024, 7, 4, 9, 5, 3, 0, 0, -10};  // 09:05:03 at UTC-05:00
  setRec(t, &in);
  BTTimeRec out{};
  getRec(t, &out);
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(out.hour, 9);
  EXPECT_EQ(out.gmtOffset, -10);
  EXPECT_EQ(out.dayOfWeek, 4);  // a Thursday
  char* s = text(t, 1);
  EXPECT_STREQ(s, "D:20240704090503-05'00'");
  // The date text is a host block that the caller must free with `host::free`.
  host::free(s);
  EXPECT_EQ(text(t, 2), nullptr);

  toLocal(t);  // 14:05:03 UTC is 19:35:03 at +05:30
  getRec(t, &out);
  EXPECT_EQ(out.hour, 19);
  EXPECT_EQ(out.minute, 35);
  EXPECT_EQ(out.gmtOffset, 11);
  s = text(t, 1);
  EXPECT_STREQ(s, "D:20240704193503+05'30'");
  host::free(s);

  // A leap day at offset 0, which must be written with a plain Z and not as a signed offset.
  BTTimeRec utc{2000, 2, 29, 23, 59, 59, 0, 0, 0};
  setRec(t, &utc);
  s = text(t, 1);
  EXPECT_STREQ(s, "D:20000229235959Z");
  host::free(s);

  now(t);
  getRec(t, &out);
  EXPECT_EQ(out.gmtOffset, 11);
  destroy(t);
  destroy(nullptr);
  // The handle is dead by now, so a second destroy raises, while destroying null just above is
  // ignored.
  auto r = host::client::call([&] { destroy(t); });
  EXPECT_TRUE(r.raised);
}

TEST_F(DateSlotsTest, LocalTimeNowAndDateText) {
  zone("UTC");
  BTTimeRec rec{};
  // Set to something other than 0 so that the check shows the service clears it.
  rec.millisecond = 7;
  time_t before = std::time(nullptr);
  slot<CTGetLocalTime_Slot>()(&rec);
  struct tm tm;
  gmtime_r(&before, &tm);
  EXPECT_EQ(rec.year, tm.tm_year + 1900);
  EXPECT_EQ(rec.millisecond, 0);
  EXPECT_EQ(rec.gmtOffset, 0);
  // The zone change must take effect at the next call, with no host reset in between.
  zone("IST-5:30");
  slot<CTGetLocalTime_Slot>()(&rec);
  EXPECT_EQ(rec.gmtOffset, 11);

  // The digits come out as they stand: the offset of 11 neither shifts the time nor shows in the
  // text.
  BTTimeRec d{2024, 1, 2, 3, 4, 5, 0, 0, 11};
  char* s = slot<VellViewDateText_Slot>()(&d);
  EXPECT_STREQ(s, "2024/01/02 03:04:05");
  host::free(s);
  EXPECT_EQ(slot<VellViewDateText_Slot>()(nullptr), nullptr);
}

// A key that was never set answers 0, and a second set replaces the first. The slot is fetched
// anew after the reset, because `get` was taken from the table before it.
TEST_F(SupportSlotsTest, SavedAlertAnswers) {
  auto set = slot<VellViewSetSavedAlertAnswer_Slot>();
  auto get = slot<VellViewGetSavedAlertAnswer_Slot>();
  EXPECT_EQ(get("never"), 0);
  set("k", 2);
  EXPECT_EQ(get("k"), 2);
  EXPECT_EQ(host::support::savedAlertAnswer("k"), 2);
  set("k", 1);
  EXPECT_EQ(get("k"), 1);
  EXPECT_TRUE(host::client::call([&] { get(nullptr); }).raised);
  EXPECT_TRUE(host::client::call([&] { set(nullptr, 1); }).raised);
  host::reset();  // answers do not outlive the host
  EXPECT_EQ(slot<VellViewGetSavedAlertAnswer_Slot>()("k"), 0);
}

}  // namespace
