/*
 * Checks the rounding, time text and path helpers against tables of inputs and expected results.
 * The rounding, time and dot-folding tests need no host fixture. The temporary-file tests share
 * one that points TMPDIR at a fresh folder and notes how many host paths and texts are live. Its
 * TearDown compares those counts and demands an empty folder, so a test must destroy each path and
 * text it makes before it ends.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "SavedEnv.h"
#include "TestSupport.h"
#include "foundation/miNumTime.h"
#include "foundation/miPath.h"
#include "hft/BTExtra.h"
#include "host/support/HostSupport.h"
#include "host/text/HostText.h"

namespace {

TEST(NumTimeTest, RoundingTable) {
  struct Case {
    double x;
    int32_t floor, ceil, round;
  } cases[] = {
      {2.0, 2, 2, 2},      {-2.0, -2, -2, -2},  {2.5, 2, 3, 2},      {-2.5, -3, -2, -2},
      {2.6, 2, 3, 3},      {-2.6, -3, -2, -3},  {2.1, 2, 3, 2},      {-2.9, -3, -2, -3},
      {0.5, 0, 1, 0},      {-0.5, -1, 0, 0},    {0.0, 0, 0, 0},      {-0.0, 0, 0, 0},
      {1e12, INT32_MAX, INT32_MAX, INT32_MAX},  {-1e12, INT32_MIN, INT32_MIN, INT32_MIN},
      {NAN, 0, 0, 0},      {2147483647.5, INT32_MAX, INT32_MAX, INT32_MAX},
      {-2147483648.5, INT32_MIN, INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(miFloor(c.x), c.floor) << c.x;
    EXPECT_EQ(miCeil(c.x), c.ceil) << c.x;
    EXPECT_EQ(miRoundToInt(c.x), c.round) << c.x;
  }
}

TEST(NumTimeTest, TimeStampTexts) {
  time_t now = std::time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  const char* year = miStrftime("%Y");
  ASSERT_NE(year, nullptr);
  // tm_year counts from 1900, so the offset is added before comparing.
  EXPECT_EQ(std::atoi(year), tm.tm_year + 1900);
  EXPECT_EQ(std::strlen(year), 4u);

  // A null format selects the ctime layout instead of being refused.
  const char* line = miStrftime(nullptr);
  ASSERT_NE(line, nullptr);
  size_t n = std::strlen(line);
  EXPECT_EQ(n, 24u);  // ctime's 25 bytes without the line feed
  EXPECT_NE(line[n - 1], '\n');

  EXPECT_STREQ(miStrftime("a\n"), "a");  // a final line feed goes
  EXPECT_STREQ(miStrftime("\n"), "\n");  // but not from a one-byte text
  // A text that does not fit the buffer gives "".
  std::string big(200, 'x');
  // The overflow result is an empty string and not null, the same answer as for an empty format.
  EXPECT_STREQ(miStrftime(big.c_str()), "");
  EXPECT_STREQ(miStrftime(""), "");
}

// A ".." cancels the component before it, even a "." or an empty one: a/./../b and a//../b both
// give a/b. At the root a surplus ".." is dropped, while in a relative path it stays, so x/../../a
// gives ../a. A leading "./" and a final ".." are left alone.
TEST(PathTest, SubstituteDotsTable) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b/../c", "a/c"},
      {"a/./b", "a/b"},
      {"a/./../b", "a/b"},
      {"ab/../c", "c"},
      {"/../a", "/a"},
      {"/a/../b", "/b"},
      {"/a/b/../../c", "/c"},
      {"a/b/c/../../d/./e", "a/d/e"},
      {"x/../../a", "../a"},
      {"/../../a", "/a"},
      {"a/.././b", "./b"},
      {"a//../b", "a/b"},
      {"./a", "./a"},
      {"a/..", "a/.."},
      {"", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string buf = c.in;
    // The text is edited in place and can only be compared through c_str(): buf keeps its old size
    // even when the result ends earlier.
    miSubstituteDots(buf.data());
    EXPECT_STREQ(buf.c_str(), c.out) << c.in;
  }
  miSubstituteDots(nullptr);
}

class TempFileTest : public qormtest::HostTest {
 protected:
  // The baselines are taken last, after the host is up and TMPDIR is redirected, so they hold only
  // what existed before the test body. The template must be a writable array because mkdtemp fills
  // in the X characters in place.
  void SetUp() override {
    HostTest::SetUp();
    char templ[] = "/tmp/qormtmpfiletestXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    tmp_.set(dir_.c_str());
    paths_ = host::support::livePaths();
    texts_ = host::liveTexts();
  }
  void TearDown() override {
    tmp_.restore();
    EXPECT_EQ(host::support::livePaths(), paths_);
    EXPECT_EQ(host::liveTexts(), texts_);
    // Checked before rmdir, which removes only an empty folder.
    EXPECT_EQ(entries(), 0) << "left behind in " << dir_;
    rmdir(dir_.c_str());
    HostTest::TearDown();
  }
  int entries() {
    int n = 0;
    DIR* d = opendir(dir_.c_str());
    // -1 differs from every expected count, so an unreadable folder cannot pass as an empty one.
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++n;
    }
    closedir(d);
    return n;
  }
  std::string dir_;
  qormtest::SavedEnv tmp_{"TMPDIR"};
  long paths_ = 0, texts_ = 0;
};

TEST_F(TempFileTest, MadeInAPrivateFolderAndDestroyed) {
  struct Case {
    const char* name;
    const char* file;  // expected last component, null when refused
  } cases[] = {
      {"report.txt", "report.txt"},  {"some/dir/report.txt", "report.txt"}, {"/abs/x.pdf", "x.pdf"},
      {".", nullptr},                {"..", nullptr},                       {"a/..", nullptr},
      {"a/.", nullptr},              {"", nullptr},                          {"dir/", nullptr},
      {"..x", "..x"},
  };
  for (const Case& c : cases) {
    HostPath* p = miCreateTempFile(c.name);
    // A name whose last component is empty, "." or ".." is refused, and no folder may remain from
    // the attempt. "..x" is an ordinary name and is accepted.
    if (!c.file) {
      EXPECT_EQ(p, nullptr) << c.name;
      EXPECT_EQ(entries(), 0) << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    std::string path = host::support::pathString(p);
    // The layout is TMPDIR, then a new folder ending in .dir, then the file name. Searching for
    // dir_ from position 0 only and getting 0 means that the path starts with it.
    std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(path.substr(path.rfind('/') + 1), c.file);
    EXPECT_EQ(folder.rfind(dir_ + "/", 0), 0u);
    EXPECT_EQ(folder.substr(folder.size() - 4), ".dir");
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(stat(path.c_str(), &st), 0);  // the file itself is the caller's to write
    // Puts a real file in the folder, so miDestroyTempFile has to remove a folder with contents.
    // entries() looks at the top level only and therefore counts 1 here.
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(entries(), 1);
    miDestroyTempFile(p);
    EXPECT_EQ(entries(), 0);
  }
  EXPECT_EQ(miCreateTempFile(nullptr), nullptr);
  EXPECT_EQ(miCreateBTTempFile(nullptr), nullptr);
  miDestroyTempFile(nullptr);

  BTText* name = host::text::make(u"wide\u00e9.txt");
  HostPath* p = miCreateBTTempFile(name);
  ASSERT_NE(p, nullptr);
  std::string path = host::support::pathString(p);
  // The text comes back as UTF-8: U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "wide\xc3\xa9.txt");
  miDestroyTempFile(p);
  // Making the path does not take the text over, so the test destroys it itself; otherwise
  // TearDown would count one live text too many.
  host::text::destroy(name);
}

TEST_F(TempFileTest, FailuresLeaveNothingBehind) {
  // No usable temporary folder: null.
  setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
  EXPECT_EQ(miCreateTempFile("v.txt"), nullptr);
  setenv("TMPDIR", dir_.c_str(), 1);

  // A raise while the folder exists passes on after the clean-up.
  host::injectRaise("BTExtra", 4, 0x4242, 1);
  // The frame catches the host raise and reports it in r, so the test can go on to look at the
  // disk.
  auto r = inClientFrame([] { miCreateTempFile("x.txt"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x4242);
  EXPECT_EQ(entries(), 0);
  // Cleared after each step, so that an injection cannot reach the next step or TearDown.
  host::clearInjections();

  host::injectRaise("VellSupport", 52, 0x4343, 2);  // the file's path, inside the new folder
  r = inClientFrame([] { miCreateTempFile("y.txt"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x4343);
  EXPECT_EQ(entries(), 0);
  host::clearInjections();

  host::injectRaise("VellSupport", 65, 0x4444, 1);
  r = inClientFrame([] { miCreateTempFile("z.txt"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, 0x4444);
  host::clearInjections();

  // Making the folder fails: null, nothing on disk.
  host::injectRaise("VellSupport", 72, 0x4545, 1);
  r = inClientFrame([] { miCreateTempFile("w.txt"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(entries(), 0);
  host::clearInjections();
}

}  // namespace
