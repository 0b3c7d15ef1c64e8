// Number trees and the structure tree: the PDSRead and PDSWrite tables.
#include <algorithm>

#include "host/docs/DocInternal.h"
#include "hft/PDSRead.h"
#include "hft/PDFEditRead.h"
#include "hft/PDSWrite.h"

namespace host {
namespace docs {

// Bounds for walks over outside data.
constexpr size_t kMaxTreeNodes = 1u << 20;
// 65536 steps up /P at most, after which the climb ends without a root.
constexpr int kMaxParentChain = 1 << 16;

// ---- number trees ----

std::vector<NumLeaf> numberTreeLeaves(QPDFObjectHandle tree) {
  // Flattens a number tree into a sorted list with one entry per key. The walk keeps its own
  // stack, so a deep tree cannot exhaust the call stack, and /Limits is not consulted, so wrong
  // limits hide no keys.
  std::vector<NumLeaf> leaves;
  std::vector<QPDFObjectHandle> stack{tree};
  std::set<ObjKey> seen;
  while (!stack.empty() && seen.size() < kMaxTreeNodes) {
    QPDFObjectHandle node = stack.back();
    stack.pop_back();
    // A node is read once, however often it is listed. This ends cycles and keeps shared nodes
    // from multiplying the work; items that are no dictionary are dropped as well.
    if (!node.isDictionary() || !seen.insert(identity(node)).second) continue;
    QPDFObjectHandle nums = node.getKey("/Nums");
    if (nums.isArray()) {
      int n = nums.getArrayNItems();
      // /Nums alternates key and value. The i + 1 test ignores a last key that has no value.
      for (int i = 0; i + 1 < n; i += 2) {
        QPDFObjectHandle k = nums.getArrayItem(i);
        if (!k.isInteger()) continue;
        long long kv = k.getIntValue();
        // Keys are kept as 32-bit numbers; one that does not fit is skipped rather than cut down
        // to a different key.
        if (kv < INT32_MIN || kv > INT32_MAX) continue;
        leaves.push_back({static_cast<int32_t>(kv), k, nums.getArrayItem(i + 1)});
      }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      // Pushed from last to first, so that the first kid is popped first and leaves are met in
      // reading order. The rule for duplicate keys below depends on that order.
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i) stack.push_back(kids.getArrayItem(i));
    }
  }
  // The sort must be stable: among equal keys the one met first stays in front, and unique keeps
  // exactly that one. Pairs 5 A, 3 B, 5 C become 3 B, 5 A.
  std::stable_sort(leaves.begin(), leaves.end(), [](const NumLeaf& x, const NumLeaf& y) { return x.key < y.key; });
  // The first pair met for a key wins.
  leaves.erase(std::unique(leaves.begin(), leaves.end(), [](const NumLeaf& x, const NumLeaf& y) { return x.key == y.key; }),
               leaves.end());
  return leaves;
}

// The same leaves without the key objects, read afresh and not through the cache.
std::vector<std::pair<int32_t, QPDFObjectHandle>> numberTreePairs(QPDFObjectHandle tree) {
  std::vector<std::pair<int32_t, QPDFObjectHandle>> out;
  for (NumLeaf& l : numberTreeLeaves(tree)) out.emplace_back(l.key, l.value);
  return out;
}

// Keeps the flattened tree per document, under the number of the tree's interned value. It is
// rebuilt when the document's generation is no longer the one it was built for. The result is a
// reference into that cache: copy what is needed before anything that may change the document.
const std::vector<NumLeaf>& cachedLeaves(PDDoc* doc, QPDFObjectHandle tree) {
  Doc& d = docRef(doc);
  KelObj v = intern(d, tree);
  NumTreeCache& c = d.numTrees[v.b];
  if (c.generation != d.generation) {
    c.leaves = numberTreeLeaves(tree);
    c.generation = d.generation;
  }
  return c.leaves;
}

// Looks a key up by binary search in the cached list, which works because the leaves are sorted
// and have unique keys. value is written on a hit only.
bool numberTreeGet(PDDoc* doc, QPDFObjectHandle tree, int32_t key, QPDFObjectHandle* value) {
  if (!tree.isDictionary()) return false;
  const std::vector<NumLeaf>& leaves = cachedLeaves(doc, tree);
  // lower_bound gives the first key not below the wanted one: with keys 3 and 7, asking for 5
  // lands on 7, so the equality test after it is what tells a hit from a miss.
  auto it = std::lower_bound(leaves.begin(), leaves.end(), key, [](const NumLeaf& l, int32_t k) { return l.key < k; });
  if (it == leaves.end() || it->key != key) return false;
  *value = it->value;
  return true;
}

// Anything but a dictionary is turned into null, so callers have one test to make.
QPDFObjectHandle structTreeRoot(PDDoc* doc) {
  QPDFObjectHandle r = qpdf(doc).getRoot().getKey("/StructTreeRoot");
  return r.isDictionary() ? r : QPDFObjectHandle::newNull();
}

// Null stands for each way this can fail: no structure tree, no /ParentTree or no such key. For a
// page or a form the entry is normally an array indexed by MCID, for an annotation or other object
// a single element.
QPDFObjectHandle parentTreeEntry(PDDoc* doc, int32_t key) {
  QPDFObjectHandle root = structTreeRoot(doc);
  if (!root.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle pt = root.getKey("/ParentTree");
  QPDFObjectHandle v;
  if (!pt.isDictionary() || !numberTreeGet(doc, pt, key, &v)) return QPDFObjectHandle::newNull();
  return v;
}

namespace {

// The three kind atoms are made on first use and then kept, so none is requested while static
// objects are still being set up.
BTAtom kindMC() {
  static BTAtom a = atom("MC");
  return a;
}
BTAtom kindOBJR() {
  static BTAtom a = atom("OBJR");
  return a;
}
BTAtom kindElem() {
  static BTAtom a = atom("StructElem");
  return a;
}

// Compares the /Type name. qpdf names include the slash, so type has to be given as "/OBJR", not
// "OBJR".
bool hasType(QPDFObjectHandle d, const char* type) {
  QPDFObjectHandle t = d.getKey("/Type");
  return t.isName() && t.getName() == type;
}

// Out parameters of the structure slots may be null; going through here makes each one optional.
void setOut(KelObj* out, KelObj v) {
  if (out) *out = v;
}

// The structure dictionary behind a value (element or root).
QPDFObjectHandle structDict(KelObj obj) {
  QPDFObjectHandle o = handle(obj);
  // Just the dictionary shape is checked, so an element without /S gets through, and
  // pdsElementGetType raises for it later.
  if (!o.isDictionary()) throw Raise{kPDSErrNotElement};
  return o;
}

// /K as a list of kids.
int kidCount(QPDFObjectHandle node) {
  // /K may hold one kid directly or an array of them; a missing /K counts 0 and a single kid 1. An
  // array counts all its items, also those kindOf does not accept as kids.
  QPDFObjectHandle k = node.getKey("/K");
  if (k.isArray()) return k.getArrayNItems();
  return k.isNull() ? 0 : 1;
}

QPDFObjectHandle kidAt(QPDFObjectHandle node, int32_t index) {
  QPDFObjectHandle k = node.getKey("/K");
  if (k.isArray()) {
    if (index < 0 || index >= k.getArrayNItems()) throw Raise{kPDSErrRange};
    return k.getArrayItem(index);
  }
  // A single kid answers to index 0 alone. A missing /K has no valid index, matching the count of
  // 0.
  if (k.isNull() || index != 0) throw Raise{kPDSErrRange};
  return k;
}

// An entry of /K that is no kid (null, a name, a string, a missing object, a
// dictionary of another /Type) answers the null atom: the entry keeps its
// index, so kid i stays /K[i] for everybody who counts.
BTAtom kindOf(QPDFObjectHandle kid) {
  // A bare integer in /K is a marked-content ID on the element's page.
  if (kid.isInteger()) return kindMC();
  if (!kid.isDictionary()) return kNullAtom;
  QPDFObjectHandle t = kid.getKey("/Type");
  // /Type is optional in structure elements, so a dictionary without it is taken as one. A /Type
  // that is present but no name is refused.
  if (t.isNull()) return kindElem();
  if (!t.isName()) return kNullAtom;
  std::string type = t.getName();
  if (type == "/MCR") return kindMC();
  if (type == "/OBJR") return kindOBJR();
  if (type == "/StructElem") return kindElem();
  return kNullAtom;
}

bool isRootDict(Doc& d, QPDFObjectHandle o) {
  if (!o.isDictionary()) return false;
  if (hasType(o, "/StructTreeRoot")) return true;
  // A root that lacks its /Type is still recognized by being the very object the catalog points
  // to.
  QPDFObjectHandle r = d.q->getRoot().getKey("/StructTreeRoot");
  return r.isDictionary() && identity(r) == identity(o);
}

// Attribute objects of /A: a dictionary or stream counts 1; in an array the
// revision integers after them are skipped.
struct Counted {
  QPDFObjectHandle obj;
  int32_t revision = 0;
};

// The number and order of the results define the index of pdsElementGetAttrObj. [A 2 B] gives A
// with revision 2 and B with revision 0.
std::vector<Counted> attrObjs(QPDFObjectHandle elem) {
  std::vector<Counted> out;
  // Most elements have none; qpdf makes a fresh null object for a missing key.
  if (!elem.hasKey("/A")) return out;
  QPDFObjectHandle a = elem.getKey("/A");
  if (isDictLike(a)) {
    out.push_back({a, 0});
  } else if (a.isArray()) {
    int n = a.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = a.getArrayItem(i);
      if (isDictLike(item)) {
        out.push_back({item, 0});
      } else if (item.isInteger() && !out.empty()) {
        // A revision belongs to the object just before it. An integer ahead of the first object
        // has no owner and is ignored.
        out.back().revision = static_cast<int32_t>(item.getIntValue());
      }
    }
  }
  return out;
}

// Reads /C by the same scheme as attrObjs reads /A: one name, or an array in which an integer sets
// the revision of the name before it. [/c1 3 /c2] gives c1 with 3 and c2 with 0.
std::vector<std::pair<QPDFObjectHandle, int32_t>> classNames(QPDFObjectHandle elem) {
  std::vector<std::pair<QPDFObjectHandle, int32_t>> out;
  QPDFObjectHandle c = elem.getKey("/C");
  if (c.isName()) {
    out.emplace_back(c, 0);
  } else if (c.isArray()) {
    int n = c.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = c.getArrayItem(i);
      if (item.isName()) {
        out.emplace_back(item, 0);
      } else if (item.isInteger() && !out.empty()) {
        out.back().second = static_cast<int32_t>(item.getIntValue());
      }
    }
  }
  return out;
}

// The attribute objects of one class map entry.
std::vector<QPDFObjectHandle> classAttrObjs(QPDFObjectHandle classMap, BTAtom cls) {
  std::vector<QPDFObjectHandle> out;
  QPDFObjectHandle e = classMap.getKey(keyOf(cls));
  // A class map entry is one attribute object or an array of them. Other array items are passed
  // over, so the index counts attribute objects alone.
  if (isDictLike(e)) {
    out.push_back(e);
  } else if (e.isArray()) {
    int n = e.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle item = e.getArrayItem(i);
      if (isDictLike(item)) out.push_back(item);
    }
  }
  return out;
}

// Check for the slots that read a role or class map: a null or other value raises kPDSErrNoMap,
// while the slots that write to a map accept null and do nothing.
QPDFObjectHandle mapDict(KelObj map) {
  QPDFObjectHandle m = handle(map);
  if (!m.isDictionary()) throw Raise{kPDSErrNoMap};
  return m;
}

// ---- PDSRead ----

uint16_t pdsDocGetStructTreeRoot(PDDoc* doc, KelObj* root) {
  QPDFObjectHandle r = structTreeRoot(doc);
  if (!r.isDictionary()) {
    // The out value is set to null on failure too, so a caller that ignores the answer does not
    // read an old one.
    setOut(root, kNullObj);
    return 0;
  }
  setOut(root, toKel(doc, r));
  return 1;
}

int32_t pdsRootGetNumKids(KelObj root) { return kidCount(structDict(root)); }

// Returns the /K item as it is, without sorting it by kind as kidInfo does.
void pdsRootGetKid(KelObj root, int32_t index, KelObj* kid) {
  Doc& d = docOfValue(root);
  QPDFObjectHandle k = kidAt(structDict(root), index);
  setOut(kid, intern(d, k));
}

// Shared by the role map and class map getters. A missing map answers 0 with a null value and is
// not created; createMap does that.
uint16_t rootMap(KelObj root, const char* key, KelObj* out) {
  Doc& d = docOfValue(root);
  QPDFObjectHandle m = structDict(root).getKey(key);
  if (!m.isDictionary()) {
    setOut(out, kNullObj);
    return 0;
  }
  setOut(out, intern(d, m));
  return 1;
}

uint16_t pdsRootGetRoleMap(KelObj root, KelObj* roleMap) { return rootMap(root, "/RoleMap", roleMap); }
uint16_t pdsRootGetClassMap(KelObj root, KelObj* classMap) { return rootMap(root, "/ClassMap", classMap); }

// Searches the ID tree from its first node to its last, without using /Limits, and compares the ID
// byte for byte with its explicit length. The node walk is the one of numberTreeLeaves: own stack,
// each node once, bounded. On a miss element is not written, so it may be read only after an
// answer of 1.
uint16_t pdsRootGetElementFromID(KelObj root, const char* id, int32_t length, KelObj* element) {
  if (length < 0 || (length > 0 && !id)) throw Raise{kHostErrBadArgument};
  Doc& d = docOfValue(root);
  std::string want(id ? id : "", static_cast<size_t>(length));
  std::vector<QPDFObjectHandle> stack{structDict(root).getKey("/IDTree")};
  std::set<ObjKey> seen;
  while (!stack.empty() && seen.size() < kMaxTreeNodes) {
    QPDFObjectHandle node = stack.back();
    stack.pop_back();
    if (!node.isDictionary() || !seen.insert(identity(node)).second) continue;
    QPDFObjectHandle names = node.getKey("/Names");
    if (names.isArray()) {
      int n = names.getArrayNItems();
      for (int i = 0; i + 1 < n; i += 2) {
        QPDFObjectHandle k = names.getArrayItem(i);
        if (k.isString() && k.getStringValue() == want) {
          QPDFObjectHandle v = names.getArrayItem(i + 1);
          // A match that does not lead to a dictionary is no element; the search goes on in case
          // the ID occurs again.
          if (!v.isDictionary()) continue;
          setOut(element, intern(d, v));
          return 1;
        }
      }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i) stack.push_back(kids.getArrayItem(i));
    }
  }
  return 0;
}

// The type as written in /S. It is not translated through the role map; pdsRoleMapGetDirectMap
// does one step of that.
BTAtom pdsElementGetType(KelObj element) {
  QPDFObjectHandle s = structDict(element).getKey("/S");
  if (!s.isName()) throw Raise{kPDSErrNotElement};
  return atomOfName(s);
}

// The flag lets a caller climbing the tree stop at the root. An element whose /P is missing or no
// dictionary raises, rather than answering a null parent.
void pdsElementGetParent(KelObj element, KelObj* parent, uint16_t* parentIsRoot) {
  Doc& d = docOfValue(element);
  QPDFObjectHandle p = structDict(element).getKey("/P");
  if (!p.isDictionary()) throw Raise{kPDSErrNoParent};
  setOut(parent, intern(d, p));
  if (parentIsRoot) *parentIsRoot = isRootDict(d, p) ? 1 : 0;
}

int32_t pdsElementGetNumAttrObjs(KelObj element) {
  return static_cast<int32_t>(attrObjs(structDict(element)).size());
}

// Returns the revision number and hands the attribute object out through attrObj.
int32_t pdsElementGetAttrObj(KelObj element, int32_t index, KelObj* attrObj) {
  Doc& d = docOfValue(element);
  std::vector<Counted> objs = attrObjs(structDict(element));
  if (index < 0 || static_cast<size_t>(index) >= objs.size()) throw Raise{kPDSErrRange};
  setOut(attrObj, intern(d, objs[static_cast<size_t>(index)].obj));
  return objs[static_cast<size_t>(index)].revision;
}

int32_t pdsElementGetNumClasses(KelObj element) {
  return static_cast<int32_t>(classNames(structDict(element)).size());
}

// Returns the revision number, like pdsElementGetAttrObj, with the class name as an atom in
// classAtom.
int32_t pdsElementGetClass(KelObj element, int32_t index, BTAtom* classAtom) {
  auto names = classNames(structDict(element));
  if (index < 0 || static_cast<size_t>(index) >= names.size()) throw Raise{kPDSErrRange};
  if (classAtom) *classAtom = atomOfName(names[static_cast<size_t>(index)].first);
  return names[static_cast<size_t>(index)].second;
}

int32_t pdsElementGetNumKids(KelObj element) { return kidCount(structDict(element)); }

// Kid i with its kind; for an OBJR the referenced object stands for the kid.
BTAtom kidInfo(KelObj element, int32_t index, KelObj* kid, int32_t* mcid, void** pointer, KelObj* owner) {
  // Results are collected in locals and written at the end, so if an index out of range raises,
  // the caller's variables are unchanged. An mcid of -1 means that there is none.
  Doc& d = docOfValue(element);
  QPDFObjectHandle k = kidAt(structDict(element), index);
  BTAtom kind = kindOf(k);
  KelObj kidOut = kNullObj, ownerOut = kNullObj;
  int32_t mcidOut = -1;
  if (kind == kNullAtom) {
    // No kid: every out stays empty.
  } else if (kind == kindOBJR()) {
    kidOut = intern(d, k.getKey("/Obj"));
  } else {
    kidOut = intern(d, k);
    if (kind == kindMC()) {
      // The ID is the integer itself, or /MCID inside an MCR dictionary. If it is missing or does
      // not fit 32 bits, mcid stays -1 while the kind still says marked content.
      QPDFObjectHandle m = k.isInteger() ? k : k.getKey("/MCID");
      if (m.isInteger() && m.getIntValue() >= INT32_MIN && m.getIntValue() <= INT32_MAX) {
        mcidOut = static_cast<int32_t>(m.getIntValue());
      }
      // A bare integer has no dictionary and thus no /StmOwn; owner stays null for it.
      if (k.isDictionary()) ownerOut = intern(d, k.getKey("/StmOwn"));
    }
  }
  setOut(kid, kidOut);
  if (mcid) *mcid = mcidOut;
  // No kid is described through pointer, so it is cleared for every kind.
  if (pointer) *pointer = nullptr;
  setOut(owner, ownerOut);
  return kind;
}

// The shorter form gives no MCID. For a bare integer kid the number can still be read from the kid
// value itself.
BTAtom pdsElementGetKid(KelObj element, int32_t index, KelObj* kid, void** pointer, KelObj* owner) {
  return kidInfo(element, index, kid, nullptr, pointer, owner);
}

BTAtom pdsElementGetKidEx(KelObj element, int32_t index, KelObj* kid, int32_t* mcid, void** pointer, KelObj* owner) {
  return kidInfo(element, index, kid, mcid, pointer, owner);
}

// Climbs /P to the root. Answers are kept per element until the document
// changes, so asking for every element of a deep tree stays linear.
uint16_t pdsElementGetStructTreeRoot(KelObj element, KelObj* root) {
  Doc& d = docOfValue(element);
  // One comparison drops all remembered answers at once when the document's generation has moved
  // on, since any /P may have changed.
  if (d.rootCacheGeneration != d.generation) {
    d.rootOf.clear();
    d.rootCacheGeneration = d.generation;
  }
  QPDFObjectHandle cur = handle(element);
  QPDFObjectHandle answer = QPDFObjectHandle::newNull();
  std::vector<ObjKey> chain;
  std::set<ObjKey> seen;
  for (int i = 0; i < kMaxParentChain && cur.isDictionary(); ++i) {
    ObjKey key = identity(cur);
    auto hit = d.rootOf.find(key);
    // An ancestor already resolved settles the rest of the way. With E3 -> E2 -> E1 -> root walked
    // once, a new child of E2 needs two steps. A remembered null counts as a hit too, so chains
    // without a root are not climbed again.
    if (hit != d.rootOf.end()) {
      answer = hit->second;
      break;
    }
    chain.push_back(key);
    if (isRootDict(d, cur)) {
      answer = cur;
      break;
    }
    // Meeting an element twice means /P runs in a circle; the answer stays null.
    if (!seen.insert(key).second) break;
    cur = cur.getKey("/P");
  }
  // Everything passed on the way gets the same answer, because each of these elements leads up
  // through the same chain.
  for (const ObjKey& k : chain) d.rootOf[k] = answer;
  if (!answer.isDictionary()) return 0;
  setOut(root, intern(d, answer));
  return 1;
}

// /O is required here: an attribute object without an owner name raises kPDSErrNoOwner. A stream
// is accepted as well, in which case dictOf supplies its dictionary.
BTAtom pdsAttrObjGetOwner(KelObj attrObj) {
  QPDFObjectHandle o = handle(attrObj);
  if (!isDictLike(o)) throw Raise{kKelErrBadType};
  QPDFObjectHandle owner = dictOf(o).getKey("/O");
  if (!owner.isName()) throw Raise{kPDSErrNoOwner};
  return atomOfName(owner);
}

typedef uint16_t (*ContainerGetDictFn)(PDEContainer* container, KelObj* dict, uint16_t* isInline);

// The container's /MCID, read through the content layer's own slot.
bool containerMCID(PDEContainer* container, int32_t* mcid) {
  HostTable t = table("PDFEditRead");
  // If the content table or its slot is not there, or the container is null, the answer is simply
  // that there is no MCID.
  if (!t || !t[61] || !container) return false;
  auto fn = reinterpret_cast<ContainerGetDictFn>(t[61]);
  KelObj dict = kNullObj;
  uint16_t has = 0;
  HostErrorCode code = 0;
  // callGuarded catches an error raised inside the other slot and hands back its code; it is
  // raised again here so that the caller of this slot gets it.
  if (!callGuarded([&] { has = fn(container, &dict, nullptr); }, &code)) throw Raise{code};
  if (!has) return false;
  QPDFObjectHandle d = handle(dict);
  if (!isDictLike(d)) return false;
  QPDFObjectHandle m = dictOf(d).getKey("/MCID");
  // Negative IDs are refused because the result is used as an array index.
  if (!m.isInteger() || m.getIntValue() < 0 || m.getIntValue() > INT32_MAX) return false;
  *mcid = static_cast<int32_t>(m.getIntValue());
  return true;
}

// ParentTree[obj's key], resolved in obj's document; the null handle if none.
QPDFObjectHandle entryFor(KelObj obj, const char* key, PDDoc** doc) {
  *doc = docOf(obj);
  QPDFObjectHandle o = handle(obj);
  if (!*doc || !isDictLike(o)) return QPDFObjectHandle::newNull();
  QPDFObjectHandle k = dictOf(o).getKey(key);
  // The key is range-checked before the cast, so an oversized number cannot turn into the key of
  // some other object.
  if (!k.isInteger() || k.getIntValue() < INT32_MIN || k.getIntValue() > INT32_MAX) return QPDFObjectHandle::newNull();
  return parentTreeEntry(*doc, static_cast<int32_t>(k.getIntValue()));
}

void pdsMCGetParent(KelObj streamObj, PDEContainer* container, KelObj* parent) {
  // Set first, so each early return below leaves a null parent.
  setOut(parent, kNullObj);
  PDDoc* doc = nullptr;
  QPDFObjectHandle entry = entryFor(streamObj, "/StructParents", &doc);
  if (!entry.isArray()) return;
  int32_t mcid = -1;
  // The page's or form's entry is an array with one slot per MCID: ID 3 needs at least four items.
  // A shorter array means that this content has no parent.
  if (!containerMCID(container, &mcid) || mcid >= entry.getArrayNItems()) return;
  QPDFObjectHandle p = entry.getArrayItem(mcid);
  if (p.isDictionary()) setOut(parent, toKel(doc, p));
}

// An object with /StructParent leads directly to its element, so the entry has to be a dictionary,
// where pdsMCGetParent expects an array.
void pdsOBJGetParent(KelObj obj, KelObj* parent) {
  PDDoc* doc = nullptr;
  QPDFObjectHandle entry = entryFor(obj, "/StructParent", &doc);
  setOut(parent, entry.isDictionary() ? toKel(doc, entry) : kNullObj);
}

// Follows one link. In a map T0 -> T1 -> P, asking for T0 gives T1. Callers that follow the chain
// have to guard against loops themselves.
BTAtom pdsRoleMapGetDirectMap(KelObj roleMap, BTAtom type) {
  QPDFObjectHandle v = mapDict(roleMap).getKey(keyOf(type));
  return v.isName() ? atomOfName(v) : kNullAtom;
}

int32_t pdsClassMapGetNumAttrObjs(KelObj classMap, BTAtom classAtom) {
  return static_cast<int32_t>(classAttrObjs(mapDict(classMap), classAtom).size());
}

// index counts what pdsClassMapGetNumAttrObjs counts, since both use classAttrObjs.
KelObj pdsClassMapGetAttrObj(KelObj classMap, BTAtom classAtom, int32_t index) {
  Doc& d = docOfValue(classMap);
  auto objs = classAttrObjs(mapDict(classMap), classAtom);
  if (index < 0 || static_cast<size_t>(index) >= objs.size()) throw Raise{kPDSErrRange};
  return intern(d, objs[static_cast<size_t>(index)]);
}

// The same lookup as pdsOBJGetParent, with the element as the return value and null when there is
// none.
KelObj pdsAnnotGetStructElem(KelObj companion) {
  PDDoc* doc = nullptr;
  QPDFObjectHandle entry = entryFor(companion, "/StructParent", &doc);
  return entry.isDictionary() ? toKel(doc, entry) : kNullObj;
}

// ---- PDSWrite ----

QPDFObjectHandle writable(KelObj obj, Doc** d) {
  *d = &docOfValue(obj);
  QPDFObjectHandle o = handle(obj);
  if (!o.isDictionary()) throw Raise{kPDSErrNotWritable};
  return o;
}

void insertKid(QPDFObjectHandle node, QPDFObjectHandle kid, int32_t index) {
  QPDFObjectHandle k = node.getKey("/K");
  // The first kid is stored directly, without an array, whatever the index. kidCount and kidAt
  // read that form too.
  if (k.isNull()) {
    node.replaceKey("/K", kid);
    return;
  }
  if (!k.isArray()) {
    // A second kid needs an array, so the single one is wrapped first: with /K X, inserting Y at 0
    // gives [X], then [Y X].
    k = QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{k});
    node.replaceKey("/K", k);
  }
  int n = k.getArrayNItems();
  // A negative index or one at or past the end appends, so an insertion does not fail on its
  // index.
  if (index < 0 || index >= n) {
    k.appendItem(kid);
  } else {
    k.insertItem(index, kid);
  }
}

// Removes (or replaces) the kids that match; answers whether one did.
template <class Match>
bool editKids(QPDFObjectHandle node, Match match, QPDFObjectHandle replacement) {
  QPDFObjectHandle k = node.getKey("/K");
  if (k.isArray()) {
    bool any = false;
    // From last to first, because erasing an item shifts those after it and leaves the positions
    // still to come intact. The loop does not stop at a match: a kid listed several times is
    // changed at each place.
    for (int i = k.getArrayNItems() - 1; i >= 0; --i) {
      if (!match(k.getArrayItem(i))) continue;
      any = true;
      // Without a usable replacement the match is removed. Callers pass an empty QPDFObjectHandle
      // for that.
      if (replacement.isInitialized() && !replacement.isNull()) {
        k.setArrayItem(i, replacement);
      } else {
        k.eraseItem(i);
      }
    }
    return any;
  }
  // The single-kid form of /K: here removal drops the key, whereas an array that loses its last
  // item stays as an empty array.
  if (k.isNull() || !match(k)) return false;
  if (replacement.isInitialized() && !replacement.isNull()) {
    node.replaceKey("/K", replacement);
  } else {
    node.removeKey("/K");
  }
  return true;
}

// The key is computed once and held by value, so the matcher does not depend on the handle it was
// made from.
auto sameAs(QPDFObjectHandle target) {
  return [key = identity(target)](QPDFObjectHandle x) { return identity(x) == key; };
}

// Matches the OBJR dictionary around an object, not the object itself. This is needed because
// kidInfo gives callers the referenced object and keeps the OBJR out of sight.
auto objrOf(QPDFObjectHandle target) {
  return [key = identity(target)](QPDFObjectHandle x) {
    return x.isDictionary() && hasType(x, "/OBJR") && identity(x.getKey("/Obj")) == key;
  };
}

void pdsCreateStructTreeRoot(PDDoc* doc, KelObj* root) {
  Doc& d = docRef(doc);
  QPDFObjectHandle catalog = d.q->getRoot();
  QPDFObjectHandle r = catalog.getKey("/StructTreeRoot");
  if (!r.isDictionary()) {
    // Made indirect so that the catalog and the /P of each top element can refer to the same
    // object. An existing root is returned unchanged, and the document is then not marked through
    // touch.
    r = d.q->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /StructTreeRoot >>"));
    catalog.replaceKey("/StructTreeRoot", r);
    touch(d);
  }
  setOut(root, intern(d, r));
}

// Cuts the link from the catalog. Marks in page content and /StructParents keys are not changed.
void pdsRemoveStructTreeRoot(PDDoc* doc) {
  Doc& d = docRef(doc);
  d.q->getRoot().removeKey("/StructTreeRoot");
  touch(d);
}

void pdsRootInsertKid(KelObj root, KelObj kid, int32_t index) {
  Doc* d = nullptr;
  QPDFObjectHandle r = writable(root, &d);
  QPDFObjectHandle k = adopt(pdHandle(*d), kid);
  // Checked before the insertion, so a kid that is no dictionary leaves the root unchanged.
  if (!k.isDictionary()) throw Raise{kPDSErrNotWritable};
  insertKid(r, k, index);
  // The upward link has to match the new place, since pdsElementGetParent and the climb to the
  // root follow /P and not /K.
  k.replaceKey("/P", r);
  touch(*d);
}

void pdsRootRemoveKid(KelObj root, KelObj kid) {
  Doc* d = nullptr;
  QPDFObjectHandle r = writable(root, &d);
  // touch follows an actual removal only; a kid that is not there is no error.
  if (editKids(r, sameAs(handle(kid)), QPDFObjectHandle())) touch(*d);
}

void pdsRootReplaceKid(KelObj root, KelObj oldKid, KelObj newKid) {
  Doc* d = nullptr;
  QPDFObjectHandle r = writable(root, &d);
  QPDFObjectHandle n = adopt(pdHandle(*d), newKid);
  if (!n.isDictionary()) throw Raise{kPDSErrNotWritable};
  // /P of the new kid is set only once it has really taken the old one's place.
  if (editKids(r, sameAs(handle(oldKid)), n)) {
    n.replaceKey("/P", r);
    touch(*d);
  }
}

// An existing map is returned with its entries, so calling this twice loses nothing. A new one is
// stored as a direct dictionary in the root.
void createMap(KelObj root, const char* key, KelObj* out) {
  Doc* d = nullptr;
  QPDFObjectHandle r = writable(root, &d);
  QPDFObjectHandle m = r.getKey(key);
  if (!m.isDictionary()) {
    m = QPDFObjectHandle::newDictionary();
    r.replaceKey(key, m);
    touch(*d);
  }
  setOut(out, intern(*d, m));
}

void removeKey(KelObj obj, const char* key) {
  Doc* d = nullptr;
  writable(obj, &d).removeKey(key);
  touch(*d);
}

void pdsCreateRoleMap(KelObj root, KelObj* roleMap) { createMap(root, "/RoleMap", roleMap); }
void pdsRemoveRoleMap(KelObj root) { removeKey(root, "/RoleMap"); }
void pdsCreateClassMap(KelObj root, KelObj* classMap) { createMap(root, "/ClassMap", classMap); }
void pdsRemoveClassMap(KelObj root) { removeKey(root, "/ClassMap"); }

void pdsElementCreate(PDDoc* doc, KelObj* element) {
  // Here the out pointer is required: the new element hangs in no tree yet, so without it nobody
  // could reach it.
  if (!element) throw Raise{kHostErrNullArgument};
  Doc& d = docRef(doc);
  // Indirect, because both its parent's /K and its kids' /P have to refer to it. It starts without
  // /S and /P: pdsElementSetType supplies the type, and inserting it sets the parent.
  QPDFObjectHandle e = d.q->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /StructElem >>"));
  touch(d);
  *element = intern(d, e);
}

void pdsElementSetType(KelObj element, BTAtom type) {
  Doc* d = nullptr;
  writable(element, &d).replaceKey("/S", QPDFObjectHandle::newName(keyOf(type)));
  touch(*d);
}

// Adds to an entry that holds one object or an array of them.
void addToEntry(QPDFObjectHandle dict, const std::string& key, QPDFObjectHandle value) {
  // The value is stored alone at first, appended to an existing array, or combined with a single
  // old value into an array of two. No revision number is written, which the readers take as
  // revision 0.
  QPDFObjectHandle e = dict.getKey(key);
  if (e.isNull()) {
    dict.replaceKey(key, value);
  } else if (e.isArray()) {
    e.appendItem(value);
  } else {
    dict.replaceKey(key, QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{e, value}));
  }
}

// Removes matching items from such an entry (with a revision integer that
// follows a removed item); an emptied entry goes.
template <class Match>
bool removeFromEntry(QPDFObjectHandle dict, const std::string& key, Match match) {
  QPDFObjectHandle e = dict.getKey(key);
  if (e.isArray()) {
    bool any = false;
    for (int i = e.getArrayNItems() - 1; i >= 0; --i) {
      if (!match(e.getArrayItem(i))) continue;
      any = true;
      // The revision goes before its item: erasing item i first would move the integer down to i.
      // Removing A from [A 2 B] drops index 1, then index 0, and leaves [B].
      if (i + 1 < e.getArrayNItems() && e.getArrayItem(i + 1).isInteger()) e.eraseItem(i + 1);
      e.eraseItem(i);
    }
    // An array that was empty before stays; the key is removed only when this call emptied it.
    if (any && e.getArrayNItems() == 0) dict.removeKey(key);
    return any;
  }
  if (e.isNull() || !match(e)) return false;
  dict.removeKey(key);
  return true;
}

// Adding the same attribute object twice lists it twice; pdsElementAddClass, in contrast, skips a
// class already present.
void pdsElementAddAttrObj(KelObj element, KelObj attrObj) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  QPDFObjectHandle a = adopt(pdHandle(*d), attrObj);
  if (!isDictLike(a)) throw Raise{kPDSErrNotWritable};
  addToEntry(e, "/A", a);
  touch(*d);
}

void pdsElementRemoveAttrObj(KelObj element, KelObj attrObj) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  if (removeFromEntry(e, "/A", sameAs(handle(attrObj)))) touch(*d);
}

// Keeps its own copy of the name, because callers pass the temporary that keyOf returns.
auto nameIs(const std::string& name) {
  return [name](QPDFObjectHandle x) { return x.isName() && x.getName() == name; };
}

void pdsElementAddClass(KelObj element, BTAtom classAtom) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  std::string name = keyOf(classAtom);
  for (auto& [n, rev] : classNames(e)) {
    // The element already has this class: nothing is changed or marked, and its revision stays.
    if (n.getName() == name) return;
  }
  addToEntry(e, "/C", QPDFObjectHandle::newName(name));
  touch(*d);
}

void pdsElementRemoveClass(KelObj element, BTAtom classAtom) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  if (removeFromEntry(e, "/C", nameIs(keyOf(classAtom)))) touch(*d);
}

// The element counterpart of pdsRootInsertKid, with the same order: adopt, check, insert, then set
// /P. Content and object references have slots of their own, because they are no elements and take
// no /P.
void pdsElementInsertKid(KelObj element, KelObj kid, int32_t index) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  QPDFObjectHandle k = adopt(pdHandle(*d), kid);
  if (!k.isDictionary()) throw Raise{kPDSErrNotWritable};
  insertKid(e, k, index);
  k.replaceKey("/P", e);
  touch(*d);
}

// The slots that name marked content by container raise kPDSErrUnsupported, apart from
// pdsElementInsertMCAsKidEx.
void pdsElementMCUnsupported(KelObj, KelObj, PDEContainer*, int32_t) { throw Raise{kPDSErrUnsupported}; }
void pdsElementRemoveKidMC(KelObj, KelObj, PDEContainer*) { throw Raise{kPDSErrUnsupported}; }
void pdsElementReplaceKidMC(KelObj, KelObj, PDEContainer*, KelObj, PDEContainer*) { throw Raise{kPDSErrUnsupported}; }
// A marked-content kid at a /K index: the container's /MCID as an integer
// when no stream is named and the element's /Pg is the page, else an MCR
// dictionary. The page's parent-tree entry for the MCID names the element.
void pdsElementInsertMCAsKidEx(KelObj element, KelObj pageObj, PDEContainer* container, int32_t index,
                               KelObj stream, KelObj owner) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  QPDFObjectHandle page = handle(pageObj);
  if (!page.isDictionary()) throw Raise{kPDSErrNotWritable};
  if (!container) throw Raise{kHostErrBadArgument};
  using GetDict = uint16_t (*)(PDEContainer*, KelObj*, uint16_t*);
  KelObj dict = kNullObj;
  uint16_t isInline = 0;
  if (!reinterpret_cast<GetDict>(host::table("PDFEditRead")[PDEContainerGetDict_SEL])(container, &dict, &isInline))
    throw Raise{kPDSErrNotWritable};
  QPDFObjectHandle props = handle(dict);
  QPDFObjectHandle mcid = props.isDictionary() ? props.getKey("/MCID") : QPDFObjectHandle::newNull();
  // The last of the checks on the arguments: page, container and MCID have all been looked at
  // before the element is changed.
  if (!mcid.isInteger()) throw Raise{kPDSErrNotWritable};
  QPDFObjectHandle s = handle(stream);
  QPDFObjectHandle kid;
  // Pages are compared by object number, so both have to be indirect. A bare integer means content
  // on the element's /Pg; with another page or a stream it would point at the wrong content.
  if (s.isNull() && e.getKey("/Pg").isIndirect() && page.isIndirect() &&
      e.getKey("/Pg").getObjGen() == page.getObjGen()) {
    kid = mcid;
  } else {
    kid = QPDFObjectHandle::parse("<< /Type /MCR >>");
    kid.replaceKey("/Pg", page);
    kid.replaceKey("/MCID", mcid);
    if (!s.isNull()) kid.replaceKey("/Stm", s);
    QPDFObjectHandle o = handle(owner);
    if (!o.isNull()) kid.replaceKey("/StmOwn", o);
  }
  insertKid(e, kid, index);
  // Content inside a form XObject is numbered by the form's own
  // /StructParents, page content by the page's; the entry may sit in any
  // leaf of the parent tree.
  QPDFObjectHandle holder = s.isStream() ? s.getDict() : page;
  QPDFObjectHandle sp = holder.getKey("/StructParents");
  // /StructParents gives the key of the array that pdsMCGetParent reads later. A missing or
  // non-integer key leaves arr null, and the parent tree is then not touched.
  QPDFObjectHandle arr = sp.isInteger() ? parentTreeEntry(pdHandle(*d), static_cast<int32_t>(sp.getIntValue()))
                                        : QPDFObjectHandle::newNull();
  long long m = mcid.getIntValue();
  // The upper limit bounds the padding. With 2 items and ID 4, nulls are appended until there are
  // 5 items, and item 4 is then set to the element.
  if (arr.isArray() && m >= 0 && m <= 100000) {
    while (arr.getArrayNItems() <= m) arr.appendItem(QPDFObjectHandle::newNull());
    arr.setArrayItem(static_cast<int>(m), e);
  }
  touch(*d);
}

// Wraps a dictionary or stream in an OBJR dictionary. The page is optional: if it is no
// dictionary, /Pg is left out.
QPDFObjectHandle newObjr(Doc& d, KelObj pageObj, KelObj obj) {
  QPDFObjectHandle target = adopt(pdHandle(d), obj);
  if (!isDictLike(target)) throw Raise{kPDSErrNotWritable};
  QPDFObjectHandle r = QPDFObjectHandle::parse("<< /Type /OBJR >>");
  r.replaceKey("/Obj", target);
  QPDFObjectHandle page = adopt(pdHandle(d), pageObj);
  if (page.isDictionary()) r.replaceKey("/Pg", page);
  return r;
}

// The OBJR is built before insertKid runs, so a target that is no dictionary or stream raises
// without changing the element.
void pdsElementInsertOBJAsKid(KelObj element, KelObj pageObj, KelObj obj, int32_t index) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  insertKid(e, newObjr(*d, pageObj, obj), index);
  touch(*d);
}

void pdsElementRemoveKid(KelObj element, KelObj kid) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  QPDFObjectHandle k = handle(kid);
  auto same = sameAs(k);
  auto objr = objrOf(k);
  // Matches the kid itself or an OBJR pointing to it, because pdsElementGetKid returns the
  // referenced object for an OBJR. Any value received from there can thus be passed back here.
  if (editKids(e, [&](QPDFObjectHandle x) { return same(x) || objr(x); }, QPDFObjectHandle())) touch(*d);
}

// Matches kids by their own identity alone. To replace an object reference, use
// pdsElementReplaceKidOBJ.
void pdsElementReplaceKid(KelObj element, KelObj oldKid, KelObj newKid) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  QPDFObjectHandle n = adopt(pdHandle(*d), newKid);
  if (!n.isDictionary()) throw Raise{kPDSErrNotWritable};
  if (editKids(e, sameAs(handle(oldKid)), n)) {
    n.replaceKey("/P", e);
    touch(*d);
  }
}

void pdsElementReplaceKidOBJ(KelObj element, KelObj oldObj, KelObj newObj, KelObj newPageObj) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  // The new OBJR is made even when no kid matches; it is then simply dropped, and touch is not
  // called.
  if (editKids(e, objrOf(handle(oldObj)), newObjr(*d, newPageObj, newObj))) touch(*d);
}

void pdsElementRemoveKidOBJ(KelObj element, KelObj obj) {
  Doc* d = nullptr;
  QPDFObjectHandle e = writable(element, &d);
  if (editKids(e, objrOf(handle(obj)), QPDFObjectHandle())) touch(*d);
}

// A null map is accepted and left alone: a document without one has nothing to change.
bool nullMap(KelObj map) { return handle(map).isNull(); }

// An existing mapping for source is overwritten, as a type has one direct target.
void pdsRoleMapMap(KelObj roleMap, BTAtom source, BTAtom target) {
  if (nullMap(roleMap)) return;
  Doc* d = nullptr;
  QPDFObjectHandle m = writable(roleMap, &d);
  m.replaceKey(keyOf(source), QPDFObjectHandle::newName(keyOf(target)));
  touch(*d);
}

void pdsRoleMapUnMapSrc(KelObj roleMap, BTAtom source, BTAtom target) {
  if (nullMap(roleMap)) return;
  Doc* d = nullptr;
  QPDFObjectHandle m = writable(roleMap, &d);
  std::string key = keyOf(source);
  QPDFObjectHandle v = m.getKey(key);
  if (v.isNull()) return;
  // With a target given, the entry goes only if it maps to exactly that type; the null atom as
  // target removes it whatever it maps to.
  if (target != kNullAtom && !(v.isName() && v.getName() == keyOf(target))) return;
  m.removeKey(key);
  touch(*d);
}

// Removes every type that maps directly to target: from T0 -> P, T1 -> P, T2 -> T0, unmapping P
// leaves T2 -> T0.
void pdsRoleMapUnMapDst(KelObj roleMap, BTAtom target) {
  if (nullMap(roleMap)) return;
  Doc* d = nullptr;
  QPDFObjectHandle m = writable(roleMap, &d);
  std::string name = keyOf(target);
  // The keys are collected first, since removing entries during the walk would change the
  // dictionary being walked.
  std::vector<std::string> drop;
  for (auto& [k, v] : m.ditems()) {
    if (v.isName() && v.getName() == name) drop.push_back(k);
  }
  for (const auto& k : drop) m.removeKey(k);
  if (!drop.empty()) touch(*d);
}

void pdsClassMapAddAttrObj(KelObj classMap, BTAtom classAtom, KelObj attrObj) {
  // A null attribute object is ignored like a null map; any other value that is no dictionary or
  // stream raises below.
  if (nullMap(classMap) || handle(attrObj).isNull()) return;
  Doc* d = nullptr;
  QPDFObjectHandle m = writable(classMap, &d);
  QPDFObjectHandle a = adopt(pdHandle(*d), attrObj);
  if (!isDictLike(a)) throw Raise{kPDSErrNotWritable};
  addToEntry(m, keyOf(classAtom), a);
  touch(*d);
}

// Drops the class with all its attribute objects. Elements that name it in /C are not changed.
void pdsClassMapRemoveClass(KelObj classMap, BTAtom classAtom) {
  if (nullMap(classMap)) return;
  Doc* d = nullptr;
  QPDFObjectHandle m = writable(classMap, &d);
  m.removeKey(keyOf(classAtom));
  touch(*d);
}

void pdsClassMapRemoveAttrObj(KelObj classMap, BTAtom classAtom, KelObj attrObj) {
  if (nullMap(classMap)) return;
  Doc* d = nullptr;
  QPDFObjectHandle m = writable(classMap, &d);
  // When the last item of the class's array is removed, the class itself goes too, as
  // removeFromEntry drops the emptied key.
  if (removeFromEntry(m, keyOf(classAtom), sameAs(handle(attrObj)))) touch(*d);
}

// Fills both tables, the reading slots first and the writing ones after the gap.
// PDSElementInsertMCAsKid raises as unsupported, while its Ex form works.
void registerStructSlots() {
  HOST_SLOT(PDDocGetStructTreeRoot, pdsDocGetStructTreeRoot);
  HOST_SLOT(PDSTreeRootGetNumKids, pdsRootGetNumKids);
  HOST_SLOT(PDSTreeRootGetKid, pdsRootGetKid);
  HOST_SLOT(PDSTreeRootGetRoleMap, pdsRootGetRoleMap);
  HOST_SLOT(PDSTreeRootGetClassMap, pdsRootGetClassMap);
  HOST_SLOT(PDSTreeRootGetElementFromID, pdsRootGetElementFromID);
  HOST_SLOT(PDSElementGetType, pdsElementGetType);
  HOST_SLOT(PDSElementGetParent, pdsElementGetParent);
  HOST_SLOT(PDSElementGetNumAttrObjs, pdsElementGetNumAttrObjs);
  HOST_SLOT(PDSElementGetAttrObj, pdsElementGetAttrObj);
  HOST_SLOT(PDSElementGetNumClasses, pdsElementGetNumClasses);
  HOST_SLOT(PDSElementGetClass, pdsElementGetClass);
  HOST_SLOT(PDSElementGetNumKids, pdsElementGetNumKids);
  HOST_SLOT(PDSElementGetKid, pdsElementGetKid);
  HOST_SLOT(PDSElementGetStructTreeRoot, pdsElementGetStructTreeRoot);
  HOST_SLOT(PDSAttrObjGetOwner, pdsAttrObjGetOwner);
  HOST_SLOT(PDSMCGetParent, pdsMCGetParent);
  HOST_SLOT(PDSOBJGetParent, pdsOBJGetParent);
  HOST_SLOT(PDSRoleMapGetDirectMap, pdsRoleMapGetDirectMap);
  HOST_SLOT(PDSClassMapGetNumAttrObjs, pdsClassMapGetNumAttrObjs);
  HOST_SLOT(PDSClassMapGetAttrObj, pdsClassMapGetAttrObj);
  HOST_SLOT(PDSElementGetKidEx, pdsElementGetKidEx);
  HOST_SLOT(PDSAnnotGetStructElem, pdsAnnotGetStructElem);

  HOST_SLOT(PDDocCreateStructTreeRoot, pdsCreateStructTreeRoot);
  HOST_SLOT(PDDocRemoveStructTreeRoot, pdsRemoveStructTreeRoot);
  HOST_SLOT(PDSTreeRootInsertKid, pdsRootInsertKid);
  HOST_SLOT(PDSTreeRootRemoveKid, pdsRootRemoveKid);
  HOST_SLOT(PDSTreeRootReplaceKid, pdsRootReplaceKid);
  HOST_SLOT(PDSTreeRootCreateRoleMap, pdsCreateRoleMap);
  HOST_SLOT(PDSTreeRootRemoveRoleMap, pdsRemoveRoleMap);
  HOST_SLOT(PDSTreeRootCreateClassMap, pdsCreateClassMap);
  HOST_SLOT(PDSTreeRootRemoveClassMap, pdsRemoveClassMap);
  HOST_SLOT(PDSElementCreate, pdsElementCreate);
  HOST_SLOT(PDSElementSetType, pdsElementSetType);
  HOST_SLOT(PDSElementAddAttrObj, pdsElementAddAttrObj);
  HOST_SLOT(PDSElementRemoveAttrObj, pdsElementRemoveAttrObj);
  HOST_SLOT(PDSElementAddClass, pdsElementAddClass);
  HOST_SLOT(PDSElementRemoveClass, pdsElementRemoveClass);
  HOST_SLOT(PDSElementInsertKid, pdsElementInsertKid);
  HOST_SLOT(PDSElementInsertMCAsKid, pdsElementMCUnsupported);
  HOST_SLOT(PDSElementInsertOBJAsKid, pdsElementInsertOBJAsKid);
  HOST_SLOT(PDSElementRemoveKid, pdsElementRemoveKid);
  HOST_SLOT(PDSElementRemoveKidMC, pdsElementRemoveKidMC);
  HOST_SLOT(PDSElementReplaceKid, pdsElementReplaceKid);
  HOST_SLOT(PDSElementReplaceKidMC, pdsElementReplaceKidMC);
  HOST_SLOT(PDSElementReplaceKidOBJ, pdsElementReplaceKidOBJ);
  HOST_SLOT(PDSRoleMapMap, pdsRoleMapMap);
  HOST_SLOT(PDSRoleMapUnMapSrc, pdsRoleMapUnMapSrc);
  HOST_SLOT(PDSRoleMapUnMapDst, pdsRoleMapUnMapDst);
  HOST_SLOT(PDSClassMapAddAttrObj, pdsClassMapAddAttrObj);
  HOST_SLOT(PDSClassMapRemoveClass, pdsClassMapRemoveClass);
  HOST_SLOT(PDSClassMapRemoveAttrObj, pdsClassMapRemoveAttrObj);
  HOST_SLOT(PDSElementRemoveKidOBJ, pdsElementRemoveKidOBJ);
  HOST_SLOT(PDSElementInsertMCAsKidEx, pdsElementInsertMCAsKidEx);
}

}  // namespace

// Nothing to reset here: the root and number tree caches live in each Doc, and docs-kel passes the
// reset function for documents.
HOST_AREA("docs-structure", registerStructSlots, nullptr);

}  // namespace docs
}  // namespace host
