// The page node.
#include "tasks/QormPage.h"

#include "content/QormContent.h"
#include "content/QormTextSelect.h"
#include "dom/QormDocument.h"
#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "hft/PDModel.h"
#include "tasks/QormDocumentExtras.h"
#include "tasks/QormPageManager.h"

// Holds what a model knows of one page: the host objects read here, and a content tree, word list
// and structure root that are made on first request. Content comes from the document and hangs
// below the page as its first kid, while the structure root and the word list are kept beside the
// kids and freed separately. getStructure runs a page task whose engine sets the root through
// setPageRoot, and cleanUpCallback closes that run. Most work needs an owner document, which this
// constructor does not set.
QORMPage::QORMPage(QORMDocument& doc, int32_t pageNum, bool blank, BTFixedRect* clip)
    : QORMNodeBranch(PageName_K, true), m_pageNum(pageNum), m_pageObj(kelNull()), m_secondObj(kelNull()) {
  PDPageRange range = doc.getPageRange();
  // With a range that ends at page 9, page 10 throws before the host is asked for anything.
  if (pageNum < 0 || pageNum > range.last) QormThrow(kDom_INVALID_ACCESS_ERR);
  PDDoc* pd = static_cast<PDDoc*>(doc);
  {
    // The block limits how long the host page is held: just for reading the two objects, not for
    // the life of the node.
    CSmartPDPage holder(pd, pageNum);
    PDPage* pg = holder.page();
    KelObj page = kelNull(), second = kelNull();
    // Objects that cannot be read leave the page without them.
    if (!inHostFrame([&] {
          page = PDPageGetKelObj(pg);
          second = blank ? KelNewNull() : PDPageGetResources(pg);
        })) {
      // Both are reset, since the first may have been read before the second failed.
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
  // The build goes first: its engines still use the page and its root.
  m_task = SmartPointer<QORMTask>();
  m_forwarder = SmartPointer<ForwardingCycleConsumer>();
  m_completion = SmartPointer<FunctorBase>();
  QORMNode* root = m_pageRoot;
  // Cleared before the free, so anything called while the tree goes down finds no root on the
  // page.
  m_pageRoot = nullptr;
  QORMNode::freeNode(root);
  QORMNode* words = m_wordList;
  m_wordList = nullptr;
  QORMNode::freeNode(words);
  // The cache of the document's current manager must not keep our tree.
  if (m_ownerDoc && m_ownerDoc->m_pageManager) m_ownerDoc->m_pageManager->forgetPage(*this);
  // The mark must be taken before flushKids, as it tells drainReaped where the list stood.
  QORMNode* mark = QORMNode::s_reapHead;
  flushKids();
  QORMNode::drainReaped(mark);
}

// For work that cannot go on without a document. The PDDoc conversion below returns null in the
// same case.
QORMDocument& QORMPage::doc() {
  if (!m_ownerDoc) QormThrow(kDom_INVALID_STATE_ERR);
  return *m_ownerDoc;
}

QORMPage::operator PDDoc*() { return m_ownerDoc ? static_cast<PDDoc*>(*m_ownerDoc) : nullptr; }

void QORMPage::loadKids() {
  loadContent();
  // Cleared last, so a load that throws is tried again on the next request.
  m_needToLoadKids = 0;
}

void QORMPage::loadContent() {
  QormSuspendGuard guard;
  QORMCntPage* content = doc().getPageContents(*this);
  // The document may return content that is already attached here, which must not be appended
  // twice.
  if (content && content->getParentNode() != this) QORMNodeBranch::appendChild(content);
}

QORMCntPage* QORMPage::contentRoot() {
  QORMNode* kid = getFirstChild();
  QORMCntElement* c = QormAsContent(kid);
  return c && c->getCntType() == kQormCntPage ? static_cast<QORMCntPage*>(c) : nullptr;
}

QORMCntPage* QORMPage::loadedContent() {
  // Reads the kid list directly, because getFirstChild would start the load that this method is
  // meant to avoid.
  QORMNode* kid = m_kids && !m_kids->m_nodes.empty() ? m_kids->m_nodes.front() : nullptr;
  QORMCntElement* c = QormAsContent(kid);
  return c && c->getCntType() == kQormCntPage ? static_cast<QORMCntPage*>(c) : nullptr;
}

QORMPage::operator PDEObject*() {
  QORMCntPage* c = loadedContent();
  return c ? static_cast<PDEObject*>(*c) : nullptr;
}

QORMPage::operator QORMCntState*() {
  QORMCntPage* c = loadedContent();
  return c ? c->getState() : nullptr;
}

// Called when the page's build ends. A failed or cancelled build leaves a partial root, which is
// dropped first, so the finish procedure gets null instead of half a tree.
bool QORMPage::cleanUpCallback() {
  if (m_status == kQormCommandFailed || m_status == kQormCommandCancelled) {
    // The page's reference goes like any other, so handlers hear of it.
    QORMNode* root = m_pageRoot;
    m_pageRoot = nullptr;
    QORMNode::freeNode(root);
  }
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

QORMNode* QORMPage::getStructure(bool annotations, bool rootElement) {
  QORMDocument& d = doc();
  return getStructure(annotations, rootElement, (d.state().flags & kQormDocBackground) != 0, d.state().cabinet);
}

QORMNode* QORMPage::getStructure(bool annotations, bool rootElement, bool useCabinet, BTCabinet* cabinet) {
  // Checked before the root, because a build puts its root on the page at the start and a caller
  // could otherwise get an unfinished tree.
  if (!runnerAvailable()) QormThrow(kDom_INVALID_STATE_ERR);
  // An existing root is returned as it is; the arguments matter only for a new build.
  if (m_pageRoot) return m_pageRoot;
  QORMDocument& d = doc();
  SmartPointer<QORMTask> task(new QORMDocumentPageTask(*this, rootElement, annotations));
  SmartPointer<FunctorBase> completion(new ClassFunctor<QORMPage>(&QORMPage::cleanUpCallback, this));
  runTask(task, d.getProvider(), completion, useCabinet, cabinet);
  return m_pageRoot;
}

// Wraps the container in a new node, gets its id from the document and enters both in the loaded
// content. With no content loaded the node comes back without a parent and is the caller's to
// place.
QORMCntContainer* QORMPage::generateNewPDSMC(PDEContainer* container, OPAQUE_64_BITS pageObj, int32_t& mcid) {
  QORMCntContainer* node = createContainer(container);
  try {
    mcid = static_cast<int32_t>(doc().createPDSMC(container, pageObj));
    if (QORMCntPage* content = loadedContent()) {
      if (QORMCntState* index = content->getState()) index->addMapping(static_cast<unsigned long>(mcid), *node);
      QormSuspendGuard guard;
      content->appendChild(node);
    }
  } catch (...) {
    // Once appended, the node belongs to the content tree, so it is freed only while it has no
    // parent.
    if (!node->getParentNode()) QORMNode::freeNode(node);
    throw;
  }
  return node;
}

// For a container that already has a node: it gets a new id and an index entry but is not moved in
// the tree.
QORMCntContainer* QORMPage::generateNewPDSMC(QORMCntContainer* container, int32_t& mcid) {
  if (!container) QormThrow(kDom_INVALID_STATE_ERR);
  mcid = static_cast<int32_t>(doc().createPDSMC(static_cast<PDEContainer*>(*container), container->getStreamObject()));
  if (QORMCntPage* content = loadedContent())
    if (QORMCntState* index = content->getState()) index->addMapping(static_cast<unsigned long>(mcid), *container);
  return container;
}

// The handler is needed only for building; the list stays with the page until the destructor. A
// null result is not remembered, so the next call tries again.
QORMWordText* QORMPage::getWordList() {
  if (!m_wordList) {
    QORMTextSelectionHandler handler;
    m_wordList = static_cast<QORMWordText*>(handler.pageWordList(*this));
  }
  return m_wordList;
}

// The first root wins. On false no reference was taken, and the caller still has to deal with its
// root.
bool QORMPage::setPageRoot(QORMNode* root) {
  if (m_pageRoot || !root) return false;
  ++root->m_refCount;
  m_pageRoot = root;
  return true;
}

// Gives up the page's count without freeing, so the root may come back with a count of 0. The
// caller must free it or take it over.
QORMNode* QORMPage::releasePageRoot() {
  QORMNode* root = m_pageRoot;
  m_pageRoot = nullptr;
  if (root && root->m_refCount > 0) --root->m_refCount;
  return root;
}
