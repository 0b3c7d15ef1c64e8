// The host's text selections: the first segment's page, ranges and range
// records, the finder parameter, joining with take-over, and dead handles.
#include <gtest/gtest.h>

#include "DocTestSupport.h"
#include "hft/PDTextSelect.h"
#include "host/select/HostTextSelect.h"

using namespace doctest;
using host::testpdf::TestPdfBuilder;
namespace ts = host::textselect;

namespace {

// Checks selections made in two ways: directly by ts::make from literal ranges, and through the
// table's create calls from the words of a generated page. Table calls run inside must, raiseOf or
// host::client::call, so a test can compare either the returned value or the raise code. The first
// fixture compares the number of live selections after a test, so what a test makes it must
// destroy or have taken over by a join. The page tests also acquire a page, finders and word
// lists, and release them at the end.
class TextSelectTest : public qormtest::HostOnlyTest {
 protected:
  void TearDown() override {
    // live_ stays 0 in these tests, so a selection left behind fails here. The count is read
    // before the base class tears the host down.
    EXPECT_EQ(ts::live(), live_);
    HostOnlyTest::TearDown();
  }
  long live_ = 0;
};

// Compares the four fields. Uses inside EXPECT_TRUE need the second pair of parentheses, because
// the macro would otherwise split the braced range at its commas.
bool operator==(const PDTextSelectRange& a, const PDTextSelectRange& b) {
  return a.firstWord == b.firstWord && a.lastWord == b.lastWord && a.firstOffset == b.firstOffset &&
         a.lastOffset == b.lastOffset;
}

TEST_F(TextSelectTest, TheFirstSegmentAnswers) {
  // A made-up address, not an open document: the answers below must come from the selection
  // itself.
  PDDoc* doc = reinterpret_cast<PDDoc*>(0x1000);
  // Page 2, finder parameter 3, then two ranges in the order first word, last word, first offset,
  // last offset.
  PDTextSelect* sel = ts::make(doc, 2, 3, {{0, 4, 1, 3}, {7, 7, 0, 2}});
  EXPECT_EQ(must<int32_t>([&] { return S(PDTextSelectGetPage)(sel); }), 2);
  EXPECT_EQ(must<int32_t>([&] { return S(PDTextSelectGetNumRanges)(sel); }), 2);
  EXPECT_EQ(must<int16_t>([&] { return S(CTTextSelectGetWordFinderParam)(sel); }), 3);
  PDTextSelectRange r{};
  host::client::call([&] { S(PDTextSelectGetRange)(sel, 1, &r); });
  EXPECT_TRUE((r == PDTextSelectRange{7, 7, 0, 2}));
  // With two ranges the valid indices are 0 and 1, so 2 is the first one past the end; -1 covers
  // the other side.
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetRange)(sel, 2, &r); }), kHostErrRange);
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetRange)(sel, -1, &r); }), kHostErrRange);
  ts::destroy(sel);
}

TEST_F(TextSelectTest, JoiningTakesOverTheSecondAndMergesItsPage) {
  PDDoc* doc = reinterpret_cast<PDDoc*>(0x1000);
  PDTextSelect* a = ts::make(doc, 0, 0, {{0, 2, 0, 5}});
  PDTextSelect* b = ts::make(doc, 0, 0, {{5, 6, 0, 1}});
  PDTextSelect* c = ts::make(doc, 1, 0, {{0, 0, 0, 3}});
  // b lies on page 0 like a, so its range joins a's segment; c lies on page 1 and becomes a second
  // segment.
  host::client::call([&] { S(CTTextSelectJoin)(a, b); });
  host::client::call([&] { S(CTTextSelectJoin)(a, c); });
  // Three selections were made and two were taken over, so b and c must not be destroyed here.
  EXPECT_EQ(ts::live(), 1);
  std::vector<ts::Segment> segs = ts::segments(a);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].page, 0);
  EXPECT_EQ(segs[0].ranges.size(), 2u);
  EXPECT_EQ(segs[1].page, 1);
  // 224 and 229 still answer for the first page only.
  EXPECT_EQ(must<int32_t>([&] { return S(PDTextSelectGetNumRanges)(a); }), 2);
  // Joining a selection to itself must be refused without consuming it, as a is still needed for
  // the final count.
  EXPECT_EQ(raiseOf([&] { S(CTTextSelectJoin)(a, a); }), kHostErrBadArgument);
  // A refused join still takes the second selection over.
  PDTextSelect* dead = ts::make(doc, 0, 0, {});
  ts::destroy(dead);
  PDTextSelect* d = ts::make(doc, 0, 0, {{1, 1, 0, 1}});
  // d is gone although the join raised, so the count of 1 below is a alone and d gets no destroy
  // call.
  EXPECT_EQ(raiseOf([&] { S(CTTextSelectJoin)(dead, d); }), kPDErrBadSelection);
  EXPECT_EQ(ts::live(), 1);
  ts::destroy(a);
}

TEST_F(TextSelectTest, NullAndDestroyedSelectionsRaise) {
  PDTextSelect* sel = ts::make(nullptr, 0, 0, {});
  ts::destroy(sel);
  PDTextSelectRange r{};
  // Null and a destroyed handle must be refused alike. The cast is needed because a bare nullptr
  // beside sel would give the braced list two different element types.
  for (PDTextSelect* s : {static_cast<PDTextSelect*>(nullptr), sel}) {
    EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetPage)(s); }), kPDErrBadSelection);
    EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetNumRanges)(s); }), kPDErrBadSelection);
    EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetRange)(s, 0, &r); }), kPDErrBadSelection);
    EXPECT_EQ(raiseOf([&] { S(CTTextSelectGetWordFinderParam)(s); }), kPDErrBadSelection);
  }
  PDTextSelect* live = ts::make(nullptr, 0, 0, {});
  // Here the stale handle is the second argument; the refusal must leave the first selection
  // alive.
  EXPECT_EQ(raiseOf([&] { S(CTTextSelectJoin)(live, sel); }), kPDErrBadSelection);
  EXPECT_EQ(ts::live(), 1);
  ts::destroy(live);
  ts::destroy(live);  // twice is harmless
}

TEST_F(TextSelectTest, WordIndicesMergeIntoRangesOfWholeWords) {
  // Word i gets length i + 1, so a last offset shows which word it was taken from: 6 belongs to
  // word 5.
  auto len = [](void*, int32_t i) { return i + 1; };
  // Sorted, the input is 3, 4, 4, 5, 7, 9. The repeated 4 adds nothing, 3 to 5 form one run, and 7
  // and 9 stand alone because 6 and 8 are absent.
  std::vector<PDTextSelectRange> r = ts::rangesOfWords({7, 3, 4, 4, 5, 9}, len, nullptr);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE((r[0] == PDTextSelectRange{3, 5, 0, 6}));
  EXPECT_TRUE((r[1] == PDTextSelectRange{7, 7, 0, 8}));
  EXPECT_TRUE((r[2] == PDTextSelectRange{9, 9, 0, 10}));
}

class PageHiliteTest : public DocTest {};

TEST_F(PageHiliteTest, PositionsAndHeldWordsGiveTheSameRanges) {
  TestPdfBuilder b;
  b.addPage("/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
            "BT /F1 12 Tf 72 700 Td (one two three four) Tj ET BT /F1 12 Tf 72 680 Td (five six) Tj ET");
  PDDoc* doc = b.open();
  ASSERT_NE(doc, nullptr);
  PDPage* page = host::docs::acquirePage(doc, 0);
  PDWordFinder* finder = must<PDWordFinder*>([&] { return S(PDDocCreateWordFinderUCS)(doc, 0, 2, nullptr); });
  void* list = nullptr;
  PDWord** words = nullptr;
  int32_t count = 0;
  host::client::call([&] { S(PDWordFinderAcquireVisibleWordList)(finder, 0, nullptr, &list, &words, nullptr, &count); });
  // The picks below index words up to 4, so a shorter list must stop the test here.
  ASSERT_GE(count, 6);
  // Words 1, 2 and 4 by their position values.
  HiliteEntry* entries = static_cast<HiliteEntry*>(host::alloc(3 * sizeof(HiliteEntry)));
  // Words 1 and 2 are neighbours and merge; word 3 is left out, so word 4 starts a second range.
  int32_t picks[] = {1, 2, 4};
  for (int i = 0; i < 3; ++i)
    entries[i] = HiliteEntry{static_cast<uint16_t>(must<uint32_t>([&] { return S(PDWordGetCharOffset)(words[picks[i]]); })), 0};
  PDTextSelect* a = must<PDTextSelect*>([&] { return S(PDTextSelectCreatePageHilite)(page, entries, 3); });
  // The same three words, out of order and with words[2] twice, must still give the ranges of the
  // ordered entries.
  PDWord* chosen[] = {words[4], words[2], words[1], words[2]};
  PDTextSelect* c = must<PDTextSelect*>([&] { return S(PDTextSelectCreateWordHilite)(page, chosen, 4); });
  for (PDTextSelect* sel : {a, c}) {
    std::vector<ts::Segment> segs = ts::segments(sel);
    ASSERT_EQ(segs.size(), 1u);
    ASSERT_EQ(segs[0].ranges.size(), 2u);
    EXPECT_EQ(segs[0].ranges[0].firstWord, 1);
    EXPECT_EQ(segs[0].ranges[0].lastWord, 2);
    // The range ends at the full length of its last word, so whole words are selected.
    EXPECT_EQ(segs[0].ranges[0].lastOffset, must<int32_t>([&] { return S(PDWordGetLength)(words[2]); }));
    EXPECT_EQ(segs[0].ranges[1].firstWord, 4);
    EXPECT_EQ(must<int16_t>([&] { return S(CTTextSelectGetWordFinderParam)(sel); }), 0);
    ts::destroy(sel);
  }
  // A word of no held list is refused.
  PDWord* stranger = reinterpret_cast<PDWord*>(&count);
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectCreateWordHilite)(page, &stranger, 1); }), kPDErrWordElsewhere);
  // 392 records the parameter of the words' finder.
  PDWordFinder* other = must<PDWordFinder*>([&] { return S(PDDocCreateWordFinderUCS)(doc, 5, 2, nullptr); });
  PDWord** words5 = nullptr;
  host::client::call([&] { S(PDWordFinderAcquireVisibleWordList)(other, 0, nullptr, &list, &words5, nullptr, &count); });
  PDTextSelect* five = must<PDTextSelect*>([&] { return S(PDTextSelectCreateWordHilite)(page, words5, 2); });
  EXPECT_EQ(must<int16_t>([&] { return S(CTTextSelectGetWordFinderParam)(five); }), 5);
  ts::destroy(five);
  // Words of a list no longer held are refused.
  PDWord* released = words5[0];
  host::client::call([&] { S(PDWordFinderReleaseWordList)(other, 0); });
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectCreateWordHilite)(page, &released, 1); }), kPDErrWordElsewhere);
  host::client::call([&] {
    S(PDWordFinderDestroy)(other);
    S(PDWordFinderDestroy)(finder);
  });
  // 226 frees its entries also when it refuses the page.
  long blocks = host::liveBlocks();
  HiliteEntry* spare = static_cast<HiliteEntry*>(host::alloc(sizeof(HiliteEntry)));
  EXPECT_NE(raiseOf([&] { S(PDTextSelectCreatePageHilite)(nullptr, spare, 1); }), 0);
  EXPECT_EQ(host::liveBlocks(), blocks);
  host::docs::releasePage(page);
}

TEST_F(PageHiliteTest, AWordOfAnotherPageIsRefused) {
  TestPdfBuilder b;
  const std::string font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  b.addPage(font, "BT /F1 12 Tf 72 700 Td (one two) Tj ET");
  b.addPage(font, "BT /F1 12 Tf 72 700 Td (three) Tj ET");
  PDDoc* doc = b.open();
  ASSERT_NE(doc, nullptr);
  PDPage* page0 = host::docs::acquirePage(doc, 0);
  PDWordFinder* finder = must<PDWordFinder*>([&] { return S(PDDocCreateWordFinderUCS)(doc, 0, 2, nullptr); });
  void* list = nullptr;
  PDWord** words = nullptr;
  int32_t count = 0;
  // Takes the list of the second page. It is still held when the selection is tried on page 0, so
  // only the page can be the reason for the refusal.
  host::client::call([&] { S(PDWordFinderAcquireVisibleWordList)(finder, 1, nullptr, &list, &words, nullptr, &count); });
  ASSERT_EQ(count, 1);
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectCreateWordHilite)(page0, words, 1); }), kPDErrWordElsewhere);
  host::client::call([&] { S(PDWordFinderDestroy)(finder); });
  host::docs::releasePage(page0);
}

}  // namespace
