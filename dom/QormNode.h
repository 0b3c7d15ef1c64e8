// Nodes of a document model: the counted base, the common node with its links,
// branches with kid lists, leaves, node lists, user data and events.
#pragma once

#include <cstdint>

#include "dom/QormCommon.h"

class QORMNode;
class QORMNodeBranch;
class QORMDocument;
class QORMNodeList;
class QORMEvent;
class QORMEventListener;
class QORMMap;
class QORMElement;

typedef miVector<BTFixedQuad> QuadVector;
typedef miVector<long> PageVector;

enum QormNodeType : int32_t {
  kQormElementNode = 0,
  kQormAttributeNode = 1,
  kQormTextNode = 2,
  kQormCommentNode = 7,
  kQormDocumentNode = 8,
  kQormFragmentNode = 10,
  kQormPageNode = 12,
  kQormKelObjNode = 13,
  kQormContentNode = 14,
  kQormMCRefNode = 15,
  kQormUnknownNode = 0x7FFFFFFF,
};

enum QormNodeOrigin : uint8_t {
  kQormOriginRoot = 0,
  kQormOriginStructElem = 1,
  kQormOriginMCRef = 2,
  kQormOriginKelObj = 3,
  kQormOriginOther = 4,
};

enum QormOperationType : int32_t {
  kQormOpNodeFreed = 3,
  kQormOpRenderStart = 6,
  kQormOpRenderEndUnchanged = 7,
};

constexpr uint32_t kQormNodeInferred = 0x200000;

typedef void (*QormUserDataHandlerProc)(int32_t op, uint16_t key, void* data, QORMNode* src, QORMNode* dst);
typedef void (*QormEventProc)(QORMEvent* event, void* clientData);

// Read in place from the caller.
struct QormUserDataHandlerRec {
  uint32_t size;
  QormUserDataHandlerProc handler;
};
struct QormEventListenerRec {
  uint32_t size;
  QormEventProc handleEvent;
  void* clientData;
};

struct QormNodeInfoRec {
  uint32_t size;
  uint32_t flags;
  int32_t pageNum;
  uint16_t rotation;
};
static_assert(sizeof(QormNodeInfoRec) == 16);

// Raises the process-wide suspension counter for its scope, and lowers it on
// every way out, never below zero.
class QormSuspendGuard {
 public:
  QormSuspendGuard();
  ~QormSuspendGuard();
  QormSuspendGuard(const QormSuspendGuard&) = delete;
  QormSuspendGuard& operator=(const QormSuspendGuard&) = delete;
};

class QORMBase : public CmiAlloc {
 public:
  virtual void setDirty() = 0;
  virtual ~QORMBase() {}
  uint32_t m_refCount = 0;
};

class QORMEventTarget {
 public:
  virtual void addEventListener(uint16_t type, QORMEventListener* listener, bool useCapture) = 0;
  virtual void removeEventListener(uint16_t type, QORMEventListener* listener, bool useCapture) = 0;
  virtual bool dispatchEvent(QORMEvent* event) = 0;
  virtual ~QORMEventTarget() {}
};

class QORMNode : public QORMBase, public QORMEventTarget {
 public:
  typedef dom_map<uint16_t, QORMEventListener*> ListenerMap;
  typedef dom_map<uint16_t, void*> UserDataMap;
  typedef dom_map<uint16_t, QormUserDataHandlerProc> HandlerMap;

  QORMNode(uint16_t name, bool readOnly);
  ~QORMNode() override;

  // node slots
  virtual int32_t getNodeType() = 0;
  virtual QORMNodeList* getChildNodes() = 0;
  virtual QORMNode* getFirstChild() = 0;
  virtual QORMNode* getLastChild() = 0;
  virtual QORMNode* insertBefore(QORMNode* newChild, QORMNode* refChild) = 0;
  virtual QORMNode* replaceChild(QORMNode* newChild, QORMNode* oldChild) = 0;
  virtual QORMNode* removeChild(QORMNode* oldChild) = 0;
  virtual QORMNode* appendChild(QORMNode* newChild) = 0;
  virtual bool hasChildNodes() = 0;
  virtual QORMNode* cloneNode(bool deep) = 0;
  virtual void reset(bool shutdownToo) = 0;
  virtual void normalize();
  virtual bool hasAttributes() { return false; }
  virtual uint16_t getNodeName() { return m_name; }
  virtual uint16_t getStdName() { return kNullAtom; }
  virtual BTText* getNodeValue();
  virtual void setNodeValue(BTText* text, bool adopt);
  virtual QORMNode* getParentNode() { return m_parent; }
  virtual QORMNode* getPreviousSibling() { return m_prev; }
  virtual QORMNode* getNextSibling() { return m_next; }
  virtual QORMMap* getAttributes() { return nullptr; }
  virtual QORMDocument* getOwnerDocument() { return m_ownerDoc; }
  virtual void getQuads(QuadVector& quads, long page);
  virtual uint32_t getFlags() { return m_flags; }
  virtual QORMNode* getPage();
  virtual long getPageNum();
  virtual void getPages(PageVector& pages, bool firstOnly);
  virtual uint16_t getPrefix() { return kNullAtom; }
  void addEventListener(uint16_t type, QORMEventListener* listener, bool useCapture) override;
  void removeEventListener(uint16_t type, QORMEventListener* listener, bool useCapture) override;
  bool dispatchEvent(QORMEvent* event) override;
  virtual void remove();
  virtual operator OPAQUE_64_BITS();
  virtual operator PDDoc*();
  virtual long pos() { return -1; }
  virtual void setPos(long) {}
  virtual bool needToLoadKids() { return false; }
  // Whether getPages and getQuads of this node come from its kids alone.
  virtual bool derivesFromKids() { return false; }

  void init(uint16_t name, bool readOnly);
  void shutdown();
  static void freeNode(QORMNode* node);
  void notify(QormOperationType op);
  BTFixedRect getRect();
  void getInfo(QormNodeInfoRec* info);
  bool isSameNode(QORMNode* other) { return other == this; }
  int32_t compareTreePosition(QORMNode* other);
  bool nodeIsAncestor(QORMNode* node);
  unsigned long numKids();
  BTText* getTextContent();
  BTText* getTextContent(uint32_t textFlags);
  static void overRideName(QORMNode& node, uint16_t name);

  void* setUserData(uint16_t key, void* data, QormUserDataHandlerRec* handler);
  void* getUserData(uint16_t key);
  QORMEventListener* findEventListener(uint16_t type, bool useCapture);

  bool isReadOnly() const { return m_readOnly && m_suspended == 0; }
  // Also files the node in the document's list of the nodes it made, so that
  // the nodes that outlive their document can be told it is gone.
  void setOwnerDocument(QORMDocument* doc);
  void unlistFromDocument();
  // Lost its document and held by nobody in a tree or map: only its clients
  // hold it, and the last release frees it.
  bool isOrphan();
  void setReadOnly(bool ro) { m_readOnly = ro ? 1 : 0; }
  void setOrigin(QormNodeOrigin origin) { m_origin = origin; }
  QormNodeOrigin origin() const { return m_origin; }
  void setFlags(uint32_t flags) { m_flags = flags; }

  static uint32_t m_suspended;

  // Nodes waiting to be deleted. Freeing a subtree queues the kids instead of
  // deleting them from inside their parent's destructor, so teardown never
  // recurses over the depth of a tree.
  static QORMNode* s_reapHead;
  static bool s_reaping;
  static void drainReaped(QORMNode* mark);

  // Pointers first, the small fields packed behind them: a model holds a
  // node for every element and reference of the file.
  QORMNode* m_parent = nullptr;
  QORMNode* m_prev = nullptr;
  QORMNode* m_next = nullptr;
  QORMDocument* m_ownerDoc = nullptr;
  BTText* m_value = nullptr;
  ListenerMap* m_listeners = nullptr;
  UserDataMap* m_userData = nullptr;
  HandlerMap* m_handlers = nullptr;
  // One link serves two lists in turn: while the node lives, the next node of
  // its owner document's list; once freeNode has queued it, the next node
  // waiting to be deleted.
  QORMNode* m_chain = nullptr;
  // The pointer that points at this node in its document's list; null when
  // the node is in none.
  QORMNode** m_docSlot = nullptr;
  uint32_t m_flags = 0;
  uint16_t m_name = kNullAtom;
  QormNodeOrigin m_origin = kQormOriginOther;
  uint8_t m_readOnly = 1;
};

class QORMNodeBranch : public QORMNode {
 public:
  QORMNodeBranch(uint16_t name, bool readOnly) : QORMNode(name, readOnly) {}
  ~QORMNodeBranch() override;

  QORMNodeList* getChildNodes() override;
  QORMNode* getFirstChild() override;
  QORMNode* getLastChild() override;
  QORMNode* insertBefore(QORMNode* newChild, QORMNode* refChild) override;
  QORMNode* replaceChild(QORMNode* newChild, QORMNode* oldChild) override;
  QORMNode* removeChild(QORMNode* oldChild) override;
  QORMNode* appendChild(QORMNode* newChild) override;
  bool hasChildNodes() override;
  void reset(bool shutdownToo) override;
  void getQuads(QuadVector& quads, long page) override;
  void getPages(PageVector& pages, bool firstOnly) override;
  bool needToLoadKids() override { return m_needToLoadKids != 0; }
  bool derivesFromKids() override { return true; }
  virtual bool insertAtPos(QORMNode* node);
  virtual void loadKids() { m_needToLoadKids = 0; }
  virtual void flushKids();

  bool insert(std::list<QORMNode*, CmiAllocator<QORMNode*>>::iterator pos, QORMNode* node);
  void setNeedToLoadKids(bool on) { m_needToLoadKids = on ? 1 : 0; }
  QORMNodeList* kidList() { return m_kids; }

  QORMNodeList* m_kids = nullptr;
  uint8_t m_needToLoadKids = 0;
  // The kid list is known to be in position order, so a kid positioned after
  // the last one can be appended without a search.
  uint8_t m_kidsSorted = 1;

 private:
  void makeKids();
  void checkInsertable(QORMNode* newChild);
};

class QORMNodeLeaf : public QORMNode {
 public:
  QORMNodeLeaf(uint16_t name, bool readOnly) : QORMNode(name, readOnly) {}
  QORMNodeList* getChildNodes() override { return nullptr; }
  QORMNode* getFirstChild() override { return nullptr; }
  QORMNode* getLastChild() override { return nullptr; }
  QORMNode* insertBefore(QORMNode*, QORMNode*) override;
  QORMNode* replaceChild(QORMNode*, QORMNode*) override;
  QORMNode* removeChild(QORMNode*) override;
  QORMNode* appendChild(QORMNode*) override;
  bool hasChildNodes() override { return false; }
  void reset(bool shutdownToo) override {
    if (shutdownToo) shutdown();
  }
};

// Ordered list of node pointers with a lock count. Listing a node does not
// raise its count.
class QORMNodeList : public CmiAlloc {
 public:
  typedef std::list<QORMNode*, CmiAllocator<QORMNode*>> List;
  typedef List::iterator iterator;

  explicit QORMNodeList(bool locked) : m_lock(locked ? 1 : 0) {}

  QORMNode* item(unsigned long index);
  unsigned long getLength() const { return m_nodes.size(); }
  bool insertItem(unsigned long index, QORMNode* node);
  QORMNode* removeItem(unsigned long index);
  iterator findItem(QORMNode* node);
  void scrubList();
  // Frees every node from the last to the first, without the checks a
  // client list needs; the kids of one branch are distinct and all owned.
  void scrubOwnedKids();

  bool isLocked() const { return m_lock != 0; }
  // A list held by a branch or a manager: clients cannot change or destroy it.
  bool isOwned() const { return m_owned != 0; }
  void setOwned(bool owned) { m_owned = owned ? 1 : 0; }

  List m_nodes;
  uint32_t m_lock = 0;
  uint8_t m_owned = 0;
};

bool _NodeListGetIterator(QORMNodeList::List& list, unsigned long index, QORMNodeList::iterator& out);

class QORMEventListener : public CmiAlloc {
 public:
  QORMEventListener(uint16_t type, QormEventListenerRec* rec, bool useCapture);
  virtual ~QORMEventListener() {}
  void handleEvent(QORMEvent* event);

  uint16_t m_type;
  QormEventListenerRec m_rec;
  uint8_t m_useCapture;
};

class QORMEvent : public CmiAlloc {
 public:
  QORMEvent();
  virtual ~QORMEvent() {}

  uint16_t m_type = kNullAtom;
  QORMNode* m_target = nullptr;
  QORMNode* m_currentTarget = nullptr;
  uint32_t m_phase = 0x7FFFFFFF;
  HostTimeObj* m_timeStamp = nullptr;
  uint8_t m_bubbles = 0;
  uint8_t m_cancelable = 0;
  uint8_t m_stopPropagation = 0;
  uint8_t m_preventDefault = 0;
};

enum QormAttrChangeType : int32_t { kQormAttrModification = 1, kQormAttrAddition = 2, kQormAttrRemoval = 3 };

// Implemented only by clients' objects; the entry points call it by slot.
class QORMMutationEvent {
 public:
  virtual ~QORMMutationEvent() {}
  virtual QORMNode* getRelatedNode() = 0;
  virtual BTText* getPrevValue() = 0;
  virtual BTText* getNewValue() = 0;
  virtual uint16_t getAttrName() = 0;
  virtual void unused() = 0;
  virtual void initMutationEvent(uint16_t type, bool canBubble, bool cancelable, QORMNode* relatedNode,
                                 BTText* prevValue, BTText* newValue, uint16_t attrName,
                                 QormAttrChangeType attrChange) = 0;
  virtual QormAttrChangeType getMutationType() = 0;
};
