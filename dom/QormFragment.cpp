#include "dom/QormFragment.h"

#include "dom/QormMaps.h"
#include "foundation/miAtoms.h"

QORMFragment::QORMFragment() : QORMNodeBranch(DocumentFragmentName_K, true) {}

QORMFragment::~QORMFragment() {
  delete m_roleMap;
  m_roleMap = nullptr;
  delete m_classMap;
  m_classMap = nullptr;
}

QORMNode* QORMFragment::cloneNode(bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

void QORMFragment::setNodeValue(BTText*, bool) { QormThrow(kDom_NO_DATA_ALLOWED_ERR); }
