// Content nodes: the element base, containers, paths, XObjects and the
// content page, with their flags, visibility and mirrored mutators.
#include "content/QormContent.h"

#include "content/CPDEContent.h"
#include "dom/QormDocument.h"
#include "dom/QormKel.h"
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"
#include "foundation/miTime.h"
#include "hft/PDModel.h"
#include "tasks/QormPage.h"

// ---- the element base --------------------------------------------------------

QORMCntElement::QORMCntElement(PDEElement* element) : QORMNodeBranch(ContentName_K, true) {
  // The reference is taken before the pointer is stored. If the host refuses it, the exception
  // leaves the node without an element that it holds no reference on.
  if (element) PDEAcquire_THROW(element);
  m_pdeElement = element;
}

QORMCntElement::~QORMCntElement() { releaseElement(); }

// The member is cleared before the release, so a second call finds null. Both reset and the
// destructor come through here, yet the node's one reference is given back only once.
void QORMCntElement::releaseElement() {
  PDEElement* e = m_pdeElement;
  m_pdeElement = nullptr;
  QormPDEReleaseQuietly(e);
}

// Makes a used node ready for another element. The old pointer is overwritten without a release,
// so reset or releaseElement must have run first, or its reference is lost.
void QORMCntElement::init(PDEElement* element) {
  // A reused node keeps no link to the document it served before.
  setOwnerDocument(nullptr);
  QORMNode::init(ContentName_K, true);
  m_needToLoadKids = 0;
  m_kidsSorted = 1;
  if (element) PDEAcquire_THROW(element);
  m_pdeElement = element;
}

void QORMCntElement::reset(bool shutdownToo) {
  // The host reference goes on each reset, but the base node is cleared only at shutdown.
  // Otherwise its fields stay as they are until init sets them again.
  releaseElement();
  if (shutdownToo) QORMNodeBranch::reset(true);
}

void QORMCntElement::setDirty() { m_flags &= ~kQormCntFlagsValid; }

int32_t QORMCntElement::hostType() { return m_pdeElement ? PDEObjectGetType_THROW(m_pdeElement) : -1; }

void QORMCntElement::getQuads(QuadVector& quads, long) {
  if (m_pdeElement) PDEElementGetQuads_THROW(m_pdeElement, quads);
}

// The question climbs from parent to parent until a form or a content page answers with itself.
// Content inside a form therefore gets the form's state and not the page's, and a detached node
// gets null.
QORMCntState* QORMCntElement::getState() {
  QORMCntElement* parent = QormAsContent(m_parent);
  return parent ? parent->getState() : nullptr;
}

// Climbs like getState: the nearest form gives its own stream, else the content page gives its
// page object. Outside a tree the answer is the null object.
OPAQUE_64_BITS QORMCntElement::getStreamObject() {
  QORMCntElement* parent = QormAsContent(m_parent);
  return parent ? parent->getStreamObject() : kelNull();
}

QORMNode* QORMCntElement::getPage() { return m_parent ? m_parent->getPage() : nullptr; }

QORMPage* QORMCntElement::getPageNode() {
  QORMNode* page = getPage();
  // getPage hands back a plain node, so its type is tested before the downcast.
  return page && page->getNodeType() == kQormPageNode ? static_cast<QORMPage*>(page) : nullptr;
}

long QORMCntElement::getPageNum() {
  QORMNode* page = getPage();
  return page ? page->getPageNum() : -1;
}

void QORMCntElement::getPages(PageVector& pages, bool) {
  long n = getPageNum();
  if (n >= 0) pages.push_back(n);
}

QORMCntElement::operator OPAQUE_64_BITS() { return kelNull(); }

QORMCntElement::operator PDDoc*() {
  // The document is reached only through the page, so a node outside a page's tree yields null
  // here even when it has an owner document. setStateInfo falls back on the owner for that case.
  QORMNode* page = getPage();
  return page ? static_cast<PDDoc*>(*page) : nullptr;
}

// Counts from 0 along the tree siblings. This is the place in the tree, which can differ from the
// index in the host content, so host calls must use hostIndexOf instead.
long QORMCntElement::getPDIndex() {
  if (!m_parent) return -1;
  long i = 0;
  for (QORMNode* n = m_parent->getFirstChild(); n; n = n->getNextSibling(), ++i)
    if (n == this) return i;
  return -1;
}

long QORMCntElement::getNumChars() {
  // The base has no characters of its own and adds up those of its content kids; text items
  // override this with their own count.
  long sum = 0;
  for (QORMNode* n = getFirstChild(); n; n = n->getNextSibling()) {
    QORMCntElement* c = QormAsContent(n);
    if (c) sum += c->getNumChars();
  }
  return sum;
}

void* QORMCntElement::generatePDPointer() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

// The state bits are worked out on each call, so a parent that has become hidden shows here
// without setDirty on the kids.
bool QORMCntElement::isVisible() { return !(getStateFlags() & kQormCntHidden); }

uint32_t QORMCntElement::getCntFlags() {
  // Nonzero content bits serve as the cache. A node whose subtree has none of the four kinds is
  // walked again on each call.
  if (m_flags & kQormCntContentMask) return m_flags & kQormCntContentMask;
  uint32_t own = 0;
  switch (getCntType()) {
    case kQormCntText:
    case kQormCntTextItem: own = kQormCntHasText; break;
    case kQormCntPath: own = kQormCntHasPath; break;
    case kQormCntImage:
    case kQormCntXObjectImage: own = kQormCntHasImage; break;
    case kQormCntXObjectForm: own = kQormCntHasForm; break;
    default: break;
  }
  for (QORMNode* n = getFirstChild(); n; n = n->getNextSibling()) {
    QORMCntElement* c = QormAsContent(n);
    // The kinds of the whole subtree gather upwards: a container adds nothing itself, so one with
    // a text and a path gives 0x1 | 0x8 = 0x9.
    if (c) own |= c->getCntFlags();
  }
  m_flags |= own & kQormCntContentMask;
  return m_flags & kQormCntContentMask;
}

uint32_t QORMCntElement::getFlags() {
  // Only the content bits sit behind the valid bit. The state bits depend on the ancestors, so
  // they are refreshed below on every call.
  if (!(m_flags & kQormCntFlagsValid)) {
    getCntFlags();
    m_flags |= kQormCntFlagsValid;
  }
  getStateFlags();
  return m_flags;
}

uint32_t QORMCntElement::parentStateFlags() {
  QORMCntElement* parent = QormAsContent(m_parent);
  return parent ? parent->getStateFlags() : 0;
}

uint32_t QORMCntElement::getStateFlags() {
  // An element without an optional-content state of its own takes over the parent's state bits in
  // place of its old ones. The calls climb the tree and end at the content page, which answers 0.
  // A node without a parent keeps what it has.
  if (m_parent) m_flags = (m_flags & ~kQormCntStateMask) | (parentStateFlags() & kQormCntStateMask);
  return m_flags & kQormCntStateMask;
}

// Works out the hidden bit and keeps the answer in state for the next call. A parent that is
// hidden settles it at once: a state of visible turns to hidden and the host is not asked. Under a
// visible parent the host is asked unless the state is already visible.
void QORMCntElement::setStateInfo(QormOCState& state, bool containerRule) {
  uint32_t parentFlags = parentStateFlags() & kQormCntStateMask;
  QormOCState follows = (parentFlags & kQormCntHidden) ? kQormOCHidden : kQormOCVisible;
  if (state == kQormOCUnknown || state != follows) {
    state = follows;
    if (follows == kQormOCVisible && m_pdeElement) {
      PDDoc* doc = static_cast<PDDoc*>(*this);
      // A node not yet in a page's tree has no page to ask, so its owner document supplies the
      // optional-content context.
      if (!doc && m_ownerDoc) doc = static_cast<PDDoc*>(*m_ownerDoc);
      PDEElement* e = m_pdeElement;
      uint16_t visible = 1;
      hostThrowing([&] { visible = PDEElementIsVisible(e, 0, PDDocGetOCContext(doc)); });
      state = visible ? kQormOCVisible : kQormOCHidden;
    }
  }
  // Bits are only added from here on. The callers clear the state mask first, or a hidden bit from
  // an earlier call would stay.
  if (state == kQormOCHidden) m_flags |= kQormCntHidden;
  // XObjects stop here with the hidden bit alone. Containers also take the parent's other state
  // bits and add the one for their own tag, so that nested content inherits both.
  if (!containerRule) return;
  m_flags |= parentFlags;
  uint16_t tag = getMCTag();
  if (tag == static_cast<uint16_t>(ReversedChars_K))
    m_flags |= kQormCntReversedChars;
  else if (tag == static_cast<uint16_t>(TagSuspect_K))
    m_flags |= kQormCntTagSuspect;
}

// ---- mirrored mutators -----------------------------------------------------------

int32_t QORMCntElement::hostIndexOf(PDEContent* content, PDEElement* element) {
  // Compares pointers from the start of the content, so the cost grows with the number of
  // elements. Each insertion and removal comes through here more than once.
  int32_t n = PDEContentGetNumElems_THROW(content);
  for (int32_t i = 0; i < n; ++i)
    if (PDEContentGetElem_THROW(content, i) == element) return i;
  return -1;
}

// Throws before tree or host content is touched. For an insertion newChild comes in and refChild
// is the kid it goes before, or null for the end; for a removal newChild is the kid that leaves.
void QORMCntElement::checkMutation(QORMNode* newChild, QORMNode* refChild, bool insertion) {
  QORMCntElement* child = QormAsContent(newChild);
  // The conversion gives null for a node without host content of its own, so paths, images and
  // other leaves refuse kids here.
  PDEContent* content = static_cast<PDEContent*>(*this);
  if (!child || !content) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  if (insertion && (!child->m_pdeElement || !canContainNode(child))) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  if (insertion) {
    // A node placed under itself or under one of its own descendants would close a loop in the
    // tree.
    if (child == this || nodeIsAncestor(child)) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
    if (getOwnerDocument() != child->getOwnerDocument()) QormThrow(kDom_WRONG_DOCUMENT_ERR);
  }
  // The kid list comes in first, so that tree and host content stay in step.
  getChildNodes();
  // The kid that must already be here: the reference of an insertion or the node to be removed. An
  // append has none and skips the lookup.
  QORMNode* kid = insertion ? refChild : newChild;
  if (kid) {
    QORMCntElement* k = QormAsContent(kid);
    if (!k || kid->getParentNode() != this || !m_kids || m_kids->findItem(kid) == m_kids->m_nodes.end())
      QormThrow(kDom_NOT_FOUND_ERR);
    // A tree position is not a host index once a runless text hides in the
    // content: the element is looked up by identity.
    if (hostIndexOf(content, k->m_pdeElement) < 0) QormThrow(kDom_NOT_FOUND_ERR);
  }
}

QORMNode* QORMCntElement::insertBefore(QORMNode* newChild, QORMNode* refChild) {
  checkMutation(newChild, refChild, true);
  // Inserting a kid before itself changes nothing. It has to be caught before the removal below,
  // which would take the reference node out of the tree.
  if (newChild == refChild) return newChild;
  auto* child = static_cast<QORMCntElement*>(newChild);
  // The child leaves its old place before any index is read. Moving A before C in A, B, C first
  // leaves B, C; C then stands at 1, so A is added after index 0. An index read earlier would be
  // one too high.
  if (QORMNode* old = child->getParentNode()) old->removeChild(child);
  PDEContent* content = static_cast<PDEContent*>(*this);
  // The host adds after the given index. A reference at index 0 gives -1, which means before the
  // first element; an append to three elements gives 2.
  int32_t after = refChild ? hostIndexOf(content, static_cast<QORMCntElement*>(refChild)->m_pdeElement) - 1
                           : PDEContentGetNumElems_THROW(content) - 1;
  // The host change comes first: if it throws, the tree insert is not reached. That insert is
  // called on the base class, since the virtual one would come back here.
  PDEContentAddElem_THROW(content, after, child->m_pdeElement);
  if (refChild)
    QORMNodeBranch::insertBefore(child, refChild);
  else
    QORMNodeBranch::appendChild(child);
  return child;
}

QORMNode* QORMCntElement::appendChild(QORMNode* newChild) { return insertBefore(newChild, nullptr); }

QORMNode* QORMCntElement::removeChild(QORMNode* oldChild) {
  checkMutation(oldChild, nullptr, false);
  auto* child = static_cast<QORMCntElement*>(oldChild);
  PDEContent* content = static_cast<PDEContent*>(*this);
  // The index cannot be -1, because checkMutation has just found the element. The element outlives
  // its removal through the node's own reference, so the returned node can be inserted elsewhere.
  PDEContentRemoveElem_THROW(content, hostIndexOf(content, child->m_pdeElement));
  return QORMNodeBranch::removeChild(child);
}

QORMNode* QORMCntElement::replaceChild(QORMNode* newChild, QORMNode* oldChild) {
  // Replacing a kid by itself is still checked, so a wrong kid or a read-only tree throws, but
  // nothing is moved.
  if (newChild && newChild == oldChild) {
    checkMutation(newChild, oldChild, true);
    return oldChild;
  }
  // Both changes are checked before either is made.
  checkMutation(newChild, oldChild, true);
  // The new kid goes in front of the old one before the old one leaves, so the place is kept
  // without remembering an index. Both calls change host and tree together.
  insertBefore(newChild, oldChild);
  removeChild(oldChild);
  return oldChild;
}

void QORMCntElement::linkKid(QORMCntElement* kid) { QORMNodeBranch::appendChild(kid); }

// ---- containers --------------------------------------------------------------

void QORMCntContainer::init(PDEContainer* container) {
  QORMCntElement::init(container);
  m_ocState = kQormOCUnknown;
}

void QORMCntContainer::setDirty() {
  QORMCntElement::setDirty();
  // A document without optional content starts as visible, which spares the host question as long
  // as the parent is visible too. Otherwise the state is unknown and the next getStateFlags asks.
  bool hasOC = m_ownerDoc && (m_ownerDoc->state().flags & kQormDocHasOC);
  m_ocState = hasOC ? kQormOCUnknown : kQormOCVisible;
}

void QORMCntContainer::reset(bool shutdownToo) {
  m_ocState = kQormOCUnknown;
  QORMCntElement::reset(shutdownToo);
}

uint16_t QORMCntContainer::getMCTag() {
  return m_pdeElement ? PDEContainerGetMCTag_THROW(static_cast<PDEContainer*>(m_pdeElement)) : kNullAtom;
}

long QORMCntContainer::getMCID() {
  // -1 stands for no marked-content ID, and callers test for it.
  return m_pdeElement ? PDSMCGetMCID_THROW(static_cast<PDEContainer*>(m_pdeElement)) : -1;
}

QORMCntContainer::operator PDEContent*() {
  return m_pdeElement ? PDEContainerGetContent_THROW(static_cast<PDEContainer*>(m_pdeElement)) : nullptr;
}

uint32_t QORMCntContainer::getStateFlags() {
  // An AutoSpan container keeps the state bits it has and consults neither its parent nor the
  // host.
  if (getMCTag() == static_cast<uint16_t>(AutoSpan_K)) return m_flags & kQormCntStateMask;
  m_flags &= ~kQormCntStateMask;
  setStateInfo(m_ocState, true);
  return m_flags & kQormCntStateMask;
}

void QORMCntElement::loadOrUndo(const std::function<void()>& walk) {
  try {
    walk();
  } catch (...) {
    // Nothing half done: the next access walks again and meets the error again.
    flushKids();
    throw;
  }
}

void QORMCntContainer::loadKids() {
  loadOrUndo([&] {
    // An element of another host type loads no kids, but the node still counts as loaded
    // afterwards.
    if (hostType() == kPDEContainer)
      loadFromContent(*this, PDEContainerGetContent_THROW(static_cast<PDEContainer*>(m_pdeElement)));
  });
  m_needToLoadKids = 0;
}

// ---- XObjects ------------------------------------------------------------------

void QORMCntXObjectImage::reset(bool shutdownToo) {
  m_ocState = kQormOCUnknown;
  QORMCntElement::reset(shutdownToo);
}

uint32_t QORMCntXObjectImage::getStateFlags() {
  m_flags &= ~kQormCntStateMask;
  // Without the container rule only the hidden bit can come out, so a parent's tag bits do not
  // show on the image.
  setStateInfo(m_ocState, false);
  return m_flags & kQormCntStateMask;
}

QORMCntXObjectForm::QORMCntXObjectForm(PDEForm* form, _XFORM_TYPE kind)
    : QORMCntElement(form), m_xobjectKind(kind), m_streamObj(kelNull()) {}

QORMCntXObjectForm::~QORMCntXObjectForm() {
  // The editable content goes before the base destructor gives back the form element.
  delete m_content;
  m_content = nullptr;
}

void QORMCntXObjectForm::setDirty() {
  QORMCntElement::setDirty();
  m_ocState = kQormOCUnknown;
}

void QORMCntXObjectForm::reset(bool shutdownToo) {
  delete m_content;
  m_content = nullptr;
  m_ocState = kQormOCUnknown;
  if (shutdownToo) clearIndex();
  QORMCntElement::reset(shutdownToo);
}

void QORMCntXObjectForm::flushKids() {
  clearIndex();
  QORMCntElement::flushKids();
}

uint32_t QORMCntXObjectForm::getStateFlags() {
  m_flags &= ~kQormCntStateMask;
  setStateInfo(m_ocState, false);
  return m_flags & kQormCntStateMask;
}

OPAQUE_64_BITS QORMCntXObjectForm::getStreamObject() {
  // Fetched on first use and then kept; type 0 counts as not fetched yet. The conversion to
  // OPAQUE_64_BITS returns the field as it stands, so it gives the null object until this has run.
  if (m_pdeElement && kelType_SAFE(m_streamObj) == 0) {
    KelObj s = kelNull();
    PDEFormGetKelObj_THROW(static_cast<PDEForm*>(m_pdeElement), &s);
    m_streamObj = s;
  }
  return m_streamObj;
}

// Null until loadKids has made m_content. An insertion or removal on a form that is not loaded is
// therefore refused by checkMutation, so call populate first.
QORMCntXObjectForm::operator PDEContent*() { return m_content ? m_content->content() : nullptr; }

QORMCntXObjectForm::operator QORMPage*() { return getPageNode(); }

QORMCntElement* QORMCntXObjectForm::populate() {
  getChildNodes();
  return this;
}

void QORMCntXObjectForm::loadKids() {
  if (m_pdeElement) {
    // The counter of the form's own stream starts again, as the page's does.
    if (m_ownerDoc) m_ownerDoc->resetContainingObj(getStreamObject());
    // This call hands over a reference, which is given back on both ways out: in the catch and
    // after the load.
    PDEContent* content = PDEFormGetContent_THROW(static_cast<PDEForm*>(m_pdeElement));
    try {
      // The form's content becomes changeable through the node.
      if (!m_content && content) m_content = new CPDEContent(content, getStreamObject());
      loadOrUndo([&] { loadFromContent(*this, content); });
    } catch (...) {
      QormPDEReleaseQuietly(content);
      throw;
    }
    QormPDEReleaseQuietly(content);
  }
  m_needToLoadKids = 0;
  if (m_ownerDoc && (m_ownerDoc->state().flags & kQormDocGenerateSpans)) generateSpans(getStreamObject());
}

// ---- the content page ----------------------------------------------------------

QORMCntPage::QORMCntPage(const OPAQUE_64_BITS& pageObj, const OPAQUE_64_BITS& secondObj, BTFixedRect* clip,
                         QORMPage& page)
    : QORMCntElement(nullptr), m_pageObj(pageObj), m_page(&page) {
  // The base was built without an element, as the content is acquired only here. The catch must
  // delete m_content itself, because the destructor does not run for a constructor that throws.
  m_content = new CPDEContent();
  try {
    PDEContent* c = clip ? m_content->acquirePDEContent(pageObj, secondObj, nullptr, *clip)
                         : m_content->acquirePDEContent(pageObj, secondObj, nullptr);
    // The node takes a reference of its own besides what m_content holds, and releaseElement gives
    // it back. Without content the node stays without an element and loads no kids.
    if (c) PDEAcquire_THROW(c);
    m_pdeElement = c;
  } catch (...) {
    delete m_content;
    m_content = nullptr;
    throw;
  }
  m_timeStamp = static_cast<uint32_t>(miTimeSecs());
}

// Wraps content that is given, or new empty content when null comes in. The caller's reference is
// used up on success and on failure alike. The page argument is not stored, so getPage answers
// null until setPage is called.
QORMCntPage::QORMCntPage(const OPAQUE_64_BITS& pageObj, QORMPage&, PDEContent* content)
    : QORMCntElement(nullptr), m_pageObj(pageObj) {
  PDEContent* given = content ? content : PDEContentCreate_THROW();
  try {
    m_content = new CPDEContent(given, pageObj);
    PDEAcquire_THROW(given);
    m_pdeElement = given;
  } catch (...) {
    delete m_content;
    m_content = nullptr;
    QormPDEReleaseQuietly(given);
    throw;
  }
  // The reference given (or made) is consumed.
  QormPDEReleaseQuietly(given);
  m_timeStamp = static_cast<uint32_t>(miTimeSecs());
}

QORMCntPage::~QORMCntPage() {
  // Never through the refusing reset: the element and the owner go quietly.
  releaseElement();
  delete m_content;
  m_content = nullptr;
  clearIndex();
}

// A content page cannot be recycled: each reset throws, even the one for shutdown.
void QORMCntPage::reset(bool) { QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR); }

void QORMCntPage::flushKids() {
  clearIndex();
  QORMCntElement::flushKids();
}

// The upward search of getPage ends here and leaves the content tree for the page node.
QORMNode* QORMCntPage::getPage() { return m_page; }

QORMCntElement* QORMCntPage::populate() {
  getChildNodes();
  return this;
}

void QORMCntPage::loadKids() {
  if (m_ownerDoc) m_ownerDoc->resetContainingObj(m_pageObj);
  // The element is a whole content here and not one of its elements, so the host type is tested
  // before the cast.
  if (m_pdeElement && hostType() == kPDEContent) {
    loadOrUndo([&] { loadFromContent(*this, reinterpret_cast<PDEContent*>(m_pdeElement)); });
    if (m_ownerDoc && (m_ownerDoc->state().flags & kQormDocGenerateSpans)) generateSpans(kelNull());
  }
  m_needToLoadKids = 0;
}
