// The page structure engine and task.
#include "tasks/QormPageExtras.h"

#include "content/QormContent.h"
#include "content/SpanSrvGlue.h"
#include "dom/QormDocument.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/FixedGeo.h"
#include "foundation/HostFrame.h"
#include "foundation/miAtoms.h"
#include "foundation/miZStrings.h"
#include "hft/PDModel.h"
#include "tasks/QormPage.h"

namespace {
// Caps the work of one loadParents() call, so a page with many containers is spread over several
// cycles. duration() computes with a literal 10 of its own, so a change here needs the same change
// there.
constexpr size_t kContainersPerCycle = 10;

// Raised when an element's kid list does not hold the item that names it as owner. The passes that
// call this catch it and end the build as failed.
[[noreturn]] void throwMismatch() { throw btraise_error(kHostErrNoPage); }
}  // namespace

// ---- known elements -------------------------------------------------------------

void QORMKnownElementMap::addElement(QORMNode* node, const KelObj& obj) {
  // A node that is already entered keeps its first object, and neither map is touched.
  if (!m_nodes.emplace(node, obj).second) return;
  try {
    // emplace() does not replace, so if two nodes stand for one object, the lookup by object goes
    // on finding the first.
    m_byObject.emplace(kelObjKey(obj), node);
  } catch (...) {
    // wrap() frees the node when this call throws. An entry left behind here would be a dangling
    // pointer that freeUnattached() later reads.
    m_nodes.erase(node);
    throw;
  }
}

bool QORMKnownElementMap::elementIsKnown(const KelObj& obj, QORMNode*& node) const {
  auto it = m_byObject.find(kelObjKey(obj));
  if (it == m_byObject.end()) return false;
  node = it->second;
  return true;
}

bool QORMKnownElementMap::elementIsKnown(QORMNode* node, KelObj& obj) const {
  auto it = m_nodes.find(node);
  if (it == m_nodes.end()) return false;
  obj = it->second;
  return true;
}

void QORMKnownElementMap::freeUnattached() {
  // The tops of trees that never reached the page root; each frees its own
  // subtree, so they are all found before any is freed.
  miVector<QORMNode*> loose;
  for (auto& entry : m_nodes)
    if (!entry.first->getParentNode()) loose.push_back(entry.first);
  // Both maps are emptied before the first node is freed, so no lookup can return a node that is
  // gone. Elements that have a parent are only forgotten, since their tree owns them.
  m_nodes.clear();
  m_byObject.clear();
  for (QORMNode* n : loose) QORMNode::freeNode(n);
}

// ---- the engine --------------------------------------------------------------------

QORMPageStructEngine::QORMPageStructEngine(QORMPage& page, bool objectRefs)
    : QORMTaskEngine(objectRefs), m_page(&page) {
  QORMDocument* doc = page.getOwnerDocument();
  // Read once here, so a later change of the document's flag does not alter a build under way.
  m_spans = doc && (doc->state().flags & kQormDocGenerateSpans) != 0;
  // Its content, index and node must outlive the build's passes.
  page.pin();
  // Pairs the pin with exactly one unpin(), whichever of leave(), userCancelled() or the
  // destructor gets there first.
  m_pinned = true;
}

QORMPageStructEngine::~QORMPageStructEngine() {
  // A state below failed means the build was dropped midway, so its loose elements still need
  // freeing. A failed or cancelled build has freed them already, and after a completed one the
  // elements are left to the tree.
  if (m_state < kQormPageStructFailed) m_known.freeUnattached();
  unpin();
}

void QORMPageStructEngine::unpin() {
  if (!m_pinned) return;
  m_pinned = false;
  m_page->unpin();
}

void QORMPageStructEngine::userCancelled() {
  m_known.freeUnattached();
  unpin();
  // With this state cycles() does nothing more, so a cancelled build sends neither the done nor
  // the failed notice.
  m_state = kQormPageStructFinished;
}

// Ends a pass by choosing the next state. Failure frees the loose elements, and both outcomes
// unpin the page here, one cycle before the notice goes out, so whoever receives the notice finds
// this engine's pin already gone.
void QORMPageStructEngine::leave(uint32_t state) {
  if (state == kQormPageStructFailed) m_known.freeUnattached();
  if (state == kQormPageStructFailed || state == kQormPageStructDone) unpin();
  m_state = state;
}

void QORMPageStructEngine::notifyProgress(int32_t key) {
  CBTText text;
  text.set(static_cast<StrIDS>(key));
  notify(kQormNoticeProgress, text.getBTText());
}

void QORMPageStructEngine::cycles() {
  // A nested call, for instance from a handler of a notice sent below, returns at once instead of
  // running a pass inside another.
  if (m_busy) return;
  m_busy = true;
  // Clears the flag on every way out, an exception included; otherwise the engine would ignore all
  // later cycles.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{m_busy};
  // One pass per call. A build without failure goes from load to parents, spans, object
  // references, annotations, done and finished, and the parents state may take several calls.
  switch (m_state) {
    case 0:
    case 1:
      loadContents();
      // Sent after the pass has run, also when the pass has just failed; the failure itself is
      // reported by the next cycle.
      notifyProgress(IDS_PROGRESS_LOAD);
      break;
    case kQormPageStructParents:
      loadParents();
      if (m_spans) notifyProgress(IDS_PROGRESS_SPANS);
      break;
    case kQormPageStructSpans:
      generateSpans();
      notifyProgress(IDS_PROGRESS_ANNOTS);
      break;
    case kQormPageStructObjRefs:
      placeObjectRefs();
      break;
    case kQormPageStructAnnots:
      placeAnnots();
      break;
    case kQormPageStructFailed:
      // The state moves on before the notice, so the outcome is reported once even if the handler
      // causes another cycle.
      m_state = kQormPageStructFinished;
      notify(kQormNoticeFailed, nullptr);
      break;
    case kQormPageStructDone:
      m_state = kQormPageStructFinished;
      notify(kQormNoticeDone, nullptr);
      break;
    default:
      break;
  }
}

// Collects the page's marked containers into m_pending in a single cycle, without changing the
// tree. Any exception becomes the failed state.
void QORMPageStructEngine::loadContents() {
  try {
    QORMNode* root = m_page->getFirstChild();
    if (!root) {
      leave(kQormPageStructFailed);
      return;
    }
    // Depth first; a container with an MCID is taken whole.
    QORMNode* node = root;
    while (node) {
      QORMCntElement* c = QormAsContent(node);
      bool descend = true;
      if (c && c->getCntType() == kQormCntContainer) {
        auto* container = static_cast<QORMCntContainer*>(c);
        if (container->getMCID() >= 0) {
          descend = false;
          // An automatic span is not queued for placing, and because it has an MCID the walk does
          // not enter it either.
          if (!(container->getFlags() & kQormCntAutoSpan)) m_pending.push_back(container);
        }
      }
      QORMNode* next = descend ? node->getFirstChild() : nullptr;
      // Climbs until an ancestor has a next sibling, and stops at the root so the walk stays
      // inside this content tree. Say the root holds A with MCID 3 and B without one, and B holds
      // C with MCID 4. The walk visits root, A, B and C, climbs back to the root and ends with A
      // and C pending.
      while (!next && node && node != root) {
        next = node->getNextSibling();
        if (!next) node = node->getParentNode();
      }
      node = next;
    }
    leave(kQormPageStructParents);
  } catch (...) {
    leave(kQormPageStructFailed);
  }
}

void QORMPageStructEngine::loadParents() {
  if (!m_target) {
    leave(kQormPageStructFailed);
    return;
  }
  // The state changes only on a call that finds the list empty. With 25 containers, three calls
  // place 10, 10 and 5, and a fourth moves on.
  if (m_pending.empty()) {
    leave(kQormPageStructSpans);
    return;
  }
  try {
    QormSuspendGuard guard;
    for (size_t n = 0; n < kContainersPerCycle && !m_pending.empty(); ++n) {
      // Taken from the back, so the containers are placed in reverse of the order they were found.
      // The place of each one comes from its element's kid list, not from this order.
      QORMCntContainer* c = m_pending.back();
      m_pending.pop_back();
      place(*c);
    }
  } catch (...) {
    leave(kQormPageStructFailed);
  }
}

// Makes a reference node for one container and hangs it under the element that owns its MCID.
// Containers without a usable owner are skipped quietly, but an owner that does not list the MCID
// fails the whole build.
void QORMPageStructEngine::place(QORMCntContainer& container) {
  if (container.getCntType() != kQormCntContainer) return;
  QORMDocument* doc = m_page->getOwnerDocument();
  if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
  long mcid = container.getMCID();
  KelObj stream = container.getStreamObject();
  KelObj owner = kelNull();
  // A container whose MCID no element owns (or that the root owns) has no
  // place in the page's structure.
  try {
    PDSMCGetParent_THROW(static_cast<PDEContainer*>(container), stream, &owner);
  } catch (const btraise_error&) {
    return;
  }
  if (kelType_SAFE(owner) != kKelDictType || PDSElementIsTreeRoot_SAFE(owner)) return;
  QORMNode* ref = doc->createMCRef(mcid, stream, kelNull(), m_page->getPageNum());
  try {
    ref->setFlags(container.getFlags());
    long pos = PDSMCGetKidID_SAFE(owner, static_cast<int32_t>(mcid));
    ref->setPos(pos);
    // attachUnderElement() refuses a node at -1 as well. The throw is inside the try so that the
    // new reference is freed.
    if (pos == -1) throwMismatch();
    attachUnderElement(ref, owner);
  } catch (...) {
    // A reference that already has a parent must not be freed here. It hangs under an element in
    // m_known, and goes with that element when leave() cleans up.
    if (!ref->getParentNode()) QORMNode::freeNode(ref);
    throw;
  }
}

// The new element has no parent, so the caller must append it or free it.
QORMNode* QORMPageStructEngine::makeElement(const KelObj& structElem) {
  QORMDocument* doc = m_page->getOwnerDocument();
  if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
  return doc->createElement(PDSElementGetType_SAFE(structElem), structElem);
}

// The node must have its kid position set before the call. If the element already has a node, one
// append is enough, because its ancestors were linked when that node was made; otherwise the chain
// up to the target is built.
void QORMPageStructEngine::attachUnderElement(QORMNode* node, const KelObj& element) {
  if (PDSElementIsTreeRoot_SAFE(element) || node->pos() == -1) throwMismatch();
  QORMNode* known = nullptr;
  if (m_known.elementIsKnown(element, known)) {
    known->appendChild(node);
    return;
  }
  attachToParents(wrap(node, element), element);
}

QORMNode* QORMPageStructEngine::wrap(QORMNode* node, const KelObj& structElem) {
  QORMNode* e = makeElement(structElem);
  try {
    e->appendChild(node);
    m_known.addElement(e, structElem);
  } catch (...) {
    // The kid goes back to its caller, which frees it.
    if (node->getParentNode() == e) e->removeChild(node);
    // The removal above comes first, since freeing the element frees its subtree and would take
    // the kid with it.
    QORMNode::freeNode(e);
    throw;
  }
  return e;
}

// Links an element upwards until it meets a known ancestor or the tree root. For a Span in a P in
// a Document, none of them known, the first turn wraps the Span in a P node, the second wraps that
// in a Document node, and the third appends the Document to m_target. A later item owned by the
// same P is then appended directly.
void QORMPageStructEngine::attachToParents(QORMNode* element, KelObj structElem) {
  // A loop, not recursion: a crafted tree can be deeper than the stack. Each
  // turn enters one more element in the map, so a /P cycle meets a known
  // element and ends in a refused append.
  for (;;) {
    KelObj parent = kelNull();
    uint16_t parentIsRoot = 0;
    PDSElementGetParent_THROW(structElem, &parent, &parentIsRoot);
    long pos = -1;
    // A top element is numbered among the tree root's kids, any other among the kids of its parent
    // element.
    if (parentIsRoot) {
      KelObj root = kelNull();
      PDSElementGetStructTreeRoot_THROW(structElem, &root);
      pos = PDSTreeRootGetKidID_SAFE(root, structElem);
    } else {
      pos = PDSElementGetKidID_SAFE(parent, structElem);
    }
    element->setPos(pos);
    QORMNode* known = nullptr;
    if (m_known.elementIsKnown(parent, known)) {
      known->appendChild(element);
      return;
    }
    // The tree root itself is not wrapped or entered in the map; m_target takes its place for the
    // top elements.
    if (parentIsRoot) {
      m_target->appendChild(element);
      return;
    }
    // If a later turn throws, the chain built so far has no parent but its elements are in
    // m_known, so the failure path frees it.
    element = wrap(element, parent);
    structElem = parent;
  }
}

void QORMPageStructEngine::generateSpans() {
  // Without the flag the pass is only a step on the way to the object references.
  if (!m_spans) {
    leave(kQormPageStructObjRefs);
    return;
  }
  try {
    QORMDocument* doc = m_target ? m_target->getOwnerDocument() : nullptr;
    if (doc && doc->roleMap()) doc->roleMap()->addToMap(AutoSpan_K, Span_K);
    QormSuspendGuard guard;
    QormNodeTreeGenerateSpans_THROW(m_target, nullptr);
    leave(kQormPageStructObjRefs);
  } catch (...) {
    leave(kQormPageStructFailed);
  }
}

// Gives each object reference of the page a node under its owning element, all in one cycle. With
// m_option off nothing is placed and the build goes on to the annotations.
void QORMPageStructEngine::placeObjectRefs() {
  if (!m_target) {
    leave(kQormPageStructFailed);
    return;
  }
  try {
    QormSuspendGuard guard;
    if (m_option) {
      QORMDocument* doc = m_page->getOwnerDocument();
      if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
      COBJRManager::ObjSet objects;
      doc->getOBJRListForPage(m_page->getPageNum(), objects);
      const BTFixedRect& clip = m_page->clipRect();
      // An empty clip means the whole page. With a clip, only annotations whose rectangle can be
      // read and overlaps it are kept; other objects are left out.
      bool clipped = !FixedRectEmpty(clip);
      for (const KelObj& obj : objects) {
        if (clipped) {
          uint16_t subtype = kNullAtom;
          KelObj annot = kelNull();
          if (!QORMKelAnnotHelper::isAnnot(obj, subtype, &annot)) continue;
          BTFixedRect rect{};
          if (!inHostFrame([&] { PDAnnotGetRect(annot, &rect); })) continue;
          if (!FixedRectOverlap(rect, clip)) continue;
        }
        KelObj owner = kelNull();
        PDSOBJGetParent_THROW(obj, &owner);
        // An object that no structure element owns has no place in the tree and is skipped without
        // failing the build.
        if (kelType_SAFE(owner) != kKelDictType) continue;
        uint16_t type = PDSElementGetType_SAFE(owner);
        uint16_t std = doc->roleMapToStdName(type);
        // A null atom means the role map has no standard name for the type, so the element's own
        // type is kept.
        if (std != kNullAtom) type = std;
        QormKelType kind = kQormKelUnknown;
        uint16_t name = QORMKelAnnotHelper::getNameAndType(obj, type, kind);
        QORMNode* node = doc->createKelObj(name, obj, kind);
        try {
          long pos = PDSElementGetKidID_SAFE(owner, obj);
          node->setPos(pos);
          if (pos == -1) throwMismatch();
          attachUnderElement(node, owner);
        } catch (...) {
          // As in place(), the node is freed only while nothing has adopted it.
          if (!node->getParentNode()) QORMNode::freeNode(node);
          throw;
        }
        static_cast<QORMKelNode*>(node)->setPageNum(m_page->getPageNum());
      }
    }
    leave(kQormPageStructAnnots);
  } catch (...) {
    leave(kQormPageStructFailed);
  }
}

void QORMPageStructEngine::placeAnnots() {
  QORMDocument* doc = m_page->getOwnerDocument();
  if (!doc || !(doc->state().buildMode & kQormBuildAnnots)) {
    leave(kQormPageStructDone);
    return;
  }
  CAnnotManager* mgr = nullptr;
  try {
    mgr = CAnnotManager::getManager();
    // The manager is reached through a static call and gets a raw pointer to this engine. The hook
    // has to come off again whether the walk ends normally or throws, or a later walk could call
    // into an engine that is gone.
    mgr->m_proc = &QORMPageStructEngine::annotHook;
    mgr->m_procData = this;
    long p = m_page->getPageNum();
    mgr->process(*doc, PDPageRange{static_cast<int32_t>(p), static_cast<int32_t>(p), -3});
  } catch (...) {
    // Cleared only while it is still this engine's, so a hook that someone else has set meanwhile
    // stays.
    if (mgr && mgr->m_procData == this) {
      mgr->m_proc = nullptr;
      mgr->m_procData = nullptr;
    }
    leave(kQormPageStructFailed);
    return;
  }
  if (mgr->m_procData == this) {
    mgr->m_proc = nullptr;
    mgr->m_procData = nullptr;
  }
  leave(kQormPageStructDone);
}

// Skipped and placed annotations alike return true; a failure leaves as a raised error instead.
// Since only elements in m_known are accepted, this has to run after the passes that build them.
bool QORMPageStructEngine::annotHook(KelObj annot, KelObj element, long, void* data) {
  auto* engine = static_cast<QORMPageStructEngine*>(data);
  if (!engine) return true;
  QORMPage& page = *engine->m_page;
  const BTFixedRect& clip = page.clipRect();
  if (!FixedRectEmpty(clip)) {
    BTFixedRect rect{};
    if (!inHostFrame([&] { PDAnnotGetRect(annot, &rect); }) || !FixedRectOverlap(rect, clip)) return true;
  }
  QORMNode* known = nullptr;
  // The element got no node from the page's content or objects, and an annotation alone does not
  // create one.
  if (!engine->m_known.elementIsKnown(element, known)) return true;
  // The code is kept and raised only after the handler and the guard are left.
  QormRaiseOnFailure([&] {
    QormSuspendGuard guard;
    QORMDocument* doc = page.getOwnerDocument();
    if (!doc) return;
    KelObj obj = PDAnnotToKelObj_SAFE(annot);
    // An annotation its element already refers to is there once.
    for (QORMNode* kid = known->getFirstChild(); kid; kid = kid->getNextSibling())
      if (kid->getNodeType() == kQormKelObjNode && static_cast<OPAQUE_64_BITS>(*kid) == obj) return;
    QormKelType kind = kQormKelAnnot;
    uint16_t name = QORMKelAnnotHelper::getNameAndType(obj, Annot_K, kind);
    QORMNode* node = doc->createKelObj(name, obj, kind);
    static_cast<QORMKelNode*>(node)->setPageNum(page.getPageNum());
    try {
      known->appendChild(node);
    } catch (...) {
      // The append failed, so the node still belongs to this function.
      QORMNode::freeNode(node);
      throw;
    }
  });
  return true;
}

// ---- the task ----------------------------------------------------------------------

QORMPageStructTask::QORMPageStructTask(QORMPage& page, PDEObject*, QORMNode& target, bool objectRefs)
    : QORMTask("PageStructTask", page.getOwnerDocument()), m_page(&page) {
  // The engine's constructor pins the page, so from here on, even before start(), QORMPageManager
  // refuses to release the page or replace its content.
  auto* engine = new QORMPageStructEngine(page, objectRefs);
  engine->setTarget(&target);
  setEngineAsConsumer(*engine);
}

void QORMPageStructTask::start(const SmartPointer<ConfigurableCycleProvider>& provider) {
  setCurrentPageNum(m_page->getPageNum());
  connect(provider);
}

// Estimates the work from the page's parent tree entry without loading the content. An entry with
// 23 non-null items gives 5 + 2 + 1 + 1 = 9, and a page whose entry is not an array stays at 5.
uint32_t QORMPageStructTask::duration() {
  uint32_t d = 5;
  KelObj pageObj = m_page->pageObj();
  uint32_t n = 0;
  bool isArray = false;
  hostThrowing([&] {
    KelObj entry = GetParentTreeEntryForContainer_RAISE(pageObj, StructParents_K);
    if (KelObjGetType(entry) != kKelArrayType) return;
    isArray = true;
    int32_t len = KelArrayLength(entry);
    // Null items are MCIDs without an owning element and do not count.
    for (int32_t i = 0; i < len; ++i)
      if (KelObjGetType(KelArrayGet(entry, i)) != kKelNullType) ++n;
  });
  // Ten containers a cycle, and one more cycle that finds none left.
  if (isArray) d += n / 10 + (n % 10 ? 1 : 0) + 1;
  return d;
}
