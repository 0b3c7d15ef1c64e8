/*
 * Backs the tree's element and attribute nodes with the host objects they were read from. An
 * element is filled in two stages: setFromPDSElement files the identifier at once and marks the
 * rest as pending, and loadPendingAttributes makes those on the first request that needs them. New
 * attributes pass through attachNewAttribute to setAttributeNode, which files them in m_attrs and
 * links them to the element; the removal paths clear that link before the node is freed or handed
 * back. Host calls run in a host frame, so that a raise becomes a C++ exception or a false result.
 */
#include "dom/QormElement.h"

#include <vector>

#include "dom/QormDocument.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "dom/QormMaps.h"
#include "dom/QormText.h"
#include "dom/QormTraversal.h"
#include "foundation/miAtoms.h"
#include "hft/BTExtra.h"
#include "hft/PDSRead.h"
#include "hft/PDSWrite.h"
#include "hft/VellSupport.h"

// ---- attributes ------------------------------------------------------------

QORMAttr::QORMAttr(uint16_t name, uint16_t owner) : QORMNodeLeaf(name, true), m_owner(owner), m_kelValue(kelNull()) {}

// In a destructor the call reaches this class's own setDirty, whatever a derived class overrides.
QORMAttr::~QORMAttr() { setDirty(); }

// Both paths give the caller a text of its own to destroy, as setFromPDSElement does after reading
// the identifier.
BTText* QORMAttr::getValue() {
  // A value read from the file is written out on each request and not kept:
  // most are asked for once, and a model keeps thousands of them.
  if (!m_value) return KelObjToText_THROW(m_kelValue);
  BTText* copy = nullptr;
  BTText* cached = m_value;
  hostThrowing([&] { copy = BTTextDup(cached); });
  return copy;
}

// Replaces the cached text and, when the document has a Kel document, the Kel string as well. With
// adopt the attribute takes over text itself; without it, the caller keeps text and a duplicate is
// stored. A null text makes an empty string object and leaves no cache.
void QORMAttr::setValue(BTText* text, bool adopt) {
  if (m_value) {
    BTText* cached = m_value;
    // Cleared before the destroy, so a raise there cannot leave the member pointing at a destroyed
    // text.
    m_value = nullptr;
    hostThrowing([&] { BTTextDestroy(cached); });
  }
  if (m_ownerDoc) {
    KelDoc* kelDoc = m_ownerDoc->getCKelDoc();
    if (kelDoc) {
      KelObj str = {0, 0};
      int32_t length = 0;
      char* bytes = nullptr;
      if (text) hostThrowing([&] { bytes = BTTextGetPDTextCopy(text, &length); });
      HostErrorCode code = 0;
      // This frame reports failure instead of throwing, so that the byte copy can be freed before
      // the error goes on.
      bool made = inHostFrame([&] { str = KelNewString(kelDoc, false, bytes ? bytes : "", bytes ? length : 0); }, &code);
      if (bytes) VSFree(bytes);
      if (!made) throw btraise_error(code);
      m_kelValue = str;
    }
  }
  BTText* stored = nullptr;
  hostThrowing([&] { stored = adopt ? text : (text ? BTTextDup(text) : nullptr); });
  // Set only after the duplicate succeeded; until then a null cache makes getValue read
  // m_kelValue.
  m_value = stored;
}

// Points the attribute at another object; the next getValue converts that object, since no cached
// text is left.
void QORMAttr::setKelObj(OPAQUE_64_BITS value) {
  m_kelValue = value;
  setDirty();
  // The cached text belongs to the old object.
  if (m_value) {
    BTText* cached = m_value;
    m_value = nullptr;
    inHostFrame([&] { BTTextDestroy(cached); });
  }
}

// The cast is unchecked: callers must already know that the node is an attribute.
bool QormAttrIsHeld(QORMNode* node) {
  auto* attr = static_cast<QORMAttr*>(node);
  return attr->ownerElement() != nullptr || attr->isFiled();
}

// ---- elements --------------------------------------------------------------

QORMElement::QORMElement(uint16_t name, OPAQUE_64_BITS const& obj) : QORMNodeBranch(name, true), m_structElem(obj) {}

// The element leaves the document's indexes first, while m_idKey, the key it is filed under, still
// exists.
QORMElement::~QORMElement() {
  if (m_ownerDoc) {
    m_ownerDoc->unindexElement(this);
    m_ownerDoc->unindexElementObject(this);
  }
  delete m_idKey;
  m_idKey = nullptr;
  if (m_attrs) {
    QORMMap* map = m_attrs;
    // Cleared before the map is taken down, so code reached from scrubMap finds no half-dismantled
    // map through this element.
    m_attrs = nullptr;
    map->scrubMap();
    delete map;
  }
}

// The deep flag is ignored: the clone gets the same name, structure object and origin, and nothing
// here copies kids or attributes.
QORMNode* QORMElement::cloneNode(bool) {
  if (!m_ownerDoc) return nullptr;
  QORMElement* clone = m_ownerDoc->createElement(m_name, m_structElem);
  clone->setOrigin(m_origin);
  return clone;
}

// A map can be there and be empty, once its last attribute was removed, so the length is asked as
// well.
bool QORMElement::hasAttributes() {
  loadPendingAttributes();
  return m_attrs && m_attrs->getLength() != 0;
}

// Null when the element has never had an attribute filed; a failed load throws instead.
QORMMap* QORMElement::getAttributes() {
  loadPendingAttributes();
  return m_attrs;
}

uint16_t QORMElement::getStdName() {
  if (!m_ownerDoc) return kNullAtom;
  return m_ownerDoc->roleMapToStdName(m_name);
}

void QORMElement::setStatus(uint16_t bits, bool on) {
  if (on)
    m_status |= bits;
  else if (m_status & bits)
    m_status ^= bits;
}

// Picks the loader by where the element came from. An object that is not a dictionary is refused
// unless the element is a placeholder.
void QORMElement::loadKids() {
  QORMDocument* doc = m_ownerDoc;
  if (!doc) QormThrow(kDom_INVALID_ACCESS_ERR);
  if (kelType_THROW(m_structElem) != kKelDictType && !(m_status & kQormElemPlaceholder))
    QormThrow(kDom_INVALID_ACCESS_ERR);
  if (m_origin == kQormOriginStructElem) {
    if (m_status & kQormElemPlaceholder)
      doc->loadPlaceHolder(*this);
    else
      QORMDocumentDocEngine::addToStruct(*this, *doc, nullptr);
  } else if (m_origin == kQormOriginRoot) {
    doc->loadStructRootKids(m_structElem, *this);
  }
  // Reached only when the loader did not throw, so a failed load is tried again on the next
  // request.
  m_needToLoadKids = 0;
}

// Files a freshly made attribute, once fill has given it its value: an
// attribute that cannot be filed is freed, and so is the one it replaces.
template <class F>
static void attachNewAttribute(QORMElement& element, QORMAttr* attr, F&& fill) {
  QORMAttr* replaced = nullptr;
  try {
    fill(*attr);
    replaced = element.setAttributeNode(*attr);
  } catch (...) {
    QORMNode::freeNode(attr);
    throw;
  }
  // Should the map answer the very node just filed, freeing it would leave the map with a dead
  // pointer.
  if (replaced && replaced != attr) QORMNode::freeNode(replaced);
}

// Files one of dict's own keys under no owner. A missing key answers false and leaves *out
// untouched; otherwise *out is borrowed, since the element now holds the attribute.
bool QORMElementAcquireAndAttachAttribute(QORMElement& element, QORMDocument& doc, OPAQUE_64_BITS dict,
                                          uint16_t key, QORMAttr** out) {
  if (!kelDictGetIfKnown_THROW(dict, key)) return false;
  KelObj value = kelDictGet_THROW(dict, key);
  QORMAttr* attr = doc.createAttribute(key, kNullAtom);
  attachNewAttribute(element, attr, [&](QORMAttr& a) { a.setKelObj(value); });
  if (out) *out = attr;
  return true;
}

namespace {
// Carries the loader's context through the host's untyped pointer; it lives on the loader's stack
// for one enumeration.
struct AttrFinderData {
  QORMDocument* doc;
  QORMElement* element;
  uint16_t owner;
};
}  // namespace

// Per entry of an element's attribute object.
static bool elementAttrFinder(KelObj key, KelObj value, void* data) {
  // The host calls this function, so no C++ exception may leave it: a failure becomes a host
  // raise, which hostThrowing around KelObjEnum turns into an exception again.
  QormRaiseOnFailure(
      [&] {
        auto* d = static_cast<AttrFinderData*>(data);
        if (!d) return;
        // The key's type and name in one host frame.
        bool isName = false;
        BTAtom name = kNullAtom;
        hostThrowing([&] {
          isName = KelObjGetType(key) == kKelNameType;
          if (isName) name = KelNameValue(key);
        });
        if (!isName) return;
        // This entry names the owner, which the loader has already read; it is not an attribute.
        if (name == static_cast<BTAtom>(Owner_K)) return;
        QORMAttr* attr = d->doc->createAttribute(name, d->owner);
        attachNewAttribute(*d->element, attr, [&](QORMAttr& a) { a.setKelObj(value); });
      },
      kHostErrGeneral);
  return true;
}

// The identifier is made at load, and nothing else files one without an
// owner, so asking for it needs none of the others.
static bool isIdentifier(uint16_t name, uint16_t owner) { return name == ID_K && owner == kNullAtom; }

// An object that is not a dictionary sets the origin alone, and the object from the constructor
// stays. Without a document the object is stored, but nothing is filed, indexed or marked pending.
void QORMElement::setFromPDSElement(OPAQUE_64_BITS const& obj) {
  if (kelType_THROW(obj) != kKelDictType) {
    m_origin = kQormOriginStructElem;
    return;
  }
  QORMDocument* doc = m_ownerDoc;
  if (!doc) {
    m_structElem = obj;
    m_origin = kQormOriginStructElem;
    return;
  }
  QORMAttr* idAttr = nullptr;
  // Done before m_attrsPending is set: filing calls loadPendingAttributes, which would otherwise
  // make all the attributes now.
  if (QORMElementAcquireAndAttachAttribute(*this, *doc, obj, ID_K, &idAttr)) {
    BTText* text = idAttr->getValue();
    if (text) {
      std::string key;
      try {
        key = QormStringFromBTText(text);
      } catch (...) {
        inHostFrame([&] { BTTextDestroy(text); });
        throw;
      }
      inHostFrame([&] { BTTextDestroy(text); });
      doc->indexElementById(key, this);
    }
  }
  m_structElem = obj;
  m_origin = kQormOriginStructElem;
  // The other attributes are made when they are first asked for; the
  // identifier is filed now, since the document answers loaded elements by it.
  m_attrsPending = 1;
  doc->indexElementObject(this);
}

void QORMElement::loadPendingAttributes() {
  if (!m_attrsPending) return;
  // Cleared first because filing an attribute calls back into this method; with the flag still set
  // it would recurse. The handler below sets it again on failure.
  m_attrsPending = 0;
  QORMDocument* doc = m_ownerDoc;
  if (!doc) return;
  OPAQUE_64_BITS obj = m_structElem;
  try {
    QormSuspendGuard guard;
    // Most elements have none of these: one host frame asks for all five and
    // for the number of attribute objects (a raise while counting counts
    // none; one before it leaves).
    const BTAtom keys[] = {Title_K, Lang_K, Alt_K, ActualText_K, Expansion_K};
    uint16_t present[5] = {0, 0, 0, 0, 0};
    int32_t count = 0;
    bool asked = false;
    HostErrorCode code = 0;
    if (!inHostFrame(
            [&] {
              for (int i = 0; i < 5; ++i) present[i] = KelDictKnown(obj, keys[i]);
              asked = true;
              count = PDSElementGetNumAttrObjs(obj);
            },
            &code)) {
      // A raise on the third key leaves asked false and throws; a raise while counting leaves it
      // true, and the keys found are still filed.
      throwIfRaised(asked, code);
      count = 0;
    }
    for (int i = 0; i < 5; ++i)
      if (present[i]) QORMElementAcquireAndAttachAttribute(*this, *doc, obj, keys[i], nullptr);
    for (int32_t i = 0; i < count; ++i) {
      KelObj attrObj = {0, 0};
      hostThrowing([&] { PDSElementGetAttrObj(obj, i, &attrObj); });
      BTAtom owner = kNullAtom;
      // An attribute object whose owner cannot be read is passed over, while one that cannot be
      // fetched fails the whole load.
      if (!inHostFrame([&] { owner = PDSAttrObjGetOwner(attrObj); })) owner = kNullAtom;
      if (owner == kNullAtom) continue;
      AttrFinderData data{doc, this, owner};
      hostThrowing([&] { KelObjEnum(attrObj, elementAttrFinder, &data); });
    }
  } catch (...) {
    // Nothing half made stays: the identifier alone is left, and the next
    // request tries again (and fails again) instead of answering a part.
    dropAttributesButId();
    m_attrsPending = 1;
    throw;
  }
}

// Leaves the pending flag alone, so asking for one key makes no attribute nodes.
bool QORMElement::peekPendingAttribute(uint16_t name, bool* present, KelObj* value) {
  if (!m_attrsPending || !m_ownerDoc) return false;
  *present = kelDictGetIfKnown_THROW(m_structElem, name);
  *value = *present ? kelDictGet_THROW(m_structElem, name) : kelNull();
  return true;
}

void QORMElement::dropAttributesButId() {
  if (!m_attrs) return;
  // Collected first because removal would shift the indexes: with item 1 of three gone, item 2
  // becomes 1 and a running loop would miss it.
  std::vector<QORMNode*> others;
  for (long i = 0; i < m_attrs->getLength(); ++i) {
    QORMNode* a = m_attrs->item(static_cast<unsigned long>(i));
    if (a && !isIdentifier(a->getNodeName(), a->getPrefix())) others.push_back(a);
  }
  for (QORMNode* a : others) {
    m_attrs->removeNamedItem(a->getNodeName(), a->getPrefix());
    static_cast<QORMAttr*>(a)->setOwnerElement(nullptr);
    QORMNode::freeNode(a);
  }
}

// The root gets no pending attributes and no index entry; its origin sends loadKids to
// loadStructRootKids.
void QORMElement::setFromPDSTreeRoot(OPAQUE_64_BITS const& obj) {
  m_origin = kQormOriginRoot;
  m_structElem = obj;
}

// The node stays the element's; null means there is no such attribute.
QORMAttr* QORMElement::getAttributeNode(uint16_t name, uint16_t owner) {
  if (!isIdentifier(name, owner)) loadPendingAttributes();
  if (!m_attrs) return nullptr;
  return static_cast<QORMAttr*>(m_attrs->getNamedItem(name, owner));
}

BTText* QORMElement::getAttribute(uint16_t name, uint16_t owner) {
  QORMAttr* attr = getAttributeNode(name, owner);
  return attr ? attr->getNodeValue() : nullptr;
}

bool QORMElement::hasAttribute(uint16_t name, uint16_t owner) {
  if (!isIdentifier(name, owner)) loadPendingAttributes();
  return m_attrs && m_attrs->getNamedItem(name, owner) != nullptr;
}

BTText* QORMElement::getId() { return getAttribute(ID_K, kNullAtom); }

void QORMElement::setId(BTText* text, bool adopt) { setAttribute(ID_K, text, adopt, kNullAtom); }

void QORMElement::generatePDPointer(bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

// Files a new node rather than changing the present one, which is freed: pointers to the earlier
// attribute are dead afterwards. A null value leaves the new attribute with a null object.
void QORMElement::setAttribute(uint16_t name, BTText* value, bool adopt, uint16_t owner) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  if (!m_ownerDoc) return;
  QORMAttr* attr = m_ownerDoc->createAttribute(name, owner);
  attachNewAttribute(*this, attr, [&](QORMAttr& a) {
    if (value) a.setNodeValue(value, adopt);
  });
}

void QORMElement::removeAttribute(uint16_t name, uint16_t owner) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  // Loaded first, or the attribute removed now would come back with a later load.
  loadPendingAttributes();
  if (!m_attrs) return;
  QORMNode* removed = m_attrs->removeNamedItem(name, owner);
  if (removed) {
    static_cast<QORMAttr*>(removed)->setOwnerElement(nullptr);
    QORMNode::freeNode(removed);
  }
}

// Takes attr over and hands back the node it replaced, unlinked, for the caller to keep or free.
// The refusals come before any change.
QORMAttr* QORMElement::setAttributeNode(QORMAttr& attr) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  // An attribute filed in a class's map has an owner as well.
  if (attr.ownerElement() || attr.isFiled()) QormThrow(kDom_INUSE_ATTRIBUTE_ERR);
  if (attr.getOwnerDocument() != getOwnerDocument()) QormThrow(kDom_WRONG_DOCUMENT_ERR);
  // Loaded before filing, so that a later load cannot replace attr with the object's own value.
  loadPendingAttributes();
  if (!m_attrs) {
    QORMROMap* map = new QORMROMap;
    map->setFromAttrObj(kelNull(), m_ownerDoc);
    // Marks the map as held, which the client calls check before they file a map under a class.
    map->setOwned(true);
    m_attrs = map;
  }
  QORMNode* replaced = m_attrs->setNamedItem(&attr);
  attr.setOwnerElement(this);
  if (replaced && replaced != &attr) static_cast<QORMAttr*>(replaced)->setOwnerElement(nullptr);
  return static_cast<QORMAttr*>(replaced);
}

// Searches by name and owner, and the node found under that pair is what the caller gets back, now
// its own to free.
QORMAttr* QORMElement::removeAttributeNode(QORMAttr& attr) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  QORMNode* removed = nullptr;
  loadPendingAttributes();
  if (m_attrs) removed = m_attrs->removeNamedItem(attr.getNodeName(), attr.getPrefix());
  if (!removed) QormThrow(kDom_NOT_FOUND_ERR);
  // A removed attribute no longer belongs to this element.
  static_cast<QORMAttr*>(removed)->setOwnerElement(nullptr);
  return static_cast<QORMAttr*>(removed);
}

// The atom travels inside the data pointer itself, in its low 16 bits; nothing is dereferenced.
int32_t miNameFilter(QORMNode* node, void* data) {
  return node->getNodeName() == static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data) & 0xFFFF)
             ? kQormFilterAccept
             : kQormFilterSkip;
}

// Answers null, not an empty list, when nothing matches. The list is made locked and belongs to
// the caller, while its nodes stay with the tree.
QORMNodeList* QORMElement::getElementsByTagName(uint16_t name) {
  QORMNodeFilter* filter = new QORMNodeFilter(miNameFilter, reinterpret_cast<void*>(static_cast<uintptr_t>(name)));
  QORMNodeIterator* it = nullptr;
  try {
    it = new QORMNodeIterator(this, filter, kQormShowElement, false);
  } catch (...) {
    // Freed here only because no iterator came to hold it; later failures delete the iterator
    // alone.
    delete filter;
    throw;
  }
  QORMNodeList* list = nullptr;
  try {
    for (QORMNode* n = it->nextNode(); n; n = it->nextNode()) {
      if (!list) list = new QORMNodeList(true);
      list->m_nodes.push_back(n);
    }
  } catch (...) {
    delete list;
    delete it;
    throw;
  }
  delete it;
  return list;
}

// A host raise counts as no classes, whereas addClass and removeClass throw.
long QORMElement::getNumClasses() {
  long n = 0;
  KelObj obj = m_structElem;
  if (!inHostFrame([&] {
        if (KelDictKnown(obj, PDSSubtype_K)) n = PDSElementGetNumClasses(obj);
      }))
    return 0;
  return n;
}

uint16_t QORMElement::getClass(uint32_t index) {
  BTAtom atom = kNullAtom;
  KelObj obj = m_structElem;
  if (!inHostFrame([&] { PDSElementGetClass(obj, static_cast<int32_t>(index), &atom); })) return kNullAtom;
  return atom;
}

// Writes to the structure object directly; the element keeps no class list, so getClass sees the
// change at once.
void QORMElement::addClass(uint16_t classAtom) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  KelObj obj = m_structElem;
  hostThrowing([&] { PDSElementAddClass(obj, classAtom); });
}

void QORMElement::removeClass(uint16_t classAtom) {
  if (isReadOnly()) QormThrow(kDom_NO_MODIFICATION_ALLOWED_ERR);
  KelObj obj = m_structElem;
  hostThrowing([&] { PDSElementRemoveClass(obj, classAtom); });
}
