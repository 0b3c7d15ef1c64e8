/*
 * Walks a node tree for clients in three ways: forward and backward in document order,
 * breadth-first from a queue, and by single steps from a movable position. Each candidate goes
 * through _NodeIsVisible, which tests the node's type against the whatToShow mask and asks the
 * client's filter just for nodes that pass. The walkers share m_current as their position. The
 * tree walker's steps leave it alone when they find nothing, and the document-order iterator puts
 * it back to where the call began.
 */
#include "dom/QormTraversal.h"

#include "foundation/CErr.h"

int32_t QORMNodeFilter::acceptNode(QORMNode* node) {
  // A filter without a procedure accepts whatever the mask has let through.
  if (!m_rec.acceptProc) return kQormFilterAccept;
  // The client's procedure runs in a frame of its own: a raise comes back as
  // an exception, which the entry point raises again for the client.
  int32_t answer = kQormFilterAccept;
  auto proc = m_rec.acceptProc;
  void* data = m_rec.clientData;
  hostThrowing([&] { answer = proc(node, data); });
  return answer;
}

// Types without a bit of their own give 0, which no mask matches; such nodes show up under
// kQormShowAll alone.
static uint32_t showBitOf(int32_t type) {
  switch (type) {
    case kQormElementNode: return kQormShowElement;
    case kQormAttributeNode: return kQormShowAttribute;
    case kQormTextNode: return kQormShowText;
    case kQormDocumentNode: return kQormShowDocument;
    case kQormFragmentNode: return kQormShowFragment;
    case kQormPageNode: return kQormShowPage;
    case kQormKelObjNode: return kQormShowKelObj;
    case kQormContentNode: return kQormShowContent;
    case kQormMCRefNode: return kQormShowMCRef;
    default: return 0;
  }
}

// A node that the mask excludes is skipped, not rejected, so its descendants are still visited.
// With whatToShow 0x5 (elements and text) a page node has bit 0x100, 0x5 & 0x100 is 0, and the
// filter is not asked about it.
int32_t _NodeIsVisible(QORMNode* node, uint32_t whatToShow, QORMNodeFilter* filter) {
  int32_t answer = kQormFilterSkip;
  if (whatToShow == kQormShowAll) {
    answer = kQormFilterAccept;
  } else {
    uint32_t bit = showBitOf(node->getNodeType());
    if (bit && (whatToShow & bit)) answer = kQormFilterAccept;
  }
  if (answer == kQormFilterAccept && filter) return filter->acceptNode(node);
  return answer;
}

// Skip and reject both keep the node itself out of the answers.
static bool shown(int32_t answer) { return answer != kQormFilterReject && answer != kQormFilterSkip; }

// The position starts on the root, so the first nextNode call tests the root's first child and not
// the root. The last parameter is ignored.
QORMNodeIterator::QORMNodeIterator(QORMNode* root, QORMNodeFilter* filter, uint32_t whatToShow, bool)
    : m_current(root), m_filter(filter), m_whatToShow(whatToShow), m_root(root) {}

QORMNodeIterator::~QORMNodeIterator() { delete m_filter; }

QORMNode* QORMNodeIterator::nextNode() {
  if (!m_root) return nullptr;
  if (!m_current) QormThrow(kDom_INVALID_STATE_ERR);
  QORMNode* start = m_current;
  QORMNode* n = m_current;
  // Set after a rejected node, to make the next step go to its sibling or upwards instead of into
  // its children.
  bool passOver = false;
  for (;;) {
    QORMNode* candidate = nullptr;
    if (!passOver && n->hasChildNodes()) {
      candidate = n->getFirstChild();
    } else {
      // Without a child to enter, climb until an ancestor has a next sibling. The climb stops at
      // the root, since the root's own siblings lie outside the walk.
      QORMNode* c = n;
      while (c) {
        if (c == m_root) break;
        QORMNode* sib = c->getNextSibling();
        if (sib) {
          candidate = sib;
          break;
        }
        c = c->getParentNode();
      }
    }
    if (!candidate) {
      // Nodes tested in vain have moved m_current, so the end of the walk puts it back on the node
      // the call started from.
      m_current = start;
      return nullptr;
    }
    int32_t answer = _NodeIsVisible(candidate, m_whatToShow, m_filter);
    m_current = candidate;
    if (answer == kQormFilterAccept) return candidate;
    n = candidate;
    passOver = (answer == kQormFilterReject);
  }
}

QORMNode* QORMNodeIterator::previousNode() {
  if (!m_current) QormThrow(kDom_INVALID_STATE_ERR);
  QORMNode* start = m_current;
  for (;;) {
    // The root can still be answered as the parent of its first child; the call after that ends
    // here.
    if (m_current == m_root) {
      m_current = start;
      return nullptr;
    }
    QORMNode* candidate = m_current->getPreviousSibling();
    if (!candidate) candidate = m_current->getParentNode();
    if (!candidate) {
      m_current = start;
      return nullptr;
    }
    int32_t answer = _NodeIsVisible(candidate, m_whatToShow, m_filter);
    m_current = candidate;
    if (shown(answer)) return candidate;
  }
}

QormNodeBreadthIterator::QormNodeBreadthIterator(QORMNode* root, QORMNodeFilter* filter, uint32_t whatToShow,
                                                 bool expand)
    : QORMNodeIterator(root, filter, whatToShow, expand), m_queue(nullptr) {
  m_queue = new dom_list<QORMNode*>;
  // The root is queued itself, so unlike in the base iterator it is the first candidate. A null
  // root leaves an empty queue and an immediate end.
  if (root) m_queue->push_back(root);
}

QormNodeBreadthIterator::~QormNodeBreadthIterator() { delete m_queue; }

QORMNode* QormNodeBreadthIterator::nextNode() {
  for (;;) {
    if (m_queue->empty()) {
      m_current = nullptr;
      return nullptr;
    }
    QORMNode* node = m_queue->front();
    m_queue->pop_front();
    m_current = node;
    int32_t answer = _NodeIsVisible(node, m_whatToShow, m_filter);
    // Children are queued before the node is answered, and for skipped nodes as well; a rejected
    // node drops its whole subtree.
    if (answer != kQormFilterReject) {
      for (QORMNode* kid = node->getFirstChild(); kid; kid = kid->getNextSibling()) m_queue->push_back(kid);
    }
    if (shown(answer)) return node;
  }
}

// Answers the old position, so that a caller can return to it later.
QORMNode* QORMTreeWalker::setCurrentNode(QORMNode* node) {
  if (!node) QormThrow(kDom_NOT_SUPPORTED_ERR);
  QORMNode* previous = m_current;
  m_current = node;
  return previous;
}

QORMNode* QORMTreeWalker::parentNode() {
  if (!m_current || m_current == m_root) return nullptr;
  QORMNode* candidate = m_current->getParentNode();
  while (candidate) {
    if (shown(_NodeIsVisible(candidate, m_whatToShow, m_filter))) {
      m_current = candidate;
      return candidate;
    }
    // The root is tested before the climb ends, so it can be the answer itself.
    if (candidate == m_root) break;
    candidate = candidate->getParentNode();
  }
  return nullptr;
}

// Looks at direct children alone: a skipped child is passed over together with its descendants,
// just like a rejected one.
QORMNode* QORMTreeWalker::firstChild() {
  if (!m_current) return nullptr;
  for (QORMNode* c = m_current->getFirstChild(); c; c = c->getNextSibling()) {
    if (shown(_NodeIsVisible(c, m_whatToShow, m_filter))) {
      m_current = c;
      return c;
    }
  }
  return nullptr;
}

QORMNode* QORMTreeWalker::lastChild() {
  if (!m_current) return nullptr;
  for (QORMNode* c = m_current->getLastChild(); c; c = c->getPreviousSibling()) {
    if (shown(_NodeIsVisible(c, m_whatToShow, m_filter))) {
      m_current = c;
      return c;
    }
  }
  return nullptr;
}

QORMNode* QORMTreeWalker::nextSibling() {
  if (!m_current || m_current == m_root) return nullptr;
  for (QORMNode* c = m_current->getNextSibling(); c; c = c->getNextSibling()) {
    if (shown(_NodeIsVisible(c, m_whatToShow, m_filter))) {
      m_current = c;
      return c;
    }
  }
  return nullptr;
}

QORMNode* QORMTreeWalker::previousSibling() {
  if (!m_current || m_current == m_root) return nullptr;
  for (QORMNode* c = m_current->getPreviousSibling(); c; c = c->getPreviousSibling()) {
    if (shown(_NodeIsVisible(c, m_whatToShow, m_filter))) {
      m_current = c;
      return c;
    }
  }
  return nullptr;
}
