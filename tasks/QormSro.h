// The reading order of a page's words: lines from the host's line-end flag,
// paragraphs from three tests (a jump in line spacing, an indented start, a
// change of font or size), and the run of a paragraph's words that lies
// under a link annotation. The engine feeds these from the word finder; the
// rules themselves see only numbers, so they are tried on made-up word lists.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "QormTypes.h"
#include "foundation/miMemory.h"

// Word flags of the host that the reading order reads.
enum : uint16_t {
  kQormWordLineEnd = 0x8000,
  kQormWordNoIndentRule = 0x0040,
};

// What the break test reads of two neighbouring lines, in the order it reads
// them inside one host frame; `reached` tells how far the reads got before
// the host raised (kQormSroReadAll when none did).
enum QormSroReadStage : int32_t {
  kQormSroReadNothing = 0,
  kQormSroReadStyles = 1,  // fonts and sizes of both words
  kQormSroReadGap = 2,     // g
  kQormSroReadLeft = 3,    // the current line's left edge
  kQormSroReadAll = 4,     // the previous line's width too
};

struct QormSroLineFacts {
  int32_t reached = kQormSroReadAll;
  uintptr_t curFont = 0;  // the current line's first word; 0 without a style
  uintptr_t prevFont = 0;  // the previous line's last word
  BTFixed curSize = 0;
  BTFixed prevSize = 0;
  BTFixed g = 0;          // bottom of the previous line's first word minus the current one's
  BTFixed curLeft = 0;    // smaller h of the current first word's left corners
  BTFixed prevWidth = 0;  // right of the previous line's last quad minus its left
  bool flagsRead = true;  // the previous line's last word's flags could be read
  uint16_t prevLastFlags = 0;
};

// A paragraph's three measures, 0 at its start.
struct QormSroMeasures {
  BTFixed gap = 0;
  BTFixed left = 0;
  BTFixed width = 0;
};

// True when the current line starts a new paragraph. Updates the measures as
// the paragraph grows; the caller sets them to 0 on a break.
bool QormSroBreakTest(const QormSroLineFacts& facts, QormSroMeasures& measures);

// Indices of the words that end a line, in word order.
typedef std::vector<int32_t, CmiAllocator<int32_t>> QormSroLineEnds;
QormSroLineEnds QormSroFindLineEnds(int32_t count, const std::function<uint16_t(int32_t)>& flagsOf);

// Walks the lines of the line ends: words 0 to the first end, then from one
// past each end to the next. `facts` reads two lines (previous first, last,
// current first, last); `addLine` receives each line with whether it starts
// a paragraph (the first line always does). Words after the last end belong
// to no line.
void QormSroParagraphs(const QormSroLineEnds& ends,
                       const std::function<QormSroLineFacts(int32_t, int32_t, int32_t, int32_t)>& facts,
                       const std::function<void(int32_t, int32_t, bool)>& addLine);

// The run of items (their rectangles, in order) that lies under a link:
// items more than 40 % inside the link, or one item covering more than 40 %
// of it. Areas are compared exactly, so large rectangles do not saturate.
// Answers false when no item is picked.
bool QormSroLinkWordRun(const std::vector<BTFixedRect>& items, const BTFixedRect& link, int32_t& first, int32_t& end);

// Exact area comparisons: area(a) * num > area(b) * den.
bool QormRectAreaExceeds(const BTFixedRect& a, int64_t num, const BTFixedRect& b, int64_t den);

// Links are placed in ascending order of their rectangle's top; equal tops
// keep the page's annotation order. Answers the order as indices.
std::vector<size_t> QormSroLinkOrder(const std::vector<BTFixedRect>& links);
