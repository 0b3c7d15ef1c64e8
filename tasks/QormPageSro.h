// A page's structure from the reading order of its words: one paragraph
// node per block of lines under the page root, and with the links option
// the parts of paragraphs under a link annotation wrapped in "Link"
// elements. One phase per cycle of the task's provider.
#pragma once

#include "tasks/QormSro.h"
#include "tasks/QormTask.h"

class CWordFinder;
class QORMPage;
class QORMSroKidIndex;
class QORMWordText;

// One link annotation of the page and its rectangle (empty when the host
// could not give it).
class QORMLinkAnnot {
 public:
  explicit QORMLinkAnnot(const KelObj& annot);

  KelObj m_obj;
  BTFixedRect m_rect;
};

enum QormSroState : uint32_t {
  kQormSroInit = 0,
  kQormSroWords = 1,
  kQormSroLines = 2,
  kQormSroParagraphs = 3,
  kQormSroLinks = 4,
  kQormSroDone = 5,
  kQormSroFailed = 6,
  kQormSroOver = 7,
};

class QORMPageSROEngine : public QORMTaskEngine {
 public:
  QORMPageSROEngine(QORMPage& page, bool links);
  ~QORMPageSROEngine() override;
  void cycles() override;
  void userCancelled() override;
  // Only the orders that give a word array or not (2 and 4) are taken.
  void setSortOrder(uint16_t order);

  uint16_t sortOrder() const { return m_sortOrder; }
  uint32_t state() const { return m_state; }
  uint32_t paragraphCount() const { return m_paragraphCount; }
  const QormSroLineEnds& lineEnds() const { return m_lineEnds; }

 private:
  void init();
  void findWords();
  void findLines();
  void makeParagraphs();
  bool placeLinks();
  // The shared finder in this engine's state; null when it cannot be had.
  // It is asked for again in every phase, never kept: another client may
  // re-set it, and destroying any model can free it between cycles.
  CWordFinder* finder();
  QormSroLineFacts readLines(CWordFinder& f, int32_t prevFirst, int32_t prevLast, int32_t curFirst);
  void collectLinks(miVector<QORMLinkAnnot>& links);
  // Wraps the first kid of the target under the link; false when none is.
  bool placeLink(const QORMLinkAnnot& link, QORMSroKidIndex& kids);
  void unpin();
  void notifyProgress(int32_t key);

  int32_t m_pageNum = -1;
  QORMPage* m_page;
  uint16_t m_sortOrder = 2;
  QormSroLineEnds m_lineEnds;
  uint32_t m_state = kQormSroInit;
  PDDoc* m_pdDoc = nullptr;
  uint32_t m_paragraphCount = 0;
  bool m_pinned = true;
};

class QORMPageSROTask : public QORMTask {
 public:
  QORMPageSROTask(QORMDocument& doc, QORMPage& page, QORMNode& target, bool links);
  void start(const SmartPointer<ConfigurableCycleProvider>& provider) override;
  uint32_t duration() override { return 6; }

  QORMPage* m_page;
};
