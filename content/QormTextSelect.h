// Conversion between the host's text selections and nodes: a selection's
// text as the structure of a private model, as word-text nodes of the
// caller's model, and back from nodes (a node list, or a range between two
// nodes) to a host selection. A handler lives on the caller's stack for one
// conversion.
#pragma once

#include <list>
#include <map>

#include "dom/QormNode.h"
#include "foundation/miMemory.h"
#include "hft/PDTextSelect.h"

class QORMDocument;
class QORMPage;
class QORMCntText;
class QORMCntTextItem;
class QORMCntContainer;
struct QormConfigRec;
struct QormPrivConfigRec;

typedef std::list<QORMCntTextItem*, CmiAllocator<QORMCntTextItem*>> QormTextItemList;

// One byte range of the page's text, in the count of all its runs' bytes.
struct QORMMorph {
  uint32_t start;
  uint32_t length;
};

// The walk of a range conversion: where it is and what it counts.
struct WordSelectBuilderState {
  uint16_t endReached = 0;
  uint16_t atStart = 0;
  uint16_t started = 0;
  int32_t wordCounter = 0;
  int32_t charCounter = 0;
  int32_t startOffset = 0;
  int32_t endOffset = 0;
  int32_t startWord = -1;
  int32_t endWord = -1;
};

class QORMTextSelectionHandler {
 public:
  QORMTextSelectionHandler();
  ~QORMTextSelectionHandler();
  QORMTextSelectionHandler(const QORMTextSelectionHandler&) = delete;
  QORMTextSelectionHandler& operator=(const QORMTextSelectionHandler&) = delete;

  // The page root of the selected text in a model made for it, which the
  // handler keeps until it is destroyed or the caller takes it.
  QORMNode* acquireTextSelection(PDDoc* pdDoc, PDTextSelect* sel, QormConfigRec* cfg, QormPrivConfigRec* priv);
  // Hands the model over: the handler forgets it.
  QORMDocument* takeDocument();
  void insertArtifacts(QORMNode* pageRoot, QORMPage* page, QormTextItemList& items);
  static void findCommonPosition(QORMNode* a, QORMNode* b, QORMNode*& parent, QORMNode*& ref);
  QORMNodeList* convertSelectToDOM(QORMDocument* doc, PDTextSelect* sel);
  QORMNode* pageWordList(QORMPage& page);
  void acquireRunList(QORMPage& page, QormTextItemList& items);
  QORMCntTextItem* findByteIndex(QORMPage& page, unsigned long wordIndex, long pageNum);

  static int32_t miTextFilterProc(QORMNode* node, void* data);
  static int32_t miAllFilterProc(QORMNode* node, void* data);
  static void _RemoveAllUnselectedContent(QORMNode& contentRoot);
  // The text items below the root in content order, their texts' runs made
  // visible on the way.
  static void collectTextItems(QORMNode* root, QormTextItemList& items);

  // Nodes to a host selection (null when nothing is selected); the caller
  // owns the answer.
  PDTextSelect* createTextSelection(QORMDocument* doc, QORMNodeList* list);
  PDTextSelect* createTextSelection(QORMNode* start, long startOffset, QORMNode* end, long endOffset);
  PDTextSelect* createTextSelection(QORMNode* start, long startWord, long startOffset, QORMNode* end, long endWord,
                                    long endOffset);
  PDTextSelect* createTextSelection(QORMNode* start, QORMNode* end, WordSelectBuilderState* state);

  QORMDocument* m_document = nullptr;
  int32_t m_pageNum = -1;
  int32_t m_rangeCount = 0;
  int32_t m_wordIndex = 0;
  std::map<QORMCntText*, QORMCntContainer*, std::less<QORMCntText*>,
           CmiAllocator<std::pair<QORMCntText* const, QORMCntContainer*>>>
      m_textContainers;

 private:
  // The selection's page and range count, its words held by the finder.
  void readPage(PDDoc* pdDoc, PDTextSelect* sel, int16_t param);
  // The number of words of the selection's page.
  long pageWords(int16_t param);
  // Where the last byte walk met its first item: that item still starts at
  // that byte, so a later range from there on need not walk from the start.
  struct WalkMark {
    QormTextItemList::iterator item;
    uint64_t position = 0;
    bool set = false;
  };
  void convertRanges(PDTextSelect* sel, QormTextItemList& items, bool extLineEnds);
  void convertWord(PDWord* word, int32_t s, int32_t e, QormTextItemList& items, bool extLineEnds, WalkMark& mark);
  bool pruneAndMark(QormTextItemList& items, bool artifacts);
};
