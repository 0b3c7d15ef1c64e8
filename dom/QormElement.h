// Elements and attribute nodes.
#pragma once

#include <string>

#include "dom/QormNode.h"

class QORMMap;
class QORMAttr;

enum QormElementStatus : uint16_t {
  kQormElemPlaceholder = 0x1,
  kQormElemPageRange = 0x2,
};

class QORMAttr : public QORMNodeLeaf {
 public:
  QORMAttr(uint16_t name, uint16_t owner);
  ~QORMAttr() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormAttributeNode; }
  QORMNode* cloneNode(bool) override { return nullptr; }
  BTText* getNodeValue() override { return getValue(); }
  void setNodeValue(BTText* text, bool adopt) override { setValue(text, adopt); }
  uint16_t getPrefix() override { return m_owner; }
  operator OPAQUE_64_BITS() override { return m_kelValue; }

  BTText* getValue();
  void setValue(BTText* text, bool adopt);
  void setKelObj(OPAQUE_64_BITS value);

  QORMElement* ownerElement() const { return m_ownerElement; }
  void setOwnerElement(QORMElement* e) { m_ownerElement = e; }
  bool specified() const { return m_specified != 0; }
  // Filed in a map (an element's or a class's).
  bool isFiled() const { return m_filed != 0; }
  void setFiled(bool f) { m_filed = f ? 1 : 0; }

  uint16_t m_owner;
  uint8_t m_specified = 0;
  uint8_t m_filed = 0;
  QORMElement* m_ownerElement = nullptr;
  OPAQUE_64_BITS m_kelValue;
};

// Whether an attribute is held by an element or filed in a map.
bool QormAttrIsHeld(QORMNode* attr);

class QORMElement : public QORMNodeBranch {
 public:
  QORMElement(uint16_t name, OPAQUE_64_BITS const& obj);
  ~QORMElement() override;

  void setDirty() override {}
  int32_t getNodeType() override { return kQormElementNode; }
  QORMNode* cloneNode(bool deep) override;
  bool hasAttributes() override;
  uint16_t getStdName() override;
  QORMMap* getAttributes() override;
  uint16_t getPrefix() override { return kNullAtom; }
  operator OPAQUE_64_BITS() override { return m_structElem; }
  long pos() override { return m_pos; }
  void setPos(long p) override { m_pos = p; }
  void loadKids() override;

  virtual void setAttribute(uint16_t name, BTText* value, bool adopt, uint16_t owner);
  virtual void removeAttribute(uint16_t name, uint16_t owner);
  virtual QORMAttr* setAttributeNode(QORMAttr& attr);
  virtual QORMAttr* removeAttributeNode(QORMAttr& attr);

  void setFromPDSElement(OPAQUE_64_BITS const& obj);
  // Makes the attributes of the element's object other than the identifier
  // (filed at load), the first time any attribute is asked for or changed.
  void loadPendingAttributes();
  // While the attributes are still to be made, answers one of the element's
  // own keys (no owner) from its object: *present, and its value in *value.
  // False, answering nothing, once they are made.
  bool peekPendingAttribute(uint16_t name, bool* present, KelObj* value);
  void dropAttributesButId();
  void setFromPDSTreeRoot(OPAQUE_64_BITS const& obj);
  void setStatus(uint16_t bits, bool on);
  uint16_t status() const { return m_status; }
  QORMAttr* getAttributeNode(uint16_t name, uint16_t owner);
  BTText* getAttribute(uint16_t name, uint16_t owner);
  bool hasAttribute(uint16_t name, uint16_t owner);
  BTText* getId();
  void setId(BTText* text, bool adopt);
  long getRevision() { return 0; }
  void generatePDPointer(bool);
  long getNumClasses();
  uint16_t getClass(uint32_t index);
  void addClass(uint16_t classAtom);
  void removeClass(uint16_t classAtom);
  QORMNodeList* getElementsByTagName(uint16_t name);
  void setStructElem(OPAQUE_64_BITS const& obj) { m_structElem = obj; }

  // The small fields first: they fill the space the branch leaves behind.
  uint16_t m_status = 0;
  // Bookkeeping with the owner document: whether the element is entered in
  // the document's object index (below: the identifier key it is filed
  // under, and its object's key).
  uint8_t m_objIndexed = 0;
  // Attributes of the object still to be made (see loadPendingAttributes).
  uint8_t m_attrsPending = 0;
  // Made by the loaders of the document's element tree, under its root.
  uint8_t m_inTree = 0;
  QORMMap* m_attrs = nullptr;
  OPAQUE_64_BITS m_structElem;
  long m_pos = -1;
  std::string* m_idKey = nullptr;
  uint64_t m_objKey = 0;
};

bool QORMElementAcquireAndAttachAttribute(QORMElement& element, QORMDocument& doc, OPAQUE_64_BITS dict,
                                          uint16_t key, QORMAttr** out);
int32_t miNameFilter(QORMNode* node, void* data);
