/*
 * Builds trees of document structure for a page, a table, an element or a text range, either from
 * existing tags or through the StructLib component. For inference, a selection object serves as
 * client data: the component calls back to create elements, look them up by KelObj in the
 * selection's map and append kids, attributes and marked content. Runs go in one call, or by
 * cookie in the order set up, step, then terminate or abandon. A finished tree carries its owner,
 * a selection or a model, as user data on its top node. ReleaseSelection_THROW reads that entry to
 * free the owner, so the entry must be in place before a tree is handed out.
 */
#include "tasks/QormBVHFT.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include "content/QormContent.h"
#include "content/QormTextSelect.h"
#include "content/SpanSrvGlue.h"
#include "dom/QormDocument.h"
#include "dom/QormElement.h"
#include "dom/QormErrors.h"
#include "dom/QormException.h"
#include "dom/QormKel.h"
#include "dom/QormMaps.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "dom/QormTraversal.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/HostFrame.h"
#include "foundation/miAtoms.h"
#include "hft/Core.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "tasks/QormPage.h"
#include "tasks/QormPageManager.h"
#include "tasks/QormSro.h"
#include "tasks/TableCleaner.h"

namespace {
CLazyAtom kAutoStructAtom("AutoStruct");

// The selections registered on one model under "DOMTextSelection".
struct SelectionList : public CmiAlloc {
  // The pointers are used for deletion as well as lookup: docWillClose deletes each entry, while
  // unlisten only erases its own.
  std::vector<QORMSelection*, CmiAllocator<QORMSelection*>> items;
};

// Both records are handed to setUserData by address, so they need static storage. The first goes
// with a SelectionList on a model, the second with a single selection on a node; the handler must
// match what the data pointer really is.
QormUserDataHandlerRec gDocWillClose{sizeof(QormUserDataHandlerRec), &QORMSelection::docWillClose};
QormUserDataHandlerRec gNodeWillUpdate{sizeof(QormUserDataHandlerRec), &QORMSelection::nodeWillUpdate};

KelObj pageObjectOf(PDDoc* pdDoc, long pageNum) {
  // Stays null if the page call fails before assigning; hostThrowing lets the failure leave this
  // function as an exception, unlike the flag helpers below.
  KelObj obj = kelNull();
  CSmartPDPage page(pdDoc, static_cast<int32_t>(pageNum));
  hostThrowing([&] { obj = PDPageGetKelObj(page); });
  return obj;
}

uint32_t docFlags(PDDoc* pdDoc) {
  uint32_t flags = 0;
  inHostFrame([&] { flags = PDDocGetFlags(pdDoc); });
  return flags;
}

// Inference sets bit 0x1 of the flag word by its edits; a bit that was
// clear before goes back, with every other bit that changed.
void restoreDocFlags(PDDoc* pdDoc, uint32_t saved) {
  // The XOR mask holds the bits that differ. With saved 0x4 and now 0x5 the mask is 0x1, and
  // clearing it gives 0x4 again. If saved already had 0x1, nothing is touched, because the
  // document counted as changed before the run.
  uint32_t now = docFlags(pdDoc);
  if ((now & 0x1) && !(saved & 0x1)) inHostFrame([&] { PDDocClearFlags(pdDoc, now ^ saved); });
}

QORMSelection* selectionOf(void* data) { return static_cast<QORMSelection*>(data); }

// Attaches the selection to a root with kids, so that freeing the root
// destroys it, and finishes the inferred tree.
void finishInferred(QORMSelection* selection, QORMNode* root) {
  // Attaching comes first because the later steps can throw. The callers' catch blocks look at the
  // root's user data to learn whether the selection already hangs on it, and so whether freeing
  // the root will delete the selection too.
  selection->listenTo(QormBVCabinet_K, *root);
  if (QORMRoleMap* map = selection->getDOM().roleMap()) SetUpRolemapForBVOperation(*map);
  PostProcessFlags_THROW(root);
}

}  // namespace

// ---- the builder ---------------------------------------------------------------

QORMSelection::QORMSelection(PDDoc* pdDoc, long pageNum, QormConfigRec* cfg, QormPrivConfigRec* priv, QORMNode* root)
    : m_root(root), m_map(new NodeMap), m_pageObj(kelNull()), m_pageNum(pageNum), m_pdDoc(pdDoc), m_owns(true) {
  // This constructor owns its model: it acquires one from the server and must release it under the
  // same atom. The caller's records are changed in place before the model sees them.
  try {
    if (cfg) cfg->readOnly = 1;
    // A selection is built at once: never in the background.
    if (priv) priv->backgroundBuild = 0;
    m_pageObj = pageObjectOf(pdDoc, pageNum);
    m_document = AcquireDOMServer()->acquire(pdDoc, kAutoStructAtom, cfg, priv);
    if (!m_document) QormThrow(kDom_INVALID_STATE_ERR);
    // The flag for who frees the root on failure is the parameter, not the member: root stays null
    // when the node was made here, even after m_root is set.
    if (!m_root) m_root = m_document->createElement(StructTreeRoot_K, true);
    makeRootAndPage(false);
    listenTo();
  } catch (...) {
    // A constructor that throws runs no destructor, so its work is undone by hand. The root is
    // freed while its model still exists, and the selection leaves the model's list before the
    // release, since docWillClose would otherwise delete this half-built object.
    if (m_document) {
      if (m_root && !root) QORMNode::freeNode(m_root);
      unlisten();
      QORMDocument* doc = m_document;
      m_document = nullptr;
      try {
        QORMServer::s_server->release(kAutoStructAtom, doc);
      } catch (...) {
      }
    }
    delete m_map;
    throw;
  }
}

QORMSelection::QORMSelection(QORMDocument* document, long pageNum, QORMNode* root)
    : m_root(root), m_map(new NodeMap), m_document(document), m_pageObj(kelNull()), m_pageNum(pageNum),
      m_pdDoc(static_cast<PDDoc*>(*document)), m_owns(false) {
  // The borrowing constructor takes the caller's model, registers no listener and sets m_owns to
  // false, so the destructor leaves both root and model alone.
  try {
    // A host raise while fetching the page object is tolerated here: m_pageObj stays null and the
    // build goes on. Other exceptions still reach the outer handler.
    try {
      m_pageObj = pageObjectOf(m_pdDoc, pageNum);
    } catch (const btraise_error&) {
    }
    if (!m_root) m_root = document->createPageRootElement(true);
    makeRootAndPage(true);
  } catch (...) {
    if (m_root && !root) QORMNode::freeNode(m_root);
    delete m_map;
    throw;
  }
}

void QORMSelection::makeRootAndPage(bool) {
  (*m_map)[static_cast<OPAQUE_64_BITS>(*m_root)] = m_root;
  // The root was just mapped under its own 64-bit id, the same value QormBVGetRoot returns, so a
  // callback that names the root as parent finds it like any other element.
  m_page = m_document->createBlankPage(m_pageNum);
}

QORMSelection::~QORMSelection() {
  // Unregistering comes before the release below, as closing the model runs docWillClose over the
  // list. When a handler started this deletion it has already cleared m_handler, and this call
  // does nothing.
  unlisten();
  if (m_owns) {
    if (m_root) QORMNode::freeNode(m_root);
    m_root = nullptr;
    if (m_document) {
      // The member is cleared before the call so that nothing reached from the release sees a
      // model that is going away. A failure is swallowed, because a destructor must not throw.
      QORMDocument* doc = m_document;
      m_document = nullptr;
      try {
        if (QORMServer::s_server) QORMServer::s_server->release(kAutoStructAtom, doc);
      } catch (...) {
      }
    }
  }
  delete m_map;
}

QORMDocument& QORMSelection::getDOM() {
  // The model is null after forgetDocument, so late use ends in an exception instead of a stale
  // pointer.
  if (!m_document) throw std::logic_error("Internal error condition encountered");
  return *m_document;
}

QORMNode* QORMSelection::findNodeForElement(const KelObj& obj) {
  auto it = m_map->find(obj);
  return it == m_map->end() ? nullptr : it->second;
}

// A second mapping of the same object replaces the first; the earlier node is not freed here.
void QORMSelection::mapNode(const KelObj& obj, QORMNode* node) { (*m_map)[obj] = node; }

bool QORMSelection::addKid(QORMNode& parent, QORMNode& kid) {
  // Failure shows as an exception from appendChild; the result is true whenever the call returns.
  QormSuspendGuard guard;
  parent.appendChild(&kid);
  return true;
}

bool QORMSelection::addKid(QORMNode& parent, PDEContainer* container) {
  QormSuspendGuard guard;
  // The value left in mcid after generateNewPDSMC is the link between content and structure: the
  // reference made below carries that number, not a pointer to the container node.
  int32_t mcid = -1;
  QORMCntContainer* node = m_page->generateNewPDSMC(container, m_pageObj, mcid);
  // Without loaded content the node has no place: the reference finds the
  // container by its MCID once the page's content comes.
  if (node && !node->getParentNode()) QORMNode::freeNode(node);
  QORMNode* ref = getDOM().createMCRef(mcid, m_pageObj, kelNull(), m_pageNum);
  try {
    parent.appendChild(ref);
  } catch (...) {
    // Until appendChild succeeds the reference has no parent to free it, so it is freed here.
    QORMNode::freeNode(ref);
    throw;
  }
  return true;
}

void QORMSelection::addAttribute(QORMElement& element, QORMAttr& attr) {
  QormSuspendGuard guard;
  // An element holds one attribute per name, so setting a new one can push an old one out. The old
  // node then has no owner and is freed, unless it is the very node passed in.
  QORMNode* replaced = element.setAttributeNode(attr);
  if (replaced && replaced != &attr) QORMNode::freeNode(replaced);
}

void QORMSelection::wrapContents(PDPage*, PDEContent* content) {
  // Having no blank page to fill is not an error: the content is left unwrapped and
  // QormBVSetNewStream still answers 1.
  if (!m_page) return;
  QORMCntPage* page = new QORMCntPage(m_pageObj, *m_page, content);
  try {
    getDOM().setPageContents(*m_page, page);
  } catch (...) {
    // The parent tells who owns the page node: if setPageContents failed after linking it, the
    // tree frees it, otherwise it is freed here.
    if (!page->getParentNode()) QORMNode::freeNode(page);
    throw;
  }
}

void QORMSelection::listenTo() {
  if (!m_document) return;
  // Selections on the same model share one list, because a key holds a single data pointer. The
  // first to arrive creates it and the last to leave, in unlisten, deletes it.
  SelectionList* list = static_cast<SelectionList*>(m_document->getUserData(DOMTextSelection_K));
  if (!list) {
    list = new SelectionList;
    try {
      // Pushing before registering means that a list found on the model already has an entry; if
      // either step throws, the list is deleted and the model keeps no pointer to it.
      list->items.push_back(this);
      m_document->setUserData(DOMTextSelection_K, list, &gDocWillClose);
    } catch (...) {
      delete list;
      throw;
    }
  } else {
    list->items.push_back(this);
  }
  // These fields are set last, so a registration that threw leaves them untouched and unlisten has
  // nothing to undo.
  m_handler = &docWillClose;
  m_handlerNode = m_document;
  m_handlerKey = DOMTextSelection_K;
}

void QORMSelection::listenTo(uint16_t key, QORMNode& node) {
  // One set of handler fields means one registration at a time. A selection that was on the
  // model's list leaves it here before it moves to the node.
  unlisten();
  node.setUserData(key, this, &gNodeWillUpdate);
  m_handler = &nodeWillUpdate;
  m_handlerNode = &node;
  m_handlerKey = key;
}

// Takes the selection's entry off the node it registered on.
void QORMSelection::unlisten() {
  if (!m_handler || !m_handlerNode) return;
  // The handler tells what the user data is: a shared list for docWillClose, a plain selection
  // pointer for nodeWillUpdate. Casting by the wrong case would misread memory.
  if (m_handler == &docWillClose) {
    SelectionList* list = static_cast<SelectionList*>(m_handlerNode->getUserData(m_handlerKey));
    if (list) {
      auto& v = list->items;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (*it == this) {
          v.erase(it);
          break;
        }
      }
      if (v.empty()) {
        m_handlerNode->setUserData(m_handlerKey, nullptr, nullptr);
        delete list;
      }
    }
  } else if (m_handlerNode->getUserData(m_handlerKey) == this) {
    // Reached only if the key still holds this selection, so an entry that was cleared or replaced
    // meanwhile is left as it is.
    m_handlerNode->setUserData(m_handlerKey, nullptr, nullptr);
  }
  m_handler = nullptr;
  m_handlerNode = nullptr;
  m_handlerKey = 0;
}

void QORMSelection::forgetDocument() {
  // The tree lives in the model: it goes while the model still exists.
  if (m_owns && m_root) QORMNode::freeNode(m_root);
  // With root, model and handler all null, the destructor that follows has just the map left to
  // delete.
  m_root = nullptr;
  m_page = nullptr;
  m_document = nullptr;
  m_handler = nullptr;
  m_handlerNode = nullptr;
}

void QORMSelection::docWillClose(int32_t op, uint16_t, void* data, QORMNode*, QORMNode*) {
  if (op != kQormOpNodeFreed || !data) return;
  SelectionList* list = static_cast<SelectionList*>(data);
  // Each selection's root went with its tree, so no client can reach the
  // selection again to release it: it goes here.
  for (QORMSelection* s : list->items) {
    // Forgetting first clears the handler, so the destructor's unlisten returns at once. Otherwise
    // it would erase from the vector this loop is walking, and the last one would delete the list.
    s->forgetDocument();
    delete s;
  }
  delete list;
}

void QORMSelection::nodeWillUpdate(int32_t op, uint16_t, void* data, QORMNode*, QORMNode*) {
  if (op != kQormOpNodeFreed || !data) return;
  QORMSelection* s = static_cast<QORMSelection*>(data);
  // Without this the destructor would call back into the node that is being freed to clear its
  // user data.
  s->m_handler = nullptr;
  s->m_handlerNode = nullptr;
  // The root is being freed: the selection must not free it again.
  s->m_root = nullptr;
  delete s;
}

// ---- options -----------------------------------------------------------------

void SetStructLibBaseOptions(StructLibOptions& options) {
  // The whole record is reset, so this must run before callbacks, client data or feedback are
  // filled in; later it would wipe them.
  options = StructLibOptions{};
  options.size = sizeof(StructLibOptions);
  options.bits = kStructLibBaseOptions;
}

void SetStructLibCallbacks(StructLibOptions& options, void* clientData) {
  options.callbacksPresent = 1;
  options.getKelDoc = QormBVGetKelDoc;
  options.getLastMCAsKid = QormBVGetLastMCAsKid;
  options.insertMCAsKid = QormBVInsertMCAsKid;
  options.insertObjAsKid = QormBVInsertObjAsKid;
  options.insertElementAsKid = QormBVInsertElementAsKid;
  options.createElement = QormBVCreateElement;
  options.getRoot = QormBVGetRoot;
  options.addAttribute = QormBVAddAttribute;
  // Each callback gets this pointer back and casts it to QORMSelection, so it must be a live
  // selection for as long as the component may call.
  options.clientData = clientData;
}

void SetStructLibInferOptions(StructLibOptions& options) {
  SetStructLibBaseOptions(options);
  // Only page inference gets this callback; the table searches use the base options and do not
  // have their new content wrapped.
  options.setNewStream = QormBVSetNewStream;
}

// ---- the callbacks -----------------------------------------------------------

KelDoc* QormBVGetKelDoc(void* data) {
  // The callbacks share one shape: null client data gets a neutral answer, the work runs inside
  // QormRaiseOnFailure, and a result declared outside the lambda keeps its default when an object
  // is not in the map.
  if (!data) return nullptr;
  KelDoc* result = nullptr;
  QormRaiseOnFailure([&] { result = selectionOf(data)->getDOM().getKelManager()->getCKelDoc(); });
  return result;
}

PDEContainer* QormBVGetLastMCAsKid(KelObj element, void* data) {
  if (!data) return nullptr;
  PDEContainer* result = nullptr;
  QormRaiseOnFailure([&] {
    QORMNode* node = selectionOf(data)->findNodeForElement(element);
    // Only the very last kid counts. If an element or object follows the marked content, the
    // answer is null, as it is when the reference has no container yet.
    QORMNode* last = node ? node->getLastChild() : nullptr;
    if (last && last->getNodeType() == kQormMCRefNode)
      if (QORMCntContainer* c = static_cast<QORMMCRef*>(last)->getContainer()) result = static_cast<PDEContainer*>(*c);
  });
  return result;
}

bool QormBVInsertMCAsKid(KelObj element, PDEContainer* container, int32_t, void* data) {
  if (!data) return false;
  bool result = false;
  QormRaiseOnFailure([&] {
    QORMSelection* s = selectionOf(data);
    if (QORMNode* node = s->findNodeForElement(element)) result = s->addKid(*node, container);
  });
  return result;
}

bool QormBVInsertObjAsKid(KelObj element, KelObj object, int32_t, void* data) {
  if (!data) return false;
  bool result = false;
  QormRaiseOnFailure([&] {
    QORMSelection* s = selectionOf(data);
    QORMNode* node = s->findNodeForElement(element);
    // An element that was never mapped gives false without creating the object node, so nothing
    // has to be undone.
    if (!node) return;
    QormKelType kind = kQormKelUnknown;
    uint16_t name = QORMKelAnnotHelper::getNameAndType(object, PDSElementGetType_SAFE(element), kind);
    QORMKelNode* kn = static_cast<QORMKelNode*>(s->getDOM().createKelObj(name, object, kind));
    try {
      kn->setPageNum(s->pageNum());
      s->addKid(*node, *kn);
    } catch (...) {
      // addKid may fail before or after linking; only a node without a parent is still this
      // function's to free.
      if (!kn->getParentNode()) QORMNode::freeNode(kn);
      throw;
    }
    // Mapping waits until the node is in the tree, so the map does not name a node that the
    // handler above has freed.
    s->mapNode(object, kn);
    result = true;
  });
  return result;
}

bool QormBVInsertElementAsKid(KelObj parent, KelObj kid, int32_t, void* data) {
  if (!data) return false;
  bool result = false;
  QormRaiseOnFailure([&] {
    QORMSelection* s = selectionOf(data);
    QORMNode* p = s->findNodeForElement(parent);
    QORMNode* k = s->findNodeForElement(kid);
    // Both ends must have been made or mapped earlier on this selection; one unknown object leaves
    // the result false.
    if (p && k) result = s->addKid(*p, *k);
  });
  return result;
}

KelObj QormBVCreateElement(uint16_t type, KelObj object, void* data) {
  KelObj result = kelNull();
  if (!data) return result;
  QormRaiseOnFailure([&] {
    QORMSelection* s = selectionOf(data);
    QORMDocument& doc = s->getDOM();
    // A dictionary is kept as the element's own object; anything else, null included, yields an
    // element with no given object.
    QORMElement* e = kelType_THROW(object) == kKelDictType ? doc.createElement(type, object)
                                                            : doc.createElement(type, true);
    e->setFlags(e->getFlags() | kQormNodeInferred);
    // The element's id is both the map key and the answer, which is how later callbacks find the
    // node again. An element that could not be mapped would be out of reach, so it is freed.
    KelObj obj = static_cast<OPAQUE_64_BITS>(*e);
    try {
      s->mapNode(obj, e);
    } catch (...) {
      QORMNode::freeNode(e);
      throw;
    }
    result = obj;
  });
  return result;
}

KelObj QormBVGetRoot(void* data) {
  KelObj result = kelNull();
  if (!data) return result;
  QormRaiseOnFailure([&] {
    if (QORMNode* root = selectionOf(data)->root()) result = static_cast<OPAQUE_64_BITS>(*root);
  });
  return result;
}

uint16_t QormBVAddAttribute(KelObj element, uint16_t name, uint16_t owner, KelObj value, void* data) {
  if (!data) return 0;
  uint16_t result = 0;
  QormRaiseOnFailure([&] {
    QORMSelection* s = selectionOf(data);
    QORMNode* node = s->findNodeForElement(element);
    // The cast to QORMElement below relies on this check, since the map also holds object nodes
    // and the root.
    if (!node || node->getNodeType() != kQormElementNode) return;
    QORMAttr* attr = s->getDOM().createAttribute(name, owner);
    try {
      attr->setKelObj(value);
      s->addAttribute(static_cast<QORMElement&>(*node), *attr);
    } catch (...) {
      // An attribute that already has an owner element goes with that element; freeing it here too
      // would free it twice.
      if (!attr->ownerElement()) QORMNode::freeNode(attr);
      throw;
    }
    result = 1;
  });
  return result;
}

uint16_t QormBVSetNewStream(PDPage* page, PDEContent* content, void* data) {
  if (!data) return 1;
  uint16_t result = 0;
  QormRaiseOnFailure([&] {
    selectionOf(data)->wrapContents(page, content);
    result = 1;
  });
  return result;
}

// ---- runs --------------------------------------------------------------------

QORMBVCookie* QormSetUpStructureInfer_THROW(QORMDocument& document, long pageNum, QORMNode* root,
                                            StructLibFeedbackProc feedback, StructLibProgressProc progress,
                                            StructLibCancelProc cancel, StructLibFailureProc failure,
                                            StructLibFinishedProc finished, void* data) {
  PDDoc* pdDoc = static_cast<PDDoc*>(document);
  // Without the component there is no cookie, and the functions that take one accept null.
  if (!gStructLibHFT) return nullptr;
  QORMBVCookie* cookie = new QORMBVCookie;
  try {
    CSmartPDPage page(pdDoc, static_cast<int32_t>(pageNum));
    // Read before the run starts, as the run's own edits may set the changed bit that
    // restoreDocFlags later takes back.
    cookie->m_savedFlags = docFlags(pdDoc);
    cookie->m_selection = CreateSelectionHandler_SAFE(pdDoc, pageNum, &document, root, nullptr, nullptr);
    // Decides who frees the root if finishing fails: a caller's root stays, one made for the run
    // goes.
    cookie->m_rootGiven = root != nullptr;
    cookie->m_pdDoc = pdDoc;
    // When no selection could be made the cookie is still returned, without a run; terminating it
    // then deletes it and gives null.
    if (cookie->m_selection) {
      StructLibOptions& o = cookie->m_options;
      // The options live in the cookie, not on the stack, so the address passed to
      // StructLibBeginInfer stays valid until the cookie is deleted.
      SetStructLibInferOptions(o);
      SetStructLibCallbacks(o, cookie->m_selection);
      if (feedback) {
        o.feedback = feedback;
        o.feedbackData = data;
        o.feedbackGiven = 1;
        o.bits |= kStructLibFeedbackGiven;
      }
      if (cancel) {
        o.cancel = cancel;
        o.cancelData = data;
      }
      if (progress) {
        o.progress = progress;
        o.progressData = data;
        o.progressGiven = 1;
        o.bits |= kStructLibProgressGiven;
      }
      // The failure callback is wired only in this build mode; in other modes a caller's failure
      // procedure is not passed on.
      if (failure && (document.state().buildMode & kQormBuildEmptyTreeUntagged)) {
        o.failure = failure;
        o.failureData = data;
      }
      uint32_t handle = 0;
      PDPage* p = page;
      hostThrowing([&] { handle = StructLibBeginInfer(p, &o, finished, data); });
      cookie->m_handle = handle;
    }
  } catch (...) {
    DestroySelectionHandler_SAFE(cookie->m_selection);
    delete cookie;
    throw;
  }
  return cookie;
}

StructLibStepProc QormBVCookieGetCycleProc_SAFE(QORMBVCookie* cookie, void** dataOut) {
  if (dataOut) *dataOut = nullptr;
  if (!cookie || !cookie->m_selection || !gStructLibHFT) return nullptr;
  StructLibStepProc proc = nullptr;
  try {
    CSmartPDPage page(cookie->m_selection->pdDoc(), static_cast<int32_t>(cookie->m_selection->pageNum()));
    PDPage* p = page;
    uint32_t handle = cookie->m_handle;
    // A raise may come after one of the two outputs was written, so both are reset and the caller
    // gets either a usable pair or nulls.
    if (!inHostFrame([&] { proc = StructLibGetStepProc(p, handle, dataOut); })) {
      proc = nullptr;
      if (dataOut) *dataOut = nullptr;
    }
  } catch (...) {
    return nullptr;
  }
  return proc;
}

namespace {
// Ends the component's run of the cookie, dropping a raise.
void endRun(QORMBVCookie* cookie) {
  // The run is found by page and handle, so the selection must still exist here: it supplies the
  // document and the page number. Callers therefore end the run before they destroy it.
  if (!gStructLibHFT || !cookie->m_selection) return;
  try {
    CSmartPDPage page(cookie->m_selection->pdDoc(), static_cast<int32_t>(cookie->m_selection->pageNum()));
    PDPage* p = page;
    uint32_t* handle = &cookie->m_handle;
    inHostFrame([&] { StructLibEndInfer(p, handle, nullptr); });
  } catch (...) {
  }
}
}  // namespace

QORMNode* QormTermStructureInfer_THROW(QORMBVCookie* cookie) {
  // The cookie is consumed on every path, including the one that throws, so the caller must not
  // use it afterwards.
  if (!cookie) return nullptr;
  if (!cookie->m_selection) {
    delete cookie;
    return nullptr;
  }
  QORMNode* root = nullptr;
  QORMSelection* finishing = nullptr;
  try {
    endRun(cookie);
    root = cookie->m_selection->root();
    if (root && root->hasChildNodes()) {
      // Ownership moves from the cookie to this local, since a selection attached to the root is
      // deleted with the root and the cookie must not delete it again.
      finishing = cookie->m_selection;
      cookie->m_selection = nullptr;
      finishInferred(finishing, root);
    } else {
      // The selection borrows its model, so destroying it leaves the root alive. A run that found
      // nothing thus returns its empty root, where _QormAcquirePageStructure returns null.
      DestroySelectionHandler_SAFE(cookie->m_selection);
    }
  } catch (...) {
    if (finishing) {
      // A root the run made is nobody else's: it goes, and the selection with
      // it (freeing the root destroys a selection attached to it). A caller's
      // placeholder stays the caller's.
      bool attached = root->getUserData(QormBVCabinet_K) == finishing;
      if (!attached) DestroySelectionHandler_SAFE(finishing);
      if (!cookie->m_rootGiven) QORMNode::freeNode(root);
    }
    DestroySelectionHandler_SAFE(cookie->m_selection);
    restoreDocFlags(cookie->m_pdDoc, cookie->m_savedFlags);
    delete cookie;
    throw;
  }
  restoreDocFlags(cookie->m_pdDoc, cookie->m_savedFlags);
  delete cookie;
  return root;
}

void QormAbandonStructureInfer(QORMBVCookie*& cookie) {
  QORMBVCookie* c = cookie;
  // The caller's pointer is cleared before any work, which makes a second call harmless.
  cookie = nullptr;
  if (!c) return;
  endRun(c);
  if (c->m_pdDoc) restoreDocFlags(c->m_pdDoc, c->m_savedFlags);
  // The options hold this selection as client data, so it goes after the run has ended.
  DestroySelectionHandler_SAFE(c->m_selection);
  delete c;
}

void InternalBVFailureCB(uint32_t, void* data) {
  if (data) *static_cast<uint8_t*>(data) = 1;
}

QORMNode* _QormAcquirePageStructure(PDDoc* pdDoc, long pageNum, QORMDocument* document) {
  if (!gStructLibHFT) return nullptr;
  uint32_t saved = docFlags(pdDoc);
  // Set through InternalBVFailureCB while StructLibInferPage runs; a stack byte is enough because
  // the options are not used after that call returns.
  uint8_t failed = 0;
  QORMSelection* s = CreateSelectionHandler_SAFE(pdDoc, pageNum, document, nullptr, nullptr, nullptr);
  bool ok = false;
  if (s) {
    try {
      CSmartPDPage page(pdDoc, static_cast<int32_t>(pageNum));
      StructLibOptions options;
      SetStructLibInferOptions(options);
      SetStructLibCallbacks(options, s);
      if (document && (document->state().buildMode & kQormBuildEmptyTreeUntagged)) {
        options.failure = InternalBVFailureCB;
        options.failureData = &failed;
      }
      PDPage* p = page;
      uint16_t answer = 0;
      // Success needs both a call without a raise and a nonzero answer. The test further down also
      // wants no reported failure and a root with kids.
      ok = inHostFrame([&] { answer = StructLibInferPage(p, &options); }) && answer != 0;
    } catch (...) {
      ok = false;
    }
  }
  QORMNode* result = nullptr;
  if (s) {
    QORMNode* root = s->root();
    if (ok && !failed && root && root->hasChildNodes()) {
      try {
        finishInferred(s, root);
        result = root;
      } catch (...) {
        // The new root is nobody else's: it goes, and the selection with it
        // (freeing the root destroys a selection attached to it).
        if (root->getUserData(QormBVCabinet_K) != s) DestroySelectionHandler_SAFE(s);
        QORMNode::freeNode(root);
        restoreDocFlags(pdDoc, saved);
        throw;
      }
    } else {
      DestroySelectionHandler_SAFE(s);
      // The new page root is the selection's to lose: nothing else holds it.
      if (root) QORMNode::freeNode(root);
    }
  }
  restoreDocFlags(pdDoc, saved);
  return result;
}

void SetUpRolemapForBVOperation(QORMRoleMap& roleMap) {
  static const char* const kMap[][2] = {
      {"NullSpan", "Span"},        {"ParagraphSpan", "Span"}, {"DirectEntrySpan", "Span"}, {"ClipSpan", "Span"},
      {"HyphenSpan", "Span"},      {"ExtraCharSpan", "Span"}, {"StyleSpan", "Span"},       {"ArtifactSpan", "Span"},
      {"TOCI_Title", "Reference"}, {"TOCI_Page", "Reference"}, {"LI_Label", "Lbl"},        {"TOCI_Label", "Lbl"},
      {"LI_Title", "LBody"},       {"TOCI_Leader", "NonStruct"},
  };
  // Maps names used for inferred elements to standard PDF structure types: "LI_Label" becomes
  // "Lbl" and "TOCI_Leader" becomes "NonStruct".
  for (const auto& m : kMap) roleMap.addToMap(CoreAtomFromString(m[0]), CoreAtomFromString(m[1]));
}

void PostProcessFlags_THROW(QORMNode* node) {
  if (!node) return;
  // Post-order without recursion: a deep tree never deepens the stack.
  struct Frame {
    QORMNode* node;
    QORMNode* next;  // the next kid to fold in
    // Starts as the node's own flags and gathers, by OR, the flags of the kids already finished.
    uint32_t acc;
  };
  std::vector<Frame, CmiAllocator<Frame>> stack;
  auto enter = [&](QORMNode* n) {
    if (n->getNodeType() == kQormMCRefNode) {
      // Content references are leaves: they take their container's flags at once and get no frame.
      // Without a container they keep what they had.
      if (QORMCntContainer* c = static_cast<QORMMCRef*>(n)->getContainer()) n->setFlags(c->getFlags());
      return false;
    }
    stack.push_back({n, n->getFirstChild(), n->getFlags()});
    return true;
  };
  enter(node);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next) {
      QORMNode* kid = f.next;
      // The sibling is stored before enter, because a push may move the vector and leave f
      // dangling. For the same reason the next line goes through stack.back().
      f.next = kid->getNextSibling();
      if (!enter(kid)) stack.back().acc |= kid->getFlags();
      continue;
    }
    Frame done = f;
    stack.pop_back();
    // Only an ExtraCharSpan takes the gathered value. With own flags 0x1 and kids 0x2 and 0x4 it
    // becomes 0x7. A parent of another kind with 0x8 gathers 0xF but keeps 0x8, and passes 0x8
    // upwards.
    if (done.node->getNodeName() == static_cast<BTAtom>(ExtraCharSpan_K)) done.node->setFlags(done.acc);
    if (!stack.empty()) stack.back().acc |= done.node->getFlags();
  }
}

// ---- selections ----------------------------------------------------------------

QORMSelection* CreateSelectionHandler_SAFE(PDDoc* pdDoc, long pageNum, QORMDocument* document, QORMNode* root,
                                           QormConfigRec* cfg, QormPrivConfigRec* priv) {
  try {
    // A given model selects the borrowing constructor, where cfg and priv play no part; without
    // one the selection acquires and owns its own.
    return document ? new QORMSelection(document, pageNum, root) : new QORMSelection(pdDoc, pageNum, cfg, priv, root);
  } catch (...) {
    return nullptr;
  }
}

void DestroySelectionHandler_SAFE(QORMSelection*& selection) {
  QORMSelection* s = selection;
  selection = nullptr;
  delete s;
}

QORMNode* ScanForTableRoot(QORMNode* node) {
  if (!node) return nullptr;
  // The starting node is tested first, then its descendants breadth first, so a table near the top
  // wins over one nested deeper.
  if (node->getStdName() == static_cast<BTAtom>(Table_K)) return node;
  QormNodeBreadthIterator it(node, nullptr, kQormShowElement, true);
  for (QORMNode* n = it.nextNode(); n; n = it.nextNode())
    if (n->getStdName() == static_cast<BTAtom>(Table_K)) return n;
  return nullptr;
}

namespace {
// An unregistered model for a selection: read-only and built at once,
// whatever the caller's records say.
QORMDocument* selectionModel(PDDoc* pdDoc, QormConfigRec* cfg, QormPrivConfigRec* priv) {
  QormDocStateRec state(pdDoc);
  if (cfg) cfg->readOnly = 1;
  if (priv) priv->backgroundBuild = 0;
  state.setFromPublicConfig(cfg);
  state.setFromPrivateConfig(priv);
  // Set again after the public and private records are read, because either may be null and would
  // then leave these settings to the defaults.
  state.readOnly = 1;
  state.flags &= ~kQormDocBackground;
  return QORMServer::s_server ? QORMServer::s_server->acquireDoc(state) : AcquireDOMServer()->acquireDoc(state);
}

void releaseModel(QORMDocument*& model) {
  if (model && QORMServer::s_server) QORMServer::s_server->releaseDoc(model);
  // Cleared even if the server is gone, so a later cleanup cannot release the model twice.
  model = nullptr;
}

// Spans for the result, or its content flags folded up.
void finishSelection(QORMNode* result, bool spans, bool spansHere) {
  if (!result) return;
  if (!spans) {
    PostProcessFlags_THROW(result);
    return;
  }
  QORMDocument* doc = result->getOwnerDocument();
  // The role goes in before any span is made, so that new AutoSpan elements already resolve to
  // Span.
  if (doc && doc->roleMap()) doc->roleMap()->addToMap(AutoSpan_K, Span_K);
  if (spansHere) {
    QormSuspendGuard guard;
    QormNodeTreeGenerateSpans_THROW(result, nullptr);
  }
}

// A selection root with its spans or flags done; released when that fails.
QORMNode* finishOrRelease(QORMNode* root, bool spans) {
  try {
    finishSelection(root, spans, true);
  } catch (...) {
    // The root already carries its owner at this point, so the ordinary release is enough to undo
    // the whole selection.
    ReleaseSelection_THROW(root);
    throw;
  }
  return root;
}

// The first "Table" under root whose box passes the test.
QORMNode* findTable(QORMNode* root, const std::function<bool(const BTFixedRect&)>& fits) {
  QormNodeBreadthIterator it(root, nullptr, kQormShowElement, true);
  for (QORMNode* n = it.nextNode(); n; n = it.nextNode()) {
    if (n->getStdName() != static_cast<BTAtom>(Table_K)) continue;
    BTFixedRect box{};
    // A table without a computed box is still tested, by the node's own rectangle.
    if (!TableElementGetBBox_SAFE(*n, box, nullptr)) box = n->getRect();
    if (fits(box)) return n;
  }
  return nullptr;
}

// Exactly one pointer is set: the two public entry points reject null and fill the other with
// nullptr. The code below tests rect and otherwise dereferences point.
struct TableQuery {
  BTFixedRect* rect;
  BTFixedPoint* point;
};

QORMNode* acquireTable(PDDoc* pdDoc, long pageNum, const TableQuery& q, QormConfigRec* cfg, QormPrivConfigRec* priv,
                       bool spans) {
  // Existing tags are used if the document is tagged and the private record, when given, allows
  // it; otherwise the table must be inferred.
  bool tagged = PDDocIsTaggedPDF_SAFE(pdDoc, nullptr) && (!priv || (priv->buildMode & kQormBuildUseTags));
  QORMNode* result = nullptr;
  if (tagged) {
    QORMDocument* model = selectionModel(pdDoc, cfg, priv);
    try {
      QORMPage* page = model->getDomPage(pageNum, q.rect);
      QORMNode* root = page ? page->getStructure(true, true, false, nullptr) : nullptr;
      if (root) {
        if (q.rect) {
          BTFixedRect area = *q.rect;
          // Exact areas: a tenth of a large rectangle saturates in 16.16.
          result = findTable(root, [&](const BTFixedRect& box) {
            // The overlap is measured against the requested area, not the table. For a request of
            // 100 by 50, area 5000, an overlap of 30 by 20 passes since 10 times 600 is 6000; 20
            // by 20 gives 4000 and fails.
            BTFixedRect cut{};
            return FixedRectIntersect(box, area, cut) && QormRectAreaExceeds(cut, 10, area, 1);
          });
        } else {
          BTFixedPoint p = *q.point;
          // 1 << 16 is 65536, which is 1.0 in 16.16 fixed point.
          result = findTable(root, [&](const BTFixedRect& box) { return FixedPointInFixedRect(p, box, 1 << 16); });
        }
      }
      if (!result) {
        releaseModel(model);
        return nullptr;
      }
      // From here the model is reached through the result. That is why there are two try blocks:
      // before this line a failure releases the model directly, after it through
      // ReleaseSelection_THROW. No handler is given, so the entry itself releases nothing.
      result->setUserData(QormBVDocument_K, model, nullptr);
    } catch (...) {
      if (result) result->setUserData(QormBVDocument_K, nullptr, nullptr);
      releaseModel(model);
      throw;
    }
    try {
      QormCleanTable_THROW(*result, q.rect, true);
      // For a rectangle in a tagged document this adds the role mapping but generates no spans; a
      // point query does both.
      finishSelection(result, spans, q.point != nullptr);
    } catch (...) {
      ReleaseSelection_THROW(result);
      throw;
    }
    return result;
  }
  if (!gStructLibHFT) return nullptr;
  QORMSelection* s = CreateSelectionHandler_SAFE(pdDoc, pageNum, nullptr, nullptr, cfg, priv);
  if (!s) return nullptr;
  KelObj answer = kelNull();
  try {
    CSmartPDPage page(pdDoc, static_cast<int32_t>(pageNum));
    PDPage* p = page;
    StructLibOptions options;
    SetStructLibBaseOptions(options);
    SetStructLibCallbacks(options, s);
    if (q.rect) {
      // The component gets a copy, so whatever it writes stays out of the caller's rectangle.
      BTFixedRect copy = *q.rect;
      if (!inHostFrame([&] { answer = StructLibTableAtRect(p, &copy, &options); })) answer = kelNull();
    } else {
      BTFixedPoint copy = *q.point;
      if (!inHostFrame([&] { answer = StructLibTableAtPoint(p, &copy, &options); })) answer = kelNull();
    }
    // A raise leaves the answer null. An answer that is not in the map gives a null node, which
    // the scan passes on as no table found.
    result = ScanForTableRoot(s->findNodeForElement(answer));
  } catch (...) {
    DestroySelectionHandler_SAFE(s);
    throw;
  }
  if (!result) {
    DestroySelectionHandler_SAFE(s);
    return nullptr;
  }
  try {
    // Stored without a handler, unlike in finishInferred: the selection stays on its model's list,
    // and this entry just lets ReleaseSelection_THROW find it.
    result->setUserData(QormBVCabinet_K, s, nullptr);
  } catch (...) {
    DestroySelectionHandler_SAFE(s);
    throw;
  }
  try {
    if (QORMRoleMap* map = s->getDOM().roleMap()) SetUpRolemapForBVOperation(*map);
    finishSelection(result, spans, true);
  } catch (...) {
    ReleaseSelection_THROW(result);
    throw;
  }
  return result;
}
}  // namespace

QORMNode* AcquireTableSelectionAtRect_THROW(PDDoc* pdDoc, long pageNum, BTFixedRect* rect, QormConfigRec* cfg,
                                            QormPrivConfigRec* priv) {
  if (!rect) return nullptr;
  // Any nonzero generateSpans counts here, while the point, element and text entries ask for
  // exactly 1.
  bool spans = priv && priv->generateSpans != 0;
  return acquireTable(pdDoc, pageNum, TableQuery{rect, nullptr}, cfg, priv, spans);
}

QORMNode* AcquireTableSelectionAtPoint_THROW(PDDoc* pdDoc, long pageNum, BTFixedPoint* point, QormConfigRec* cfg,
                                             QormPrivConfigRec* priv) {
  if (!point) return nullptr;
  bool spans = priv && priv->generateSpans == 1;
  return acquireTable(pdDoc, pageNum, TableQuery{nullptr, point}, cfg, priv, spans);
}

QORMNode* AcquireElementSelection_THROW(PDDoc* pdDoc, const KelObj& element, QormConfigRec* cfg,
                                        QormPrivConfigRec* priv) {
  if (!pdDoc) return nullptr;
  bool spans = priv && priv->generateSpans == 1;
  QORMDocument* model = selectionModel(pdDoc, cfg, priv);
  QORMNode* root = nullptr;
  QORMElement* current = nullptr;
  try {
    QormSuspendGuard guard;
    current = model->getDocumentElement();
    if (!current) QormThrow(kDom_INVALID_STATE_ERR);
    model->cloakNodeForSelection(*current, element);
    // A /P chain that never reaches the tree root would climb for ever.
    constexpr int kMaxDepth = 1024;
    dom_set<KelObj, miKelObjLess> seen;
    seen.insert(element);
    KelObj obj = element;
    // At the top of each turn, current is the node for obj. For a Span in a P in a Document, turn
    // 0 wraps it in P, turn 1 in Document, and turn 2 meets the tree root and stops.
    for (int depth = 0;; ++depth) {
      KelObj parent = kelNull();
      uint16_t isRoot = 0;
      PDSElementGetParent_THROW(obj, &parent, &isRoot);
      if (isRoot) {
        QORMElement* top = model->createRootElement();
        top->setStructElem(parent);
        model->appendChild(top);
        top->appendChild(current);
        root = top;
        break;
      }
      // Up to 1024 ancestors are built. A longer chain, or a parent seen before, ends in a
      // hierarchy error; starting the set with the element itself also catches a loop back to it.
      if (depth >= kMaxDepth || !seen.insert(parent).second) QormThrow(kDom_HIERARCHY_REQUEST_ERR);
      QORMElement* up = model->createElement(PDSElementGetType_SAFE(parent), parent);
      up->appendChild(current);
      current = up;
      obj = parent;
    }
    root->setUserData(QormBVDocument_K, model, nullptr);
  } catch (...) {
    // The entry is cleared before the model is released, so the root holds no pointer to a
    // released model.
    if (root) root->setUserData(QormBVDocument_K, nullptr, nullptr);
    // A climb cut short: the chain made so far hangs in no tree.
    if (!root && current && !current->getParentNode()) QORMNode::freeNode(current);
    releaseModel(model);
    throw;
  }
  return finishOrRelease(root, spans);
}

QORMNode* AcquireTextSelection_THROW(PDDoc* pdDoc, PDTextSelect* sel, QormConfigRec* cfg,
                                     QormPrivConfigRec* priv) {
  // The wish for spans is read before the field is zeroed. The handler therefore builds without
  // them, and finishOrRelease generates them once over the complete tree; the caller's record
  // keeps the 0.
  bool spans = priv && priv->generateSpans == 1;
  if (priv) priv->generateSpans = 0;
  QORMNode* root = nullptr;
  {
    QORMTextSelectionHandler handler;
    root = handler.acquireTextSelection(pdDoc, sel, cfg, priv);
    if (!root) return nullptr;
    // The model is recorded on the root before the handler gives it up, so if setUserData throws,
    // the handler still holds it.
    root->setUserData(QormBVDocument_K, handler.m_document, nullptr);
    handler.takeDocument();
  }
  return finishOrRelease(root, spans);
}

void ReleaseSelection_THROW(QORMNode* root) {
  if (!root) return;
  if (QORMSelection* s = static_cast<QORMSelection*>(root->getUserData(QormBVCabinet_K))) {
    // Clearing the entry first keeps the selection's own cleanup from finding it. An owning
    // selection frees its whole tree, this root included, so root must not be touched after the
    // next call.
    root->setUserData(QormBVCabinet_K, nullptr, nullptr);
    DestroySelectionHandler_SAFE(s);
    return;
  }
  // A tree built from tags or text has no selection, just its model. A root with neither entry is
  // left unchanged.
  if (QORMDocument* model = static_cast<QORMDocument*>(root->getUserData(QormBVDocument_K))) {
    root->setUserData(QormBVDocument_K, nullptr, nullptr);
    QORMServer::s_server->releaseDoc(model);
  }
}
