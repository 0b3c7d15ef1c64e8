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

void tsJoin(PDTextSelect* sel, PDTextSelect* sel2) {
  Selection* a = of(sel);
  Selection* b = of(sel2);
  if (a == b) throw Raise{kHostErrBadArgument};
  for (Segment& seg : b->segments) {
    if (!a->segments.empty() && a->segments.back().page == seg.page) {
      auto& r = a->segments.back().ranges;
      r.insert(r.end(), seg.ranges.begin(), seg.ranges.end());
    } else {
      a->segments.push_back(std::move(seg));
    }
  }
  destroy(sel2);
}

int32_t lengthAt(void* words, int32_t i) {
  return (*static_cast<std::vector<content::PageWordInfo>*>(words))[static_cast<size_t>(i)].length;
}

// Entries match the low 16 bits of the words' positions, scanning on from
// the last match, so pages past 64 KB of text resolve in word order. The
// host takes the entries over.
PDTextSelect* tsCreatePageHilite(PDPage* page, HiliteEntry* entries, int32_t count) {
  PDDoc* doc = docs::pageDoc(page);
  int pageNum = docs::pageIndex(page);
  std::vector<content::PageWordInfo> words = content::visiblePageWords(doc, pageNum);
  std::vector<int32_t> picked;
  size_t at = 0;
  for (int32_t e = 0; entries && e < count; ++e) {
    for (size_t k = 0; k < words.size(); ++k) {
      size_t i = (at + k) % words.size();
      if ((words[i].position & 0xFFFF) == entries[e].position) {
        picked.push_back(static_cast<int32_t>(i));
        at = i + 1;
        break;
      }
    }
  }
  host::free(entries);
  return make(doc, pageNum, 0, rangesOfWords(picked, lengthAt, &words));
}

// Words of a held list of the page; the array stays the caller's.
PDTextSelect* tsCreateWordHilite(PDPage* page, PDWord** array, int32_t count) {
  PDDoc* doc = docs::pageDoc(page);
  int pageNum = docs::pageIndex(page);
  std::vector<int32_t> picked;
  for (int32_t i = 0; array && i < count; ++i) {
    PDDoc* wd = nullptr;
    int wp = -1;
    int32_t index = -1;
    if (!content::heldWordIndex(array[i], &wd, &wp, &index) || wd != doc || wp != pageNum)
      throw Raise{kPDErrWordElsewhere};
    picked.push_back(index);
  }
  std::vector<content::PageWordInfo> words = content::visiblePageWords(doc, pageNum);
  for (int32_t i : picked)
    if (static_cast<size_t>(i) >= words.size()) throw Raise{kPDErrWordElsewhere};
  return make(doc, pageNum, 0, rangesOfWords(picked, lengthAt, &words));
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

void destroy(PDTextSelect* sel) {
  Selection* s = reinterpret_cast<Selection*>(sel);
  if (st().live.erase(s)) delete s;
}

long live() { return static_cast<long>(st().live.size()); }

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
