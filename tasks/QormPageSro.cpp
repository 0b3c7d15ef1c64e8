/*
 * Builds the paragraph nodes of one page under a target node and, with the links option on, wraps
 * the text under link annotations in elements of their own. The task creates the engine, listens
 * to its notices and connects both to a cycle provider; each cycle then runs one phase, with
 * m_state carrying the order. The phases hand on the page number, the line ends and the paragraph
 * count, so their order is fixed. A phase that fails sets the failed state, and the next cycle
 * releases the page and sends the notice.
 */
#include "tasks/QormPageSro.h"

#include <algorithm>
#include <unordered_map>

#include "dom/QormDocument.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "dom/QormText.h"
#include "content/PDWordText.h"
#include "dom/QormWords.h"
#include "foundation/CKelObj.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/HostFrame.h"
#include "foundation/miAtoms.h"
#include "foundation/miZStrings.h"
#include "hft/PDModel.h"
#include "tasks/QormPage.h"
#include "tasks/QormSroKidIndex.h"

namespace {
// The finder and the paragraph nodes are given this value and the sort order alike, since the
// nodes receive words only as numbers from that finder's list.
constexpr int16_t kSroFinderParam = 3;
constexpr BTFixed kLinkTolerance = 0x10000;
}  // namespace

// ---- link annotations ---------------------------------------------------------------

QORMLinkAnnot::QORMLinkAnnot(const KelObj& annot) : m_obj(annot) {
  BTFixedRect r;
  if (!inHostFrame([&] { PDAnnotGetRect(annot, &r); })) FixedRectSetEmpty(r);
  m_rect = r;
}

// ---- the engine ----------------------------------------------------------------------

QORMPageSROEngine::QORMPageSROEngine(QORMPage& page, bool links)
    : QORMTaskEngine(links), m_page(&page), m_pdDoc(static_cast<PDDoc*>(page)) {
  // The page and its root must outlive the build's passes.
  page.pin();
}

QORMPageSROEngine::~QORMPageSROEngine() { unpin(); }

// The destructor, a cancel and both end states come here; the flag lets the constructor's one pin
// be undone exactly once.
void QORMPageSROEngine::unpin() {
  if (!m_pinned) return;
  m_pinned = false;
  m_page->unpin();
}

// The over state makes later cycles do nothing, and no notice goes out, as the task has already
// set its own cancelled status.
void QORMPageSROEngine::userCancelled() {
  unpin();
  m_state = kQormSroOver;
}

void QORMPageSROEngine::setSortOrder(uint16_t order) {
  if (order == 2 || order == 4) m_sortOrder = order;
}

void QORMPageSROEngine::notifyProgress(int32_t key) {
  // A notice that cannot be made or published is lost; the phase stands.
  try {
    CBTText text;
    text.set(static_cast<StrIDS>(key));
    notify(kQormNoticeProgress, text.getBTText());
  } catch (...) {
  }
}

CWordFinder* QORMPageSROEngine::finder() {
  try {
    CWordFinder* f = CWordFinderGuardian::acquireWordFinder(m_pdDoc, m_sortOrder, kSroFinderParam, true);
    return f && f->m_finder ? f : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void QORMPageSROEngine::cycles() {
  switch (m_state) {
    case kQormSroInit:
      init();
      notifyProgress(IDS_PROGRESS_BUILD);
      break;
    case kQormSroWords:
      findWords();
      break;
    case kQormSroLines:
      findLines();
      break;
    case kQormSroParagraphs:
      makeParagraphs();
      notifyProgress(IDS_PROGRESS_ANNOTS);
      break;
    case kQormSroLinks:
      m_state = !option() || placeLinks() ? kQormSroDone : kQormSroFailed;
      break;
    case kQormSroDone:
      // The pin is dropped and the state set to over before the notice, so a subscriber finds the
      // engine finished and a further cycle sends nothing.
      unpin();
      m_state = kQormSroOver;
      notify(kQormNoticeDone, nullptr);
      break;
    case kQormSroFailed:
      unpin();
      m_state = kQormSroOver;
      notify(kQormNoticeFailed, nullptr);
      break;
    default:
      break;
  }
}

void QORMPageSROEngine::init() {
  if (!m_page || !m_target) {
    m_state = kQormSroFailed;
    return;
  }
  m_pageNum = static_cast<int32_t>(m_page->getPageNum());
  m_state = kQormSroWords;
}

void QORMPageSROEngine::findWords() { m_state = finder() ? kQormSroLines : kQormSroFailed; }

void QORMPageSROEngine::findLines() {
  CWordFinder* f = finder();
  if (!f) {
    m_state = kQormSroFailed;
    return;
  }
  try {
    long n = f->numWords(m_pageNum);
    m_lineEnds = QormSroFindLineEnds(static_cast<int32_t>(n), [&](int32_t i) -> uint16_t {
      PDWord* w = f->nthWord(i, m_pageNum);
      uint16_t flags = 0;
      // A missing word or a raise counts as no flags, so that word ends no line and its line runs
      // on to the next flagged word.
      if (w && !inHostFrame([&] { flags = PDWordGetFlags(w); })) flags = 0;
      return flags;
    });
    m_state = kQormSroParagraphs;
  } catch (...) {
    m_state = kQormSroFailed;
  }
}

QormSroLineFacts QORMPageSROEngine::readLines(CWordFinder& f, int32_t prevFirst, int32_t prevLast, int32_t curFirst) {
  QormSroLineFacts facts;
  facts.reached = kQormSroReadNothing;
  PDWord* pf = f.nthWord(prevFirst, m_pageNum);
  PDWord* pl = f.nthWord(prevLast, m_pageNum);
  PDWord* cf = f.nthWord(curFirst, m_pageNum);
  PDStyle* ps = f.nthStyle(prevLast, m_pageNum);
  PDStyle* cs = f.nthStyle(curFirst, m_pageNum);
  QormSroLineFacts* out = &facts;
  // Each stage is marked after its reads, so a raise leaves the earlier facts usable and reached
  // tells the break test where to stop.
  inHostFrame([=] {
    out->curFont = cs ? reinterpret_cast<uintptr_t>(PDStyleGetFont(cs)) : 0;
    out->curSize = cs ? PDStyleGetFontSize(cs) : 0;
    out->prevFont = ps ? reinterpret_cast<uintptr_t>(PDStyleGetFont(ps)) : 0;
    out->prevSize = ps ? PDStyleGetFontSize(ps) : 0;
    out->reached = kQormSroReadStyles;
    BTFixedRect pb, cb;
    if (!PDWordNormalizeNthBBox_SAFE(pf, 0, &pb) || !PDWordNormalizeNthBBox_SAFE(cf, 0, &cb)) return;
    out->g = static_cast<BTFixed>(static_cast<int64_t>(pb.bottom) - cb.bottom);
    out->reached = kQormSroReadGap;
    BTFixedQuad q{};
    PDWordGetNthQuad(cf, 0, &q);
    out->curLeft = std::min(q.tl.h, q.bl.h);
    out->reached = kQormSroReadLeft;
    BTFixedQuad first{}, last{};
    PDWordGetNthQuad(pf, 0, &first);
    int16_t n = PDWordGetNumQuads(pl);
    PDWordGetNthQuad(pl, n - 1, &last);
    out->prevWidth = static_cast<BTFixed>(static_cast<int64_t>(last.br.h) - first.bl.h);
    out->reached = kQormSroReadAll;
  });
  uint16_t flags = 0;
  facts.flagsRead = pl && inHostFrame([&] { flags = PDWordGetFlags(pl); });
  facts.prevLastFlags = facts.flagsRead ? flags : 0;
  return facts;
}

void QORMPageSROEngine::makeParagraphs() {
  // A page without line ends gets no paragraphs but still succeeds, as placeLinks answers true at
  // once when the count is 0.
  if (m_lineEnds.empty()) {
    m_state = kQormSroLinks;
    return;
  }
  try {
    CWordFinder* f = finder();
    QORMDocument* doc = m_page->getOwnerDocument();
    if (!f || !doc) QormThrow(kDom_INVALID_STATE_ERR);
    QormSuspendGuard suspended;
    // The first line always starts a paragraph, so current is set before any line is added to it.
    QORMWordText* current = nullptr;
    QormSroParagraphs(
        m_lineEnds,
        [&](int32_t pf, int32_t pl, int32_t cf, int32_t) { return readLines(*f, pf, pl, cf); },
        [&](int32_t first, int32_t last, bool starts) {
          if (!starts) {
            for (int32_t i = first; i <= last; ++i) current->addWord(static_cast<unsigned long>(i));
            return;
          }
          ++m_paragraphCount;
          QORMWordText* p = doc->createWordyTextNode(Paragraph_K, m_pageNum, m_sortOrder, kSroFinderParam);
          // The node belongs to no tree until appendChild returns, so a raise up to then must free
          // it here. Later lines of the paragraph are added to it in the tree.
          try {
            for (int32_t i = first; i <= last; ++i) p->addWord(static_cast<unsigned long>(i));
            m_target->appendChild(p);
          } catch (...) {
            QORMNode::freeNode(p);
            throw;
          }
          current = p;
        });
    m_state = kQormSroLinks;
  } catch (...) {
    m_state = kQormSroFailed;
  }
  // The lines are in the tree now; the queue is not needed again.
  m_lineEnds = QormSroLineEnds();
}

void QORMPageSROEngine::collectLinks(miVector<QORMLinkAnnot>& links) {
  CSmartPDPage holder(m_pdDoc, m_pageNum);
  PDPage* page = holder;
  int32_t count = 0;
  if (!inHostFrame([&] { count = PDPageGetNumAnnots(page); })) count = 0;
  for (int32_t i = 0; i < count; ++i) {
    KelObj obj = kelNull();
    if (!inHostFrame([&] { obj = PDAnnotGetKelObj(PDPageGetAnnot(page, i)); })) obj = kelNull();
    if (kelType_SAFE(obj) != kKelDictType) continue;
    BTAtom subtype = kNullAtom;
    try {
      subtype = KelDictGetName_THROW(obj, Subtype_K);
    } catch (const btraise_error&) {
      continue;
    }
    if (subtype == static_cast<BTAtom>(Link_K)) links.emplace_back(obj);
  }
}

bool QORMPageSROEngine::placeLinks() {
  try {
    if (m_paragraphCount == 0) return true;
    miVector<QORMLinkAnnot> links;
    collectLinks(links);
    if (links.empty() || !m_target->getFirstChild()) return true;
    std::vector<BTFixedRect> rects;
    rects.reserve(links.size());
    for (const QORMLinkAnnot& l : links) rects.push_back(l.m_rect);
    QormSuspendGuard suspended;
    // Built once, from the paragraphs as they stand; placeLink keeps it in step through replace,
    // so a later link sees the pieces that earlier ones left.
    QORMSroKidIndex kids(*m_target, static_cast<uint16_t>(Link_K));
    for (size_t i : QormSroLinkOrder(rects)) {
      // A rectangle the host could not give lies over nothing; the tolerant
      // inside test would take its inverted corners for the whole page.
      if (FixedRectEmpty(links[i].m_rect)) continue;
      placeLink(links[i], kids);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool QORMPageSROEngine::placeLink(const QORMLinkAnnot& link, QORMSroKidIndex& kids) {
  QORMDocument* doc = m_page->getOwnerDocument();
  if (!doc) QormThrow(kDom_INVALID_STATE_ERR);
  // Only a kid near the link can lie inside it or overlap it; those are
  // tried in the root's order, so the first that takes the link is the one
  // a walk over every kid would find.
  for (QORMNode* kid : kids.near(link.m_rect, kLinkTolerance)) {
    BTFixedRect r = kids.rectOf(kid);
    // A kid inside the link to within the tolerance, 1.0 in 16.16, is wrapped whole. Otherwise
    // only a text kid that overlaps the link is tried, word by word.
    bool wrap = FixedRectInFixedRect(r, link.m_rect, kLinkTolerance);
    QORMNode* before = nullptr;
    QORMWordText* after = nullptr;
    if (!wrap && kid->getNodeType() == kQormTextNode && FixedRectOverlap(r, link.m_rect)) {
      auto* text = dynamic_cast<QORMWordText*>(kid);
      if (!text) continue;
      std::vector<BTFixedRect> items;
      items.reserve(text->numItems());
      for (size_t i = 0; i < text->numItems(); ++i) items.push_back(text->getWordRect(i));
      int32_t first = -1, end = -1;
      if (!QormSroLinkWordRun(items, link.m_rect, first, end)) continue;
      // The split leaves the run in kid, with before and after holding the words on either side.
      // For ten words and a run of 3 to 5, first is 3 and end is 6, so kid keeps words 3, 4 and 5.
      before = text->splitAtWords(static_cast<uint32_t>(first), static_cast<uint32_t>(end), after);
      wrap = true;
    }
    if (!wrap) continue;
    QORMElement* element = doc->createElement(Link_K, false);
    // The element goes in front of kid while kid is still in the target, and only then takes kid
    // in, so it ends up at kid's old place. Until insertBefore succeeds no tree holds it, hence
    // the free.
    try {
      m_target->insertBefore(element, kid);
    } catch (...) {
      QORMNode::freeNode(element);
      throw;
    }
    element->appendChild(kid);
    // Takes the wrapped kid out of the index so that no later link wraps it again, while the
    // pieces stay open to other links.
    kids.replace(kid, before, after);
    QORMNode* object = doc->createKelObj(Link_K, link.m_obj, kQormKelLink);
    static_cast<QORMKelNode*>(object)->setPageNum(m_pageNum);
    try {
      element->insertBefore(object, element->getFirstChild());
    } catch (...) {
      QORMNode::freeNode(object);
      throw;
    }
    return true;
  }
  return false;
}

// ---- the task --------------------------------------------------------------------------

QORMPageSROTask::QORMPageSROTask(QORMDocument& doc, QORMPage& page, QORMNode& target, bool links)
    : QORMTask("PageSROTask", &doc), m_page(&page) {
  auto* engine = new QORMPageSROEngine(page, links);
  engine->setSortOrder(static_cast<uint16_t>(doc.state().sortOrder));
  engine->setTarget(&target);
  setEngineAsConsumer(*engine);
}

void QORMPageSROTask::start(const SmartPointer<ConfigurableCycleProvider>& provider) {
  // The page number goes first because connect may run every cycle on a synchronous provider, and
  // the task may be gone when it returns; nothing may follow it.
  setCurrentPageNum(m_page->getPageNum());
  connect(provider);
}
