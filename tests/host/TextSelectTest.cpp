// The host's text selections: the first segment's page, ranges and range
// records, the finder parameter, joining with take-over, and dead handles.
#include <gtest/gtest.h>

#include "DocTestSupport.h"
#include "hft/PDTextSelect.h"
#include "host/select/HostTextSelect.h"

using namespace doctest;
namespace ts = host::textselect;

namespace {

class TextSelectTest : public qormtest::HostOnlyTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(ts::live(), live_);
    HostOnlyTest::TearDown();
  }
  long live_ = 0;
};

bool operator==(const PDTextSelectRange& a, const PDTextSelectRange& b) {
  return a.firstWord == b.firstWord && a.lastWord == b.lastWord && a.firstOffset == b.firstOffset &&
         a.lastOffset == b.lastOffset;
}

TEST_F(TextSelectTest, TheFirstSegmentAnswers) {
  PDDoc* doc = reinterpret_cast<PDDoc*>(0x1000);
  PDTextSelect* sel = ts::make(doc, 2, 3, {{0, 4, 1, 3}, {7, 7, 0, 2}});
  EXPECT_EQ(must<int32_t>([&] { return S(PDTextSelectGetPage)(sel); }), 2);
  EXPECT_EQ(must<int32_t>([&] { return S(PDTextSelectGetNumRanges)(sel); }), 2);
  EXPECT_EQ(must<int16_t>([&] { return S(CTTextSelectGetWordFinderParam)(sel); }), 3);
  PDTextSelectRange r{};
  host::client::call([&] { S(PDTextSelectGetRange)(sel, 1, &r); });
  EXPECT_TRUE((r == PDTextSelectRange{7, 7, 0, 2}));
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetRange)(sel, 2, &r); }), kHostErrRange);
  EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetRange)(sel, -1, &r); }), kHostErrRange);
  ts::destroy(sel);
}

TEST_F(TextSelectTest, JoiningTakesOverTheSecondAndMergesItsPage) {
  PDDoc* doc = reinterpret_cast<PDDoc*>(0x1000);
  PDTextSelect* a = ts::make(doc, 0, 0, {{0, 2, 0, 5}});
  PDTextSelect* b = ts::make(doc, 0, 0, {{5, 6, 0, 1}});
  PDTextSelect* c = ts::make(doc, 1, 0, {{0, 0, 0, 3}});
  host::client::call([&] { S(CTTextSelectJoin)(a, b); });
  host::client::call([&] { S(CTTextSelectJoin)(a, c); });
  EXPECT_EQ(ts::live(), 1);
  std::vector<ts::Segment> segs = ts::segments(a);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].page, 0);
  EXPECT_EQ(segs[0].ranges.size(), 2u);
  EXPECT_EQ(segs[1].page, 1);
  // 224 and 229 still answer for the first page only.
  EXPECT_EQ(must<int32_t>([&] { return S(PDTextSelectGetNumRanges)(a); }), 2);
  EXPECT_EQ(raiseOf([&] { S(CTTextSelectJoin)(a, a); }), kHostErrBadArgument);
  ts::destroy(a);
}

TEST_F(TextSelectTest, NullAndDestroyedSelectionsRaise) {
  PDTextSelect* sel = ts::make(nullptr, 0, 0, {});
  ts::destroy(sel);
  PDTextSelectRange r{};
  for (PDTextSelect* s : {static_cast<PDTextSelect*>(nullptr), sel}) {
    EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetPage)(s); }), kPDErrBadSelection);
    EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetNumRanges)(s); }), kPDErrBadSelection);
    EXPECT_EQ(raiseOf([&] { S(PDTextSelectGetRange)(s, 0, &r); }), kPDErrBadSelection);
    EXPECT_EQ(raiseOf([&] { S(CTTextSelectGetWordFinderParam)(s); }), kPDErrBadSelection);
  }
  PDTextSelect* live = ts::make(nullptr, 0, 0, {});
  EXPECT_EQ(raiseOf([&] { S(CTTextSelectJoin)(live, sel); }), kPDErrBadSelection);
  EXPECT_EQ(ts::live(), 1);
  ts::destroy(live);
  ts::destroy(live);  // twice is harmless
}

TEST_F(TextSelectTest, WordIndicesMergeIntoRangesOfWholeWords) {
  auto len = [](void*, int32_t i) { return i + 1; };
  std::vector<PDTextSelectRange> r = ts::rangesOfWords({7, 3, 4, 4, 5, 9}, len, nullptr);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE((r[0] == PDTextSelectRange{3, 5, 0, 6}));
  EXPECT_TRUE((r[1] == PDTextSelectRange{7, 7, 0, 8}));
  EXPECT_TRUE((r[2] == PDTextSelectRange{9, 9, 0, 10}));
}

}  // namespace
