// The server's content node factory and its pools.
#include "content/QormContent.h"
#include "dom/QormContentFactory.h"

QORMContentFactoryMixIn::QORMContentFactoryMixIn() {
  // Reserved once, so that pushing never reallocates.
  m_textItemPool.reserve(kTextItemPoolSize);
  m_textPool.reserve(kTextPoolSize);
  m_containerPool.reserve(kContainerPoolSize);
}

// The pools own what they hold: a node leaves its vector when it is handed out, so nothing deleted
// here is also in use elsewhere.
QORMContentFactoryMixIn::~QORMContentFactoryMixIn() {
  for (QORMCntTextItem* n : m_textItemPool) delete n;
  for (QORMCntText* n : m_textPool) delete n;
  for (QORMCntContainer* n : m_containerPool) delete n;
  m_textItemPool.clear();
  m_textPool.clear();
  m_containerPool.clear();
}

namespace {
// The pool's last node, re-initialised by init; a node whose init throws is
// deleted, not lost.
template <class Node, class Init>
Node* takePooled(miVector<Node*>& pool, Init init) {
  // The pool must not be empty; the create methods test that first and otherwise allocate a new
  // node. Popping before init means a node deleted after a throw is no longer listed in the pool.
  Node* node = pool.back();
  pool.pop_back();
  try {
    init(node);
  } catch (...) {
    delete node;
    throw;
  }
  return node;
}

template <class Node>
bool pool(miVector<Node*>& pool, size_t limit, QORMCntElement* node) {
  // A full pool refuses before touching the node, which then stays with the caller to delete. The
  // limit equals the reserved capacity.
  if (pool.size() >= limit) return false;
  node->reset(true);
  // Pooled nodes belong to no document.
  node->setOwnerDocument(nullptr);
  // The cast is unchecked, so freeElement must choose the pool that matches the node's real class;
  // it goes by getCntType.
  pool.push_back(static_cast<Node*>(node));
  return true;
}
}  // namespace

QORMCntText* QORMContentFactoryMixIn::createText(PDEText* text) {
  if (m_textPool.empty()) return new QORMCntText(text);
  return takePooled(m_textPool, [&](QORMCntText* n) { n->init(text); });
}

QORMCntTextItem* QORMContentFactoryMixIn::createTextItem(PDETextItem* item, PDEText* text, long run) {
  if (m_textItemPool.empty()) return new QORMCntTextItem(item, text, run);
  return takePooled(m_textItemPool, [&](QORMCntTextItem* n) { n->init(item, text, run); });
}

QORMCntElement* QORMContentFactoryMixIn::createElement(PDEElement* element) { return new QORMCntElement(element); }

QORMCntXObjectImage* QORMContentFactoryMixIn::createImage(PDEImage* image) { return new QORMCntXObjectImage(image); }

QORMCntXObjectForm* QORMContentFactoryMixIn::createForm(PDEForm* form) {
  QORMCntXObjectForm* n = new QORMCntXObjectForm(form, kXFormForm);
  // The form's content is not walked here, only marked as still to load, so creating the node
  // stays cheap.
  n->setNeedToLoadKids(true);
  return n;
}

QORMCntContainer* QORMContentFactoryMixIn::createContainer(PDEContainer* container) {
  QORMCntContainer* n = m_containerPool.empty()
                            ? new QORMCntContainer(container)
                            : takePooled(m_containerPool, [&](QORMCntContainer* c) { c->init(container); });
  n->setNeedToLoadKids(true);
  return n;
}

QORMCntPath* QORMContentFactoryMixIn::createPath(PDEPath* path) { return new QORMCntPath(path); }

void QORMContentFactoryMixIn::freeElement(QORMCntElement*& node) {
  if (!node) return;
  QORMCntElement* n = node;
  // The caller's pointer is cleared first, so it never refers to a node that is already pooled or
  // deleted.
  node = nullptr;
  bool pooled = false;
  switch (n->getCntType()) {
    case kQormCntTextItem:
      pooled = pool(m_textItemPool, kTextItemPoolSize, n);
      break;
    case kQormCntText:
      pooled = pool(m_textPool, kTextPoolSize, n);
      break;
    case kQormCntContainer:
      pooled = pool(m_containerPool, kContainerPoolSize, n);
      break;
    default:
      break;
  }
  // Types without a pool and nodes their pool refused both end here.
  if (!pooled) delete n;
}
