// Path names: text forms, building, comparison, PDF recognition, special
// places, and the two file errors.
#include <sys/stat.h>

#include "ExtrasTestSupport.h"
#include "extras/CBTPathName.h"
#include "extras/FileErrors.h"
#include "hft/VellViewUserInterface.h"

namespace {

// Exercises CBTPathName, the owner of a host path handle, on files and folders made under the
// fixture's root. The tests set a path from strings, texts, handles or special places, read it
// back through its text forms, and check the effects on disk and on the host's count of live
// handles. Failures take two ways: some methods answer false or a code, others throw
// btraise_error. The last test covers the two error classes that put a path into their message.
class PathName : public qormtest::ExtrasTest {};

// Asks the operating system directly, so that checks on deleted or merely named files do not
// depend on the class being tested.
bool exists(const std::string& p) {
  struct stat sb;
  return ::stat(p.c_str(), &sb) == 0;
}

TEST_F(PathName, TextFormsOfEveryKind) {
  std::string file = write("dir/a b.txt", "x");
  CBTPathName p(file.c_str(), false);
  CBTPathName none;
  std::string url = "file://" + root_ + "/dir/a%20b.txt";
  // Kinds 0, 1 and 2 give the same text on this host. Kind 3 is a URL with the space written as
  // %20, kinds 4 to 6 are the file name and its two parts, and numbers outside 0 to 6 give null.
  const struct {
    int kind;
    std::string withPath;
  } rows[] = {{0, file}, {1, file}, {2, file}, {3, url}, {4, "a b.txt"}, {5, "a b"}, {6, "txt"}, {7, "(null)"},
              {-1, "(null)"}};
  for (const auto& r : rows) {
    EXPECT_EQ(take(p.getNewBTText(r.kind)), r.withPath) << r.kind;
    EXPECT_EQ(take(none.getNewBTText(r.kind)), "(null)") << r.kind;
  }
  EXPECT_EQ(p.diPath(), file);
  EXPECT_EQ(p.mdPath(), file);
  EXPECT_EQ(p.urlPath(), url);
  EXPECT_EQ(p.getFilename(), "a b.txt");
  EXPECT_EQ(p.getBaseName(), "a b");
  EXPECT_EQ(p.getExtension(), "txt");
  // Where getNewBTText gives null for an unset path, the string accessors turn that into an empty
  // string.
  EXPECT_EQ(none.diPath(), "");
  EXPECT_EQ(none.getFilename(), "");
  // A name without an extension has an empty one, and no kind-6 text.
  CBTPathName bare((root_ + "/noext").c_str(), true);
  EXPECT_EQ(take(bare.getNewBTText(CBTPathName::kExtensionPath)), "");
  BTText* shown = host::text::make();
  p.displayString(shown);
  // displayString fills a text the caller made, and take destroys it after reading.
  EXPECT_EQ(take(shown), file);
}

TEST_F(PathName, SettingComparingCopying) {
  CBTPathName a;
  // Setting an empty string leaves no handle at all, so the object equals a freshly made one.
  a.set("", true);
  EXPECT_EQ(a.path(), nullptr);
  CBTPathName b;
  EXPECT_TRUE(a == b);
  long before = host::support::livePaths();
  CBTPathName c("/x/y", false);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(c == a);
  {
    CBTPathName d(c);
    EXPECT_TRUE(d == c);
    EXPECT_NE(d.path(), c.path());  // a copy of the handle, not a share
    CBTPathName e("/other", true);
    // The assignment has to release the handle for "/other", or the count below would be one too
    // high.
    e = c;
    // Releasing the old handle before copying would destroy the source here, so self-assignment is
    // checked on its own.
    e = e;
    EXPECT_TRUE(e == c);
    // Three more handles than before: one each for c, d and e. After the block only the one of c
    // is left.
    EXPECT_EQ(host::support::livePaths(), before + 3);
  }
  EXPECT_EQ(host::support::livePaths(), before + 1);
  CBTPathName f("/x/yy", false);
  EXPECT_FALSE(f == c);  // lengths count
  BTText* t = host::text::make(u"/from/text");
  CBTPathName g;
  g.set(t, true);
  EXPECT_EQ(g.diPath(), "/from/text");
  g.set(t, false);
  EXPECT_EQ(g.diPath(), "/from/text");
  g.set(static_cast<BTText*>(nullptr), false);
  EXPECT_EQ(g.path(), nullptr);
  host::text::destroy(t);
  // Detaching hands the handle to the caller and leaves c empty. Giving it to h with put makes h
  // the owner, so it is released once.
  HostPath* detached = c.detachPath();
  EXPECT_EQ(c.path(), nullptr);
  CBTPathName h;
  h.put(detached, nullptr);
  EXPECT_EQ(h.diPath(), "/x/y");
  // A null file system name gives no path, and the handle that h held before is released;
  // otherwise the fixture would count it.
  h.set(kNullAtom, "/z", nullptr);
  EXPECT_EQ(h.path(), nullptr);
}

TEST_F(PathName, AppendingAndReplacingParts) {
  std::string dir = mkdir("d");
  CBTPathName p(dir.c_str(), false);
  // With a plain string the helper puts the dot in itself.
  p.appendFile("a", "txt");
  EXPECT_EQ(p.diPath(), dir + "/a.txt");
  CBTPathName q(dir.c_str(), false);
  BTText* name = host::text::make(u"a");
  q.appendFile(name, "txt");
  // With a text as the name the extension is joined exactly as given, so a caller who wants a dot
  // has to pass it.
  EXPECT_EQ(q.diPath(), dir + "/atxt");
  host::text::destroy(name);
  CBTPathName r(dir.c_str(), false);
  r.appendFile("plain", "");
  EXPECT_EQ(r.diPath(), dir + "/plain");  // an empty extension adds no dot

  // On an existing file the base name stays; on a folder "*" stands for it.
  std::string file = write("d/report.pdf", "%PDF-1.7\n");
  CBTPathName f(file.c_str(), false);
  // The cast is needed because a bare null would fit more than one overload.
  f.replaceParts(static_cast<const char*>(nullptr), "fdf");
  EXPECT_EQ(f.diPath(), dir + "/report.fdf");
  CBTPathName folder(dir.c_str(), false);
  folder.replaceParts(static_cast<const char*>(nullptr), "fdf");
  EXPECT_EQ(folder.diPath(), dir + "/*.fdf");
  // Nothing was ever written under this name, so it is neither an existing file nor a folder, and
  // its last part is simply replaced.
  CBTPathName noExt((dir + "/plain").c_str(), false);
  noExt.replaceParts("other", nullptr);
  EXPECT_EQ(noExt.diPath(), dir + "/other");  // no trailing "."
  CBTPathName none;
  none.replaceParts(static_cast<const char*>(nullptr), "fdf");
  EXPECT_EQ(none.path(), nullptr);
  CBTPathName parent = f.getParent();
  EXPECT_EQ(parent.diPath(), dir);
  CBTPathName top("/", false);
  // The root has no parent, and the result is an empty path object rather than the root again.
  EXPECT_EQ(top.getParent().path(), nullptr);
}

TEST_F(PathName, RecognisesPDFAndFDF) {
  std::string pdf = write("X.PDF", "%PDF-1.7\n%...");
  std::string marker = write("m.pdf", "%PDF-");
  std::string late = write("late.pdf", "junk%PDF-2");
  std::string fdf = write("b.fdf", "%FDF-1.2\n");
  std::string fake = write("c.pdf", "hello");
  // Kind 0 asks for PDF, 1 for FDF and 2 for either; kind 3 matches nothing. Without the content
  // check the extension decides, whatever its case. With it the file has to hold a header: a bare
  // "%PDF-" is too short, while a header after some other bytes still counts. A missing file
  // answers false and does not raise.
  const struct {
    std::string path;
    bool content;
    long kind;
    bool want;
  } rows[] = {
      {pdf, false, 2, true},  {pdf, false, 1, false},   {pdf, false, 0, true},     {pdf, true, 0, true},
      {pdf, true, 1, false},  {marker, true, 0, false}, {marker, false, 0, true},  {late, true, 2, true},
      {fdf, true, 1, true},   {fdf, true, 0, false},    {fdf, true, 2, true},      {fake, true, 0, false},
      {pdf, false, 3, false}, {root_ + "/missing.pdf", true, 0, false}, {root_, false, 2, false},
  };
  for (const auto& r : rows) {
    CBTPathName p(r.path.c_str(), false);
    EXPECT_EQ(p.isPDF(r.content, r.kind), r.want) << r.path << " " << r.content << " " << r.kind;
  }
  EXPECT_FALSE(CBTPathName().isPDF(false, 2));
}

TEST_F(PathName, ReadFailureClosesTheFile) {
  std::string pdf = write("y.pdf", "%PDF-1.4 body");
  CBTPathName p(pdf.c_str(), false);
  host::injectRaise("VellSupport", VSFileRead_SEL, 0x1234);
  HostErrorCode code = 0;
  // Caught by hand instead of with EXPECT_THROW because the host's code has to arrive unchanged.
  // Without an exception the code stays 0 and the comparison fails.
  try {
    p.isPDF(true, 0);
  } catch (const btraise_error& e) {
    code = e.code();
  }
  EXPECT_EQ(code, 0x1234);
  // The file was opened inside isPDF, so it has to be closed there while the exception passes
  // through.
  EXPECT_EQ(host::support::openFiles(), 0);
}

TEST_F(PathName, FilesFoldersAndProperties) {
  std::string file = write("f.txt", "abc");
  CBTPathName f(file.c_str(), false);
  EXPECT_TRUE(f.isExistingFile());
  EXPECT_FALSE(f.isExistingFolder());
  CBTPathName d(root_.c_str(), false);
  EXPECT_TRUE(d.isExistingFolder());
  EXPECT_TRUE(f.isLocalPath());
  EXPECT_TRUE(f.haveFullAccess());
  // The path is the same but paired with another file system, so the answer about being local
  // depends on the file system and not on the text.
  CBTPathName ole(f.path(), host::support::oleFileSys());
  EXPECT_FALSE(ole.isLocalPath());
  EXPECT_FALSE(CBTPathName().isLocalPath());

  CBTPathName deep((root_ + "/p/q/r").c_str(), false);
  // Without the recursive flag the call fails because the folders p and q above the last one are
  // missing; with it the whole chain is made.
  EXPECT_FALSE(deep.createFolder(false));
  EXPECT_TRUE(deep.createFolder(true));
  EXPECT_TRUE(deep.createFolder(false));  // there already
  EXPECT_TRUE(deep.isExistingFolder());
  host::injectRaise("VellSupport", VSMakeFolder_SEL, 0x77);
  // A raise by the host is turned into false here and does not leave the method as an exception.
  EXPECT_FALSE(deep.createFolder(true));

  CBTPathName t;
  // The call only chooses a name; no file exists there until somebody writes it.
  EXPECT_TRUE(t.makeTemp());
  EXPECT_NE(t.path(), nullptr);
  EXPECT_FALSE(exists(t.diPath()));
  host::injectRaise("VellSupport", VSPathNewTemp_SEL, 0x78);
  EXPECT_FALSE(t.makeTemp());
  // A failed call drops the earlier temporary path, so a caller cannot mistake it for a new one.
  EXPECT_EQ(t.path(), nullptr);

  // Starting from 9 shows that the zeros for a file without type and creator are really written.
  uint32_t type = 9, creator = 9;
  f.getMacTypeAndCreator(&type, &creator);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(creator, 0u);
  f.setMacTypeAndCreator(0x50444620, 0x4341524F);
  // A second object reads the values back, which shows that they are kept with the file and not in
  // the first object.
  CBTPathName again(file.c_str(), false);
  again.getMacTypeAndCreator(&type, &creator);
  EXPECT_EQ(type, 0x50444620u);
  EXPECT_EQ(creator, 0x4341524Fu);

  f.rmFile();
  EXPECT_FALSE(exists(file));
  f.rmFile();  // absent: no raise
}

TEST_F(PathName, OpenFileGivesItsPath) {
  std::string file = write("open.txt", "abc");
  CBTPathName f(file.c_str(), false);
  HostFile* hf = nullptr;
  inClientFrame([&] { ASSERT_EQ(VSFileOpen(nullptr, f.path(), kBTFileModeRead, &hf), 0); });
  {
    // The braces matter: with parentheses the line would declare a function instead of an object.
    CBTPathName fromFile{CBTFile(hf)};
    EXPECT_TRUE(fromFile == f);
    EXPECT_EQ(fromFile.fileSys(), host::support::defaultFileSys());
  }
  // The test opened the file and closes it itself, after the path object taken from it is gone.
  inClientFrame([&] { VSFileClose(hf); });
}

TEST_F(PathName, SpecialPlacesAndUserData) {
  CBTPathName p;
  // The folder is not there yet and may not be created, so the call reports an error and leaves no
  // path.
  EXPECT_NE(p.initSpecialFolder(kHXUserCategory, kHXPreferencesFolder, false), 0);
  EXPECT_EQ(p.path(), nullptr);
  EXPECT_EQ(p.initSpecialFolder(kHXUserCategory, kHXPreferencesFolder, true), 0);
  EXPECT_EQ(p.diPath(), root_ + "/special/user/Preferences");
  EXPECT_TRUE(p.isExistingFolder());
  EXPECT_EQ(p.initSpecialFile(kHXAppCategory, kHXTemporaryFolder, "n.dat"), 0);
  EXPECT_EQ(p.diPath(), root_ + "/special/app/Temp/n.dat");
  BTText* name = host::text::make(u"u.dat");
  EXPECT_EQ(p.initSpecialFile(kHXUserCategory, kHXDocumentsFolder, name), 0);
  EXPECT_EQ(p.diPath(), root_ + "/special/user/Documents/u.dat");
  // An unknown category is reported as an error even when creating folders is allowed.
  EXPECT_NE(p.initSpecialFolder(99, kHXPreferencesFolder, true), 0);
  EXPECT_EQ(p.initUserDataFile(kHXPreferencesFolder, name), 0);
  EXPECT_EQ(p.diPath(), root_ + "/user/u.dat");
  // Without the optional user-interface table there is no user-data path.
  HostTable saved = gVellViewUserInterfaceHFT;
  // The table is a global shared by the whole process and has to be put back before the test ends.
  // The checks in between use EXPECT, which goes on after a failure, so the restoring line is
  // still reached.
  gVellViewUserInterfaceHFT = nullptr;
  EXPECT_NE(p.initUserDataFile(kHXPreferencesFolder, name), 0);
  EXPECT_EQ(p.path(), nullptr);
  gVellViewUserInterfaceHFT = saved;
  host::text::destroy(name);
}

TEST_F(PathName, HostErrorsAreThrown) {
  // A handle the host does not know raises inside the wrapper's frame.
  CBTPathName p("/a", false);
  HostPath* real = p.detachPath();
  char fake[] = "/a";
  // The object now holds a pointer the host never issued. It has to be detached again before the
  // object is destroyed, or its release would raise; the real handle then goes back in so that it
  // is released as usual.
  p.put(reinterpret_cast<HostPath*>(fake), nullptr);
  EXPECT_THROW(p.diPath(), btraise_error);
  // The same bad handle that makes diPath throw gives a plain false here, since createFolder
  // answers host errors through its result.
  EXPECT_FALSE(p.createFolder(false));
  p.detachPath();
  p.put(real, nullptr);
}

TEST_F(PathName, FileErrorTexts) {
  CBTPathName p("/some/file.pdf", false);
  for (auto type : {CErr::kErrStringNewLines, CErr::kErrStringSpaces}) {
    const std::string sep = type == CErr::kErrStringNewLines ? "\n" : " ";
    file_error fe(IDS_ErrFile, p, 5);
    EXPECT_EQ(fe.getErrorCode(), 5);
    EXPECT_EQ(take(fe.getErrorNewBTText(type)), "File Error.." + sep + "File: /some/file.pdf");
    // No text is registered for this code, so the message begins with "Unknown error", followed
    // directly by the file error text; the separator stands only before the "File: " part.
    btfileraise_error unknown(0x12345, p);
    EXPECT_EQ(unknown.getErrorCode(), 0x12345);
    EXPECT_EQ(take(unknown.getErrorNewBTText(type)), "Unknown errorFile Error.." + sep + "File: /some/file.pdf");
    HostErrorCode registered = 0;
    inClientFrame([&] { registered = VSRegisterErrorString(4, "$$$IDS_INVALID_ACCESS_ERR"); });
    // The path argument is a temporary that is gone after this statement, while the message is
    // built later, so the error cannot rely on the caller's object. An empty path leaves nothing
    // after "File: ".
    btfileraise_error known(registered, CBTPathName());
    EXPECT_EQ(take(known.getErrorNewBTText(type)), "Invalid Access ErrorFile Error.." + sep + "File: ");
  }
}

}  // namespace
