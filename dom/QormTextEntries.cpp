// The exported entry points of text nodes, word-text nodes and word
// references. Texts passed in are copied, texts handed back are the caller's.
#include "dom/QormEntries.h"
#include "dom/QormHFT.h"
#include "dom/QormText.h"

#include <cstddef>

namespace {

// The node as a text node, refused as an invalid parameter when it is of
// another kind.
QORMText& textNode(QORMNode* node) {
  QormRequireType(node, kQormTextNode);
  return *static_cast<QORMText*>(node);
}

// The end of the last whole field of a style record within size bytes, so
// that a short record never gives half a font handle.
uint32_t wholeStyleFields(uint32_t size) {
  // Each field ends where the next begins.
  static const uint32_t kEnds[] = {sizeof(QormTextStyleRec),           offsetof(QormTextStyleRec, color.b),
                                   offsetof(QormTextStyleRec, color.g), offsetof(QormTextStyleRec, color.r),
                                   offsetof(QormTextStyleRec, fontSize), sizeof(uint32_t)};
  for (uint32_t end : kEnds)
    if (size >= end) return end;
  return 0;
}

}  // namespace

BTText* _QormTextGetData(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<BTText*>(nullptr, [&] { return textNode(node).getData(); });
}

void _QormTextSetData(QORMNode* node, BTText* text) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] { textNode(node).setData(text, false); });
}

void _QormTextSetDefaultStyle(QORMNode* node, QormTextStyleRec* style) {
  QormCheckArg(node);
  QormCheckArg(style);
  QormTextStyleRec local{};
  QormTextStyleRec* rec = style;
  if (style->size != sizeof(QormTextStyleRec)) {
    QormCopyStruct_SAFE(&local, sizeof local, style, wholeStyleFields(style->size));
    local.size = style->size;
    rec = &local;
  }
  QormEntryFrameVoid([&] { textNode(node).setDefaultStyle(*rec); });
}

uint32_t _QormTextLength(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<uint32_t>(0, [&] { return static_cast<uint32_t>(textNode(node).getLength()); });
}

uint32_t _QormTextGetNumWords(QORMNode* node) {
  QormCheckArg(node);
  return QormEntryFrame<uint32_t>(0, [&] { return static_cast<uint32_t>(textNode(node).getNumWords()); });
}

BTText* _QormTextSubStringData(QORMNode* node, uint32_t offset, uint32_t count) {
  QormCheckArg(node);
  return QormEntryFrame<BTText*>(nullptr, [&] { return textNode(node).substringData(offset, count); });
}

void _QormTextAppendData(QORMNode* node, BTText* text) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] { textNode(node).appendData(text, false); });
}

void _QormTextInsertData(QORMNode* node, uint32_t offset, BTText* text) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] { textNode(node).insertData(offset, text, false); });
}

void _QormTextDeleteData(QORMNode* node, uint32_t offset, uint32_t count) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] { textNode(node).deleteData(offset, count); });
}

void _QormTextReplaceData(QORMNode* node, uint32_t offset, uint32_t count, BTText* text) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] { textNode(node).replaceData(offset, count, text, false); });
}

QORMNode* _QormTextSplitText(QORMNode* node, uint32_t offset) {
  QormCheckArg(node);
  return QormEntryFrame<QORMNode*>(nullptr, [&]() -> QORMNode* { return textNode(node).splitText(offset); });
}

void _QormTextMergeText(QORMNode* node, uint32_t offset, QORMNode* other) {
  QormCheckArg(node);
  QormEntryFrameVoid([&] {
    QORMText& text = textNode(node);
    text.mergeText(offset, other ? &textNode(other) : nullptr);
  });
}

PDWord* _QormTextGetNthWord(QORMNode* node, uint32_t index, uint16_t flag) {
  QormCheckArg(node);
  return QormEntryFrame<PDWord*>(nullptr, [&] { return textNode(node).getNthWord(index, flag != 0); });
}

QORMWordRef* _QormTextNodeGetWord(QORMNode* node, uint32_t index) {
  QormCheckArg(node);
  return QormEntryFrame<QORMWordRef*>(nullptr, [&] { return textNode(node).getWord(index); });
}

// Word references are no nodes: nothing tells a reference from another
// pointer, so these entries check only for null.

int32_t _QormWordGetPageNum(QORMWordRef* word) {
  QormCheckArg(word);
  return QormEntryFrame<int32_t>(0, [&] {
    return word->m_owner ? static_cast<int32_t>(word->m_owner->getPageNum()) : 0;
  });
}

uint32_t _QormWordGetOrdinal(QORMWordRef* word) {
  QormCheckArg(word);
  return static_cast<uint32_t>(word->m_word);
}

QORMNode* _QormWordGetOwner(QORMWordRef* word) {
  QormCheckArg(word);
  return word->m_owner;
}

QORMDocument* _QormWordGetOwnerDocument(QORMWordRef* word) {
  QormCheckArg(word);
  return QormEntryFrame<QORMDocument*>(nullptr, [&]() -> QORMDocument* {
    return word->m_owner ? word->m_owner->getOwnerDocument() : nullptr;
  });
}

PDWord* _QormWordGetPDWord(QORMWordRef* word) {
  QormCheckArg(word);
  return QormEntryFrame<PDWord*>(nullptr, [&]() -> PDWord* { return *word; });
}

PDStyle* _QormWordGetPDStyle(QORMWordRef* word) {
  QormCheckArg(word);
  return QormEntryFrame<PDStyle*>(nullptr, [&]() -> PDStyle* { return *word; });
}
