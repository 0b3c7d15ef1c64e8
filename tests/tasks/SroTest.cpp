// The reading-order rules on made-up word lists: lines, the three paragraph
// tests, the link word walk with exact areas, and the order of links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/QormSro.h"
#include "tasks/TaskTestSupport.h"

using namespace qormtest;

namespace {

constexpr BTFixed F(double v) { return static_cast<BTFixed>(v * 65536.0); }

BTFixedRect rect(double l, double b, double r, double t) { return BTFixedRect{F(l), F(t), F(r), F(b)}; }

// A made-up line: its left edge, its bottom, its width, font and size, and
// the flags of its last word.
struct Line {
  double left, bottom, width;
  uintptr_t font = 1;
  double size = 10;
  uint16_t lastFlags = kQormWordLineEnd;
};

// Lines of one word each; answers the paragraph starts, as line numbers.
std::vector<int> paragraphStarts(const std::vector<Line>& lines, int raiseAtLine = -1, int stage = kQormSroReadAll) {
  QormSroLineEnds ends;
  for (size_t i = 0; i < lines.size(); ++i) ends.push_back(static_cast<int32_t>(i));
  std::vector<int> starts;
  QormSroParagraphs(
      ends,
      [&](int32_t pf, int32_t pl, int32_t cf, int32_t) {
        QormSroLineFacts f;
        const Line& p = lines[pl];
        const Line& c = lines[cf];
        f.curFont = c.font;
        f.prevFont = p.font;
        f.curSize = F(c.size);
        f.prevSize = F(p.size);
        f.g = F(lines[pf].bottom - c.bottom);
        f.curLeft = F(c.left);
        f.prevWidth = F(p.width);
        f.prevLastFlags = p.lastFlags;
        if (cf == raiseAtLine) f.reached = stage;
        return f;
      },
      [&](int32_t first, int32_t, bool starts_) {
        if (starts_) starts.push_back(first);
      });
  return starts;
}

class SroTest : public TaskHostTest {};

TEST_F(SroTest, LineLayoutsMakeTheirParagraphs) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::vector<int> starts;
  };
  const std::vector<Case> cases = {
      {"equal lines", {{72, 700, 400}, {72, 686, 400}, {72, 672, 400}, {72, 658, 300}}, {0}},
      {"a gap above 1.25 times the last", {{72, 700, 400}, {72, 686, 400}, {72, 668, 400}, {72, 654, 400}}, {0, 2}},
      {"a gap of exactly 1.25 times keeps", {{72, 700, 400}, {72, 684, 400}, {72, 664, 400}}, {0}},
      {"the first gap never breaks", {{72, 700, 400}, {72, 640, 400}, {72, 626, 400}}, {0}},
      {"an indented second line keeps", {{72, 700, 400}, {90, 686, 400}, {72, 672, 400}}, {0}},
      {"an indent from the third line", {{72, 700, 400}, {72, 686, 400}, {90, 672, 400}, {72, 658, 400}}, {0, 2}},
      {"an indent within 2 % keeps", {{72, 700, 400}, {72, 686, 400}, {79, 672, 400}}, {0}},
      {"a font change", {{72, 700, 400}, {72, 686, 400, 2}, {72, 672, 400, 2}}, {0, 1}},
      {"a size change", {{72, 700, 400}, {72, 686, 400, 1, 10}, {72, 672, 400, 1, 12}}, {0, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(paragraphStarts(c.lines), c.starts) << c.name;
}

TEST_F(SroTest, NoIndentFlagOnThePreviousLineSuppressesTheIndentRule) {
  std::vector<Line> lines = {{72, 700, 400}, {72, 686, 400}, {90, 672, 400}};
  lines[1].lastFlags = kQormWordLineEnd | kQormWordNoIndentRule;
  EXPECT_EQ(paragraphStarts(lines), std::vector<int>{0});
}

TEST_F(SroTest, AHostRaiseWhileReadingKeepsTheLineAndTheMeasures) {
  // A font change on line 2 is not seen when the styles cannot be read.
  std::vector<Line> lines = {{72, 700, 400}, {72, 686, 400}, {72, 672, 400, 2}, {72, 658, 400, 2}};
  EXPECT_EQ(paragraphStarts(lines), (std::vector<int>{0, 2}));
  EXPECT_EQ(paragraphStarts(lines, 2, kQormSroReadNothing), std::vector<int>{0});
  // The gap rule still fires when the raise came after the gap.
  std::vector<Line> gapped = {{72, 700, 400}, {72, 686, 400}, {72, 660, 400}};
  EXPECT_EQ(paragraphStarts(gapped, 2, kQormSroReadGap), (std::vector<int>{0, 2}));
  // Measures left as they were: the gap of line 1 still rules line 3.
  std::vector<Line> kept = {{72, 700, 400}, {72, 686, 400}, {72, 666, 400}, {72, 646, 400}};
  EXPECT_EQ(paragraphStarts(kept), (std::vector<int>{0, 2}));
  EXPECT_EQ(paragraphStarts(kept, 2, kQormSroReadNothing), (std::vector<int>{0, 3}));
}

TEST_F(SroTest, UnreadableFlagsSkipTheStyleRule) {
  QormSroMeasures m;
  QormSroLineFacts f;
  f.prevFont = 1;
  f.curFont = 2;
  f.flagsRead = false;
  f.g = F(14);
  f.curLeft = F(72);
  EXPECT_FALSE(QormSroBreakTest(f, m));
  EXPECT_EQ(m.gap, 0);
  EXPECT_EQ(m.left, 0);
}

TEST_F(SroTest, LineEndsComeFromTheFlagAndTrailingWordsBelongToNoLine) {
  std::vector<uint16_t> flags = {0, 0, kQormWordLineEnd, 0, kQormWordLineEnd | 0x0800, 0, 0};
  QormSroLineEnds ends = QormSroFindLineEnds(static_cast<int32_t>(flags.size()), [&](int32_t i) { return flags[i]; });
  EXPECT_EQ(std::vector<int32_t>(ends.begin(), ends.end()), (std::vector<int32_t>{2, 4}));
  std::vector<std::pair<int32_t, int32_t>> lines;
  QormSroParagraphs(
      ends, [](int32_t, int32_t, int32_t, int32_t) { return QormSroLineFacts{}; },
      [&](int32_t a, int32_t b, bool) { lines.push_back({a, b}); });
  EXPECT_EQ(lines, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {3, 4}}));

  QormSroLineEnds none = QormSroFindLineEnds(3, [](int32_t) -> uint16_t { return 0x0800; });
  int calls = 0;
  QormSroParagraphs(
      none, [](int32_t, int32_t, int32_t, int32_t) { return QormSroLineFacts{}; },
      [&](int32_t, int32_t, bool) { ++calls; });
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(QormSroFindLineEnds(0, [](int32_t) -> uint16_t { return kQormWordLineEnd; }).empty());
}

TEST_F(SroTest, LinkWordWalk) {
  // Four words on a line, 40 pt wide with 10 pt gaps.
  std::vector<BTFixedRect> words;
  for (int i = 0; i < 4; ++i) words.push_back(rect(72 + 50 * i, 700, 112 + 50 * i, 712));
  struct Case {
    const char* name;
    BTFixedRect link;
    int32_t first, end;
  };
  const std::vector<Case> cases = {
      {"two middle words", rect(120, 698, 215, 714), 1, 3},
      {"all words", rect(70, 698, 240, 714), 0, 4},
      {"over nothing", rect(300, 600, 400, 640), -1, -1},
      {"a sliver of one word", rect(108, 698, 115, 714), 0, 1},  // covers more than 40 % of the link
  };
  for (const Case& c : cases) {
    int32_t first = 0, end = 0;
    bool picked = QormSroLinkWordRun(words, c.link, first, end);
    EXPECT_EQ(picked, c.first != -1) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    if (picked) {
      EXPECT_EQ(end, c.end) << c.name;
    }
  }
}

TEST_F(SroTest, LargeAreasAreComparedExactly) {
  // A 100 x 20 pt word lying 30 % inside a 200 x 12 pt link: the overlap is
  // 30 x 12 = 360, below 40 % of the word (800) and of the link (960).
  // Saturated 16.16 areas (all above 32,767 once multiplied by 40) would
  // compare equal-ish and pick it.
  std::vector<BTFixedRect> word = {rect(100, 500, 200, 520)};
  BTFixedRect link = rect(170, 504, 370, 516);
  int32_t first = 0, end = 0;
  EXPECT_FALSE(QormSroLinkWordRun(word, link, first, end));
  // A truly covered large word is picked.
  std::vector<BTFixedRect> big = {rect(0, 0, 300, 300)};
  EXPECT_TRUE(QormSroLinkWordRun(big, rect(-1, -1, 301, 301), first, end));
  EXPECT_TRUE(QormRectAreaExceeds(rect(0, 0, 300, 300), 10, rect(0, 0, 900, 300), 3));
  EXPECT_FALSE(QormRectAreaExceeds(rect(0, 0, 300, 300), 10, rect(0, 0, 1000, 300), 3));
}

TEST_F(SroTest, LinksWithEqualTopsAreBothPlacedInPageOrder) {
  std::vector<BTFixedRect> links = {rect(0, 690, 10, 712), rect(0, 500, 10, 520), rect(50, 695, 60, 712),
                                    rect(0, 100, 10, 120)};
  EXPECT_EQ(QormSroLinkOrder(links), (std::vector<size_t>{3, 1, 0, 2}));
}

}  // namespace
