// Text selections (PDModel 224, 226, 228, 229, 392; CoreTool 248, 276).
#include <algorithm>
#include <memory>
#include <set>

#include "host/Host.h"
#include "host/content/Words.h"
#include "host/docs/HostDoc.h"
#include "host/select/HostTextSelect.h"

namespace host {
namespace textselect {
namespace {

// Keeps text selections as owned records behind opaque pointers, with a set of the live ones that
// is consulted before a pointer is read. A selection is made from a page's words: the wanted words
// become indices, rangesOfWords folds these into ranges, and make stores them as a single segment.
// Joining moves the segments of one selection to the end of another and uses up the first. The
// slots that read a page or a range see only the front segment, while segments and describe give
// the whole list.
struct Selection {
  PDDoc* doc = nullptr;
  int16_t param = 0;
  std::vector<Segment> segments;
};

struct State {
  std::set<Selection*> live;
};
State& st() {
  static State s;
  return s;
}

// Looks the address up in the live set before anything is read through it, so a null or destroyed
// selection raises.
Selection* of(PDTextSelect* sel) {
  Selection* s = reinterpret_cast<Selection*>(sel);
  if (!s || !st().live.count(s)) throw Raise{kPDErrBadSelection};
  return s;
}

// 224, 229 and 228 answer for the first segment.
const Segment& first(PDTextSelect* sel) {
  Selection* s = of(sel);
  if (s->segments.empty()) throw Raise{kPDErrBadSelection};
  return s->segments.front();
}

int32_t tsGetPage(PDTextSelect* sel) { return first(sel).page; }
int32_t tsGetNumRanges(PDTextSelect* sel) { return static_cast<int32_t>(first(sel).ranges.size()); }
void tsGetRange(PDTextSelect* sel, int32_t index, PDTextSelectRange* out) {
  const Segment& seg = first(sel);
  if (!out) throw Raise{kHostErrBadArgument};
  if (index < 0 || static_cast<size_t>(index) >= seg.ranges.size()) throw Raise{kHostErrRange};
  *out = seg.ranges[static_cast<size_t>(index)];
}
int16_t tsGetParam(PDTextSelect* sel) { return of(sel)->param; }

// sel2 is taken over even when the join is refused, so that it never leaks.
void tsJoin(PDTextSelect* sel, PDTextSelect* sel2) {
  Selection* b = of(sel2);
  // Tested before anything is destroyed: joining a selection to itself would otherwise end by
  // freeing the one the caller keeps.
  if (reinterpret_cast<Selection*>(sel) == b) throw Raise{kHostErrBadArgument};
  Selection* a = nullptr;
  try {
    a = of(sel);
  } catch (...) {
    destroy(sel2);
    throw;
  }
  for (Segment& seg : b->segments) {
    // Only the last segment is compared, so join order is kept: pages 1, 2 and then 1 again stay
    // three segments. Ranges for the same page are appended as they come, neither sorted nor
    // merged.
    if (!a->segments.empty() && a->segments.back().page == seg.page) {
      auto& r = a->segments.back().ranges;
      r.insert(r.end(), seg.ranges.begin(), seg.ranges.end());
    } else {
      a->segments.push_back(std::move(seg));
    }
  }
  destroy(sel2);
}

// The length callback for rangesOfWords; the index must lie within the word list passed as the
// context.
int32_t lengthAt(void* words, int32_t i) {
  return (*static_cast<std::vector<content::PageWordInfo>*>(words))[static_cast<size_t>(i)].length;
}

// Entries match the low 16 bits of the words' positions, scanning on from
// the last match, so pages past 64 KB of text resolve in word order. The
// host takes the entries over.
PDTextSelect* tsCreatePageHilite(PDPage* page, HiliteEntry* entries, int32_t count) {
  // Copied before the caller's array is freed, so the array is released even if a later page
  // look-up raises.
  std::vector<HiliteEntry> wanted;
  if (entries && count > 0) wanted.assign(entries, entries + count);
  host::free(entries);
  PDDoc* doc = docs::pageDoc(page);
  int pageNum = docs::pageIndex(page);
  std::vector<content::PageWordInfo> words = content::visiblePageWords(doc, pageNum);
  std::vector<int32_t> picked;
  // Where the next scan starts. Words at 10 and 65546 share the low bits 10, so two entries of 10
  // pick the first word and then the second. The modulo wraps to the page's start, and an entry
  // that matches nothing is skipped without moving this.
  size_t at = 0;
  for (const HiliteEntry& entry : wanted) {
    for (size_t k = 0; k < words.size(); ++k) {
      size_t i = (at + k) % words.size();
      if ((words[i].position & 0xFFFF) == entry.position) {
        picked.push_back(static_cast<int32_t>(i));
        at = i + 1;
        break;
      }
    }
  }
  return make(doc, pageNum, 0, rangesOfWords(picked, lengthAt, &words));
}

// Words of a held list of the page, with the parameter of the first word's
// finder; the array stays the caller's.
PDTextSelect* tsCreateWordHilite(PDPage* page, PDWord** array, int32_t count) {
  PDDoc* doc = docs::pageDoc(page);
  int pageNum = docs::pageIndex(page);
  std::vector<int32_t> picked;
  int16_t param = 0;
  for (int32_t i = 0; array && i < count; ++i) {
    PDDoc* wd = nullptr;
    int wp = -1;
    int32_t index = -1;
    int16_t p = 0;
    // One word that is no longer held, or belongs to another document or page, refuses the whole
    // call before a selection is made.
    if (!content::heldWordIndex(array[i], &wd, &wp, &index, &p) || wd != doc || wp != pageNum)
      throw Raise{kPDErrWordElsewhere};
    if (i == 0) param = p;
    picked.push_back(index);
  }
  std::vector<content::PageWordInfo> words = content::visiblePageWords(doc, pageNum);
  // Keeps lengthAt within the list. A negative index becomes a huge size_t and is refused by the
  // same test.
  for (int32_t i : picked)
    if (static_cast<size_t>(i) >= words.size()) throw Raise{kPDErrWordElsewhere};
  return make(doc, pageNum, param, rangesOfWords(picked, lengthAt, &words));
}

void registerTextSelectSlots() {
  HOST_SLOT(PDTextSelectCreatePageHilite, tsCreatePageHilite);
  HOST_SLOT(PDTextSelectCreateWordHilite, tsCreateWordHilite);
  HOST_SLOT(PDTextSelectGetPage, tsGetPage);
  HOST_SLOT(PDTextSelectGetNumRanges, tsGetNumRanges);
  HOST_SLOT(PDTextSelectGetRange, tsGetRange);
  HOST_SLOT(CTTextSelectGetWordFinderParam, tsGetParam);
  HOST_SLOT(CTTextSelectJoin, tsJoin);
}

void resetTextSelect() {
  for (Selection* s : st().live) delete s;
  st().live.clear();
}

HOST_AREA("textselect", registerTextSelectSlots, resetTextSelect);

}  // namespace

// Registers the new record as live; it stays so until destroy, a join that takes it over, or a
// reset. Empty ranges still give one segment, so its page can be read and its range count is 0.
PDTextSelect* make(PDDoc* doc, int32_t page, int16_t param, const std::vector<PDTextSelectRange>& ranges) {
  auto s = std::make_unique<Selection>();
  s->doc = doc;
  s->param = param;
  s->segments.push_back(Segment{page, ranges});
  Selection* raw = s.release();
  st().live.insert(raw);
  return reinterpret_cast<PDTextSelect*>(raw);
}

std::vector<Segment> segments(PDTextSelect* sel) { return of(sel)->segments; }
PDDoc* docOf(PDTextSelect* sel) { return of(sel)->doc; }

// Page 2 with words 3 to 5 and offsets 0 and 4 reads "2: 3-5(0,4)".
std::string describe(PDTextSelect* sel) {
  std::string out;
  for (const Segment& seg : of(sel)->segments) {
    if (!out.empty()) out += " | ";
    out += std::to_string(seg.page) + ":";
    for (const PDTextSelectRange& r : seg.ranges)
      out += " " + std::to_string(r.firstWord) + "-" + std::to_string(r.lastWord) + "(" +
             std::to_string(r.firstOffset) + "," + std::to_string(r.lastOffset) + ")";
  }
  return out;
}

void destroy(PDTextSelect* sel) {
  Selection* s = reinterpret_cast<Selection*>(sel);
  // Erasing first makes a second destroy, or one of null, do nothing.
  if (st().live.erase(s)) delete s;
}

long live() { return static_cast<long>(st().live.size()); }

// For {5, 3, 4, 4, 9} the sorted list is 3, 4, 5, 9, giving the ranges 3-5 and 9-9. The repeat has
// to go first, as a second 4 would not follow on from 4 and would open a new range. The end offset
// is the length of the range's last word.
std::vector<PDTextSelectRange> rangesOfWords(std::vector<int32_t> indices, int32_t (*lengthOf)(void*, int32_t),
                                             void* context) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  std::vector<PDTextSelectRange> out;
  for (int32_t i : indices) {
    if (!out.empty() && out.back().lastWord + 1 == i) {
      out.back().lastWord = i;
      out.back().lastOffset = lengthOf(context, i);
    } else {
      out.push_back(PDTextSelectRange{i, i, 0, lengthOf(context, i)});
    }
  }
  return out;
}

}  // namespace textselect
}  // namespace host
