// The page node.
#include "tasks/QormPage.h"

#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormKel.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "hft/PDModel.h"

QORMPage::QORMPage(QORMDocument& doc, int32_t pageNum, bool blank, BTFixedRect* clip)
    : QORMNodeBranch(PageName_K, true), m_pageNum(pageNum), m_pageObj(kelNull()), m_secondObj(kelNull()) {
  PDPageRange range = doc.getPageRange();
  if (pageNum < 0 || pageNum > range.last) QormThrow(kDom_INVALID_ACCESS_ERR);
  PDDoc* pd = static_cast<PDDoc*>(doc);
  {
    CSmartPDPage holder(pd, pageNum);
    PDPage* pg = holder.page();
    KelObj page = kelNull(), second = kelNull();
    // Objects that cannot be read leave the page without them.
    if (!inHostFrame([&] {
          page = PDPageGetKelObj(pg);
          second = blank ? KelNewNull() : PDPageGetResources(pg);
        })) {
      page = kelNull();
      second = kelNull();
    }
    m_pageObj = page;
    m_secondObj = second;
  }
  if (clip)
    m_clip = *clip;
  else
    FixedRectSetEmpty(m_clip);
  m_rotation = static_cast<uint16_t>(doc.getRotateForPageNum(pageNum));
}

QORMPage::~QORMPage() {
  QORMNode* root = m_pageRoot;
  m_pageRoot = nullptr;
  QORMNode::freeNode(root);
  QORMNode* mark = QORMNode::s_reapHead;
  flushKids();
  QORMNode::drainReaped(mark);
}

QORMDocument& QORMPage::doc() {
  if (!m_ownerDoc) QormThrow(kDom_INVALID_STATE_ERR);
  return *m_ownerDoc;
}

QORMPage::operator PDDoc*() { return m_ownerDoc ? static_cast<PDDoc*>(*m_ownerDoc) : nullptr; }

void QORMPage::loadKids() {
  loadContent();
  m_needToLoadKids = 0;
}

void QORMPage::loadContent() {
  QormSuspendGuard guard;
  QORMCntPage* content = doc().getPageContents(*this);
  if (content && content->getParentNode() != this) QORMNodeBranch::appendChild(content);
}

QORMCntPage* QORMPage::contentRoot() {
  QORMNode* kid = getFirstChild();
  QORMCntElement* c = QormAsContent(kid);
  return c && c->getCntType() == kQormCntPage ? static_cast<QORMCntPage*>(c) : nullptr;
}

QORMPage::operator PDEObject*() {
  QORMCntPage* c = contentRoot();
  return c ? static_cast<PDEObject*>(*c) : nullptr;
}

QORMPage::operator QORMCntState*() {
  QORMCntPage* c = contentRoot();
  return c ? c->getState() : nullptr;
}

bool QORMPage::cleanUpCallback() {
  finish(m_pageRoot);
  return true;
}

QORMCntText* QORMPage::createText(PDEText* text) { return doc().createText(text); }
QORMCntTextItem* QORMPage::createTextItem(PDETextItem* item, PDEText* text, long run) {
  return doc().createTextItem(item, text, run);
}
QORMCntElement* QORMPage::createElement(PDEElement* element) { return doc().createElement(element); }
QORMCntXObjectImage* QORMPage::createImage(PDEImage* image) { return doc().createImage(image); }
QORMCntXObjectForm* QORMPage::createForm(PDEForm* form) { return doc().createForm(form); }
QORMCntContainer* QORMPage::createContainer(PDEContainer* container) { return doc().createContainer(container); }
QORMCntPath* QORMPage::createPath(PDEPath* path) { return doc().createPath(path); }
void QORMPage::freeElement(QORMCntElement*& node) { doc().freeElement(node); }

QORMNode* QORMPage::getStructure(bool, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMCntContainer* QORMPage::generateNewPDSMC(PDEContainer*, OPAQUE_64_BITS, int32_t&) {
  QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
}
void* QORMPage::getWordList() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

bool QORMPage::setPageRoot(QORMNode* root) {
  if (m_pageRoot || !root) return false;
  ++root->m_refCount;
  m_pageRoot = root;
  return true;
}

QORMNode* QORMPage::releasePageRoot() {
  QORMNode* root = m_pageRoot;
  m_pageRoot = nullptr;
  if (root && root->m_refCount > 0) --root->m_refCount;
  return root;
}
