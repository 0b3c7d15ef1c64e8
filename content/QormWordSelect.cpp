/*
 * Turns document nodes into host text selections, either from a list of text nodes or from a range
 * between two nodes. A node list becomes hilite entries built from the words' character offsets,
 * all on one page. A range is walked in document order: the walk keeps its position in a state
 * shared with the builder, and the builder matches each text run to the page's words by geometry
 * and decides from that state which words fall inside. Chosen words collect per page and are
 * flushed into one growing selection, so the page's word list has to be set before runs are
 * matched, and the final flush comes when the selection is fetched.
 */
#include "content/QormWordSelect.h"

#include <algorithm>
#include <new>
#include <vector>

#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormText.h"
#include "dom/QormTraversal.h"
#include "foundation/CErr.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/HostFrame.h"
#include "hft/CoreTool.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "tasks/QormPage.h"

namespace {

// The word's quads in page space; a host error ends the list.
std::vector<BTFixedQuad> wordQuads(PDWord* word) {
  // An error while counting leaves this empty, while one at a later quad keeps those already read,
  // so callers must cope with an empty or partial list.
  std::vector<BTFixedQuad> quads;
  int16_t n = 0;
  inHostFrame([&] { n = PDWordGetNumQuads(word); });
  if (n > 0) quads.reserve(static_cast<size_t>(n));
  for (int16_t i = 0; i < n; ++i) {
    BTFixedQuad q{};
    if (!inHostFrame([&] { PDWordGetNthQuad(word, i, &q); })) break;
    quads.push_back(q);
  }
  return quads;
}

bool between(BTFixed v, BTFixed low, BTFixed high) { return v >= low && v <= high; }

template <class T>
T* hostArray(size_t count) {
  // The block comes from the host's allocator because it is handed to host calls. A count of zero
  // throws just as a failed allocation does, so callers rule out empty input first.
  void* block = count ? VSMalloc(count * sizeof(T)) : nullptr;
  if (!block) throw std::bad_alloc();
  return static_cast<T*>(block);
}

}  // namespace

// ---- words ---------------------------------------------------------------------

SpeedWord::SpeedWord(PDWord* word) : m_word(word) {
  // The vertical extent is cached here so that sorting and the first overlap test need no host
  // calls. The bottom is taken from the first quad alone, the top from the highest quad.
  std::vector<BTFixedQuad> quads = wordQuads(word);
  for (size_t i = 0; i < quads.size(); ++i) {
    BTFixedRect r{};
    FixedQuadToEnclosingRect(quads[i], r);
    if (i == 0) m_bottom = r.bottom;
    if (r.top > m_top) m_top = r.top;
  }
}

// Tests whether two vertical extents touch, ends included. All four checks are needed: with a word
// from 10 to 20 and a rect from 12 to 18, neither word edge lies in the rect, but the rect's top
// lies in the word.
bool SpeedWord::closeToTextItem(QORMCntTextItem*, const BTFixedRect* rect) const {
  return between(m_top, rect->bottom, rect->top) || between(m_bottom, rect->bottom, rect->top) ||
         between(rect->top, m_bottom, m_top) || between(rect->bottom, m_bottom, m_top);
}

// The cheap vertical test runs first because fetching quads calls the host. After that a single
// glyph is enough: it must overlap one of the word's quads and have more than nine tenths of its
// area inside the rect enclosing the whole word.
bool SpeedWord::overlapsTextItem(QORMCntTextItem* item, const QuadVector* quads, const BTFixedRect* rect) const {
  if (!closeToTextItem(item, rect)) return false;
  std::vector<BTFixedQuad> mine = wordQuads(m_word);
  if (mine.empty()) return false;
  BTFixedQuadVector all;
  for (const BTFixedQuad& q : mine) all.push_back(q);
  BTFixedRect whole = FixedQuadVectorToEnclosingRect(all);
  for (const BTFixedQuad& q : *quads) {
    BTFixedRect glyph{};
    FixedQuadToEnclosingRect(q, glyph);
    BTFixed glyphArea = FixedRectArea(glyph);
    // A glyph without area lies inside nothing.
    if (glyphArea <= 0) continue;
    for (const BTFixedQuad& w : mine) {
      if (!FixedQuadOverlap(w, q)) continue;
      BTFixedRect inside{};
      FixedRectIntersect(whole, glyph, inside);
      BTFixed ratio = VSFixedDiv(FixedRectArea(inside), glyphArea);
      // The ratio is 16.16 fixed point, so 62259 becomes about 0.95 and passes.
      if (static_cast<float>(ratio / 65536.0) > 0.9f) return true;
      // The ratio is measured against the whole word's rect, so another quad of the same word
      // would give the same answer for this glyph.
      break;
    }
  }
  return false;
}

// Counts characters, not bytes, by following the host's byte steps: four bytes with steps 1, 2 and
// 1 count as three. The offsets in processWord are measured in this unit.
uint32_t SpeedWord::getWordLength() const {
  uint32_t count = 0;
  PDWord* word = m_word;
  inHostFrame([&] {
    uint32_t n = static_cast<uint32_t>(PDWordGetLength(word)) & 0xFF;
    for (uint32_t i = 0; i < n;) {
      int32_t step = 0;
      PDWordGetByteOffset(word, static_cast<int32_t>(i), &step, nullptr);
      ++count;
      // A host that answers no step must still move on.
      i += step < 1 ? 1u : static_cast<uint32_t>(step);
    }
  });
  return count;
}

// ---- the builder ---------------------------------------------------------------

void WordSelectBuilder::setPageWordList(long page) {
  // Asking for the current page again keeps the list and its taken marks, so several runs of one
  // page share them.
  if (page == m_pageNum) return;
  // Pending words belong to the old page, and flushWords opens the page named by m_pageNum, so
  // this has to happen before that number changes.
  flushWords();
  m_pageWords.clear();
  m_taken.clear();
  m_tallest = 0;
  QORMPage* node = m_document ? m_document->getDomPage(page, nullptr) : nullptr;
  if (node) {
    auto* words = static_cast<QORMText*>(node->getWordList());
    unsigned long n = words ? words->getNumWords() : 0;
    m_pageWords.reserve(n);
    for (unsigned long k = 0; k < n; ++k)
      if (PDWord* w = words->getNthWord(k, true)) m_pageWords.emplace_back(w);
    // Stable: words of one line keep their order.
    std::stable_sort(m_pageWords.begin(), m_pageWords.end(),
                     [](const SpeedWord& a, const SpeedWord& b) { return a.m_top > b.m_top; });
    // Widened to 64 bits so that the difference of two fixed values cannot overflow.
    for (const SpeedWord& w : m_pageWords)
      m_tallest = std::max<int64_t>(m_tallest, static_cast<int64_t>(w.m_top) - w.m_bottom);
    m_taken.assign(m_pageWords.size(), 0);
  }
  // Set even when no page node was found; the list is then empty and runs on that page match
  // nothing.
  m_pageNum = static_cast<int32_t>(page);
}

bool WordSelectBuilder::findWordsForTextRun(QORMCntTextItem* item, SpeedWordList& out) {
  BTFixedRect run = item->getRect();
  QuadVector quads;
  item->getQuads(quads, -1);
  BTFixedQuadVector copy;
  for (const BTFixedQuad& q : quads) copy.push_back(q);
  BTFixedRect glyphs = FixedQuadVectorToEnclosingRect(copy);
  // A word whose top lies above this reaches below it with no part of it:
  // it cannot come near the run.
  int64_t highest = std::max<int64_t>(run.top, glyphs.top) + m_tallest;
  // The list is sorted by falling top, so this finds the first word low enough to matter. With a
  // run top of 100 and a tallest word of 12, words with tops above 112 are skipped.
  auto from = std::lower_bound(m_pageWords.begin(), m_pageWords.end(), highest,
                               [](const SpeedWord& w, int64_t top) { return w.m_top > top; });
  bool moved = false;
  for (size_t i = static_cast<size_t>(from - m_pageWords.begin()); i < m_pageWords.size(); ++i) {
    const SpeedWord& w = m_pageWords[i];
    // Tops only fall from here on, so no later word can reach up to the run.
    if (w.m_top < run.bottom) break;
    // A word goes to the first run that claims it, even if it is not selected afterwards. That
    // keeps a word spread over several runs from being counted or added twice.
    if (m_taken[i] || !w.overlapsTextItem(item, &quads, &glyphs)) continue;
    out.push_back(w);
    m_taken[i] = 1;
    moved = true;
  }
  return moved;
}

// Decides by word index when both word bounds are set, otherwise by character offset. The start
// bound applies only while atStart holds and the end bound only once endReached does; words
// between the two parts are all taken. The end is exclusive: with both flags set, bounds 2 and 5
// select words 2, 3 and 4.
bool WordSelectBuilder::processWord(SpeedWord* word, long page) {
  WordSelectBuilderState& s = *m_state;
  bool selected = false;
  if (s.startWord != -1 && s.endWord != -1) {
    int32_t c = s.wordCounter;
    if (s.atStart && !s.endReached)
      selected = c >= s.startWord;
    else if (s.atStart && s.endReached)
      selected = c >= s.startWord && c < s.endWord;
    else if (!s.atStart && !s.endReached)
      selected = true;
    else
      selected = c < s.endWord;
    ++s.wordCounter;
  } else {
    int64_t c = s.charCounter;
    if (!s.atStart && !s.endReached) {
      selected = true;
    } else {
      // A word is taken whole if the range touches it. With offsets 6 to 9 and two five-letter
      // words, the first spans 0 to 5 and is left out; the second starts at 6, after one place for
      // the separator, and is selected.
      int64_t len = word->getWordLength();
      if (s.atStart && !s.endReached)
        selected = s.startOffset < c + len;
      else if (s.atStart)
        selected = s.startOffset < c + len && c < s.endOffset;
      else
        selected = c < s.endOffset;
      int64_t next = c + len + 1;
      s.charCounter = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    }
  }
  if (selected) addWord(word, page);
  return selected;
}

void WordSelectBuilder::addWord(SpeedWord* word, long page) {
  // A batch must hold words of one page only, since it is turned into a hilite on a single page.
  if (page != m_pageNum) {
    flushWords();
    m_pageNum = static_cast<int32_t>(page);
  }
  m_words.push_back(*word);
}

void WordSelectBuilder::flushWords() {
  if (m_words.empty()) return;
  size_t n = m_words.size();
  CSmartPDPage holder(m_document ? static_cast<PDDoc*>(*m_document) : nullptr, m_pageNum);
  PDWord** array = hostArray<PDWord*>(n);
  size_t i = 0;
  for (const SpeedWord& w : m_words) array[i++] = w.m_word;
  // Cleared before the host is called, so a failed batch is not tried again by a later flush.
  m_words.clear();
  PDPage* page = holder;
  PDTextSelect* into = m_select;
  PDTextSelect* made = nullptr;
  HostErrorCode code = 0;
  // In a frame of its own, so that a refusal leaves as an exception that
  // every object on the way cleans up after.
  bool ok = inHostFrame(
      [&] {
        made = PDTextSelectCreateWordHilite(page, array, static_cast<int32_t>(n));
        if (into) CTTextSelectJoin(into, made);
      },
      &code);
  // The array remains ours after this host call and is freed before the error is thrown. The first
  // batch becomes the selection itself; later ones are joined into it.
  VSFree(array);
  if (!ok) throw btraise_error(code);
  if (!into) m_select = made;
}

PDTextSelect* WordSelectBuilder::getSelect() {
  // The last page's words have no page change after them to flush them.
  flushWords();
  return m_select;
}

// ---- the handler's conversions -------------------------------------------------

PDTextSelect* QORMTextSelectionHandler::createTextSelection(QORMDocument* doc, QORMNodeList* list) {
  if (!list || !doc) return nullptr;
  long page = -1;
  bool pageKnown = false;
  std::vector<HiliteEntry> entries;
  for (QORMNode* node : list->m_nodes) {
    // Only text nodes count, and the first of them fixes the page; text nodes on other pages are
    // passed over, because the hilite covers one page.
    if (!node || node->getNodeType() != kQormTextNode) continue;
    auto* text = static_cast<QORMText*>(node);
    long pn = text->getPageNum();
    if (!pageKnown) {
      page = pn;
      pageKnown = true;
    } else if (pn != page) {
      continue;
    }
    unsigned long n = text->getNumWords();
    for (unsigned long k = 0; k < n; ++k) {
      PDWord* word = text->getNthWord(k, true);
      if (!word) continue;
      uint32_t position = 0;
      // One unreadable offset gives up the whole conversion instead of returning a selection with
      // gaps.
      if (!inHostFrame([&] { position = PDWordGetCharOffset(word); })) return nullptr;
      entries.push_back(HiliteEntry{static_cast<uint16_t>(position & 0xFFFF), 0});
    }
  }
  if (entries.empty()) return nullptr;
  CSmartPDPage holder;
  try {
    holder.AssignPage(static_cast<PDDoc*>(*doc), static_cast<int32_t>(page));
  } catch (const btraise_error&) {
    return nullptr;
  }
  HiliteEntry* array = hostArray<HiliteEntry>(entries.size());
  std::copy(entries.begin(), entries.end(), array);
  PDPage* pdPage = holder;
  PDTextSelect* sel = nullptr;
  auto count = static_cast<int32_t>(entries.size());
  // The host takes the entries over.
  if (!inHostFrame([&] { sel = PDTextSelectCreatePageHilite(pdPage, array, count); })) return nullptr;
  return sel;
}

PDTextSelect* QORMTextSelectionHandler::createTextSelection(QORMNode* start, long startOffset, QORMNode* end,
                                                            long endOffset) {
  // The word bounds keep their default of -1, which makes processWord go by character offsets.
  WordSelectBuilderState state;
  state.startOffset = static_cast<int32_t>(startOffset);
  state.endOffset = static_cast<int32_t>(endOffset);
  return createTextSelection(start, end, &state);
}

PDTextSelect* QORMTextSelectionHandler::createTextSelection(QORMNode* start, long startWord, long startOffset,
                                                            QORMNode* end, long endWord, long endOffset) {
  WordSelectBuilderState state;
  state.startWord = static_cast<int32_t>(startWord);
  state.endWord = static_cast<int32_t>(endWord);
  state.startOffset = static_cast<int32_t>(startOffset);
  state.endOffset = static_cast<int32_t>(endOffset);
  return createTextSelection(start, end, &state);
}

PDTextSelect* QORMTextSelectionHandler::createTextSelection(QORMNode* start, QORMNode* end,
                                                            WordSelectBuilderState* state) {
  if (!start || !end || !state) return nullptr;
  WordSelectBuilder builder(start->getOwnerDocument(), state);
  // Within one node an empty or backward range, such as offsets 4 to 4, selects nothing.
  if (start->isSameNode(end)) {
    if (state->startWord == -1 ? state->startOffset >= state->endOffset : state->startWord >= state->endWord)
      return nullptr;
  }
  QORMNode* common = nullptr;
  QORMNode* ref = nullptr;
  findCommonPosition(start, end, common, ref);
  if (!common) return nullptr;
  QORMNodeIterator it(common, new QORMNodeFilter(&miAllFilterProc, nullptr), kQormShowAll, true);
  for (QORMNode* x = it.nextNode(); x; x = it.nextNode()) {
    bool element = x->getNodeType() == kQormElementNode;
    // Both element checks come before the start and end tests, so a start or end that is itself an
    // element does not cancel its own flag. The next element closes the start's part, or ends the
    // walk once the end has been met.
    if (state->endReached && element) break;
    if (state->atStart && element) state->atStart = 0;
    if (x == start) {
      state->atStart = 1;
      state->started = 1;
    }
    if (x == end) {
      state->endReached = 1;
      // The end offset counts within the end node's own part.
      state->wordCounter = 0;
      state->charCounter = 0;
    }
    // Nodes ahead of the start are passed over, and only marked-content references lead to text
    // runs.
    if (!state->started || x->getNodeType() != kQormMCRefNode) continue;
    auto* mcref = static_cast<QORMMCRef*>(x);
    QORMCntContainer* container = mcref->getContainer();
    if (!container) continue;
    long pn = mcref->getPageNum();
    builder.setPageWordList(pn);
    QormTextItemList runs;
    collectTextItems(container, runs);
    for (QORMCntTextItem* run : runs) {
      SpeedWordList found;
      if (!builder.findWordsForTextRun(run, found)) continue;
      // Unselected words go through here as well, since processWord also advances the counters
      // that later words are compared with.
      for (SpeedWord& w : found) builder.processWord(&w, pn);
    }
  }
  return builder.getSelect();
}
