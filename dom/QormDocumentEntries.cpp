// The exported entries of the document, fragments, pages and text
// selections.
#include "dom/QormEntries.h"
#include "dom/QormFragment.h"
#include "dom/QormHFT.h"
#include "content/QormContent.h"
#include "content/QormTextSelect.h"
#include "tasks/QormPage.h"

namespace {
// The cast checks nothing itself, so the type test has to come first. Unlike ownPage, this does
// not look at which document owns the page, so it serves the entries that take a page alone.
QORMPage* asPage(QORMNode* node) {
  QormRequireType(node, kQormPageNode);
  return static_cast<QORMPage*>(node);
}

// The document's node of that page: a node of another kind, or a page of
// another model, is none of its pages.
QORMPage* ownPage(QORMDocument* doc, QORMNode* node) {
  // The order matters: the null test must stop the evaluation before the two calls through node. A
  // node that fails any of the three tests becomes null, which is what the release entries then
  // hand on.
  if (!node || node->getNodeType() != kQormPageNode || node->getOwnerDocument() != doc) return nullptr;
  return static_cast<QORMPage*>(node);
}

}  // namespace

// Only impl is checked here; feature and version go to hasFeature as given, null included.
bool _QormImplementationHasFeature(QORMImplementation* impl, const BTText* feature, const BTText* version) {
  QormCheckArg(impl);
  return QormEntryFrame<bool>(false, [&] { return impl->hasFeature(feature, version); });
}

// The type test runs without an entry frame, so a node of another kind ends in a plain null
// return. It must stay ahead of the cast, which would accept any node.
QORMRoleMap* _QormFragmentGetRoleMap(QORMNode* fragment) {
  QormCheckArg(fragment);
  if (!QormRequireTypeNoFrame(fragment, kQormFragmentNode)) return nullptr;
  return static_cast<QORMFragment*>(fragment)->roleMap();
}

QORMClassMap* _QormFragmentGetClassMap(QORMNode* fragment) {
  QormCheckArg(fragment);
  if (!QormRequireTypeNoFrame(fragment, kQormFragmentNode)) return nullptr;
  return static_cast<QORMFragment*>(fragment)->classMap();
}

QORMImplementation* _QormDocumentGetImplementation(QORMDocument* doc) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMImplementation*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    return doc->getImplementation();
  });
}

uint32_t _QormDocumentGetStructured(QORMDocument* doc) {
  QormCheckArg(doc);
  if (!QormRequireTypeNoFrame(doc, kQormDocumentNode)) return 0;
  // The flag is bit 0x1, so the masked value is already 0 or 1: flags 0x2003 give 1, flags 0x2002
  // give 0.
  return doc->state().flags & kQormDocStructured;
}

uint16_t _QormDocumentGetTagged(QORMDocument* doc) {
  QormCheckArg(doc);
  if (!QormRequireTypeNoFrame(doc, kQormDocumentNode)) return 0;
  // The flag is bit 0x2, so masking alone would yield 2; the conditional turns it into 1. Flags
  // 0x3 mask to 0x2 and return 1.
  return (doc->state().flags & kQormDocTagged) ? 1 : 0;
}

void _QormDocumentSetTagged(QORMDocument* doc, uint16_t) { QormCheckArg(doc); }

QORMElement* _QormDocumentCreateElement(QORMDocument* doc, uint16_t type) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMElement*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    // The false literal picks the overload taking withObject, not the one that takes an existing
    // structure object.
    return doc->createElement(type, false);
  });
}

QORMNode* _QormDocumentCreateFragment(QORMDocument* doc) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    QormRequireType(doc, kQormDocumentNode);
    return doc->createDocumentFragment();
  });
}

// The node gets the null atom as its name and -1 as its page, a number outside the zero-based page
// range.
QORMNode* _QormDocumentCreateTextNode(QORMDocument* doc, BTText* text) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    QormRequireType(doc, kQormDocumentNode);
    // Copied: the text stays the client's.
    return doc->createTextNode(text, false, kNullAtom, -1);
  });
}

QORMNode* _QormDocumentCreateAttribute(QORMDocument* doc, uint16_t name, uint16_t owner) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    QormRequireType(doc, kQormDocumentNode);
    return doc->createAttribute(name, owner);
  });
}

QORMNodeList* _QormDocumentGetElementsByTagName(QORMDocument* doc, uint16_t tag) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    return doc->getElementsByTagName(tag);
  });
}

QORMNode* _QormDocumentResolvePDPointer(QORMDocument* doc, BTText* pointer) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    QormRequireType(doc, kQormDocumentNode);
    doc->resolvePDPointer(pointer);
    return nullptr;
  });
}

PDDoc* _QormDocumentGetDoc(QORMDocument* doc) {
  QormCheckArg(doc);
  return QormEntryFrame<PDDoc*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    // The dereference is needed: the conversion belongs to the document object, not to the
    // pointer. It runs the virtual operator, which returns the PDDoc pointer held in the
    // document's state.
    return static_cast<PDDoc*>(*doc);
  });
}

QORMNode* _QormDocumentGetSelected(QORMDocument* doc) {
  QormCheckArg(doc);
  return nullptr;
}

QORMNodeList* _QormDocumentGetNodesAtRect(QORMDocument* doc, BTFixedRect* rect, long page) {
  QormCheckArg(doc);
  // Checked ahead of the frame because the lambda dereferences it. The page number is passed on as
  // given.
  QormCheckArg(rect);
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    return doc->findNodesAtRect(*rect, page);
  });
}

QORMNodeList* _QormDocumentGetNodesAtPoint(QORMDocument* doc, BTFixedPoint* point, long page) {
  QormCheckArg(doc);
  QormCheckArg(point);
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    return doc->findNodesAtPoint(*point, page);
  });
}

void _QormPageGetPDPage(QORMNode* page) {
  QormCheckArg(page);
  hostRaise(kHostErrStub);
}

QORMDocument* _QormPageGetDocument(QORMNode* page) {
  QormCheckArg(page);
  // Any node can report its owner document, but going through asPage restricts this entry to page
  // nodes.
  return QormEntryFrame<QORMDocument*>(nullptr, [&] { return asPage(page)->getOwnerDocument(); });
}

QORMNode* _QormPageGetStructure(QORMNode* page) {
  QormCheckArg(page);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return asPage(page)->getStructure(true, true); });
}

int32_t _QormPageGetNumber(QORMNode* page) {
  QormCheckArg(page);
  // The fallback is a named default, not 0, because 0 is itself a valid page number.
  return QormEntryFrame<int32_t>(kQormDefaultPageNum, [&] { return static_cast<int32_t>(asPage(page)->getPageNum()); });
}

QORMNodeList* _QormDocumentGetPages(QORMDocument* doc) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    return doc->getAllPages();
  });
}

QORMNodeList* _QormConvertPDTextSelectToNodes(QORMDocument* doc, PDTextSelect* selection) {
  QormCheckArg(doc);
  QormCheckArg(selection);
  return QormEntryFrame<QORMNodeList*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    QORMTextSelectionHandler handler;
    return handler.convertSelectToDOM(doc, selection);
  });
}

// Unlike the selection in the opposite conversion, list is not checked here and reaches the
// handler even when null.
PDTextSelect* _QormConvertNodesToPDTextSelect(QORMDocument* doc, QORMNodeList* list) {
  QormCheckArg(doc);
  return QormEntryFrame<PDTextSelect*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    QORMTextSelectionHandler handler;
    return handler.createTextSelection(doc, list);
  });
}

QORMNode* _QormPageGetWords(QORMNode* page) {
  QormCheckArg(page);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* { return asPage(page)->getWordList(); });
}

QORMNode* _QormByteOffsetGetCntElement(QORMDocument* doc, uint32_t word, long pageNum) {
  QormCheckArg(doc);
  // The explicit return type is required: the body returns both nullptr and a node pointer, from
  // which no single type could be deduced.
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    QormRequireType(doc, kQormDocumentNode);
    // A page the document does not have holds no word.
    if (pageNum < 0 || pageNum >= doc->state().numPages) return nullptr;
    // Only numbers from 0 to numPages - 1 get here: with 5 pages, 4 passes while 5 and -1 have
    // already returned null. The page is fetched with no clip rectangle.
    QORMPage* page = doc->getDomPage(pageNum, nullptr);
    if (!page) return nullptr;
    QORMTextSelectionHandler handler;
    // The handler takes the page by reference, hence the null test above.
    return handler.findByteIndex(*page, word, pageNum);
  });
}

QORMNode* _QormDocumentCreateTextNodeFromRange(QORMDocument* doc, QormWordRangeRec* range) {
  // This comes before the document check, so a null range yields null whatever doc is.
  if (!range) return nullptr;
  QormCheckArg(doc);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* {
    QormRequireType(doc, kQormDocumentNode);
    return doc->createWordyTextNode(range);
  });
}

// The range is passed on unchanged. For comparison, getPageRange describes a document spanning
// pages 0 to 4 as {0, 4, -3}.
QORMElement* _QormDocumentLoadPages(QORMDocument* doc, PDPageRange range) {
  QormCheckArg(doc);
  return QormEntryFrame<QORMElement*>(nullptr, [&] {
    QormRequireType(doc, kQormDocumentNode);
    return doc->getDomPages(range);
  });
}

void _QormDocumentReleasePage(QORMDocument* doc, QORMNode* page) {
  QormCheckArg(doc);
  QormEntryFrameVoid([&] {
    QormRequireType(doc, kQormDocumentNode);
    // The page argument has no check of its own: null, a node of another kind or another
    // document's page all arrive at releaseDomPage as null. False means the release is not limited
    // to the content.
    doc->releaseDomPage(ownPage(doc, page), false);
  });
}

void _QormDocumentReleasePageContent(QORMDocument* doc, QORMNode* page) {
  QormCheckArg(doc);
  QormEntryFrameVoid([&] {
    QormRequireType(doc, kQormDocumentNode);
    // Same path as the full release, with contentOnly set.
    doc->releaseDomPage(ownPage(doc, page), true);
  });
}

// No document is passed, so the handler has just the two nodes and their offsets to work from.
PDTextSelect* _QormCreatePDTextSelect(QORMNode* start, long startOffset, QORMNode* end, long endOffset) {
  QormCheckArg(start);
  QormCheckArg(end);
  return QormEntryFrame<PDTextSelect*>(nullptr, [&] {
    QORMTextSelectionHandler handler;
    return handler.createTextSelection(start, startOffset, end, endOffset);
  });
}

// Each end is given as node, word, then offset. The word and offset are both long, so swapping
// them would compile without complaint.
PDTextSelect* _QormCreatePDTextSelectWordOffset(QORMNode* start, long startWord, long startOffset, QORMNode* end,
                                                long endWord, long endOffset) {
  QormCheckArg(start);
  QormCheckArg(end);
  return QormEntryFrame<PDTextSelect*>(nullptr, [&] {
    QORMTextSelectionHandler handler;
    return handler.createTextSelection(start, startWord, startOffset, end, endWord, endOffset);
  });
}
