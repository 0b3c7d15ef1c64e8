/*
 * Gathers the facts and settings a document works from, and supplies the scratch documents,
 * low-level objects and page indexes used around it. The state record reads the host document
 * first, then takes the public and private settings over those facts. The scratch manager hands
 * out counted documents, which go back through its release call. The two index builders walk host
 * structures through callbacks, one filling a store of referenced objects by page and the other a
 * map from structure elements to annotation nodes. Host raises are turned into exceptions or
 * swallowed at the edge of each group of calls.
 */
#include "dom/QormDocument.h"

#include <cstddef>
#include <cstring>

#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "foundation/CMemoryHelper.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"
#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/PDModel.h"
#include "hft/PDSRead.h"
#include "hft/PDSWrite.h"
#include "hft/VellSupport.h"

// ---- document state --------------------------------------------------------

QormDocStateRec::QormDocStateRec(PDDoc* doc) : pdDoc(doc), structTreeRoot(kelNull()) {
  KelObj root = {0, 0};
  int32_t pages = 0;
  uint32_t facts = 0;
  bool hasRoot = false;
  hostThrowing([&] {
    pages = PDDocGetNumPages(doc);
    KelObj catalog = KelDocGetRoot(PDDocGetKelDoc(doc));
    // Tagged: the catalog's /MarkInfo says /Marked true.
    KelObj markInfo = KelDictGet(catalog, MarkInfo_K);
    if (KelObjGetType(markInfo) == kKelDictType) {
      KelObj marked = KelDictGet(markInfo, Marked_K);
      if (KelObjGetType(marked) == kKelBooleanType && KelBooleanValue(marked)) facts |= kQormDocTagged;
    }
    KelObj r = KelNewNull();
    if (PDDocGetStructTreeRoot(doc, &r) && KelObjGetType(r) == kKelDictType) {
      root = r;
      hasRoot = true;
    }
    KelObj oc = KelDictGet(catalog, OCProperties_K);
    if (KelObjGetType(oc) == kKelDictType) facts |= kQormDocHasOC;
  });
  numPages = pages;
  flags |= facts;
  if (hasRoot) {
    flags |= kQormDocStructured;
    structTreeRoot = root;
  }
}

// The cabinet is the one member that is owned, so it is duplicated, and each record destroys its
// own copy. It starts as null and is set only once the duplicate exists.
QormDocStateRec::QormDocStateRec(const QormDocStateRec& o)
    : pdDoc(o.pdDoc),
      structTreeRoot(o.structTreeRoot),
      numPages(o.numPages),
      textFlags(o.textFlags),
      buildMode(o.buildMode),
      sortOrder(o.sortOrder),
      flags(o.flags),
      readOnly(o.readOnly),
      pageCacheSize(o.pageCacheSize),
      notifyMask(o.notifyMask),
      wordFinderParam(o.wordFinderParam),
      cabinet(nullptr) {
  if (o.cabinet) {
    BTCabinet* src = o.cabinet;
    BTCabinet* dup = nullptr;
    hostThrowing([&] { dup = BTCabinetDup(src); });
    cabinet = dup;
  }
}

QormDocStateRec::~QormDocStateRec() {
  BTCabinet* cab = cabinet;
  cabinet = nullptr;
  // A destructor must not throw, so a raise while destroying the cabinet ends in this frame.
  if (cab) inHostFrame([&] { BTCabinetDestroy(cab); });
}

// The record states its own size, and the field counts as present only if it lies wholly inside
// that size. A size that ends exactly at the field's end is enough.
bool QormConfigHoldsReadOnly(const QormConfigRec* cfg) {
  return cfg && cfg->size >= offsetof(QormConfigRec, readOnly) + sizeof cfg->readOnly;
}

bool QormConfigAsksExclusive(const QormConfigRec* cfg) { return QormConfigHoldsReadOnly(cfg) && cfg->readOnly == 0; }

// A zero in textFlags or notifyMask asks for the default, 2 or 0xFF. The word finder parameter is
// copied as it is, zero included.
void QormDocStateRec::setFromPublicConfig(const QormConfigRec* cfg) {
  if (!cfg) return;
  // Exclusive access lets the model write into the client's document, so only
  // a record that holds the field can ask for it; a shorter one stays shared.
  if (QormConfigHoldsReadOnly(cfg)) readOnly = QormConfigAsksExclusive(cfg) ? 0 : 1;
  textFlags = cfg->textFlags ? cfg->textFlags : 2;
  notifyMask = cfg->notifyMask ? cfg->notifyMask : 0xFF;
  wordFinderParam = cfg->wordFinderParam;
}

// Needs numPages and the structure root from the constructor. The option flags are only added
// here: a zero field leaves a flag that is already set.
void QormDocStateRec::setFromPrivateConfig(const QormPrivConfigRec* priv) {
  if (!priv) return;
  buildMode = priv->buildMode ? priv->buildMode : 1;
  sortOrder = priv->sortOrder ? priv->sortOrder : 1;
  // Zero asks for a cache as large as the document, so a 40-page document gets 40. A negative size
  // leaves the present value alone.
  if (priv->pageCacheSize == 0)
    pageCacheSize = numPages;
  else if (priv->pageCacheSize > 0)
    pageCacheSize = priv->pageCacheSize;
  // In this build mode a structure tree without kids is treated as no structure at all. It tests
  // the buildMode stored just above, and a raise while counting the kids is taken as an empty
  // tree.
  if ((flags & kQormDocStructured) && (buildMode & kQormBuildEmptyTreeUntagged)) {
    int32_t kids = 0;
    KelObj root = structTreeRoot;
    if (!inHostFrame([&] { kids = PDSTreeRootGetNumKids(root); })) kids = 0;
    if (kids == 0) {
      flags &= ~kQormDocStructured;
      structTreeRoot = kelNull();
    }
  }
  if (priv->generateSpans) flags |= kQormDocGenerateSpans;
  if (priv->copyContainerFlags) flags |= kQormDocMCRefFlags;
  if (priv->includeArtifacts) flags |= kQormDocSelectArtifacts;
  if (priv->backgroundBuild) flags |= kQormDocBackground;
  if (priv->cabinet) {
    BTCabinet* src = priv->cabinet;
    BTCabinet* dup = nullptr;
    // In a frame of its own: a raise must not jump over this record.
    hostThrowing([&] { dup = BTCabinetDup(src); });
    // The old cabinet is destroyed only after the duplicate has been made, so a failed copy leaves
    // the record as it was.
    if (cabinet) {
      BTCabinet* old = cabinet;
      inHostFrame([&] { BTCabinetDestroy(old); });
    }
    cabinet = dup;
  }
}

// ---- scratch documents -----------------------------------------------------

CQORMKelDoc::CQORMKelDoc(KelDoc* kelDoc) {
  // A given document is only borrowed: just m_kelDoc is set, and the destructor closes nothing but
  // what m_pdDoc holds.
  if (kelDoc) {
    m_kelDoc = kelDoc;
    return;
  }
  PDDoc* made = nullptr;
  KelDoc* kd = nullptr;
  HostErrorCode code = 0;
  if (!inHostFrame([&] {
        made = PDDocCreate();
        kd = PDDocGetKelDoc(made);
      }, &code)) {
    // Creation can succeed and the second call still raise. As the constructor then throws, its
    // destructor won't run, so the new document is closed here.
    if (made) inHostFrame([&] { PDDocClose(made); });
    throw btraise_error(code);
  }
  m_pdDoc = made;
  m_kelDoc = kd;
}

CQORMKelDoc::~CQORMKelDoc() {
  PDDoc* doc = m_pdDoc;
  m_pdDoc = nullptr;
  if (doc) {
    // A raise while closing cannot be reported from here; it is swallowed.
    inHostFrame([&] {
      PDDocClearFlags(doc, 1);
      PDDocSetFlags(doc, 8);
      PDDocClose(doc);
    });
  }
}

// In an empty pool the beginning is also the end, so the cursor starts out at the end position.
QORMScratchDocManager::QORMScratchDocManager() : m_pool(new Pool) { m_cursor = m_pool->begin(); }

QORMScratchDocManager::~QORMScratchDocManager() {
  while (!m_pool->empty()) {
    CQORMKelDoc* doc = *m_pool->begin();
    // The entry leaves the pool before its document is deleted, so the pool never holds a dangling
    // pointer.
    m_pool->erase(m_pool->begin());
    delete doc;
  }
  delete m_pool;
}

// Each call must be paired with releaseScratchDoc. A wrapper for a given document is new each time
// and stays outside the pool, so it is never shared.
CQORMKelDoc* QORMScratchDocManager::acquireScratchDoc(KelDoc* kelDoc) {
  if (kelDoc) {
    CQORMKelDoc* doc = new CQORMKelDoc(kelDoc);
    doc->m_refCount = 1;
    return doc;
  }
  CQORMKelDoc* doc = nullptr;
  try {
    doc = new CQORMKelDoc(nullptr);
  } catch (...) {
    // Failure to create a document is not final: the pointer stays null and a pooled document is
    // shared instead.
    doc = nullptr;
  }
  if (doc) {
    try {
      m_pool->insert(doc);
    } catch (...) {
      delete doc;
      doc = nullptr;
    }
  }
  if (!doc) {
    // Sharing goes round the pool in turn. With documents A and B and the cursor at B, the first
    // call answers B and moves the cursor to the end, and the next one wraps to A. An empty pool
    // leaves nothing to share, and the call throws.
    if (m_cursor == m_pool->end()) m_cursor = m_pool->begin();
    if (m_cursor != m_pool->end()) {
      doc = *m_cursor;
      ++m_cursor;
    }
  }
  if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
  ++doc->m_refCount;
  return doc;
}

void QORMScratchDocManager::releaseScratchDoc(CQORMKelDoc* doc) {
  if (!doc) return;
  if (doc->m_refCount > 0) --doc->m_refCount;
  if (doc->m_refCount != 0) return;
  auto it = m_pool->find(doc);
  if (it != m_pool->end()) {
    bool atCursor = (it == m_cursor);
    auto next = m_pool->erase(it);
    // Erasing a set entry invalidates only iterators to that entry, so the cursor moves on only if
    // it stood there. Wrappers for given documents are not in the pool and are just deleted.
    if (atCursor) m_cursor = next;
  }
  delete doc;
}

// ---- scratch objects and back pointers --------------------------------------

OPAQUE_64_BITS KelManager::createObj(long type, bool indirect, void* value) {
  if (!value) return kelNull();
  KelDoc* doc = getCKelDoc();
  KelObj made = kelNull();
  // Strings are handled apart because the host hands out a byte copy that must be freed whether or
  // not the string is made. The error code is therefore kept and thrown after the free.
  if (type == 5) {
    BTText* text = static_cast<BTText*>(value);
    int32_t length = 0;
    char* bytes = nullptr;
    hostThrowing([&] { bytes = BTTextGetPDTextCopy(text, &length); });
    HostErrorCode code = 0;
    bool ok = inHostFrame([&] { made = KelNewString(doc, indirect, bytes ? bytes : "", bytes ? length : 0); }, &code);
    if (bytes) VSFree(bytes);
    if (!ok) throw btraise_error(code);
    return made;
  }
  hostThrowing([&] {
    switch (type) {
      case 1: made = KelNewInteger(doc, indirect, *static_cast<int32_t*>(value)); break;
      case 2: made = KelNewFixed(doc, indirect, *static_cast<BTFixed*>(value)); break;
      case 3: made = KelNewBoolean(doc, indirect, *static_cast<uint8_t*>(value) != 0); break;
      case 4: made = KelNewName(doc, indirect, *static_cast<uint16_t*>(value)); break;
      case 6: made = KelNewDict(doc, indirect, static_cast<int32_t>(*static_cast<uint32_t*>(value))); break;
      case 7: made = KelNewArray(doc, indirect, static_cast<int32_t>(*static_cast<uint32_t*>(value))); break;
      default: break;
    }
  });
  return made;
}

// Allowed only in scratch mode. The dictionary is indirect so that other objects can refer to it,
// while the subtype name is stored directly inside it.
OPAQUE_64_BITS KelManager::createElement(uint16_t type) {
  if (!m_scratchMode) QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
  uint32_t count = 3;
  KelObj dict = createObj(6, true, &count);
  KelObj name = createObj(4, false, &type);
  hostThrowing([&] { KelDictPut(dict, PDSSubtype_K, name); });
  return dict;
}

OPAQUE_64_BITS KelManager::createRoot(bool inDocument) {
  // Outside scratch mode a root can still be made, as long as it is not meant for the document
  // itself.
  if (!m_scratchMode && inDocument) QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
  uint32_t count = 3;
  KelObj dict = createObj(6, true, &count);
  uint16_t type = StructTreeRoot_K;
  KelObj name = createObj(4, false, &type);
  hostThrowing([&] { KelDictPut(dict, Type_K, name); });
  return dict;
}

OPAQUE_64_BITS KelManager::createOBJ() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
OPAQUE_64_BITS KelManager::createMCR() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
void KelManager::transferObj() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
void KelManager::discardObj() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

BackPtrManager::BackPtrManager(KelDoc*, OPAQUE_64_BITS& root, bool generate)
    : m_parentTree(kelNull()), m_generate(generate ? 1 : 0) {
  // A root that is not a dictionary leaves the parent tree null, and lookups then answer the null
  // object.
  if (kelType_THROW(root) == kKelDictType) m_parentTree = kelDictGet_THROW(root, ParentTree_K);
}

uint64_t BackPtrManager::getParentTree() {
  PDNumTree tree = {0, 0};
  KelObj pt = m_parentTree;
  hostThrowing([&] { tree = PDNumTreeFromDict(pt); });
  // The two halves of the tree handle are packed into one number, the first in the upper 32 bits:
  // halves 1 and 2 give 0x100000002. getEntryForContainer unpacks them the same way.
  return (static_cast<uint64_t>(tree.a) << 32) | tree.b;
}

// Reads an integer key from the owner and looks it up in the parent tree. An owner without such a
// key, or a document without a parent tree, gives the null object. A key the tree doesn't know
// means the two disagree, and that throws.
OPAQUE_64_BITS BackPtrManager::getEntryForContainer(OPAQUE_64_BITS owner, uint16_t key) {
  KelObj v = kelDictGet_THROW(owner, key);
  if (kelType_THROW(v) != kKelIntegerType || kelType_THROW(m_parentTree) == kKelNullType) return kelNull();
  int32_t k = 0;
  hostThrowing([&] { k = KelIntegerValue(v); });
  uint64_t t = getParentTree();
  PDNumTree tree = {static_cast<uint32_t>(t >> 32), static_cast<uint32_t>(t)};
  KelObj entry = kelNull();
  uint16_t found = 0;
  hostThrowing([&] { found = PDNumTreeGet(tree, k, &entry); });
  if (!found) QormThrow(kDom_SYNTAX_ERR);
  return entry;
}

OPAQUE_64_BITS BackPtrManager::getParentArrayForContainer(OPAQUE_64_BITS owner) {
  KelObj e = getEntryForContainer(owner, StructParents_K);
  return kelType_THROW(e) == kKelArrayType ? e : kelNull();
}

// Drops the running number, so the next generateMCID call for this owner counts again from the
// length of its parent array.
void BackPtrManager::resetForContentStream(OPAQUE_64_BITS owner) { m_last.erase(owner); }

long BackPtrManager::generateMCID(OPAQUE_64_BITS owner, void* container) {
  // Without numbering the container keeps the MCID it has (-1 for none).
  if (!m_generate) return container ? PDSMCGetMCID_THROW(static_cast<PDEContainer*>(container)) : -1;
  auto it = m_last.find(owner);
  if (it != m_last.end()) {
    long m = it->second + 1;
    it->second = m;
    return m;
  }
  // The parent array has one entry per MCID, so its length is the first unused number. With 5
  // entries the first call answers 5 and the following ones 6 and 7; without an array, numbering
  // starts at 0. The map keeps the last number given out.
  KelObj a = getParentArrayForContainer(owner);
  long n = kelType_THROW(a) == kKelArrayType ? kelArrayLength_THROW(a) : 0;
  m_last[owner] = n;
  return n;
}

// ---- object references --------------------------------------------------------

namespace {
struct StoreData {
  COBJRManager::Store* store;
};

// The page of an object reference; bare calls, raises leave as raises.
long _OBJRGetPageNum_RAISE(KelObj objr, KelObj element) {
  KelObj page = KelDictGet(objr, PDSPage_K);
  // The reference's own page entry comes first, and the element's page stands in when it has none.
  // If neither is a dictionary, the function raises.
  if (KelObjGetType(page) != kKelDictType) page = KelDictGet(element, PDSPage_K);
  if (KelObjGetType(page) == kKelDictType) return PDPageNumFromKelObj(page);
  hostRaise(kHostErrNoPage);
}

// Called from within a host enumeration, which a C++ exception must not cross, so failures become
// a false result. The store keeps sets, so an object referenced twice from one page appears once.
bool _OBJRStoreInsert(COBJRManager::Store& store, long page, KelObj obj) {
  try {
    store[page].insert(obj);
    return true;
  } catch (...) {
    return false;
  }
}

// Called for each value in the parent tree. Values that are not structure elements, such as the
// arrays of parents kept for pages, are skipped and the walk goes on.
bool miEnumNumTreeProc(KelObj, KelObj value, void* data) {
  auto* d = static_cast<StoreData*>(data);
  bool keepGoing = true;
  if (!d) return true;
  if (KelObjGetType(value) != kKelDictType) return true;
  if (!KelDictKnown(value, PDSSubtype_K) || !KelDictKnown(value, Parent_K)) return true;
  int32_t n = PDSElementGetNumKids(value);
  for (int32_t i = 0; i < n; ++i) {
    BTAtom kind = kNullAtom;
    KelObj target = KelNewNull();
    if (!inHostFrame([&] { kind = PDSElementGetKid(value, i, &target, nullptr, nullptr); })) {
      // The remaining kids of this element are still read, but the false answer then ends the
      // enumeration.
      keepGoing = false;
      continue;
    }
    if (kind != static_cast<BTAtom>(OBJR_K)) continue;
    // The direct kid is the OBJR dictionary itself.
    KelObj k = KelDictGet(value, PDSKids_K);
    // The kids entry is an array when there are several, and may be the single kid itself when
    // there is one.
    KelObj kid = KelObjGetType(k) == kKelArrayType ? KelArrayGet(k, i) : k;
    if (KelObjGetType(kid) != kKelDictType) continue;
    KelObj type = KelDictGet(kid, Type_K);
    if (KelObjGetType(type) != kKelNameType || KelNameValue(type) != static_cast<BTAtom>(OBJR_K)) continue;
    long page = _OBJRGetPageNum_RAISE(kid, value);
    // The store keeps the referenced object, as its readers expect.
    if (page >= 0) _OBJRStoreInsert(*d->store, page, target);
  }
  return keepGoing;
}
}  // namespace

// Fills the store once, at construction. A raise during the walk becomes an exception, so the
// object then doesn't come into being. A document without a structure root or parent tree gives an
// empty store.
COBJRManager::COBJRManager(PDDoc* doc) : m_doc(doc) {
  StoreData data{&m_store};
  hostThrowing([&] {
    KelObj root = KelNewNull();
    if (PDDocGetStructTreeRoot(doc, &root)) {
      KelObj pt = KelDictGet(root, ParentTree_K);
      if (KelObjGetType(pt) == kKelDictType) {
        PDNumTree tree = PDNumTreeFromDict(pt);
        PDNumTreeEnum(tree, miEnumNumTreeProc, &data);
      }
    }
  });
}

void COBJRManager::getOBJRListForPage(long page, ObjSet& out) {
  auto it = m_store.find(page);
  // The list is replaced when the page has entries and left untouched when it has none, so the
  // caller should pass an empty one.
  if (it != m_store.end()) out = it->second;
}

// ---- annotation manager ---------------------------------------------------------

CAnnotManager* CAnnotManager::s_manager = nullptr;

// The single instance is made on first use; after termManager the next call makes a new one.
CAnnotManager* CAnnotManager::getManager() {
  if (!s_manager) s_manager = new CAnnotManager;
  return s_manager;
}

void CAnnotManager::termManager() {
  delete s_manager;
  s_manager = nullptr;
}

CAnnotManager::~CAnnotManager() { dropIndex(); }

void CAnnotManager::dropIndex() {
  // The nodes nobody claimed are freed with the index.
  while (!m_index.empty()) {
    auto it = m_index.begin();
    NodeList nodes;
    // Each list is taken out and its entry erased before the nodes are freed, so the index never
    // points to a freed node.
    nodes.swap(it->second);
    m_index.erase(it);
    for (QORMNode* n : nodes) QORMNode::freeNode(n);
  }
}

void CAnnotManager::forgetDocument(QORMDocument* doc) {
  // The index covers one document at a time, so a call for another one changes nothing. A first
  // page of -1 marks that no range is indexed.
  if (m_doc != doc) return;
  dropIndex();
  m_doc = nullptr;
  m_first = m_last = -1;
}

namespace {
bool enumAnnotsProc(KelObj annot, KelObj companion, int32_t index, void* data) {
  auto* mgr = static_cast<CAnnotManager*>(data);
  if (!mgr) return true;
  KelObj dict = PDAnnotGetKelObj(annot);
  KelObj element = PDSAnnotGetStructElem(companion);
  // Annotations without a structure element have no key in the index and are passed over.
  if (KelObjGetType(dict) != kKelDictType || KelObjGetType(element) != kKelDictType) return true;
  if (mgr->m_proc) {
    // The hook gets the annotation and its structure element.
    mgr->m_proc(annot, element, index, mgr->m_procData);
    return true;
  }
  if (!mgr->m_doc) return true;
  HostErrorCode code = 0;
  try {
    QORMNode* node = mgr->m_doc->createKelObj(Annot_K, dict, kQormKelAnnot);
    static_cast<QORMKelNode*>(node)->setPageNum(mgr->m_current);
    // The index owns the node only if the mapping succeeded; otherwise the node is freed at once.
    if (!mgr->addMapping(element, *node)) QORMNode::freeNode(node);
  } catch (...) {
    code = QormCurrentExceptionHostCode();
  }
  // The host code is raised once the handler has ended. An exception without a host code is
  // dropped, and the walk continues with the next annotation.
  if (code) hostRaise(code);
  return true;
}
}  // namespace

bool CAnnotManager::addMapping(OPAQUE_64_BITS element, QORMNode& node) {
  try {
    m_index[element].push_back(&node);
    return true;
  } catch (...) {
    return false;
  }
}

// A page that can't be acquired throws, but a raise during the walk is swallowed, so the page is
// released in that case too.
void CAnnotManager::processPage(long page) {
  PDDoc* pdDoc = m_doc ? static_cast<PDDoc*>(*m_doc) : nullptr;
  m_current = page;
  PDPage* pg = nullptr;
  HostErrorCode code = 0;
  if (!inHostFrame([&] { pg = PDDocAcquirePage(pdDoc, static_cast<int32_t>(page)); }, &code))
    throw btraise_error(code);
  // A raise inside the walk keeps what was indexed before it.
  inHostFrame([&] { CTPageEnumAnnots(pg, enumAnnotsProc, this); });
  inHostFrame([&] { PDPageRelease(pg); });
}

void CAnnotManager::process(QORMDocument& doc, PDPageRange range) {
  if (!m_proc) {
    // A range inside the indexed one needs no new walk. With pages 0 to 9 indexed, 3 to 5 returns
    // at once, while 8 to 12 drops the index and builds it for 8 to 12 alone. Nodes already
    // claimed through getAnnots are not made again by the early return.
    if (m_first != -1 && m_doc == &doc && m_first <= range.first && range.last <= m_last) return;
    dropIndex();
    m_doc = &doc;
    for (long p = range.first; p <= range.last; ++p) processPage(p);
    m_first = range.first;
    m_last = range.last;
    return;
  }
  // A walk for a hook always runs and leaves the index and its range alone.
  QORMDocument* saved = m_doc;
  m_doc = &doc;
  try {
    for (long p = range.first; p <= range.last; ++p) processPage(p);
  } catch (...) {
    m_doc = saved;
    throw;
  }
  m_doc = saved;
}

// With remove set, the nodes become the caller's to free and the element is forgotten. Without it
// the caller gets a copy of the list while the index keeps the nodes and frees them later. An
// unknown element leaves the list unchanged.
void CAnnotManager::getAnnots(OPAQUE_64_BITS element, NodeList& out, bool remove) {
  auto it = m_index.find(element);
  if (it == m_index.end()) return;
  if (remove) {
    out.swap(it->second);
    m_index.erase(it);
  } else {
    out = it->second;
  }
}

// ---- identifier keys ---------------------------------------------------------------

std::string QormStringFromBTText(const BTText* text) {
  if (!text) return std::string();
  int32_t length = 0;
  char* bytes = nullptr;
  hostThrowing([&] { bytes = BTTextGetPDTextCopy(text, &length); });
  if (!bytes) return std::string();
  std::string key;
  try {
    // The length is passed along because the text may hold zero bytes, as 16-bit text does, and a
    // plain C string copy would stop at the first one. A negative length gives an empty key.
    key.assign(bytes, static_cast<size_t>(length > 0 ? length : 0));
  } catch (...) {
    // The host's copy is freed on this path as well, since growing the string can throw.
    VSFree(bytes);
    throw;
  }
  VSFree(bytes);
  return key;
}
