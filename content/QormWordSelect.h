// Nodes to a host text selection over a range: the page content of every
// marked-content reference in the range is matched, run by run, against the
// host's words of its page by geometry, and the words the range covers are
// handed to the host page by page.
#pragma once

#include <list>
#include <vector>

#include "content/QormTextSelect.h"
#include "foundation/miMemory.h"

class QORMCntTextItem;

// A host word with its vertical extent.
class SpeedWord {
 public:
  explicit SpeedWord(PDWord* word);
  bool closeToTextItem(QORMCntTextItem* item, const BTFixedRect* rect) const;
  bool overlapsTextItem(QORMCntTextItem* item, const QuadVector* quads, const BTFixedRect* rect) const;
  uint32_t getWordLength() const;

  PDWord* m_word;
  BTFixed m_top = 0;
  BTFixed m_bottom = 0;
};

typedef std::list<SpeedWord, CmiAllocator<SpeedWord>> SpeedWordList;

class WordSelectBuilder {
 public:
  WordSelectBuilder(QORMDocument* document, WordSelectBuilderState* state) : m_state(state), m_document(document) {}
  WordSelectBuilder(const WordSelectBuilder&) = delete;
  WordSelectBuilder& operator=(const WordSelectBuilder&) = delete;

  void setPageWordList(long page);
  bool findWordsForTextRun(QORMCntTextItem* item, SpeedWordList& out);
  bool processWord(SpeedWord* word, long page);
  void addWord(SpeedWord* word, long page);
  void flushWords();
  PDTextSelect* getSelect();

  WordSelectBuilderState* m_state;
  PDTextSelect* m_select = nullptr;
  SpeedWordList m_words;
  // The current page's words, highest first, each with a mark once a run
  // has taken it; the tallest word's height bounds where a run's words can
  // start in the list.
  std::vector<SpeedWord, CmiAllocator<SpeedWord>> m_pageWords;
  std::vector<uint8_t, CmiAllocator<uint8_t>> m_taken;
  int64_t m_tallest = 0;
  int32_t m_pageNum = -1;
  QORMDocument* m_document;
};
