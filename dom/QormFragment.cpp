/*
 * Tears down a document fragment and answers the DOM operations this model does not support by
 * throwing a DOM exception through QormThrow.
 */
#include "dom/QormFragment.h"

#include "dom/QormMaps.h"
#include "foundation/miAtoms.h"

QORMFragment::QORMFragment() : QORMNodeBranch(DocumentFragmentName_K, true) {}

QORMFragment::~QORMFragment() {
  QORMRoleMap* roles = m_roleMap;
  // Each field is cleared before its map is deleted, so nothing reached during the deletion finds
  // a dangling pointer.
  m_roleMap = nullptr;
  delete roles;
  QORMClassMap* classes = m_classMap;
  m_classMap = nullptr;
  delete classes;
  // The list head is read before flushKids so that drainReaped receives the position from before
  // the kids were flushed.
  QORMNode* mark = QORMNode::s_reapHead;
  flushKids();
  QORMNode::drainReaped(mark);
}

QORMNode* QORMFragment::cloneNode(bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

// Throws before looking at the text, so even with adopt set it is neither kept nor released here.
void QORMFragment::setNodeValue(BTText*, bool) { QormThrow(kDom_NO_DATA_ALLOWED_ERR); }

BTText* QORMNotation::getPublicId() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMNotation::getSystemId() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMEntity::getPublicId() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMEntity::getSystemId() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMEntity::getNotationName() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMPI::getTarget() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMPI::getData() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
void QORMPI::setData(BTText*, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
bool QORMImplementation::hasFeature(const BTText*, const BTText*) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
BTText* QORMDocumentType::getName() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMMap* QORMDocumentType::getEntities() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMMap* QORMDocumentType::getNotations() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
