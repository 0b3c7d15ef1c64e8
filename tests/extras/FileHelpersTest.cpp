// File-name wildcards, directory listings, the plug-in's own file, the line
// reader, the tag search, DOS names, file-name splitting and XML-safe output.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ExtrasTestSupport.h"
#include "extras/XMLUtils.h"
#include "extras/mdFile.h"
#include "extras/miFile.h"
#include "hft/BTExtra.h"

namespace {

// Runs the file helpers on real files under the fixture's private root, on temporary streams and
// on plain strings, and compares exact results, including those for failing hosts and failing
// allocations. The derived fixtures add what one helper needs, such as an open host file or a
// stream, and inherit the root and the leak checks. Host calls that can raise run inside
// inClientFrame. A test that makes allocations fail switches this off before it goes on, because
// the setting lies in the host and not in the test.
class FileHelpers : public qormtest::ExtrasTest {};

TEST_F(FileHelpers, MatchNameTable) {
  // A star at the end has to take at least one character, so "abc*" does not match "abc" and "*"
  // does not match the empty name. A star inside the pattern may take none: "a**b" matches "ab".
  // An empty pattern matches just the empty name.
  const struct {
    const char* name;
    const char* pattern;
    unsigned short ignoreCase;
    unsigned short want;
  } rows[] = {
      {"README", "read*", 1, 1}, {"x.pdf", "*.PDF", 1, 1}, {"", "*", 1, 0},      {"", "", 1, 1},
      {"abc", "a*c", 1, 1},      {"abc", "ab*", 1, 1},     {"abc", "abc*", 1, 0}, {"abc", "*", 1, 1},
      {"abc", "", 1, 0},         {"abc", "a*b*c", 1, 1},   {"abc", "*d", 1, 0},   {"README", "read*", 0, 0},
      {"readme", "read*", 0, 1}, {"aXbXc", "a*X*c", 0, 1}, {"ab", "a**b", 1, 1},  {"a", "a*", 1, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(MatchName(r.name, r.pattern, r.ignoreCase), r.want) << r.name << " / " << r.pattern;
  // Many stars against a long name that fails: answered at once, not by backtracking.
  std::string name(200, 'a');
  EXPECT_EQ(MatchName(name.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", 1), 0);
  // The same pattern matches as soon as the name ends in b, so the quick refusal above is not the
  // result of giving up on long names.
  EXPECT_EQ(MatchName((name + "b").c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", 1), 1);
}

TEST_F(FileHelpers, ListsDirectoriesInSteps) {
  std::string dir = mkdir("many");
  // Seventy names pass the first 64 slots and force one doubling. The upper-case extension against
  // the pattern "*.pdf" shows that the listing ignores case.
  for (int i = 0; i < 70; ++i) write("many/f" + std::to_string(i) + ".PDF", "");
  write("many/other.txt", "");
  MdDirRec rec{};
  // The first match is returned here and the rest come from mdReadNext, which is why the counter
  // below starts at 1.
  char* first = mdReadDir(dir.c_str(), "*.pdf", &rec);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(rec.capacity, 128u);
  EXPECT_EQ(rec.count, 70u);
  int n = 1;
  while (char* e = mdReadNext(&rec)) {
    // Entries are full paths: looking backwards from position 0 finds a match only if the string
    // begins with the directory.
    EXPECT_EQ(std::string(e).rfind(dir + "/f", 0), 0u);
    ++n;
  }
  EXPECT_EQ(n, 70);
  // Asking again after the end still gives null and does not start over.
  EXPECT_EQ(mdReadNext(&rec), nullptr);
  mdCloseDir(&rec);
  EXPECT_EQ(rec.capacity, 0u);
  EXPECT_EQ(rec.count, 0u);

  // Growth from a caller's empty array: 64 slots, then 128.
  char** entries = nullptr;
  unsigned long count = 0, capacity = 0;
  // The caller passes a null array with zero count and capacity, and the helper allocates it.
  // Eleven matches fit the first step, so the capacity stays at 64.
  GetAllDirEntries(dir.c_str(), "f6*", 1, &entries, &count, &capacity);
  EXPECT_EQ(count, 11u);  // f6, f60..f69
  EXPECT_EQ(capacity, 64u);
  // The bare array is wrapped in a record so that mdCloseDir can free the entries and the array.
  MdDirRec owned{entries, static_cast<uint32_t>(capacity), static_cast<uint32_t>(count), 0};
  mdCloseDir(&owned);

  MdDirRec missing{};
  EXPECT_EQ(mdReadDir((root_ + "/absent").c_str(), "*", &missing), nullptr);
  EXPECT_EQ(missing.count, 0u);
  mdCloseDir(&missing);  // capacity 0: frees nothing

  // Memory running out mid-listing frees what was taken and lists nothing.
  host::failAllocAfter(5);
  MdDirRec starved{};
  EXPECT_EQ(mdReadDir(dir.c_str(), "*", &starved), nullptr);
  // Switched off before the assertions, since anything allocated after this point would otherwise
  // fail too.
  host::failAllocAfter(-1);
  EXPECT_EQ(starved.count, 0u);
  mdCloseDir(&starved);
}

TEST_F(FileHelpers, WorkingDirectoryAndPluginFile) {
  char saved[PATH_MAX];
  // The working directory belongs to the whole process, so it is saved here and restored right
  // after the successful change; the fixture later deletes the directory the test moved into.
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  EXPECT_EQ(mdChdir(nullptr), -1);
  EXPECT_EQ(mdChdir((root_ + "/absent").c_str()), -1);
  EXPECT_EQ(mdChdir(root_.c_str()), 0);
  ASSERT_EQ(::chdir(saved), 0);

  char dir[PATH_MAX];
  host::support::setPluginPath("/a/b/c/plugin");
  // The directory comes back without its last slash. A plug-in path with no slash at all, tested
  // further down, gives an empty string.
  mdGetAppDir(dir);
  EXPECT_STREQ(dir, "/a/b/c");
  HostPath* p = miCreatePathNameOfPluginBinary();
  EXPECT_EQ(host::support::pathString(p), "/a/b/c/plugin");
  inClientFrame([&] { VSPathRelease(nullptr, p); });
  host::support::setPluginPath("plugin");
  mdGetAppDir(dir);
  EXPECT_STREQ(dir, "");
  // The path is 300 characters long with its single slash at the start. The path builder refuses
  // it and returns null, and the directory part before that slash is empty.
  std::string longPath = "/" + std::string(299, 'x');
  host::support::setPluginPath(longPath.c_str());
  EXPECT_EQ(miCreatePathNameOfPluginBinary(), nullptr);  // never a cut path
  mdGetAppDir(dir);
  EXPECT_STREQ(dir, "");
  // The directory part alone is longer than the PATH_MAX buffer handed in, and the answer is an
  // empty string instead of a shortened directory.
  std::string tooLong = "/" + std::string(PATH_MAX + 10, 'y') + "/plugin";
  host::support::setPluginPath(tooLong.c_str());
  mdGetAppDir(dir);
  EXPECT_STREQ(dir, "");
  host::support::setPluginPath(nullptr);
  mdGetAppDir(dir);
  EXPECT_STREQ(dir, "");
  EXPECT_EQ(miCreatePathNameOfPluginBinary(), nullptr);
}

// Holds the open file, its path and the line buffer of one test, so that they are released even
// when an assertion ends the test early.
class LineReader : public FileHelpers {
 protected:
  // The caller has to store the result in file_, because TearDown closes only that one; path_ is
  // set here. A failed assertion inside the lambda leaves just the lambda, and the function then
  // returns null.
  HostFile* open(const std::string& bytes) {
    std::string path = write("lines.txt", bytes);
    path_ = host::support::newPath(path);
    HostFile* f = nullptr;
    inClientFrame([&] { ASSERT_EQ(VSFileOpen(nullptr, path_, kBTFileModeRead, &f), 0); });
    return f;
  }
  // The file, the path and the string go before the base class compares its counts, which would
  // otherwise report them as leaks.
  void TearDown() override {
    if (file_) inClientFrame([&] { VSFileClose(file_); });
    if (path_) inClientFrame([&] { VSPathRelease(nullptr, path_); });
    if (line_) EStrDelete(line_);
    FileHelpers::TearDown();
  }
  std::string line() const { return std::string(EStrGetBytes(line_), EStrGetLen(line_)); }
  HostFile* file_ = nullptr;
  HostPath* path_ = nullptr;
  // Starts as null; BTFileGetLine creates the string on first use and refills it on later calls.
  EStr line_ = nullptr;
};

TEST_F(LineReader, SkipsEmptyLinesAndEndsAtTheEnd) {
  file_ = open("\n\nab");
  // The result is the position at which to go on reading: two line feeds and two letters give 4.
  EXPECT_EQ(BTFileGetLine(file_, line_, 0), 4);
  EXPECT_EQ(line(), "ab");
  // Reading from the end returns -1 and also empties the line, so no old text is left to be taken
  // for a new line.
  EXPECT_EQ(BTFileGetLine(file_, line_, 4), -1);
  EXPECT_EQ(line(), "");
}

TEST_F(LineReader, CarriageReturnsAndLongLines) {
  std::string big(5000, 'z');
  file_ = open("one\r\ntwo\n" + big + "\n");
  // The carriage return alone ends the line, so reading resumes at 4, on the line feed of the
  // pair.
  EXPECT_EQ(BTFileGetLine(file_, line_, 0), 4);
  EXPECT_EQ(line(), "one");
  EXPECT_EQ(BTFileGetLine(file_, line_, 4), 9);  // the LF of the pair is skipped here
  EXPECT_EQ(line(), "two");
  // The line starts at 9 and takes 5000 characters and its line feed, so a line may be longer than
  // a modest read buffer.
  EXPECT_EQ(BTFileGetLine(file_, line_, 9), 9 + 5001);
  EXPECT_EQ(line(), big);
  EXPECT_EQ(BTFileGetLine(file_, line_, -3), -1);
}

TEST_F(LineReader, HostErrorsEndTheFile) {
  file_ = open("abc\ndef\n");
  // The host raises once in the positioning call and then, after the next injection, once in the
  // read. Both come back as -1 and not as an exception, and the plain call at the end shows that
  // the file can still be read.
  host::injectRaise("VellSupport", VSFileSetPos_SEL, 0x51);
  EXPECT_EQ(BTFileGetLine(file_, line_, 0), -1);
  host::injectRaise("VellSupport", VSFileRead_SEL, 0x52);
  EXPECT_EQ(BTFileGetLine(file_, line_, 0), -1);
  EXPECT_EQ(BTFileGetLine(file_, line_, 0), 4);
}

class TagSearch : public FileHelpers {
 protected:
  // The stream is rewound after writing because the search starts at the current position. The
  // caller closes it.
  FILE* stream(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
  }
};

TEST_F(TagSearch, CopiesBetweenTags) {
  // The size includes the terminator, so 4 leaves room for three characters. The result is 1 when
  // the end tag was found or the buffer is full, and 0 when the stream ends first. In "ab</x</a>"
  // the half-matched end tag turns out to be content and has to be copied after all.
  const struct {
    std::string input;
    unsigned short size;
    short want;
    std::string out;
  } rows[] = {
      {"xx<a>hello</a>yy", 64, 1, "hello"},
      {"<a>hi", 64, 0, "hi"},                        // the stream ends first
      {"nothing here", 64, 0, ""},
      {"< a >spaced</ a>", 64, 1, "spaced"},         // white space keeps a match
      {"<b<a>x</a>", 64, 1, "x"},
      {"<a>abcdefgh</a>", 4, 1, "abc"},              // cut at the size
      {"<a>ab</x</a>", 64, 1, "ab</x"},
      {"<a>ab<", 3, 1, "ab"},                        // cut where a partial end tag began
      {"<a>\xff\xfe</a>", 64, 1, "\xff\xfe"},        // 0xFF is an ordinary byte
  };
  for (const auto& r : rows) {
    FILE* f = stream(r.input);
    char out[64];
    // Filled with a visible byte so that a missing terminator would show up in the string
    // comparison.
    std::memset(out, 'Q', sizeof out);
    EXPECT_EQ(miFfind(f, "<a>", "</a>", out, r.size), r.want) << r.input;
    EXPECT_EQ(std::string(out), r.out) << r.input;
    std::fclose(f);
  }
}

TEST_F(TagSearch, SizeZeroWritesNothing) {
  char out[4] = {'Q', 'Q', 'Q', 0};
  FILE* f = stream("<a>body</a>");
  // With size 0 the result still tells whether the start tag was found, but not even a terminator
  // is stored, so the buffer keeps its three Qs.
  EXPECT_EQ(miFfind(f, "<a>", "</a>", out, 0), 1);
  std::fclose(f);
  f = stream("no tag");
  EXPECT_EQ(miFfind(f, "<a>", "</a>", out, 0), 0);
  std::fclose(f);
  EXPECT_STREQ(out, "QQQ");
}

TEST_F(FileHelpers, DOSNames) {
  // Name parts are limited to eight characters and extensions to three. The limit holds for
  // folders too: "NAME.LONG" fails in the middle of a path.
  EXPECT_TRUE(miIsValidDOSPath("C:/AUTOEXEC.BAT"));
  EXPECT_FALSE(miIsValidDOSPath("ABC/x"));
  EXPECT_TRUE(miIsValidDOSPath(""));
  EXPECT_FALSE(miIsValidDOSPath("C:/A*B"));
  EXPECT_FALSE(miIsValidDOSPath("C:/TOOLONGNAME.TXT"));
  EXPECT_FALSE(miIsValidDOSPath("C:/NAME.LONG/X"));
  // This form takes a relative path and refuses a leading slash.
  EXPECT_TRUE(miIsValidDOSDIPath("DIR/FILE.TXT"));
  EXPECT_FALSE(miIsValidDOSDIPath("/DIR"));
  EXPECT_TRUE(miIsValidDOSChar('~'));
  EXPECT_TRUE(miIsValidDOSChar('\\'));
  EXPECT_FALSE(miIsValidDOSChar(' '));
  EXPECT_FALSE(miIsValidDOSChar('\xe9'));
}

TEST_F(FileHelpers, BreaksAndDerivesFileNames) {
  char path[] = "dir/name.ext";
  char *d, *n, *e;
  // The parts come without their separators: no slash after the directory, no dot before the
  // extension. For a bare name the missing parts are null and not empty strings.
  miFNBreak(path, &d, &n, &e);
  EXPECT_STREQ(d, "dir");
  EXPECT_STREQ(n, "name");
  EXPECT_STREQ(e, "ext");
  char bare[] = "name";
  miFNBreak(bare, &d, &n, &e);
  EXPECT_EQ(d, nullptr);
  EXPECT_STREQ(n, "name");
  EXPECT_EQ(e, nullptr);

  char out[32];
  // A null argument means that the part is taken from the source path, so only the extension
  // changes here.
  miFNDerive("dir/name.ext", nullptr, nullptr, "txt", out, sizeof out);
  EXPECT_STREQ(out, "dir/name.txt");
  miFNDerive("name", nullptr, nullptr, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "name.");  // no extension anywhere: the dot stays
  miFNDerive("name.ext", "folder", "other", nullptr, out, sizeof out);
  EXPECT_STREQ(out, "folder/other.ext");
  miFNDerive("dir/averyveryverylongname.ext", nullptr, nullptr, nullptr, out, 10);
  EXPECT_STREQ(out, "");  // does not fit: empty, never overrun
  // The very first allocation fails, and the output is an empty string rather than being left as
  // it was.
  host::failAllocAfter(0);
  miFNDerive("dir/name.ext", nullptr, nullptr, nullptr, out, sizeof out);
  host::failAllocAfter(-1);
  EXPECT_STREQ(out, "");
}

TEST_F(FileHelpers, PathToString) {
  HostPath* p = host::support::newPath("/x/y z");
  EStr s = nullptr;
  // The first call creates the string from null and the second reuses it. A null file system gives
  // the same text as the default one.
  miBTPathNameToString(p, nullptr, s);
  EXPECT_EQ(std::string(EStrGetBytes(s)), "/x/y z");
  miBTPathNameToString(p, host::support::defaultFileSys(), s);
  EXPECT_EQ(std::string(EStrGetBytes(s)), "/x/y z");
  EStrDelete(s);
  inClientFrame([&] { VSPathRelease(nullptr, p); });
}

// The replacement texts last for the process: the first call makes them,
// before any test takes its baseline.
class XMLOutput : public FileHelpers {
 public:
  static void SetUpTestSuite() {
    // The suite set-up runs before the first SetUp of the fixture, so the host tables have to be
    // bound here before a text can be made.
    qormtest::bindHostTables();
    BTText* warm = host::text::make(u"x");
    std::ofstream o("/dev/null");
    OutputBTTextAsXMLSafe(o, warm, kBTUnicodeUTF8);
    host::text::destroy(warm);
  }
};

TEST_F(XMLOutput, EscapesInTheStreamAndInTheText) {
  long texts = host::liveTexts();
  const struct {
    short format;
    std::string want;
  } rows[] = {
      {kBTUnicodeUTF8, "a &lt; b &amp; &quot;c&quot; &gt; 'd' \xc3\xa9"},
  };
  for (const auto& r : rows) {
    BTText* t = host::text::make(u"a < b & \"c\" > 'd' \u00e9");
    std::string path = root_ + "/out.xml";
    {
      std::ofstream o(path, std::ios::binary);
      OutputBTTextAsXMLSafe(o, t, r.format);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), r.want);
    // The helper escapes the caller's text in place as well as writing it, so a second call on the
    // same text would escape the ampersands again. The apostrophe stays as it is.
    EXPECT_EQ(host::text::toUTF8(host::text::units(t)), "a &lt; b &amp; &quot;c&quot; &gt; 'd' \xc3\xa9");
    host::text::destroy(t);
  }
  // UTF-16 forms write two-byte units up to the terminator.
  BTText* t = host::text::make(u"<\u00e9");
  std::string path = root_ + "/u16.xml";
  {
    std::ofstream o(path, std::ios::binary);
    OutputBTTextAsXMLSafe(o, t, kBTUnicodeBigEndian);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // The two characters become the five units of "&lt;" and the accented letter, which makes ten
  // bytes with the high byte first. The length is given explicitly because the string contains
  // zero bytes.
  EXPECT_EQ(got.str(), std::string("\0&\0l\0t\0;\0\xe9", 10));
  host::text::destroy(t);
  BTText* none = nullptr;
  std::ofstream o(root_ + "/none.xml");
  // A null text is accepted, and the count below has to match the one taken at the start of the
  // test.
  OutputBTTextAsXMLSafe(o, none, kBTUnicodeUTF8);
  EXPECT_EQ(host::liveTexts(), texts);
}

}  // namespace
