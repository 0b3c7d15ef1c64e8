// Text content nodes: a host text and, on demand, one item node per run.
#include "content/CPDEContent.h"
#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "hft/PDFEditWrite.h"
#include "tasks/QormPage.h"

// ---- texts ---------------------------------------------------------------------

bool QORMCntText::canContainNode(QORMCntElement* node) { return node && node->getCntType() == kQormCntTextItem; }

void QORMCntText::loadKids() {
  QormSuspendGuard guard;
  PDEText* t = text();
  if (!t || m_kids) return;
  int32_t runs = PDETextGetNumRuns_THROW(t);
  // Asked for only when there are runs, because factory throws for a node with neither page nor
  // owner document.
  QORMContentFactoryMixInterface* maker = runs > 0 ? factory() : nullptr;
  for (int32_t i = 0; i < runs; ++i) {
    QORMCntTextItem* item = maker->createTextItem(PDETextGetItem_THROW(t, i), t, i);
    try {
      // Linked directly, not through appendChild, which would add the run to the host text a
      // second time.
      linkKid(item);
    } catch (...) {
      QORMNode::freeNode(item);
      throw;
    }
  }
}

// All checks for insertion and removal, made before the host text or the tree changes. With
// insertion set, newChild must be a text item from the same document and refChild may be null,
// meaning the end; otherwise newChild is the kid to remove.
void QORMCntText::checkTextMutation(QORMNode* newChild, QORMNode* refChild, bool insertion) {
  QORMCntElement* child = QormAsContent(newChild);
  if (!child || !text()) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  if (insertion && (!child->m_pdeElement || !canContainNode(child))) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  if (insertion) {
    if (child == this || nodeIsAncestor(child)) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
    if (getOwnerDocument() != child->getOwnerDocument()) QormThrow(kDom_WRONG_DOCUMENT_ERR);
  }
  // The kids must exist before the membership test below can find one of them.
  if (!m_kids) loadKids();
  QORMNode* kid = insertion ? refChild : newChild;
  if (kid && (kid->getParentNode() != this || !m_kids || m_kids->findItem(kid) == m_kids->m_nodes.end()))
    QormThrow(kDom_NOT_FOUND_ERR);
}

QORMNode* QORMCntText::insertBefore(QORMNode* newChild, QORMNode* refChild) {
  checkTextMutation(newChild, refChild, true);
  if (newChild == refChild) return newChild;
  auto* child = static_cast<QORMCntElement*>(newChild);
  // Detached before any index is read, because the old parent may be this same text. Moving A
  // before C in A, B, C first leaves B, C, so C has index 1 and A goes in after run 0.
  if (QORMNode* old = child->getParentNode()) old->removeChild(child);
  PDEText* t = text();
  auto* ref = static_cast<QORMCntElement*>(refChild);
  // The host takes the index of the run to insert after: -1 puts the item before the first run,
  // and the last run's index appends it.
  int32_t after = ref ? static_cast<int32_t>(ref->getPDIndex()) - 1 : PDETextGetNumRuns_THROW(t) - 1;
  auto* item = reinterpret_cast<PDETextItem*>(child->m_pdeElement);
  // The host text changes first, so if it refuses, the item is not linked here.
  hostThrowing([&] { PDETextAddItem(t, after, item); });
  // The base class is named explicitly because only the tree is left to change; this class's own
  // methods would add the run to the host again.
  if (ref)
    QORMNodeBranch::insertBefore(child, ref);
  else
    QORMNodeBranch::appendChild(child);
  return child;
}

QORMNode* QORMCntText::appendChild(QORMNode* newChild) { return insertBefore(newChild, nullptr); }

QORMNode* QORMCntText::removeChild(QORMNode* oldChild) {
  checkTextMutation(oldChild, nullptr, false);
  auto* child = static_cast<QORMCntElement*>(oldChild);
  PDEText* t = text();
  // Read while the child is still linked, since its position gives the run number.
  int32_t run = static_cast<int32_t>(child->getPDIndex());
  hostThrowing([&] { PDETextRemoveItems(t, run, 1); });
  return QORMNodeBranch::removeChild(child);
}

QORMNode* QORMCntText::replaceChild(QORMNode* newChild, QORMNode* oldChild) {
  checkTextMutation(newChild, oldChild, true);
  if (newChild == oldChild) return oldChild;
  // The new item goes in ahead of the old one, which moves up by one: replacing run 2 puts the new
  // item at 2 and the old at 3. removeChild reads the index afresh and so takes out the right run.
  insertBefore(newChild, oldChild);
  removeChild(oldChild);
  return oldChild;
}

QORMCntText* QORMCntText::splitText(long run) {
  PDEText* t = text();
  if (!t || run < 0) return nullptr;
  // Only an existing run is accepted: with three runs, 0 to 2.
  if (run >= PDETextGetNumRuns_THROW(t)) return nullptr;
  // The parent must take the tail, or the split would leave runs in no content.
  QORMCntElement* parent = QormAsContent(m_parent);
  if (parent) {
    if (parent->isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
    if (!static_cast<PDEContent*>(*parent) || !parent->canContainNode(this)) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  }
  // Fetched before the split because it can throw, and after the split the host text is already
  // changed.
  QORMContentFactoryMixInterface* maker = factory();
  PDEText* tail = CPDEContent::splitTextAtRun(t, static_cast<unsigned long>(run));
  if (!tail) return nullptr;
  // The kids were made for the runs before the split and no longer match the text.
  flushKids();
  QORMCntText* node = nullptr;
  try {
    node = maker->createText(tail);
  } catch (...) {
    QormPDEReleaseQuietly(tail);
    throw;
  }
  // Drops this method's own reference to the tail once the node has been made. Without a parent
  // the unlinked node goes back to the caller.
  QormPDEReleaseQuietly(tail);
  if (!parent) return node;
  try {
    QORMNode* next = getNextSibling();
    if (next)
      parent->insertBefore(node, next);
    else
      parent->appendChild(node);
  } catch (...) {
    if (!node->getParentNode()) QORMNode::freeNode(node);
    throw;
  }
  return node;
}

// ---- text items ---------------------------------------------------------------

QORMCntTextItem::QORMCntTextItem(PDETextItem* item, PDEText* text, long run)
    : QORMCntElement(reinterpret_cast<PDEElement*>(item)) {
  recountBytes(text, run);
}

// Leaves the byte count to the caller: splitAt counts only after the node is linked and its run is
// known.
QORMCntTextItem::QORMCntTextItem(PDETextItem* item) : QORMCntElement(reinterpret_cast<PDEElement*>(item)) {}

void QORMCntTextItem::recountBytes(PDEText* text, long run) {
  m_numBytes = text ? static_cast<uint32_t>(PDETextGetNumBytes_THROW(text, 1, static_cast<int32_t>(run))) : 0;
}

// Prepares a pooled item for another run. Quads and byte count are cleared first, so nothing from
// its earlier use remains if a later step throws.
void QORMCntTextItem::init(PDETextItem* item, PDEText* text, long run) {
  m_quads.clear();
  m_numBytes = 0;
  QORMCntElement::init(reinterpret_cast<PDEElement*>(item));
  recountBytes(text, run);
}

void QORMCntTextItem::reset(bool shutdownToo) {
  // getQuads trusts any non-empty list, so old quads would be given out for a new run.
  m_quads.clear();
  QORMCntElement::reset(shutdownToo);
}

// The item keeps no text pointer and asks its parent each time, so an unlinked item has no text:
// it counts zero characters and has no quads to fetch.
QORMCntTextItem::operator PDEText*() {
  QORMCntElement* parent = QormAsContent(m_parent);
  return parent ? static_cast<PDEText*>(*parent) : nullptr;
}

long QORMCntTextItem::getNumChars() {
  PDEText* t = static_cast<PDEText*>(*this);
  long run = getPDIndex();
  if (!t || run < 0) return 0;
  return PDETextRunGetNumChars_THROW(t, static_cast<int32_t>(run));
}

void QORMCntTextItem::getQuads(QuadVector& quads, long) {
  // The quads are fetched once and then kept. An empty list counts as not fetched, so a run
  // without quads asks the host on each call.
  if (m_quads.empty()) {
    PDEText* t = static_cast<PDEText*>(*this);
    long run = getPDIndex();
    if (t && run >= 0) PDETextItemGetQuads_THROW(t, static_cast<int32_t>(run), m_quads);
  }
  quads = m_quads;
}

// Finds the character at a byte offset within the run. An offset inside a character moves to the
// start of the next and is written back: with characters of 1, 2 and 1 bytes, offset 2 becomes 3
// and the answer is 2.
unsigned long QORMCntTextItem::byteIndexToCharIndex(unsigned long& byteOffset) {
  PDEText* t = static_cast<PDEText*>(*this);
  int32_t run = static_cast<int32_t>(getPDIndex());
  if (!t || run < 0) return 0;
  unsigned long answer = 0;
  unsigned long offset = byteOffset;
  hostThrowing([&] {
    int32_t first = PDETextRunGetCharOffset(t, run);
    int32_t count = PDETextRunGetNumChars(t, run);
    unsigned long position = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (offset == position) {
        answer = static_cast<unsigned long>(i);
        return;
      }
      if (position > offset) {
        // The offset fell inside the previous character.
        offset = position;
        answer = static_cast<unsigned long>(i);
        return;
      }
      // Characters are numbered through the whole text here, hence the run's first character is
      // added.
      position += static_cast<unsigned long>(PDETextGetNumBytes(t, 2, first + i));
    }
    // No character starts at or after the offset: the answer is the character count and the offset
    // stays as given.
    answer = static_cast<unsigned long>(count > 0 ? count : 0);
  });
  // Written back only after the host calls, so a failure leaves the caller's offset unchanged.
  byteOffset = offset;
  return answer;
}

QORMCntTextItem* QORMCntTextItem::splitAt(long charIndex) {
  // An unlinked item has zero characters and is turned away here, as is an index equal to the
  // count.
  if (charIndex < 0 || charIndex >= getNumChars()) return nullptr;
  QORMCntElement* parent = QormAsContent(m_parent);
  PDEText* t = static_cast<PDEText*>(*this);
  long run = getPDIndex();
  if (!parent || !t) return nullptr;
  if (parent->isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  PDETextItem* tailItem = CPDEContent::splitTextRunAtChar(t, static_cast<unsigned long>(run),
                                                          static_cast<unsigned long>(charIndex));
  if (!tailItem) return nullptr;
  auto* node = new QORMCntTextItem(tailItem);
  node->setOwnerDocument(getOwnerDocument());
  try {
    // The host text holds the new run already: only the tree changes.
    QORMNode* next = getNextSibling();
    // Calls the base class methods directly, because the text's own versions would insert the run
    // into the host once more.
    if (next)
      static_cast<QORMNodeBranch*>(parent)->QORMNodeBranch::insertBefore(node, next);
    else
      static_cast<QORMNodeBranch*>(parent)->QORMNodeBranch::appendChild(node);
  } catch (...) {
    QORMNode::freeNode(node);
    throw;
  }
  // The split changed the byte counts: this item keeps its run number and the new one is the run
  // after it. Quads cached for the undivided run are dropped too, so both items fetch theirs
  // again.
  recountBytes(t, run);
  node->recountBytes(t, run + 1);
  m_quads.clear();
  node->m_quads.clear();
  return node;
}
