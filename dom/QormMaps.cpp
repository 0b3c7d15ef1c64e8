/*
 * Keeps attribute nodes, structure type names and attribute classes in tables keyed by 16-bit
 * atoms, filled from host dictionaries. Loading runs through KelObjEnum, whose callbacks get a
 * small struct or set through a void pointer and either file what they read or collect names for a
 * second pass. An attribute map or class map owns what is filed in it, and a map must go through
 * scrubMap before it is deleted, because deleting it alone does not free its nodes. The role map
 * answers from memory after reset has followed the dictionary's chains to standard types. The live
 * class map also writes additions and removals to its host dictionary.
 */
#include "dom/QormMaps.h"

#include <cstring>

#include "dom/QormDocument.h"
#include "dom/QormElement.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "foundation/miAtoms.h"
#include "hft/BTExtra.h"
#include "hft/PDSRead.h"
#include "hft/PDSWrite.h"
#include "hft/VellSupport.h"

// ---- attribute maps --------------------------------------------------------

QORMMap::~QORMMap() {
  // The name maps and nodes are gone by now (scrubMap); free what is left of
  // the name maps so that no header is lost.
  for (auto& entry : *this) delete entry.second;
  // The nodes are not freed here. When this destructor runs the derived part is already gone, so a
  // virtual call could no longer reach QORMROMap::scrubMap; whoever deletes a map calls scrubMap
  // first.
  clear();
}

// The type check comes before the cast because a map can be handed other node types; those, and
// null, pass through unchanged.
static void markFiled(QORMNode* node, bool filed) {
  if (node && node->getNodeType() == kQormAttributeNode) static_cast<QORMAttr*>(node)->setFiled(filed);
}

// Writes both iterators on success and neither on a miss. The owner's iterator is handed out too,
// so that removeNamedItem can drop the owner's entry once its last name is gone.
bool QORMROMap::getItemIterator(uint16_t name, uint16_t owner, QormNameMap::iterator& out,
                                QormOwnerMap::iterator& ownerOut) {
  if (m_length < 1) return false;
  auto o = find(owner);
  if (o == end()) return false;
  auto n = o->second->find(name);
  if (n == o->second->end()) return false;
  out = n;
  ownerOut = o;
  return true;
}

QORMNode* QORMROMap::getNamedItem(uint16_t name, uint16_t owner) {
  QormNameMap::iterator n;
  QormOwnerMap::iterator o;
  if (!getItemIterator(name, owner, n, o)) return nullptr;
  return n->second;
}

// Files by node name within the node's prefix, which serves as the owner key. A node already filed
// under that pair is displaced and returned unfreed, so the caller has to deal with it: filing B
// over A keeps the length at 1 and returns A. Null means that nothing was displaced.
QORMNode* QORMROMap::setNamedItem(QORMNode* node) {
  if (!node) return nullptr;
  uint16_t name = node->getNodeName();
  uint16_t owner = node->getPrefix();
  auto o = find(owner);
  if (o == end()) {
    QormNameMap* names = new QormNameMap;
    try {
      o = emplace(owner, names).first;
    } catch (...) {
      // The table did not take the pointer, so nothing else would free the new name map.
      delete names;
      throw;
    }
  }
  auto n = o->second->find(name);
  if (n == o->second->end()) {
    o->second->emplace(name, node);
    ++m_length;
    markFiled(node, true);
    return nullptr;
  }
  QORMNode* old = n->second;
  n->second = node;
  if (old != node) markFiled(old, false);
  markFiled(node, true);
  return old;
}

QORMNode* QORMROMap::removeNamedItem(uint16_t name, uint16_t owner) {
  QormNameMap::iterator n;
  QormOwnerMap::iterator o;
  if (!getItemIterator(name, owner, n, o)) return nullptr;
  QORMNode* node = n->second;
  o->second->erase(n);
  // No empty name map is kept, so a later look-up for this owner already ends at the owner level.
  // The name map is deleted before erase, which drops just the pointer.
  if (o->second->empty()) {
    delete o->second;
    erase(o);
  }
  --m_length;
  markFiled(node, false);
  return node;
}

// Numbers the nodes as one flat sequence, owner by owner. With owners holding 2 and 3 names, index
// 3 fails 3 < 2, count becomes 2, then 3 < 5 holds and the iterator advances by 1 to the second
// name of the second owner.
QORMNode* QORMROMap::item(unsigned long index) {
  if (m_length < 1 || index >= static_cast<unsigned long>(m_length)) return nullptr;
  unsigned long count = 0;
  for (auto& o : *this) {
    if (index < count + o.second->size()) {
      auto n = o.second->begin();
      std::advance(n, index - count);
      return n->second;
    }
    count += o.second->size();
  }
  return nullptr;
}

void QORMROMap::setFromAttrObj(OPAQUE_64_BITS obj, QORMDocument* doc) {
  if (!doc) return;
  int32_t type = kelType_THROW(obj);
  if (type == kKelDictType || type == kKelStreamType) _LoadAttrBundle(obj, doc, this);
}

QORMROMap::operator OPAQUE_64_BITS() { return kelNull(); }

// Takes entries from the front until none is left, and each leaves its table before its node is
// freed, so code run by the freeing does not find it here. The filed mark and owner element are
// cut first because a node with further references outlives freeNode and must not point back.
void QORMROMap::scrubMap() {
  while (!empty()) {
    auto o = begin();
    QormNameMap* names = o->second;
    while (names && !names->empty()) {
      auto n = names->begin();
      QORMNode* node = n->second;
      names->erase(n);
      --m_length;
      if (node && node->getNodeType() == kQormAttributeNode) {
        auto* attr = static_cast<QORMAttr*>(node);
        attr->setFiled(false);
        attr->setOwnerElement(nullptr);
      }
      QORMNode::freeNode(node);
    }
    delete names;
    erase(o);
  }
  m_length = 0;
}

QORMLiveMap::QORMLiveMap() : m_dict(kelNull()) {}

QORMNode* QORMLiveMap::setNamedItem(QORMNode*) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMNode* QORMLiveMap::removeNamedItem(uint16_t, uint16_t) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

void QORMLiveMap::setFromAttrObj(OPAQUE_64_BITS obj, QORMDocument* doc) {
  if (kelType_THROW(obj) == kKelDictType) {
    m_dict = obj;
    if (doc) _LoadAttrBundle(obj, doc, this);
    return;
  }
  // Without an object document there is nowhere to make a dictionary: the
  // map stays bound to the null object and lives in memory only.
  KelDoc* kelDoc = doc ? doc->getCKelDoc() : nullptr;
  if (!kelDoc) return;
  KelObj dict = {0, 0};
  hostThrowing([&] { dict = KelNewDict(kelDoc, true, 3); });
  // The new dictionary goes through a local, so m_dict changes after the host call has returned
  // and not before.
  m_dict = dict;
}

namespace {
// What bundleAttrFinder needs for an entry. The owner is read once for the whole attribute object
// and given to the attributes made from it.
struct BundleData {
  QORMDocument* doc;
  QORMMap* map;
  uint16_t owner;
};
}  // namespace

// Turns one dictionary entry into a filed attribute. Keys that are no names are passed over, and
// so is Owner_K, which describes the bundle and is no attribute itself: an object with an owner
// and two other names yields two attributes.
static bool bundleAttrFinder(KelObj key, KelObj value, void* data) {
  QormRaiseOnFailure([&] {
    auto* d = static_cast<BundleData*>(data);
    if (!d) return;
    if (kelType_THROW(key) != kKelNameType) return;
    BTAtom name = kelName_THROW(key);
    if (name == static_cast<BTAtom>(Owner_K)) return;
    QORMAttr* attr = d->doc->createAttribute(name, d->owner);
    QORMNode* replaced = nullptr;
    try {
      // The value is set before filing, so if that fails the map is unchanged and the attribute is
      // still this function's to free.
      attr->setKelObj(value);
      replaced = d->map->setNamedItem(attr);
    } catch (...) {
      // Not filed: nobody else will free it.
      QORMNode::freeNode(attr);
      throw;
    }
    // The map gives a displaced node back without freeing it. The comparison keeps a node that was
    // merely filed again from being freed while the map holds it.
    if (replaced && replaced != attr) QORMNode::freeNode(replaced);
  });
  return true;
}

void _LoadAttrBundle(OPAQUE_64_BITS attrObj, QORMDocument* doc, QORMMap* map) {
  BTAtom owner = kNullAtom;
  // A failed read counts as having no owner; the reset covers a value written before the failure.
  // Without an owner the attributes could not be keyed, so nothing is loaded.
  if (!inHostFrame([&] { owner = PDSAttrObjGetOwner(attrObj); })) owner = kNullAtom;
  if (owner == kNullAtom) return;
  BundleData data{doc, map, owner};
  hostThrowing([&] { KelObjEnum(attrObj, bundleAttrFinder, &data); });
}

// ---- role map --------------------------------------------------------------

const QuelbStdTag QuelbStdTagList[57] = {
    {"Annot", 2, ""},      {"Art", 1, ""},          {"Article", 1, "Art"},   {"BibEntry", 2, ""},
    {"BlockQuote", 0, ""}, {"Caption", 0, ""},      {"Code", 2, ""},         {"Document", 0, ""},
    {"Div", 0, ""},        {"Division", 0, "Div"},  {"Figure", 2, ""},       {"Form", 2, ""},
    {"Formula", 2, ""},    {"Group", 0, ""},        {"H", 1, ""},            {"H1", 1, ""},
    {"H2", 1, ""},         {"H3", 1, ""},           {"H4", 1, ""},           {"H5", 1, ""},
    {"H6", 1, ""},         {"Image", 2, "Figure"},  {"Index", 0, ""},        {"L", 1, ""},
    {"Label", 1, "Lbl"},   {"Lbl", 1, ""},          {"LBody", 1, ""},        {"LI", 1, ""},
    {"List", 1, "L"},      {"Link", 2, ""},         {"NonStruct", 0, ""},    {"Note", 2, ""},
    {"P", 1, ""},          {"Part", 0, ""},         {"Private", 0, ""},      {"Quote", 2, ""},
    {"Reference", 2, ""},  {"RB", 2, ""},           {"RP", 2, ""},           {"RT", 2, ""},
    {"Ruby", 2, ""},       {"Sect", 0, ""},         {"Section", 0, "Sect"},  {"Span", 2, ""},
    {"StructureRoot", 0, ""}, {"Table", 1, ""},     {"TBody", 0, ""},        {"TD", 0, ""},
    {"TFoot", 0, ""},      {"TH", 0, ""},           {"THead", 0, ""},        {"TOC", 0, ""},
    {"TOCI", 0, ""},       {"TR", 0, ""},           {"Warichu", 2, ""},      {"WP", 2, ""},
    {"WT", 2, ""},
};

// Knows the standard tags but holds no mappings: m_direct stays empty until reset or addToMap
// fills it.
QORMRoleMap::QORMRoleMap() : m_dict(kelNull()) { createStdElementList(m_std); }

QORMRoleMap::QORMRoleMap(OPAQUE_64_BITS& dict, bool readOnly) : m_dict(kelNull()) { reset(dict, readOnly); }

bool QORMRoleMap::createStdElementList(StdMap& out) {
  for (const QuelbStdTag& row : QuelbStdTagList) {
    // A row with an alternative is an alias and not a standard type. "Article" is left out, while
    // its alternative "Art" has a row of its own and goes in with intent 1.
    if (row.alternative[0] != '\0') continue;
    out[CoreAtomFromString(row.tag)] = row.layoutIntent;
  }
  return true;
}

void QORMRoleMap::reset(OPAQUE_64_BITS& dict, bool readOnly) {
  m_direct.clear();
  m_std.clear();
  // Must be filled before buildStdElementsRoleMap runs, since the chain walk stops at standard
  // types and the name collection leaves out standard values.
  createStdElementList(m_std);
  m_dict = dict;
  m_readOnly = readOnly ? 1 : 0;
  if (kelType_THROW(dict) == kKelDictType) m_hasDict = 1;
  buildStdElementsRoleMap();
}

void QORMRoleMap::addToMap(uint16_t source, uint16_t standard) {
  // The first mapping of a source stays; a later call with the same source does not change the one
  // in memory.
  if (!m_direct.count(source)) m_direct.emplace(source, standard);
  if (!m_readOnly) {
    KelObj dict = m_hasDict ? m_dict : kelNull();
    hostThrowing([&] { PDSRoleMapMap(dict, source, standard); });
  }
}

bool QORMRoleMap::findDirectMap(uint16_t type, uint16_t& out) {
  auto it = m_direct.find(type);
  if (it == m_direct.end()) return false;
  out = it->second;
  return true;
}

// An explicit mapping goes before the standard list, so a standard type that the role map sends
// elsewhere gives its target and not itself.
bool QORMRoleMap::getQuelbStdType(uint16_t type, uint16_t& out) {
  out = kNullAtom;
  if (findDirectMap(type, out)) return true;
  if (isStandard(type)) {
    out = type;
    return true;
  }
  out = kNullAtom;
  return false;
}

bool QORMRoleMap::mapToStdElement(uint16_t type, uint16_t& out) {
  DirectMap resolved;
  return mapToStdElement(type, out, resolved);
}

// Follows the dictionary from type to type until it meets a standard one. With Foo mapped to Bar
// and Bar to P, the walk from Foo puts Bar on the chain, finds P standard, and records P for both
// Foo and Bar. The start type is not tested for being standard, so its own entry in the dictionary
// is followed even if it is.
bool QORMRoleMap::mapToStdElement(uint16_t type, uint16_t& out, DirectMap& resolved) {
  out = kNullAtom;
  if (findDirectMap(type, out)) return true;
  out = kNullAtom;
  if (!m_hasDict) return false;
  auto known = resolved.find(type);
  if (known != resolved.end()) {
    out = known->second;
    return out != kNullAtom;
  }
  // Each type of the chain resolves to what the chain ends in: a standard
  // type, or nothing (a missing entry, a value that is no name, a cycle).
  dom_set<uint16_t> visited;
  miVector<uint16_t> chain;
  uint16_t result = kNullAtom;
  uint16_t current = type;
  for (;;) {
    if (!kelDictGetIfKnown_THROW(m_dict, current)) break;
    KelObj value = kelDictGet_THROW(m_dict, current);
    // A value that is no name is no mapping.
    if (kelType_THROW(value) != kKelNameType) break;
    uint16_t next = kelName_THROW(value);
    // Ends a cycle. For X to Y to X the walk enters Y, then X, then meets Y again and stops with
    // the null atom, which is recorded for both.
    if (visited.count(next)) break;
    if (isStandard(next)) {
      result = next;
      break;
    }
    auto met = resolved.find(next);
    // The remembered result may be the null atom; then this chain is known to lead nowhere too.
    if (met != resolved.end()) {
      result = met->second;
      break;
    }
    visited.insert(next);
    chain.push_back(next);
    current = next;
  }
  resolved[type] = result;
  for (uint16_t t : chain) resolved[t] = result;
  out = result;
  return result != kNullAtom;
}

namespace {
struct StripperData {
  dom_set<uint16_t>* names;
  QORMRoleMap::StdMap* std;
};
}  // namespace

// Collects the names that may need a mapping: the keys, standard or not, and those values that are
// not standard themselves.
bool miKelObjNameStripper(KelObj key, KelObj value, void* data) {
  QormRaiseOnFailure([&] {
    auto* d = static_cast<StripperData*>(data);
    if (!d) return;
    if (kelType_THROW(key) == kKelNameType) d->names->insert(kelName_THROW(key));
    if (kelType_THROW(value) == kKelNameType) {
      BTAtom v = kelName_THROW(value);
      if (!d->std->count(v)) d->names->insert(v);
    }
  });
  return true;
}

void QORMRoleMap::buildStdElementsRoleMap() {
  if (m_hasDict) {
    dom_set<uint16_t> names;
    StripperData data{&names, &m_std};
    KelObj dict = m_dict;
    // The names are collected before anything is mapped, because addToMap can write to this same
    // dictionary and the enumeration must be over by then.
    hostThrowing([&] { KelObjEnum(dict, miKelObjNameStripper, &data); });
    DirectMap chains;
    for (uint16_t atom : names) {
      uint16_t standard = kNullAtom;
      bool resolved = false;
      try {
        resolved = mapToStdElement(atom, standard, chains);
      } catch (const btraise_error&) {
        // A name that cannot be read ends the resolution, silently.
        break;
      }
      // A name that resolves to itself needs no entry; getQuelbStdType answers for it from the
      // standard list.
      if (resolved && standard != atom) addToMap(atom, standard);
    }
  }
  for (const QuelbStdTag& row : QuelbStdTagList) {
    if (row.alternative[0] == '\0') continue;
    uint16_t atom = CoreAtomFromString(row.tag);
    uint16_t out;
    // Aliases come second, so the document's own mapping wins: "Article" is sent to "Art" here if
    // the dictionary gave it no standard type.
    if (!getQuelbStdType(atom, out)) addToMap(atom, CoreAtomFromString(row.alternative));
  }
}

// Answers for standard types alone, so an alias or custom type has to be mapped first: "Article"
// gives 0, "Art" gives 1. Zero is also the real intent of types such as "Div", so it does not show
// that a type is unknown.
uint32_t QORMRoleMap::getLayoutIntent(uint16_t type) const {
  auto it = m_std.find(type);
  return it == m_std.end() ? 0 : it->second;
}

// The rows are in ascending order of first letter, though not within a letter, so the scan can
// stop at the first row with a greater one: "Cell" stops at "Document". As signed char, bytes from
// 0x80 up are negative and stop at the first row. The result points into the table and must not be
// freed.
const char* LookUpQuelbStdAlternativeNameBytes(const char* text) {
  if (!text) return nullptr;
  for (const QuelbStdTag& row : QuelbStdTagList) {
    if (std::strcmp(text, row.tag) == 0) {
      if (row.alternative[0] != '\0') return row.alternative;
      continue;
    }
    if (static_cast<signed char>(text[0]) < static_cast<signed char>(row.tag[0])) return nullptr;
  }
  return nullptr;
}

BTText* LookUpQuelbStdAlternativeName(const BTText* text) {
  if (!text) return nullptr;
  const char* bytes = nullptr;
  hostThrowing([&] { bytes = BTTextGetScriptBytes(text, 0); });
  const char* alt = LookUpQuelbStdAlternativeNameBytes(bytes);
  if (!alt) return nullptr;
  BTText* out = nullptr;
  hostThrowing([&] { out = BTTextNewFromScriptBytes(alt, 0); });
  return out;
}

// ---- class maps ------------------------------------------------------------

// Each map is taken out of the table before it is scrubbed and freed.
static void freeClassMaps(QormClassTable& table) {
  while (!table.empty()) {
    auto it = table.begin();
    QORMMap* map = it->second;
    table.erase(it);
    if (map) {
      map->scrubMap();
      delete map;
    }
  }
}

// An exception from a constructor does not run that class's destructor, so the maps filed so far
// are freed here. Virtual calls stop at this class during construction: even for a
// QORMLiveClassMap, the maps loaded here are QORMROMap objects and nothing is written to the
// dictionary.
QORMROClassMap::QORMROClassMap(OPAQUE_64_BITS dict, QORMDocument* doc) : m_dict(dict) {
  try {
    if (kelType_THROW(dict) != kKelNullType && doc) loadFromClassMap(dict, *doc);
  } catch (...) {
    freeClassMaps(*this);
    throw;
  }
}

QORMROClassMap::~QORMROClassMap() { freeClassMaps(*this); }

bool miClassNameStripper(KelObj key, KelObj, void* data) {
  QormRaiseOnFailure([&] {
    auto* names = static_cast<dom_set<uint16_t>*>(data);
    if (!names) return;
    if (kelType_THROW(key) == kKelNameType) names->insert(kelName_THROW(key));
  });
  return true;
}

void QORMROClassMap::loadFromClassMap(OPAQUE_64_BITS dict, QORMDocument& doc) {
  dom_set<uint16_t> classes;
  hostThrowing([&] { KelObjEnum(dict, miClassNameStripper, &classes); });
  for (uint16_t cls : classes) {
    int32_t n = 0;
    hostThrowing([&] { n = PDSClassMapGetNumAttrObjs(dict, cls); });
    for (int32_t i = 0; i < n; ++i) {
      KelObj attrObj = {0, 0};
      hostThrowing([&] { attrObj = PDSClassMapGetAttrObj(dict, cls, i); });
      addBundle(cls, attrObj, doc);
    }
  }
}

// Files a new map of the kind given, loaded from the attribute object. A
// host error or DOM failure is passed on; other failures leave nothing filed.
template <class MapType>
static void addBundleOf(QORMClassMap& classMap, uint16_t cls, OPAQUE_64_BITS attrObj, QORMDocument& doc) {
  // Declared outside the try so that the handlers can see it; it is still null if the allocation
  // itself failed.
  MapType* map = nullptr;
  try {
    map = new MapType;
    map->setFromAttrObj(attrObj, &doc);
    classMap.addClass(cls, map);
  } catch (const btraise_error&) {
    // The owned flag tells who frees the map. The live addClass files it before its host call, so
    // when that call fails the table already owns the map and deleting it here would leave a
    // dangling entry.
    if (map && !map->isOwned()) {
      map->scrubMap();
      delete map;
    }
    throw;
  } catch (...) {
    HostErrorCode code = QormCurrentExceptionHostCode();
    if (map && !map->isOwned()) {
      map->scrubMap();
      delete map;
    }
    // Without a host code the failure ends here, and loading goes on with the next attribute
    // object.
    if (code) throw btraise_error(code);
  }
}

void QORMROClassMap::addBundle(uint16_t cls, OPAQUE_64_BITS attrObj, QORMDocument& doc) {
  addBundleOf<QORMROMap>(*this, cls, attrObj, doc);
}

// Takes over the map and frees the one it replaces. Filing the same map again returns early, as it
// would otherwise be freed and then filed.
void QORMROClassMap::addClass(uint16_t cls, QORMMap* map) {
  auto it = find(cls);
  if (it != end()) {
    if (it->second == map) return;
    QORMMap* old = it->second;
    erase(it);
    if (old) {
      old->scrubMap();
      delete old;
    }
  }
  emplace(cls, map);
  // Set last: if emplace throws, the flag is still clear and addBundleOf frees the map.
  if (map) map->setOwned(true);
}

// The map comes back with its nodes still in it, and the caller now has to scrub and delete it.
QORMMap* QORMROClassMap::removeClass(uint16_t cls) {
  auto it = find(cls);
  if (it == end()) return nullptr;
  QORMMap* map = it->second;
  erase(it);
  if (map) map->setOwned(false);
  return map;
}

QORMMap* QORMROClassMap::getMapping(uint16_t cls) {
  auto it = find(cls);
  return it == end() ? nullptr : it->second;
}

QORMLiveClassMap::QORMLiveClassMap(OPAQUE_64_BITS dict, QORMDocument* doc) : QORMROClassMap(dict, doc) {
  if (kelType_THROW(dict) != kKelNullType) return;
  // Only with an object document can a dictionary be made; otherwise the
  // map lives in memory and its writes go to the null object.
  KelDoc* kelDoc = doc ? doc->getCKelDoc() : nullptr;
  if (!kelDoc) return;
  KelObj made = {0, 0};
  // The base part is complete by now, so if this throws, its destructor frees the loaded maps.
  hostThrowing([&] { made = KelNewDict(kelDoc, true, 3); });
  m_dict = made;
}

void QORMLiveClassMap::addClass(uint16_t cls, QORMMap* map) {
  QORMROClassMap::addClass(cls, map);
  KelObj dict = m_dict;
  // The conversion decides what is written: a QORMLiveMap gives its dictionary, a QORMROMap the
  // null object.
  KelObj mapObj = map ? static_cast<OPAQUE_64_BITS>(*map) : kelNull();
  hostThrowing([&] { PDSClassMapAddAttrObj(dict, cls, mapObj); });
}

QORMMap* QORMLiveClassMap::removeClass(uint16_t cls) {
  KelObj dict = m_dict;
  // The host goes first here, so a failure leaves the table and the ownership of the map as they
  // were.
  hostThrowing([&] { PDSClassMapRemoveClass(dict, cls); });
  return QORMROClassMap::removeClass(cls);
}

void QORMLiveClassMap::addBundle(uint16_t cls, OPAQUE_64_BITS attrObj, QORMDocument& doc) {
  addBundleOf<QORMLiveMap>(*this, cls, attrObj, doc);
}
