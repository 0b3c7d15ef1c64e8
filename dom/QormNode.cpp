/*
 * Gives DOM nodes their shared behaviour: ownership, links, user data, events, kid lists and
 * freeing. A node with an owner document is threaded on that document's list through m_chain, and
 * freeNode uses the same link for its queue of nodes to delete, so a node leaves the first before
 * it joins the second. A branch loads its kids on first request and keeps two views of them in
 * step, the list in m_kids and the parent and sibling links in the kids. Nodes are released with
 * freeNode, which counts references and keeps destructors from nesting. The queue and the suspend
 * count are static and shared by all nodes, with no locking here.
 */
#include "dom/QormNode.h"

#include <algorithm>

#include "dom/QormDocument.h"
#include "tasks/QormPage.h"
#include "dom/QormText.h"
#include "foundation/CErr.h"
#include "foundation/FixedGeo.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"

// Counts the live QormSuspendGuard objects, so guards can nest.
uint32_t QORMNode::m_suspended = 0;
// Head of the nodes waiting for deletion, newest first, linked through m_chain.
QORMNode* QORMNode::s_reapHead = nullptr;
// Set while the outermost freeNode empties the queue; calls made from destructors then just add to
// it.
bool QORMNode::s_reaping = false;

QormSuspendGuard::QormSuspendGuard() { ++QORMNode::m_suspended; }
QormSuspendGuard::~QormSuspendGuard() {
  // The test keeps the unsigned count from wrapping below zero.
  if (QORMNode::m_suspended > 0) --QORMNode::m_suspended;
}

// ---- QORMNode ------------------------------------------------------------

QORMNode::QORMNode(uint16_t name, bool readOnly) : m_name(name), m_readOnly(readOnly ? 1 : 0) {}

// A node that came through freeNode is already unlisted and the first call does nothing; it
// matters for nodes destroyed directly.
QORMNode::~QORMNode() {
  unlistFromDocument();
  shutdown();
}

// m_docSlot is the address of the pointer that leads to this node, either the document's m_nodes
// or the m_chain of the node before it, so unlinking needs no search and no special case for the
// head. A null slot means not listed, and then m_chain is left alone, as it may be linking the
// reap queue.
void QORMNode::unlistFromDocument() {
  if (!m_docSlot) return;
  *m_docSlot = m_chain;
  if (m_chain) m_chain->m_docSlot = m_docSlot;
  m_docSlot = nullptr;
  m_chain = nullptr;
}

void QORMNode::setOwnerDocument(QORMDocument* doc) {
  unlistFromDocument();
  m_ownerDoc = doc;
  // A document that owns itself is not put on its own list.
  if (!doc || doc == this) return;
  // Pushes the node on the front. With A at the head, adding N gives m_nodes to N to A; A's slot
  // becomes the address of N's m_chain and N's slot the address of m_nodes.
  m_chain = doc->m_nodes;
  if (m_chain) m_chain->m_docSlot = &m_chain;
  doc->m_nodes = this;
  m_docSlot = &doc->m_nodes;
}

void QORMNode::init(uint16_t name, bool readOnly) {
  // A node made again (a pooled one) leaves the list of the document that
  // last owned it.
  unlistFromDocument();
  m_name = name;
  m_origin = kQormOriginOther;
  m_readOnly = readOnly ? 1 : 0;
  m_parent = m_prev = m_next = nullptr;
  m_ownerDoc = nullptr;
  m_chain = nullptr;
  m_docSlot = nullptr;
  m_flags = 0;
  // This pointer and the three after it are overwritten, not freed. A node being used again must
  // have been through shutdown, or what they held is lost.
  m_value = nullptr;
  m_listeners = nullptr;
  m_userData = nullptr;
  m_handlers = nullptr;
}

// Can run more than once, as reset and the destructor both may call it, because each pointer is
// cleared once freed. The user data table goes, but the data it points to stays with the client.
void QORMNode::shutdown() {
  delete m_handlers;
  m_handlers = nullptr;
  delete m_userData;
  m_userData = nullptr;
  if (m_listeners) {
    // The node owns the listeners it took.
    for (auto& entry : *m_listeners) delete entry.second;
    delete m_listeners;
    m_listeners = nullptr;
  }
  if (m_value) {
    // Cleared before the host call, so a destroy that fails is not tried again, and the failure
    // does not leave the destructor.
    BTText* value = m_value;
    m_value = nullptr;
    inHostFrame([&] { BTTextDestroy(value); });
  }
}

// Reads the head afresh each time round, because deleting a branch can push its kids on the front.
// A null mark empties the queue.
void QORMNode::drainReaped(QORMNode* mark) {
  while (s_reapHead && s_reapHead != mark) {
    QORMNode* node = s_reapHead;
    s_reapHead = node->m_chain;
    node->m_chain = nullptr;
    delete node;
  }
}

// A count of 0 or 1 means the last holder lets go and the node is released; a count of 3 drops to
// 2 and the node stays.
void QORMNode::freeNode(QORMNode* node) {
  if (!node) return;
  if (node->m_refCount != 0) {
    --node->m_refCount;
    if (node->m_refCount != 0) return;
  }
  // The handlers hear of it while the node still has its data, links and place on the document's
  // list.
  node->notify(kQormOpNodeFreed);
  // Leaving the document's list frees the link for the queue below.
  node->unlistFromDocument();
  // Content nodes go back to their document and are not deleted here, so they skip the queue.
  if (node->m_ownerDoc && node->getNodeType() == kQormContentNode) {
    node->m_ownerDoc->freeContentNode(node);
    return;
  }
  // Queue the node; the outermost free deletes the queue, so the destructors
  // of a subtree run one after another instead of nested.
  node->m_chain = s_reapHead;
  s_reapHead = node;
  // Freeing a branch with kids K1 and K2 queues the branch, and its destructor then queues K2 and
  // K1 and returns at this line. The outer loop goes on to delete K1 and then K2, so depth of the
  // tree costs no stack.
  if (s_reaping) return;
  s_reaping = true;
  drainReaped(nullptr);
  s_reaping = false;
}

void QORMNode::notify(QormOperationType op) {
  if (!m_handlers) return;
  // Walk by key, so that a handler that changes the tables cannot invalidate
  // the walk, and allocate nothing: this runs while nodes are being freed.
  bool first = true;
  uint16_t last = 0;
  for (;;) {
    if (!m_handlers) return;
    // With keys 3 and 7, begin gives 3, upper_bound(3) gives 7 and upper_bound(7) gives the end.
    // The last key is enough to go on, even if a handler removed its entry.
    auto it = first ? m_handlers->begin() : m_handlers->upper_bound(last);
    if (it == m_handlers->end()) return;
    first = false;
    last = it->first;
    QormUserDataHandlerProc proc = it->second;
    // setUserData files a null procedure when it is called without a handler.
    if (!proc) continue;
    void* data = nullptr;
    if (m_userData) {
      auto d = m_userData->find(last);
      if (d != m_userData->end()) data = d->second;
    }
    // A raise from a client's handler must not jump over the teardown in
    // progress; there is nobody to report it to, so it ends here.
    uint16_t key = last;
    QORMNode* self = this;
    inHostFrame([&] { proc(op, key, data, self, nullptr); });
  }
}

// Looks at the direct kids and changes nothing: it returns if no two text nodes are neighbours,
// and throws at the first pair that are.
void QORMNode::normalize() {
  // Merging text kids needs data insertion, which the text nodes refuse; the
  // walk still checks the read-only rule first, as a merge would.
  QORMNode* prev = nullptr;
  QORMNode* cur = getFirstChild();
  while (cur) {
    if (prev && prev->getNodeType() == kQormTextNode && cur->getNodeType() == kQormTextNode) {
      if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
      auto* text = dynamic_cast<QORMText*>(prev);
      QormThrow(text ? text->mergeRefusal() : kDom_UNIMPLEMENTED_DOM_ERR);
    }
    prev = cur;
    cur = cur->getNextSibling();
  }
}

// The copy belongs to the caller. Null can mean that there is no value or that copying failed.
BTText* QORMNode::getNodeValue() {
  if (!m_value) return nullptr;
  BTText* copy = nullptr;
  BTText* value = m_value;
  if (!inHostFrame([&] { copy = BTTextDup(value); })) return nullptr;
  return copy;
}

// With adopt the node takes the text itself, otherwise a copy. The old value is destroyed before
// the new one is copied, so the text passed in must not be the node's current value. If the host
// calls fail, the node is left without a value.
void QORMNode::setNodeValue(BTText* text, bool adopt) {
  BTText* old = m_value;
  m_value = nullptr;
  BTText* stored = nullptr;
  inHostFrame([&] {
    if (old) BTTextDestroy(old);
    stored = adopt ? text : (text ? BTTextDup(text) : nullptr);
  });
  m_value = stored;
}

void QORMNode::getQuads(QuadVector&, long) {}

QORMNode* QORMNode::getPage() {
  long page = getPageNum();
  if (page == -1 || !m_ownerDoc) return nullptr;
  return m_ownerDoc->getDomPage(page, nullptr);
}

// Answers -1 for a node on no page, the value that getPage and getInfo test for. Asking for the
// first page alone lets a branch end its walk early.
long QORMNode::getPageNum() {
  PageVector pages;
  getPages(pages, true);
  return pages.empty() ? -1 : pages.front();
}

void QORMNode::getPages(PageVector&, bool) {}

void QORMNode::remove() {
  if (m_parent) m_parent->removeChild(this);
}

QORMNode::operator OPAQUE_64_BITS() { return KelNewNull(); }

QORMNode::operator PDDoc*() { return m_ownerDoc ? static_cast<PDDoc*>(*m_ownerDoc) : nullptr; }

BTFixedRect QORMNode::getRect() {
  QuadVector quads;
  getQuads(quads, -1);
  BTFixedRect rect;
  if (quads.empty()) {
    FixedRectSetEmpty(rect);
    return rect;
  }
  return FixedQuadVectorToEnclosingRect(quads);
}

void QORMNode::getInfo(QormNodeInfoRec* info) {
  if (!info) return;
  info->flags = getFlags();
  long page = getPageNum();
  info->pageNum = static_cast<int32_t>(page);
  // Zero also stands for an unknown page or a missing document, so it has to be read together with
  // pageNum.
  info->rotation = (page == -1 || !m_ownerDoc) ? 0 : static_cast<uint16_t>(m_ownerDoc->getRotateForPageNum(page));
}

int32_t QORMNode::compareTreePosition(QORMNode* other) {
  if (isSameNode(other)) return 32;
  QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
}

// Starts at the parent, so a node is not its own ancestor; checkInsertable tests for that case
// separately.
bool QORMNode::nodeIsAncestor(QORMNode* node) {
  if (!node) return false;
  for (QORMNode* p = m_parent; p; p = p->m_parent)
    if (p == node) return true;
  return false;
}

// Goes through getChildNodes, so on a branch a mere count can load the kids.
unsigned long QORMNode::numKids() {
  QORMNodeList* kids = getChildNodes();
  return kids ? kids->getLength() : 0;
}

BTText* QORMNode::getTextContent() {
  if (!m_ownerDoc) return nullptr;
  return getTextContent(m_ownerDoc->textFlags());
}

BTText* QORMNode::getTextContent(uint32_t textFlags) {
  BTText* text = nullptr;
  QormNodeEnumWords_THROW(*this, textFlags, text);
  return text;
}

// Renames elements and silently leaves other node types as they are; the read-only flag is not
// consulted.
void QORMNode::overRideName(QORMNode& node, uint16_t name) {
  if (node.getNodeType() == kQormElementNode) node.m_name = name;
}

// Returns the data that was filed under the key, which the caller may have to release, since the
// node does not own it. Of the handler record just the procedure is kept. Passing no handler
// replaces an earlier procedure with null, so notify then passes over the key.
void* QORMNode::setUserData(uint16_t key, void* data, QormUserDataHandlerRec* handler) {
  if (!m_userData) m_userData = new UserDataMap;
  if (!m_handlers) m_handlers = new HandlerMap;
  void* old = nullptr;
  auto it = m_userData->find(key);
  if (it != m_userData->end()) {
    old = it->second;
    it->second = data;
  } else {
    m_userData->emplace(key, data);
  }
  QormUserDataHandlerProc proc = handler ? handler->handler : nullptr;
  auto h = m_handlers->find(key);
  if (h != m_handlers->end())
    h->second = proc;
  else
    m_handlers->emplace(key, proc);
  return old;
}

void* QORMNode::getUserData(uint16_t key) {
  if (!m_userData) return nullptr;
  auto it = m_userData->find(key);
  return it == m_userData->end() ? nullptr : it->second;
}

QORMEventListener* QORMNode::findEventListener(uint16_t, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

// Takes the listener in any outcome: it is filed, or deleted here on failure or when the type
// already has one. The first listener of a type stays, and the caller must not use the pointer
// afterwards unless it knows it was filed.
void QORMNode::addEventListener(uint16_t type, QORMEventListener* listener, bool) {
  if (!listener) return;
  if (!m_listeners) {
    try {
      m_listeners = new ListenerMap;
    } catch (...) {
      delete listener;
      throw;
    }
  }
  if (m_listeners->count(type)) {
    // Not taken: the node owns only the listeners in its table.
    delete listener;
    return;
  }
  try {
    m_listeners->emplace(type, listener);
  } catch (...) {
    delete listener;
    throw;
  }
}

void QORMNode::removeEventListener(uint16_t type, QORMEventListener* listener, bool) {
  if (!listener || !m_listeners || m_listeners->empty()) return;
  // There is one listener for a type, so the type finds the entry; the filed listener is deleted
  // with it.
  auto it = m_listeners->find(type);
  if (it != m_listeners->end()) {
    delete it->second;
    m_listeners->erase(it);
  }
  if (m_listeners->empty()) {
    delete m_listeners;
    m_listeners = nullptr;
  }
}

bool QORMNode::dispatchEvent(QORMEvent* event) {
  if (!event) return true;
  // The route is fixed before the first handler runs, so moving nodes in a handler does not change
  // it. The pointers hold no references, so handlers must not free nodes on the route.
  miVector<QORMNode*> path;
  for (QORMNode* n = this; n; n = n->getParentNode()) path.push_back(n);
  auto visit = [&](QORMNode* n, uint32_t phase) -> bool {
    event->m_phase = phase;
    if (!n->m_listeners) return true;
    auto it = n->m_listeners->find(event->m_type);
    if (it != n->m_listeners->end()) it->second->handleEvent(event);
    return !event->m_stopPropagation;
  };
  // An event makes one walk, not both. For root R, kid B and target T the path is T, B, R. A
  // non-bubbling event visits R and B with phase 1 and then T with phase 2; a bubbling one visits
  // T with phase 2, then B and R with phase 3.
  if (!event->m_bubbles) {
    for (size_t i = path.size(); i-- > 0;)
      if (!visit(path[i], path[i] == this ? 2 : 1)) break;
  } else {
    for (size_t i = 0; i < path.size(); ++i)
      if (!visit(path[i], path[i] == this ? 2 : 3)) break;
  }
  return true;
}

// ---- events --------------------------------------------------------------

QORMEventListener::QORMEventListener(uint16_t type, QormEventListenerRec* rec, bool useCapture)
    : m_type(type), m_rec{sizeof(QormEventListenerRec), nullptr, nullptr}, m_useCapture(useCapture ? 1 : 0) {
  // The two fields are copied, so the client's record need not outlive this call. Without a record
  // the procedure stays null and handleEvent does nothing.
  if (rec) {
    m_rec.handleEvent = rec->handleEvent;
    m_rec.clientData = rec->clientData;
  }
}

void QORMEventListener::handleEvent(QORMEvent* event) {
  if (!m_rec.handleEvent) return;
  QormEventProc proc = m_rec.handleEvent;
  void* data = m_rec.clientData;
  HostErrorCode code = 0;
  // Unlike notify, a raise from the client is passed on, which ends the dispatch and reaches the
  // caller of dispatchEvent.
  if (!inHostFrame([&] { proc(event, data); }, &code)) throw btraise_error(code);
}

QORMEvent::QORMEvent() {
  HostErrorCode code = 0;
  HostTimeObj* stamp = nullptr;
  if (!inHostFrame([&] { stamp = BTTimeNew(); }, &code)) throw btraise_error(code);
  m_timeStamp = stamp;
}

// ---- leaves --------------------------------------------------------------

QORMNode* QORMNodeLeaf::insertBefore(QORMNode*, QORMNode*) { QormThrow(kDom_HIERARCHY_REQUEST_ERR); }
QORMNode* QORMNodeLeaf::replaceChild(QORMNode*, QORMNode*) { QormThrow(kDom_HIERARCHY_REQUEST_ERR); }
// A branch reports a missing kid as not found; a leaf can have none and gives the same hierarchy
// error as for insertion.
QORMNode* QORMNodeLeaf::removeChild(QORMNode*) { QormThrow(kDom_HIERARCHY_REQUEST_ERR); }
QORMNode* QORMNodeLeaf::appendChild(QORMNode*) { QormThrow(kDom_HIERARCHY_REQUEST_ERR); }

// ---- node lists ----------------------------------------------------------

bool _NodeListGetIterator(QORMNodeList::List& list, unsigned long index, QORMNodeList::iterator& out) {
  unsigned long n = list.size();
  if (index >= n) {
    out = list.end();
    return false;
  }
  // Walks from the nearer end. With 10 nodes, index 8 takes two steps back from the end, while
  // index 5 takes five steps forward.
  if (index > n / 2) {
    auto it = list.end();
    for (unsigned long i = 0; i < n - index; ++i) --it;
    out = it;
  } else {
    auto it = list.begin();
    for (unsigned long i = 0; i < index; ++i) ++it;
    out = it;
  }
  return true;
}

QORMNode* QORMNodeList::item(unsigned long index) {
  iterator it;
  if (!_NodeListGetIterator(m_nodes, index, it)) return nullptr;
  return *it;
}

// An index equal to the length appends; a greater one is refused. The node's own parent and
// sibling links are not touched, so branches use their insert instead.
bool QORMNodeList::insertItem(unsigned long index, QORMNode* node) {
  unsigned long n = m_nodes.size();
  if (index > n) return false;
  if (index == n) {
    m_nodes.push_back(node);
    return true;
  }
  iterator it;
  _NodeListGetIterator(m_nodes, index, it);
  m_nodes.insert(it, node);
  return true;
}

QORMNode* QORMNodeList::removeItem(unsigned long index) {
  iterator it;
  if (!_NodeListGetIterator(m_nodes, index, it)) return nullptr;
  QORMNode* node = *it;
  m_nodes.erase(it);
  return node;
}

QORMNodeList::iterator QORMNodeList::findItem(QORMNode* node) {
  return std::find(m_nodes.begin(), m_nodes.end(), node);
}

// Whether something other than a client list holds the node, so that freeing
// it through the list would pull it from under its owner.
static bool heldElsewhere(QORMNode* node);

void QORMNodeList::scrubList() {
  if (m_lock != 0) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  // Decide first (this may need memory), then change: a failure changes nothing.
  dom_set<QORMNode*> seen;
  miVector<QORMNode*> toFree;
  for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) {
    QORMNode* node = *it;
    // A node can be listed twice but may be freed once, hence the set.
    if (!node || !seen.insert(node).second) continue;
    if (heldElsewhere(node)) continue;
    toFree.push_back(node);
  }
  // Emptied before the freeing, so handlers called by freeNode do not find dying nodes in the
  // list.
  m_nodes.clear();
  for (QORMNode* node : toFree) QORMNode::freeNode(node);
}

// For a list that owns its nodes. It does not ask heldElsewhere, which is true of a kid merely
// because its parent link is set, and it needs no memory, since branch destructors run it.
void QORMNodeList::scrubOwnedKids() {
  while (!m_nodes.empty()) {
    QORMNode* node = m_nodes.back();
    m_nodes.pop_back();
    QORMNode::freeNode(node);
  }
}

// ---- branches ------------------------------------------------------------

QORMNodeBranch::~QORMNodeBranch() { flushKids(); }

void QORMNodeBranch::makeKids() {
  if (m_kids) return;
  m_kids = new QORMNodeList(true);
  m_kids->setOwned(true);
  // An empty list counts as being in position order; insert clears the flag when a new kid breaks
  // it.
  m_kidsSorted = 1;
}

// Returns null when there are no kids to show. Once loadKids has made the list, a nested call gets
// the partly filled list at the first test and does not start a second load.
QORMNodeList* QORMNodeBranch::getChildNodes() {
  if (m_kids || !m_needToLoadKids) return m_kids;
  {
    QormSuspendGuard guard;
    loadKids();
  }
  // Cleared after loading, so if loadKids throws before it makes a list, the next call tries
  // again.
  m_needToLoadKids = 0;
  return m_kids;
}

QORMNode* QORMNodeBranch::getFirstChild() {
  QORMNodeList* kids = getChildNodes();
  return (kids && !kids->m_nodes.empty()) ? kids->m_nodes.front() : nullptr;
}

QORMNode* QORMNodeBranch::getLastChild() {
  QORMNodeList* kids = getChildNodes();
  return (kids && !kids->m_nodes.empty()) ? kids->m_nodes.back() : nullptr;
}

bool QORMNodeBranch::hasChildNodes() {
  QORMNodeList* kids = getChildNodes();
  return kids && !kids->m_nodes.empty();
}

// Links the node in without checking read-only state, ancestry or document; callers see to that.
// pos must not refer to the node itself, because removing it from its old parent erases that
// entry.
bool QORMNodeBranch::insert(QORMNodeList::iterator pos, QORMNode* node) {
  makeKids();
  if (node->m_parent) node->m_parent->removeChild(node);
  if (node->getNodeType() == kQormFragmentNode) {
    auto* fragment = static_cast<QORMNodeBranch*>(node);
    // A fragment gives up its kids and is not inserted itself. The inner insert removes the front
    // kid from the fragment, so the loop ends, and pos stays the same, so kids 1 and 2 put before
    // X come out as 1, 2, X.
    while (fragment->m_kids && !fragment->m_kids->m_nodes.empty())
      insert(pos, fragment->m_kids->m_nodes.front());
    setDirty();
    return true;
  }
  auto& list = m_kids->m_nodes;
  node->m_prev = node->m_next = nullptr;
  if (pos != list.end()) {
    QORMNode* kid = *pos;
    node->m_prev = kid->m_prev;
    if (kid->m_prev) kid->m_prev->m_next = node;
    kid->m_prev = node;
    node->m_next = kid;
  } else if (!list.empty()) {
    list.back()->m_next = node;
    node->m_prev = list.back();
  }
  // Done after the links are set, since list.back() above has to be the old last kid and not the
  // node.
  list.insert(pos, node);
  node->m_parent = this;
  // Comparing with the two neighbours is enough while the list is in order: 7 put between 2 and 5
  // clears the flag. Removing that kid later does not set it again.
  if (m_kidsSorted) {
    long p = node->pos();
    if ((node->m_prev && node->m_prev->pos() > p) || (node->m_next && p > node->m_next->pos())) m_kidsSorted = 0;
  }
  setDirty();
  return true;
}

void QORMNodeBranch::checkInsertable(QORMNode* newChild) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  // The node itself counts as well: a node must never become its own parent.
  // Only a node with kids can be an ancestor, so a fresh node needs no walk.
  if (newChild == this) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  auto* branch = dynamic_cast<QORMNodeBranch*>(newChild);
  if (branch && branch->m_kids && !branch->m_kids->m_nodes.empty() && nodeIsAncestor(newChild))
    QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  // Compares the pointers, so a node without a document fits only under a parent that has none
  // either.
  if (getOwnerDocument() != newChild->getOwnerDocument()) QormThrow(kDom_WRONG_DOCUMENT_ERR);
}

QORMNode* QORMNodeBranch::insertBefore(QORMNode* newChild, QORMNode* refChild) {
  if (!newChild) QormThrow(kDom_INVALID_PARAMETER_ERR);
  checkInsertable(newChild);
  if (!refChild) return appendChild(newChild);
  // Reads m_kids directly: without a list, refChild cannot be a kid of this branch, so there is no
  // reason to load.
  if (!m_kids) QormThrow(kDom_NOT_FOUND_ERR);
  auto it = m_kids->findItem(refChild);
  if (it == m_kids->m_nodes.end()) QormThrow(kDom_NOT_FOUND_ERR);
  // Inserting a kid before itself leaves it where it is.
  if (newChild == refChild) return newChild;
  insert(it, newChild);
  return newChild;
}

QORMNode* QORMNodeBranch::appendChild(QORMNode* newChild) {
  if (!newChild) return nullptr;
  checkInsertable(newChild);
  makeKids();
  // Despite the name, the node goes last for certain only if its position is negative. With kids
  // at 2 and 9, a node at 5 lands between them.
  if (newChild->pos() < 0)
    insert(m_kids->m_nodes.end(), newChild);
  else
    insertAtPos(newChild);
  return newChild;
}

static bool NodePositionLess(QORMNode* a, QORMNode* b) { return a->pos() < b->pos(); }

bool QORMNodeBranch::insertAtPos(QORMNode* node) {
  if (!node) QormThrow(kDom_INVALID_PARAMETER_ERR);
  makeKids();
  auto& list = m_kids->m_nodes;
  QORMNodeList::iterator where = list.end();
  long p = node->pos();
  // Equal positions keep their order of insertion: for kids at 2, 5, 5, 9 and p = 5, the last kid
  // is beyond 5, so the search runs and gives the place before 9. A position of -1 goes to the
  // end.
  if (!list.empty() && p != -1) {
    // On a list in position order, a node positioned at or after the last kid
    // goes to the end: the same answer as the search, without it.
    if (m_kidsSorted && list.back()->pos() <= p)
      where = list.end();
    else
      where = std::upper_bound(list.begin(), list.end(), node, NodePositionLess);
  }
  insert(where, node);
  return true;
}

QORMNode* QORMNodeBranch::removeChild(QORMNode* oldChild) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  if (!m_kids || !oldChild) QormThrow(kDom_NOT_FOUND_ERR);
  QORMNodeList::iterator it;
  // The kid links say where the node stands; check them before a full search.
  if (oldChild->m_parent == this) {
    // The last kid is found without a search, which keeps taking kids off the end cheap.
    if (!oldChild->m_next && !m_kids->m_nodes.empty() && m_kids->m_nodes.back() == oldChild)
      it = std::prev(m_kids->m_nodes.end());
    else
      it = m_kids->findItem(oldChild);
  } else {
    it = m_kids->findItem(oldChild);
  }
  if (it == m_kids->m_nodes.end()) QormThrow(kDom_NOT_FOUND_ERR);
  QORMNode* prev = oldChild->m_prev;
  QORMNode* next = oldChild->m_next;
  if (prev) prev->m_next = next;
  if (next) next->m_prev = prev;
  m_kids->m_nodes.erase(it);
  // The node is not freed; the caller gets it. The parent link must be cleared, because
  // heldElsewhere reads it to decide whether something still holds the node.
  oldChild->m_parent = oldChild->m_prev = oldChild->m_next = nullptr;
  setDirty();
  return oldChild;
}

QORMNode* QORMNodeBranch::replaceChild(QORMNode* newChild, QORMNode* oldChild) {
  // Replacing a kid by itself changes nothing.
  if (newChild && newChild == oldChild) {
    if (!newChild) QormThrow(kDom_INVALID_PARAMETER_ERR);
    checkInsertable(newChild);
    if (!m_kids || m_kids->findItem(oldChild) == m_kids->m_nodes.end()) QormThrow(kDom_NOT_FOUND_ERR);
    return oldChild;
  }
  // The insertion comes first because oldChild marks the place, and it runs the checks on newChild
  // before the list changes. The caller then owns the node returned.
  insertBefore(newChild, oldChild);
  removeChild(oldChild);
  return oldChild;
}

void QORMNodeBranch::flushKids() {
  if (!m_kids) return;
  if (m_kids->m_lock > 0) --m_kids->m_lock;
  // Kids that outlive the flush (held elsewhere) must not keep links to this
  // branch or to their freed siblings.
  for (QORMNode* kid : m_kids->m_nodes) {
    // freeNode takes a count of 2 down to 1 and such a kid lives on; with 0 or 1 it is released
    // and its links no longer matter.
    if (kid && kid->m_refCount > 1) kid->m_parent = kid->m_prev = kid->m_next = nullptr;
  }
  QORMNodeList* kids = m_kids;
  // Detached before the kids are freed, so code run by their handlers does not reach the list
  // while it is being emptied.
  m_kids = nullptr;
  kids->scrubOwnedKids();
  delete kids;
}

void QORMNodeBranch::reset(bool shutdownToo) {
  // Leaves m_needToLoadKids as it is, so kids that were loaded once do not come back by
  // themselves.
  flushKids();
  if (shutdownToo) shutdown();
}

// Walks the subtree in document order without recursion, asking the nodes
// whose pages or quads are their own.
template <class Visit>
static void walkOwnContributions(QORMNodeBranch* root, Visit visit) {
  QORMNode* node = root->getFirstChild();
  while (node) {
    bool descend = false;
    // Such a node is not asked itself; its kids speak for it, and without kids it adds nothing.
    if (node->derivesFromKids()) {
      descend = true;
    } else if (!visit(node)) {
      return;
    }
    QORMNode* first = descend ? node->getFirstChild() : nullptr;
    if (first) {
      node = first;
      continue;
    }
    while (node && node != root && !node->getNextSibling()) node = node->getParentNode();
    // Climbing stops at the root, so the walk does not run on into the root's own siblings.
    if (!node || node == root) return;
    node = node->getNextSibling();
  }
}

void QORMNodeBranch::getQuads(QuadVector& quads, long page) {
  walkOwnContributions(this, [&](QORMNode* n) {
    n->getQuads(quads, page);
    return true;
  });
  // Both calls work on the whole vector, including quads the caller had in it before.
  FixedQuadVectorSort(quads);
  FixedQuadVectorGlom(quads);
}

void QORMNodeBranch::getPages(PageVector& pages, bool firstOnly) {
  walkOwnContributions(this, [&](QORMNode* n) {
    n->getPages(pages, firstOnly);
    // Stops as soon as the vector holds a page, so a caller that wants the first page passes an
    // empty vector, as getPageNum does.
    return !(firstOnly && !pages.empty());
  });
}

bool QORMNode::isOrphan() { return !m_ownerDoc && !heldElsewhere(this); }

// A parent link, being a document or a page, or an attribute that is held counts; the reference
// count does not. The node must not be null, which scrubList tests before calling.
static bool heldElsewhere(QORMNode* node) {
  if (node->m_parent) return true;
  int32_t type = node->getNodeType();
  if (type == kQormDocumentNode || type == kQormPageNode) return true;
  if (type == kQormAttributeNode) return QormAttrIsHeld(node);
  return false;
}
