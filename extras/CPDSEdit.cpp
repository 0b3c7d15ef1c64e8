/*
 * Carries the insertion of a child under a structure element over to the PDF structure tree.
 * insertBefore() checks the node, works out its index among the kids that count, links it into the
 * node tree and then makes the structure call that suits its type. The other three child
 * operations go straight to the base class.
 */
#include "extras/CPDSEdit.h"

#include "dom/QormCommon.h"
#include "dom/QormText.h"
#include "content/QormContent.h"
#include "tasks/QormPage.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"

namespace {

// Kids of other types are left out when an index in the structure tree is counted.
bool heldByStructureTree(int32_t type) {
  return type == kQormElementNode || type == kQormKelObjNode || type == kQormMCRefNode;
}

}  // namespace

bool CPDSElement::canContain(QORMNode* node) {
  if (!node) return false;
  int32_t type = node->getNodeType();
  // An element may hold any other element except the structure tree root.
  if (type == kQormElementNode) return node->getNodeName() != StructTreeRoot_K;
  return type != kQormAttributeNode && type != kQormContentNode;
}

// count is meaningful only when the answer is true. With an element, a kid of an uncounted type
// and a marked-content reference ahead of the node, it is 2.
bool CPDSElementCountPosition(CPDSElement& element, QORMNode& node, long& count) {
  count = 0;
  QORMNode* self = element.node();
  if (node.getParentNode() != self || !self || !self->hasChildNodes()) return false;
  for (QORMNode* kid = self->getFirstChild(); kid; kid = kid->getNextSibling()) {
    if (kid == &node) return true;
    if (heldByStructureTree(kid->getNodeType())) ++count;
  }
  return false;
}

QORMNode* CPDSElement::insertBefore(QORMNode* newChild, QORMNode* refChild) {
  // Moving a kid would leave it twice in the structure tree, or at a wrong index.
  if (!canContain(newChild) || newChild->getParentNode()) return nullptr;
  long position = 0;
  // Counted before the new child is linked in, since it would otherwise be counted too and push
  // the index up by one.
  if (!refChild || !CPDSElementCountPosition(*this, *refChild, position)) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  QORMNode* result = QORMNodeBranch::insertBefore(newChild, refChild);
  const int32_t type = newChild->getNodeType();
  const KelObj self = static_cast<OPAQUE_64_BITS>(*static_cast<QORMNode*>(this));
  if (type == kQormElementNode || type == kQormKelObjNode) {
    PDSElementInsertKid_THROW(self, static_cast<OPAQUE_64_BITS>(*newChild), static_cast<int32_t>(position));
  } else if (type == kQormMCRefNode) {
    QORMMCRef* ref = static_cast<QORMMCRef*>(newChild);
    // Marked content is inserted by its page and container, so the reference must lead to both.
    QORMCntContainer* container = ref->getContainer();
    QORMPage* page = container ? container->getPageNode() : nullptr;
    if (!container || !page) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
    PDSElementInsertMCAsKidEx_THROW(self, static_cast<OPAQUE_64_BITS>(*page), static_cast<PDEContainer*>(*container),
                                    static_cast<int32_t>(position), ref->m_stream, ref->m_streamOwner);
  }
  return result;
}

QORMNode* CPDSElement::replaceChild(QORMNode* newChild, QORMNode* oldChild) {
  return QORMNodeBranch::replaceChild(newChild, oldChild);
}

QORMNode* CPDSElement::removeChild(QORMNode* oldChild) { return QORMNodeBranch::removeChild(oldChild); }

QORMNode* CPDSElement::appendChild(QORMNode* newChild) { return QORMNodeBranch::appendChild(newChild); }
