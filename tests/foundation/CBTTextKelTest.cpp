/*
 * Checks how a CBTText is built from document objects: strings, names, other kinds and streams.
 * The fixture opens a sample document and keeps its catalog, from which the tests take entries by
 * key or make new objects through the document. Results are compared as UTF-8 through a
 * host-allocated copy. Around reads and injected raises the tests also compare the counts of
 * memory blocks and open streams, because a raise must reach the caller with nothing left behind.
 */
#include <cstring>
#include <string>

#include "ObjectsTestSupport.h"
#include "foundation/CBTText.h"
#include "hft/BTExtra.h"

namespace {

using qormtest::kInjected;
using qormtest::thrownCode;

class CBTTextKelTest : public qormtest::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    doc_ = open(host::testpdf::plainSample());
    cat_ = catalog(doc_);
  }
  // The text as UTF-8.
  static std::string utf8(const CBTText& t) {
    // The copy belongs to the caller and must go back through VSFree, or the block counts in the
    // tests would be off.
    char* bytes = t.getStringCopy(nullptr, CBTText::kUnicode, 2);
    std::string s = bytes ? bytes : "";
    VSFree(bytes);
    return s;
  }
  PDDoc* doc_ = nullptr;
  CKelDict cat_;
};

TEST_F(CBTTextKelTest, TextOfStringsNamesAndOtherObjects) {
  CKelDoc kd = kelDoc(doc_);
  {
    CBTText t(kd.newString("Hello", false, false), 0, 0);
    EXPECT_EQ(utf8(t), "Hello");
  }
  {
    // In the document layer's encoding (the script -1) and in a script.
    CBTText t(kd.newString("Caf\xE9", false, false), 1, -1);
    EXPECT_EQ(utf8(t), "Caf\xC3\xA9");
    CBTText s(kd.newString("abc", false, false), 1, 0);
    EXPECT_EQ(utf8(s), "abc");
  }
  {
    CBTText t(kd.newName(atom("Figure"), false), 0, 0);
    EXPECT_EQ(utf8(t), "Figure");
    CBTText u(kd.newName(atom("Figure"), false), 1, -1);
    EXPECT_EQ(utf8(u), "Figure");
  }
  {
    CBTText t(kd.newInteger(12, false), 0, 0);
    ASSERT_NE(t.getBTText(), nullptr);  // an empty host text
    // An object that is neither string, name nor stream still gets a host text, whereas an empty
    // stream gets none.
    EXPECT_TRUE(t.isEmpty());
  }
  {
    CBTText t(at(cat_, "LangString"), 0, 0);
    const std::string s = utf8(t);
    // Only the last two characters are compared, so anything in front of them goes unchecked.
    EXPECT_EQ(s.substr(s.size() - 2), "Hi");
  }
}

TEST_F(CBTTextKelTest, TextOfStreams) {
  const long blocks = host::liveBlocks();
  {
    CBTText t(at(cat_, "PlainText"), 0, 0);  // 3000 bytes behind a filter, read in short pieces
    const std::string s = utf8(t);
    ASSERT_EQ(s.size(), 3000u);
    EXPECT_EQ(s.substr(0, 5), "abcde");
    // 2999 % 26 is 9, so the last byte is "j"; a lost or repeated piece would shift the pattern.
    EXPECT_EQ(s[2999], static_cast<char>('a' + 2999 % 26));
  }
  {
    CBTText t(at(cat_, "UnicodeText"), 0, 0);
    const std::string s = utf8(t);
    // D0 90 is U+0410 in UTF-8, so finding it next to "x" shows that the stream was read as
    // two-byte units.
    EXPECT_NE(s.find("x\xD0\x90x\xD0\x90"), std::string::npos);
  }
  {
    host::testpdf::TestPdfBuilder b;
    int empty = b.addStream("", "");
    b.catalogEntries("/Empty " + b.ref(empty));
    PDDoc* doc = open(b.bytes());
    CBTText t(at(catalog(doc), "Empty"), 0, 0);
    EXPECT_EQ(t.getBTText(), nullptr);  // no bytes, no host text
  }
  EXPECT_EQ(host::liveBlocks(), blocks);
  EXPECT_EQ(host::docs::openStreams(), 0);
}

TEST_F(CBTTextKelTest, StreamBufferJoinsEveryRead) {
  // Starts at a value that can't be right, so the check on 3000 proves it was written.
  unsigned long n = 7;
  const long reads = host::callCount("VellSupport", 43);
  // The buffer is handed to the caller, who frees it with VSFree.
  void* buf = getStreamBuff(at(cat_, "PlainText"), n);
  ASSERT_NE(buf, nullptr);
  ASSERT_EQ(n, 3000u);
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(std::memcmp(buf, expected.data(), 3000), 0);
  // 3000 bytes at 1026 a read take three reads, and one more returns nothing and ends the loop.
  EXPECT_GE(host::callCount("VellSupport", 43) - reads, 4);  // at most 1026 bytes a read, and the last empty
  VSFree(buf);
  EXPECT_EQ(host::docs::openStreams(), 0);
}

TEST_F(CBTTextKelTest, RaisesLeaveNothingOpen) {
  const long blocks = host::liveBlocks();
  unsigned long n = 7;
  host::injectRaise("VellSupport", 43, kInjected, 2);
  EXPECT_EQ(thrownCode([&] { getStreamBuff(at(cat_, "PlainText"), n); }), kInjected);
  // The length is reset even on failure, so a caller that catches the error doesn't keep a stale
  // size.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(host::docs::openStreams(), 0);
  EXPECT_EQ(host::liveBlocks(), blocks);

  host::injectRaise("Kel", 32, kInjected);
  // The raise passes out of the constructor, so there is no object whose destructor could clean
  // up; the constructor has to do it.
  EXPECT_EQ(thrownCode([&] { CBTText t(at(cat_, "PlainText"), 0, 0); }), kInjected);

  CKelObj s = kelDoc(doc_).newString("abc", false, false);
  host::injectRaise("BTExtra", 11, kInjected);
  EXPECT_EQ(thrownCode([&] { CBTText t(s, 0, 0); }), kInjected);
  EXPECT_EQ(host::liveBlocks(), blocks);  // the string's copy is freed
  host::injectRaise("BTExtra", 11, kInjected);
  EXPECT_EQ(thrownCode([&] { CBTText t(at(cat_, "PlainText"), 0, 0); }), kInjected);
  EXPECT_EQ(host::liveBlocks(), blocks);  // and so is a stream's buffer
  EXPECT_EQ(host::docs::openStreams(), 0);
}

// A 400 KB file whose stream inflates to 400 MiB: the reader stops at the
// host's limit and refuses the stream instead of asking for all of it.
TEST_F(CBTTextKelTest, ADecompressionBombIsRefusedAtTheLimit) {
  constexpr size_t kBomb = size_t(400) << 20;
  // The test means something only while the host's limit lies below the inflated size.
  ASSERT_LT(host::docs::decodedStreamLimit(), kBomb);
  host::testpdf::TestPdfBuilder b;
  b.addPage();
  int bomb = b.addFlateRun("", kBomb);
  b.catalogEntries("/Bomb " + b.ref(bomb));
  const std::string file = b.bytes();
  ASSERT_LT(file.size(), size_t(1) << 20);
  PDDoc* d = open(file);
  CKelObj stream = at(catalog(d), "Bomb");
  const long blocks = host::liveBlocks();
  HostErrorCode code = 0;
  // inHostFrame returns false when the call raised and puts the code in the last argument.
  ASSERT_FALSE(inHostFrame([&] { KelStreamOpen(stream, 2); }, &code));  // 2: decoded data
  EXPECT_EQ(code, kKelErrDamaged);
  unsigned long n = 7;
  EXPECT_EQ(thrownCode([&] { getStreamBuff(stream, n); }), kKelErrDamaged);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(thrownCode([&] { CBTText t(stream, 0, 0); }), kKelErrDamaged);
  EXPECT_EQ(host::docs::openStreams(), 0);
  // The part decoded before the limit was reached must have been freed as well.
  EXPECT_EQ(host::liveBlocks(), blocks);
  // The raw bytes are still there to read.
  HostStream* raw = nullptr;
  // Mode 0 skips the decoding, so the limit on inflated data doesn't apply.
  ASSERT_TRUE(inHostFrame([&] { raw = KelStreamOpen(stream, 0); }));
  ASSERT_TRUE(inHostFrame([&] { VSStmClose(raw); }));
}

}  // namespace
