// A host text selection as nodes: the structure of the selected text in a
// model of its own, word-text nodes of the ranges, the page's word list and
// the text item that holds a word.
#include "content/QormTextSelect.h"

#include <algorithm>
#include <vector>

#include "content/CPDEContent.h"
#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormElement.h"
#include "dom/QormException.h"
#include "dom/QormKel.h"
#include "dom/QormMaps.h"
#include "dom/QormServer.h"
#include "dom/QormText.h"
#include "dom/QormTraversal.h"
#include "dom/QormWords.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/HostFrame.h"
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "hft/CoreTool.h"
#include "hft/PDFEditWrite.h"
#include "hft/PDModel.h"
#include "tasks/QormPage.h"

namespace {

// Tested against the document's text flags. When set, the line-end bit of a word's second flag
// word counts as well as that of the first.
constexpr uint32_t kExtLineEnds = 0x200000;
constexpr uint16_t kWordSpaceFollows = 0x0800;
constexpr uint16_t kWordLineEnd = 0x8000;

// The words of a range that the page has: a range reaching past either end
// of the page's words visits only those.
struct WordSpan {
  // With 10 words on the page, a range 8 to 15 becomes 8 to 9; with none, the end is -1 and the
  // loop does not run. The offsets are still matched against the range's own ends, so a word at a
  // clipped end is taken whole. The 64-bit type keeps the loop counter from overflowing.
  WordSpan(const PDTextSelectRange& r, long count)
      : from(std::max<int64_t>(r.firstWord, 0)), to(std::min<int64_t>(r.lastWord, static_cast<int64_t>(count) - 1)) {}
  int64_t from;
  int64_t to;
};

// Each finder used for one selection is acquired with this same value, so that the word indexes of
// its ranges are looked up in the same word list.
int16_t selectionParam(PDTextSelect* sel) {
  int16_t param = 0;
  hostThrowing([&] { param = CTTextSelectGetWordFinderParam(sel); });
  return param;
}

// The content nodes between the item and the content root, nearest first.
template <class F>
void forContentAncestors(QORMNode* item, F&& visit) {
  // The walk ends at the first ancestor that is not content. A content page is itself content, so
  // it is visited too.
  for (QORMNode* a = item->getParentNode(); a; a = a->getParentNode()) {
    QORMCntElement* c = QormAsContent(a);
    if (!c) break;
    visit(c);
  }
}

// A model of the document made for one text selection: read-only, built at
// once and by the structure tree only, so that the pruned content is what
// the structure is built from.
QORMDocument* textSelectionModel(PDDoc* pdDoc, QormConfigRec* cfg, QormPrivConfigRec* priv) {
  // The caller's own records are changed here, not copies of them.
  if (cfg) cfg->readOnly = 1;
  if (priv) {
    priv->pageCacheSize = -1;
    priv->backgroundBuild = 0;
  }
  QormDocStateRec state(pdDoc);
  state.setFromPublicConfig(cfg);
  state.setFromPrivateConfig(priv);
  // Set again on the state, since the caller may have passed no config. These lines must follow
  // the two set calls, which could otherwise put the config's values back.
  state.readOnly = 1;
  state.flags &= ~kQormDocBackground;
  state.buildMode &= ~(kQormBuildInference | kQormBuildSRO | kQormBuildSROLinks);
  return AcquireDOMServer()->acquireDoc(state);
}

}  // namespace

QORMTextSelectionHandler::QORMTextSelectionHandler() = default;

// Releases the model only if it is still held: takeDocument and the borrowing in
// convertSelectToDOM leave null behind. With the server gone there is nobody to give it to, and an
// exception must not leave a destructor.
QORMTextSelectionHandler::~QORMTextSelectionHandler() {
  QORMDocument* doc = m_document;
  m_document = nullptr;
  if (doc && QORMServer::s_server) {
    try {
      QORMServer::s_server->releaseDoc(doc);
    } catch (...) {
    }
  }
}

void QORMTextSelectionHandler::readPage(PDDoc* pdDoc, PDTextSelect* sel, int16_t param) {
  int32_t pageNum = -1, ranges = 0;
  // Both values are read into locals first, so a host error leaves the members as they were.
  hostThrowing([&] {
    pageNum = PDTextSelectGetPage(sel);
    ranges = PDTextSelectGetNumRanges(sel);
  });
  m_pageNum = pageNum;
  m_rangeCount = ranges;
  // The finder then holds the page's words.
  CWordFinderGuardian::acquireWordFinder(pdDoc, 2, param, false)->nthWord(0, m_pageNum);
}

long QORMTextSelectionHandler::pageWords(int16_t param) {
  PDDoc* pdDoc = m_document ? static_cast<PDDoc*>(*m_document) : nullptr;
  // Without a document the count is 0, which makes each span empty. m_document and m_pageNum must
  // therefore be set before ranges are walked.
  return pdDoc ? CWordFinderGuardian::acquireWordFinder(pdDoc, 2, param, false)->numWords(m_pageNum) : 0;
}

QORMDocument* QORMTextSelectionHandler::takeDocument() {
  // Hands the model over to the caller, who then has to release it; the destructor finds null.
  QORMDocument* doc = m_document;
  m_document = nullptr;
  return doc;
}

int32_t QORMTextSelectionHandler::miTextFilterProc(QORMNode* node, void*) {
  QORMCntElement* c = QormAsContent(node);
  if (!c) return kQormFilterSkip;
  switch (c->getCntType()) {
    case kQormCntText:
      // The filter has a side effect: it loads the text's runs, so that the iterator finds them
      // when it goes on. Skip passes over the text node itself but still goes down to its kids, as
      // in a DOM filter.
      static_cast<QORMCntText*>(c)->makeKidsVisible();
      return kQormFilterSkip;
    case kQormCntTextItem: return kQormFilterAccept;
    default: return kQormFilterSkip;
  }
}

int32_t QORMTextSelectionHandler::miAllFilterProc(QORMNode*, void*) { return kQormFilterAccept; }

void QORMTextSelectionHandler::collectTextItems(QORMNode* root, QormTextItemList& items) {
  if (!root) return;
  // The items are added in tree order behind what the list already holds. The cast in the loop
  // rests on the filter, which accepts text items only.
  QORMNodeIterator it(root, new QORMNodeFilter(&miTextFilterProc, nullptr), kQormShowContent, true);
  for (QORMNode* n = it.nextNode(); n; n = it.nextNode()) items.push_back(static_cast<QORMCntTextItem*>(n));
}

// Finds the lowest common ancestor of a and b, and the place in it just after b's side. If the
// root has kids S1 and S2, with b in S1 and a in S2, the parent is the root and ref is S2. A null
// ref means the end of the parent. When a or b is null the outputs are not touched, so callers set
// them first.
void QORMTextSelectionHandler::findCommonPosition(QORMNode* a, QORMNode* b, QORMNode*& parent, QORMNode*& ref) {
  if (!a || !b) return;
  // b's ancestors, nearest first, each with the child on b's side.
  std::vector<std::pair<QORMNode*, QORMNode*>, CmiAllocator<std::pair<QORMNode*, QORMNode*>>> up;
  for (QORMNode *child = b, *x = b->getParentNode(); x; child = x, x = x->getParentNode()) up.emplace_back(x, child);
  dom_map<QORMNode*, QORMNode*> sideOf;
  for (const auto& e : up) sideOf.emplace(e.first, e.second);
  // The ancestors of a are tried nearest first, so the first one that is also above b is the
  // lowest common one.
  for (QORMNode* x = a->getParentNode(); x; x = x->getParentNode()) {
    auto found = sideOf.find(x);
    if (found == sideOf.end()) continue;
    parent = x;
    ref = found->second->getNextSibling();
    return;
  }
  parent = nullptr;
  ref = nullptr;
}

// ---- the selection's structure -------------------------------------------------

QORMNode* QORMTextSelectionHandler::acquireTextSelection(PDDoc* pdDoc, PDTextSelect* sel, QormConfigRec* cfg,
                                                         QormPrivConfigRec* priv) {
  int16_t param = selectionParam(sel);
  CWordFinderGuardian::acquireWordFinder(pdDoc, 2, param, false);
  m_document = textSelectionModel(pdDoc, cfg, priv);
  if (!m_document) return nullptr;
  m_document->getDocumentElement();
  bool artifacts = (m_document->state().flags & kQormDocSelectArtifacts) != 0;
  bool extLineEnds = (m_document->state().textFlags & kExtLineEnds) != 0;

  QormSuspendGuard guard;
  // Sets the page number that the next call needs, and the range count for convertRanges.
  readPage(pdDoc, sel, param);
  QORMPage* page = m_document->getDomPage(m_pageNum, nullptr);
  if (!page) return nullptr;
  QORMNode* contentRoot = page->contentRoot();
  QormTextItemList items;
  collectTextItems(contentRoot, items);
  // The order of these steps matters. Runs are split and flagged, the unflagged ones are removed,
  // and containers left without selected content lose their tags. Only then is the structure
  // built, from what remains. Artifacts come last, because they are placed relative to the
  // references in that structure.
  convertRanges(sel, items, extLineEnds);
  bool needed = pruneAndMark(items, artifacts);
  if (contentRoot) _RemoveAllUnselectedContent(*contentRoot);
  QORMNode* root = page->getStructure(false, true, false, nullptr);
  if (artifacts && needed) insertArtifacts(root, page, items);
  // The node belongs to m_document, so the caller must take the document as well if the result is
  // to outlive the handler.
  return root;
}

void QORMTextSelectionHandler::convertRanges(PDTextSelect* sel, QormTextItemList& items, bool extLineEnds) {
  int16_t param = selectionParam(sel);
  // Shared by all ranges and words of the selection, so that each search for a run can start where
  // the last one succeeded.
  WalkMark mark;
  for (int32_t i = 0; i < m_rangeCount; ++i) {
    PDTextSelectRange r{};
    hostThrowing([&] { PDTextSelectGetRange(sel, i, &r); });
    if (r.firstWord > r.lastWord) continue;
    WordSpan span(r, pageWords(param));
    for (int64_t w = span.from; w <= span.to; ++w) {
      m_wordIndex = static_cast<int32_t>(w);
      // Start and end within the word, where an end of 0 means up to the word's end. For a range
      // from word 3 offset 2 to word 5 offset 4, word 3 gets 2 and 0, word 4 gets 0 and 0, and
      // word 5 gets 0 and 4.
      int32_t s = 0, e = 0;
      if (w == r.firstWord && r.firstOffset != 0) {
        s = r.firstOffset;
        if (w == r.lastWord && r.lastOffset != 0) e = r.lastOffset;
      } else if (w == r.lastWord) {
        // The range ends before the first character of this word, so nothing of it is taken.
        if (r.lastOffset == 0) continue;
        e = r.lastOffset;
      }
      // Looked up afresh: splitting runs may have made the finder move on.
      PDWord* word = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*m_document), 2, param, false)
                         ->nthWord(static_cast<long>(w), m_pageNum);
      if (!word) continue;
      convertWord(word, s, e, items, extLineEnds, mark);
    }
  }
}

// Flags the runs that show the characters s to e of a word. The characters become stretches of
// page bytes, and each stretch is then looked up in the runs by adding up their byte counts. Runs
// are split where a stretch starts or ends inside them, and the new pieces are put into items too.
void QORMTextSelectionHandler::convertWord(PDWord* word, int32_t s, int32_t e, QormTextItemList& items,
                                           bool extLineEnds, WalkMark& mark) {
  int32_t entries = 0, length = 0;
  uint16_t flags = 0, flags2 = 0;
  hostThrowing([&] {
    entries = PDWordGetNumChars(word);
    length = PDWordGetLength(word) & 0xFF;
    flags = PDWordGetFlags(word);
    flags2 = PDWordGetFlagsEx(word, 1);
  });
  if (e == 0) e = length;
  std::vector<QORMMorph> morphs;
  bool open = false;
  QORMMorph cur{0, 0};
  for (int32_t k = 0; k < entries; ++k) {
    int32_t position = 0, bytes = 0;
    uint32_t offset = 0;
    hostThrowing([&] {
      position = PDWordGetCharPosition(word, k);
      offset = PDWordGetByteOffset(word, position, nullptr, &bytes);
    });
    // Compared without sign, so a negative position becomes a huge number and is left out.
    if (static_cast<uint32_t>(position) < static_cast<uint32_t>(s) ||
        static_cast<uint32_t>(position) >= static_cast<uint32_t>(e))
      continue;
    uint32_t len = static_cast<uint32_t>(bytes);
    // Bytes that follow each other form one stretch. Single bytes at offsets 40, 41 and 42 give
    // start 40 and length 3; a next one at 50 closes that stretch and opens another.
    if (open && cur.start + cur.length == offset) {
      cur.length += len;
      continue;
    }
    if (open) morphs.push_back(cur);
    cur = QORMMorph{offset, len};
    open = true;
  }
  if (open) morphs.push_back(cur);

  // A word tags only the run it ends in: none when it walked no bytes.
  QORMCntTextItem* current = nullptr;
  for (QORMMorph m : morphs) {
    uint64_t start = m.start, len = m.length;
    uint64_t p = 0;
    // p is the number of page bytes before the run at the iterator, and the two must move
    // together. A stretch that starts before the mark is searched from the first run again.
    auto it = items.begin();
    // Words come in page order: resume where the last walk found its item.
    if (mark.set && start >= mark.position) {
      // The mark's iterator is kept while pieces are inserted into items, so the list type must
      // leave iterators valid on insertion.
      it = mark.item;
      p = mark.position;
    }
    bool first = true;
    for (; it != items.end();) {
      QORMCntTextItem* item = *it;
      uint64_t b = item->getNumBytes();
      // A run covers the bytes from p up to, but not including, p + b. A run without bytes is
      // passed over by this test.
      if (p > start || start >= p + b) {
        p += b;
        ++it;
        continue;
      }
      if (first) {
        // Noted before the split. The run keeps its head part and its start, so the mark still
        // fits afterwards.
        mark.item = it;
        mark.position = p;
        mark.set = true;
        first = false;
      }
      // The stretch relative to the run. With p = 100, b = 20, start = 105 and len = 8, rs is 5,
      // re is 13 and sl is 8. With start = 115 and len = 10 the run ends first: re is 20 and sl is
      // 5, and the other 5 bytes are sought in the next run.
      uint64_t rs = start - p;
      uint64_t re = (p + b >= start + len) ? start + len - p : b;
      uint64_t sl = re > rs ? re - rs : 0;
      auto here = it;
      if (rs > 0) {
        // The conversion takes the offset by reference, so it gets a variable of its own and rs
        // stays as it was. Without a tail the run is not cut and is flagged whole.
        unsigned long at = static_cast<unsigned long>(rs);
        if (QORMCntTextItem* tail = item->splitAt(static_cast<long>(item->byteIndexToCharIndex(at))))
          here = items.insert(std::next(here), tail);
      }
      // Bytes of the run are left behind the stretch. In the example 20 > 13, so the piece from
      // 105 is cut again after 8 bytes and the rest stays unflagged.
      if (b > sl + rs) {
        unsigned long at = static_cast<unsigned long>(sl);
        QORMCntTextItem* piece = *here;
        if (QORMCntTextItem* tail = piece->splitAt(static_cast<long>(piece->byteIndexToCharIndex(at))))
          items.insert(std::next(here), tail);
      }
      current = *here;
      current->m_flags |= kQormCntSelected;
      bool done = sl >= len;
      start += sl;
      len -= std::min(sl, len);
      // The whole old run is counted, though the iterator may now stand on a rest that was cut
      // off. That is harmless: a rest is cut only when the stretch ends in this run, and then the
      // loop stops.
      p += b;
      it = std::next(here);
      if (done) break;
    }
  }
  if (extLineEnds && (flags2 & kWordLineEnd)) flags |= kWordLineEnd;
  if ((flags & (kWordSpaceFollows | kWordLineEnd)) && current) {
    PDEObject* obj = static_cast<PDEObject*>(*current);
    hostThrowing([&] {
      // The tag's value is the flag word itself, carried in the pointer argument. It is not an
      // address and nothing is allocated for it.
      PDEAddTag(obj, QormClientTagId(), PrivateWordBreakFlags_K, reinterpret_cast<void*>(static_cast<uintptr_t>(flags)));
    });
  }
}

// Removes the runs that were not selected and flags the ancestors of the others. With artifacts it
// also marks each run by its nearest container that has an MCID or the Artifact tag. The result
// tells whether there is artifact work to do; the caller uses it only when artifacts are wanted.
bool QORMTextSelectionHandler::pruneAndMark(QormTextItemList& items, bool artifacts) {
  bool needed = false;
  for (auto it = items.begin(); it != items.end();) {
    QORMCntTextItem* item = *it;
    if (!(item->m_flags & kQormCntSelected)) {
      // The run leaves its text, then the list, and only then is it freed, so neither still points
      // to it.
      if (QORMNode* parent = item->getParentNode()) parent->removeChild(item);
      it = items.erase(it);
      QORMNode::freeNode(item);
      continue;
    }
    uint32_t mark = 0;
    QORMCntText* text = static_cast<QORMCntText*>(QormAsContent(item->getParentNode()));
    forContentAncestors(item, [&](QORMCntElement* a) {
      // Set on all content ancestors, even once the mark is decided, because
      // _RemoveAllUnselectedContent goes by this flag.
      a->m_flags |= kQormCntSelected;
      // The nearest matching container decides; those further out are only flagged as selected.
      // Containers with neither an MCID nor the Artifact tag are passed over.
      if (!artifacts || mark || a->getCntType() != kQormCntContainer) return;
      auto* c = static_cast<QORMCntContainer*>(a);
      if (c->getMCID() >= 0) {
        mark = kQormCntTagged;
        if (text) m_textContainers.emplace(text, c);
      } else if (c->getMCTag() == static_cast<uint16_t>(Artifact_K)) {
        mark = kQormCntArtifact;
        if (text) m_textContainers.emplace(text, c);
        needed = true;
      }
    });
    if (mark)
      item->m_flags |= mark;
    else
      needed = true;
    ++it;
  }
  return needed;
}

void QORMTextSelectionHandler::_RemoveAllUnselectedContent(QORMNode& contentRoot) {
  QORMNodeIterator it(&contentRoot, nullptr, kQormShowContent, true);
  for (QORMNode* n = it.nextNode(); n; n = it.nextNode()) {
    QORMCntElement* c = QormAsContent(n);
    if (!c || (c->m_flags & kQormCntSelected)) continue;
    // Null for anything but a container, so other nodes are left alone.
    PDEContainer* hc = static_cast<PDEContainer*>(*c);
    if (!hc) continue;
    KelObj none = kelNull();
    inHostFrame([&] {
      // The nodes stay in the tree. Only the host container loses its tag and its property
      // dictionary, the place where a marked-content ID is kept, so the structure built afterwards
      // finds no such ID on it.
      PDEContainerSetMCTag(hc, 0xFFFF);
      PDEContainerSetDict(hc, none, 1);
    });
  }
}

// Works in three passes: it lists the containers of the selected runs in page order and wraps
// unmarked texts in new Artifact containers; it maps containers to their references in the
// structure; then it gives each Artifact container an element between its neighbours.
void QORMTextSelectionHandler::insertArtifacts(QORMNode* root, QORMPage* page, QormTextItemList& items) {
  if (!root || !page) return;
  QORMDocument* doc = page->getOwnerDocument();
  if (!doc) return;
  typedef std::vector<QORMCntContainer*, CmiAllocator<QORMCntContainer*>> Containers;
  Containers collected, tagged;
  for (QORMCntTextItem* item : items) {
    uint32_t flags = item->getFlags();
    QORMCntText* text = static_cast<QORMCntText*>(QormAsContent(item->getParentNode()));
    auto found = text ? m_textContainers.find(text) : m_textContainers.end();
    QORMCntContainer* container = found == m_textContainers.end() ? nullptr : found->second;
    if (flags & (kQormCntArtifact | kQormCntTagged)) {
      // Runs that follow each other in one container give a single entry. tagged gets the
      // containers with an MCID in the same order, so the last pass can step through both lists
      // together.
      if (!container || (!collected.empty() && collected.back() == container)) continue;
      collected.push_back(container);
      if (!(flags & kQormCntArtifact)) tagged.push_back(container);
      continue;
    }
    if (!text) continue;
    QORMNode* parent = text->getParentNode();
    if (!parent) continue;
    QORMCntContainer* node = QormNewEmptyContainer(*page, Artifact_K);
    try {
      // The new container must go in while the text is still a kid of the parent, as the text
      // marks the place. The append then moves the text out of the parent and into the container.
      parent->insertBefore(node, text);
      node->appendChild(text);
    } catch (...) {
      // Once the container is in the tree it belongs to the tree and must not be freed here.
      if (!node->getParentNode()) QORMNode::freeNode(node);
      throw;
    }
    collected.push_back(node);
    // Later runs of the same text now take the branch for marked runs above. They find no
    // container in the map and are skipped, so one text gets one new container.
    for (QORMNode* k = text->getFirstChild(); k; k = k->getNextSibling()) k->m_flags |= kQormCntArtifact;
  }
  m_textContainers.clear();

  // Each container's first marked-content reference under the page root.
  dom_map<QORMCntContainer*, QORMNode*> refOf;
  {
    QORMNodeIterator it(root, nullptr, kQormShowMCRef, true);
    for (QORMNode* n = it.nextNode(); n; n = it.nextNode()) {
      if (n->getNodeType() != kQormMCRefNode) continue;
      if (QORMCntContainer* c = static_cast<QORMMCRef*>(n)->getContainer()) refOf.emplace(c, n);
    }
  }
  auto refFor = [&](QORMCntContainer* c) -> QORMNode* {
    auto f = refOf.find(c);
    return f == refOf.end() ? nullptr : f->second;
  };

  // At most one of these two is set: the last tagged container if no artifact has been placed
  // since, or the last artifact element if no tagged container has come since.
  QORMCntContainer* prevTagged = nullptr;
  QORMNode* prevArtifact = nullptr;
  size_t cursor = 0;
  for (QORMCntContainer* c : collected) {
    long mcid = c->getMCID();
    if (mcid != -1) {
      prevArtifact = nullptr;
      prevTagged = c;
      while (cursor < tagged.size() && tagged[cursor] != c) ++cursor;
      // Moves past c, so cursor names the next tagged container. For T1, artifact, T2 it is 1
      // after T1, and the artifact then lies between T1 and T2.
      if (cursor < tagged.size()) ++cursor;
      continue;
    }
    if (c->getMCTag() != static_cast<uint16_t>(Artifact_K)) continue;
    QORMElement* element = doc->createElement(Artifact_K, false);
    QORMNode* parent = nullptr;
    QORMNode* ref = nullptr;
    try {
      int32_t newMcid = -1;
      // Gives the container its new marked-content ID, which the reference on the next line needs.
      page->generateNewPDSMC(c, newMcid);
      QORMNode* mcref = doc->createMCRef(newMcid, c->getStreamObject(), page->pageObj(), page->getPageNum());
      element->setFlags(c->getFlags());
      element->appendChild(mcref);
      if (prevTagged) {
        // The place is just after the side of the previous tagged container, under the lowest
        // ancestor it shares with the next one. Behind the last tagged container there is no next
        // one, so the element goes to the end of the root.
        QORMNode* next = cursor < tagged.size() ? refFor(tagged[cursor]) : nullptr;
        QORMNode* prev = refFor(prevTagged);
        if (cursor < tagged.size()) findCommonPosition(next, prev, parent, ref);
        // Tagged content that no element places leaves nothing to go by.
        if (!parent) {
          parent = root;
          ref = nullptr;
        }
      } else if (prevArtifact) {
        // Artifacts in a row stay in page order, each right behind the one before.
        parent = prevArtifact->getParentNode();
        ref = prevArtifact->getNextSibling();
      } else {
        // No tagged container has come yet, so the element becomes the first kid of the root.
        parent = root;
        ref = root->getFirstChild();
      }
      if (ref)
        parent->insertBefore(element, ref);
      else if (parent)
        parent->appendChild(element);
      else
        QormThrow(kDom_HIERARCHY_REQUEST_ERR);
    } catch (...) {
      // An element that reached the tree is left to it; only one still outside is freed.
      if (!element->getParentNode()) QORMNode::freeNode(element);
      throw;
    }
    prevArtifact = element;
    prevTagged = nullptr;
  }
  // Lets the Artifact elements made here be read as Span through the document's role map.
  if (QORMRoleMap* map = doc->roleMap()) map->addToMap(Artifact_K, Span_K);
}

// ---- word-text nodes -----------------------------------------------------------

QORMNodeList* QORMTextSelectionHandler::convertSelectToDOM(QORMDocument* doc, PDTextSelect* sel) {
  // The caller's model is only borrowed: it is never released from here.
  struct Borrow {
    QORMDocument*& slot;
    ~Borrow() { slot = nullptr; }
  } borrow{m_document};
  int16_t param = selectionParam(sel);
  PDDoc* pdDoc = static_cast<PDDoc*>(*doc);
  CWordFinderGuardian::acquireWordFinder(pdDoc, 2, param, false);
  // pageWords reaches the finder through this member, so it is set before the ranges are walked.
  m_document = doc;
  readPage(pdDoc, sel, param);
  auto* list = new QORMNodeList(false);
  try {
    for (int32_t i = 0; i < m_rangeCount; ++i) {
      PDTextSelectRange r{};
      hostThrowing([&] { PDTextSelectGetRange(sel, i, &r); });
      // Each range gets a node, even one that adds no words, so the list runs parallel to the
      // ranges.
      QORMWordText* node = doc->createWordyTextNode(DOMTextSelection_K, m_pageNum, 2, param);
      try {
        list->m_nodes.push_back(node);
      } catch (...) {
        QORMNode::freeNode(node);
        throw;
      }
      WordSpan span(r, pageWords(param));
      for (int64_t w = span.from; w <= span.to; ++w) {
        // Words are taken whole here and not cut at the offsets. From word 3 offset 2 to word 5
        // offset 0, words 3 and 4 are added and 5 is not, since the range ends before its first
        // character.
        bool take = (w == r.firstWord && r.firstOffset != 0) || (w == r.lastWord ? r.lastOffset != 0 : true);
        if (!take) continue;
        CWordFinder* f = CWordFinderGuardian::acquireWordFinder(pdDoc, 2, param, false);
        PDWord* word = f->nthWord(static_cast<long>(w), m_pageNum);
        if (!word) continue;
        node->addText(word, f->nthStyle(static_cast<long>(w), m_pageNum), static_cast<unsigned long>(w));
      }
    }
  } catch (...) {
    // The nodes are freed one by one and taken off the list before the list itself is deleted.
    for (QORMNode* n : list->m_nodes) QORMNode::freeNode(n);
    list->m_nodes.clear();
    delete list;
    throw;
  }
  return list;
}

QORMNode* QORMTextSelectionHandler::pageWordList(QORMPage& page) {
  QORMDocument* doc = page.getOwnerDocument();
  if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
  // The finder setting comes from the document's state, as there is no selection here to supply
  // one. findByteIndex uses the same, so word indexes from this list fit there.
  auto param = static_cast<int16_t>(doc->state().wordFinderParam);
  long pageNum = page.getPageNum();
  QORMWordText* node = doc->createWordyTextNode(DOMTextSelection_K, pageNum, 2, param);
  try {
    CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*doc), 2, param, false);
    long n = f->numWords(pageNum);
    for (long i = 0; i < n; ++i) node->addText(f->nthWord(i, pageNum), f->nthStyle(i, pageNum), static_cast<unsigned long>(i));
  } catch (...) {
    QORMNode::freeNode(node);
    throw;
  }
  return node;
}

void QORMTextSelectionHandler::acquireRunList(QORMPage& page, QormTextItemList& items) {
  collectTextItems(page.contentRoot(), items);
}

// Finds the run in which a word starts, by comparing the word's byte position with the running
// total of the runs. The word is looked up on pageNum but the runs come from page, so both must
// mean the same page.
QORMCntTextItem* QORMTextSelectionHandler::findByteIndex(QORMPage& page, unsigned long wordIndex, long pageNum) {
  QORMDocument* doc = page.getOwnerDocument();
  if (!doc) return nullptr;
  auto param = static_cast<int16_t>(doc->state().wordFinderParam);
  CWordFinder* f = CWordFinderGuardian::acquireWordFinder(static_cast<PDDoc*>(*doc), 2, param, false);
  // Tested before the cast, because long may have only 32 bits and a larger index would turn
  // negative.
  if (wordIndex > static_cast<unsigned long>(INT32_MAX)) return nullptr;
  PDWord* word = f->nthWord(static_cast<long>(wordIndex), pageNum);
  if (!word) return nullptr;
  uint64_t position = 0;
  hostThrowing([&] { position = PDWordGetCharOffset(word); });
  QormTextItemList items;
  acquireRunList(page, items);
  uint64_t o = 0;
  for (QORMCntTextItem* item : items) {
    uint64_t b = item->getNumBytes();
    // For runs of 10, 5 and 8 bytes, position 12 falls in the second, which covers 10 to 14. The
    // test for equality also accepts a run without bytes that stands exactly at the position.
    if (position == o || position < o + b) return item;
    o += b;
  }
  return nullptr;
}
