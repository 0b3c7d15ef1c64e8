/*
 * Finds line ends, paragraph starts, the words under a link and the order of links by computing on
 * its arguments alone. The paragraph walk asks its caller for the facts of two neighbouring lines,
 * passes them to the break test and hands each line back with the answer. The measures it keeps
 * between lines last for one paragraph.
 */
#include "tasks/QormSro.h"

#include <algorithm>
#include <cstdlib>

#include "hft/VellSupport.h"

namespace {
constexpr BTFixed kQuarter = 0x4000;     // 0.25: a gap above 1.25 times the last one breaks
constexpr BTFixed kIndentShare = 0x51F;  // 2 % of the widest line

// Width times height in 2^-32 units: exact for every 16.16 rectangle.
__int128 exactArea(const BTFixedRect& r) {
  // A side can reach 2^32 - 1, so the product may need 64 bits; the absolute value lets swapped
  // corners give the same area.
  int64_t w = std::llabs(static_cast<int64_t>(r.right) - r.left);
  int64_t h = std::llabs(static_cast<int64_t>(r.top) - r.bottom);
  return static_cast<__int128>(w) * h;
}

bool intersect(const BTFixedRect& a, const BTFixedRect& b, BTFixedRect& out) {
  out.left = std::max(std::min(a.left, a.right), std::min(b.left, b.right));
  out.right = std::min(std::max(a.left, a.right), std::max(b.left, b.right));
  out.bottom = std::max(std::min(a.bottom, a.top), std::min(b.bottom, b.top));
  out.top = std::min(std::max(a.bottom, a.top), std::max(b.bottom, b.top));
  return out.left < out.right && out.bottom < out.top;
}
}  // namespace

bool QormRectAreaExceeds(const BTFixedRect& a, int64_t num, const BTFixedRect& b, int64_t den) {
  return exactArea(a) * num > exactArea(b) * den;
}

bool QormSroBreakTest(const QormSroLineFacts& f, QormSroMeasures& m) {
  bool brk = false;
  if (f.reached >= kQormSroReadGap && m.gap != 0) {
    // With a gap of 12, a step of 14 leaves 14 - 3 = 11 and stays, while 16 leaves 13 and breaks.
    // A gap of 0 means none is known yet, so a paragraph's second line cannot break here.
    int64_t excess = static_cast<int64_t>(f.g) - VSFixedMul(m.gap, kQuarter);
    if (excess > m.gap) brk = true;
  }
  // A raise while reading ends the test with what it had; the measures stay.
  if (f.reached < kQormSroReadAll) return brk;
  m.width = std::max(m.width, f.prevWidth);
  uint16_t flags = f.flagsRead ? f.prevLastFlags : 0;
  if (!brk && !(flags & kQormWordNoIndentRule) && m.left != 0) {
    // With left 72 and width 400 the allowance is about 8, so a line at 79 stays and one at 81
    // breaks. The paragraph's own first line never enters left, so its indent does not count.
    if (static_cast<int64_t>(m.left) + VSFixedMul(m.width, kIndentShare) < f.curLeft) brk = true;
  }
  // Unreadable flags skip the style rule and the update of the measures.
  if (!f.flagsRead) return brk;
  if (!brk && (f.curFont != f.prevFont || f.curSize != f.prevSize)) brk = true;
  m.left = m.left == 0 ? f.curLeft : std::min(m.left, f.curLeft);
  m.gap = f.g;
  return brk;
}

QormSroLineEnds QormSroFindLineEnds(int32_t count, const std::function<uint16_t(int32_t)>& flagsOf) {
  QormSroLineEnds ends;
  for (int32_t i = 0; i < count; ++i)
    if (flagsOf(i) & kQormWordLineEnd) ends.push_back(i);
  return ends;
}

void QormSroParagraphs(const QormSroLineEnds& ends,
                       const std::function<QormSroLineFacts(int32_t, int32_t, int32_t, int32_t)>& facts,
                       const std::function<void(int32_t, int32_t, bool)>& addLine) {
  if (ends.empty()) return;
  QormSroMeasures m;
  int32_t prevFirst = 0;
  int32_t prevLast = ends[0];
  addLine(prevFirst, prevLast, true);
  for (size_t k = 1; k < ends.size(); ++k) {
    int32_t first = prevLast + 1;
    int32_t last = ends[k];
    bool brk = QormSroBreakTest(facts(prevFirst, prevLast, first, last), m);
    if (brk) m = QormSroMeasures{};
    addLine(first, last, brk);
    prevFirst = first;
    prevLast = last;
  }
}

bool QormSroLinkWordRun(const std::vector<BTFixedRect>& items, const BTFixedRect& link, int32_t& first, int32_t& end) {
  first = -1;
  end = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    bool inside = false;
    BTFixedRect cut;
    if (intersect(items[i], link, cut)) {
      int32_t at = static_cast<int32_t>(i);
      // More than 40 % of the item must be covered: 41 of 100 gives 4100 > 4000, exactly 40 does
      // not. The run holds adjacent items only, since the first miss after it ends the loop.
      if (QormRectAreaExceeds(cut, 100, items[i], 40)) {
        inside = true;
        if (first == -1) {
          first = at;
          end = at + 1;
        } else {
          ++end;
        }
      } else if (QormRectAreaExceeds(cut, 100, link, 40)) {
        // This item alone becomes the result, in place of any run so far, and as inside stays
        // false the loop ends here.
        first = at;
        end = at + 1;
      }
    }
    if (!inside && end != -1) break;
  }
  return first != -1;
}

std::vector<size_t> QormSroLinkOrder(const std::vector<BTFixedRect>& links) {
  std::vector<size_t> order(links.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Tops of 700, 650 and 700 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return links[a].top < links[b].top; });
  return order;
}
