// The command-line driver: exit 0 for a file it opens, 2 and a message for
// one it cannot open. Runs the built qorm-host beside the tests.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct DriverRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

DriverRun runDriver(const std::string& args) {
  DriverRun r;
  std::string cmd = "./qorm-host " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string fixture(const char* name) { return std::string(QORM_FIXTURES) + "/" + name; }

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("./qorm-host", X_OK) != 0) GTEST_SKIP() << "qorm-host is not built";
  }
};

TEST_F(Driver, RefusesFilesItCannotOpen) {
  for (const char* f : {"empty.pdf", "not-a-pdf.pdf", "truncated-sample.pdf", "lo-structure-truncated.pdf", "no-such-file.pdf"}) {
    DriverRun r = runDriver(fixture(f));
    EXPECT_EQ(r.status, 2) << f << "\n" << r.output;
    EXPECT_NE(r.output.find("cannot open"), std::string::npos) << r.output;
  }
  EXPECT_EQ(runDriver("").status, 2);
}

TEST_F(Driver, OpensRealFiles) {
  for (const char* f : {"lo-structure.pdf", "lo-figures.pdf", "lo-text.pdf", "tagged-sample.pdf", "plain-sample.pdf"}) {
    DriverRun r = runDriver(fixture(f));
    EXPECT_EQ(r.status, 0) << f << "\n" << r.output;
  }
}

// Damaged files print or are refused; they never crash the host.
TEST_F(Driver, DamagedFilesPrintOrAreRefused) {
  for (const char* f : {"damaged-sample.pdf", "lo-structure-corrupt.pdf", "cyclic-pages.pdf"}) {
    DriverRun r = runDriver(fixture(f));
    EXPECT_TRUE(r.status == 0 || r.status == 2) << f << "\n" << r.output;
    EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
  }
}

TEST_F(Driver, ContentPrintsEachPagesContentNodes) {
  DriverRun r = runDriver("--content " + fixture("tagged-sample.pdf"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.rfind("Page 1\n  [14 content] kind=6\n    [14 content] kind=4 mcid=0\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("Page 2\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[error"), std::string::npos) << r.output;
  for (const char* other : {"--attributes", "--pages", "--text"}) {
    DriverRun u = runDriver(std::string("--content ") + other + " " + fixture("tagged-sample.pdf"));
    EXPECT_EQ(u.status, 2) << other << "\n" << u.output;
    EXPECT_NE(u.output.find("usage"), std::string::npos) << u.output;
    u = runDriver(std::string(other) + " --content " + fixture("tagged-sample.pdf"));
    EXPECT_EQ(u.status, 2) << other;
  }
}

}  // namespace
