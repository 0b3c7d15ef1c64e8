// Attribute maps, the role map and the class maps.
#pragma once

#include "dom/QormNode.h"

class QORMAttr;

// Owner atom to a name map of name atom to node, both in ascending atom order.
typedef dom_map<uint16_t, QORMNode*> QormNameMap;
typedef dom_map<uint16_t, QormNameMap*> QormOwnerMap;

class QORMMap : public QormOwnerMap {
 public:
  QORMMap() = default;
  virtual ~QORMMap();
  virtual QORMNode* getNamedItem(uint16_t name, uint16_t owner) = 0;
  virtual QORMNode* setNamedItem(QORMNode* node) = 0;
  virtual QORMNode* removeNamedItem(uint16_t name, uint16_t owner) = 0;
  virtual QORMNode* item(unsigned long index) = 0;
  virtual long getLength() const = 0;
  virtual void setFromAttrObj(OPAQUE_64_BITS obj, QORMDocument* doc) = 0;
  virtual operator OPAQUE_64_BITS() = 0;
  virtual void scrubMap() {}

  // Held by an element or filed under a class; such a map has one owner.
  bool isOwned() const { return m_owned != 0; }
  void setOwned(bool owned) { m_owned = owned ? 1 : 0; }
  uint8_t m_owned = 0;
};

class QORMROMap : public QORMMap {
 public:
  QORMNode* getNamedItem(uint16_t name, uint16_t owner) override;
  QORMNode* setNamedItem(QORMNode* node) override;
  QORMNode* removeNamedItem(uint16_t name, uint16_t owner) override;
  QORMNode* item(unsigned long index) override;
  long getLength() const override { return m_length; }
  void setFromAttrObj(OPAQUE_64_BITS obj, QORMDocument* doc) override;
  operator OPAQUE_64_BITS() override;
  void scrubMap() override;

  bool getItemIterator(uint16_t name, uint16_t owner, QormNameMap::iterator& out, QormOwnerMap::iterator& ownerOut);

  int32_t m_length = 0;
};

class QORMLiveMap : public QORMROMap {
 public:
  QORMLiveMap();
  QORMNode* setNamedItem(QORMNode* node) override;
  QORMNode* removeNamedItem(uint16_t name, uint16_t owner) override;
  void setFromAttrObj(OPAQUE_64_BITS obj, QORMDocument* doc) override;
  operator OPAQUE_64_BITS() override { return m_dict; }

  OPAQUE_64_BITS m_dict;
};

// Files the attribute object's entries into the map.
void _LoadAttrBundle(OPAQUE_64_BITS attrObj, QORMDocument* doc, QORMMap* map);

struct QuelbStdTag {
  const char* tag;
  uint32_t layoutIntent;
  const char* alternative;
};
extern const QuelbStdTag QuelbStdTagList[57];

class QORMRoleMap : public CmiAlloc {
 public:
  typedef dom_map<uint16_t, uint16_t> DirectMap;
  typedef dom_map<uint16_t, uint32_t> StdMap;

  QORMRoleMap();
  QORMRoleMap(OPAQUE_64_BITS& dict, bool readOnly);

  void reset(OPAQUE_64_BITS& dict, bool readOnly);
  static bool createStdElementList(StdMap& out);
  void addToMap(uint16_t source, uint16_t standard);
  bool findDirectMap(uint16_t type, uint16_t& out);
  bool getQuelbStdType(uint16_t type, uint16_t& out);
  bool mapToStdElement(uint16_t type, uint16_t& out);
  // The same resolution, remembering what each type met on the way resolves
  // to (the null atom for nothing), so that resolving every type of a
  // dictionary walks each chain once.
  bool mapToStdElement(uint16_t type, uint16_t& out, DirectMap& resolved);
  void buildStdElementsRoleMap();
  uint32_t getLayoutIntent(uint16_t type) const;
  bool isStandard(uint16_t type) const { return m_std.count(type) != 0; }
  bool readOnly() const { return m_readOnly != 0; }
  OPAQUE_64_BITS dictionary() const { return m_dict; }

  DirectMap m_direct;
  StdMap m_std;
  OPAQUE_64_BITS m_dict;
  uint8_t m_hasDict = 0;
  uint8_t m_readOnly = 1;
};

bool miKelObjNameStripper(KelObj key, KelObj value, void* data);
// The alternative name of a tag text, or null; a new host text.
BTText* LookUpQuelbStdAlternativeName(const BTText* text);
// The same look-up over a byte text.
const char* LookUpQuelbStdAlternativeNameBytes(const char* text);

typedef dom_map<uint16_t, QORMMap*> QormClassTable;

class QORMClassMap : public QormClassTable {
 public:
  virtual ~QORMClassMap() {}
  virtual void addClass(uint16_t classAtom, QORMMap* map) = 0;
  virtual QORMMap* removeClass(uint16_t classAtom) = 0;
  virtual QORMMap* getMapping(uint16_t classAtom) = 0;
  virtual operator OPAQUE_64_BITS() = 0;
  virtual void addBundle(uint16_t classAtom, OPAQUE_64_BITS attrObj, QORMDocument& doc) = 0;
};

class QORMROClassMap : public QORMClassMap {
 public:
  QORMROClassMap(OPAQUE_64_BITS dict, QORMDocument* doc);
  ~QORMROClassMap() override;
  void addClass(uint16_t classAtom, QORMMap* map) override;
  QORMMap* removeClass(uint16_t classAtom) override;
  QORMMap* getMapping(uint16_t classAtom) override;
  operator OPAQUE_64_BITS() override { return m_dict; }
  void addBundle(uint16_t classAtom, OPAQUE_64_BITS attrObj, QORMDocument& doc) override;
  void loadFromClassMap(OPAQUE_64_BITS dict, QORMDocument& doc);

  OPAQUE_64_BITS m_dict;
};

class QORMLiveClassMap : public QORMROClassMap {
 public:
  QORMLiveClassMap(OPAQUE_64_BITS dict, QORMDocument* doc);
  void addClass(uint16_t classAtom, QORMMap* map) override;
  QORMMap* removeClass(uint16_t classAtom) override;
  void addBundle(uint16_t classAtom, OPAQUE_64_BITS attrObj, QORMDocument& doc) override;
};

bool miClassNameStripper(KelObj key, KelObj value, void* data);
