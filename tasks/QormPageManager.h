// The page nodes of one document model and the content trees of a bounded
// number of its pages.
#pragma once

#include <map>

#include "dom/QormCommon.h"

class QORMDocument;
class QORMPage;
class QORMCntPage;
class QORMNode;
class QORMNodeList;

class QORMPageContentFactoryMixInterface {
 public:
  virtual QORMCntPage* getPageContents(QORMPage& page) = 0;
  virtual ~QORMPageContentFactoryMixInterface() {}
};

// The one-shot structure inference of a page. Without the inference plug-in
// it answers null; tests put their own in its place.
typedef QORMNode* (*QormAcquirePageStructureProc)(PDDoc* doc, long page, QORMDocument* document);
QORMNode* _QormAcquirePageStructure(PDDoc* doc, long page, QORMDocument* document);
extern QormAcquirePageStructureProc gQormAcquirePageStructure;

class QORMPageManager : public CmiAlloc, public QORMPageContentFactoryMixInterface {
 public:
  typedef std::map<unsigned long, QORMPage*, std::less<unsigned long>,
                   CmiAllocator<std::pair<const unsigned long, QORMPage*>>>
      PageMap;
  typedef std::map<unsigned long, QORMCntPage*, std::less<unsigned long>,
                   CmiAllocator<std::pair<const unsigned long, QORMCntPage*>>>
      ContentMap;

  QORMPageManager(QORMDocument& doc, uint32_t limit) : m_doc(doc), m_limit(limit) {}
  ~QORMPageManager() override;

  QORMCntPage* getPageContents(QORMPage& page) override;
  QORMPage* getPage(long pageNum, BTFixedRect* clip);
  QORMPage* getBlankPage(long pageNum);
  void releasePage(QORMPage* page, bool contentOnly);
  unsigned long getNumPages() const { return m_pages.size(); }
  QORMNodeList* getPages();
  void setPageContents(QORMPage& page, QORMCntPage* content);
  void freeContentSlot();
  void releasePageContents(QORMPage& page);
  void releasePageContents(QORMCntPage*& content);
  void reinferPageContent(QORMPage& page);
  // Drops every cache entry whose tree is the page's (the page is going).
  void forgetPage(QORMPage& page);
  size_t cachedContents() const { return m_contents.size(); }

  QORMDocument& m_doc;
  PageMap m_pages;
  uint32_t m_limit;
  ContentMap m_contents;
  QORMNodeList* m_pageList = nullptr;

 private:
  QORMPage* enter(QORMPage* page, long pageNum);
  void install(QORMPage& page, QORMCntPage* content);
};
