// The page manager and its page-content cache.
#include "tasks/QormPageManager.h"

#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormKel.h"
#include "foundation/FixedGeo.h"
#include "foundation/miTime.h"
#include "tasks/QormPage.h"

namespace {
// Frees a page at once, also inside a teardown that queues its nodes: the
// page's content goes back to the document, which must still be there.
void freePageNow(QORMPage* page) {
  QORMNode* mark = QORMNode::s_reapHead;
  QORMNode::freeNode(page);
  QORMNode::drainReaped(mark);
}
}  // namespace

QORMPageManager::~QORMPageManager() {
  // Content trees are kids of their pages and go with them.
  m_contents.clear();
  while (!m_pages.empty()) {
    QORMPage* page = m_pages.begin()->second;
    m_pages.erase(m_pages.begin());
    freePageNow(page);
  }
}

QORMPage* QORMPageManager::getPage(long pageNum, BTFixedRect* clip) {
  auto it = m_pages.find(static_cast<unsigned long>(pageNum));
  if (it != m_pages.end()) return it->second;
  auto* page = new QORMPage(m_doc, static_cast<int32_t>(pageNum), false, clip);
  page->setOwnerDocument(&m_doc);
  page->setNeedToLoadKids(true);
  page->setPageManager(this);
  try {
    m_pages.emplace(static_cast<unsigned long>(pageNum), page);
  } catch (...) {
    QORMNode::freeNode(page);
    throw;
  }
  return page;
}

void QORMPageManager::releasePage(QORMPage* page, bool contentOnly) {
  if (!page) return;
  auto it = m_pages.find(static_cast<unsigned long>(page->getPageNum()));
  if (it == m_pages.end() || it->second != page) return;
  if (contentOnly) {
    releasePageContents(*page);
    return;
  }
  // The cache must never hand out a tree that goes with its page.
  m_contents.erase(static_cast<unsigned long>(page->getPageNum()));
  m_pages.erase(it);
  freePageNow(page);
}

QORMCntPage* QORMPageManager::getPageContents(QORMPage& page) {
  unsigned long num = static_cast<unsigned long>(page.getPageNum());
  KelObj pageObj = page.pageObj();
  KelObj second = page.secondObj();
  auto hit = m_contents.find(num);
  if (hit != m_contents.end()) return hit->second;
  // Re-inference of an inferred page comes with structure inference.
  if (page.rootKind() == kQormRootInferred) QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
  freeContentSlot();
  QORMCntPage* content = nullptr;
  if (kelType_SAFE(second) != 0) {
    BTFixedRect clip = page.clipRect();
    content = new QORMCntPage(pageObj, second, FixedRectEmpty(clip) ? nullptr : &clip, page);
  } else if (!page.hasChildNodes()) {
    content = new QORMCntPage(pageObj, page, nullptr);
  } else {
    return nullptr;
  }
  content->setPage(&page);
  content->setOwnerDocument(page.getOwnerDocument());
  content->setNeedToLoadKids(true);
  try {
    m_contents.emplace(num, content);
  } catch (...) {
    delete content;
    throw;
  }
  return content;
}

void QORMPageManager::freeContentSlot() {
  if (m_contents.size() < m_limit) return;
  uint32_t bound = static_cast<uint32_t>(miTimeSecs());
  auto candidate = m_contents.end();
  for (auto it = m_contents.begin(); it != m_contents.end(); ++it) {
    if (it->second->timeStamp() < bound) {
      candidate = it;
      bound = it->second->timeStamp();
    }
  }
  if (candidate == m_contents.end()) return;
  QORMCntPage* content = candidate->second;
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

void QORMPageManager::releasePageContents(QORMCntPage*& content) {
  QORMNode* page = content ? content->getPage() : nullptr;
  if (page && page->getNodeType() == kQormPageNode) {
    auto* p = static_cast<QORMPage*>(page);
    if (content->getParentNode() == p) {
      QORMNode* mark = QORMNode::s_reapHead;
      p->flushKids();
      QORMNode::drainReaped(mark);
    } else {
      // A tree that never reached its page goes alone.
      QORMNode::freeNode(content);
    }
    p->setNeedToLoadKids(true);
  } else if (content && !content->getParentNode()) {
    QORMNode::freeNode(content);
  }
  content = nullptr;
}
