// The document node: construction, teardown, element-tree loading,
// identifiers and node factories.
#include "dom/QormDocument.h"
#include "content/QormContent.h"
#include "content/SpanSrvGlue.h"
#include "dom/QormErrors.h"
#include "dom/QormFragment.h"
#include "dom/QormKel.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "foundation/CMemoryHelper.h"
#include "foundation/CKelDoc.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/miAtoms.h"
#include "hft/BTExtra.h"
#include "hft/PDModel.h"
#include "hft/PDSRead.h"
#include "dom/QormTraversal.h"
#include "foundation/FixedGeo.h"
#include "tasks/QormDocumentExtras.h"
#include "tasks/QormPage.h"
#include "tasks/QormPageManager.h"

namespace {
// A host failure and an absent map look the same to the caller: both give kelNull(). The
// constructor can therefore build its maps without a special case for a damaged tree root.
KelObj readRootMap(KelObj root, bool classMap) {
  KelObj out = kelNull();
  uint16_t found = 0;
  if (!inHostFrame([&] { found = classMap ? PDSTreeRootGetClassMap(root, &out) : PDSTreeRootGetRoleMap(root, &out); }))
    return kelNull();
  return found ? out : kelNull();
}

// A type that cannot be read becomes kNullAtom, so the caller still makes an element for the
// object instead of losing it.
BTAtom elementType_SAFE(KelObj element) {
  BTAtom t = kNullAtom;
  if (!inHostFrame([&] { t = PDSElementGetType(element); })) return kNullAtom;
  return t;
}

// A kid of the structure tree root is a structure element when it is a
// dictionary whose /Type, if any, is /StructElem; anything else is no kid.
bool isStructElemKid_THROW(KelObj kid) {
  if (kelType_THROW(kid) != kKelDictType) return false;
  if (!kelDictGetIfKnown_THROW(kid, Type_K)) return true;
  // The object's type is tested before its name is read, so a /Type that holds, say, a string or a
  // number rejects the kid.
  KelObj t = kelDictGet_THROW(kid, Type_K);
  return kelType_THROW(t) == kKelNameType && kelName_THROW(t) == static_cast<BTAtom>(StructElem_K);
}
}  // namespace

// C++ does not run the destructor of an object whose constructor throws, so the catch block calls
// teardown() itself to release what construct() had made so far.
QORMDocument::QORMDocument(QormDocStateRec& state, bool registered)
    : QORMNodeBranch(DocumentName_K, true), m_state(state), m_registered(registered ? 1 : 0) {
  // The document is its own owner document.
  m_ownerDoc = this;
  m_pageRange[0] = 0;
  try {
    construct();
  } catch (...) {
    teardown();
    throw;
  }
}

// The three indexes must exist before createRootElement(), which files the root in them. The index
// methods return silently on a null map, so a later allocation would leave the root unknown to
// admitsKid() without any error.
void QORMDocument::construct() {
  m_idIndex = new std::map<std::string, QORMElement*>;
  m_objIndex = new std::unordered_multimap<uint64_t, QORMElement*>;
  m_treeIndex = new std::unordered_map<uint64_t, QORMElement*>;
  m_server = AcquireDOMServer();
  QORMElement* root = createRootElement();
  // Says who owns root when something raises. Before appendChild() succeeds the catch block frees
  // it; afterwards it is a kid of the document and teardown() lets it go through flushKids().
  // Freeing it in both places would be a double release.
  bool appended = false;
  try {
    // The bits are cleared once here, so later tests of m_state.flags, such as the choice of task
    // in getDocumentElement(), treat a document built without tags as unstructured.
    if (!(m_state.buildMode & kQormBuildUseTags)) m_state.flags &= ~(kQormDocStructured | kQormDocTagged);
    if (m_state.flags & kQormDocStructured) {
      KelObj roleObj = readRootMap(m_state.structTreeRoot, false);
      KelObj classObj = readRootMap(m_state.structTreeRoot, true);
      if (m_state.readOnly) {
        m_classMap = new QORMROClassMap(classObj, this);
        m_roleMap = new QORMRoleMap(roleObj, true);
      } else {
        m_classMap = new QORMLiveClassMap(classObj, this);
        m_roleMap = new QORMRoleMap(roleObj, false);
      }
    } else {
      m_roleMap = new QORMRoleMap();
      // With the placeholder status loadStructRootKids() does not read the structure tree but
      // makes one Part per page. The root then stands for an object made by the KelManager.
      root->setStatus(kQormElemPlaceholder, true);
      root->setStructElem(getKelManager()->createRoot(true));
    }
    QormSuspendGuard guard;
    appendChild(root);
    appended = true;
    // A catalog that cannot be read gives the root no language.
    try {
      KelObj lang = kelNull();
      PDDoc* pd = m_state.pdDoc;
      hostThrowing([&] { lang = KelDictGet(KelDocGetRoot(PDDocGetKelDoc(pd)), Lang_K); });
      // A catalog without a language, or with one that is not a string, leaves the root without
      // the attribute.
      if (kelType_THROW(lang) == kKelStringType) {
        QORMAttr* attr = createAttribute(Lang_K, kNullAtom);
        try {
          // The attribute belongs to this block until setAttributeNode() has taken it, hence the
          // release on a raise. A btraise_error thrown on from here ends in the outer handler and
          // the document is still built; other exceptions end the construction.
          attr->setKelObj(lang);
          root->setAttributeNode(*attr);
        } catch (...) {
          QORMNode::freeNode(attr);
          throw;
        }
      }
    } catch (const btraise_error&) {
    }
    // -1 marks a rotation not read yet; getRotateForPageNum() fills the entries on demand. A page
    // count of zero or less gives an empty cache.
    m_rotations.assign(m_state.numPages > 0 ? m_state.numPages : 0, -1);
    // The range includes its last page: 10 pages give 0 to 9, and an empty document gives 0 to -1.
    m_pageRange[1] = m_state.numPages - 1;
  } catch (...) {
    if (!appended) QORMNode::freeNode(root);
    throw;
  }
}

QORMDocument::~QORMDocument() { teardown(); }

// Runs from the destructor and also from a constructor that failed part way, so a member may still
// be null here. Pointers are reset as they are deleted, because the node releases further down can
// still call back into this object.
void QORMDocument::teardown() {
  // A running build's engines use the pages: they go before the pages do.
  m_task = SmartPointer<QORMTask>();
  m_forwarder = SmartPointer<ForwardingCycleConsumer>();
  m_completion = SmartPointer<FunctorBase>();
  // Page nodes and their content trees go first, while the server's factory
  // still takes their nodes back.
  delete m_pageManager;
  m_pageManager = nullptr;
  delete m_roleMap;
  m_roleMap = nullptr;
  delete m_classMap;
  m_classMap = nullptr;
  // The pointer manager was built over the KelManager's document, so it goes before
  // releaseKelManager() gives that document back.
  delete m_ptrManager;
  m_ptrManager = nullptr;
  delete m_objrManager;
  m_objrManager = nullptr;
  m_fontMap = SmartPointer<QORMFontPropMap>();
  m_styleCache = SmartPointer<QORMStyleCache>();
  QormDeleteTextAccess(m_wordAccess);
  m_wordAccess = nullptr;
  QormDeleteTextAccess(m_rawAccess);
  m_rawAccess = nullptr;
  CWordFinderGuardian::clearWordFinder();
  // Unclaimed annotation nodes of this document go with it.
  if (CAnnotManager::s_manager) CAnnotManager::s_manager->forgetDocument(this);
  releaseKelManager();
  CMemoryHelper::term();
  m_rotations.clear();
  // From here on unindexElement() and unindexElementObject() leave the maps alone. The flag has to
  // be set before the kids are flushed, since m_idIndex is deleted first and the other two maps
  // are about to go as a whole.
  m_closing = 1;
  delete m_idIndex;
  m_idIndex = nullptr;
  // The mark has to be read before flushKids(), as it stands for the reap list as it was before
  // this document's kids were let go.
  QORMNode* mark = QORMNode::s_reapHead;
  flushKids();
  QORMNode::drainReaped(mark);
  // Whatever outlives the document (held by a client, or under a node that
  // is) must not reach back into it.
  while (QORMNode* node = m_nodes) {
    // The loop reads m_nodes afresh on each turn and relies on this call to take the node off that
    // list; otherwise it would not end.
    node->setOwnerDocument(nullptr);
    if (node->getNodeType() == kQormElementNode) {
      auto* e = static_cast<QORMElement*>(node);
      // The maps these flags refer to are deleted just below. Cleared flags keep a surviving
      // element from claiming entries that no longer exist.
      e->m_objIndexed = 0;
      e->m_inTree = 0;
    }
  }
  delete m_objIndex;
  m_objIndex = nullptr;
  delete m_treeIndex;
  m_treeIndex = nullptr;
}

// Made on first use, then kept until releaseKelManager(). Callers borrow the pointer.
KelManager* QORMDocument::getKelManager() {
  if (m_kelManager) return m_kelManager;
  QORMServer* server = m_server ? m_server : AcquireDOMServer();
  // The document node is always read-only, so the manager always works on a
  // scratch document and never on the client's.
  CQORMKelDoc* scratch = server->acquireScratchDoc(nullptr);
  // Until the KelManager exists, nobody else would return the scratch document, so a failed
  // construction gives it back here.
  try {
    m_kelManager = new KelManager(scratch, true);
  } catch (...) {
    server->releaseScratchDoc(scratch);
    throw;
  }
  return m_kelManager;
}

// The member is cleared first, so a call arriving during the release finds no half-dead manager.
// The scratch document is read from the manager before the delete, and goes back only if the
// server still exists.
void QORMDocument::releaseKelManager() {
  if (!m_kelManager) return;
  KelManager* mgr = m_kelManager;
  m_kelManager = nullptr;
  if (mgr->m_scratch && QORMServer::s_server) QORMServer::s_server->releaseScratchDoc(mgr->m_scratch);
  delete mgr;
}

// Made on first use. releaseDomPage() deletes the manager when the last page goes, so the pointer
// should be fetched anew and not kept across a page release.
BackPtrManager* QORMDocument::getPtrManager() {
  if (!m_ptrManager) {
    KelManager* km = getKelManager();
    // Numbered in both access modes, so that no two containers share an MCID.
    m_ptrManager = new BackPtrManager(km->getCKelDoc(), m_state.structTreeRoot, true);
  }
  return m_ptrManager;
}

// The first task of a document fixes its provider for the document's life.
SmartPointer<ConfigurableCycleProvider> QORMDocument::getProvider() {
  if (m_provider) return m_provider;
  // Without a server the provider stays empty, and the next call asks again.
  if (QORMServer::s_server) {
    SmartPointer<ConfigurableCycleProvider> provider =
        QORMServer::s_server->getProvider((m_state.flags & kQormDocBackground) != 0);
    if (provider != m_provider) m_provider = provider;
  }
  return m_provider;
}

bool QORMDocument::domPageCallback() {
  finish(getFirstChild());
  return true;
}

// Completion of the tasks started by getDocumentElement() and getDomPages(). On success the root
// is the result. After a failure or a cancel the partly filled root is removed and freed, and the
// result is null, so getFirstChild() then finds no root.
bool QORMDocument::cleanUpCallback() {
  QORMNode* root = getFirstChild();
  if (m_status != kQormCommandFailed && m_status != kQormCommandCancelled) {
    finish(root);
    return true;
  }
  if (root) {
    {
      QormSuspendGuard guard;
      removeChild(root);
    }
    QORMNode::freeNode(root);
  }
  finish(nullptr);
  return true;
}

COBJRManager* QORMDocument::getOBJRManager() {
  if (!m_objrManager) m_objrManager = new COBJRManager(m_state.pdDoc);
  return m_objrManager;
}

// ---- element tree ------------------------------------------------------------

QORMElement* QORMDocument::getDocumentElement() {
  QORMNode* root = getFirstChild();
  if (m_runnerState != kQormRunnerIdle && m_runnerState != kQormRunnerFinished) QormThrow(kDom_INVALID_STATE_ERR);
  if (!root) return nullptr;
  if (!root->needToLoadKids()) return static_cast<QORMElement*>(root);
  if (!(m_state.flags & kQormDocBackground)) return static_cast<QORMElement*>(root);
  // No access loads the kids while the task fills the root.
  static_cast<QORMNodeBranch*>(root)->setNeedToLoadKids(false);
  try {
    SmartPointer<QORMTask> task;
    // A document with usable tags is filled from its structure tree, another one page by page.
    if ((m_state.flags & kQormDocStructured) && (m_state.buildMode & kQormBuildUseTags))
      task = SmartPointer<QORMTask>(new QORMDocumentDocTask(*this));
    else
      task = SmartPointer<QORMTask>(new QORMDocumentPageTask(*this));
    SmartPointer<FunctorBase> completion(new ClassFunctor<QORMDocument>(&QORMDocument::cleanUpCallback, this));
    runTask(task, getProvider(), completion, true, m_state.cabinet);
  } catch (...) {
    // Nothing started: the next call tries again.
    if (runnerAvailable() && root == getFirstChild() && !root->hasChildNodes())
      static_cast<QORMNodeBranch*>(root)->setNeedToLoadKids(true);
    throw;
  }
  // The first child is asked for again instead of returning root: if the task has already ended in
  // failure, cleanUpCallback() has freed root and this gives null.
  return static_cast<QORMElement*>(getFirstChild());
}

// The caller owns the returned root until it has appended it. The tree root object is set before
// the two index calls because both derive their key from the object the element stands for.
QORMElement* QORMDocument::createRootElement() {
  QORMElement* root = new QORMElement(StructTreeRoot_K, kelNull());
  root->setOwnerDocument(this);
  root->setOrigin(kQormOriginRoot);
  root->setReadOnly(true);
  root->setFromPDSTreeRoot(m_state.structTreeRoot);
  root->setNeedToLoadKids(true);
  try {
    indexElementObject(root);
    enterElementTree(root);
  } catch (...) {
    QORMNode::freeNode(root);
    throw;
  }
  return root;
}

// Unlike createRootElement(), this enters the root in neither index and asks for no loading of
// kids. Without an object the root stands for kelNull().
QORMElement* QORMDocument::createPageRootElement(bool withObject) {
  KelObj obj = withObject ? getKelManager()->createRoot(false) : kelNull();
  QORMElement* root = new QORMElement(StructTreeRoot_K, obj);
  root->setOwnerDocument(this);
  root->setOrigin(kQormOriginRoot);
  root->setReadOnly(true);
  return root;
}

void QORMDocument::loadStructRootKids(OPAQUE_64_BITS& rootObject, QORMElement& root) {
  // Cleared before the kids are touched, so that an access to them made from here does not call
  // for the same load again.
  root.setNeedToLoadKids(false);
  QormSuspendGuard guard;
  if (root.hasChildNodes() || root.origin() != kQormOriginRoot) return;
  if (root.status() & kQormElemPlaceholder) {
    // Three pages give Parts with positions 0, 1 and 2. The position serves as the page number
    // when loadPlaceHolder() later fills the Part, so these kids cost no page reading now.
    for (int32_t p = 0; p < m_state.numPages; ++p) {
      QORMElement* e = createElement(Part_K, false);
      e->setNeedToLoadKids(true);
      e->setPos(p);
      e->setStatus(kQormElemPlaceholder, true);
      try {
        root.appendChild(e);
      } catch (...) {
        QORMNode::freeNode(e);
        throw;
      }
    }
    return;
  }
  int32_t n = 0;
  KelObj ro = rootObject;
  // If the host cannot count the kids, the root simply stays empty.
  if (!inHostFrame([&] { n = PDSTreeRootGetNumKids(ro); })) n = 0;
  for (int32_t i = 0; i < n; ++i) {
    QORMElement* e = nullptr;
    try {
      KelObj kid = kelNull();
      hostThrowing([&] { PDSTreeRootGetKid(ro, i, &kid); });
      // A kid that names the tree root itself would repeat the whole tree.
      if (kid == ro || !isStructElemKid_THROW(kid) || !admitsKid(kid, root)) continue;
      e = createElement(elementType_SAFE(kid), kid);
    } catch (const btraise_error&) {
      // A kid that cannot be read costs nothing but itself.
      continue;
    }
    try {
      // The element enters the tree index before the next kid is read, and admitsKid() relies on
      // that. With the kids A, B, A the third entry finds A in the index and is skipped, so a
      // repeated reference does not load twice.
      enterElementTree(e);
      root.appendChild(e);
    } catch (...) {
      QORMNode::freeNode(e);
      throw;
    }
    // The next level is left to the first access. With kQormDocEagerKids that access is made at
    // once, through getFirstChild().
    e->setNeedToLoadKids(true);
    if (m_state.flags & kQormDocEagerKids) e->getFirstChild();
  }
}

// Fills a page's Part, made by loadStructRootKids(), with the structure of that page. An element
// of another origin, one whose kids are not to be loaded, or one that has lost its placeholder
// status is left as it is.
void QORMDocument::loadPlaceHolder(QORMElement& element) {
  if (element.origin() != kQormOriginStructElem || !element.needToLoadKids() ||
      !(element.status() & kQormElemPlaceholder))
    return;
  QORMPage* page = getDomPage(element.pos(), nullptr);
  // In the background this may only start the page's build and give null.
  QORMNode* pageRoot = page->getStructure(true, false);
  if (pageRoot) {
    QormSuspendGuard guard;
    element.appendChild(pageRoot);
    // The page gives up its hold, since the content now belongs to the element. Appending a
    // fragment moves its kids and leaves the fragment itself empty, so that shell is freed; a root
    // of another kind has become a kid and must live on.
    QORMNode* released = page->releasePageRoot();
    if (released && released->getNodeType() == kQormFragmentNode) QORMNode::freeNode(released);
  }
  if (page->rootKind() == kQormRootInferred) element.setFlags(element.getFlags() | kQormNodeInferred);
  element.setStatus(kQormElemPlaceholder, false);
}

// Adds annotation nodes to the element as kids if the build mode asks for them. A page of -1 means
// the whole document: with 10 pages the range runs from 0 to 9, while page 4 gives 4 to 4.
void QORMDocument::loadUnstructuredAnnots(QORMDocument& document, QORMElement& element, long page) {
  if (!(document.m_state.buildMode & kQormBuildAnnots)) return;
  QormSuspendGuard guard;
  PDPageRange range = page == -1 ? PDPageRange{0, document.m_state.numPages - 1, -3}
                                 : PDPageRange{static_cast<int32_t>(page), static_cast<int32_t>(page), -3};
  CAnnotManager* mgr = CAnnotManager::getManager();
  mgr->process(document, range);
  CAnnotManager::NodeList list;
  mgr->getAnnots(static_cast<OPAQUE_64_BITS>(element), list, true);
  while (!list.empty()) {
    QORMNode* n = list.front();
    // The node leaves the list before it is appended, so after a raise the handler can free it and
    // then the rest of the list without releasing one node twice.
    list.pop_front();
    try {
      element.appendChild(n);
    } catch (...) {
      QORMNode::freeNode(n);
      for (QORMNode* rest : list) QORMNode::freeNode(rest);
      throw;
    }
  }
}

// Gives null for an unknown identifier and also once teardown() has dropped the index.
QORMElement* QORMDocument::getElementById(const BTText* id) {
  if (!m_idIndex) return nullptr;
  std::string key = QormStringFromBTText(id);
  auto it = m_idIndex->find(key);
  return it == m_idIndex->end() ? nullptr : it->second;
}

void QORMDocument::indexElementById(const std::string& id, QORMElement* element) {
  if (!m_idIndex || !element) return;
  // The element keeps its own copy of the key, by which unindexElement() later finds the entry.
  if (!element->m_idKey) element->m_idKey = new std::string(id);
  // emplace() does not replace an existing entry, so when two elements share an identifier the one
  // indexed first is the one getElementById() finds.
  m_idIndex->emplace(id, element);
}

void QORMDocument::unindexElement(QORMElement* element) {
  if (m_closing || !m_idIndex || !element->m_idKey) return;
  auto it = m_idIndex->find(*element->m_idKey);
  // An element with a duplicate identifier carries a key whose entry belongs to another element.
  // Comparing the pointers keeps its removal from erasing that other entry.
  if (it != m_idIndex->end() && it->second == element) m_idIndex->erase(it);
}

// Files the element under its object's key. The map is a multimap because several elements may
// stand for one object. The key is stored in the element too, so the entry can be found again
// without asking for the object.
void QORMDocument::indexElementObject(QORMElement* element) {
  if (!m_objIndex || element->m_objIndexed) return;
  KelObj obj = static_cast<OPAQUE_64_BITS>(*element);
  m_objIndex->emplace(kelObjKey(obj), element);
  element->m_objKey = kelObjKey(obj);
  element->m_objIndexed = 1;
}

void QORMDocument::unindexElementObject(QORMElement* element) {
  // A closing document drops both indexes whole once its nodes are gone:
  // erasing them entry by entry first is work for nothing.
  if (m_closing) {
    element->m_inTree = 0;
    element->m_objIndexed = 0;
    return;
  }
  if (element->m_inTree && m_treeIndex) {
    // The tree index holds one element per key, the first to enter, so the entry is erased only if
    // it is this element's own.
    auto it = m_treeIndex->find(element->m_objKey);
    if (it != m_treeIndex->end() && it->second == element) m_treeIndex->erase(it);
  }
  element->m_inTree = 0;
  if (!m_objIndex || !element->m_objIndexed) return;
  // Elements over the same object share the key; the walk erases this element's entry and leaves
  // the others.
  auto range = m_objIndex->equal_range(element->m_objKey);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == element) {
      m_objIndex->erase(it);
      break;
    }
  }
  element->m_objIndexed = 0;
}

// Tells whether the element or one of its ancestors already stands for the object, in which case a
// kid for it would close a cycle. Looking up the few elements filed under the object's key and
// testing those for ancestry avoids comparing objects all the way up to the root.
bool QORMDocument::objectOnAncestorPath(const OPAQUE_64_BITS& obj, QORMElement& element) {
  if (static_cast<OPAQUE_64_BITS>(element) == obj) return true;
  if (!m_objIndex) return false;
  auto range = m_objIndex->equal_range(kelObjKey(obj));
  for (auto it = range.first; it != range.second; ++it) {
    QORMElement* other = it->second;
    if (other == &element || element.nodeIsAncestor(other)) return true;
  }
  return false;
}

bool QORMDocument::inElementTree(const OPAQUE_64_BITS& obj) const {
  return m_treeIndex && m_treeIndex->count(kelObjKey(obj)) != 0;
}

void QORMDocument::enterElementTree(QORMElement* element) {
  if (!m_treeIndex || element->m_inTree) return;
  KelObj obj = static_cast<OPAQUE_64_BITS>(*element);
  // An element without an object is marked as part of the tree but gets no entry. Otherwise such
  // elements would share one key, and the first would block the rest.
  if (obj != kelNull()) m_treeIndex->emplace(kelObjKey(obj), element);
  element->m_objKey = kelObjKey(obj);
  element->m_inTree = 1;
}

// Two rules apply. Below an element of the tree an object is admitted once in the whole document.
// Elsewhere an object is refused only on its own ancestor path, so two separate branches may both
// show it while a cycle still ends.
bool QORMDocument::admitsKid(const OPAQUE_64_BITS& obj, QORMElement& element) {
  // In the element tree the reference loaded first keeps the object; the
  // path to the root is part of that tree.
  if (element.m_inTree) return !inElementTree(obj);
  return !objectOnAncestorPath(obj, element);
}

void QORMDocument::resolvePDPointer(const BTText*) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

// kNullAtom stands both for a type without a mapping and for a document without a role map.
uint16_t QORMDocument::roleMapToStdName(uint16_t type) const {
  if (!m_roleMap) return kNullAtom;
  uint16_t out = kNullAtom;
  if (!m_roleMap->getQuelbStdType(type, out)) return kNullAtom;
  return out;
}

// Makes an existing element stand for another object, taking over that object's type as its name.
// The steps depend on their order: pending attributes are loaded while the old object is still in
// place.
void QORMDocument::cloakNodeForSelection(QORMElement& element, const OPAQUE_64_BITS& structElem) {
  // The attributes still to be made are those of the object it stood for.
  element.loadPendingAttributes();
  // The old object's entries go before the new object comes in, so neither index keeps finding
  // this element under something it no longer stands for.
  unindexElementObject(&element);
  element.setStructElem(structElem);
  QORMNode::overRideName(element, elementType_SAFE(structElem));
  element.setOrigin(kQormOriginStructElem);
}

void QORMDocument::resetContainingObj(const OPAQUE_64_BITS& stream) { getPtrManager()->resetForContentStream(stream); }

// ---- factories -------------------------------------------------------------------

QORMElement* QORMDocument::createElement(uint16_t type, bool withObject) {
  KelObj obj = withObject ? getKelManager()->createElement(type) : kelNull();
  QORMElement* e = new QORMElement(type, obj);
  e->setOwnerDocument(this);
  e->setOrigin(kQormOriginStructElem);
  e->setReadOnly(m_readOnly != 0);
  return e;
}

// Makes an element over an existing object. The element is not entered in the element tree here;
// loadStructRootKids() and readKid() do that where it applies. An object that is not a dictionary
// gets a bare element with neither attributes nor an index entry from this method.
QORMElement* QORMDocument::createElement(uint16_t type, const OPAQUE_64_BITS& structElem) {
  QORMElement* e = new QORMElement(type, structElem);
  e->setOwnerDocument(this);
  e->setOrigin(kQormOriginStructElem);
  try {
    if (kelType_THROW(structElem) == kKelDictType) {
      if (kelDictGetIfKnown_THROW(structElem, PDSSubtype_K)) {
        QormSuspendGuard guard;
        e->setFromPDSElement(structElem);
      } else {
        // No type, so no attributes; the element still stands for its object.
        indexElementObject(e);
      }
    }
  } catch (...) {
    QORMNode::freeNode(e);
    throw;
  }
  return e;
}

QORMAttr* QORMDocument::createAttribute(uint16_t name, uint16_t owner) {
  QORMAttr* a = new QORMAttr(name, owner);
  a->setOwnerDocument(this);
  return a;
}

QORMNode* QORMDocument::createMCRef(long mcid, OPAQUE_64_BITS stream, OPAQUE_64_BITS streamOwner, long page) {
  QORMMCRef* r = new QORMMCRef(mcid, stream, streamOwner, page);
  r->setOwnerDocument(this);
  r->setOrigin(kQormOriginMCRef);
  return r;
}

QORMNode* QORMDocument::createKelObj(uint16_t name, const OPAQUE_64_BITS& object, int32_t type) {
  QORMKelNode* n = new QORMKelNode(name, object, static_cast<QormKelType>(type));
  n->setOwnerDocument(this);
  n->setOrigin(kQormOriginKelObj);
  return n;
}

QORMFragment* QORMDocument::createDocumentFragment() {
  auto* f = new QORMFragment();
  f->setOwnerDocument(this);
  f->setReadOnly(m_readOnly != 0);
  return f;
}

SmartPointer<QORMFontPropMap> QORMDocument::getFontMap() {
  if (!m_fontMap) m_fontMap = SmartPointer<QORMFontPropMap>(new QORMFontPropMap());
  return m_fontMap;
}

// The cache is stored in the member only after its default style is set. If that step raises, the
// member stays empty and the next call starts over.
SmartPointer<QORMStyleCache>& QORMDocument::styleCache() {
  if (!m_styleCache) {
    SmartPointer<QORMStyleCache> made(new QORMStyleCache());
    QormTextStyleRec none{};
    none.size = sizeof none;
    made->setDefaultStyle(none);
    m_styleCache = made;
  }
  return m_styleCache;
}

// One object serves the whole document and is reset for each request. A pointer from an earlier
// call is therefore the same object and now carries the new settings.
CWordAccess* QORMDocument::getWordAccessControl(bool inferred, uint32_t textFlags, CTWordAccessProc callback,
                                                void* clientData) {
  PDDoc* pd = m_state.pdDoc;
  uint16_t hasOC = 0;
  // Visibility is checked only if the host answers and reports optional content; a failed query
  // counts as none.
  bool checkVisibility = inHostFrame([&] { hasOC = PDDocHasOC(pd); }) && hasOC != 0;
  auto* sink = static_cast<CWordAccess*>(m_wordAccess);
  if (sink) {
    sink->reset(pd, inferred, checkVisibility, textFlags, callback, clientData);
  } else {
    sink = new CWordAccess(pd, inferred, checkVisibility, textFlags, callback, clientData);
    // Stored before the font map is attached, so teardown() deletes the object even if the next
    // line raises.
    m_wordAccess = sink;
    sink->useFontMap(getFontMap());
  }
  return sink;
}

// Same reuse as in getWordAccessControl(): a new request resets the object handed out before. Both
// share one font map.
CRawAccess* QORMDocument::getRawAccessControl(uint32_t textFlags) {
  PDDoc* pd = m_state.pdDoc;
  auto* sink = static_cast<CRawAccess*>(m_rawAccess);
  if (sink) {
    sink->reset(pd, textFlags);
  } else {
    sink = new CRawAccess(pd, textFlags);
    m_rawAccess = sink;
    sink->useFontMap(getFontMap());
  }
  return sink;
}

QORMNodeList* QORMDocument::getElementsByTagName(uint16_t tag) {
  QORMNode* root = getFirstChild();
  if (!root) return nullptr;
  return static_cast<QORMElement*>(root)->getElementsByTagName(tag);
}

QORMText* QORMDocument::createTextNode(BTText* text, bool adopt, uint16_t name, long page) {
  QORMText* t = QORMText::make(text, adopt, name, page);
  t->setOwnerDocument(this);
  t->setReadOnly(m_readOnly != 0);
  return t;
}

// Gives a text node holding the words of the range, or null when there is no range or it starts
// beyond the page's last word.
QORMWordText* QORMDocument::createWordyTextNode(QormWordRangeRec* range) {
  if (!range) return nullptr;
  auto param = static_cast<int16_t>(m_state.wordFinderParam);
  QORMWordText* t = new QORMWordText(DOMTextSelection_K, range->pageNum, 2, param);
  t->setOwnerDocument(this);
  try {
    CWordFinder* finder = CWordFinderGuardian::acquireWordFinder(m_state.pdDoc, 2, param, true);
    long count = finder->numWords(range->pageNum);
    uint32_t n = count < 0 ? 0 : static_cast<uint32_t>(count);
    // The clamp is written back into the caller's record. On a page of 10 words a range of 8 to 20
    // becomes 8 to 9, while 12 to 20 gives null. On a page without words the next test holds for
    // any start, so the wrapped value of n - 1 is not used.
    if (range->lastWord >= n) range->lastWord = n - 1;
    if (range->firstWord >= n) {
      QORMNode::freeNode(t);
      return nullptr;
    }
    // The range holds its last word.
    for (uint64_t i = range->firstWord; i <= range->lastWord; ++i) {
      long k = static_cast<long>(i);
      t->addText(finder->nthWord(k, range->pageNum), finder->nthStyle(k, range->pageNum), static_cast<unsigned long>(i));
    }
  } catch (...) {
    QORMNode::freeNode(t);
    throw;
  }
  t->setReadOnly(m_readOnly != 0);
  return t;
}

QORMWordText* QORMDocument::createWordyTextNode(uint16_t name, long page, uint16_t param1, int16_t param2) {
  QORMWordText* t = new QORMWordText(name, page, param1, param2);
  t->setOwnerDocument(this);
  t->setReadOnly(true);
  return t;
}

QORMPage* QORMDocument::createBlankPage(long page) { return getPageManager()->getBlankPage(page); }

QORMImplementation* QORMDocument::getImplementation() { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMNode* QORMDocument::createComment(BTText*, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMNode* QORMDocument::createCDATASection(BTText*, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMNode* QORMDocument::createProcessingInstruction(BTText*, BTText*, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMNode* QORMDocument::createEntityReference(BTText*, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }
QORMNode* QORMDocument::importNode(QORMNode&, bool) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

// freeElement() resets the pointer it is given, but here that is the local copy; the caller's own
// pointer keeps its old value and must not be used again.
void QORMDocument::freeContentNode(QORMNode* node) {
  QORMCntElement* c = static_cast<QORMCntElement*>(node);
  freeElement(c);
}

// -1 means the container has no number yet. The fresh number is written into the container, so a
// second call for it returns the same one; a container that already has 7 just gives 7.
long QORMDocument::createPDSMC(PDEContainer* container, OPAQUE_64_BITS stream) {
  int32_t mcid = PDSMCGetMCID_THROW(container);
  if (mcid != -1) return mcid;
  long fresh = getPtrManager()->generateMCID(stream, container);
  CKelDoc kd(getCKelDoc());
  PDSMCSetMCID_THROW(container, static_cast<int32_t>(fresh), &kd);
  return fresh;
}

namespace {
template <class Node>
Node* owned(QORMDocument* doc, Node* node) {
  node->setOwnerDocument(doc);
  // Without optional content the host is never asked.
  if (!(doc->state().flags & kQormDocHasOC)) node->setVisibility(true);
  return node;
}

// A document without a server of its own falls back on the shared one.
QORMContentFactoryMixInterface& serverFactory(QORMServer* server) {
  return server ? *server : *AcquireDOMServer();
}
}  // namespace

// The content factories below follow one pattern: the server makes the node, and owned() ties it
// to this document. Such a node goes back through freeElement(), not through a plain delete, as
// long as the document has a server.
QORMCntText* QORMDocument::createText(PDEText* text) { return owned(this, serverFactory(m_server).createText(text)); }
QORMCntTextItem* QORMDocument::createTextItem(PDETextItem* item, PDEText* text, long run) {
  return owned(this, serverFactory(m_server).createTextItem(item, text, run));
}
QORMCntElement* QORMDocument::createElement(PDEElement* element) {
  return owned(this, serverFactory(m_server).createElement(element));
}
QORMCntXObjectImage* QORMDocument::createImage(PDEImage* image) {
  return owned(this, serverFactory(m_server).createImage(image));
}
QORMCntXObjectForm* QORMDocument::createForm(PDEForm* form) {
  return owned(this, serverFactory(m_server).createForm(form));
}
QORMCntContainer* QORMDocument::createContainer(PDEContainer* container) {
  return owned(this, serverFactory(m_server).createContainer(container));
}
QORMCntPath* QORMDocument::createPath(PDEPath* path) { return owned(this, serverFactory(m_server).createPath(path)); }

void QORMDocument::freeElement(QORMCntElement*& node) {
  if (m_server) {
    m_server->freeElement(node);
  } else {
    delete node;
    node = nullptr;
  }
}

// ---- pages ---------------------------------------------------------------------------

QORMPageManager* QORMDocument::getPageManager() {
  if (!m_pageManager) {
    // A positive cache size sets the limit, otherwise the page count does: size 0 with 12 pages
    // allows 12. If both are zero or less, the limit is 0.
    int32_t limit = m_state.pageCacheSize > 0 ? m_state.pageCacheSize : m_state.numPages;
    m_pageManager = new QORMPageManager(*this, static_cast<uint32_t>(limit > 0 ? limit : 0));
  }
  return m_pageManager;
}

QORMPage* QORMDocument::getDomPage(long page, BTFixedRect* clip) { return getPageManager()->getPage(page, clip); }

QORMNodeList* QORMDocument::getAllPages() { return getPageManager()->getPages(); }

void QORMDocument::setPageContents(QORMPage& page, QORMCntPage* content) {
  getPageManager()->setPageContents(page, content);
}

void QORMDocument::getOBJRListForPage(long page, COBJRManager::ObjSet& out) {
  getOBJRManager()->getOBJRListForPage(page, out);
}

// Gives a root holding the pages from first to last, both included. A root already built for the
// same range is returned as it is; for another range it is emptied and refilled, and a root of
// another kind is replaced. While a task is running the result is null.
QORMElement* QORMDocument::getDomPages(PDPageRange range) {
  // As an unsigned number a last page of -1 becomes 4294967295, so the single comparison refuses
  // negative values as well as those past the end.
  if (range.first < 0 || static_cast<uint32_t>(range.last) >= static_cast<uint32_t>(m_state.numPages))
    QormThrow(kDom_INVALID_PARAMETER_ERR);
  if (!runnerAvailable()) return nullptr;
  QORMNode* first = getFirstChild();
  QORMElement* root = first && first->getNodeType() == kQormElementNode ? static_cast<QORMElement*>(first) : nullptr;
  bool rebuild = true;
  if (first) {
    QormSuspendGuard guard;
    if (root && (root->status() & kQormElemPageRange)) {
      if (m_pageRange[0] == range.first && m_pageRange[1] == range.last) {
        rebuild = false;
      } else {
        // Each kid goes with its last holder: a page still holds its root.
        while (QORMNode* kid = root->getFirstChild()) {
          root->removeChild(kid);
          QORMNode::freeNode(kid);
        }
      }
    } else {
      removeChild(first);
      QORMNode::freeNode(first);
      root = nullptr;
    }
  }
  if (!rebuild) return root;
  QormSuspendGuard guard;
  // The range is recorded before the pages are built. It counts as an answer only while the root
  // carries kQormElemPageRange, which the handler at the end clears after a failure.
  m_pageRange[0] = range.first;
  m_pageRange[1] = range.last;
  try {
    if (!root) {
      root = createRootElement();
      try {
        if (!(m_state.flags & kQormDocStructured)) root->setStructElem(getKelManager()->createRoot(true));
      } catch (...) {
        QORMNode::freeNode(root);
        throw;
      }
      root->setStatus(kQormElemPlaceholder, true);
      root->setStatus(kQormElemPageRange, true);
      try {
        appendChild(root);
      } catch (...) {
        QORMNode::freeNode(root);
        throw;
      }
    }
    // The kids come from the loop or the task below. With the flag still set, an access to the
    // root would load the kids of the whole document instead.
    root->setNeedToLoadKids(false);
    if (m_state.flags & kQormDocBackground) {
      SmartPointer<QORMTask> task(new QORMDocumentPageTask(*this));
      SmartPointer<FunctorBase> completion(new ClassFunctor<QORMDocument>(&QORMDocument::cleanUpCallback, this));
      runTask(task, getProvider(), completion, true, m_state.cabinet);
      // Read again, because a task that has already failed has had its root removed by
      // cleanUpCallback().
      return static_cast<QORMElement*>(getFirstChild());
    }
    for (int32_t p = range.first; p <= range.last; ++p) {
      QORMPage* page = getDomPage(p, nullptr);
      QORMNode* pageRoot = page->getStructure(true, true);
      if (!pageRoot) continue;
      if (pageRoot->getNodeType() == kQormFragmentNode) {
        // Appending a fragment moves its kids under the root. The empty fragment is then taken
        // from its page and freed, so nothing is left for two holders to share.
        root->appendChild(pageRoot);
        QORMNode::freeNode(page->releasePageRoot());
        continue;
      }
      root->appendChild(pageRoot);
      // The page keeps its root while the tree holds it too. The extra count stands for the second
      // holder, so the freeNode() that empties this root for another range does not destroy a node
      // the page still uses.
      ++pageRoot->m_refCount;
    }
  } catch (...) {
    // A half-built root is no answer for this range: the next call rebuilds.
    if (root) root->setStatus(kQormElemPageRange, false);
    throw;
  }
  return root;
}

namespace {
// Appends node to the hit list once per quad of its that passes, making the
// list on the first hit.
template <class Hit>
QORMNodeList* findNodes(QORMDocument& doc, long page, Hit hit) {
  // A page outside the document gives null, the same answer as a search without hits.
  if (page < 0 || page >= doc.state().numPages) return nullptr;
  QORMElement* root = doc.getDocumentElement();
  if (!root) return nullptr;
  QORMNodeList* list = nullptr;
  try {
    QORMNodeIterator it(root, nullptr, kQormShowKelObj | kQormShowMCRef, false);
    while (QORMNode* node = it.nextNode()) {
      // The page is compared first, which spares the nodes of other pages the work of computing
      // quads.
      if (node->getPageNum() != page) continue;
      QuadVector quads;
      node->getQuads(quads, page);
      for (const BTFixedQuad& q : quads) {
        BTFixedRect r;
        // The test works on the upright rectangle around the quad. A diamond with the corners
        // (0,5), (5,0), (10,5) and (5,10) is tested as the square from 0 to 10, so the point (1,1)
        // hits although it lies outside the diamond.
        FixedQuadToEnclosingRect(q, r);
        if (!hit(r)) continue;
        if (!list) list = new QORMNodeList(true);
        list->m_nodes.push_back(node);
      }
    }
  } catch (...) {
    delete list;
    throw;
  }
  return list;
}
}  // namespace

QORMNodeList* QORMDocument::findNodesAtRect(BTFixedRect& rect, long page) {
  return findNodes(*this, page, [&](const BTFixedRect& r) { BTFixedRect common;
    return FixedRectIntersect(rect, r, common);
  });
}

QORMNodeList* QORMDocument::findNodesAtPoint(BTFixedPoint& point, long page) {
  return findNodes(*this, page, [&](const BTFixedRect& r) { return FixedPointInFixedRect(point, r, 0); });
}

// When the last page goes, the page manager and the pointer manager go with it. Both getters make
// a new one on demand, so pointers to either must not be kept across this call.
void QORMDocument::releaseDomPage(QORMPage* page, bool contentOnly) {
  if (!m_pageManager) return;
  m_pageManager->releasePage(page, contentOnly);
  if (m_pageManager->getNumPages() != 0) return;
  delete m_pageManager;
  m_pageManager = nullptr;
  delete m_ptrManager;
  m_ptrManager = nullptr;
  // The scratch document stays: nodes of this model still stand over its
  // objects. It goes with the document.
}

QORMCntPage* QORMDocument::getPageContents(QORMPage& page) {
  QORMCntPage* content = getPageManager()->getPageContents(page);
  if (content) content->setOwnerDocument(this);
  return content;
}

// Answers from the cache where it can. A page number outside the cache is still put to the host,
// but its answer is not stored.
int16_t QORMDocument::getRotateForPageNum(long page) {
  bool cached = page >= 0 && static_cast<size_t>(page) < m_rotations.size();
  if (cached && m_rotations[page] != -1) return static_cast<int16_t>(m_rotations[page]);
  int16_t rotation = 0;
  PDDoc* pd = m_state.pdDoc;
  PDPage* pg = nullptr;
  if (inHostFrame([&] { pg = PDDocAcquirePage(pd, static_cast<int32_t>(page)); }) && pg) {
    // The release below runs whether or not this read succeeds, so an acquired page is always
    // given back.
    if (!inHostFrame([&] { rotation = PDPageGetRotate(pg); })) rotation = 0;
    inHostFrame([&] { PDPageRelease(pg); });
  }
  // A rotation that could not be read is stored as 0 too, so the host is not asked again for that
  // page.
  if (cached) m_rotations[page] = rotation;
  return rotation;
}

// ---- one level of kids from the structure tree -------------------------------------------

namespace {
// The node for kid i of an element, or null when the entry is no kid or
// the kid is not loaded here. A raise means kid i cannot be read.
QORMNode* readKid(QORMElement& element, QORMDocument& doc, KelObj obj, int32_t i) {
  BTAtom kind = kNullAtom;
  KelObj kid = kelNull();
  int32_t mcid = -1;
  KelObj owner = kelNull();
  hostThrowing([&] { kind = PDSElementGetKidEx(obj, i, &kid, &mcid, nullptr, &owner); });
  if (kind == static_cast<BTAtom>(StructElem_K)) {
    // An object the tree holds already (this element, an ancestor, or a kid
    // listed before) gets no second node: cycles end and shared kids load once.
    if (!doc.admitsKid(kid, element)) return nullptr;
    QORMElement* e = doc.createElement(elementType_SAFE(kid), kid);
    // Membership in the tree passes from parent to kid. Below an element outside the tree the kids
    // stay outside as well, and admitsKid() judges them by their ancestor path alone.
    if (element.m_inTree) {
      try {
        doc.enterElementTree(e);
      } catch (...) {
        QORMNode::freeNode(e);
        throw;
      }
    }
    return e;
  }
  if (kind == static_cast<BTAtom>(MC_K)) {
    // The entry itself is needed here because a marked-content kid may be a bare number or a
    // dictionary. A bare number cannot name a stream or its owner, so both stay kelNull() for it.
    CKelObj direct = PDSElementGetDirectKid_THROW(obj, i);
    bool isDict = direct.getType() == kKelDictType;
    // A reference without a number refers to nothing.
    if (isDict && kelType_THROW(kelDictGet_THROW(direct, MCID_K)) != kKelIntegerType) return nullptr;
    long mc = PDSMCRGetMCID_THROW(direct);
    KelObj pageObj = kelNull();
    PDSMCRGetPage_THROW(direct, obj, &pageObj);
    KelObj stream = isDict ? kelDictGet_THROW(direct, Stream_K) : kelNull();
    KelObj streamOwner = isDict ? kelDictGet_THROW(direct, StreamOwn_K) : kelNull();
    // Spans and container flags are applied where the reference is placed.
    return doc.createMCRef(mc, stream, streamOwner, PDPageNumFromKelObj_SAFE(pageObj));
  }
  if (kind == static_cast<BTAtom>(OBJR_K)) {
    QormKelType type = kQormKelUnknown;
    uint16_t name = QORMKelAnnotHelper::getNameAndType(kid, element.getStdName(), type);
    long pageNum = OBJRGetPageNum_SAFE(PDSElementGetDirectKid_THROW(obj, i), obj);
    // The reference names no page. An annotation dictionary with a page entry supplies it instead;
    // other objects keep -1.
    if (pageNum == -1) {
      // An annotation's own page.
      KelObj t = kelType_THROW(kid) == kKelDictType ? kelDictGet_THROW(kid, Type_K) : kelNull();
      if (kelType_THROW(t) == kKelNameType && kelName_THROW(t) == static_cast<BTAtom>(Annot_K) &&
          kelDictGetIfKnown_THROW(kid, Page_K))
        pageNum = PDPageNumFromKelObj_SAFE(kelDictGet_THROW(kid, Page_K));
    }
    QORMKelNode* kn = static_cast<QORMKelNode*>(doc.createKelObj(name, kid, type));
    kn->setPageNum(pageNum);
    return kn;
  }
  // An entry of another kind gives no node, and addToStruct() goes on with the next one.
  return nullptr;
}
}  // namespace

namespace {
// A reference as the configuration wants it: split into automatic spans, or
// carrying its container's flags.
QORMNode* withContentOf(QORMElement& element, QORMDocument& doc, QORMNode* ref, int32_t count) {
  // Takes over ref: after a raise it has been freed here, so the caller must not free it again.
  // The result may be ref itself, another node in its place, or null. Splitting into spans takes
  // precedence over copying flags.
  uint32_t flags = doc.state().flags;
  if (flags & kQormDocGenerateSpans) {
    bool replaced = false;
    uint16_t type = element.getStdName();
    // An element whose type maps to no standard name is described by its own node name.
    if (type == kNullAtom) type = element.getNodeName();
    QORMNode* node = nullptr;
    try {
      node = QormNodeGenerateSpans_THROW(ref, element, type, count, replaced);
    } catch (...) {
      QORMNode::freeNode(ref);
      throw;
    }
    // The spans stand in for the reference, which now has no holder and is freed. If nothing was
    // replaced, ref must be left alone.
    if (replaced) QORMNode::freeNode(ref);
    return node;
  }
  if (flags & kQormDocMCRefFlags) {
    try {
      if (QORMNode* c = static_cast<QORMMCRef*>(ref)->getContainer()) ref->setFlags(c->getFlags());
    } catch (...) {
      QORMNode::freeNode(ref);
      throw;
    }
  }
  return ref;
}
}  // namespace

// Reads one level of kids, in order, and then the annotations. With a pending list, element kids
// are queued there for the caller to read further; with null they are marked to load on first
// access.
void QORMDocumentDocEngine::addToStruct(QORMElement& element, QORMDocument& doc, dom_list<QORMNode*>* pending) {
  KelObj obj = static_cast<OPAQUE_64_BITS>(element);
  int32_t count = 0;
  // A count that fails leaves the element without structure kids, but the annotations below are
  // still added.
  if (!inHostFrame([&] { count = PDSElementGetNumKids(obj); })) count = 0;
  QormSuspendGuard guard;
  try {
    for (int32_t i = 0; i < count; ++i) {
      QORMNode* node = nullptr;
      try {
        node = readKid(element, doc, obj, i);
      } catch (const btraise_error&) {
        // Kid i cannot be read: it alone is lost, its siblings load.
        continue;
      }
      if (!node) continue;
      // This step lies outside the inner handler, so a raise from it is not confined to kid i but
      // ends the whole level.
      if (node->getNodeType() == kQormMCRefNode) node = withContentOf(element, doc, node, count);
      if (!node) continue;
      // An element kid is read further breadth first in the background, else
      // on first access.
      bool queued = false;
      try {
        if (node->getNodeType() == kQormElementNode) {
          if (pending) {
            // Queued before the append, so a failure to grow the list strikes while the node still
            // has no parent. If the append then raises, pop_back() removes exactly this node, the
            // last one added, and no freed pointer stays in the list.
            pending->push_back(node);
            queued = true;
          } else {
            static_cast<QORMElement*>(node)->setNeedToLoadKids(true);
          }
        }
        element.appendChild(node);
      } catch (...) {
        if (queued) pending->pop_back();
        // A node that already has a parent belongs to the tree and is released with it; one
        // without a parent would be lost if it were not freed here.
        if (!node->getParentNode()) QORMNode::freeNode(node);
        throw;
      }
      // The fragment's kids have moved under the element, and the empty shell is left over.
      if (node->getNodeType() == kQormFragmentNode) QORMNode::freeNode(node);
    }
    QORMDocument::loadUnstructuredAnnots(doc, element, -1);
  } catch (...) {
    // Loaded lazily, nothing half done: the kids made so far go, and the next
    // access tries again. In the background the kids read so far stay.
    if (!pending) element.flushKids();
    throw;
  }
}
