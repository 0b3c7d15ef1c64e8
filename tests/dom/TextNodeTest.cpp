// Text nodes, word-text nodes and word references as a client uses them
// through the exported tables: the data operations, splitting and merging,
// styles, word lookups and the word boxes, quads and colours under them.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "DomTestSupport.h"
#include "EntryTestSupport.h"
#include "content/PDWordText.h"
#include "content/UnicodeFixups.h"
#include "dom/QormDocument.h"
#include "dom/QormEntries.h"
#include "dom/QormText.h"
#include "dom/QormServer.h"
#include "foundation/FixedGeo.h"
#include "hft/Kel.h"
#include "host/content/Words.h"
#include "host/docs/TestPdfBuilder.h"

using host::testpdf::TestPdfBuilder;

namespace {

// The signatures that fn and pfn give a table slot at the call. The slot number and the type are
// paired nowhere else, so the compiler cannot notice a wrong pairing. Some serve two slots:
// SetText for 107, which replaces the text, and 112, which appends to it; Count for 109, the
// length, and 110, the number of words.
typedef QORMDocument* (*Acquire)(PDDoc*, BTAtom, QormConfigRec*);
typedef void (*Release)(BTAtom, QORMDocument*);
typedef QORMNode* (*MakeText)(QORMDocument*, BTText*);
typedef QORMNode* (*MakeRange)(QORMDocument*, QormWordRangeRec*);
typedef QORMElement* (*MakeElement)(QORMDocument*, uint16_t);
typedef BTText* (*GetText)(QORMNode*);
typedef void (*SetText)(QORMNode*, BTText*);
typedef void (*SetStyle)(QORMNode*, QormTextStyleRec*);
typedef uint32_t (*Count)(QORMNode*);
typedef BTText* (*Sub)(QORMNode*, uint32_t, uint32_t);
typedef void (*Insert)(QORMNode*, uint32_t, BTText*);
typedef void (*Delete)(QORMNode*, uint32_t, uint32_t);
typedef void (*Replace)(QORMNode*, uint32_t, uint32_t, BTText*);
typedef QORMNode* (*Split)(QORMNode*, uint32_t);
typedef void (*Merge)(QORMNode*, uint32_t, QORMNode*);
typedef PDWord* (*NthWord)(QORMNode*, uint32_t, uint16_t);
typedef QORMWordRef* (*RefOf)(QORMNode*, uint32_t);
typedef int32_t (*RefPage)(QORMWordRef*);
typedef uint32_t (*RefOrdinal)(QORMWordRef*);
typedef QORMNode* (*RefOwner)(QORMWordRef*);
typedef QORMDocument* (*RefDoc)(QORMWordRef*);
typedef PDWord* (*RefWord)(QORMWordRef*);
typedef PDStyle* (*RefStyle)(QORMWordRef*);
typedef BTText* (*TextContent)(QORMNode*);
typedef BTFixedQuad* (*Quads)(QORMNode*, int32_t, uint32_t*);

const char* kFont = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                    " /Encoding /WinAnsiEncoding >> >> >>";

// Page 0: "Hello world" (black, 12), "red words" (red, 14) on the next line,
// "again" far below (still red, 12), then words in gray, CMYK black and CMYK
// cyan. Page 1:
// one word.
PDDoc* wordsDoc() {
  TestPdfBuilder b;
  // Counted from 0, the page's words are Hello 0, world 1, red 2, words 3, again 4, gray 5, black
  // 6 and cyan 7. The tests below rely on these ordinals, the font sizes, the colours and the
  // positions, so a change to this content changes what they must expect.
  b.addPage(kFont,
            "BT /F1 12 Tf 72 700 Td (Hello world) Tj ET\n"
            "BT 1 0 0 rg /F1 14 Tf 72 688 Td (red words) Tj ET\n"
            "BT /F1 12 Tf 72 600 Td (again) Tj ET\n"
            "BT 0.5 g /F1 12 Tf 72 500 Td (gray) Tj ET\n"
            "BT 0 0 0 1 k /F1 12 Tf 72 480 Td (black) Tj ET\n"
            "BT 0.5 0 0 0 k /F1 12 Tf 72 460 Td (cyan) Tj ET\n");
  b.addPage(kFont, "BT /F1 12 Tf 72 700 Td (second) Tj ET");
  return b.open();
}

// Takes the text over: wordText and the tests pass in texts they do not destroy, while TearDown
// checks that the number of live texts is back where it was.
std::string text(BTText* t) { return qormtest::str(t); }

// Runs the text selectors as a client would and checks for leaks after each test. A test frees the
// nodes it made, either directly or through the element it attached them to; the documents are
// left to TearDown.
class TextNodeTest : public qormtest::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    texts_ = host::liveTexts();
  }
  // The documents go first, because what they still hold would otherwise count as a leak; then
  // live texts and blocks must be back at the numbers noted before the test. A forgotten node or
  // text therefore fails here and not at the test's own checks.
  void TearDown() override {
    for (QORMDocument* d : docs_) host::client::call([&] { fn<Release>(2)(client_, d); });
    EXPECT_EQ(host::liveTexts(), texts_) << "host texts leaked";
    EXPECT_EQ(host::liveBlocks(), blocks_) << "host blocks leaked";
    EXPECT_EQ(host::content::liveWordAccessObjects(), 0);
    TableTest::TearDown();
  }
  // Asks for read-only access (the second field is 1) and passes the flags the document joins its
  // words under; 0xC2 gives spaces and line breaks. The document is noted in docs_ for TearDown,
  // so a test must not release it itself.
  QORMDocument* acquire(PDDoc* pd, uint32_t textFlags = 0xC2) {
    QormConfigRec cfg{sizeof cfg, 1, 0, textFlags, 0, 0, 0};
    QORMDocument* d = nullptr;
    host::client::call([&] { d = fn<Acquire>(1)(pd, client_, &cfg); });
    EXPECT_NE(d, nullptr);
    docs_.push_back(d);
    return d;
  }
  // The node has to keep its own text, because t is destroyed right after the call. The new node
  // has no parent: the caller frees it, or appends it to an element and frees that.
  QORMNode* makeText(QORMDocument* d, const char* s) {
    BTText* t = BTTextNewFromScriptBytes(s, 0);
    QORMNode* n = nullptr;
    host::client::call([&] { n = fn<MakeText>(58)(d, t); });
    BTTextDestroy(t);
    return n;
  }
  // Both ends count: 0 to 4 gives five words. The record is local, so a last word the call clamps
  // is not seen by the caller; the test that checks the clamping fills its own record.
  QORMNode* range(QORMDocument* d, int page, uint32_t first, uint32_t last) {
    QormWordRangeRec r{sizeof r, page, first, last};
    QORMNode* n = nullptr;
    host::client::call([&] { n = fn<MakeRange>(181)(d, &r); });
    return n;
  }
  std::string data(QORMNode* n) {
    BTText* t = nullptr;
    host::client::call([&] { t = fn<GetText>(106)(n); });
    return text(t);
  }
  uint32_t length(QORMNode* n) {
    uint32_t v = 99;
    host::client::call([&] { v = fn<Count>(109)(n); });
    return v;
  }
  // The host code a call raised; 0 for none.
  template <class F>
  HostErrorCode raised(F&& f) {
    auto r = host::client::call(f);
    return r.raised ? r.code : 0;
  }
  // Gives the host code registered for a DOM error name. qormtest::domCode, used for direct C++
  // calls, gives the small DOM numbers instead, such as 1 for INDEX_SIZE_ERR and 7 for
  // NO_MODIFICATION_ALLOWED_ERR.
  HostErrorCode dom(const char* name) { return registered((std::string("$$$IDS_") + name).c_str()); }
  std::string wordText(PDWord* w) {
    BTText* t = BTTextNew();
    PDWordGetText(w, 0, t);
    return text(t);
  }

  BTAtom client_ = host::atom("TextNodeTest");
  std::vector<QORMDocument*> docs_;
  long texts_ = 0;
};

TEST_F(TextNodeTest, DataOperationsOnAStoredText) {
  QORMDocument* d = acquire(wordsDoc());
  QORMNode* t = makeText(d, "abc");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(length(t), 3u);
  BTText* got = nullptr;
  // A count past the end is cut to what is there, so 5 from offset 1 gives two characters. An
  // offset equal to the length, 3, is allowed and gives an empty text; 4 is past it and raises.
  host::client::call([&] { got = fn<Sub>(111)(t, 1, 5); });
  EXPECT_EQ(text(got), "bc");
  host::client::call([&] { got = fn<Sub>(111)(t, 3, 1); });
  EXPECT_EQ(text(got), "");
  EXPECT_EQ(raised([&] { fn<Sub>(111)(t, 4, 0); }), dom("INDEX_SIZE_ERR"));
  BTText* de = BTTextNewFromScriptBytes("de", 0);
  // Read-only without suspension: every change refused, nothing changed.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* suspended;  // the refusal under suspension; null for none
  } cases[] = {
      {"append", [&] { fn<SetText>(112)(t, de); }, nullptr},
      {"insert", [&] { fn<Insert>(113)(t, 0, de); }, "UNIMPLEMENTED_DOM_ERR"},
      {"delete", [&] { fn<Delete>(114)(t, 0, 1); }, "UNIMPLEMENTED_DOM_ERR"},
      {"delete past the end", [&] { fn<Delete>(114)(t, 9, 1); }, "INDEX_SIZE_ERR"},
      {"replace", [&] { fn<Replace>(115)(t, 0, 1, de); }, "UNIMPLEMENTED_DOM_ERR"},
      {"merge", [&] { fn<Merge>(117)(t, 0, t); }, "UNIMPLEMENTED_DOM_ERR"},
  };
  // Without a guard the permission check comes before the index check: a delete at 9, past the
  // end, gets the same refusal as the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raised(c.call), dom("NO_MODIFICATION_ALLOWED_ERR"));
    EXPECT_EQ(data(t), "abc");
  }
  // Under suspension the same calls get past the permission check and show what lies behind it.
  // Append is left out, since it succeeds and would change the text the other cases compare with;
  // it runs on its own below.
  for (const Case& c : cases) {
    if (!c.suspended) continue;
    SCOPED_TRACE(c.name);
    QormSuspendGuard guard;
    EXPECT_EQ(raised(c.call), dom(c.suspended));
    EXPECT_EQ(data(t), "abc");
  }
  {
    QormSuspendGuard guard;
    EXPECT_EQ(raised(cases[0].call), 0);
  }
  EXPECT_EQ(data(t), "abcde");
  EXPECT_EQ(length(t), 5u);
  BTTextDestroy(de);
  // Merging nothing is no change; a node of another kind is refused.
  EXPECT_EQ(raised([&] { fn<Merge>(117)(t, 0, nullptr); }), 0);
  // No guard is active, so the answer shows that a node's kind is checked before the right to
  // change it.
  EXPECT_EQ(raised([&] { fn<Merge>(117)(t, 0, d); }), dom("INVALID_PARAMETER_ERR"));
  EXPECT_EQ(raised([&] { fn<GetText>(106)(d); }), dom("INVALID_PARAMETER_ERR"));
  // A stored text counts as one word, even an empty one; none as none.
  uint32_t words = 0;
  QORMNode* empty = makeText(d, "");
  host::client::call([&] { words = fn<Count>(110)(empty); });
  EXPECT_EQ(words, 1u);
  {
    QormSuspendGuard guard;
    // Setting null takes the text away altogether, which differs from an empty text: no word is
    // counted, the length is 0 and the data comes back as null.
    host::client::call([&] { fn<SetText>(107)(empty, nullptr); });
  }
  host::client::call([&] { words = fn<Count>(110)(empty); });
  EXPECT_EQ(words, 0u);
  EXPECT_EQ(length(empty), 0u);
  EXPECT_EQ(data(empty), "<null>");
  // No word of a plain text node.
  QORMWordRef* ref = reinterpret_cast<QORMWordRef*>(1);
  host::client::call([&] { ref = pfn<RefOf>(22)(t, 0); });
  EXPECT_EQ(ref, nullptr);
  PDWord* w = reinterpret_cast<PDWord*>(1);
  host::client::call([&] { w = fn<NthWord>(118)(t, 0, 1); });
  EXPECT_EQ(w, nullptr);
  QORMNode::freeNode(t);
  QORMNode::freeNode(empty);
}

TEST_F(TextNodeTest, NullHandlesRaiseTheNullArgumentCode) {
  // The calls are listed by slot, so the index in a failure message points to one: 0 to 12 are fn
  // slots 106 to 118, and 13 to 19 are pfn slots 22 to 28. Where other arguments are null or zero
  // too, the null handle has to be noticed first.
  std::vector<std::function<void()>> calls = {
      [&] { fn<GetText>(106)(nullptr); },           [&] { fn<SetText>(107)(nullptr, nullptr); },
      [&] { fn<SetStyle>(108)(nullptr, nullptr); }, [&] { fn<Count>(109)(nullptr); },
      [&] { fn<Count>(110)(nullptr); },             [&] { fn<Sub>(111)(nullptr, 0, 0); },
      [&] { fn<SetText>(112)(nullptr, nullptr); },  [&] { fn<Insert>(113)(nullptr, 0, nullptr); },
      [&] { fn<Delete>(114)(nullptr, 0, 0); },      [&] { fn<Replace>(115)(nullptr, 0, 0, nullptr); },
      [&] { fn<Split>(116)(nullptr, 0); },          [&] { fn<Merge>(117)(nullptr, 0, nullptr); },
      [&] { fn<NthWord>(118)(nullptr, 0, 0); },     [&] { pfn<RefOf>(22)(nullptr, 0); },
      [&] { pfn<RefPage>(23)(nullptr); },           [&] { pfn<RefOrdinal>(24)(nullptr); },
      [&] { pfn<RefOwner>(25)(nullptr); },          [&] { pfn<RefDoc>(26)(nullptr); },
      [&] { pfn<RefWord>(27)(nullptr); },           [&] { pfn<RefStyle>(28)(nullptr); },
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(raised(calls[i]), kHostErrNullArgument) << i;
  // The style record is checked after the node.
  QORMDocument* d = acquire(wordsDoc());
  QORMNode* t = makeText(d, "x");
  EXPECT_EQ(raised([&] { fn<SetStyle>(108)(t, nullptr); }), kHostErrNullArgument);
  QORMNode::freeNode(t);
}

// Every text selector takes text nodes only: a document or an element is
// refused as an invalid parameter, and nothing of it changes.
TEST_F(TextNodeTest, TextSelectorsRefuseNodesOfOtherKinds) {
  QORMDocument* d = acquire(wordsDoc());
  QORMNode* t = makeText(d, "t");
  QORMElement* e = nullptr;
  host::client::call([&] { e = fn<MakeElement>(56)(d, host::atom("P")); });
  ASSERT_NE(e, nullptr);
  BTText* x = BTTextNewFromScriptBytes("x", 0);
  QormTextStyleRec style{sizeof style, nullptr, 0x10000, {0, 0, 0}};
  for (QORMNode* n : {static_cast<QORMNode*>(d), static_cast<QORMNode*>(e)}) {
    std::vector<std::function<void()>> calls = {
        [&] { fn<GetText>(106)(n); },      [&] { fn<SetText>(107)(n, x); },   [&] { fn<SetStyle>(108)(n, &style); },
        [&] { fn<Count>(109)(n); },        [&] { fn<Count>(110)(n); },        [&] { fn<Sub>(111)(n, 0, 0); },
        [&] { fn<SetText>(112)(n, x); },   [&] { fn<Insert>(113)(n, 0, x); }, [&] { fn<Delete>(114)(n, 0, 0); },
        [&] { fn<Replace>(115)(n, 0, 0, x); }, [&] { fn<Split>(116)(n, 0); }, [&] { fn<Merge>(117)(n, 0, t); },
        [&] { fn<NthWord>(118)(n, 0, 0); },
    };
    // The guard lifts the read-only refusal, so the error seen here can come from the kind check
    // alone. The calls stand in slot order, which makes 106 + i in the message the slot that
    // failed.
    for (size_t i = 0; i < calls.size(); ++i) {
      QormSuspendGuard guard;
      EXPECT_EQ(raised(calls[i]), dom("INVALID_PARAMETER_ERR")) << n->getNodeType() << " " << 106 + i;
    }
  }
  EXPECT_EQ(e->getFirstChild(), nullptr);
  EXPECT_EQ(data(t), "t");
  BTTextDestroy(x);
  QORMNode::freeNode(t);
  QORMNode::freeNode(e);
}

TEST_F(TextNodeTest, SplittingPutsTheTailAfterTheNode) {
  QORMDocument* d = acquire(wordsDoc());
  QORMElement* e = nullptr;
  host::client::call([&] { e = fn<MakeElement>(56)(d, host::atom("P")); });
  ASSERT_NE(e, nullptr);
  QORMNode* t = makeText(d, "abc");
  QORMNode* s = makeText(d, "S");
  {
    QormSuspendGuard guard;
    e->appendChild(t);
    e->appendChild(s);
  }
  EXPECT_EQ(raised([&] { fn<Split>(116)(t, 1); }), dom("NO_MODIFICATION_ALLOWED_ERR"));
  QORMNode* made = nullptr;
  {
    QormSuspendGuard guard;
    EXPECT_EQ(raised([&] { fn<Split>(116)(t, 9); }), dom("INDEX_SIZE_ERR"));
    // Exhausted memory: the default, nothing changed, nothing left behind.
    made = reinterpret_cast<QORMNode*>(1);
    long blocks = host::liveBlocks();
    host::failAllocAfter(0);
    // Running out of memory does not raise here: the call returns null, and since the tail could
    // not be made, t keeps its whole text.
    EXPECT_EQ(raised([&] { made = fn<Split>(116)(t, 1); }), 0);
    host::failAllocAfter(-1);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(host::liveBlocks(), blocks);
    EXPECT_EQ(data(t), "abc");
    EXPECT_EQ(e->numKids(), 2u);
    // The same split now succeeds: offset 1 leaves "a" in the node and moves "bc" to a new one,
    // placed between t and s and not at the end.
    host::client::call([&] { made = fn<Split>(116)(t, 1); });
  }
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(data(t), "a");
  EXPECT_EQ(data(made), "bc");
  EXPECT_EQ(made->getNodeName(), host::atom("text"));
  EXPECT_EQ(made->getPageNum(), -1);
  EXPECT_EQ(t->getNextSibling(), made);
  EXPECT_EQ(made->getNextSibling(), s);
  QORMNode* emptyTail = nullptr;
  {
    QormSuspendGuard guard;
    // Offset 2 is the length of "bc", so the split is allowed and the tail is an empty text node.
    host::client::call([&] { emptyTail = fn<Split>(116)(made, 2); });
    // Two text kids: the merge a normalize would need is refused, and
    // nothing moves.
    EXPECT_EQ(qormtest::domCode([&] { e->normalize(); }), 16);
    EXPECT_EQ(raised([&] { fn<Merge>(117)(t, 0, made); }), dom("UNIMPLEMENTED_DOM_ERR"));
  }
  ASSERT_NE(emptyTail, nullptr);
  EXPECT_EQ(data(emptyTail), "");
  EXPECT_EQ(made->getParentNode(), e);
  // The kids are now "a", "bc", the empty tail and "S". Freeing the element frees them with it,
  // which the leak counts in TearDown confirm.
  EXPECT_EQ(e->numKids(), 4u);
  QORMNode::freeNode(e);
}

TEST_F(TextNodeTest, DefaultStylesKeepWholeFieldsOfShortRecords) {
  QORMDocument* d = acquire(wordsDoc());
  auto* t = static_cast<QORMText*>(makeText(d, "x"));
  QormTextStyleRec rec{};
  t->getDefaultStyle(rec);
  EXPECT_EQ(rec.size, sizeof(QormTextStyleRec));
  EXPECT_EQ(rec.font, nullptr);
  EXPECT_EQ(rec.fontSize, 0);
  EXPECT_EQ(rec.color.r | rec.color.g | rec.color.b, 0);
  PDFont* font = reinterpret_cast<PDFont*>(0x1234);
  // A field is taken over when the record's size covers it to its end. With 8-byte pointers font
  // fills bytes 8 to 15, fontSize 16 to 19 and the colours 20 to 31: size 28 stops before blue, 16
  // ends right after font, and 12 cuts font in half, so it is dropped.
  struct Case {
    uint32_t size;
    bool font, fontSize, red, blue;
  } cases[] = {
      {sizeof(QormTextStyleRec), true, true, true, true},
      {28, true, true, true, false},
      {16, true, false, false, false},
      {12, false, false, false, false},
      {4, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    QormTextStyleRec in{c.size, font, 0x90000, {0x10000, 0x8000, 0x4000}};
    EXPECT_EQ(raised([&] { fn<SetStyle>(108)(t, &in); }), 0);
    QormTextStyleRec out{};
    t->getDefaultStyle(out);
    EXPECT_EQ(out.size, c.size);
    EXPECT_EQ(out.font, c.font ? font : nullptr);
    EXPECT_EQ(out.fontSize, c.fontSize ? 0x90000 : 0);
    EXPECT_EQ(out.color.r, c.red ? 0x10000 : 0);
    EXPECT_EQ(out.color.b, c.blue ? 0x4000 : 0);
  }
  // The document keeps one cache: another node sees the same default.
  auto* other = static_cast<QORMText*>(makeText(d, "y"));
  QormTextStyleRec seen{};
  other->getDefaultStyle(seen);
  EXPECT_EQ(seen.size, 4u);
  QORMNode::freeNode(t);
  QORMNode::freeNode(other);
}

class StyleCacheTest : public qormtest::HostTest {};

TEST_F(StyleCacheTest, IndexesOfStyles) {
  QORMStyleCache cache;
  QormTextStyleRec none{sizeof none, nullptr, 0, {0, 0, 0}};
  QormTextStyleRec rec{};
  cache.getDefaultStyle(rec);  // an empty cache answers the all-zero style
  EXPECT_EQ(rec.size, sizeof rec);
  // The default takes entry 0, whether it is set first or replaced later; replacing it adds no
  // entry, as the size of 3 below shows.
  cache.setDefaultStyle(none);
  QormTextStyleRec sameButSize = none;
  sameButSize.size = 12;
  // Styles are compared without their size field, so a record that says 12 still matches entry 0.
  EXPECT_EQ(cache.addStyle(sameButSize), 0);
  QormTextStyleRec red{sizeof red, nullptr, 0xC0000, {0x10000, 0, 0}};
  QormTextStyleRec blue{sizeof blue, nullptr, 0xC0000, {0, 0, 0x10000}};
  EXPECT_EQ(cache.addStyle(red), 1);
  EXPECT_EQ(cache.addStyle(blue), 2);
  EXPECT_EQ(cache.addStyle(red), 1);
  QormTextStyleRec newDefault = blue;
  // Blue now stands at 0 and at 2, and a search from the front finds 0. Red keeps index 1, so an
  // index handed out earlier still leads to its style.
  cache.setDefaultStyle(newDefault);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.addStyle(blue), 0);  // entry 0 is searched first
  QormTextStyleRec out{};
  cache.getStyle(out, 1);
  EXPECT_EQ(out.color.r, 0x10000);
  out.fontSize = 7;
  // -1 stands for no style: the record is left as it was, and the 7 put in before shows it. An
  // index equal to the size, 3, throws instead.
  cache.getStyle(out, -1);
  EXPECT_EQ(out.fontSize, 7);
  EXPECT_THROW(cache.getStyle(out, 3), std::out_of_range);
}

TEST_F(TextNodeTest, WordTextNodesReadTheFindersWords) {
  PDDoc* pd = wordsDoc();
  QORMDocument* d = acquire(pd, 0xC2);
  QormWordRangeRec r{sizeof r, 0, 0, 99};
  QORMNode* n = nullptr;
  host::client::call([&] { n = fn<MakeRange>(181)(d, &r); });
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(r.lastWord, 7u);  // clamped to the page's last word, written back
  uint32_t words = 0;
  host::client::call([&] { words = fn<Count>(110)(n); });
  EXPECT_EQ(words, 8u);
  const char* want[] = {"Hello", "world", "red", "words", "again", "gray", "black", "cyan"};
  for (uint32_t i = 0; i < 8; ++i) {
    PDWord* w = nullptr;
    host::client::call([&] { w = fn<NthWord>(118)(n, i, i & 1); });
    ASSERT_NE(w, nullptr) << i;
    EXPECT_EQ(wordText(w), want[i]);
  }
  PDWord* none = reinterpret_cast<PDWord*>(1);
  host::client::call([&] { none = fn<NthWord>(118)(n, 8, 0); });
  EXPECT_EQ(none, nullptr);
  // The references: ordinal, owner, page, document, word and style.
  QORMWordRef* ref = nullptr;
  host::client::call([&] { ref = pfn<RefOf>(22)(n, 2); });
  ASSERT_NE(ref, nullptr);
  int32_t page = -5;
  uint32_t ordinal = 0;
  QORMNode* owner = nullptr;
  QORMDocument* owning = nullptr;
  PDWord* word = nullptr;
  PDStyle* style = nullptr;
  host::client::call([&] {
    page = pfn<RefPage>(23)(ref);
    ordinal = pfn<RefOrdinal>(24)(ref);
    owner = pfn<RefOwner>(25)(ref);
    owning = pfn<RefDoc>(26)(ref);
    word = pfn<RefWord>(27)(ref);
    style = pfn<RefStyle>(28)(ref);
  });
  EXPECT_EQ(page, 0);
  EXPECT_EQ(ordinal, 2u);
  EXPECT_EQ(owner, n);
  EXPECT_EQ(owning, d);
  EXPECT_EQ(wordText(word), "red");
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(PDStyleGetFontSize(style), 14 << 16);
  QORMWordRef* past = reinterpret_cast<QORMWordRef*>(1);
  host::client::call([&] { past = pfn<RefOf>(22)(n, 8); });
  EXPECT_EQ(past, nullptr);
  // Words of one font, size and colour share a style index.
  auto* node = static_cast<QORMWordText*>(n);
  EXPECT_EQ(node->getWord(0)->getStyle(), node->getWord(1)->getStyle());
  EXPECT_NE(node->getWord(1)->getStyle(), node->getWord(2)->getStyle());
  EXPECT_EQ(node->getWord(2)->getStyle(), node->getWord(3)->getStyle());
  // "again" keeps the red fill (colour outlives the text object) at size 12.
  EXPECT_NE(node->getWord(0)->getStyle(), node->getWord(4)->getStyle());
  EXPECT_NE(node->getWord(2)->getStyle(), node->getWord(4)->getStyle());
  // The data is the joined words under the document's flags.
  EXPECT_EQ(data(n), "Hello world \nred words \nagain \ngray \nblack \ncyan\n");
  // The length counts the separators too. Each line ends with a space and a break, the last one
  // with a break alone, so the six lines take 13, 11, 7, 6, 7 and 5 characters, which makes 49.
  // Offsets into the data count the same way: "Hello " fills 0 to 5, and "world" starts at 6.
  EXPECT_EQ(length(n), 49u);
  BTText* sub = nullptr;
  host::client::call([&] { sub = fn<Sub>(111)(n, 6, 5); });
  EXPECT_EQ(text(sub), "world");
  BTText* content = nullptr;
  host::client::call([&] { content = fn<TextContent>(41)(n); });
  EXPECT_EQ(text(content), "Hello world \nred words \nagain \ngray \nblack \ncyan\n");
  // Every change refused, whatever the suspension says.
  BTText* x = BTTextNewFromScriptBytes("x", 0);
  QORMNode* plain = makeText(d, "p");
  // The first round runs without a guard and the second with one. The refusal must be the same in
  // both, while a stored text gives other codes under suspension.
  for (int suspended = 0; suspended < 2; ++suspended) {
    QormSuspendGuard* guard = suspended ? new QormSuspendGuard : nullptr;
    for (auto call : std::vector<std::function<void()>>{
             [&] { fn<SetText>(107)(n, x); }, [&] { fn<SetText>(112)(n, x); },
             [&] { fn<Insert>(113)(n, 0, x); }, [&] { fn<Delete>(114)(n, 0, 1); },
             [&] { fn<Replace>(115)(n, 0, 1, x); }, [&] { fn<Merge>(117)(n, 0, plain); }})
      EXPECT_EQ(raised(call), dom("NO_MODIFICATION_ALLOWED_ERR")) << suspended;
    delete guard;
  }
  BTTextDestroy(x);
  // The quads of the node are its words' (page 0 only).
  uint32_t count = 0;
  host::client::call([&] { fn<Quads>(182)(n, 0, &count); });
  // Eight words stand on six baselines, and neighbours on a line may be joined into one quad, so
  // six is the least to expect.
  EXPECT_GE(count, 6u);
  host::client::call([&] { fn<Quads>(182)(n, 1, &count); });
  EXPECT_EQ(count, 0u);
  QORMNode::freeNode(plain);
  QORMNode::freeNode(n);
}

TEST_F(TextNodeTest, WordReferencesWithoutOwner) {
  QORMWordRef ref(3, 1);
  // With no owner there is no word to measure, and the answer is a box turned inside out: left and
  // bottom at the largest value, right and top at the smallest. Joining it with a real box by
  // minimum and maximum gives the real box.
  BTFixedRect r = ref.getRect();
  EXPECT_EQ(r.left, 0x7FFFFFFF);
  EXPECT_EQ(r.top, static_cast<BTFixed>(0x80000000u));
  EXPECT_EQ(r.right, static_cast<BTFixed>(0x80000000u));
  EXPECT_EQ(r.bottom, 0x7FFFFFFF);
  EXPECT_EQ(ref.getFlags(), 0);
  EXPECT_EQ(text(ref.getContent()), "");
  int32_t page = -1;
  uint32_t ordinal = 0;
  QORMNode* owner = reinterpret_cast<QORMNode*>(1);
  QORMDocument* doc = reinterpret_cast<QORMDocument*>(1);
  PDWord* word = reinterpret_cast<PDWord*>(1);
  PDStyle* style = reinterpret_cast<PDStyle*>(1);
  // The variables start at values other than the expected ones, so the nulls and the page 0 below
  // are answers and not leftovers.
  host::client::call([&] {
    page = pfn<RefPage>(23)(&ref);
    ordinal = pfn<RefOrdinal>(24)(&ref);
    owner = pfn<RefOwner>(25)(&ref);
    doc = pfn<RefDoc>(26)(&ref);
    word = pfn<RefWord>(27)(&ref);
    style = pfn<RefStyle>(28)(&ref);
  });
  EXPECT_EQ(page, 0);  // not -1
  EXPECT_EQ(ordinal, 3u);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(word, nullptr);
  EXPECT_EQ(style, nullptr);
  // A copied item answers its quad whatever the page.
  BTFixedQuad q{{1, 9}, {5, 9}, {1, 2}, {5, 2}};
  QORMTextItem item(nullptr, false, q);
  QuadVector quads;
  // Page 5 is asked for although the item names no page, and its stored quad is appended all the
  // same. The second corner given above is the top right, so tr.h is 5.
  item.getQuads(quads, 5);
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].tr.h, 5);
}

TEST_F(TextNodeTest, SplittingAtWordsMovesReferencesToNewWordNodes) {
  QORMDocument* d = acquire(wordsDoc());
  QORMElement* e = nullptr;
  host::client::call([&] { e = fn<MakeElement>(56)(d, host::atom("P")); });
  auto* n = static_cast<QORMWordText*>(range(d, 0, 0, 4));
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->getNumWords(), 5u);
  QORMText* tail = reinterpret_cast<QORMText*>(1);
  EXPECT_EQ(qormtest::domCode([&] { n->splitAtWords(1, 2, tail); }), 7);
  QormSuspendGuard guard;
  e->appendChild(n);
  // The end is exclusive and may be at most the word count, 5. A 6 is out of range as an end, and
  // as a start too, and the failed calls leave the node's words alone.
  EXPECT_EQ(qormtest::domCode([&] { n->splitAtWords(0, 6, tail); }), 1);
  EXPECT_EQ(qormtest::domCode([&] { n->splitAtWords(6, 6, tail); }), 1);
  EXPECT_EQ(n->getNumWords(), 5u);
  // A range that covers the whole node leaves nothing before or after it, so no node is made: the
  // head comes back null and the tail is set to null.
  EXPECT_EQ(n->splitAtWords(0, 5, tail), nullptr);
  EXPECT_EQ(tail, nullptr);
  // Words before 1 go to a new head and words from 2 on to a new tail, while n keeps the range
  // itself: Hello, then world, then red, words and again.
  QORMText* head = n->splitAtWords(1, 2, tail);
  ASSERT_NE(head, nullptr);
  ASSERT_NE(tail, nullptr);
  EXPECT_TRUE(head->isSROText());
  EXPECT_TRUE(tail->isSROText());
  EXPECT_EQ(e->getFirstChild(), head);
  EXPECT_EQ(head->getNextSibling(), n);
  EXPECT_EQ(n->getNextSibling(), tail);
  ASSERT_EQ(head->getNumWords(), 1u);
  ASSERT_EQ(n->getNumWords(), 1u);
  ASSERT_EQ(tail->getNumWords(), 3u);
  EXPECT_EQ(head->getWord(0)->m_owner, head);
  EXPECT_EQ(tail->getWord(2)->m_owner, tail);
  // The index in the node starts again at 0, but the reference keeps the word's ordinal on the
  // page: the tail's third word is "again", ordinal 4.
  EXPECT_EQ(tail->getWord(2)->m_word, 4u);
  EXPECT_EQ(wordText(head->getNthWord(0, false)), "Hello");
  EXPECT_EQ(wordText(n->getNthWord(0, false)), "world");
  EXPECT_EQ(wordText(tail->getNthWord(0, false)), "red");
  // Its clone is a plain text node with an empty text.
  QORMNode* clone = n->cloneNode(true);
  EXPECT_FALSE(static_cast<QORMText*>(clone)->isSROText());
  EXPECT_EQ(data(clone), "");
  QORMNode::freeNode(clone);
  QORMNode::freeNode(e);
}

TEST_F(TextNodeTest, WordItemsJoinUnderTheTextFlags) {
  QORMDocument* d = acquire(wordsDoc(), 0xC0);
  auto* t = static_cast<QORMText*>(makeText(d, ""));
  const char* letters[] = {"x", "y", "z"};
  // The flags say what follows each item: 0x800 a space, 0x8000 a line end, 0x8800 both. Under the
  // text flags 0xC0 that gives "x ", then "y" and a break, then "z " and a break.
  uint16_t flags[] = {0x800, 0x8000, 0x8800};
  BTFixedQuad q{};
  for (int i = 0; i < 3; ++i)
    t->m_items.push_back(new QORMWordItem(BTTextNewFromScriptBytes(letters[i], 0), true, 0, flags[i], q));
  EXPECT_EQ(data(t), "x y\nz \n");
  // The length of a node with items counts their own characters, 3, and not the separators, though
  // the data has 7.
  EXPECT_EQ(length(t), 3u);
  // The flags are read from the document at each request, so the same items now join without
  // separators.
  d->m_state.textFlags = 0;
  EXPECT_EQ(data(t), "xyz");
  // A node with items refuses the data operations and merges with 15.
  {
    QormSuspendGuard guard;
    // A node with a stored text answers these two calls differently: a delete is unimplemented,
    // and merging null does nothing.
    EXPECT_EQ(raised([&] { fn<Delete>(114)(t, 0, 1); }), dom("INVALID_ACCESS_ERR"));
    EXPECT_EQ(raised([&] { fn<Merge>(117)(t, 0, nullptr); }), dom("INVALID_ACCESS_ERR"));
    EXPECT_EQ(t->mergeRefusal(), 15);
    // Appending adds an item.
    BTText* w = BTTextNewFromScriptBytes("w", 0);
    host::client::call([&] { fn<SetText>(112)(t, w); });
    BTTextDestroy(w);
  }
  EXPECT_EQ(data(t), "xyzw");
  EXPECT_EQ(t->getNumWords(), 4u);
  // A merge into a node with items is refused with 15 by normalize too.
  QORMElement* e = d->createElement(host::atom("P"), false);
  {
    QormSuspendGuard guard;
    e->appendChild(t);
    // A second text node next to t gives normalize something to merge, which t refuses. Both
    // belong to e from here on and are freed with it.
    e->appendChild(makeText(d, "next"));
    EXPECT_EQ(qormtest::domCode([&] { e->normalize(); }), 15);
    // A null word gives an empty item with an all-zero quad, asking the host nothing.
    long calls = host::callCount("PDModel", 389);
    t->addText(static_cast<PDWord*>(nullptr), nullptr, 0);
    EXPECT_EQ(host::callCount("PDModel", 389), calls);
    QuadVector q;
    t->m_items.back()->getQuads(q, -1);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(q[0].tl.h == 0 && q[0].tl.v == 0 && q[0].br.h == 0 && q[0].br.v == 0);
    EXPECT_EQ(t->m_items.back()->getStyle(), 0);
  }
  // Host words become items with their text, flags, first quad and style.
  auto* fromWords = static_cast<QORMText*>(makeText(d, ""));
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*d), 2, 0, true);
  long red = -1;
  for (long i = 0; i < 4; ++i) {
    // addText returns the word's style index; the one for word 2 is kept to compare with what the
    // item stores.
    long style = fromWords->addText(f->nthWord(i, 0), f->nthStyle(i, 0), static_cast<unsigned long>(i));
    if (i == 2) red = style;
  }
  EXPECT_EQ(fromWords->getNumWords(), 4u);
  EXPECT_EQ(fromWords->m_items[2]->getStyle(), red);
  EXPECT_EQ(fromWords->m_items[0]->getStyle(), fromWords->m_items[1]->getStyle());
  EXPECT_EQ(fromWords->m_items[1]->getFlags(), 0x8800);
  // Spaces alone now: the line ends in the items' flags are ignored, and the last word keeps the
  // space its own flags ask for.
  d->m_state.textFlags = 0x80;
  EXPECT_EQ(data(fromWords), "Hello world red words ");
  BTFixedRect box = fromWords->m_items[2]->getRect();
  EXPECT_EQ(box.left, 72 << 16);
  EXPECT_GT(box.top, 688 << 16);
  // Quads of another page are none; the node's own sort and merge.
  QuadVector quads;
  fromWords->getQuads(quads, 1);
  EXPECT_TRUE(quads.empty());
  fromWords->getQuads(quads, -1);
  EXPECT_FALSE(quads.empty());
  QORMNode::freeNode(e);
  QORMNode::freeNode(fromWords);
}

TEST_F(TextNodeTest, NodesOfTwoDocumentsReadAlternately) {
  QORMDocument* a = acquire(wordsDoc());
  TestPdfBuilder b;
  b.addPage(kFont, "BT /F1 12 Tf 72 700 Td (other document) Tj ET");
  QORMDocument* other = acquire(b.open());
  QORMNode* na = range(a, 1, 0, 0);
  QORMNode* nb = range(other, 0, 0, 1);
  ASSERT_NE(na, nullptr);
  ASSERT_NE(nb, nullptr);
  // One host finder is kept at a time, so each read here finds it set to the other document. A
  // node that took the held finder without acquiring it for its own document would read the wrong
  // words; the later rounds also cover going back.
  for (int round = 0; round < 3; ++round) {
    PDWord* w = nullptr;
    host::client::call([&] { w = fn<NthWord>(118)(na, 0, 0); });
    EXPECT_EQ(wordText(w), "second");
    host::client::call([&] { w = fn<NthWord>(118)(nb, 1, 0); });
    EXPECT_EQ(wordText(w), "document");
  }
  QORMNode::freeNode(na);
  QORMNode::freeNode(nb);
}

// ---- the boxes, quads and colours of host words ----

TEST_F(TextNodeTest, BoxesOfWordRecords) {
  // Box 0 lies in the record itself; higher numbers follow the chain, so box 1 is first and box 2
  // is second. Asking for 3 runs off the chain and answers false.
  PDWordBoxRec second{{1, 2, 3, 4}, nullptr};
  PDWordBoxRec first{{10, 20, 30, 40}, &second};
  PDWordRec rec{};
  rec.box[0] = 100, rec.box[1] = 200, rec.box[2] = 300, rec.box[3] = 50;
  auto* word = reinterpret_cast<PDWord*>(&rec);
  BTFixedRect r{};
  // A null word, a negative number and a number past the chain are answered with false instead of
  // a raise.
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(nullptr, 0, &r));
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(word, -1, &r));
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(word, 1, &r));  // no chain
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(word, 0, &r));
  EXPECT_TRUE(r.left == 100 && r.top == 200 && r.right == 300 && r.bottom == 50);
  rec.chain = &first;
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(word, 2, &r));
  EXPECT_TRUE(r.left == 1 && r.top == 2 && r.right == 3 && r.bottom == 4);
  EXPECT_FALSE(PDWordNormalizeNthBBox_SAFE(word, 3, &r));
  // Rotated: (bottom, left, top, right), left and right swapped when upside down.
  rec.flags = kPDWordRotated;
  // The stored 10, 1, 90, 5 come out as left 1, top 90, right 5 and bottom 10. With 90 and 10
  // exchanged the bottom is above the top and the word counts as upside down, so left becomes 5
  // and right 1.
  rec.box[0] = 10, rec.box[1] = 1, rec.box[2] = 90, rec.box[3] = 5;
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(word, 0, &r));
  EXPECT_TRUE(r.left == 1 && r.top == 90 && r.right == 5 && r.bottom == 10);
  rec.box[0] = 90, rec.box[2] = 10;
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(word, 0, &r));
  EXPECT_TRUE(r.left == 5 && r.top == 10 && r.right == 1 && r.bottom == 90);
}

TEST_F(TextNodeTest, QuadsTightBoxesAndColoursOfFinderWords) {
  QORMDocument* d = acquire(wordsDoc());
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*d), 2, 0, true);
  PDWord* again = f->nthWord(4, 0);
  PDWord* hello = f->nthWord(0, 0);
  ASSERT_TRUE(again && hello);
  // Appending sorts the whole list into reading order: the higher word first.
  QuadVector quads;
  auto r = host::client::call([&] {
    // Put in from the bottom up, "again" at 600 before "Hello" at 700; the second call must sort
    // what the first one left in the list as well.
    PDWordGetQuads_RAISE(again, quads);
    PDWordGetQuads_RAISE(hello, quads);
  });
  EXPECT_FALSE(r.raised);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_GT(quads[0].tl.v, quads[1].tl.v);
  BTFixedRect tight{};
  // -1 and -1 select the whole word, whose tight box is then the plain box; a start of 1 with the
  // same end gives an empty one.
  host::client::call([&] { tight = PDWordGetTightBBox_RAISE(hello, -1, -1); });
  BTFixedRect box{};
  ASSERT_TRUE(PDWordNormalizeNthBBox_SAFE(hello, 0, &box));
  EXPECT_TRUE(tight.left == box.left && tight.top == box.top && tight.right == box.right &&
              tight.bottom == box.bottom);
  host::client::call([&] { tight = PDWordGetTightBBox_RAISE(hello, 1, -1); });
  EXPECT_TRUE(FixedRectEmpty(tight));
  // The colours set on the page, turned to RGB: CMYK 0.5 0 0 0 takes half of the red away and
  // leaves green and blue full, which is 0x8000, 0x10000, 0x10000.
  struct Case {
    long word;
    BTFixed r, g, b;
  } cases[] = {
      {0, 0, 0, 0},                     // black gray
      {2, 0x10000, 0, 0},               // RGB red
      {5, 0x8000, 0x8000, 0x8000},      // gray 0.5
      {6, 0, 0, 0},                     // CMYK black
      {7, 0x8000, 0x10000, 0x10000},    // CMYK cyan 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    QormSRGBColorRec colour{1, 1, 1};
    PDStyleGetColour_SAFE(f->nthStyle(c.word, 0), colour);
    EXPECT_NEAR(colour.r, c.r, 2);
    EXPECT_NEAR(colour.g, c.g, 2);
    EXPECT_NEAR(colour.b, c.b, 2);
  }
  QormSRGBColorRec colour{1, 1, 1};
  // Without a style the colour is set to black, so a caller gets a defined value; the ones put in
  // before show that it was written.
  PDStyleGetColour_SAFE(nullptr, colour);
  EXPECT_TRUE(colour.r == 0 && colour.g == 0 && colour.b == 0);
}

TEST(TextOfUnits, XmlSafeUnicodeAndFullWidthForms) {
  // A byte order mark, then A, &, U+00E9, < and U+2605, each high byte first, and one spare byte.
  // The mark is skipped, the markup characters become entities, and the units outside ASCII become
  // decimal references: 0x2605 is 9733.
  const uint8_t bytes[] = {0xFE, 0xFF, 0, 'A', 0, '&', 0x00, 0xE9, 0, '<', 0x26, 0x05, 0};
  std::string out = "=";
  OutputUnicode(bytes, sizeof bytes, out);
  EXPECT_EQ(out, "=A&amp;&#233;&lt;&#9733;");  // an odd last byte is no unit
  OutputUnicode(bytes, 1, out);
  EXPECT_EQ(out, "=A&amp;&#233;&lt;&#9733;");
  // Eight units in, eight out: 0xFF21 becomes 0x41, while 0xFE67 and 0xFFEF have no replacement
  // and stay, as does the plain 0x41.
  std::vector<uint16_t> units = {0xFF21, 0xFE53, 0xFF61, 0xFFE8, 0xFFEE, 0xFE67, 0x41, 0xFFEF};
  ConvertFullWidthtoUnicode(units);
  EXPECT_EQ(units, (std::vector<uint16_t>{0x41, 0xB7, 0x3002, 0x2502, 0x25CB, 0xFE67, 0x41, 0xFFEF}));
  EXPECT_EQ(FullWidthTableRows(), 252u);
}

}  // namespace

namespace {

TEST_F(TextNodeTest, ExtendedLineEndsAddTheLineEndFlag) {
  // Leaves 0x200000 out of the text flags at first, so the extended line-end mark has no effect
  // yet.
  QORMDocument* d = acquire(wordsDoc(), 0x2);
  auto* n = static_cast<QORMWordText*>(range(d, 0, 0, 4));
  ASSERT_NE(n, nullptr);
  // "words" ends a line before a wide gap: its second flag word marks it.
  PDWord* w = n->getNthWord(3, false);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(PDWordGetFlagsEx(w, 1) & kPDWordExtLineEnd, kPDWordExtLineEnd);
  // Takes the ordinary line-end flag out of the word, so that the extended mark is the one thing
  // left to tell a line end.
  CTWordSetFlags(w, kPDWordSpaceFollows);
  EXPECT_EQ(n->getWord(3)->getFlags(), kPDWordSpaceFollows);
  auto* copied = static_cast<QORMText*>(makeText(d, ""));
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*d), 2, 0, true);
  copied->addText(f->nthWord(3, 0), f->nthStyle(3, 0), 3);
  EXPECT_EQ(copied->m_items.back()->getFlags(), kPDWordSpaceFollows);
  // 0x200000 turns the extended mark into an ordinary line-end flag. The reference works its flags
  // out when asked and answers differently at once; a copied item is handed its flags when it is
  // made, so the word is added a second time.
  d->m_state.textFlags = 0x200002;
  EXPECT_EQ(n->getWord(3)->getFlags(), kPDWordSpaceFollows | kPDWordEndsLine);
  copied->addText(f->nthWord(3, 0), f->nthStyle(3, 0), 3);
  EXPECT_EQ(copied->m_items.back()->getFlags(), kPDWordSpaceFollows | kPDWordEndsLine);
  // Splitting the data of a word-text node: refused at once without
  // suspension, after the tail node is in place with it.
  QORMElement* e = d->createElement(host::atom("P"), false);
  {
    QormSuspendGuard guard;
    e->appendChild(n);
  }
  EXPECT_EQ(qormtest::domCode([&] { n->splitText(2); }), 7);
  EXPECT_EQ(e->numKids(), 1u);
  {
    QormSuspendGuard guard;
    EXPECT_EQ(qormtest::domCode([&] { n->splitText(2); }), 7);
  }
  ASSERT_EQ(e->numKids(), 2u);
  EXPECT_FALSE(static_cast<QORMText*>(n->getNextSibling())->isSROText());
  EXPECT_EQ(n->getNumWords(), 5u);
  QORMNode::freeNode(e);
  QORMNode::freeNode(copied);
}

}  // namespace

namespace {

class ReplacementTextTest : public qormtest::ModelTest {};

TEST_F(ReplacementTextTest, MaskChoosesTheReplacementText) {
  QORMServer* server = AcquireDOMServer();
  CQORMKelDoc* scratch = server->acquireScratchDoc(nullptr);
  KelDoc* kd = scratch->kelDoc();
  // Builds a dictionary with up to three entries. A null text leaves its entry out, while an empty
  // one puts in an entry without text, which the search has to handle on its own.
  auto dict = [&](bool alt, const char* actual, const char* expansion) {
    KelObj d = KelNewDict(kd, false, 3);
    if (alt) KelDictPut(d, qormtest::A("Alt"), KelNewString(kd, false, "alt", 3));
    if (actual) KelDictPut(d, qormtest::A("ActualText"), KelNewString(kd, false, actual, int32_t(strlen(actual))));
    if (expansion) KelDictPut(d, qormtest::A("E"), KelNewString(kd, false, expansion, int32_t(strlen(expansion))));
    return d;
  };
  // Mask bit 1 admits Alt, 2 ActualText and 4 E. With 0x3 Alt wins over ActualText; with 0x6 an
  // empty ActualText is passed over and E answers; where nothing is found the type is
  // kQormReplOther.
  struct Case {
    KelObj d;
    uint32_t mask;
    const char* text;
    QormReplacementTextType type;
  } cases[] = {
      {dict(true, "act", "exp"), 0x3, "alt", kQormReplAlt},
      {dict(true, "act", "exp"), 0x2, "act", kQormReplActualText},
      {dict(true, "act", "exp"), 0x4, "exp", kQormReplExpansion},
      {dict(true, "act", "exp"), 0, "<null>", kQormReplOther},
      {dict(false, "", "exp"), 0x2, "<null>", kQormReplOther},
      {dict(false, "", "exp"), 0x6, "exp", kQormReplExpansion},
      {dict(false, nullptr, nullptr), 0x7, "<null>", kQormReplOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // Starts as kQormReplAlt, so the kQormReplOther cases show that the type is set even when
    // there is no text.
    QormReplacementTextType type = kQormReplAlt;
    EXPECT_EQ(qormtest::str(KelDictFindReplacementText_THROW(c.d, c.mask, type)), c.text);
    EXPECT_EQ(type, c.type);
  }
  // An Alt without text still ends the search, as the alternate.
  KelObj emptyAlt = dict(false, "act", nullptr);
  KelDictPut(emptyAlt, qormtest::A("Alt"), KelNewString(kd, false, "", 0));
  QormReplacementTextType type = kQormReplOther;
  EXPECT_EQ(qormtest::str(KelDictFindReplacementText_THROW(emptyAlt, 0x3, type)), "<null>");
  EXPECT_EQ(type, kQormReplAlt);
  // A crafted Alt that holds itself gives a bounded text.
  KelObj self = KelNewDict(kd, true, 1);
  KelDictPut(self, qormtest::A("Alt"), self);
  EXPECT_EQ(qormtest::str(KelDictFindReplacementText_THROW(self, 0x1, type)), "<<Alt R >>");
  // So does one nested far deeper than any real file: the levels past the
  // limit give no text, and the stack is not blown.
  KelObj deep = KelNewArray(kd, false, 1);
  KelArrayInsert(deep, 0, KelNewInteger(kd, false, 1));
  // Each round wraps the previous array in a new one, so the integer 1 ends up inside 5001 arrays.
  for (int i = 0; i < 5000; ++i) {
    KelObj level = KelNewArray(kd, false, 1);
    KelArrayInsert(level, 0, deep);
    deep = level;
  }
  KelObj deepAlt = KelNewDict(kd, false, 1);
  KelDictPut(deepAlt, qormtest::A("Alt"), deep);
  std::string bounded = qormtest::str(KelDictFindReplacementText_THROW(deepAlt, 0x1, type));
  EXPECT_EQ(type, kQormReplAlt);
  size_t levels = 0;
  // The search moves on by two, so a hit stands for two opening brackets: more than 30 hits mean
  // that at least 62 nested arrays were written, and the limit of 64 hits keeps the text far from
  // all 5001.
  for (size_t at = bounded.find("[["); at != std::string::npos; at = bounded.find("[[", at + 2)) ++levels;
  EXPECT_GT(levels, 30u);
  EXPECT_LE(levels, 64u);
  EXPECT_EQ(bounded.find('1'), std::string::npos) << "the innermost level is past the limit";
  server->releaseScratchDoc(scratch);
}

}  // namespace

namespace {

// Each list gets one entry a word, in the order of delivery, so the same index in sizes and in
// reds belongs to the same word.
struct Seen {
  std::vector<BTFixed> sizes;
  std::vector<BTFixed> reds;
  std::vector<uint32_t> recordSizes;
};

uint16_t collectStyles(PDWord*, QormTextStyleRec* style, void* data, void*) {
  auto* seen = static_cast<Seen*>(data);
  seen->sizes.push_back(style->fontSize);
  seen->reds.push_back(style->color.r);
  seen->recordSizes.push_back(style->size);
  // True for the first three words and false for the fourth, so the fourth is still recorded and
  // the page's other four are not delivered.
  return seen->sizes.size() < 4;  // a 0 answer stops
}

TEST_F(TextNodeTest, WordsOfAWordTextNodeReachTheClientWithTheirStyles) {
  typedef bool (*EnumText)(QORMNode*, QormWordProc, uint32_t, void*);
  QORMDocument* d = acquire(wordsDoc());
  QORMNode* n = range(d, 0, 0, 7);
  ASSERT_NE(n, nullptr);
  Seen seen;
  bool ran = true;
  host::client::call([&] { ran = fn<EnumText>(42)(n, &collectStyles, 0, &seen); });
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen.sizes, (std::vector<BTFixed>{12 << 16, 12 << 16, 14 << 16, 14 << 16}));
  EXPECT_EQ(seen.reds, (std::vector<BTFixed>{0, 0, 0x10000, 0x10000}));
  EXPECT_EQ(seen.recordSizes[0], sizeof(QormTextStyleRec));
  QORMNode::freeNode(n);
}

struct Nested {
  QORMNode* node = nullptr;
  GetText getData = nullptr;  // the table's entry
  std::vector<std::string> words;
  std::string data;
};

// Asks the node's data while its words are being delivered.
uint16_t readDataInside(PDWord* word, QormTextStyleRec*, void* data, void*) {
  auto* nested = static_cast<Nested*>(data);
  BTText* t = BTTextNew();
  PDWordGetText(word, 0, t);
  nested->words.push_back(BTTextGetScriptBytes(t, 0));
  BTTextDestroy(t);
  // True at the second word alone, so the data is read once, with two of the four words still to
  // come.
  if (nested->words.size() == 2) nested->data = qormtest::str(nested->getData(nested->node));
  return 1;
}

// A word procedure that reads the same word-text node's data gets it whole,
// and the outer enumeration goes on with its own words.
TEST_F(TextNodeTest, AWordProcedureReadsTheNodesDataMidway) {
  typedef bool (*EnumText)(QORMNode*, QormWordProc, uint32_t, void*);
  QORMDocument* d = acquire(wordsDoc());
  QORMNode* n = range(d, 0, 0, 3);
  ASSERT_NE(n, nullptr);
  Nested nested;
  nested.node = n;
  nested.getData = fn<GetText>(106);
  bool ran = false;
  ASSERT_FALSE(host::client::call([&] { ran = fn<EnumText>(42)(n, &readDataInside, 0, &nested); }).raised);
  EXPECT_TRUE(ran);
  EXPECT_EQ(nested.words, (std::vector<std::string>{"Hello", "world", "red", "words"}));
  EXPECT_EQ(nested.data, "Hello world \nred words \n");
  QORMNode::freeNode(n);
}

// A text node a client made belongs to no page: its text still reaches the
// host's word access (on the first page), and a document without pages has
// none to give.
TEST_F(TextNodeTest, AClientsTextNodeGivesItsTextWithoutAPage) {
  QORMDocument* d = acquire(wordsDoc());
  QORMNode* t = makeText(d, "free text");
  ASSERT_NE(t, nullptr);
  BTText* content = nullptr;
  ASSERT_FALSE(host::client::call([&] { content = fn<TextContent>(41)(t); }).raised);
  EXPECT_EQ(text(content), "free text\n");  // the document's flags end it with a line break
  // A node without parents takes the document's language; a failure to
  // look it up means there is none, and the text is still read.
  long roots = host::callCount("Kel", 34);
  host::client::call([&] { content = fn<TextContent>(41)(t); });
  EXPECT_EQ(text(content), "free text\n");
  // The injection below relies on this: with one look-up of the catalog a read, the first call to
  // fail is the one made for the language.
  ASSERT_EQ(host::callCount("Kel", 34), roots + 1) << "one look-up of the catalog a read";
  host::injectRaise("Kel", 34, 0x40000009, 1);
  content = nullptr;
  ASSERT_FALSE(host::client::call([&] { content = fn<TextContent>(41)(t); }).raised);
  EXPECT_EQ(text(content), "free text\n");
  QORMNode::freeNode(t);
  TestPdfBuilder none;
  // A page tree without a page leaves the word access no page to work on, so the text comes back
  // as null and no error is raised.
  none.addPageTreeNode(0);
  PDDoc* empty = none.open();
  ASSERT_NE(empty, nullptr);
  QORMDocument* e = acquire(empty);
  QORMNode* u = makeText(e, "nowhere");
  ASSERT_NE(u, nullptr);
  content = nullptr;
  ASSERT_FALSE(host::client::call([&] { content = fn<TextContent>(41)(u); }).raised);
  EXPECT_EQ(text(content), "<null>");
  QORMNode::freeNode(u);
}

}  // namespace
