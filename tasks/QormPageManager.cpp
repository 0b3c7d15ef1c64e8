// The page manager and its page-content cache.
#include "tasks/QormPageManager.h"

#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormKel.h"
#include "foundation/CErr.h"
#include "foundation/FixedGeo.h"
#include "foundation/HostFrame.h"
#include "foundation/miTime.h"
#include "hft/PDModel.h"
#include "tasks/QormPage.h"

// reinferPageContent() calls through this pointer, so another procedure can be put in place of the
// default.
QormAcquirePageStructureProc gQormAcquirePageStructure = &_QormAcquirePageStructure;

namespace {
// Frees a page at once, also inside a teardown that queues its nodes: the
// page's content goes back to the document, which must still be there.
void freePageNow(QORMPage* page) {
  // Has to be read before the free, which may put new nodes at the head of the queue.
  QORMNode* mark = QORMNode::s_reapHead;
  QORMNode::freeNode(page);
  QORMNode::drainReaped(mark);
}

// A cached tree that never became its page's kid belongs to nobody else.
void freeUnclaimed(QORMCntPage* content) {
  if (content && !content->getParentNode()) QORMNode::freeNode(content);
}
}  // namespace

QORMPageManager::~QORMPageManager() {
  while (!m_contents.empty()) {
    QORMCntPage* content = m_contents.begin()->second;
    // Each entry leaves the map before its tree is freed, so code reached from the free finds no
    // dangling entry. Trees that are already kids of a page are freed with that page further down.
    m_contents.erase(m_contents.begin());
    freeUnclaimed(content);
  }
  delete m_pageList;
  m_pageList = nullptr;
  while (!m_pages.empty()) {
    QORMPage* page = m_pages.begin()->second;
    m_pages.erase(m_pages.begin());
    freePageNow(page);
  }
}

// Takes over the page: if the map cannot store it, the page is freed and the caller must not touch
// it again.
QORMPage* QORMPageManager::enter(QORMPage* page, long pageNum) {
  page->setOwnerDocument(&m_doc);
  page->setPageManager(this);
  try {
    m_pages.emplace(static_cast<unsigned long>(pageNum), page);
  } catch (...) {
    QORMNode::freeNode(page);
    throw;
  }
  return page;
}

QORMPage* QORMPageManager::getPage(long pageNum, BTFixedRect* clip) {
  auto it = m_pages.find(static_cast<unsigned long>(pageNum));
  // An existing page is returned as it is; the clip matters only when the page is first made.
  if (it != m_pages.end()) return it->second;
  auto* page = new QORMPage(m_doc, static_cast<int32_t>(pageNum), false, clip);
  page->setNeedToLoadKids(true);
  return enter(page, pageNum);
}

QORMPage* QORMPageManager::getBlankPage(long pageNum) {
  auto it = m_pages.find(static_cast<unsigned long>(pageNum));
  if (it != m_pages.end()) return it->second;
  auto* page = new QORMPage(m_doc, static_cast<int32_t>(pageNum), true, nullptr);
  // enter() sets these too, but loadContent() runs before it and the page needs them by then.
  page->setOwnerDocument(&m_doc);
  page->setPageManager(this);
  try {
    page->loadContent();
  } catch (...) {
    // The cache may already hold a tree made for this page, which has to go before the page it
    // points to.
    releasePageContents(*page);
    QORMNode::freeNode(page);
    throw;
  }
  return enter(page, pageNum);
}

void QORMPageManager::releasePage(QORMPage* page, bool contentOnly) {
  if (!page) return;
  auto it = m_pages.find(static_cast<unsigned long>(page->getPageNum()));
  // Another node may stand for the same page number; only the registered one can be released here.
  if (it == m_pages.end() || it->second != page) return;
  // A page whose structure is being built keeps its content and its place.
  if (page->pinned()) QormThrow(kDom_INVALID_STATE_ERR);
  releasePageContents(*page);
  if (contentOnly) return;
  if (m_pageList) {
    auto at = m_pageList->findItem(page);
    if (at != m_pageList->m_nodes.end()) m_pageList->m_nodes.erase(at);
  }
  m_pages.erase(it);
  freePageNow(page);
}

QORMNodeList* QORMPageManager::getPages() {
  int32_t count = 0;
  PDDoc* pd = static_cast<PDDoc*>(m_doc);
  hostThrowing([&] { count = PDDocGetNumPages(pd); });
  // Only the pages a page node can be made for: those of the model's range.
  int32_t last = count - 1;
  PDPageRange range = m_doc.getPageRange();
  // For 12 pages and a range ending at 4, last drops from 11 to 4 and the list gets pages 0 to 4.
  if (range.last < last) last = range.last;
  QORMNodeList::List fresh;
  for (int32_t n = 0; n <= last; ++n) fresh.push_back(getPage(n, nullptr));
  if (!m_pageList) {
    m_pageList = new QORMNodeList(true);
    m_pageList->setOwned(true);
  }
  // The list is filled aside and swapped in at the end, so an exception from getPage() leaves the
  // old one intact. The same list object is returned every time, so earlier callers see the new
  // contents.
  m_pageList->m_nodes.swap(fresh);
  return m_pageList;
}

QORMCntPage* QORMPageManager::getPageContents(QORMPage& page) {
  unsigned long num = static_cast<unsigned long>(page.getPageNum());
  KelObj pageObj = page.pageObj();
  KelObj second = page.secondObj();
  auto hit = m_contents.find(num);
  if (hit != m_contents.end()) {
    // Only this page's own tree counts; another page node's belongs to it.
    if (hit->second->m_page == &page) return hit->second;
    QORMCntPage* stale = hit->second;
    m_contents.erase(hit);
    freeUnclaimed(stale);
  }
  // Room is made before the new tree exists, so the new tree cannot be the one chosen for removal.
  freeContentSlot();
  QORMCntPage* content = nullptr;
  if (kelType_SAFE(second) != 0) {
    BTFixedRect clip = page.clipRect();
    content = new QORMCntPage(pageObj, second, FixedRectEmpty(clip) ? nullptr : &clip, page);
  } else if (!page.hasChildNodes()) {
    content = new QORMCntPage(pageObj, page, nullptr);
  } else {
    // No content root can be made for it.
    QormThrow(kDom_INVALID_STATE_ERR);
  }
  install(page, content);
  if (page.rootKind() != kQormRootInferred) return content;
  // Holds back loading while the inference runs; the flag is set again below if this tree is still
  // the cached one.
  content->setNeedToLoadKids(false);
  m_doc.resetContainingObj(pageObj);
  reinferPageContent(page);
  // The inference may have installed a tree of its own for the page.
  auto now = m_contents.find(num);
  if (now == m_contents.end()) QormThrow(kDom_INVALID_STATE_ERR);
  // The pointer is only compared until it matches, because the inference may have freed the old
  // tree.
  if (now->second == content) content->setNeedToLoadKids(true);
  return now->second;
}

// Takes over the content and frees it if the map throws. The page number must have no entry at
// this point, since emplace() would leave the old one in place; both callers remove it first.
void QORMPageManager::install(QORMPage& page, QORMCntPage* content) {
  unsigned long num = static_cast<unsigned long>(page.getPageNum());
  content->setPage(&page);
  content->setOwnerDocument(page.getOwnerDocument());
  content->setNeedToLoadKids(true);
  try {
    m_contents.emplace(num, content);
  } catch (...) {
    QORMNode::freeNode(content);
    throw;
  }
}

void QORMPageManager::setPageContents(QORMPage& page, QORMCntPage* content) {
  // Thrown before anything is taken over, so the content still belongs to the caller.
  if (!content || page.pinned()) QormThrow(kDom_INVALID_STATE_ERR);
  releasePageContents(page);
  freeContentSlot();
  install(page, content);
}

void QORMPageManager::reinferPageContent(QORMPage& page) {
  QORMNode* inferred = gQormAcquirePageStructure(static_cast<PDDoc*>(m_doc), page.getPageNum(), &m_doc);
  // Only the effect on the page and its cached content is wanted here, not the returned tree.
  QORMNode::freeNode(inferred);
}

// Drops the oldest tree once the cache has reached its limit. With stamps 100, 90 and 105 at time
// 105, the scan picks 100, then 90, and passes over 105, so 90 goes.
void QORMPageManager::freeContentSlot() {
  if (m_contents.size() < m_limit) return;
  // The comparison is strict, so a tree stamped in the current second is not a candidate.
  uint32_t bound = static_cast<uint32_t>(miTimeSecs());
  auto candidate = m_contents.end();
  for (auto it = m_contents.begin(); it != m_contents.end(); ++it) {
    QORMPage* owner = it->second->m_page;
    // A pinned page is in the middle of a structure build that holds pointers into its content.
    if (owner && owner->pinned()) continue;
    if (it->second->timeStamp() < bound) {
      candidate = it;
      bound = it->second->timeStamp();
    }
  }
  // If every tree is pinned or too recent, the cache grows past its limit rather than failing.
  if (candidate == m_contents.end()) return;
  QORMCntPage* content = candidate->second;
  // Erased first, because the release frees the tree the entry points to.
  m_contents.erase(candidate);
  releasePageContents(content);
}

void QORMPageManager::releasePageContents(QORMPage& page) {
  auto it = m_contents.find(static_cast<unsigned long>(page.getPageNum()));
  if (it == m_contents.end()) return;
  QORMCntPage* content = it->second;
  m_contents.erase(it);
  releasePageContents(content);
}

// Frees a tree that the caller has already taken out of the cache, and sets the caller's pointer
// to null.
void QORMPageManager::releasePageContents(QORMCntPage*& content) {
  QORMNode* page = content ? content->getPage() : nullptr;
  if (page && page->getNodeType() == kQormPageNode) {
    auto* p = static_cast<QORMPage*>(page);
    if (content->getParentNode() == p) {
      QORMNode* mark = QORMNode::s_reapHead;
      // An attached tree is a kid of its page, so it goes by flushing the page's kids. The drain
      // then finishes the job even when nodes are being queued.
      p->flushKids();
      QORMNode::drainReaped(mark);
    } else {
      // A tree that never reached its page goes alone.
      freeUnclaimed(content);
    }
    // Lets the page load its content again when it is next needed.
    p->setNeedToLoadKids(true);
  } else {
    freeUnclaimed(content);
  }
  content = nullptr;
}

// Only forgets the entries and frees nothing. The match is on the page node, not its number, so a
// tree cached for another node of the same page number stays.
void QORMPageManager::forgetPage(QORMPage& page) {
  for (auto it = m_contents.begin(); it != m_contents.end();) {
    if (it->second->m_page == &page)
      it = m_contents.erase(it);
    else
      ++it;
  }
}
