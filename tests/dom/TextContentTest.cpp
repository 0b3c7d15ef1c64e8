// The text of subtrees: every reference's text on the real tagged files
// against another reader's (pdfinfo -struct-text, committed beside each
// file), collection flags, client word enumeration and its styles, nested
// enumerations and failed ones.
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EntryTestSupport.h"
#include "TestSupport.h"
#include "dom/QormDocument.h"
#include "dom/QormEntries.h"
#include "dom/QormErrors.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "host/content/Words.h"
#include "host/Loader.h"
#include "host/docs/HostDoc.h"
#include "host/docs/TestPdfBuilder.h"
#include "host/driver/TreePrint.h"
#include "host/startup/StartupHost.h"
#include "host/text/HostText.h"

namespace {

// A surrogate pair is joined before encoding: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, and the ++i inside the expression uses up the second unit so the loop does not encode
// it again. A high surrogate as the last unit has no partner and goes out as three bytes, like
// other units from 0x800 up.
std::string utf8(const std::u16string& u) {
  std::string s;
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size()) c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    } else {
      // A single unit stays below 0x10000, so four bytes come from a joined pair: 0x1F600 becomes
      // F0 9F 98 80.
      s += char(0xF0 | (c >> 18));
      s += char(0x80 | ((c >> 12) & 0x3F));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// The text as the driver quotes it: line and paragraph ends as spaces.
std::string quoted(BTText* t) {
  // Takes over t and destroys it once its units are copied, so a caller can pass getTextContent's
  // result straight in and must not use it afterwards. Null is read as empty text.
  std::u16string u = t ? host::text::units(t) : std::u16string();
  if (t) host::text::destroy(t);
  for (char16_t& c : u)
    if (c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029) c = u' ';
  // Empty text gives an empty string, not a pair of quotes, so callers can drop it with empty();
  // expectedTexts leaves out quoted empty lines to match.
  return u.empty() ? std::string() : "\"" + utf8(u) + "\"";
}

// Keeps the quoted texts of the committed listing in file order, without their indentation. A file
// that does not open gives an empty list and no error, so the caller has to check for that.
std::vector<std::string> expectedTexts(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    size_t q = line.find_first_not_of(' ');
    // Passes over blank lines, lines whose first character after the indent is no quote, and
    // quoted empty texts.
    if (q == std::string::npos || line[q] != '"' || line.substr(q) == "\"\"") continue;
    out.push_back(line.substr(q));
  }
  return out;
}

class TextContentTest : public qormtest::TextHostTest {
 protected:
  // The document goes back before the server is let go, and the host's files close after both.
  // Live word access objects are counted after that, so an enumeration that left one behind fails
  // its test here, whatever the test checked itself.
  void TearDown() override {
    if (doc_) AcquireDOMServer()->release(host::atom("TextContentTest"), doc_);
    ReleaseDOMServer();
    host::docs::closeAll();
    EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
    qormtest::TextHostTest::TearDown();
  }
  // Overwrites doc_ without releasing what it held, so a test that opens several files has to
  // release and clear doc_ between them.
  QORMDocument* open(const std::string& name) {
    std::string error;
    PDDoc* pd = host::docs::openFile(std::string(QORM_FIXTURES) + "/" + name + ".pdf", &error);
    EXPECT_NE(pd, nullptr) << error;
    doc_ = AcquireDOMServer()->acquire(pd, host::atom("TextContentTest"), nullptr, nullptr);
    return doc_;
  }
  // Every node of the tree, depth first.
  std::vector<QORMNode*> nodes() {
    // A preorder walk without recursion: go to the first child, or else climb until a node has a
    // next sibling and step to it. For a root with kids B and D, where B has the kid C, the order
    // is root, B, C, D.
    std::vector<QORMNode*> out;
    QORMNode* root = doc_->getDocumentElement();
    QORMNode* n = root;
    while (n) {
      out.push_back(n);
      QORMNode* kid = n->getFirstChild();
      if (kid) {
        n = kid;
        continue;
      }
      while (n && n != root && !n->getNextSibling()) n = n->getParentNode();
      // Climbing back to the root means its whole subtree has been seen; without this stop the
      // walk would go on into siblings of the root.
      if (!n || n == root) break;
      n = n->getNextSibling();
    }
    return out;
  }
  QORMDocument* doc_ = nullptr;
};

TEST_F(TextContentTest, EveryReferencesTextIsTheOtherReaders) {
  for (const char* name : {"lo-structure", "lo-figures", "lo-text", "tagged-sample", "lo-structure-corrupt"}) {
    SCOPED_TRACE(name);
    open(name);
    std::vector<std::string> got;
    for (QORMNode* n : nodes()) {
      if (n->getNodeType() != kQormMCRefNode) continue;
      std::string q = quoted(n->getTextContent());
      // References without text are left out, as expectedTexts leaves out empty quoted lines;
      // otherwise the two lists would shift against each other.
      if (!q.empty()) got.push_back(q);
    }
    std::vector<std::string> want = expectedTexts(std::string(QORM_FIXTURES) + "/" + name + ".struct-text.txt");
    // A missing listing gives an empty list, and two empty lists would compare as equal; this
    // stops the test before that.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
    AcquireDOMServer()->release(host::atom("TextContentTest"), doc_);
    // Cleared right after the release, so TearDown does not release the last document a second
    // time.
    doc_ = nullptr;
  }
}

// The expected texts show the bits at work: 0x80 puts a space between words, 0x40 a line break
// after a line, and 0x800 puts U+FFFC between paragraphs. In 0x842 the 0x40 bit is set as well,
// yet the mark stands where 0xC2 gives a line break.
TEST_F(TextContentTest, CollectionFlagsChooseSpacesAndLineBreaks) {
  open("tagged-sample");
  QORMNode* root = doc_->getDocumentElement();
  struct Case {
    uint32_t flags;
    const char* text;
  } cases[] = {
      // the last word ends the text: a line end without a space
      {0x82, "\"Hello World Link\""},
      {0x02, "\"HelloWorldLink\""},
      {0xC2, "\"Hello \nWorld \nLink\n\""},
      {0x842, "\"Hello\uFFFCWorld\uFFFCLink\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    BTText* t = root->getTextContent(c.flags);
    // Reads the units directly instead of through quoted, which would turn the line breaks under
    // test into spaces.
    std::u16string u = t ? host::text::units(t) : u"";
    if (t) host::text::destroy(t);
    EXPECT_EQ("\"" + utf8(u) + "\"", c.text);
  }
}

// One word access a page: the walk over both pages of the file makes one
// for each and ends the first when the second page starts.
TEST_F(TextContentTest, EachPageHasOneWordAccessAndAPageChangeEndsIt) {
  open("lo-text");
  QORMNode* root = doc_->getDocumentElement();
  std::string first = quoted(root->getTextContent(0x82));
  EXPECT_FALSE(first.empty());
  // Counted after the first read, so the differences below belong to the second read alone: two
  // pages, two word accesses made and two ended.
  long made = host::callCount("CoreTool", 82), ended = host::callCount("CoreTool", 80);
  EXPECT_EQ(quoted(root->getTextContent(0x82)), first);
  EXPECT_EQ(host::callCount("CoreTool", 82) - made, 2);
  EXPECT_EQ(host::callCount("CoreTool", 80) - ended, 2);
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
}

// What a word procedure is handed through its data pointer. It collects words and styles and
// carries two switches: nested names a node whose text is read from inside the callback, and
// stopAfter ends the enumeration early. The -1 never equals a word count, so by default the
// enumeration runs to its end.
struct WordLog {
  std::vector<std::string> words;
  std::vector<QormTextStyleRec> styles;
  QORMNode* nested = nullptr;
  std::string nestedText;
  int stopAfter = -1;
};

// Copies the word's text and the style record, so checks made after the enumeration do not depend
// on what the host hands out during it. The answer 0 asks for a stop: with stopAfter 1 the first
// word is logged and no second one should come.
uint16_t logWord(PDWord* word, QormTextStyleRec* style, void* data, void*) {
  auto* log = static_cast<WordLog*>(data);
  BTText* t = host::text::make();
  PDWordGetText(word, 0, t);
  log->words.push_back(utf8(host::text::units(t)));
  host::text::destroy(t);
  log->styles.push_back(*style);
  if (log->nested && log->words.size() == 1) log->nestedText = quoted(log->nested->getTextContent(0x82));
  return static_cast<int>(log->words.size()) == log->stopAfter ? 0 : 1;
}

TEST_F(TextContentTest, ClientWordsComeWithTheirStylesAndAZeroAnswerStops) {
  open("tagged-sample");
  QORMNode* root = doc_->getDocumentElement();
  WordLog log;
  EXPECT_TRUE(QormNodeEnumWords_THROW(*root, &logWord, 0, &log));
  ASSERT_EQ(log.words, (std::vector<std::string>{"Hello", "World", "Link"}));
  for (const QormTextStyleRec& s : log.styles) {
    EXPECT_EQ(s.size, sizeof(QormTextStyleRec));
    EXPECT_NE(s.font, nullptr);
    EXPECT_GT(s.fontSize, 0);
  }
  // Stopping through the procedure's 0 answer still counts as success and returns true; a null
  // procedure returns false.
  WordLog stop;
  stop.stopAfter = 1;
  EXPECT_TRUE(QormNodeEnumWords_THROW(*root, &logWord, 0, &stop));
  EXPECT_EQ(stop.words.size(), 1u);
  EXPECT_FALSE(QormNodeEnumWords_THROW(*root, nullptr, 0, &stop));
}

// logWord reads the root's whole text at the first word, while the root's other words are still to
// be delivered. A sink shared by both would lose the outer callback or mix the words, so the outer
// list and the nested text are both checked.
TEST_F(TextContentTest, AnEnumerationInsideAWordProcedureHasASinkOfItsOwn) {
  open("tagged-sample");
  QORMNode* root = doc_->getDocumentElement();
  WordLog log;
  log.nested = root;
  EXPECT_TRUE(QormNodeEnumWords_THROW(*root, &logWord, 0, &log));
  EXPECT_EQ(log.words, (std::vector<std::string>{"Hello", "World", "Link"}));
  EXPECT_EQ(log.nestedText, "\"Hello World Link\"");
}

TEST_F(TextContentTest, AFailedCollectionLeavesNothingForTheNext) {
  open("tagged-sample");
  QORMNode* root = doc_->getDocumentElement();
  host::injectRaise("CoreTool", 216, 0x40000001, 2);
  // The host's failure inside a run ends that text silently; a failure to
  // make the word access leaves the enumeration.
  BTText* t = root->getTextContent(0x82);
  if (t) host::text::destroy(t);
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
  EXPECT_EQ(quoted(root->getTextContent(0x82)), "\"Hello World Link\"");
  host::injectRaise("CoreTool", 82, 0x40000001, 1);
  WordLog log;
  EXPECT_THROW(QormNodeEnumWords_THROW(*root, &logWord, 0, &log), btraise_error);
  EXPECT_TRUE(log.words.empty());
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
  EXPECT_EQ(quoted(root->getTextContent(0x82)), "\"Hello World Link\"");
}

// Throws before logging, when one word is already in the log, so the count stays at 1. This is a
// C++ exception from client code, while the failure injected in the test below is a host error;
// both have to come out with their type intact.
uint16_t throwOnSecond(PDWord* word, QormTextStyleRec* style, void* data, void* object) {
  if (static_cast<WordLog*>(data)->words.size() == 1) throw std::runtime_error("client failure");
  return logWord(word, style, data, object);
}

// A failure inside the host's word callback stops the host's call and
// leaves the enumeration once the host call is over: the same failure, no
// host object, frames balanced, and the next collection whole.
TEST_F(TextContentTest, AFailureInsideTheWordCallbackLeavesAfterTheHostCall) {
  open("tagged-sample");
  QORMNode* root = doc_->getDocumentElement();
  host::injectRaise("CoreTool", 83, 0x40000007, 2);  // the second word's style
  WordLog log;
  HostErrorCode code = 0;
  try {
    QormNodeEnumWords_THROW(*root, &logWord, 0, &log);
  } catch (const btraise_error& e) {
    code = e.code();
  }
  EXPECT_EQ(code, 0x40000007);
  EXPECT_EQ(log.words, (std::vector<std::string>{"Hello"}));
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
  WordLog thrown;
  EXPECT_THROW(QormNodeEnumWords_THROW(*root, &throwOnSecond, 0, &thrown), std::runtime_error);
  EXPECT_EQ(thrown.words.size(), 1u);
  EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
  EXPECT_EQ(quoted(root->getTextContent(0x82)), "\"Hello World Link\"");
}

}  // namespace

namespace {

class WordFinderTest : public qormtest::HostTest {
 protected:
  void TearDown() override {
    CWordFinderGuardian::clearWordFinder();
    host::docs::closeAll();
    qormtest::HostTest::TearDown();
  }
  PDDoc* fixture(const char* name) {
    return host::docs::openFile(std::string(QORM_FIXTURES) + "/" + name + ".pdf");
  }
};

// Follows the host call counters: PDModel 307 makes a finder and 234 ends one, 493 gets a page's
// word list and 233 gives it back, 101 fetches a word and 243 a style. The differences show
// whether a request was met from what is held or went to the host.
TEST_F(WordFinderTest, OneHostFinderIsKeptUntilTheDocumentOrParametersChange) {
  PDDoc* a = fixture("lo-text");
  PDDoc* b = fixture("tagged-sample");
  long made = host::callCount("PDModel", 307), gone = host::callCount("PDModel", 234);
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(a, 2, 0, true);
  EXPECT_EQ(CWordFinderGuardian::acquireWordFinder(a, 2, 0, false), f);
  EXPECT_EQ(host::callCount("PDModel", 307), made + 1) << "the fourth argument changes nothing";
  CWordFinderGuardian::acquireWordFinder(b, 2, 0, true);
  EXPECT_EQ(host::callCount("PDModel", 234), gone + 1);
  EXPECT_EQ(host::callCount("PDModel", 307), made + 2);
  // The test goes on with f from the first acquire, so the object the guardian returns must stay
  // in place while the host finder behind it is replaced.
  CWordFinderGuardian::acquireWordFinder(a, 2, 0, true);
  long lists = host::callCount("PDModel", 493), released = host::callCount("PDModel", 233);
  long n0 = f->numWords(0);
  EXPECT_GT(n0, 0);
  EXPECT_EQ(f->numWords(0), n0);
  EXPECT_EQ(host::callCount("PDModel", 493), lists + 1) << "the held page is not asked again";
  EXPECT_GT(f->numWords(1), 0);
  EXPECT_EQ(host::callCount("PDModel", 233), released + 1) << "page 0's list went first";
  EXPECT_EQ(f->nthWord(f->numWords(1), 1), nullptr);
  long styles = host::callCount("PDModel", 243);
  EXPECT_EQ(f->nthStyle(f->numWords(1), 1), nullptr) << "no word, no style";
  EXPECT_EQ(host::callCount("PDModel", 243), styles) << "and no host call for it";
  EXPECT_NE(f->nthStyle(0, 1), nullptr);
  long nth = host::callCount("PDModel", 101);
  EXPECT_NE(f->nthWord(0, 1), nullptr);
  EXPECT_EQ(host::callCount("PDModel", 101), nth + 1);
  // With flag 4 the word array answers without the host.
  CWordFinderGuardian::acquireWordFinder(a, 4, 3, true);
  EXPECT_NE(f->nthWord(1, 1), nullptr);
  EXPECT_EQ(host::callCount("PDModel", 101), nth + 1);
  // A page without words has none to give.
  host::testpdf::TestPdfBuilder blank;
  blank.addPage("", "");
  PDDoc* empty = blank.open();
  ASSERT_NE(empty, nullptr);
  CWordFinder* none = CWordFinderGuardian::acquireWordFinder(empty, 2, 0, true);
  EXPECT_EQ(none->numWords(0), 0);
  EXPECT_EQ(none->nthWord(0, 0), nullptr);
  EXPECT_EQ(none->nthStyle(0, 0), nullptr);
  // The blank document took the finder over; f needs it back on the first document before the next
  // reads.
  CWordFinderGuardian::acquireWordFinder(a, 4, 3, true);
  // A failed list acquisition leaves no stale count, and the next call retries.
  host::injectRaise("PDModel", 493, 0x40000001, 1);
  EXPECT_EQ(f->numWords(0), 0);
  EXPECT_EQ(f->numWords(0), n0) << "the next call tries again";
  CWordFinderGuardian::clearWordFinder();
  CWordFinderGuardian::clearWordFinder();
  EXPECT_EQ(host::content::liveFinders(), 0);
}

// Through the exported table, as a client calls them.
class TextEntryTest : public qormtest::TableTest {};

// The selectors are reached by slot number through fn, with the signature named at the call, so
// the compiler cannot check that a number and a type belong together.
TEST_F(TextEntryTest, ReferencesObjectNodesAndContentRefuseOtherKinds) {
  PDDoc* pd = host::docs::openFile(std::string(QORM_FIXTURES) + "/tagged-sample.pdf");
  typedef void* (*Acquire)(PDDoc*, BTAtom, void*);
  typedef void (*Release)(BTAtom, void*);
  typedef QORMNode* (*ToNode)(QORMNode*);
  typedef QORMNode* (*RootOf)(void*);
  BTAtom client = host::atom("TextEntryTest");
  void* doc = nullptr;
  QORMNode* p = nullptr;
  QORMNode* ref = nullptr;
  host::client::CallResult r = host::client::call([&] {
    doc = fn<Acquire>(1)(pd, client, nullptr);
    QORMNode* root = fn<RootOf>(50)(doc);
    p = fn<ToNode>(21)(fn<ToNode>(21)(root));
    ref = fn<ToNode>(21)(p);
  });
  ASSERT_FALSE(r.raised);
  ASSERT_NE(ref, nullptr);
  HostErrorCode wrongKind = host::registeredErrorCode("$$$IDS_INVALID_PARAMETER_ERR");
  HostErrorCode unimplemented = host::registeredErrorCode("$$$IDS_UNIMPLEMENTED_DOM_ERR");
  typedef long (*PageNum)(QORMNode*);
  typedef KelObj (*Obj)(QORMNode*);
  typedef BTFixedRect (*Box)(QORMNode*);
  typedef int32_t (*Kind)(QORMNode*);
  typedef void* (*Ptr)(QORMNode*);
  struct Case {
    const char* what;
    std::function<void()> call;
    HostErrorCode code;
  } cases[] = {
      {"null reference", [&] { fn<PageNum>(125)(nullptr); }, 0x40000003},
      {"null object node", [&] { fn<Obj>(120)(nullptr); }, 0x40000003},
      {"null content", [&] { fn<Box>(133)(nullptr); }, 0x40000003},
      {"null content for its reference", [&] { fn<Ptr>(176)(nullptr); }, 0x40000003},
      {"element as reference", [&] { fn<ToNode>(122)(p); }, wrongKind},
      {"element as object node", [&] { fn<Kind>(119)(p); }, wrongKind},
      {"reference as content", [&] { fn<Ptr>(130)(ref); }, wrongKind},
      {"reference stream of an element", [&] { fn<Obj>(123)(p); }, wrongKind},
  };
  for (Case& c : cases) {
    r = host::client::call([&] { c.call(); });
    EXPECT_TRUE(r.raised) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
  }
  QORMNode* container = nullptr;
  // Starts at a value no page number has, and mcref below starts as ref, so a call that raises
  // before it answers cannot pass for the expected 0 and null.
  long page = -2;
  void* pde = nullptr;
  void* mcref = ref;
  BTFixedRect box{};
  r = host::client::call([&] {
    container = fn<ToNode>(122)(ref);
    page = fn<PageNum>(125)(ref);
    pde = fn<Ptr>(130)(container);
    mcref = fn<Ptr>(176)(container);
    box = fn<Box>(133)(container);
  });
  ASSERT_FALSE(r.raised);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(page, 0);
  EXPECT_NE(pde, nullptr);
  EXPECT_EQ(mcref, nullptr);
  EXPECT_GT(box.right, box.left);
  r = host::client::call([&] { fn<Ptr>(132)(container); });
  EXPECT_EQ(r.code, unimplemented);
  // The driver's error line names the error by its key.
  EXPECT_NE(qormprint::errorText(r.code).find(" UNIMPLEMENTED_DOM_ERR]"), std::string::npos);
  host::client::call([&] { fn<Release>(2)(client, doc); });
}

}  // namespace

namespace {

// The repair works in place on the units and can lengthen them: 0xF6CC becomes a space and two
// combining marks, 0x20 0x308 0x301, and the units behind it move up. Units without a table entry
// stay as they are.
TEST(UnicodeFixups, SymbolAndDingbatsCharactersAreRepaired) {
  struct Case {
    bool symbol;
    std::vector<uint16_t> in, out;
  } cases[] = {
      {true, {0xF8FE}, {0x23AD}},                // the last key
      {true, {0x41, 0xF6CC, 0x42}, {0x41, 0x20, 0x308, 0x301, 0x42}},  // 4 bytes longer
      {true, {0xF634}, {0x20, 0x326}},
      {true, {0xF633, 0xF635}, {0xF633, 0x20, 0x326}},
      {true, {0xF632, 0xF900}, {0xF632, 0xF900}},  // outside the table
      {false, {0xE048}, {0x2605}},
      {false, {0xE020, 0xE0F0}, {0xE020, 0xE0F0}},  // below the first key; a gap
      {false, {0xE0FE}, {0x27BE}},
  };
  for (Case c : cases) {
    std::vector<uint16_t> u = c.in;
    if (c.symbol)
      ConvertSymbolUnicode(u);
    else
      ConvertDingbatsUnicode(u);
    EXPECT_EQ(u, c.out) << std::hex << c.in[0];
  }
}

TEST_F(TextContentTest, RawCollectionDecodesRunsWithoutWordBreaking) {
  open("tagged-sample");
  QORMNode* root = doc_->getDocumentElement();
  EXPECT_EQ(quoted(root->getTextContent(0x1000000)), "\"HelloWorldLink\"");
  // Paragraph marks still come after paragraphs; no spaces or line breaks.
  BTText* t = root->getTextContent(0x10008C0);
  std::u16string u = t ? host::text::units(t) : u"";
  if (t) host::text::destroy(t);
  // The flags here add 0x80 and 0x40 to the raw flag 0x1000000 and to 0x800; in a word collection
  // those two give spaces and line breaks, here they give nothing.
  EXPECT_EQ(u, u"Hello\uFFFCWorld\uFFFCLink");
}

// The language of a reference's nearest ancestor with one reaches the word
// tool whether that ancestor's attributes are still to be made or already
// made; an ancestor without one gives none.
TEST_F(TextContentTest, AnAncestorsLanguageReachesTheWordToolBeforeAndAfterItsAttributesAreMade) {
  using host::testpdf::TestPdfBuilder;
  TestPdfBuilder b;
  // One page with two marked runs. Content 0 goes under a Sect with a language and content 1 under
  // a Sect without, both one P further down, so the language has to be found two levels above the
  // reference.
  int page = b.addPage("/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                       "/P << /MCID 0 >> BDC BT /F1 12 Tf 10 10 Td (Bonjour) Tj ET EMC "
                       "/P << /MCID 1 >> BDC BT /F1 12 Tf 10 30 Td (Hello) Tj ET EMC");
  int root = b.structRoot();
  int french = b.element(root, "Sect", "/Lang (fr)");
  int p = b.element(french, "P", "/Pg " + TestPdfBuilder::ref(page));
  b.kid(p, "0");
  int plain = b.element(root, "Sect");
  int q = b.element(plain, "P", "/Pg " + TestPdfBuilder::ref(page));
  b.kid(q, "1");
  PDDoc* pd = b.open();
  ASSERT_NE(pd, nullptr);
  doc_ = AcquireDOMServer()->acquire(pd, host::atom("TextContentTest"), nullptr, nullptr);
  ASSERT_NE(doc_, nullptr);
  QORMNode* frenchSect = doc_->getDocumentElement()->getFirstChild();
  ASSERT_NE(frenchSect, nullptr);
  QORMNode* plainSect = frenchSect->getNextSibling();
  ASSERT_NE(plainSect, nullptr);
  // Whether the word tool was handed a language for the reference's runs.
  auto languageGiven = [](QORMNode* sect) {
    QORMNode* mcr = sect->getFirstChild()->getFirstChild();
    EXPECT_EQ(mcr->getNodeType(), kQormMCRefNode);
    host::content::clearWordAccessLog();
    std::string text = quoted(mcr->getTextContent());
    EXPECT_FALSE(text.empty());
    bool runs = false, given = false;
    for (const auto& entry : host::content::wordAccessLog()) {
      if (entry.kind != host::content::WordAccessLogEntry::kRun) continue;
      runs = true;
      given = given || entry.control.language != nullptr;
    }
    // Without this, a read that produced no runs would answer false and pass as one where no
    // language was given.
    EXPECT_TRUE(runs);
    return given;
  };
  EXPECT_TRUE(languageGiven(frenchSect));
  EXPECT_FALSE(languageGiven(plainSect));
  ASSERT_NE(static_cast<QORMElement*>(frenchSect)->getAttributes(), nullptr);  // made now
  EXPECT_TRUE(languageGiven(frenchSect));
  EXPECT_FALSE(languageGiven(plainSect));
}

}  // namespace
