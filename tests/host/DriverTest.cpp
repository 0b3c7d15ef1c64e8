// The command-line driver: exit 0 for a file it opens, 2 and a message for
// one it cannot open. Runs the built qorm-host beside the tests.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/docs/TestPdfBuilder.h"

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

// An attribute value whose arrays share their sub-arrays, each of 40 levels
// holding the next one twice: printed in full it would never end.
TEST_F(Driver, SharedAttributeArraysPrintOnce) {
  host::testpdf::TestPdfBuilder b;
  int page = b.addPage();
  int next = b.add("[1]");
  for (int i = 0; i < 40; ++i) {
    const std::string r = host::testpdf::TestPdfBuilder::ref(next);
    next = b.add("[" + r + " " + r + "]");
  }
  int root = b.structRoot();
  b.element(root, "P", "/Pg " + host::testpdf::TestPdfBuilder::ref(page) + " /A << /O /Layout /Shared " +
                           host::testpdf::TestPdfBuilder::ref(next) + " >>");
  char path[] = "/tmp/qorm-dag-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  b.write(path);
  DriverRun r = runDriver(std::string("--attributes ") + path);
  unlink(path);
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
  EXPECT_NE(r.output.find("R ]]"), std::string::npos) << r.output.substr(0, 2000);
  EXPECT_LT(r.output.size(), 4096u) << r.output.substr(0, 2000);
}

}  // namespace
