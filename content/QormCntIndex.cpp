// The content walk and the per-stream marked-content index.
#include "content/CPDEContent.h"
#include "content/QormContent.h"
#include "content/SpanSrvGlue.h"
#include "dom/QormDocument.h"
#include "dom/QormKel.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"
#include "tasks/QormPage.h"

namespace {
// Type 0 is the null object; callers use it as "no particular stream".
bool isNullObj(const OPAQUE_64_BITS& o) { return kelType_SAFE(o) == 0; }


// Links a fresh node below the parent and returns it with its own type. If linking throws, no
// parent owns the node yet, so it is freed here before the exception goes on.
template <class Node>
Node* appendNew(QORMCntElement& parent, Node* node) {
  try {
    parent.linkKid(node);
  } catch (...) {
    QORMNode::freeNode(node);
    throw;
  }
  return node;
}
}  // namespace

QORMContentFactoryMixInterface* QORMCntElement::factory() {
  // A tree that is in no page still has its owner document.
  QORMPage* page = getPageNode();
  if (page) return page;
  if (!m_ownerDoc) QormThrow(kDom_INVALID_STATE_ERR);
  return m_ownerDoc;
}

// Makes nodes for one content's elements in host order and enters forms and marked containers in
// the parent's index. Only containers without an MCID are walked at once; forms and marked
// containers stay unloaded. MCIDs nested in a marked container are therefore missing from the
// index until loadNestedForMCID or another access loads it.
void QORMCntElement::loadFromContent(QORMCntElement& parent, PDEContent* content) {
  if (!content || PDEObjectGetType_THROW(content) != kPDEContent) return;
  int32_t n = PDEContentGetNumElems_THROW(content);
  if (n <= 0) return;
  // May be null; the nodes are then built all the same, without being indexed.
  QORMCntState* state = parent.getState();
  QORMContentFactoryMixInterface* factory = parent.factory();
  for (int32_t i = 0; i < n; ++i) {
    PDEElement* e = PDEContentGetElem_THROW(content, i);
    switch (PDEObjectGetType_THROW(e)) {
      case kPDEText: {
        PDEText* t = static_cast<PDEText*>(e);
        // A text without runs gets no node, so the parent can have fewer kids than the content has
        // elements.
        if (PDETextGetNumRuns_THROW(t) >= 1) appendNew(parent, factory->createText(t));
        break;
      }
      case kPDEPath: appendNew(parent, factory->createPath(static_cast<PDEPath*>(e))); break;
      case kPDEImage: appendNew(parent, factory->createImage(static_cast<PDEImage*>(e))); break;
      case kPDEForm: {
        QORMCntXObjectForm* f = appendNew(parent, factory->createForm(static_cast<PDEForm*>(e)));
        if (state) state->addMapping(static_cast<PDEForm*>(e), *f);
        break;
      }
      case kPDEContainer: {
        PDEContainer* c = static_cast<PDEContainer*>(e);
        int32_t mcid = PDSMCGetMCID_THROW(c);
        QORMCntContainer* node = appendNew(parent, factory->createContainer(c));
        if (mcid != -1) {
          if (state) state->addMapping(static_cast<unsigned long>(static_cast<uint32_t>(mcid)), *node);
        } else {
          // Nothing unmarked stands between the index and the MCIDs below.
          node->setNeedToLoadKids(false);
          loadFromContent(*node, PDEContainerGetContent_THROW(c));
        }
        break;
      }
      default: appendNew(parent, factory->createElement(e)); break;
    }
  }
}

// ---- the index -----------------------------------------------------------------

void QORMCntState::addMapping(unsigned long mcid, QORMCntContainer& container) {
  // The first container met for an MCID keeps the entry; emplace ignores later ones with the same
  // number.
  m_containers.emplace(static_cast<uint32_t>(mcid), &container);
}

void QORMCntState::addMapping(PDEForm* form, QORMCntXObjectForm& node) {
  // The key starts with a sequence number, so a form pointer can only be found by a scan. A form
  // already indexed keeps its first node and its place in the order.
  for (auto& entry : m_forms)
    if (entry.first.second == form) return;
  m_forms.emplace(FormKey{m_formSeq++, form}, &node);
}

// Takes the element out of the index and returns its node, or null when it was not indexed. The
// node itself is neither freed nor unlinked from the tree.
QORMCntElement* QORMCntState::removeMapping(int32_t type, PDEElement* element) {
  if (!element) return nullptr;
  if (type == kPDEContainer) {
    int32_t mcid = PDSMCGetMCID_THROW(static_cast<PDEContainer*>(element));
    auto it = m_containers.find(static_cast<uint32_t>(mcid));
    if (mcid == -1 || it == m_containers.end()) return nullptr;
    QORMCntElement* node = it->second;
    m_containers.erase(it);
    return node;
  }
  if (type == kPDEForm) {
    for (auto it = m_forms.begin(); it != m_forms.end(); ++it) {
      if (it->first.second == element) {
        QORMCntElement* node = it->second;
        m_forms.erase(it);
        return node;
      }
    }
  }
  return nullptr;
}

// Clearing the flag lets spans be generated again for a new tree. The form sequence runs on, since
// the order needs only growing numbers.
void QORMCntState::clearIndex() {
  m_forms.clear();
  m_containers.clear();
  m_replaced.clear();
  m_spansGenerated = 0;
}

QORMCntXObjectForm* QORMCntState::findXObjectForm(const OPAQUE_64_BITS& stream) {
  // Forms in drawing order; a form's own forms are searched before the next.
  for (auto& entry : m_forms) {
    KelObj s = kelNull();
    PDEFormGetKelObj_THROW(entry.first.second, &s);
    if (s == stream) return entry.second;
    if (!entry.second) continue;
    // A form's own index has entries only after its content is walked, so it must be populated
    // before the search goes down into it.
    entry.second->populate();
    if (QORMCntXObjectForm* inner = entry.second->findXObjectForm(stream)) return inner;
  }
  return nullptr;
}

QORMCntState* QORMCntState::stateForStream(OPAQUE_64_BITS stream) {
  OPAQUE_64_BITS own = getStmObj();
  populate();
  // A null stream means this index's own content.
  if (isNullObj(stream) || stream == own) return this;
  // The form's own index answers, once its content is walked.
  QORMCntXObjectForm* form = findXObjectForm(stream);
  if (form) form->populate();
  return form;
}

QORMCntContainer* QORMCntState::loadNestedForMCID(uint32_t mcid) {
  // Level by level: each round loads the marked containers still unloaded.
  for (;;) {
    // Collected before any loading, because loading a container adds entries to m_containers. With
    // MCID 7 inside 3 inside 1, the first round loads 1 and indexes 3, the second loads 3 and
    // finds 7.
    miVector<QORMCntContainer*> pending;
    for (auto& entry : m_containers)
      if (entry.second && entry.second->needToLoadKids()) pending.push_back(entry.second);
    if (pending.empty()) return nullptr;
    for (QORMCntContainer* c : pending) {
      c->getChildNodes();
      // Checked after each container, so the rest of the round stays unloaded once the MCID turns
      // up.
      auto it = m_containers.find(mcid);
      if (it != m_containers.end()) return it->second;
    }
  }
}

// Answers from the index when it can and loads nested containers only on a miss. An MCID that does
// not exist therefore costs loading every marked container of that stream.
QORMCntContainer* QORMCntState::findCntElementForMCID(unsigned long mcid, OPAQUE_64_BITS stream) {
  QORMCntState* state = stateForStream(stream);
  if (!state) return nullptr;
  auto key = static_cast<uint32_t>(mcid);
  auto it = state->m_containers.find(key);
  if (it != state->m_containers.end()) return it->second;
  return state->loadNestedForMCID(key);
}

QORMCntContainer* QORMCntState::findCntAndReplacedContentForMCID(unsigned long mcid, OPAQUE_64_BITS stream,
                                                                 QormCntList& out) {
  QORMCntState* state = stateForStream(stream);
  if (!state) return nullptr;
  // Spans are made once per index, on the first request. The null stream makes the chosen index
  // work on its own content instead of looking for the stream again.
  if (!state->m_spansGenerated) state->generateSpans(kelNull());
  QORMCntContainer* c = state->findCntElementForMCID(mcid, kelNull());
  auto it = state->m_replaced.find(static_cast<uint32_t>(mcid));
  // Without replaced content the caller's list is left as it was, not emptied.
  if (it != state->m_replaced.end()) {
    // Handed out on every request, so every structure build sees the same content.
    out.clear();
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return c;
}

void QORMCntState::generateSpans(OPAQUE_64_BITS stream) {
  // An index with no page behind it returns before the flag is set, so a later request tries
  // again.
  if (!static_cast<QORMPage*>(*this)) return;
  // New MCIDs join the index while it runs; only those there now are visited.
  miVector<uint32_t> mcids;
  for (auto& entry : m_containers) mcids.push_back(entry.first);
  for (uint32_t mcid : mcids) {
    QORMCntContainer* c = findCntElementForMCID(mcid, stream);
    if (c) loadSpansForContainer(*c, mcid);
  }
  m_spansGenerated = 1;
}

// Looks for the index that holds the container's stream, first here and then depth first through
// the indexed forms. True means that index was found, even if the container was then left unsplit.
bool QORMCntState::addSpansForContainer(QORMCntContainer& container) {
  OPAQUE_64_BITS s = container.getStreamObject();
  if (isNullObj(s) || s == getStmObj()) {
    loadSpansForContainer(container, container.getMCID());
    return true;
  }
  for (auto& entry : m_forms)
    if (entry.second && entry.second->addSpansForContainer(container)) return true;
  return false;
}

QORMCntContainer* QormNewEmptyContainer(QORMPage& page, uint16_t tag) {
  // The references to the container and its content made here are released on the success path and
  // on every throw.
  PDEContainer* hc = PDEContainerCreate_THROW(tag, nullptr, 1);
  QORMCntContainer* node = nullptr;
  try {
    PDEContent* empty = PDEContentCreate_THROW();
    try {
      PDEContainerSetContent_THROW(hc, empty);
    } catch (...) {
      QormPDEReleaseQuietly(empty);
      throw;
    }
    QormPDEReleaseQuietly(empty);
    node = page.createContainer(hc);
  } catch (...) {
    QormPDEReleaseQuietly(hc);
    throw;
  }
  // The node holds its own reference.
  QormPDEReleaseQuietly(hc);
  // The content was just created empty, so there is nothing to load from it.
  node->setNeedToLoadKids(false);
  return node;
}

// Moves each text piece of a marked container into a new AutoSpan container with an MCID of its
// own, and records the list under the old MCID. Returns that MCID, or -1 when the container is
// left alone.
long QORMCntState::loadSpansForContainer(QORMCntContainer& container, long mcid) {
  QORMPage* page = static_cast<QORMPage*>(*this);
  if (!page) return -1;
  PDEContainer* host = static_cast<PDEContainer*>(container);
  if (!host) return -1;
  uint32_t flags = container.getFlags();
  QORMDocument* doc = page->getOwnerDocument();
  if (!doc) return -1;
  KelObj dict = kelNull();
  // ActualText stands for the marked sequence as a whole, so its pieces could not be given
  // separate text.
  if (PDEContainerGetDict_THROW(host, &dict, nullptr) && kelType_THROW(dict) == kKelDictType &&
      kelDictGetIfKnown_THROW(dict, ActualText_K))
    return -1;
  if (!(flags & kQormCntHasText)) return -1;
  QormCntList pieces;
  // A single piece gains nothing from a span of its own; at least two are needed.
  if (QormContentsLoadSpans_THROW(&container, pieces, false) <= 1) return -1;
  QORMCntElement* parent = QormAsContent(container.getParentNode());
  if (!parent) return -1;
  QormCntList made;
  for (QORMCntElement* piece : pieces) {
    uint32_t pieceFlags = piece->getFlags();
    QORMCntContainer* node = QormNewEmptyContainer(*page, AutoSpan_K);
    PDEContainer* hc = static_cast<PDEContainer*>(*node);
    try {
      // Each span goes directly before the original container, which keeps the pieces in order:
      // pieces A and B of container C leave span A, span B, C under the parent.
      parent->insertBefore(node, &container);
      node->appendChild(piece);
      node->setFlags(pieceFlags | kQormCntAutoSpan);
      long newMcid = doc->createPDSMC(hc, piece->getStreamObject());
      // Indexed under the new MCID, so that later look-ups find the span like any other marked
      // container.
      addMapping(static_cast<unsigned long>(static_cast<uint32_t>(newMcid)), *node);
      made.push_back(node);
    } catch (...) {
      // Once inserted, the span belongs to the parent; only one that never got there is freed.
      if (!node->getParentNode()) QORMNode::freeNode(node);
      throw;
    }
  }
  // Recorded only after every piece has moved, so a throw halfway leaves no partial list. An entry
  // already there for the MCID is kept.
  m_replaced.emplace(static_cast<uint32_t>(mcid), made);
  return mcid;
}
