// The command-line driver: exit 0 for a file it opens, 2 and a message for
// one it cannot open. Runs the built qorm-host beside the tests.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/docs/TestPdfBuilder.h"
#include "host/driver/TreePrint.h"

namespace {

struct DriverRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the driver through the shell: streams is "2>&1" for both on output,
// "2>/dev/null" for standard output alone; before is put ahead of it (a pipe).
DriverRun runDriver(const std::string& args, const std::string& streams = "2>&1", const std::string& before = "") {
  DriverRun r;
  std::string cmd = before + "./qorm-host " + args + " " + streams;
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

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A folder of its own for the files a test makes, removed with its files.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/qorm-driver-XXXXXX";
    dir_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~Scratch() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    FILE* f = std::fopen(path(name).c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path(name);
  }

 private:
  std::string dir_;
};

// The tagged sample, encrypted with the user password "secret".
std::string encryptedSample(const Scratch& s) {
  std::string plain = host::testpdf::taggedSample();
  QPDF q;
  q.processMemoryFile("sample", plain.data(), plain.size());
  std::string out = s.path("encrypted.pdf");
  QPDFWriter w(q, out.c_str());
  w.setR6EncryptionParameters("secret", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
  return out;
}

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
    EXPECT_NE(u.output.find("--help"), std::string::npos) << u.output;
    u = runDriver(std::string(other) + " --content " + fixture("tagged-sample.pdf"));
    EXPECT_EQ(u.status, 2) << other;
  }
}

}  // namespace

namespace {

TEST_F(Driver, HelpListsEveryOptionOnStandardOutput) {
  DriverRun r = runDriver("--help", "2>/dev/null");
  EXPECT_EQ(r.status, 0);
  for (const char* part : {"usage: qorm-host", "--attributes", "--password-file FILE", "--plugin PATH", "--help", "--pages", "--background", "--mode HEX",
                           "QORM_PLUGIN", "Exit status"})
    EXPECT_TRUE(contains(r.output, part)) << part << "\n" << r.output;
}

TEST_F(Driver, UsageErrorsNameTheOption) {
  struct Row {
    const char* args;
    const char* says;
  } rows[] = {
      {"--bogus x.pdf", "unknown option --bogus"},
      {"-x x.pdf", "unknown option -x"},
      {"x.pdf --plugin", "option --plugin needs an argument"},
      {"x.pdf --password-file", "option --password-file needs an argument"},
      {"", "no file given"},
      {"a.pdf b.pdf", "one file at a time"},
  };
  for (const Row& row : rows) {
    DriverRun r = runDriver(row.args);
    EXPECT_EQ(r.status, 2) << row.args;
    EXPECT_TRUE(contains(r.output, row.says)) << row.args << "\n" << r.output;
    EXPECT_TRUE(contains(r.output, "--help")) << r.output;
  }
}

TEST_F(Driver, FilesThatCannotBeOpenedSayWhy) {
  Scratch s;
  std::string tagged = host::testpdf::taggedSample();
  struct Row {
    std::string file;
    const char* says;
  } rows[] = {
      {s.path("missing.pdf"), "No such file or directory"},
      {s.path(""), "it is a directory"},
      {s.write("empty.pdf", ""), "the file is empty"},
      {s.write("text.pdf", "Plain text, no PDF.\n"), "it is not a PDF file"},
      {s.write("half.pdf", "%PDF-1.7\n1 0 obj\n<< /Type"), "it is damaged beyond repair"},
      {encryptedSample(s), "it is encrypted and needs a password"},
  };
  for (const Row& row : rows) {
    DriverRun r = runDriver("'" + row.file + "'");
    EXPECT_EQ(r.status, 2) << row.file;
    EXPECT_TRUE(contains(r.output, "cannot open " + row.file + ": " + row.says)) << r.output;
  }
  EXPECT_TRUE(contains(runDriver("'" + s.path("encrypted.pdf") + "'").output, "--password-file FILE"));
}

TEST_F(Driver, AnEncryptedFileOpensWithItsPassword) {
  Scratch s;
  std::string encrypted = encryptedSample(s);
  DriverRun plain = runDriver(fixture("tagged-sample.pdf"), "2>/dev/null");
  ASSERT_EQ(plain.status, 0);
  std::string good = s.write("good.txt", "secret\n"), bad = s.write("bad.txt", "guess\n");
  DriverRun fromFile = runDriver("--password-file '" + good + "' '" + encrypted + "'", "2>/dev/null");
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_EQ(fromFile.output, plain.output);
  DriverRun fromInput = runDriver("--password-file - '" + encrypted + "'", "2>/dev/null", "printf 'secret\\n' | ");
  EXPECT_EQ(fromInput.status, 0);
  EXPECT_EQ(fromInput.output, plain.output);
  DriverRun wrong = runDriver("--password-file '" + bad + "' '" + encrypted + "'");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(contains(wrong.output, "the password given does not open it")) << wrong.output;
  DriverRun unreadable = runDriver("--password-file '" + s.path("none.txt") + "' '" + encrypted + "'");
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_TRUE(contains(unreadable.output, "cannot read the password from")) << unreadable.output;
}

// An untagged file prints one placeholder per page, whose structure the
// public road builds (empty without a method for untagged pages). The
// naming of DOM errors on error lines is tested with the plug-in in process.
TEST_F(Driver, UntaggedFilesPrintTheirPlaceholdersWithoutErrors) {
  DriverRun r = runDriver(fixture("plain-sample.pdf"), "2>/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "StructTreeRoot\n  Part\n") << r.output;
}

// Nothing of the progress line reaches a redirected standard error.
TEST_F(Driver, NoProgressLineWithoutATerminal) {
  DriverRun r = runDriver(fixture("lo-structure.pdf"), "2>&1 >/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
}

// A host code by its name in the host's list, a code nobody knows alone.
TEST(DriverErrorText, NamesHostCodes) {
  EXPECT_EQ(qormprint::errorText(1), "[error 0x1 kHostErrStub]");
  EXPECT_EQ(qormprint::errorText(0x40200002), "[error 0x40200002 kKelErrStale]");
  EXPECT_EQ(qormprint::errorText(0x12345), "[error 0x12345]");
}

double fakeNow = 0;
double fakeClock() { return fakeNow; }

// The progress line: nothing in the first second, then a few times a second,
// cleared at the end; never when standard error is no terminal.
TEST(DriverProgress, ShowsAfterASecondAndClears) {
  char* text = nullptr;
  size_t size = 0;
  FILE* err = open_memstream(&text, &size);
  ASSERT_NE(err, nullptr);
  {
    fakeNow = 100;
    qormprint::Progress p(err, true, 81, fakeClock);
    for (int i = 0; i < 640; ++i) p.tick(i);
    std::fflush(err);
    EXPECT_EQ(size, 0u);
    fakeNow = 101.5;
    for (int i = 0; i < 640; ++i) p.tick(1000 + i);
    std::fflush(err);
    std::string once(text, size);
    EXPECT_EQ(once, "\rqorm-host: 1063 elements printed (81 pages)");
    fakeNow = 101.6;  // too soon for another update
    for (int i = 0; i < 640; ++i) p.tick(2000);
    std::fflush(err);
    EXPECT_EQ(std::string(text, size), once);
  }
  std::fflush(err);
  EXPECT_EQ(std::string(text, size).substr(std::string(text, size).size() - 4), "\r\033[K");
  {
    fakeNow = 200;
    qormprint::Progress quiet(err, false, 0, fakeClock);
    fakeNow = 300;
    size_t before = size;
    for (int i = 0; i < 640; ++i) quiet.tick(i);
    std::fflush(err);
    EXPECT_EQ(size, before);
  }
  std::fclose(err);
  std::free(text);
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

namespace {
size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Each page's structure holds the references its content opens, as many as
// the tree print shows on these files; in the background the prints are the
// same.
TEST_F(Driver, PagesPrintEachPagesStructureAndTheBackgroundPrintsTheSame) {
  for (const char* f : {"lo-structure.pdf", "lo-figures.pdf", "lo-text.pdf", "tagged-sample.pdf"}) {
    DriverRun tree = runDriver(fixture(f));
    DriverRun pages = runDriver("--pages " + fixture(f));
    ASSERT_EQ(pages.status, 0) << f << "\n" << pages.output;
    EXPECT_EQ(pages.output.rfind("Page 1\n  StructTreeRoot\n", 0), 0u) << f << "\n" << pages.output;
    EXPECT_EQ(count(pages.output, "[15 mc-ref]"), count(tree.output, "[15 mc-ref]")) << f;
    EXPECT_GE(count(pages.output, "[13 Link]"), count(tree.output, "[13 Link]")) << f;
    EXPECT_EQ(pages.output.find("[error"), std::string::npos) << f << "\n" << pages.output;
    EXPECT_EQ(runDriver("--pages --background " + fixture(f)).output, pages.output) << f;
    EXPECT_EQ(runDriver("--background --mode 0x1 " + fixture(f)).output, tree.output) << f;
    EXPECT_EQ(runDriver("--mode 1 --background " + fixture(f)).output, tree.output) << f;
  }
  for (const char* bad : {"--mode", "--mode xyz", "--mode 1g"}) {
    DriverRun u = runDriver(std::string(bad) + " --pages " + fixture("tagged-sample.pdf"));
    EXPECT_EQ(u.status, 2) << bad << "\n" << u.output;
  }
}

// Words split at white space.
std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The length of the longest common subsequence, one row at a time.
size_t inOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<size_t> row(b.size() + 1, 0);
  for (const std::string& x : a) {
    size_t diag = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = x == b[j - 1] ? diag + 1 : std::max(row[j], row[j - 1]);
      diag = up;
    }
  }
  return row[b.size()];
}

// Tagged files: the quoted lines the driver prints under the references are,
// in order, another reader's texts of the same file (pdfinfo -struct-text,
// committed beside each file) without its empty ones, with or without the
// attributes printed.
TEST_F(Driver, TextLinesOfTaggedFilesAreTheOtherReaders) {
  auto quotedLines = [](const std::string& text, bool dropEmpty) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      size_t q = line.find_first_not_of(' ');
      if (q == std::string::npos || line[q] != '"') continue;
      std::string body = line.substr(q);
      if (body.size() < 2 || body.back() != '"' || (dropEmpty && body == "\"\"")) continue;
      out.push_back(body);
    }
    return out;
  };
  for (const char* name : {"lo-structure", "lo-figures", "lo-text", "tagged-sample", "lo-structure-corrupt"}) {
    SCOPED_TRACE(name);
    std::ifstream in(fixture((std::string(name) + ".struct-text.txt").c_str()));
    std::stringstream want;
    want << in.rdbuf();
    std::vector<std::string> expected = quotedLines(want.str(), true);
    ASSERT_FALSE(expected.empty());
    for (const char* options : {"--text ", "--text --attributes "}) {
      SCOPED_TRACE(options);
      DriverRun r = runDriver(options + fixture((std::string(name) + ".pdf").c_str()), "2>/dev/null");
      ASSERT_EQ(r.status, 0) << r.output;
      std::vector<std::string> got = quotedLines(r.output, false);
      EXPECT_EQ(std::count(got.begin(), got.end(), "\"\""), 0) << "no line for an empty text";
      EXPECT_EQ(got, expected);
    }
  }
}

// Untagged files: each page's reading order gives that page's words in the
// order another reader gives them (pdftotext, committed beside each file),
// and every link annotation over text is a link element holding the
// annotation's node and the text under it. The background prints the same.
TEST_F(Driver, ReadingOrderOfUntaggedPagesFollowsTheOtherReaderAndWrapsLinks) {
  int allLinks = 0;
  for (const std::string name : {"lo-structure-untagged", "lo-text-untagged"}) {
    SCOPED_TRACE(name);
    const std::string file = fixture((name + ".pdf").c_str());
    DriverRun r = runDriver("--pages --text " + file, "2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(runDriver("--pages --background --text " + file, "2>/dev/null").output, r.output);
    std::vector<std::string> pages;  // quoted text per page
    std::vector<int> linkElements, linkObjects;
    std::istringstream lines(r.output);
    std::string previous;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Page ", 0) == 0) {
        pages.emplace_back();
        linkElements.push_back(0);
        linkObjects.push_back(0);
        continue;
      }
      ASSERT_FALSE(pages.empty()) << line;
      size_t q = line.find_first_not_of(' ');
      if (q == std::string::npos) continue;
      std::string body = line.substr(q);
      if (body.size() >= 2 && body.front() == '"' && body.back() == '"')
        pages.back() += body.substr(1, body.size() - 2) + "\n";
      if (body == "Link") ++linkElements.back();
      // A link element's first kid is the annotation's node.
      if (body == "[13 Link]" && previous == "Link") ++linkObjects.back();
      previous = body;
    }
    QPDF q;
    q.processFile(file.c_str());
    std::vector<QPDFObjectHandle> all = q.getAllPages();
    ASSERT_EQ(pages.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      std::ifstream in(std::string(QORM_FIXTURES) + "/text/" + name + ".p" + std::to_string(i + 1) + ".txt");
      std::stringstream want;
      want << in.rdbuf();
      std::vector<std::string> expected = wordsOf(want.str()), got = wordsOf(pages[i]);
      ASSERT_FALSE(expected.empty());
      size_t common = inOrder(got, expected);
      EXPECT_GE(common * 100, expected.size() * 98) << pages[i];
      EXPECT_GE(common * 100, got.size() * 98) << pages[i];
      int links = 0;
      QPDFObjectHandle annots = all[i].getKey("/Annots");
      for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k)
        if (annots.getArrayItem(k).getKey("/Subtype").isNameAndEquals("/Link")) ++links;
      allLinks += links;
      EXPECT_EQ(linkElements[i], links);
      EXPECT_EQ(linkObjects[i], links);
    }
  }
  EXPECT_GT(allLinks, 0);
}

}  // namespace
