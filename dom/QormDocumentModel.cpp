// The document node: construction, teardown, element-tree loading,
// identifiers and node factories.
#include "dom/QormDocument.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "foundation/CMemoryHelper.h"
#include "foundation/miAtoms.h"
#include "hft/BTExtra.h"
#include "hft/PDModel.h"
#include "hft/PDSRead.h"

namespace {
KelObj readRootMap(KelObj root, bool classMap) {
  KelObj out = kelNull();
  uint16_t found = 0;
  if (!inHostFrame([&] { found = classMap ? PDSTreeRootGetClassMap(root, &out) : PDSTreeRootGetRoleMap(root, &out); }))
    return kelNull();
  return found ? out : kelNull();
}

BTAtom elementType_SAFE(KelObj element) {
  BTAtom t = kNullAtom;
  if (!inHostFrame([&] { t = PDSElementGetType(element); })) return kNullAtom;
  return t;
}
}  // namespace

QORMDocument::QORMDocument(QormDocStateRec& state, bool registered)
    : QORMNodeBranch(DocumentName_K, true), m_state(state), m_registered(registered ? 1 : 0) {
  m_ownerDoc = this;
  m_pageRange[0] = 0;
  try {
    construct();
  } catch (...) {
    teardown();
    throw;
  }
}

void QORMDocument::construct() {
  m_idIndex = new std::map<std::string, QORMElement*>;
  m_objIndex = new std::unordered_multimap<uint64_t, QORMElement*>;
  m_server = AcquireDOMServer();
  QORMElement* root = createRootElement();
  bool appended = false;
  try {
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
      if (kelType_THROW(lang) == kKelStringType) {
        QORMAttr* attr = createAttribute(Lang_K, kNullAtom);
        try {
          attr->setKelObj(lang);
          root->setAttributeNode(*attr);
        } catch (...) {
          QORMNode::freeNode(attr);
          throw;
        }
      }
    } catch (const btraise_error&) {
    }
    m_rotations.assign(m_state.numPages > 0 ? m_state.numPages : 0, -1);
    m_pageRange[1] = m_state.numPages - 1;
  } catch (...) {
    if (!appended) QORMNode::freeNode(root);
    throw;
  }
}

QORMDocument::~QORMDocument() { teardown(); }

void QORMDocument::teardown() {
  delete m_roleMap;
  m_roleMap = nullptr;
  delete m_classMap;
  m_classMap = nullptr;
  delete m_ptrManager;
  m_ptrManager = nullptr;
  delete m_objrManager;
  m_objrManager = nullptr;
  CWordFinderGuardian::clearWordFinder();
  // Unclaimed annotation nodes of this document go with it.
  if (CAnnotManager::s_manager) CAnnotManager::s_manager->forgetDocument(this);
  releaseKelManager();
  CMemoryHelper::term();
  m_rotations.clear();
  m_closing = 1;
  delete m_idIndex;
  m_idIndex = nullptr;
  QORMNode* mark = QORMNode::s_reapHead;
  flushKids();
  QORMNode::drainReaped(mark);
  if (m_objIndex) {
    // Elements that outlive the document must not reach back into it.
    for (auto& entry : *m_objIndex) {
      entry.second->m_objIndexed = 0;
      entry.second->setOwnerDocument(nullptr);
    }
    delete m_objIndex;
    m_objIndex = nullptr;
  }
}

KelManager* QORMDocument::getKelManager() {
  if (m_kelManager) return m_kelManager;
  QORMServer* server = m_server ? m_server : AcquireDOMServer();
  // The document node is always read-only, so the manager always works on a
  // scratch document and never on the client's.
  CQORMKelDoc* scratch = server->acquireScratchDoc(nullptr);
  try {
    m_kelManager = new KelManager(scratch, true);
  } catch (...) {
    server->releaseScratchDoc(scratch);
    throw;
  }
  return m_kelManager;
}

void QORMDocument::releaseKelManager() {
  if (!m_kelManager) return;
  KelManager* mgr = m_kelManager;
  m_kelManager = nullptr;
  if (mgr->m_scratch && QORMServer::s_server) QORMServer::s_server->releaseScratchDoc(mgr->m_scratch);
  delete mgr;
}

BackPtrManager* QORMDocument::getPtrManager() {
  if (!m_ptrManager) {
    KelManager* km = getKelManager();
    m_ptrManager = new BackPtrManager(km->getCKelDoc(), m_state.structTreeRoot, m_state.readOnly != 0);
  }
  return m_ptrManager;
}

// The first task of a document fixes its provider for the document's life.
SmartPointer<ConfigurableCycleProvider> QORMDocument::getProvider() {
  if (m_provider) return m_provider;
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
  // Building in the background needs the task machinery, not available here.
  if (m_state.flags & kQormDocBackground) QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
  return static_cast<QORMElement*>(root);
}

QORMElement* QORMDocument::createRootElement() {
  QORMElement* root = new QORMElement(StructTreeRoot_K, kelNull());
  root->setOwnerDocument(this);
  root->setOrigin(kQormOriginRoot);
  root->setReadOnly(true);
  root->setFromPDSTreeRoot(m_state.structTreeRoot);
  root->setNeedToLoadKids(true);
  try {
    indexElementObject(root);
  } catch (...) {
    QORMNode::freeNode(root);
    throw;
  }
  return root;
}

QORMElement* QORMDocument::createPageRootElement(bool withObject) {
  KelObj obj = withObject ? getKelManager()->createRoot(false) : kelNull();
  QORMElement* root = new QORMElement(StructTreeRoot_K, obj);
  root->setOwnerDocument(this);
  root->setOrigin(kQormOriginRoot);
  root->setReadOnly(true);
  return root;
}

void QORMDocument::loadStructRootKids(OPAQUE_64_BITS& rootObject, QORMElement& root) {
  root.setNeedToLoadKids(false);
  QormSuspendGuard guard;
  if (root.hasChildNodes() || root.origin() != kQormOriginRoot) return;
  if (root.status() & kQormElemPlaceholder) {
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
  if (!inHostFrame([&] { n = PDSTreeRootGetNumKids(ro); })) n = 0;
  for (int32_t i = 0; i < n; ++i) {
    KelObj kid = kelNull();
    hostThrowing([&] { PDSTreeRootGetKid(ro, i, &kid); });
    // A kid that names the tree root itself would repeat the whole tree.
    if (kid == ro) continue;
    QORMElement* e = createElement(elementType_SAFE(kid), kid);
    try {
      root.appendChild(e);
    } catch (...) {
      QORMNode::freeNode(e);
      throw;
    }
    e->setNeedToLoadKids(true);
    if (m_state.flags & kQormDocEagerKids) e->getFirstChild();
  }
}

void QORMDocument::loadPlaceHolder(QORMElement& element) {
  if (element.origin() != kQormOriginStructElem || !element.needToLoadKids() ||
      !(element.status() & kQormElemPlaceholder))
    return;
  // Page structure comes from the page nodes, which this build does not have.
  getDomPage(element.pos(), nullptr);
}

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

QORMElement* QORMDocument::getElementById(const BTText* id) {
  if (!m_idIndex) return nullptr;
  std::string key = QormStringFromBTText(id);
  auto it = m_idIndex->find(key);
  return it == m_idIndex->end() ? nullptr : it->second;
}

void QORMDocument::indexElementById(const std::string& id, QORMElement* element) {
  if (!m_idIndex || !element) return;
  if (!element->m_idKey) element->m_idKey = new std::string(id);
  m_idIndex->emplace(id, element);
}

void QORMDocument::unindexElement(QORMElement* element) {
  if (m_closing || !m_idIndex || !element->m_idKey) return;
  auto it = m_idIndex->find(*element->m_idKey);
  if (it != m_idIndex->end() && it->second == element) m_idIndex->erase(it);
}

void QORMDocument::indexElementObject(QORMElement* element) {
  if (!m_objIndex || element->m_objIndexed) return;
  KelObj obj = static_cast<OPAQUE_64_BITS>(*element);
  m_objIndex->emplace(kelObjKey(obj), element);
  element->m_objKey = kelObjKey(obj);
  element->m_objIndexed = 1;
}

void QORMDocument::unindexElementObject(QORMElement* element) {
  if (!m_objIndex || !element->m_objIndexed) return;
  auto range = m_objIndex->equal_range(element->m_objKey);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == element) {
      m_objIndex->erase(it);
      break;
    }
  }
  element->m_objIndexed = 0;
}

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

void QORMDocument::resolvePDPointer(const BTText*) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

uint16_t QORMDocument::roleMapToStdName(uint16_t type) const {
  if (!m_roleMap) return kNullAtom;
  uint16_t out = kNullAtom;
  if (!m_roleMap->getQuelbStdType(type, out)) return kNullAtom;
  return out;
}

void QORMDocument::cloakNodeForSelection(QORMElement& element, const OPAQUE_64_BITS& structElem) {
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

QORMElement* QORMDocument::createElement(uint16_t type, const OPAQUE_64_BITS& structElem) {
  QORMElement* e = new QORMElement(type, structElem);
  e->setOwnerDocument(this);
  e->setOrigin(kQormOriginStructElem);
  try {
    if (kelType_THROW(structElem) == kKelDictType && kelDictGetIfKnown_THROW(structElem, PDSSubtype_K)) {
      QormSuspendGuard guard;
      e->setFromPDSElement(structElem);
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

QORMNodeList* QORMDocument::getElementsByTagName(uint16_t tag) {
  QORMNode* root = getFirstChild();
  if (!root) return nullptr;
  return static_cast<QORMElement*>(root)->getElementsByTagName(tag);
}

void QORMDocument::freeContentNode(QORMNode* node) {
  if (m_server)
    m_server->freeElement(node);
  else
    delete node;
}

// ---- pages ---------------------------------------------------------------------------

QORMNode* QORMDocument::getDomPage(long, BTFixedRect*) { QormThrow(kDom_UNIMPLEMENTED_DOM_ERR); }

int16_t QORMDocument::getRotateForPageNum(long page) {
  bool cached = page >= 0 && static_cast<size_t>(page) < m_rotations.size();
  if (cached && m_rotations[page] != -1) return static_cast<int16_t>(m_rotations[page]);
  int16_t rotation = 0;
  PDDoc* pd = m_state.pdDoc;
  PDPage* pg = nullptr;
  if (inHostFrame([&] { pg = PDDocAcquirePage(pd, static_cast<int32_t>(page)); }) && pg) {
    if (!inHostFrame([&] { rotation = PDPageGetRotate(pg); })) rotation = 0;
    inHostFrame([&] { PDPageRelease(pg); });
  }
  if (cached) m_rotations[page] = rotation;
  return rotation;
}

// ---- one level of kids from the structure tree -------------------------------------------

void QORMDocumentDocEngine::addToStruct(QORMElement& element, QORMDocument& doc, dom_list<QORMNode*>* pending) {
  KelObj obj = static_cast<OPAQUE_64_BITS>(element);
  int32_t count = 0;
  if (!inHostFrame([&] { count = PDSElementGetNumKids(obj); })) count = 0;
  QormSuspendGuard guard;
  uint32_t flags = doc.state().flags;
  if (flags & (kQormDocGenerateSpans | kQormDocMCRefFlags)) {
    // Spans and container flags need page content: refuse before making anything.
    for (int32_t i = 0; i < count; ++i) {
      BTAtom kind = kNullAtom;
      KelObj kid = kelNull();
      hostThrowing([&] { kind = PDSElementGetKid(obj, i, &kid, nullptr, nullptr); });
      if (kind == static_cast<BTAtom>(MC_K)) QormThrow(kDom_UNIMPLEMENTED_DOM_ERR);
    }
  }
  try {
    for (int32_t i = 0; i < count; ++i) {
      BTAtom kind = kNullAtom;
      KelObj kid = kelNull();
      int32_t mcid = -1;
      KelObj owner = kelNull();
      hostThrowing([&] { kind = PDSElementGetKidEx(obj, i, &kid, &mcid, nullptr, &owner); });
      QORMNode* node = nullptr;
      if (kind == static_cast<BTAtom>(StructElem_K)) {
        // A kid that is this element or one of its ancestors would repeat the
        // path for ever: it gets no node.
        if (doc.objectOnAncestorPath(kid, element)) continue;
        BTAtom type = elementType_SAFE(kid);
        QORMElement* e = doc.createElement(type, kid);
        node = e;
        if (pending) {
          try {
            pending->push_back(e);
          } catch (...) {
            QORMNode::freeNode(e);
            throw;
          }
        } else {
          e->setNeedToLoadKids(true);
        }
      } else if (kind == static_cast<BTAtom>(MC_K)) {
        KelObj direct = kelNull();
        KelObj pageObj = kelNull();
        KelObj stream = kelNull();
        KelObj streamOwner = kelNull();
        long mc = -1;
        HostErrorCode code = 0;
        hostThrowing([&] {
          KelObj k = KelDictGet(obj, PDSKids_K);
          direct = KelObjGetType(k) == kKelArrayType ? KelArrayGet(k, i) : (i == 0 ? k : KelNewNull());
          int32_t t = KelObjGetType(direct);
          KelObj v = t == kKelDictType ? KelDictGet(direct, MCID_K) : direct;
          mc = KelIntegerValue(v);
          if (t == kKelDictType) {
            pageObj = KelDictGet(direct, PDSPage_K);
            stream = KelDictGet(direct, Stream_K);
            streamOwner = KelDictGet(direct, StreamOwn_K);
          } else if (t == kKelIntegerType) {
            pageObj = KelDictGet(obj, PDSPage_K);
          }
          if (KelObjGetType(pageObj) != kKelDictType) code = kHostErrNoPage;
        });
        if (code) throw btraise_error(code);
        int32_t pageNum = -1;
        if (!inHostFrame([&] { pageNum = PDPageNumFromKelObj(pageObj); })) pageNum = -1;
        node = doc.createMCRef(mc, stream, streamOwner, pageNum);
      } else if (kind == static_cast<BTAtom>(OBJR_K)) {
        QormKelType type = kQormKelUnknown;
        uint16_t name = QORMKelAnnotHelper::getNameAndType(kid, element.getStdName(), type);
        long pageNum = -1;
        hostThrowing([&] {
          KelObj k = KelDictGet(obj, PDSKids_K);
          KelObj objr = KelObjGetType(k) == kKelArrayType ? KelArrayGet(k, i) : (i == 0 ? k : KelNewNull());
          KelObj pg = KelObjGetType(objr) == kKelDictType ? KelDictGet(objr, PDSPage_K) : KelNewNull();
          if (KelObjGetType(pg) != kKelDictType) pg = KelDictGet(obj, PDSPage_K);
          if (KelObjGetType(pg) == kKelDictType) pageNum = PDPageNumFromKelObj(pg);
        });
        if (pageNum == -1) {
          // An annotation's own page.
          KelObj t = kelType_THROW(kid) == kKelDictType ? kelDictGet_THROW(kid, Type_K) : kelNull();
          if (kelType_THROW(t) == kKelNameType && kelName_THROW(t) == static_cast<BTAtom>(Annot_K) &&
              kelDictGetIfKnown_THROW(kid, Page_K)) {
            KelObj p = kelDictGet_THROW(kid, Page_K);
            if (!inHostFrame([&] { pageNum = PDPageNumFromKelObj(p); })) pageNum = -1;
          }
        }
        QORMKelNode* kn = static_cast<QORMKelNode*>(doc.createKelObj(name, kid, type));
        kn->setPageNum(pageNum);
        node = kn;
      }
      if (!node) continue;
      try {
        element.appendChild(node);
      } catch (...) {
        if (!node->getParentNode()) QORMNode::freeNode(node);
        throw;
      }
      if (node->getNodeType() == kQormFragmentNode) QORMNode::freeNode(node);
    }
    QORMDocument::loadUnstructuredAnnots(doc, element, -1);
  } catch (...) {
    // Nothing half done: the kids made so far go, and the next access tries again.
    element.flushKids();
    throw;
  }
}
