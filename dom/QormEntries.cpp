/*
 * Gives clients plain functions over the node classes. A typical call refuses null arguments,
 * enters a frame that keeps C++ exceptions from reaching the client, checks the node's kind where
 * the call is for one kind, and then forwards to the method. A failure in the frame ends in a host
 * raise or in the default value passed to it. Plain field reads do without the frame. Much of the
 * remaining code settles ownership: which lists, maps, attributes and texts the client may change
 * or free, and which a tree still holds.
 */
#include "dom/QormEntries.h"

#include "content/QormContent.h"
#include "tasks/QormPage.h"

#include "dom/QormErrors.h"
#include "dom/QormHFT.h"
#include "dom/QormKel.h"
#include "dom/QormMaps.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "foundation/FixedGeo.h"
#include "hft/BTExtra.h"

namespace {
// Throws on another kind, so it belongs inside an entry frame; the variant below answers false and
// serves the calls that have none.
void requireType(QORMNode* node, int32_t type) { QormRequireType(node, type); }
bool requireTypeNoFrame(QORMNode* node, int32_t type) { return QormRequireTypeNoFrame(node, type); }
}  // namespace

// ---- acquisition ---------------------------------------------------------------

QORMDocument* _PDDocAcquirePrivDOM(PDDoc* doc, BTAtom client, QormConfigRec* cfg, QormPrivConfigRec* priv) {
  // Works on local copies of the client's records, each copy bounded by the size of its local. An
  // absent record stays null for the server instead of turning into a default one. The locals end
  // with this call, so pointers to them must not be kept.
  QormCheckArg(doc);
  QormConfigRec localCfg;
  QormPrivConfigRec localPriv;
  if (cfg) QormCopyRecordIn(&localCfg, sizeof localCfg, cfg);
  if (priv) QormCopyRecordIn(&localPriv, sizeof localPriv, priv);
  QormConfigRec* c = cfg ? &localCfg : nullptr;
  QormPrivConfigRec* p = priv ? &localPriv : nullptr;
  return QormEntryFrame<QORMDocument*>(nullptr, [&] { return AcquireDOMServer()->acquire(doc, client, c, p); });
}

// The same acquisition without the private record.
QORMDocument* _PDDocAcquireDOM(PDDoc* doc, BTAtom client, QormConfigRec* cfg) {
  return _PDDocAcquirePrivDOM(doc, client, cfg, nullptr);
}

void _PDDocReleaseDOM(BTAtom client, QORMDocument* doc) {
  // Without a server nothing was acquired, so the call returns quietly.
  if (!QORMServer::s_server) return;
  QormEntryFrameVoid([&] { QORMServer::s_server->release(client, doc); });
}

// The returned pointer is the same node, with one more count that a _QormRelease should balance.
QORMNode* _QormAcquire(QORMNode* base) {
  QormCheckArg(base);
  ++base->m_refCount;
  return base;
}

// The count stops at 0 rather than wrapping round, so one release too many on a node that its
// document still holds changes nothing.
QORMNode* _QormRelease(QORMNode* base, BTAtom) {
  QormCheckArg(base);
  if (base->m_refCount > 0) --base->m_refCount;
  // A node that outlived its document has no owner left to free it: the
  // release that leaves no count does.
  if (base->m_refCount == 0 && base->isOrphan()) QormEntryFrameVoid([&] { QORMNode::freeNode(base); });
  return base;
}

// ---- node lists ----------------------------------------------------------------

uint32_t _QormNodeListLength(QORMNodeList* list) {
  QormCheckArg(list);
  return QormEntryFrame<uint32_t>(0, [&] { return static_cast<uint32_t>(list->getLength()); });
}

QORMNode* _QormNodeListItem(QORMNodeList* list, uint32_t index) {
  QormCheckArg(list);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return list->item(index); });
}

// Lists made by _QormNodeListCreate start out unowned, so this guard lets clients fill them.
bool _QormNodeListInsertItem(QORMNodeList* list, uint32_t index, QORMNode* node) {
  QormCheckArg(list);
  return QormEntryFrame<bool>(false, [&] {
    // A list that a branch or manager holds mirrors its links; clients read it only.
    if (list->isOwned()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
    return list->insertItem(index, node);
  });
}

QORMNode* _QormNodeListRemoveItem(QORMNodeList* list, uint32_t index) {
  QormCheckArg(list);
  return QormEntryFrame<QORMNode*>(nullptr, [&] {
    // The rule for insertion holds here too: taking a node from a held list would leave it out of
    // step with the links it mirrors.
    if (list->isOwned()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
    return list->removeItem(index);
  });
}

// Both arguments are ignored. The list is made unlocked, unlike the result of
// getElementsByTagName, so _QormNodeListDestroy may free its nodes as well.
QORMNodeList* _QormNodeListCreate(QORMDocument*, QORMNodeList*) {
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] { return new QORMNodeList(false); });
}

// Null is accepted here, unlike in the other list calls. A held list is refused, a locked one goes
// without its nodes, and an unlocked one takes its nodes along when freeNodes is set.
void _QormNodeListDestroy(QORMNodeList* list, bool freeNodes) {
  if (!list) return;
  QormEntryFrameVoid([&] {
    if (list->isOwned()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
    if (list->isLocked()) {
      // A locked query result the client holds may go, but its nodes stay.
      if (freeNodes) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
      delete list;
      return;
    }
    // The nodes must go first, while the list still knows them.
    if (freeNodes) list->scrubList();
    delete list;
  });
}

// ---- node maps -----------------------------------------------------------------

int32_t _QormNodeMapLength(QORMMap* map) {
  QormCheckArg(map);
  return QormEntryFrame<int32_t>(0, [&] { return static_cast<int32_t>(map->getLength()); });
}

QORMNode* _QormNodeMapItem(QORMMap* map, uint32_t index) {
  QormCheckArg(map);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return map->item(index); });
}

// Name and owner together make the key, so one name can be filed under several owners; the null
// atom as owner stands for an element's own keys.
QORMNode* _QormNodeMapGetNamedItem(QORMMap* map, BTAtom name, BTAtom owner) {
  QormCheckArg(map);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return map->getNamedItem(name, owner); });
}

QORMNode* _QormNodeMapSetNamedItem(QORMMap* map, QORMNode* node) {
  // A null node skips the checks and goes to the map as it is.
  QormCheckArg(map);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    if (node) {
      // Only a free attribute may be filed: anything else has an owner that
      // would free it a second time.
      if (node->getNodeType() != kQormAttributeNode) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
      if (QormAttrIsHeld(node)) QormThrow(kDom_INUSE_ATTRIBUTE_ERR);
    }
    QORMNode* replaced = map->setNamedItem(node);
    // With the link cleared, the replaced attribute no longer counts as belonging to the element,
    // and the client that receives it can file it elsewhere.
    if (replaced && replaced != node && replaced->getNodeType() == kQormAttributeNode)
      static_cast<QORMAttr*>(replaced)->setOwnerElement(nullptr);
    return replaced;
  });
}

QORMNode* _QormNodeMapRemoveNamedItem(QORMMap* map, BTAtom name, BTAtom owner) {
  QormCheckArg(map);
  return QormEntryFrame<QORMNode*>(nullptr, [&] {
    QORMNode* removed = map->removeNamedItem(name, owner);
    // Without this the removed attribute would still count as held, and filing it again would be
    // refused as in use.
    if (removed && removed->getNodeType() == kQormAttributeNode) static_cast<QORMAttr*>(removed)->setOwnerElement(nullptr);
    return removed;
  });
}

// ---- nodes ---------------------------------------------------------------------

BTAtom _QormNodeGetName(QORMNode* node) {
  // The calls in this group go through virtual methods of the base class and take a node of any
  // kind, so they check for null but not for a kind.
  QormCheckArg(node);
  return QormEntryFrame<BTAtom>(kNullAtom, [&] { return node->getNodeName(); });
}

// For an attribute the text is a fresh one at each call, and the client destroys it.
BTText* _QormNodeGetValue(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<BTText*>(nullptr, [&] { return node->getNodeValue(); });
}

void _QormNodeSetValue(QORMNode* node, BTText* text) {
  QormCheckArg(node);
  // Passed without adoption: the client keeps its text and an attribute stores a duplicate.
  QormEntryFrameVoid([&] { node->setNodeValue(text, false); });
}

int32_t _QormNodeGetType(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<int32_t>(kQormDefaultType, [&] { return node->getNodeType(); });
}

QORMNode* _QormNodeGetParent(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->getParentNode(); });
}

QORMNodeList* _QormNodeGetChildNodes(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] { return node->getChildNodes(); });
}

QORMNode* _QormNodeGetFirstChild(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->getFirstChild(); });
}

QORMNode* _QormNodeGetLastChild(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->getLastChild(); });
}

QORMNode* _QormNodeGetPreviousSibling(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->getPreviousSibling(); });
}

QORMNode* _QormNodeGetNextSibling(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->getNextSibling(); });
}

// On an element the first call makes the attributes still pending, so it can fail where later ones
// succeed; null means that the element has no map.
QORMMap* _QormNodeGetAttributes(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMMap*>(nullptr, [&] { return node->getAttributes(); });
}

QORMDocument* _QormNodeGetOwnerDocument(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMDocument*>(nullptr, [&] { return node->getOwnerDocument(); });
}

// The node itself is checked here; the other two are handed on as given, null included.
QORMNode* _QormNodeInsertBefore(QORMNode* node, QORMNode* newChild, QORMNode* refChild) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->insertBefore(newChild, refChild); });
}

QORMNode* _QormNodeReplaceChild(QORMNode* node, QORMNode* newChild, QORMNode* oldChild) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->replaceChild(newChild, oldChild); });
}

QORMNode* _QormNodeRemoveChild(QORMNode* node, QORMNode* oldChild) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->removeChild(oldChild); });
}

QORMNode* _QormNodeAppendChild(QORMNode* node, QORMNode* newChild) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->appendChild(newChild); });
}

bool _QormNodeHasChildNodes(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<bool>(false, [&] { return node->hasChildNodes(); });
}

// The result depends on the kind: an attribute answers null, and an element makes a copy of itself
// alone whatever deep says.
QORMNode* _QormNodeCloneNode(QORMNode* node, uint16_t deep) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return node->cloneNode(deep != 0); });
}

bool _QormNodeHasAttributes(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<bool>(false, [&] { return node->hasAttributes(); });
}

void _QormNodeAddEventListener(QORMNode* node, uint16_t type, QormEventListenerRec* rec, uint16_t useCapture) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] {
    // The client's record is wrapped in a listener; any nonzero useCapture counts as true, for the
    // listener and for its registration alike.
    QORMEventListener* l = new QORMEventListener(type, rec, useCapture != 0);
    node->addEventListener(type, l, useCapture != 0);
  });
}

void _QormNodeRemoveEventListener(QORMNode* node, uint16_t type, QormEventListenerRec*, uint16_t useCapture) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] { node->findEventListener(type, useCapture != 0); });
}

bool _QormNodeDispatchEvent(QORMNode* node, QORMEvent* event) {
  QormCheckArg(node);
  QormCheckArg(event);
  return QormEntryFrame<bool>(false, [&] { return node->dispatchEvent(event); });
}

// The 0 given on failure is a default, not a finding about the two nodes.
int32_t _QormNodeCompareTreePosition(QORMNode* node, QORMNode* other) {
  QormCheckArg(node);
  QormCheckArg(other);
  return QormEntryFrame<int32_t>(0, [&] { return node->compareTreePosition(other); });
}

bool _QormNodeIsSameNode(QORMNode* node, QORMNode* other) {
  QormCheckArg(node);
  QormCheckArg(other);
  return QormEntryFrame<bool>(false, [&] { return node->isSameNode(other); });
}

void* _QormNodeGetUserData(QORMNode* node, uint16_t key) {
  QormCheckArg(node);
  return QormEntryFrame<void*>(nullptr, [&] { return node->getUserData(key); });
}

void* _QormNodeSetUserData(QORMNode* node, uint16_t key, void* data, QormUserDataHandlerRec* rec) {
  QormCheckArg(node);
  return QormEntryFrame<void*>(nullptr, [&] { return node->setUserData(key, data, rec); });
}

BTText* _QormNodeGetTextContent(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<BTText*>(nullptr, [&] { return node->getTextContent(); });
}

BTText* _QormNodeGetTextContentConfig(QORMNode* node, uint32_t flags) {
  QormCheckArg(node);
  // Flags of 0 mean the default text, the same as _QormNodeGetTextContent gives, and not a request
  // with every option off.
  return QormEntryFrame<BTText*>(nullptr, [&] { return flags ? node->getTextContent(flags) : node->getTextContent(); });
}

bool _QormNodeEnumTextContent(QORMNode* node, QormWordProc proc, uint32_t flags, void* clientData) {
  QormCheckArg(node);
  return QormEntryFrame<bool>(false, [&] { return QormNodeEnumWords_THROW(*node, proc, flags, clientData); });
}

BTFixedRect _QormNodeGetBBox(QORMNode* node) {
  QormCheckArg(node);
  // A failure answers the zero rectangle, never stack contents.
  BTFixedRect zero{0, 0, 0, 0};
  return QormEntryFrame<BTFixedRect>(zero, [&] { return node->getRect(); });
}

void _QormNodeGetInfo(QORMNode* node, QormNodeInfoRec* info) {
  QormCheckArg(node);
  QormCheckArg(info);
  // The node fills a local record whose first word holds its size, so the client's record is
  // written once, by the bounded copy below. The usual entry frame is not used, because that copy
  // has to come between a failure and its raise.
  QormNodeInfoRec local{sizeof(QormNodeInfoRec), 0, 0, 0};
  QormNodeInfoRec* lp = &local;
  HostErrorCode code = 0;
  try {
    node->getInfo(lp);
  } catch (...) {
    code = QormCurrentExceptionHostCode();
  }
  // Copied back also after a failure, the caller's size word kept.
  QormCopyRecordOut(info, &local, sizeof local);
  // Raised outside the handler, when the caught exception is done with, since a host raise leaves
  // this function without returning.
  if (code) hostRaise(code);
}

// Both conversions are the identity: the two node types share one object.
QORMNode* _QormNodeFromHXStructNode(QORMNode* node) { return node; }
QORMNode* _QormNodeGetHXStructNode(QORMNode* node) { return node; }

// The count is zeroed before the frame, so a failure leaves null with 0 and a client looping by
// the count does nothing. The quads are gathered in a local vector and converted to an array that
// outlives it.
BTFixedQuad* _QormNodeGetQuads(QORMNode* node, int32_t page, uint32_t* count) {
  QormCheckArg(node);
  QormCheckArg(count);
  *count = 0;
  return QormEntryFrame<BTFixedQuad*>(nullptr, [&] {
    QuadVector quads;
    node->getQuads(quads, page);
    return CMemoryHelper::instance()->convertQuadVector(quads, *count);
  });
}

// Follows the pattern of the quads: 0 first, then a local list converted to an array together with
// its count.
QormPageRangeRec* _QormNodeGetPageRange(QORMNode* node, uint32_t* count) {
  QormCheckArg(node);
  QormCheckArg(count);
  *count = 0;
  return QormEntryFrame<QormPageRangeRec*>(nullptr, [&] {
    PageVector pages;
    node->getPages(pages, false);
    return CMemoryHelper::instance()->converPageList(pages, *count);
  });
}

// Answers -1 for nodes of all kinds; no serial number is looked up.
int32_t _QormNodeGetSerialNum(QORMNode* node) {
  QormCheckArg(node);
  return -1;
}

// Tells only whether the pointer is null; the node behind it is not read.
bool _QormNodeIsValid(QORMNode* node) { return node != nullptr; }
QORMNode* _QormNodeDump(QORMNode* node) { return node; }

// ---- document, class map, role map -----------------------------------------------

QORMElement* _QormDocumentGetElement(QORMDocument* doc) {
  // The kind is checked although the parameter is typed, since a client may hand over any node
  // pointer under this type.
  QormCheckArg(doc);
  return QormEntryFrame<QORMElement*>(nullptr, [&] {
    requireType(doc, kQormDocumentNode);
    return doc->getDocumentElement();
  });
}

QORMRoleMap* _QormDocumentGetRoleMap(QORMDocument* doc) {
  // Needs no frame: the kind check does not throw, and another kind simply answers null.
  QormCheckArg(doc);
  if (!requireTypeNoFrame(doc, kQormDocumentNode)) return nullptr;
  return doc->roleMap();
}

QORMClassMap* _QormDocumentGetClassMap(QORMDocument* doc) {
  QormCheckArg(doc);
  if (!requireTypeNoFrame(doc, kQormDocumentNode)) return nullptr;
  return doc->classMap();
}

// Elements enter the document's identifier index in setFromPDSElement, when they are filled from
// their object.
QORMElement* _QormDocumentGetElementByID(QORMDocument* doc, BTText* id) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMElement*>(nullptr, [&] {
    requireType(doc, kQormDocumentNode);
    return doc->getElementById(id);
  });
}

QORMNode* _QormDocumentGetPage(QORMDocument* doc, long page) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    requireType(doc, kQormDocumentNode);
    return doc->getDomPage(page, nullptr);
  });
}

int32_t _QormCntElementGetType(QORMNode* node) {
  QormCheckArg(node);
  // On failure the answer is the plain element type, so it cannot be mistaken for a container.
  return QormEntryFrame<int32_t>(kQormCntElement, [&] {
    requireType(node, kQormContentNode);
    return static_cast<QORMCntElement*>(node)->getCntType();
  });
}

int32_t _QormCntContainerGetMCID(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<int32_t>(-1, [&] {
    requireType(node, kQormContentNode);
    auto* c = static_cast<QORMCntElement*>(node);
    // A content node need not be a container, so its content type is checked as well before the
    // second cast; a plain content element is refused as a bad parameter.
    if (c->getCntType() != kQormCntContainer) QormThrow(kDom_INVALID_PARAMETER_ERR);
    return static_cast<int32_t>(static_cast<QORMCntContainer*>(c)->getMCID());
  });
}

void _QormClassMapAddClass(QORMClassMap* classMap, BTAtom cls, QORMMap* map) {
  // An unheld map is taken in. A held one passes only if cls is the class it is filed under
  // already, so adding a map again to its own class is no error, while adding it to a second class
  // is.
  QormCheckArg(classMap);
  QormCheckArg(map);
  QormEntryFrameVoid([&] {
    // A map that an element or another class holds has its owner already.
    if (map->isOwned() && classMap->getMapping(cls) != map) QormThrow(kDom_INUSE_ATTRIBUTE_ERR);
    classMap->addClass(cls, map);
  });
}

QORMMap* _QormClassMapRemoveClass(QORMClassMap* classMap, BTAtom cls) {
  QormCheckArg(classMap);
  return QormEntryFrame<QORMMap*>(nullptr, [&] { return classMap->removeClass(cls); });
}

QORMMap* _QormClassMapGetMapping(QORMClassMap* classMap, BTAtom cls) {
  QormCheckArg(classMap);
  return QormEntryFrame<QORMMap*>(nullptr, [&] { return classMap->getMapping(cls); });
}

void _QormRoleMapDoesRoleMap(QORMRoleMap* roleMap, BTAtom, BTAtom) {
  QormCheckArg(roleMap);
  hostRaise(kHostErrStub);
}

void _QormRoleMapAddRole(QORMRoleMap* roleMap, BTAtom source, BTAtom standard) {
  QormCheckArg(roleMap);
  QormEntryFrameVoid([&] { roleMap->addToMap(source, standard); });
}

BTAtom _QormRoleMapGetMapping(QORMRoleMap* roleMap, BTAtom type) {
  QormCheckArg(roleMap);
  return QormEntryFrame<BTAtom>(kNullAtom, [&] {
    uint16_t out = kNullAtom;
    // A type with no mapping answers the null atom, not the type itself, so the client can tell
    // unmapped from mapped to itself.
    if (!roleMap->findDirectMap(type, out)) return kNullAtom;
    return out;
  });
}

void _QormRoleMapUnMapDst(QORMRoleMap* roleMap, BTAtom) {
  QormCheckArg(roleMap);
  hostRaise(kHostErrStub);
}

void _QormRoleMapUnMapSrc(QORMRoleMap* roleMap, BTAtom, BTAtom) {
  QormCheckArg(roleMap);
  hostRaise(kHostErrStub);
}

// ---- elements ------------------------------------------------------------------

#define QORM_ELEMENT_FRAME(R, def, expr)             \
  QormCheckArg(e);                                   \
  return QormEntryFrame<R>(def, [&]() -> R {         \
    requireType(e, kQormElementNode);                \
    return expr;                                     \
  })

// The short element calls built on QORM_ELEMENT_FRAME need a parameter named e, since the macro
// uses it by that name. Its expression runs inside the frame and after the kind check, and must
// convert to the result type R.
BTAtom _QormElementGetTagName(QORMElement* e) { QORM_ELEMENT_FRAME(BTAtom, kNullAtom, e->getNodeName()); }
// Unlike the tag name this goes through the document's role map, so an element without a document
// answers the null atom.
BTAtom _QormElementGetStdName(QORMElement* e) { QORM_ELEMENT_FRAME(BTAtom, kNullAtom, e->getStdName()); }
int32_t _QormElementGetRevision(QORMElement* e) {
  QORM_ELEMENT_FRAME(int32_t, 0, static_cast<int32_t>(e->getRevision()));
}
int32_t _QormElementGetNumClasses(QORMElement* e) {
  QORM_ELEMENT_FRAME(int32_t, 0, static_cast<int32_t>(e->getNumClasses()));
}
BTText* _QormElementGetId(QORMElement* e) { QORM_ELEMENT_FRAME(BTText*, nullptr, e->getId()); }

// Answers the identifier as it was before, as a text the client destroys, or null if there was
// none. It must be read first, because setting files a new attribute and frees the old one.
BTText* _QormElementSetId(QORMElement* e, BTText* text) {
  BTText* before = _QormElementGetId(e);
  HostErrorCode code = 0;
  try {
    // The getter refuses another kind only when a host code is registered
    // for the refusal; the setter must never treat it as an element.
    requireType(e, kQormElementNode);
    // Not adopted: the client's text stays its own.
    e->setId(text, false);
  } catch (...) {
    code = QormCurrentExceptionHostCode();
  }
  if (code) {
    // The text fetched for the caller is lost with the raise: free it first.
    if (before) inHostFrame([&] { BTTextDestroy(before); });
    hostRaise(code);
  }
  return before;
}

// Title or Lang of the element itself is asked for with the null atom as owner; an entry from an
// attribute object needs that object's owner. The client destroys the text.
BTText* _QormElementGetAttribute(QORMElement* e, BTAtom name, BTAtom owner) {
  QORM_ELEMENT_FRAME(BTText*, nullptr, e->getAttribute(name, owner));
}

// The owner is fixed to the null atom, so this sets the element's own keys; an attribute with an
// owner is filed through _QormElementSetAttributeNode. A null text files an attribute without a
// value.
void _QormElementSetAttribute(QORMElement* e, BTAtom name, BTText* text) {
  QormCheckArg(e);
  QormEntryFrameVoid([&] {
    requireType(e, kQormElementNode);
    e->setAttribute(name, text, false, kNullAtom);
  });
}

// Frees the attribute, so a pointer from _QormElementGetAttributeNode for the same name and owner
// is dead afterwards. A name that is not there is no error.
void _QormElementRemoveAttribute(QORMElement* e, BTAtom name, BTAtom owner) {
  QormCheckArg(e);
  QormEntryFrameVoid([&] {
    requireType(e, kQormElementNode);
    e->removeAttribute(name, owner);
  });
}

// The attribute is lent, not given: it stays valid until it is removed or replaced, and setting
// the same name again with a text replaces it.
QORMAttr* _QormElementGetAttributeNode(QORMElement* e, BTAtom name, BTAtom owner) {
  QORM_ELEMENT_FRAME(QORMAttr*, nullptr, e->getAttributeNode(name, owner));
}

// The element takes attr over and answers the attribute it displaced, which is then the client's.
// One that is filed already, or belongs to another document, is refused.
QORMAttr* _QormElementSetAttributeNode(QORMElement* e, QORMAttr* attr) {
  QormCheckArg(e);
  QormCheckArg(attr);
  return QormEntryFrame<QORMAttr*>(nullptr, [&] {
    requireType(e, kQormElementNode);
    requireType(attr, kQormAttributeNode);
    return e->setAttributeNode(*attr);
  });
}

// Here the client gets the attribute back instead of losing it, and a missing one is an error,
// unlike in _QormElementRemoveAttribute.
QORMAttr* _QormElementRemoveAttributeNode(QORMElement* e, QORMAttr* attr) {
  QormCheckArg(e);
  QormCheckArg(attr);
  return QormEntryFrame<QORMAttr*>(nullptr, [&] {
    requireType(e, kQormElementNode);
    requireType(attr, kQormAttributeNode);
    return e->removeAttributeNode(*attr);
  });
}

// No match answers null. The list comes locked, so _QormNodeListDestroy accepts it only with
// freeNodes false.
QORMNodeList* _QormElementGetElementsByTagName(QORMElement* e, BTAtom name) {
  QORM_ELEMENT_FRAME(QORMNodeList*, nullptr, e->getElementsByTagName(name));
}

bool _QormElementHasAttribute(QORMElement* e, BTAtom name, BTAtom owner) {
  QORM_ELEMENT_FRAME(bool, false, e->hasAttribute(name, owner));
}

void _QormElementGeneratePDPointer(QORMElement* e, uint16_t flag) {
  QormCheckArg(e);
  QormEntryFrameVoid([&] {
    requireType(e, kQormElementNode);
    e->generatePDPointer(flag != 0);
  });
}

BTAtom _QormElementGetClass(QORMElement* e, int32_t index) {
  // The index goes to unsigned here and back to signed in getClass, so -1 passes through as
  // 4294967295 and reaches the host as -1 again. A host raise there answers the null atom.
  QORM_ELEMENT_FRAME(BTAtom, 0, e->getClass(static_cast<uint32_t>(index)));
}

// Classes live in the structure object and not among the attribute nodes, so the attribute map
// does not change.
void _QormElementAddClass(QORMElement* e, BTAtom cls) {
  QormCheckArg(e);
  QormEntryFrameVoid([&] {
    requireType(e, kQormElementNode);
    e->addClass(cls);
  });
}

void _QormElementRemoveClass(QORMElement* e, BTAtom cls) {
  QormCheckArg(e);
  QormEntryFrameVoid([&] {
    requireType(e, kQormElementNode);
    e->removeClass(cls);
  });
}

KelObj _QormElementGetKelObj(QORMElement* e) {
  QormCheckArg(e);
  // Made ahead of the frame because it is the answer on failure.
  KelObj null = kelNull();
  return QormEntryFrame<KelObj>(null, [&] {
    requireType(e, kQormElementNode);
    // The conversion is virtual and gives the element's structure object; the client holds the
    // same object as the tree, not a copy.
    return static_cast<OPAQUE_64_BITS>(*e);
  });
}

// ---- attributes ------------------------------------------------------------------

BTAtom _QormAttrGetName(QORMAttr* a) {
  QormCheckArg(a);
  return QormEntryFrame<BTAtom>(kNullAtom, [&] {
    requireType(a, kQormAttributeNode);
    return a->getNodeName();
  });
}

// A plain field read that cannot throw, so the check without a frame is enough; another kind
// answers false.
bool _QormAttrSpecified(QORMAttr* a) {
  QormCheckArg(a);
  if (!requireTypeNoFrame(a, kQormAttributeNode)) return false;
  return a->specified();
}

BTText* _QormAttrGetValue(QORMAttr* a) {
  QormCheckArg(a);
  return QormEntryFrame<BTText*>(nullptr, [&] {
    requireType(a, kQormAttributeNode);
    return a->getValue();
  });
}

// Besides the cached text this gives the attribute a new string object when its document has a Kel
// document. The element's own structure object is not written.
void _QormAttrSetValue(QORMAttr* a, BTText* text) {
  QormCheckArg(a);
  QormEntryFrameVoid([&] {
    requireType(a, kQormAttributeNode);
    a->setValue(text, false);
  });
}

// Null for an attribute that no element holds, which includes one filed only in a class's map.
QORMElement* _QormAttrGetOwnerElement(QORMAttr* a) {
  QormCheckArg(a);
  if (!requireTypeNoFrame(a, kQormAttributeNode)) return nullptr;
  return a->ownerElement();
}

// The prefix is the attribute's owner atom, the second half of the key it is filed under.
BTAtom _QormAttrGetPrefix(QORMAttr* a) {
  QormCheckArg(a);
  return QormEntryFrame<BTAtom>(kNullAtom, [&] {
    requireType(a, kQormAttributeNode);
    return a->getPrefix();
  });
}

KelObj _QormAttrGetKelObj(QORMAttr* a) {
  QormCheckArg(a);
  if (!requireTypeNoFrame(a, kQormAttributeNode)) return KelNewNull();
  return a->m_kelValue;
}

// Answers the object held before the change. The attribute's cached text goes with it, so the next
// value read comes from obj.
KelObj _QormAttrSetKelObj(QORMAttr* a, KelObj obj) {
  KelObj before = _QormAttrGetKelObj(a);
  QormEntryFrameVoid([&] {
    requireType(a, kQormAttributeNode);
    a->setKelObj(obj);
  });
  return before;
}

// ---- events ----------------------------------------------------------------------

uint16_t _QormEventGetType(QORMEvent* ev) {
  // The event getters below read fields after the null check, without a frame, because nothing in
  // them can throw. Pointers they answer are the event's own and are lent to the client.
  QormCheckArg(ev);
  return ev->m_type;
}
QORMNode* _QormEventGetTarget(QORMEvent* ev) {
  QormCheckArg(ev);
  return ev->m_target;
}
QORMNode* _QormEventGetCurrentTarget(QORMEvent* ev) {
  QormCheckArg(ev);
  return ev->m_currentTarget;
}
uint32_t _QormEventGetEventPhase(QORMEvent* ev) {
  QormCheckArg(ev);
  return ev->m_phase;
}
bool _QormEventBubbles(QORMEvent* ev) {
  QormCheckArg(ev);
  return ev->m_bubbles != 0;
}
bool _QormEventCancelable(QORMEvent* ev) {
  QormCheckArg(ev);
  return ev->m_cancelable != 0;
}
HostTimeObj* _QormEventTimeStamp(QORMEvent* ev) {
  QormCheckArg(ev);
  return ev->m_timeStamp;
}
// Sets a mark and stops nothing by itself; the mark has effect when the code that dispatches the
// event looks at it.
void _QormEventStopPropagation(QORMEvent* ev) {
  QormCheckArg(ev);
  ev->m_stopPropagation = 1;
}
void _QormEventPreventDefault(QORMEvent* ev) {
  QormCheckArg(ev);
  ev->m_preventDefault = 1;
}

void _QormMutationEventInit(QORMMutationEvent* ev, uint16_t type, uint16_t canBubble, uint16_t cancelable,
                            QORMNode* related, BTText* prevValue, BTText* newValue, BTAtom attrName,
                            QormAttrChangeType change) {
  QormCheckArg(ev);
  QormEntryFrameVoid([&] {
    // The client's 16-bit flags count as true for any nonzero value, so 2 means the same as 1.
    ev->initMutationEvent(type, canBubble != 0, cancelable != 0, related, prevValue, newValue, attrName, change);
  });
}
QORMNode* _QormMutationEventGetRelatedNode(QORMMutationEvent* ev) {
  QormCheckArg(ev);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return ev->getRelatedNode(); });
}
BTText* _QormMutationEventGetPrevValue(QORMMutationEvent* ev) {
  QormCheckArg(ev);
  return QormEntryFrame<BTText*>(nullptr, [&] { return ev->getPrevValue(); });
}
BTText* _QormMutationEventGetNewValue(QORMMutationEvent* ev) {
  QormCheckArg(ev);
  return QormEntryFrame<BTText*>(nullptr, [&] { return ev->getNewValue(); });
}
BTAtom _QormMutationEventGetAttrName(QORMMutationEvent* ev) {
  QormCheckArg(ev);
  return QormEntryFrame<BTAtom>(kNullAtom, [&] { return ev->getAttrName(); });
}
QormAttrChangeType _QormMutationEventGetMutationType(QORMMutationEvent* ev) {
  QormCheckArg(ev);
  // The failure value is the node default cast to this enum, so clients should not expect it to be
  // one of the change types.
  return QormEntryFrame<QormAttrChangeType>(static_cast<QormAttrChangeType>(kQormDefaultType),
                                            [&] { return ev->getMutationType(); });
}

// ---- iterators and walkers -----------------------------------------------------

namespace {
// Shared by the three creators below. Without a record the walk gets no filter; with one, the
// client's procedure and data are wrapped, and the data must live as long as the walk uses it.
template <class T>
T* createWalk(QORMNode* root, uint32_t whatToShow, QormFilterRec* rec, uint16_t expand) {
  return QormEntryFrame<T*>(nullptr, [&]() -> T* {
    QORMNodeFilter* filter = nullptr;
    if (rec) filter = new QORMNodeFilter(rec->acceptProc, rec->clientData);
    try {
      return new T(root, filter, whatToShow, expand != 0);
    } catch (...) {
      // The walk holds the filter once it is built, so it is freed here only when the constructor
      // throws.
      delete filter;
      throw;
    }
  });
}
}  // namespace

// The document is ignored: the range of the walk comes from root alone.
QORMNodeIterator* _QormDocumentCreateNodeIterator(QORMDocument*, QORMNode* root, uint32_t whatToShow,
                                                  QormFilterRec* filter, uint16_t expand) {
  return createWalk<QORMNodeIterator>(root, whatToShow, filter, expand);
}
QORMTreeWalker* _QormDocumentCreateTreeWalker(QORMDocument*, QORMNode* root, uint32_t whatToShow,
                                              QormFilterRec* filter, uint16_t expand) {
  return createWalk<QORMTreeWalker>(root, whatToShow, filter, expand);
}
QORMTreeWalker* _QormDocumentCreateTaggedTreeWalker(QORMDocument*, QORMNode* root, uint32_t whatToShow,
                                                    QormFilterRec* filter, uint16_t expand) {
  // Handed out as a plain tree walker, so the other walker calls serve it too, and its differences
  // show through virtual methods.
  return createWalk<QORMTaggedWalker>(root, whatToShow, filter, expand);
}

QORMNode* _QormNodeIteratorGetRoot(QORMNodeIterator* it) {
  QormCheckArg(it);
  return it->m_root;
}
uint32_t _QormNodeIteratorGetWhatToShow(QORMNodeIterator* it) {
  QormCheckArg(it);
  return it->m_whatToShow;
}
// Null when the iterator was made without a filter record; otherwise the iterator's own filter,
// lent to the client.
QORMNodeFilter* _QormNodeIteratorGetFilter(QORMNodeIterator* it) {
  QormCheckArg(it);
  return it->m_filter;
}
QORMNode* _QormNodeIteratorGetNextNode(QORMNodeIterator* it) {
  QormCheckArg(it);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return it->nextNode(); });
}
QORMNode* _QormNodeIteratorGetPreviousNode(QORMNodeIterator* it) {
  QormCheckArg(it);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return it->previousNode(); });
}
QORMNodeIterator* _QormNodeIteratorDetach(QORMNodeIterator* it) {
  QormCheckArg(it);
  it->detach();
  return it;
}
// Walkers are deleted here too, through the base pointer, which is why the iterator class needs a
// virtual destructor.
void _QormNodeIteratorDestroy(QORMNodeIterator* it) {
  QormCheckArg(it);
  QormEntryFrameVoid([&] { delete it; });
}

// A walker is also an iterator, so calls common to both forward to the iterator versions, their
// null checks included.
QORMNode* _QormTreeWalkerGetRoot(QORMTreeWalker* w) { return _QormNodeIteratorGetRoot(w); }
uint32_t _QormTreeWalkerGetWhatToShow(QORMTreeWalker* w) { return _QormNodeIteratorGetWhatToShow(w); }
QORMNodeFilter* _QormTreeWalkerGetFilter(QORMTreeWalker* w) { return _QormNodeIteratorGetFilter(w); }
QORMNode* _QormTreeWalkerGetCurrentNode(QORMTreeWalker* w) {
  QormCheckArg(w);
  return w->m_current;
}
QORMNode* _QormTreeWalkerSetCurrentNode(QORMTreeWalker* w, QORMNode* node) {
  QormCheckArg(w);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return w->setCurrentNode(node); });
}
QORMNode* _QormTreeWalkerGetParent(QORMTreeWalker* w) {
  QormCheckArg(w);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return w->parentNode(); });
}
QORMNode* _QormTreeWalkerGetFirstChild(QORMTreeWalker* w) {
  QormCheckArg(w);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return w->firstChild(); });
}
QORMNode* _QormTreeWalkerGetLastChild(QORMTreeWalker* w) {
  QormCheckArg(w);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return w->lastChild(); });
}
QORMNode* _QormTreeWalkerGetPreviousSibling(QORMTreeWalker* w) {
  QormCheckArg(w);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return w->previousSibling(); });
}
QORMNode* _QormTreeWalkerGetNextSibling(QORMTreeWalker* w) {
  QormCheckArg(w);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return w->nextSibling(); });
}
QORMNode* _QormTreeWalkerGetPreviousNode(QORMTreeWalker* w) { return _QormNodeIteratorGetPreviousNode(w); }
QORMNode* _QormTreeWalkerGetNextNode(QORMTreeWalker* w) { return _QormNodeIteratorGetNextNode(w); }
int32_t _QormTreeWalkerGetState(QORMTreeWalker* w) {
  // Walkers have no state to report, so the answer is 0 for each of them.
  QormCheckArg(w);
  return 0;
}
void _QormTreeWalkerDestroy(QORMTreeWalker* w) { _QormNodeIteratorDestroy(w); }

// ---- object nodes, marked-content references, content elements ------------------

int32_t _QormKelNodeGetObjType(QORMNode* node) {
  QormCheckArg(node);
  // Another kind of node answers the unknown type rather than an error, so clients can probe with
  // this call.
  if (!requireTypeNoFrame(node, kQormKelObjNode)) return kQormKelUnknown;
  return static_cast<QORMKelNode*>(node)->kind();
}

KelObj _QormKelNodeGetKelObj(QORMNode* node) {
  QormCheckArg(node);
  KelObj none = KelNullObject();
  return QormEntryFrame<KelObj>(none, [&] {
    requireType(node, kQormKelObjNode);
    // The inner cast picks the node's virtual conversion to its object; the outer one only names
    // the client's type for it.
    return static_cast<KelObj>(static_cast<OPAQUE_64_BITS>(*node));
  });
}

void _QormKelNodeSetKelObj(QORMNode* node, KelObj obj, int32_t type) {
  QormCheckArg(node);
  // The frame yields a dummy int that is dropped; the call itself has no result.
  QormEntryFrame<int>(0, [&] {
    requireType(node, kQormKelObjNode);
    // The type is cast without a range check, so the caller must pass a value of QormKelType that
    // fits obj.
    static_cast<QORMKelNode*>(node)->setKelObj(obj, static_cast<QormKelType>(type));
    return 0;
  });
}

QORMNode* _QormMCRefGetContainer(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    requireType(node, kQormMCRefNode);
    return static_cast<QORMMCRef*>(node)->getContainer();
  });
}

KelObj _QormMCRefGetStream(QORMNode* node) {
  QormCheckArg(node);
  KelObj result = KelNullObject();
  // A field read needs no frame; a node of another kind leaves the null object prepared above.
  if (requireTypeNoFrame(node, kQormMCRefNode)) result = static_cast<QORMMCRef*>(node)->m_stream;
  return result;
}

KelObj _QormMCRefGetStreamOwner(QORMNode* node) {
  QormCheckArg(node);
  KelObj result = KelNullObject();
  if (requireTypeNoFrame(node, kQormMCRefNode)) result = static_cast<QORMMCRef*>(node)->m_streamOwner;
  return result;
}

long _QormMCRefGetPageNum(QORMNode* node) {
  QormCheckArg(node);
  // The failure value is -1, which no page counted from 0 can have.
  return QormEntryFrame<long>(-1, [&] {
    requireType(node, kQormMCRefNode);
    return node->getPageNum();
  });
}

PDEElement* _QormCntElementGetPDEObject(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<PDEElement*>(nullptr, [&] {
    requireType(node, kQormContentNode);
    return static_cast<QORMCntElement*>(node)->getPDEObj();
  });
}

void* _QormCntElementGeneratePDPointer(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<void*>(nullptr, [&] {
    requireType(node, kQormContentNode);
    return static_cast<QORMCntElement*>(node)->generatePDPointer();
  });
}

BTFixedRect _QormCntGetBBox(QORMNode* node) {
  QormCheckArg(node);
  // The zero rectangle is the failure value here as for _QormNodeGetBBox, but nodes other than
  // content are refused.
  return QormEntryFrame<BTFixedRect>(BTFixedRect{0, 0, 0, 0}, [&] {
    requireType(node, kQormContentNode);
    return node->getRect();
  });
}

QORMNode* _QormCntElementGetPage(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&] {
    requireType(node, kQormContentNode);
    return node->getPage();
  });
}

BTText* _QormCntContainerGetMetadata(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<BTText*>(nullptr, [&] {
    requireType(node, kQormContentNode);
    auto* c = static_cast<QORMCntElement*>(node);
    // Metadata is read from containers alone, so the content type is checked before the cast, as
    // in _QormCntContainerGetMCID.
    if (c->getCntType() != kQormCntContainer) QormThrow(kDom_INVALID_PARAMETER_ERR);
    // Starts out null, so the client gets null if the container sets no text.
    BTText* text = nullptr;
    static_cast<QORMCntContainer*>(c)->getMetadata(text);
    return text;
  });
}

QORMNode* _QormCntElementGetMCRef(QORMNode* node) {
  QormCheckArg(node);
  return nullptr;
}
