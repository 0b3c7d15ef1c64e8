// The word finder, the text sinks and the text enumeration of subtrees.
#include "dom/QormWords.h"

#include <cstring>
#include <memory>

#include "content/QormContent.h"
#include "dom/QormDocument.h"
#include "dom/QormElement.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "dom/QormMaps.h"
#include "dom/QormText.h"
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/CSmartPDPage.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/PDFEditWrite.h"

namespace {
const CLazyAtom kAltAtom("Alt");
const CLazyAtom kActualTextAtom("ActualText");
const CLazyAtom kExpansionAtom("E");
const CLazyAtom kLangAtom("Lang");
const CLazyAtom kSpanAtom("Span");
const CLazyAtom kReversedCharsAtom("ReversedChars");
const CLazyAtom kTagSuspectAtom("TagSuspect");
const CLazyAtom kArtifactAtom("Artifact");

constexpr uint32_t kTextAlt = 0x1;
constexpr uint32_t kTextActualText = 0x2;
constexpr uint32_t kTextExpansion = 0x4;
constexpr uint32_t kTextLineBreaks = 0x40;
constexpr uint32_t kTextSpaces = 0x80;
constexpr uint32_t kTextSkipHidden = 0x400;
constexpr uint32_t kTextParagraphMarks = 0x800;
constexpr uint32_t kTextExtLineEnds = 0x200000;
constexpr uint32_t kTextRaw = 0x1000000;
constexpr uint32_t kTextMarkExtLineEnds = 0x4000000;

constexpr uint32_t kCtlReversed = 0x1;
constexpr uint32_t kCtlReplacement = 0x2;
constexpr uint32_t kCtlLanguageChanged = 0x4;
constexpr uint32_t kCtlUsedMask = 0x4 | 0x8;
constexpr uint32_t kCtlNoStructure = 0x10;

BTText* newUnitText_THROW(uint16_t unit) {
  uint8_t be[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit & 0xFF)};
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromSizedUnicode(reinterpret_cast<const uint16_t*>(be), 0, 2); });
  return t;
}

void destroyText_SAFE(BTText* t) {
  if (t) inHostFrame([&] { BTTextDestroy(t); });
}

// The paragraph types after which a paragraph mark replaces the line break.
bool isParagraphType(uint16_t type) {
  static const CLazyAtom kinds[] = {CLazyAtom("P"),  CLazyAtom("H"),  CLazyAtom("H1"), CLazyAtom("H2"),
                                    CLazyAtom("H3"), CLazyAtom("H4"), CLazyAtom("H5"), CLazyAtom("H6"),
                                    CLazyAtom("L"),  CLazyAtom("Table")};
  for (const CLazyAtom& k : kinds)
    if (k.get() == type) return true;
  return false;
}
}  // namespace

// ---- the word finder -----------------------------------------------------------

CWordFinder::CWordFinder(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode) {
  reset(doc, flags, param, unicode);
}

CWordFinder::~CWordFinder() { destroyWordFinder(); }

void CWordFinder::reset(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode) {
  destroyWordFinder();
  m_doc = doc;
  m_flags = flags;
  m_param = param;
  m_unicode = unicode;
  m_wantArray = (flags & 0x4) != 0;
  m_page = -1;
  m_count = 0;
  m_finder = nullptr;
  if (!doc) return;
  PDWordFinder* made = nullptr;
  int16_t p = static_cast<int16_t>(param);
  bool ok = inHostFrame([&] {
    made = unicode ? PDDocCreateWordFinderUCS(doc, p, flags, nullptr)
                   : PDDocCreateWordFinder(doc, nullptr, nullptr, nullptr, p, flags, nullptr);
  });
  m_finder = ok ? made : nullptr;
}

bool CWordFinder::setState(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode) {
  if (m_finder && doc == m_doc && flags == m_flags && param == m_param && unicode == (m_unicode != 0)) return true;
  reset(doc, flags, param, unicode);
  return false;
}

void CWordFinder::acquireWordList(long page) { acquire(page, false); }

void CVisibleWordFinder::acquireWordList(long page) { acquire(page, true); }

void CWordFinder::acquire(long page, bool visibleOnly) {
  releaseWordList();
  m_list = nullptr;
  m_array = nullptr;
  // A failed acquisition leaves no words: a stale count would hand out null words.
  m_count = 0;
  if (!m_finder) return;
  void* list = nullptr;
  PDWord** array = nullptr;
  int32_t count = 0;
  PDWordFinder* f = m_finder;
  PDWord*** arrayOut = m_wantArray ? &array : nullptr;
  int32_t p = static_cast<int32_t>(page);
  if (!inHostFrame([&] {
        if (visibleOnly)
          PDWordFinderAcquireVisibleWordList(f, p, nullptr, &list, arrayOut, nullptr, &count);
        else
          PDWordFinderAcquireWordList(f, p, &list, arrayOut, nullptr, &count);
      }))
    return;
  m_list = list;
  m_array = array;
  m_count = count;
  m_page = p;
}

long CWordFinder::numWords(long page) {
  if (page != m_page) acquireWordList(page);
  return m_count;
}

PDWord* CWordFinder::nthWord(long index, long page) {
  if (page != m_page) acquireWordList(page);
  if (!m_list || index < 0 || index >= m_count) return nullptr;
  if (m_wantArray && m_array) return m_array[index];
  PDWord* w = nullptr;
  PDWordFinder* f = m_finder;
  if (!inHostFrame([&] { w = PDWordFinderGetNthWord(f, static_cast<int32_t>(index)); })) return nullptr;
  return w;
}

PDStyle* CWordFinder::nthStyle(long index, long page) {
  PDWord* w = nthWord(index, page);
  if (!w) return nullptr;
  PDStyle* s = nullptr;
  PDWordFinder* f = m_finder;
  if (!inHostFrame([&] { s = PDWordGetStyle(f, w, 0); })) return nullptr;
  return s;
}

void CWordFinder::releaseWordList() {
  if (!m_finder) return;
  if (m_page != -1) {
    PDWordFinder* f = m_finder;
    int32_t page = m_page;
    inHostFrame([&] { PDWordFinderReleaseWordList(f, page); });
  }
  m_page = -1;
  m_list = nullptr;
  m_array = nullptr;
}

void CWordFinder::destroyWordFinder() {
  if (!m_finder) return;
  releaseWordList();
  PDWordFinder* f = m_finder;
  inHostFrame([&] { PDWordFinderDestroy(f); });
  m_finder = nullptr;
}

CWordFinder* CWordFinderGuardian::s_finder = nullptr;

CWordFinder* CWordFinderGuardian::acquireWordFinder(PDDoc* doc, uint16_t flags, int16_t param, bool) {
  uint16_t p = static_cast<uint16_t>(param);
  if (!s_finder) {
    s_finder = new CVisibleWordFinder(doc, flags, p, true);
  } else {
    s_finder->setState(doc, flags, p, true);
  }
  return s_finder;
}

uint32_t CWordFinderGuardian::pageWordCount(PDDoc* doc, uint16_t flags, int16_t param, long page) {
  long n = acquireWordFinder(doc, flags, param, true)->numWords(page);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

void CWordFinderGuardian::clearWordFinder() {
  CWordFinder* finder = s_finder;
  s_finder = nullptr;
  delete finder;
}

// ---- run text ---------------------------------------------------------------------

std::vector<uint16_t> PDETextRunGetUnits_THROW(PDEText* text, long run) {
  int32_t r = static_cast<int32_t>(run);
  int32_t n = 0;
  hostThrowing([&] { n = PDETextGetText(text, 1, r, nullptr); });
  std::vector<uint16_t> units;
  if (n <= 0) return units;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  std::vector<uint8_t> out(static_cast<size_t>(n) * 2 + 2);
  int32_t got = 0;
  uint8_t* b = bytes.data();
  hostThrowing([&] {
    PDETextGetText(text, 1, r, b);
    PDEFont* font = PDETextGetFont(text, 1, r);
    KelObj fo = KelNullObject();
    PDEFontGetKelObj(font, &fo);
    PDFont* pf = PDFontFromKelObj(fo);
    got = CTFontDecodeText(pf, b, n, nullptr, 0);
  });
  if (got < 0) got = -got;
  out.assign(static_cast<size_t>(got) + 2, 0);
  uint8_t* o = out.data();
  int32_t cap = got;
  hostThrowing([&] {
    PDEFont* font = PDETextGetFont(text, 1, r);
    KelObj fo = KelNullObject();
    PDEFontGetKelObj(font, &fo);
    PDFont* pf = PDFontFromKelObj(fo);
    got = CTFontDecodeText(pf, b, n, o, cap);
  });
  if (got < 0) got = 0;  // still too short: no text rather than a bad length
  for (int32_t i = 0; i + 1 < got; i += 2) units.push_back(static_cast<uint16_t>((o[i] << 8) | o[i + 1]));
  return units;
}

// ---- sinks --------------------------------------------------------------------------

CTextAccess::CTextAccess(PDDoc* doc, uint32_t textFlags) : m_doc(doc), m_textFlags(textFlags) {}

CTextAccess::~CTextAccess() { dropCollected(); }

void CTextAccess::processLineBreak(uint16_t tag) {
  BTText* lb = getLineBreak();
  if (lb) processReplacementText(tag, lb, BTFixedRect{0, 0, 0, 0}, kQormReplActualText, false);
}

void CTextAccess::accumulateText(BTText* piece) {
  if (!piece) return;
  BTText* collected = m_collected;
  BTText* made = nullptr;
  inHostFrame([&] {
    if (!collected)
      made = BTTextDup(piece);
    else
      BTTextCat(collected, piece);
  });
  if (made) m_collected = made;
}

BTText* CTextAccess::takeCollected() {
  BTText* t = m_collected;
  m_collected = nullptr;
  return t;
}

void CTextAccess::dropCollected() {
  destroyText_SAFE(m_collected);
  m_collected = nullptr;
}

CWordAccess::CWordAccess(PDDoc* doc, bool structure, bool checkVisibility, uint32_t textFlags,
                         CTWordAccessProc callback, void* clientData)
    : CTextAccess(doc, textFlags) {
  reset(doc, structure, checkVisibility, textFlags, callback, clientData);
}

CWordAccess::~CWordAccess() {
  dropWordAccess();
  destroyText_SAFE(m_space);
  destroyText_SAFE(m_lineFeed);
  destroyText_SAFE(m_wordText);
  for (BTText* t : m_languages) destroyText_SAFE(t);
}

void CWordAccess::reset(PDDoc* doc, bool structure, bool checkVisibility, uint32_t textFlags,
                        CTWordAccessProc callback, void* clientData) {
  dropWordAccess();
  dropCollected();
  m_doc = doc;
  m_textFlags = textFlags;
  m_callback = callback;
  m_clientData = clientData;
  m_structure = structure;
  m_checkVisibility = checkVisibility;
  m_pendingFlags = structure ? 0 : kCtlNoStructure;
  m_hardBreak = 0;
  m_flagByte = 0;
  m_leadingSpace = 0;
  m_firstTextPending = 1;
  m_continue = 1;
  m_hostPage = -1;
  m_requestedPage = -1;
  m_page = -1;
  m_parkedStyle = nullptr;
  m_failure = nullptr;
  m_stack.clear();
}

void CWordAccess::setCurrentPageNum(long page) {
  m_requestedPage = static_cast<int32_t>(page);
  CTextAccess::setCurrentPageNum(page);
}

void CWordAccess::clearControlRec(PDWordAccessControl& rec) {
  rec = PDWordAccessControl{};
  rec.size = sizeof(PDWordAccessControl);
  rec.mcid = -1;
  rec.tag = kNullAtom;
}

PDWordAccessControl CWordAccess::pop() {
  PDWordAccessControl rec;
  if (m_stack.empty()) {
    clearControlRec(rec);
    return rec;
  }
  rec = m_stack.back();
  m_stack.pop_back();
  return rec;
}

PDWordAccessControl CWordAccess::top() {
  PDWordAccessControl rec;
  if (m_stack.empty()) {
    clearControlRec(rec);
    return rec;
  }
  return m_stack.back();
}

bool CWordAccess::processLanguage(KelObj lang, PDWordAccessControl& rec) {
  if (kelType_THROW(lang) != kKelStringType) return false;
  BTText* t = CKelString(lang).getNewBTText();
  // An empty language names none.
  if (!t) return false;
  bool same = false;
  if (rec.language) {
    BTText* old = rec.language;
    int32_t cmp = 1;
    if (inHostFrame([&] { cmp = BTTextCompare(old, t); })) same = cmp == 0;
  }
  if (same) {
    destroyText_SAFE(t);
    return true;
  }
  try {
    m_languages.push_back(t);
  } catch (...) {
    destroyText_SAFE(t);
    throw;
  }
  m_pendingFlags |= kCtlLanguageChanged;
  rec.language = t;
  return true;
}

void CWordAccess::setUsed(PDWordAccessControl& rec) {
  m_pendingFlags = m_structure ? 0 : kCtlNoStructure;
  m_hardBreak = 0;
  rec.flags &= ~kCtlUsedMask;
  rec.breakKind = kPDWordBreakPlain;
}

namespace {
bool nodeLanguage_THROW(QORMNode& node, KelObj& lang) {
  lang = kelNull();
  if (node.getNodeType() == kQormElementNode) {
    QORMAttr* a = static_cast<QORMElement&>(node).getAttributeNode(kLangAtom, kNullAtom);
    if (!a) return false;
    lang = static_cast<OPAQUE_64_BITS>(*a);
    return true;
  }
  if (QORMCntElement* c = QormAsContent(&node)) {
    if (c->getCntType() != kQormCntContainer) return false;
    PDEContainer* pc = static_cast<PDEContainer*>(*c);
    KelObj dict = kelNull();
    bool has = false;
    hostThrowing([&] { has = PDEContainerGetDict(pc, &dict, nullptr) != 0; });
    if (!has || kelType_THROW(dict) != kKelDictType || !kelDictGetIfKnown_THROW(dict, kLangAtom)) return false;
    lang = kelDictGet_THROW(dict, kLangAtom);
    return true;
  }
  return false;
}

uint32_t layoutIntent_THROW(QORMElement& e) {
  uint16_t type = e.getStdName();
  if (type == kNullAtom) type = e.getNodeName();
  QORMDocument* doc = e.getOwnerDocument();
  if (!doc || !doc->roleMap()) return 0;
  return doc->roleMap()->getLayoutIntent(type);
}
}  // namespace

bool CWordAccess::setInitialTextState(QORMNode& node) {
  PDWordAccessControl rec;
  clearControlRec(rec);
  bool found = false;
  for (QORMNode* a = node.getParentNode(); a && !found; a = a->getParentNode()) {
    KelObj lang;
    if (nodeLanguage_THROW(*a, lang)) found = processLanguage(lang, rec);
  }
  if (!found) {
    KelObj lang = kelNull();
    if (PDDocGetDefaultLanguage_SAFE(m_doc, &lang)) processLanguage(lang, rec);
  }
  QORMDocument* doc = node.getOwnerDocument();
  if (doc && (doc->state().flags & kQormDocTagged)) {
    for (QORMNode* a = node.getParentNode(); a; a = a->getParentNode()) {
      if (a->getNodeType() != kQormElementNode) continue;
      auto& e = static_cast<QORMElement&>(*a);
      uint16_t std = e.getStdName();
      if (std == kNullAtom) continue;
      if (generateTextState(e, layoutIntent_THROW(e), std, rec)) break;
    }
  }
  uint32_t f = node.getFlags();
  if (f & kQormCntReversedChars) rec.flags |= kCtlReversed;
  if (f & kQormCntTagSuspect) rec.flags |= kCtlNoStructure;
  push(rec);
  return true;
}

bool CWordAccess::generateTextState(QORMElement& e, uint32_t intent, uint16_t, PDWordAccessControl& rec) {
  if (intent == 1) m_hardBreak = 1;
  rec.tag = e.getNodeName();
  KelObj lang;
  if (nodeLanguage_THROW(e, lang)) processLanguage(lang, rec);
  return true;
}

bool CWordAccess::generateTextState(PDEContainer* c, PDWordAccessControl& rec) {
  BTAtom tag = kNullAtom;
  KelObj dict = kelNull();
  bool has = false;
  hostThrowing([&] {
    tag = PDEContainerGetMCTag(c);
    has = PDEContainerGetDict(c, &dict, nullptr) != 0;
  });
  if (tag == kReversedCharsAtom.get()) rec.flags |= kCtlReversed;
  if (tag == kTagSuspectAtom.get() || tag == kArtifactAtom.get()) rec.flags |= kCtlNoStructure;
  rec.mcid = PDSMCGetMCID_SAFE(c);
  if (has && kelType_THROW(dict) == kKelDictType && kelDictGetIfKnown_THROW(dict, kLangAtom))
    processLanguage(kelDictGet_THROW(dict, kLangAtom), rec);
  return true;
}

BTText* CWordAccess::getSpaceText() {
  if (!m_space) m_space = newUnitText_THROW(0x20);
  return m_space;
}

BTText* CWordAccess::getLineBreak() {
  if (!m_lineFeed) m_lineFeed = newUnitText_THROW(0x0A);
  return m_lineFeed;
}

BTText* CWordAccess::getWordText() {
  if (!m_wordText) hostThrowing([&] { m_wordText = BTTextNew(); });
  return m_wordText;
}

bool CWordAccess::checkIsVisible(PDEElement* e) {
  if (!m_checkVisibility) return true;
  if (!e) return false;
  bool visible = false;
  PDDoc* doc = m_doc;
  if (!inHostFrame([&] {
        int32_t t = PDEObjectGetType(reinterpret_cast<PDEObject*>(e));
        if (t == kPDEContainer || t == kPDEForm || t == kPDEImage)
          visible = PDEElementIsVisible(e, 0, PDDocGetOCContext(doc)) != 0;
      }))
    return false;
  return visible;
}

CTWordAccess* CWordAccess::getWordAccessObject(long page) {
  if (page != -1) m_requestedPage = static_cast<int32_t>(page);
  if (m_requestedPage == -1 && !m_object) {
    // Text of a node on no page goes with the first page; a document without
    // pages takes none.
    int32_t n = 0;
    PDDoc* doc = m_doc;
    if (!inHostFrame([&] { n = PDDocGetNumPages(doc); }) || n <= 0) return nullptr;
    m_requestedPage = 0;
  }
  if (m_requestedPage != -1 && m_requestedPage != m_hostPage) {
    endWordAccess();
    CSmartPDPage holder(m_doc, m_requestedPage);
    PDPage* p = holder.page();
    CTWordAccess* made = nullptr;
    CTWordAccessProc cb = m_callback;
    uint8_t* flagByte = &m_flagByte;
    void* client = m_clientData;
    hostThrowing([&] { made = CTWordAccessCreate(p, 0, cb, 0, flagByte, client); });
    m_object = made;
    m_hostPage = m_requestedPage;
  }
  return m_object;
}

void CWordAccess::endWordAccess() {
  if (m_object) {
    CTWordAccess* o = m_object;
    PDWordAccessControl rec;
    clearControlRec(rec);
    rec.breakKind = kPDWordBreakEnd;
    inHostFrame([&] { CTWordAccessAddText(o, nullptr, 0, nullptr, &rec); });
    inHostFrame([&] { CTWordAccessDestroy(o); });
    m_object = nullptr;
    m_hostPage = -1;
  }
  if (m_failure) {
    std::exception_ptr f = m_failure;
    m_failure = nullptr;
    std::rethrow_exception(f);
  }
}

void CWordAccess::dropWordAccess() {
  if (m_object) {
    CTWordAccess* o = m_object;
    inHostFrame([&] { CTWordAccessDestroy(o); });
  }
  m_object = nullptr;
  m_hostPage = -1;
}

void CWordAccess::processReplacementText(uint16_t tag, BTText* text, const BTFixedRect& rect,
                                         QormReplacementTextType type, bool adopt) {
  struct Adopted {
    BTText* t;
    ~Adopted() { destroyText_SAFE(t); }
  } adopted{adopt ? text : nullptr};
  PDWordAccessControl rec = top();
  rec.flags |= m_pendingFlags | kCtlReplacement;
  rec.breakKind = kPDWordBreakReplacement;
  rec.tag = tag;
  CTWordAccess* obj = getWordAccessObject(-1);
  m_firstTextPending = 0;
  int32_t mode = 0;
  switch (type) {
    case kQormReplAlt: mode = 1; break;
    case kQormReplActualText:
      mode = 2;
      rec.breakKind = kPDWordBreakPlain;
      break;
    case kQormReplExpansion: mode = 3; break;
    case kQormReplOther: mode = 1; break;
  }
  if (obj) {
    uint16_t r = 0;
    BTFixedRect box = rect;
    if (inHostFrame([&] { r = CTWordAccessAddText(obj, text, mode, &box, &rec); })) m_continue = r > 0;
  }
  setUsed(rec);
  if (m_failure) {
    std::exception_ptr f = m_failure;
    m_failure = nullptr;
    m_continue = 0;
    std::rethrow_exception(f);
  }
}

void CWordAccess::processText(PDEText* text) {
  int32_t runs = 0;
  if (!inHostFrame([&] { runs = PDETextGetNumRuns(text); }) || runs <= 0) return;
  PDWordAccessControl rec = top();
  rec.flags |= m_pendingFlags;
  rec.breakKind = m_hardBreak;
  CTWordAccess* obj = getWordAccessObject(-1);
  if (!obj) return;
  BTFixedMatrix m{};
  bool hasMatrix = PDEElementGrabTransformMatrix_SAFE(text, &m);
  if (m_firstTextPending) {
    try {
      std::vector<uint16_t> u = PDETextRunGetUnits_THROW(text, 0);
      if (!u.empty() && miUCSIsSpace(u[0])) m_leadingSpace = 1;
    } catch (const btraise_error&) {
    }
    m_firstTextPending = 0;
  }
  for (int32_t i = 0; i < runs; ++i) {
    uint16_t r = 0;
    const BTFixedMatrix* mp = hasMatrix ? &m : nullptr;
    bool ok = inHostFrame([&] { r = CTWordAccessAddRun(obj, text, i, mp, &rec); });
    if (m_failure) {
      std::exception_ptr f = m_failure;
      m_failure = nullptr;
      m_continue = 0;
      std::rethrow_exception(f);
    }
    if (!ok) break;
    if (r == 0) {
      m_continue = 0;
      break;
    }
    if (i == 0) setUsed(rec);
  }
}

void CWordAccess::processWord(PDWord* word, PDStyle* style) {
  if (!word || !m_callback) return;
  m_parkedStyle = style;
  uint16_t r = m_callback(m_object, nullptr, 0, word, m_clientData);
  m_parkedStyle = nullptr;
  if (m_failure) {
    std::exception_ptr f = m_failure;
    m_failure = nullptr;
    m_continue = 0;
    std::rethrow_exception(f);
  }
  if (r == 0) m_continue = 0;
}

void CRawAccess::reset(PDDoc* doc, uint32_t textFlags) {
  dropCollected();
  m_continue = 1;
  m_doc = doc;
  m_textFlags = textFlags;
  m_page = -1;
}

void CRawAccess::processText(PDEText* text) {
  int32_t runs = 0;
  if (!inHostFrame([&] { runs = PDETextGetNumRuns(text); })) return;
  for (int32_t i = 0; i < runs; ++i) {
    std::vector<uint16_t> u;
    try {
      u = PDETextRunGetUnits_THROW(text, i);
    } catch (const btraise_error&) {
      continue;
    }
    if (u.empty()) continue;
    std::vector<uint8_t> be;
    be.reserve(u.size() * 2);
    for (uint16_t x : u) {
      be.push_back(static_cast<uint8_t>(x >> 8));
      be.push_back(static_cast<uint8_t>(x & 0xFF));
    }
    BTText* t = nullptr;
    const uint8_t* b = be.data();
    int32_t n = static_cast<int32_t>(be.size());
    if (!inHostFrame([&] { t = BTTextNewFromSizedUnicode(reinterpret_cast<const uint16_t*>(b), 0, n); })) continue;
    accumulateText(t);
    destroyText_SAFE(t);
  }
}

void CRawAccess::processReplacementText(uint16_t, BTText* text, const BTFixedRect&, QormReplacementTextType type,
                                        bool adopt) {
  if (type == kQormReplActualText) accumulateText(text);
  if (adopt) destroyText_SAFE(text);
}

void QormDeleteTextAccess(void* sink) { delete static_cast<CTextAccess*>(sink); }

// ---- replacement texts ----------------------------------------------------------------

BTText* KelDictFindReplacementText_THROW(KelObj const& dict, uint32_t mask, QormReplacementTextType& type) {
  type = kQormReplOther;
  if (!mask || kelType_THROW(dict) != kKelDictType) return nullptr;
  if ((mask & kTextAlt) && kelDictGetIfKnown_THROW(dict, kAltAtom)) {
    type = kQormReplAlt;
    return KelObjToText_THROW(kelDictGet_THROW(dict, kAltAtom));
  }
  auto nonEmpty = [&](BTAtom key) -> BTText* {
    KelObj v = kelDictGet_THROW(dict, key);
    if (kelType_THROW(v) != kKelStringType) return nullptr;
    return CKelString(v).getNewBTText();
  };
  if (mask & kTextActualText) {
    if (BTText* t = nonEmpty(kActualTextAtom)) {
      type = kQormReplActualText;
      return t;
    }
  }
  if (mask & kTextExpansion) {
    if (BTText* t = nonEmpty(kExpansionAtom)) {
      type = kQormReplExpansion;
      return t;
    }
  }
  return nullptr;
}

namespace {

bool textIsEmpty(BTText* t) {
  bool empty = true;
  if (!inHostFrame([&] { empty = BTTextIsEmpty(t) != 0; })) return true;
  return empty;
}

BTFixedRect enclosingRect(QORMNode& node) {
  QuadVector quads;
  node.getQuads(quads, -1);
  return FixedQuadVectorToEnclosingRect(quads);
}

bool elementReplacementText(QORMElement& e, CTextAccess& sink) {
  uint32_t flags = sink.textFlags();
  BTText* text = nullptr;
  QormReplacementTextType type = kQormReplOther;
  if ((flags & kTextAlt) && e.hasAttribute(kAltAtom, kNullAtom)) {
    text = e.getAttribute(kAltAtom, kNullAtom);
    if (!text) hostThrowing([&] { text = BTTextNew(); });
    type = kQormReplAlt;
  }
  auto take = [&](BTAtom key, QormReplacementTextType t) {
    if (text) return;
    BTText* v = e.getAttribute(key, kNullAtom);
    if (!v) return;
    if (textIsEmpty(v)) {
      destroyText_SAFE(v);
      return;
    }
    text = v;
    type = t;
  };
  if (flags & kTextActualText) take(kActualTextAtom, kQormReplActualText);
  if (flags & kTextExpansion) take(kExpansionAtom, kQormReplExpansion);
  if (!text) return false;
  BTFixedRect rect{};
  long page = 0;
  try {
    rect = enclosingRect(e);
    page = e.getPageNum();
  } catch (...) {
    destroyText_SAFE(text);
    throw;
  }
  sink.setCurrentPageNum(page < 0 ? 0 : page);
  sink.processReplacementText(e.getNodeName(), text, rect, type, true);
  return true;
}

void enumKids(QORMNode& node, uint16_t tag, CTextAccess& sink) {
  for (QORMNode* k = node.getFirstChild(); k && sink.m_continue; k = k->getNextSibling())
    QormNodeEnumTextInternal(tag, *k, sink);
}

}  // namespace

void QormNodeEnumTextInternal(uint16_t tag, QORMNode& node, CTextAccess& sink) {
  uint32_t flags = sink.textFlags();
  if ((flags & kTextSkipHidden) && (node.getFlags() & kQormCntHidden)) return;
  switch (node.getNodeType()) {
    case kQormElementNode: {
      auto& e = static_cast<QORMElement&>(node);
      if (elementReplacementText(e, sink)) return;
      PDWordAccessControl rec = sink.top();
      uint32_t intent = layoutIntent_THROW(e);
      uint16_t std = e.getStdName();
      sink.generateTextState(e, intent, std, rec);
      sink.push(rec);
      enumKids(e, e.getNodeName(), sink);
      sink.pop();
      if (intent == 1 && (flags & kTextLineBreaks)) {
        BTText* br = nullptr;
        if ((flags & kTextParagraphMarks) && isParagraphType(std)) {
          br = newUnitText_THROW(0xFFFC);
        } else if (BTText* lb = sink.getLineBreak()) {
          hostThrowing([&] { br = BTTextDup(lb); });
        }
        if (br) sink.processReplacementText(kNullAtom, br, BTFixedRect{0, 0, 0, 0}, kQormReplActualText, true);
      }
      return;
    }
    case kQormContentNode: {
      auto& c = static_cast<QORMCntElement&>(node);
      if ((flags & kTextSkipHidden) && !c.isVisible()) return;
      long page = c.getPageNum();
      if (page >= 0) sink.setCurrentPageNum(page);
      PDEElementEnumTextPriv(tag, c.getPDEObj(), (flags & kTextSkipHidden) != 0, sink);
      return;
    }
    case kQormMCRefNode: {
      QORMCntContainer* c = static_cast<QORMMCRef&>(node).getContainer();
      if (c) QormNodeEnumTextInternal(node.getNodeName(), *c, sink);
      return;
    }
    case kQormKelObjNode:
      return;
    case kQormTextNode: {
      long page = node.getPageNum();
      if (page >= 0) sink.setCurrentPageNum(page);
      BTText* value = node.getNodeValue();
      if (!value) return;
      BTFixedRect rect{};
      try {
        rect = enclosingRect(node);
      } catch (...) {
        destroyText_SAFE(value);
        throw;
      }
      sink.processReplacementText(node.getNodeName(), value, rect, kQormReplOther, true);
      return;
    }
    default:
      enumKids(node, tag, sink);
  }
}

void PDEElementEnumTextPriv(uint16_t tag, PDEElement* element, bool testVisibility, CTextAccess& sink) {
  if (!element) return;
  int32_t type = -1;
  hostThrowing([&] { type = PDEObjectGetType(reinterpret_cast<PDEObject*>(element)); });
  switch (type) {
    case kPDEText:
      sink.processText(static_cast<PDEText*>(element));
      return;
    case kPDEContent: {
      auto* content = reinterpret_cast<PDEContent*>(element);
      int32_t n = 0;
      hostThrowing([&] { n = PDEContentGetNumElems(content); });
      for (int32_t i = 0; i < n && sink.m_continue; ++i) {
        PDEElement* k = nullptr;
        hostThrowing([&] { k = PDEContentGetElem(content, i); });
        PDEElementEnumTextPriv(tag, k, testVisibility, sink);
      }
      return;
    }
    case kPDEForm: {
      if (testVisibility && !sink.checkIsVisible(element)) return;
      PDEContent* content = nullptr;
      auto* form = reinterpret_cast<PDEForm*>(element);
      if (!inHostFrame([&] { content = PDEFormGetContent(form); })) content = nullptr;
      sink.setHardBreak();
      if (!content) return;
      struct Release {
        PDEContent* c;
        ~Release() {
          PDEContent* x = c;
          inHostFrame([&] { PDERelease(reinterpret_cast<PDEObject*>(x)); });
        }
      } release{content};
      PDEElementEnumTextPriv(tag, reinterpret_cast<PDEElement*>(content), testVisibility, sink);
      return;
    }
    case kPDEContainer: {
      auto* c = reinterpret_cast<PDEContainer*>(element);
      if (sink.textFlags()) {
        if (testVisibility && !sink.checkIsVisible(element)) return;
        KelObj dict = kelNull();
        bool has = false;
        hostThrowing([&] { has = PDEContainerGetDict(c, &dict, nullptr) != 0; });
        QormReplacementTextType rt = kQormReplOther;
        BTText* text = has ? KelDictFindReplacementText_THROW(dict, sink.textFlags(), rt) : nullptr;
        if (text) {
          BTFixedRect rect{};
          hostThrowing([&] { PDEElementGetBBox(element, &rect); });
          int16_t rotation = 0;
          if (!FixedRectEmpty(rect)) {
            try {
              CSmartPDPage holder(static_cast<PDDoc*>(sink), static_cast<int32_t>(sink.getCurrentPageNum()));
              PDPage* p = holder.page();
              if (!inHostFrame([&] { rotation = PDPageGetRotate(p); })) rotation = 0;
            } catch (const btraise_error&) {
              rotation = 0;
            }
            if (rotation) {
              FixedRectRotate(rect, rotation);
              FixedRectUpright(rect);
            }
          }
          sink.processReplacementText(tag, text, rect, rt, true);
          return;
        }
      }
      PDWordAccessControl rec = sink.top();
      bool pushed = sink.generateTextState(c, rec);
      if (pushed) sink.push(rec);
      PDEContent* content = nullptr;
      hostThrowing([&] { content = PDEContainerGetContent(c); });
      try {
        if (content) PDEElementEnumTextPriv(tag, reinterpret_cast<PDEElement*>(content), testVisibility, sink);
      } catch (...) {
        if (pushed) sink.pop();
        throw;
      }
      if (pushed) sink.pop();
      return;
    }
    default:
      return;
  }
}

// ---- the enumerations ----------------------------------------------------------------

namespace {

struct EnumRecord {
  QormWordProc proc;
  void* clientData;
  CWordAccess* sink;
};

uint16_t TextContentCollectionProc(PDWord* word, QormTextStyleRec*, void* clientData, void*) {
  auto* sink = static_cast<CWordAccess*>(clientData);
  if (!word || !sink) return 1;
  uint16_t flags = 0, flags2 = 0;
  BTText* wt = sink->getWordText();
  hostThrowing([&] {
    flags = PDWordGetFlags(word);
    flags2 = PDWordGetFlagsEx(word, 1);
    PDWordGetText(word, 0x40, wt);
  });
  uint32_t tf = sink->textFlags();
  sink->accumulateText(wt);
  if ((tf & kTextSpaces) && (flags & kPDWordSpaceFollows)) sink->accumulateText(sink->getSpaceText());
  if (((tf & kTextLineBreaks) && (flags & kPDWordEndsLine) && !(tf & kTextParagraphMarks)) ||
      ((tf & kTextExtLineEnds) && (flags2 & kPDWordExtLineEnd)))
    sink->accumulateText(sink->getLineBreak());
  return 1;
}

void styleColour_SAFE(PDStyle* style, QormSRGBColorRec& out) {
  out = QormSRGBColorRec{0, 0, 0};
  PDStyleColorRec c{};
  if (!inHostFrame([&] { PDStyleGetColor(style, &c); })) return;
  switch (c.space) {
    case 0: out.r = out.g = out.b = c.value[0]; break;
    case 1:
      out.r = c.value[0];
      out.g = c.value[1];
      out.b = c.value[2];
      break;
    case 2: {
      auto conv = [&](BTFixed comp) {
        int64_t s = int64_t(comp) + int64_t(c.value[3]);
        return static_cast<BTFixed>(0x10000 - (s < 0x10000 ? s : 0x10000));
      };
      out.r = conv(c.value[0]);
      out.g = conv(c.value[1]);
      out.b = conv(c.value[2]);
      break;
    }
    default: break;
  }
}

// The host's word callback: every failure is kept for the sink to pass on
// once the host call is left.
uint16_t miEnumAccessProc(CTWordAccess* object, const uint8_t*, int32_t, PDWord* word, void* data) {
  auto* rec = static_cast<EnumRecord*>(data);
  if (!word || !rec || !rec->proc) return 1;
  try {
    QormTextStyleRec style{};
    style.size = sizeof(QormTextStyleRec);
    CWordAccess* sink = rec->sink;
    if (sink->textFlags() & kTextMarkExtLineEnds) {
      hostThrowing([&] {
        if (PDWordGetFlagsEx(word, 1) & kPDWordExtLineEnd) CTWordSetFlags(word, PDWordGetFlags(word) | kPDWordEndsLine);
      });
    }
    PDStyle* s = sink->m_parkedStyle;
    sink->m_parkedStyle = nullptr;
    if (!s) hostThrowing([&] { s = CTWordAccessGetStyle(object, word, 0); });
    if (s) {
      hostThrowing([&] {
        style.font = PDStyleGetFont(s);
        style.fontSize = PDStyleGetFontSize(s);
      });
      styleColour_SAFE(s, style.color);
    }
    return rec->proc(word, &style, rec->clientData, object);
  } catch (...) {
    if (rec->sink && !rec->sink->m_failure) rec->sink->m_failure = std::current_exception();
    return 0;
  }
}

bool hasStructure(QORMNode& node, QORMDocument& doc) {
  if (doc.state().flags & kQormDocTagged) return true;
  for (QORMNode* n = &node; n; n = n->getParentNode())
    if (n->getFlags() & kQormNodeInferred) return true;
  return false;
}

bool checkVisibility(PDDoc* pd) {
  uint16_t has = 0;
  if (!inHostFrame([&] { has = PDDocHasOC(pd); })) return false;
  return has != 0;
}

// The document's word sink, or a sink of its own for an enumeration that
// starts while the document's is in use.
class WordSinkUse {
 public:
  WordSinkUse(QORMDocument& doc, bool structure, uint32_t flags, EnumRecord* record) : m_doc(doc) {
    PDDoc* pd = static_cast<PDDoc*>(doc);
    bool vis = checkVisibility(pd);
    auto* shared = static_cast<CWordAccess*>(doc.m_wordAccess);
    if (shared && !shared->m_inUse) {
      shared->reset(pd, structure, vis, flags, &miEnumAccessProc, record);
      m_sink = shared;
    } else {
      m_sink = new CWordAccess(pd, structure, vis, flags, &miEnumAccessProc, record);
      if (!shared) doc.m_wordAccess = m_sink;
      else m_own = true;
    }
    m_sink->m_inUse = true;
  }
  ~WordSinkUse() {
    if (m_done) {
      m_sink->m_inUse = false;
    } else {
      // A failed enumeration leaves no host object and no collected text.
      m_sink->dropWordAccess();
      m_sink->dropCollected();
      m_sink->m_failure = nullptr;
      m_sink->m_inUse = false;
    }
    if (m_own) delete m_sink;
  }
  CWordAccess* sink() const { return m_sink; }
  void done() { m_done = true; }

 private:
  QORMDocument& m_doc;
  CWordAccess* m_sink = nullptr;
  bool m_own = false;
  bool m_done = false;
};

void enumWordsInternal(QORMNode& node, CTextAccess& sink, long page) {
  sink.setCurrentPageNum(page);
  sink.setInitialTextState(node);
  QORMNode* parent = node.getParentNode();
  QormNodeEnumTextInternal(parent ? parent->getNodeName() : kNullAtom, node, sink);
}

}  // namespace

bool QormNodeEnumWords_THROW(QORMNode& node, uint32_t flags, BTText*& text) {
  QORMDocument* doc = node.getOwnerDocument();
  if (!doc && node.getNodeType() == kQormDocumentNode) doc = static_cast<QORMDocument*>(&node);
  if (!doc) return false;
  if ((flags & kTextSkipHidden) && (node.getFlags() & kQormCntHidden)) return false;
  long page = node.getPageNum();
  if (flags & kTextRaw) {
    PDDoc* pd = static_cast<PDDoc*>(*doc);
    auto* shared = static_cast<CRawAccess*>(doc->m_rawAccess);
    std::unique_ptr<CRawAccess> own;
    CRawAccess* sink = nullptr;
    if (shared && !shared->m_inUse) {
      shared->reset(pd, flags);
      sink = shared;
    } else if (!shared) {
      sink = new CRawAccess(pd, flags);
      doc->m_rawAccess = sink;
    } else {
      own.reset(new CRawAccess(pd, flags));
      sink = own.get();
    }
    struct InUse {
      CRawAccess* s;
      ~InUse() { s->m_inUse = false; }
    } inUse{sink};
    sink->m_inUse = true;
    try {
      enumWordsInternal(node, *sink, page);
    } catch (...) {
      sink->dropCollected();
      throw;
    }
    text = sink->takeCollected();
    return true;
  }
  EnumRecord record{&TextContentCollectionProc, nullptr, nullptr};
  WordSinkUse use(*doc, hasStructure(node, *doc), flags, &record);
  CWordAccess* sink = use.sink();
  record.clientData = sink;
  record.sink = sink;
  enumWordsInternal(node, *sink, page);
  sink->endWordAccess();
  BTText* collected = sink->takeCollected();
  if (sink->m_leadingSpace) {
    sink->m_leadingSpace = 0;
    BTText* space = sink->getSpaceText();
    BTText* joined = nullptr;
    bool ok = inHostFrame([&] {
      joined = BTTextDup(space);
      if (collected) BTTextCat(joined, collected);
    });
    destroyText_SAFE(collected);
    if (!ok) {
      destroyText_SAFE(joined);
      joined = nullptr;
    }
    collected = joined;
  }
  use.done();
  text = collected;
  return true;
}

bool QormNodeEnumWords_THROW(QORMNode& node, QormWordProc proc, uint32_t flags, void* clientData) {
  QORMDocument* doc = node.getOwnerDocument();
  if (!doc && node.getNodeType() == kQormDocumentNode) doc = static_cast<QORMDocument*>(&node);
  if (!doc || !proc) return false;
  if ((flags & kTextSkipHidden) && (node.getFlags() & kQormCntHidden)) return false;
  if (!flags) flags = doc->textFlags();
  EnumRecord record{proc, clientData, nullptr};
  WordSinkUse use(*doc, hasStructure(node, *doc), flags, &record);
  record.sink = use.sink();
  enumWordsInternal(node, *use.sink(), node.getPageNum());
  use.sink()->endWordAccess();
  use.done();
  return true;
}
