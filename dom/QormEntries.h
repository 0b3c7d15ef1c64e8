// The exported entry points of acquisition, nodes, elements, attributes,
// events, node lists, node maps, class and role maps, iterators and walkers.
#pragma once

#include "dom/QormDocument.h"
#include "dom/QormErrors.h"
#include "foundation/HostFrame.h"
#include "dom/QormText.h"
#include "dom/QormTraversal.h"
#include "foundation/CMemoryHelper.h"

// The handle families are told apart by the node's own type, so that a
// wrong kind is refused instead of read as something it is not.
inline void QormRequireType(QORMNode* node, int32_t type) {
  // The node is read before anything else is checked, so callers must pass a non-null one. The
  // match is exact: type 5 against 5 returns quietly, 5 against 6 throws. With no return value,
  // the throw is the only sign of a mismatch.
  if (node->getNodeType() != type) QormThrow(kDom_INVALID_PARAMETER_ERR);
}
// The same for entries without a frame: raise the mapped host code at once.
// False when the node is of another kind and no host code is registered for
// the refusal; the entry then answers its default.
inline bool QormRequireTypeNoFrame(QORMNode* node, int32_t type) {
  // A match returns here, so the error table is consulted only for a node of another kind. As in
  // QormRequireType, the node must not be null.
  if (node->getNodeType() == type) return true;
  // A zero code counts as "none registered": nothing is raised and control falls through to the
  // false below. The caller must therefore test the result and not assume that a mismatch has
  // already left the function.
  if (HostErrorCode code = QormDomHostCode(kDom_INVALID_PARAMETER_ERR)) hostRaise(code);
  return false;
}

// Declaring the name is enough here because the entries pass only pointers. Code that sees no full
// definition can't call members on a map or convert its pointer to a base class.
class QORMClassMap;
class QORMRoleMap;

// acquisition and counts
QORMDocument* _PDDocAcquireDOM(PDDoc* doc, BTAtom client, QormConfigRec* cfg);
// Takes the same first three arguments as _PDDocAcquireDOM, with a second, private configuration
// record added at the end.
QORMDocument* _PDDocAcquirePrivDOM(PDDoc* doc, BTAtom client, QormConfigRec* cfg, QormPrivConfigRec* priv);
// The client comes first here, while both acquiring calls take it after the document.
void _PDDocReleaseDOM(BTAtom client, QORMDocument* doc);
QORMNode* _QormAcquire(QORMNode* base);
// Releasing names a client, but _QormAcquire takes only the node, so the caller has to know which
// client to give here.
QORMNode* _QormRelease(QORMNode* base, BTAtom client);

// node lists
uint32_t _QormNodeListLength(QORMNodeList* list);
// The index is unsigned, like the length above, so a loop should count in uint32_t. A signed -1
// passed here arrives as 4294967295.
QORMNode* _QormNodeListItem(QORMNodeList* list, uint32_t index);
bool _QormNodeListInsertItem(QORMNodeList* list, uint32_t index, QORMNode* node);
QORMNode* _QormNodeListRemoveItem(QORMNodeList* list, uint32_t index);
QORMNodeList* _QormNodeListCreate(QORMDocument* doc, QORMNodeList* list);
// Whether the nodes are freed is decided at this call, as _QormNodeListCreate takes no such flag.
// Code that passes a list on must also pass on which choice is right for it.
void _QormNodeListDestroy(QORMNodeList* list, bool freeNodes);

// node maps
int32_t _QormNodeMapLength(QORMMap* map);
// The index is unsigned but _QormNodeMapLength is signed. In a test such as i < length with an
// unsigned 32-bit i, a length of -1 converts to 4294967295, so store the length and check its sign
// first.
QORMNode* _QormNodeMapItem(QORMMap* map, uint32_t index);
// An attribute is looked up by two atoms, the name and its owner, so both are needed to say which
// one is meant.
QORMNode* _QormNodeMapGetNamedItem(QORMMap* map, BTAtom name, BTAtom owner);
// No name or owner is passed, so the key under which the node is stored can only come from the
// node itself.
QORMNode* _QormNodeMapSetNamedItem(QORMMap* map, QORMNode* node);
QORMNode* _QormNodeMapRemoveNamedItem(QORMMap* map, BTAtom name, BTAtom owner);

// nodes
BTAtom _QormNodeGetName(QORMNode* node);
BTText* _QormNodeGetValue(QORMNode* node);
void _QormNodeSetValue(QORMNode* node, BTText* text);
int32_t _QormNodeGetType(QORMNode* node);
QORMNode* _QormNodeGetParent(QORMNode* node);
QORMNodeList* _QormNodeGetChildNodes(QORMNode* node);
QORMNode* _QormNodeGetFirstChild(QORMNode* node);
QORMNode* _QormNodeGetLastChild(QORMNode* node);
QORMNode* _QormNodeGetPreviousSibling(QORMNode* node);
QORMNode* _QormNodeGetNextSibling(QORMNode* node);
QORMMap* _QormNodeGetAttributes(QORMNode* node);
QORMDocument* _QormNodeGetOwnerDocument(QORMNode* node);
// The new child comes before the reference child. Both are plain node pointers, so the compiler
// accepts them in the wrong order; _QormNodeReplaceChild has the same trap with its old child
// last.
QORMNode* _QormNodeInsertBefore(QORMNode* node, QORMNode* newChild, QORMNode* refChild);
QORMNode* _QormNodeReplaceChild(QORMNode* node, QORMNode* newChild, QORMNode* oldChild);
QORMNode* _QormNodeRemoveChild(QORMNode* node, QORMNode* oldChild);
QORMNode* _QormNodeAppendChild(QORMNode* node, QORMNode* newChild);
bool _QormNodeHasChildNodes(QORMNode* node);
// The flag is 16 bits wide, not a bool, so a wider value is cut before it is tested: 65536 arrives
// as 0. Pass 0 or 1. The capture and tagged flags further down are narrowed in the same way.
QORMNode* _QormNodeCloneNode(QORMNode* node, uint16_t deep);
bool _QormNodeHasAttributes(QORMNode* node);
void _QormNodeAddEventListener(QORMNode* node, uint16_t type, QormEventListenerRec* rec, uint16_t useCapture);
// Removal takes the same type, record and capture flag as adding, so whoever adds a listener
// should keep all three at hand.
void _QormNodeRemoveEventListener(QORMNode* node, uint16_t type, QormEventListenerRec* rec, uint16_t useCapture);
bool _QormNodeDispatchEvent(QORMNode* node, QORMEvent* event);
int32_t _QormNodeCompareTreePosition(QORMNode* node, QORMNode* other);
bool _QormNodeIsSameNode(QORMNode* node, QORMNode* other);
void* _QormNodeGetUserData(QORMNode* node, uint16_t key);
// The data is untyped, so every user of a key must agree on what it points to. Keys hold 16 bits,
// and two that differ by 65536 fall together: 65537 arrives as 1.
void* _QormNodeSetUserData(QORMNode* node, uint16_t key, void* data, QormUserDataHandlerRec* rec);
BTText* _QormNodeGetTextContent(QORMNode* node);
BTText* _QormNodeGetTextContentConfig(QORMNode* node, uint32_t flags);
// The bool result can't carry text, so what is found reaches the caller through proc. clientData
// is an untyped pointer with which the caller can give proc its own state.
bool _QormNodeEnumTextContent(QORMNode* node, QormWordProc proc, uint32_t flags, void* clientData);
BTFixedRect _QormNodeGetBBox(QORMNode* node);
void _QormNodeGetInfo(QORMNode* node, QormNodeInfoRec* info);
// This call and _QormNodeGetHXStructNode have the same signature, so a node from the wrong side
// still compiles. Keep track of which side a pointer came from.
QORMNode* _QormNodeFromHXStructNode(QORMNode* node);
QORMNode* _QormNodeGetHXStructNode(QORMNode* node);
// The returned pointer says nothing about how many quads follow it; the number comes back through
// count. _QormNodeGetPageRange works the same way.
BTFixedQuad* _QormNodeGetQuads(QORMNode* node, int32_t page, uint32_t* count);
QormPageRangeRec* _QormNodeGetPageRange(QORMNode* node, uint32_t* count);
int32_t _QormNodeGetSerialNum(QORMNode* node);
bool _QormNodeIsValid(QORMNode* node);
QORMNode* _QormNodeDump(QORMNode* node);

// document, class map, role map
QORMElement* _QormDocumentGetElement(QORMDocument* doc);
QORMRoleMap* _QormDocumentGetRoleMap(QORMDocument* doc);
QORMClassMap* _QormDocumentGetClassMap(QORMDocument* doc);
QORMElement* _QormDocumentGetElementByID(QORMDocument* doc, BTText* id);
// Page numbers are long here but int32_t in _QormNodeGetQuads and _QormPageGetNumber. Where long
// has 64 bits, going from this type to the other narrows the value.
QORMNode* _QormDocumentGetPage(QORMDocument* doc, long page);

// content elements
int32_t _QormCntElementGetType(QORMNode* node);
// In PDF a marked-content identifier is unique only within its content stream, and 0 is a valid
// one. Compare two of them only when they come from the same stream.
int32_t _QormCntContainerGetMCID(QORMNode* node);
PDEElement* _QormCntElementGetPDEObject(QORMNode* node);
void* _QormCntElementGeneratePDPointer(QORMNode* node);
BTFixedRect _QormCntGetBBox(QORMNode* node);
QORMNode* _QormCntElementGetPage(QORMNode* node);
BTText* _QormCntContainerGetMetadata(QORMNode* node);
QORMNode* _QormCntElementGetMCRef(QORMNode* node);

// object nodes and marked-content references
int32_t _QormKelNodeGetObjType(QORMNode* node);
KelObj _QormKelNodeGetKelObj(QORMNode* node);
// The object type is supplied by the caller along with the object, so the two have to be chosen to
// agree.
void _QormKelNodeSetKelObj(QORMNode* node, KelObj obj, int32_t type);
QORMNode* _QormMCRefGetContainer(QORMNode* node);
// In PDF a marked-content reference names a stream only when the content lies outside the page's
// own content, for example in a form XObject.
KelObj _QormMCRefGetStream(QORMNode* node);
KelObj _QormMCRefGetStreamOwner(QORMNode* node);
long _QormMCRefGetPageNum(QORMNode* node);
// A class name leads to a whole map of attributes, not to a single one, so the result of
// _QormClassMapGetMapping is read with the node map entries.
void _QormClassMapAddClass(QORMClassMap* classMap, BTAtom cls, QORMMap* map);
QORMMap* _QormClassMapRemoveClass(QORMClassMap* classMap, BTAtom cls);
QORMMap* _QormClassMapGetMapping(QORMClassMap* classMap, BTAtom cls);
void _QormRoleMapDoesRoleMap(QORMRoleMap* roleMap, BTAtom a, BTAtom b);
// The order is source first, then standard. Both are atoms, so a reversed pair compiles and would
// describe the opposite mapping.
void _QormRoleMapAddRole(QORMRoleMap* roleMap, BTAtom source, BTAtom standard);
BTAtom _QormRoleMapGetMapping(QORMRoleMap* roleMap, BTAtom type);
void _QormRoleMapUnMapDst(QORMRoleMap* roleMap, BTAtom a);
void _QormRoleMapUnMapSrc(QORMRoleMap* roleMap, BTAtom a, BTAtom b);

// elements
BTAtom _QormElementGetTagName(QORMElement* e);
BTAtom _QormElementGetStdName(QORMElement* e);
int32_t _QormElementGetRevision(QORMElement* e);
int32_t _QormElementGetNumClasses(QORMElement* e);
BTText* _QormElementGetId(QORMElement* e);
BTText* _QormElementSetId(QORMElement* e, BTText* text);
BTText* _QormElementGetAttribute(QORMElement* e, BTAtom name, BTAtom owner);
// Unlike the getter and the remover, this form takes no owner. An attribute that has to carry a
// particular owner can be passed as a node to _QormElementSetAttributeNode.
void _QormElementSetAttribute(QORMElement* e, BTAtom name, BTText* text);
void _QormElementRemoveAttribute(QORMElement* e, BTAtom name, BTAtom owner);
QORMAttr* _QormElementGetAttributeNode(QORMElement* e, BTAtom name, BTAtom owner);
QORMAttr* _QormElementSetAttributeNode(QORMElement* e, QORMAttr* attr);
// Takes the attribute node itself, not its name; _QormElementGetAttributeNode gives it from a name
// and owner.
QORMAttr* _QormElementRemoveAttributeNode(QORMElement* e, QORMAttr* attr);
QORMNodeList* _QormElementGetElementsByTagName(QORMElement* e, BTAtom name);
bool _QormElementHasAttribute(QORMElement* e, BTAtom name, BTAtom owner);
void _QormElementGeneratePDPointer(QORMElement* e, uint16_t flag);
// Classes are read by position, with _QormElementGetNumClasses giving the count, but are added and
// removed by atom. Read the count again after either change instead of keeping an old one.
BTAtom _QormElementGetClass(QORMElement* e, int32_t index);
void _QormElementAddClass(QORMElement* e, BTAtom cls);
void _QormElementRemoveClass(QORMElement* e, BTAtom cls);
KelObj _QormElementGetKelObj(QORMElement* e);

// attributes
BTAtom _QormAttrGetName(QORMAttr* a);
bool _QormAttrSpecified(QORMAttr* a);
BTText* _QormAttrGetValue(QORMAttr* a);
void _QormAttrSetValue(QORMAttr* a, BTText* text);
QORMElement* _QormAttrGetOwnerElement(QORMAttr* a);
BTAtom _QormAttrGetPrefix(QORMAttr* a);
KelObj _QormAttrGetKelObj(QORMAttr* a);
KelObj _QormAttrSetKelObj(QORMAttr* a, KelObj obj);

// events
uint16_t _QormEventGetType(QORMEvent* ev);
QORMNode* _QormEventGetTarget(QORMEvent* ev);
QORMNode* _QormEventGetCurrentTarget(QORMEvent* ev);
uint32_t _QormEventGetEventPhase(QORMEvent* ev);
bool _QormEventBubbles(QORMEvent* ev);
bool _QormEventCancelable(QORMEvent* ev);
HostTimeObj* _QormEventTimeStamp(QORMEvent* ev);
void _QormEventStopPropagation(QORMEvent* ev);
void _QormEventPreventDefault(QORMEvent* ev);
// The type and the two flags are neighbouring 16-bit values, and the old and new texts share a
// type as well, so a swapped pair compiles. Check the order: type, bubble, cancelable, then the
// previous value before the new one.
void _QormMutationEventInit(QORMMutationEvent* ev, uint16_t type, uint16_t canBubble, uint16_t cancelable,
                            QORMNode* related, BTText* prevValue, BTText* newValue, BTAtom attrName,
                            QormAttrChangeType change);
QORMNode* _QormMutationEventGetRelatedNode(QORMMutationEvent* ev);
BTText* _QormMutationEventGetPrevValue(QORMMutationEvent* ev);
BTText* _QormMutationEventGetNewValue(QORMMutationEvent* ev);
BTAtom _QormMutationEventGetAttrName(QORMMutationEvent* ev);
QormAttrChangeType _QormMutationEventGetMutationType(QORMMutationEvent* ev);

// iterators and walkers
QORMNodeIterator* _QormDocumentCreateNodeIterator(QORMDocument* doc, QORMNode* root, uint32_t whatToShow,
                                                  QormFilterRec* filter, uint16_t expand);
QORMTreeWalker* _QormDocumentCreateTreeWalker(QORMDocument* doc, QORMNode* root, uint32_t whatToShow,
                                              QormFilterRec* filter, uint16_t expand);
// Takes the same arguments and returns the same type as the plain walker, so later code can't tell
// from the pointer's type which of the two calls made it.
QORMTreeWalker* _QormDocumentCreateTaggedTreeWalker(QORMDocument* doc, QORMNode* root, uint32_t whatToShow,
                                                    QormFilterRec* filter, uint16_t expand);
QORMNode* _QormNodeIteratorGetRoot(QORMNodeIterator* it);
uint32_t _QormNodeIteratorGetWhatToShow(QORMNodeIterator* it);
// This is not the QormFilterRec given at creation but another type, so the result can't be passed
// straight on to create a second iterator.
QORMNodeFilter* _QormNodeIteratorGetFilter(QORMNodeIterator* it);
QORMNode* _QormNodeIteratorGetNextNode(QORMNodeIterator* it);
QORMNode* _QormNodeIteratorGetPreviousNode(QORMNodeIterator* it);
// Detaching hands an iterator back and is separate from _QormNodeIteratorDestroy, which returns
// nothing.
QORMNodeIterator* _QormNodeIteratorDetach(QORMNodeIterator* it);
void _QormNodeIteratorDestroy(QORMNodeIterator* it);
QORMNode* _QormTreeWalkerGetRoot(QORMTreeWalker* w);
uint32_t _QormTreeWalkerGetWhatToShow(QORMTreeWalker* w);
QORMNodeFilter* _QormTreeWalkerGetFilter(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetCurrentNode(QORMTreeWalker* w);
// A walker can be moved to a chosen node; the iterator entries offer no such call and only step
// forward or back.
QORMNode* _QormTreeWalkerSetCurrentNode(QORMTreeWalker* w, QORMNode* node);
QORMNode* _QormTreeWalkerGetParent(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetFirstChild(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetLastChild(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetPreviousSibling(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetNextSibling(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetPreviousNode(QORMTreeWalker* w);
QORMNode* _QormTreeWalkerGetNextNode(QORMTreeWalker* w);
int32_t _QormTreeWalkerGetState(QORMTreeWalker* w);
void _QormTreeWalkerDestroy(QORMTreeWalker* w);

// ---- the document, fragment, page and text-selection entries ----
class QORMImplementation;
class QORMFragment;
class QORMText;
class QORMWordText;
// Keep the struct keyword in step with the definition: Microsoft's compiler encodes class or
// struct in decorated names, and a mismatch can break linking.
struct QormWordRangeRec;
bool _QormImplementationHasFeature(QORMImplementation* impl, const BTText* feature, const BTText* version);
// A fragment gives the same map types as a document, so the role and class map entries serve both.
QORMRoleMap* _QormFragmentGetRoleMap(QORMNode* fragment);
QORMClassMap* _QormFragmentGetClassMap(QORMNode* fragment);
QORMImplementation* _QormDocumentGetImplementation(QORMDocument* doc);
uint32_t _QormDocumentGetStructured(QORMDocument* doc);
uint16_t _QormDocumentGetTagged(QORMDocument* doc);
void _QormDocumentSetTagged(QORMDocument* doc, uint16_t tagged);
QORMElement* _QormDocumentCreateElement(QORMDocument* doc, uint16_t type);
QORMNode* _QormDocumentCreateFragment(QORMDocument* doc);
QORMNode* _QormDocumentCreateTextNode(QORMDocument* doc, BTText* text);
// Name and owner are both 16-bit integers, so a swapped pair compiles.
QORMNode* _QormDocumentCreateAttribute(QORMDocument* doc, uint16_t name, uint16_t owner);
QORMNodeList* _QormDocumentGetElementsByTagName(QORMDocument* doc, uint16_t tag);
QORMNode* _QormDocumentResolvePDPointer(QORMDocument* doc, BTText* pointer);
PDDoc* _QormDocumentGetDoc(QORMDocument* doc);
QORMNode* _QormDocumentGetSelected(QORMDocument* doc);
// The rectangle carries no page, hence the separate argument. It is passed by address, while
// _QormNodeGetBBox returns by value, so that result must be stored in a variable first.
QORMNodeList* _QormDocumentGetNodesAtRect(QORMDocument* doc, BTFixedRect* rect, long page);
QORMNodeList* _QormDocumentGetNodesAtPoint(QORMDocument* doc, BTFixedPoint* point, long page);
void _QormPageGetPDPage(QORMNode* page);
QORMDocument* _QormPageGetDocument(QORMNode* page);
QORMNode* _QormPageGetStructure(QORMNode* page);
int32_t _QormPageGetNumber(QORMNode* page);
QORMNodeList* _QormDocumentGetPages(QORMDocument* doc);
// Together with _QormConvertNodesToPDTextSelect this goes both ways between a selection and a node
// list; each direction needs the document as well.
QORMNodeList* _QormConvertPDTextSelectToNodes(QORMDocument* doc, PDTextSelect* selection);
PDTextSelect* _QormConvertNodesToPDTextSelect(QORMDocument* doc, QORMNodeList* list);
QORMNode* _QormPageGetWords(QORMNode* page);
QORMNode* _QormByteOffsetGetCntElement(QORMDocument* doc, uint32_t word, long page);
QORMNode* _QormDocumentCreateTextNodeFromRange(QORMDocument* doc, QormWordRangeRec* range);
QORMElement* _QormDocumentLoadPages(QORMDocument* doc, PDPageRange range);
void _QormDocumentReleasePage(QORMDocument* doc, QORMNode* page);
void _QormDocumentReleasePageContent(QORMDocument* doc, QORMNode* page);
PDTextSelect* _QormCreatePDTextSelect(QORMNode* start, long startOffset, QORMNode* end, long endOffset);
// Each end is given as node, word, offset. With the arguments a, 3, 2, b, 5, 0 the start is word
// 3, offset 2 in a, and the end is word 5, offset 0 in b.
PDTextSelect* _QormCreatePDTextSelectWordOffset(QORMNode* start, long startWord, long startOffset, QORMNode* end,
                                                long endWord, long endOffset);

// ---- text nodes and word references ----
BTText* _QormTextGetData(QORMNode* node);
void _QormTextSetData(QORMNode* node, BTText* text);
void _QormTextSetDefaultStyle(QORMNode* node, QormTextStyleRec* style);
uint32_t _QormTextLength(QORMNode* node);
uint32_t _QormTextGetNumWords(QORMNode* node);
// The second number is a length, not an end position: to cover offsets 4 up to but not including
// 9, pass 4 and 5. Deleting and replacing use the same pair.
BTText* _QormTextSubStringData(QORMNode* node, uint32_t offset, uint32_t count);
void _QormTextAppendData(QORMNode* node, BTText* text);
void _QormTextInsertData(QORMNode* node, uint32_t offset, BTText* text);
void _QormTextDeleteData(QORMNode* node, uint32_t offset, uint32_t count);
void _QormTextReplaceData(QORMNode* node, uint32_t offset, uint32_t count, BTText* text);
QORMNode* _QormTextSplitText(QORMNode* node, uint32_t offset);
void _QormTextMergeText(QORMNode* node, uint32_t offset, QORMNode* other);
// The index counts words, so its limit comes from _QormTextGetNumWords and not from
// _QormTextLength.
PDWord* _QormTextGetNthWord(QORMNode* node, uint32_t index, uint16_t flag);
// Gives a word reference, the type that the word entries below accept; the PDWord from
// _QormTextGetNthWord can't be passed to them.
QORMWordRef* _QormTextNodeGetWord(QORMNode* node, uint32_t index);
int32_t _QormWordGetPageNum(QORMWordRef* word);
uint32_t _QormWordGetOrdinal(QORMWordRef* word);
QORMNode* _QormWordGetOwner(QORMWordRef* word);
QORMDocument* _QormWordGetOwnerDocument(QORMWordRef* word);
// Leads from a word reference to the PDWord type that _QormTextGetNthWord also returns.
PDWord* _QormWordGetPDWord(QORMWordRef* word);
PDStyle* _QormWordGetPDStyle(QORMWordRef* word);
