// The word finder, the text sinks and the text enumeration of subtrees.
#include "dom/QormWords.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "content/PDWordText.h"
#include "content/QormContent.h"
// Annotation and form-field texts of object nodes.
#include "content/AnnotText.h"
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
#include "foundation/PIMain.h"
#include "foundation/miAtoms.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/PDFEditWrite.h"

namespace {

// Bits of the text flags that callers pass to the enumerations and that a sink keeps while it
// runs.
constexpr uint32_t kTextAlt = 0x1;
constexpr uint32_t kTextActualText = 0x2;
constexpr uint32_t kTextExpansion = 0x4;
constexpr uint32_t kTextLineBreaks = 0x40;
constexpr uint32_t kTextSpaces = 0x80;
constexpr uint32_t kTextSkipHidden = 0x400;
// Has an effect just together with kTextLineBreaks. It also stops the line feed that
// TextContentCollectionProc would add after a word that ends a line.
constexpr uint32_t kTextParagraphMarks = 0x800;
constexpr uint32_t kTextExtLineEnds = 0x200000;
constexpr uint32_t kTextRuby = 0x100000;
// Chooses the raw sink, which joins the runs as they come, instead of the host's word building.
constexpr uint32_t kTextRaw = 0x1000000;
constexpr uint32_t kTextRubyBaseOnly = 0x2000000;
constexpr uint32_t kTextAnnots = 0x10;
constexpr uint32_t kTextFormFields = 0x20;
constexpr uint32_t kTextLabels = 0x100;
constexpr uint32_t kTextHiddenFields = 0x200;
constexpr uint32_t kTextMarkExtLineEnds = 0x4000000;

constexpr uint32_t kCtlReversed = 0x1;
constexpr uint32_t kCtlReplacement = 0x2;
constexpr uint32_t kCtlLanguageChanged = 0x4;
// The bits that setUsed clears, 0x4 | 0x8 = 0xC: they concern the next piece of text alone, while
// 0x1, 0x2 and 0x10 stay in the record.
constexpr uint32_t kCtlUsedMask = 0x4 | 0x8;
constexpr uint32_t kCtlNoStructure = 0x10;

// The two bytes are laid out high byte first by hand, so the result does not depend on the
// machine's byte order: 0xFFFC becomes FF FC. The last argument counts bytes, not units.
BTText* newUnitText_THROW(uint16_t unit) {
  uint8_t be[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit & 0xFF)};
  BTText* t = nullptr;
  hostThrowing([&] { t = BTTextNewFromSizedUnicode(reinterpret_cast<const uint16_t*>(be), 0, 2); });
  return t;
}

// Takes null, and a raise from the host ends in the frame, so destructors and catch blocks can
// call it.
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

// Drops the old finder with its word list before storing the new settings. With a null document,
// or when the host refuses, the object stays usable without a finder: numWords then gives 0 and
// nthWord null.
void CWordFinder::reset(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode) {
  destroyWordFinder();
  m_doc = doc;
  m_flags = flags;
  m_param = param;
  m_unicode = unicode;
  // With this bit acquire also asks for the word array, which lets nthWord index it instead of
  // calling the host for each word.
  m_wantArray = (flags & 0x4) != 0;
  m_page = -1;
  m_count = 0;
  m_finder = nullptr;
  if (!doc) return;
  PDWordFinder* made = nullptr;
  // The bits go through uint16_t and come back unchanged: -1 arrives as 0xFFFF and is -1 again
  // here.
  int16_t p = static_cast<int16_t>(param);
  bool ok = inHostFrame([&] {
    made = unicode ? PDDocCreateWordFinderUCS(doc, p, flags, nullptr)
                   : PDDocCreateWordFinder(doc, nullptr, nullptr, nullptr, p, flags, nullptr);
  });
  m_finder = ok ? made : nullptr;
}

// True means that the finder was kept together with its loaded page; false means that it was
// rebuilt and earlier words are gone. A finder whose creation failed is tried again on the next
// call, even with equal settings.
bool CWordFinder::setState(PDDoc* doc, uint16_t flags, uint16_t param, bool unicode) {
  if (m_finder && doc == m_doc && flags == m_flags && param == m_param && unicode == (m_unicode != 0)) return true;
  reset(doc, flags, param, unicode);
  return false;
}

void CWordFinder::acquireWordList(long page) { acquire(page, false); }

void CVisibleWordFinder::acquireWordList(long page) { acquire(page, true); }

// Loads one page's list in place of the previous one. All words handed out from the old list end
// with the release on the first line.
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
  // Stored just on success. After a failure m_page stays -1, so the next request for the page
  // tries again.
  m_page = p;
}

// The list of the last page is kept, so repeated calls for one page cost nothing, while a change
// of page replaces the list.
long CWordFinder::numWords(long page) {
  if (page != m_page) acquireWordList(page);
  return m_count;
}

// The page is loaded before the index is checked, because m_count belongs to the loaded page. The
// answer belongs to the list and must not be used after another page is asked for.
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
  // A page of -1 means that no list is held and the host has nothing to release.
  if (m_page != -1) {
    PDWordFinder* f = m_finder;
    int32_t page = m_page;
    inHostFrame([&] { PDWordFinderReleaseWordList(f, page); });
  }
  m_page = -1;
  m_list = nullptr;
  m_array = nullptr;
}

// The word list must go back while its finder still exists, so the release comes first.
void CWordFinder::destroyWordFinder() {
  if (!m_finder) return;
  releaseWordList();
  PDWordFinder* f = m_finder;
  inHostFrame([&] { PDWordFinderDestroy(f); });
  m_finder = nullptr;
}

// One finder shared by all callers, so a request for other settings or another page ends the words
// an earlier caller got.
CWordFinder* CWordFinderGuardian::s_finder = nullptr;

// Makes a finder of visible words with Unicode text on first use and adjusts the same one
// afterwards. The last parameter has no influence.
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

// The pointer is cleared before the delete, so the static does not refer to a finder that is being
// destroyed.
void CWordFinderGuardian::clearWordFinder() {
  CWordFinder* finder = s_finder;
  s_finder = nullptr;
  delete finder;
}

// ---- run text ---------------------------------------------------------------------

std::vector<uint16_t> PDETextRunGetUnits_THROW(PDEText* text, long run, QORMFontPropMap* fonts) {
  int32_t r = static_cast<int32_t>(run);
  int32_t n = 0;
  // Without a buffer the call just answers the length of the run in bytes; the same call below
  // then fills a buffer of that length.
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
    // This first decoding has no output buffer and serves to learn the size needed.
    got = CTFontDecodeText(pf, b, n, nullptr, 0);
  });
  // The needed size may come back negative, so -12 here means 12 bytes.
  if (got < 0) got = -got;
  // Two zero bytes follow the capacity given to the host; cap leaves them out.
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
  // Units arrive as byte pairs, high byte first: 00 41 E0 21 gives 0x0041 and 0xE021. An odd last
  // byte is ignored.
  for (int32_t i = 0; i + 1 < got; i += 2) units.push_back(static_cast<uint16_t>((o[i] << 8) | o[i + 1]));
  // Symbol fonts leave characters in the private-use area.
  OSFontProperties local{};
  local.size = sizeof local;
  const OSFontProperties* props = nullptr;
  // With a font map the properties come from its cache, otherwise from the host directly. If
  // either way fails, props stays null and the units are returned unconverted rather than lost.
  if (fonts) {
    PDEFont* font = nullptr;
    OSFontProperties* cached = nullptr;
    if (inHostFrame([&] { font = PDETextGetFont(text, 1, r); })) {
      try {
        fonts->getFontProperties(font, cached);
        props = cached;
      } catch (const btraise_error&) {
      }
    }
  } else if (inHostFrame([&] { CTGetFontProperties(PDETextGetFont(text, 1, r), &local, 1); })) {
    props = &local;
  }
  static const CLazyAtom kDingbats("Zapf Dingbats");
  if (props) {
    if (props->altFamily != kNullAtom && props->altFamily == kDingbats.get()) ConvertDingbatsUnicode(units);
    if (props->familyClass != kNullAtom && props->familyClass == Symbol_K.get()) ConvertSymbolUnicode(units);
  }
  return units;
}


// ---- symbol fonts' private-use characters ----------------------------------------

namespace {
// One-to-one tables (ascending keys, then the values), each with one zero
// entry after its rows; the Symbol set also has one-to-several rows (three
// units, a third of 0 meaning two).
const uint16_t kSymbolKeys[] = {
  0xF633, 0xF636, 0xF637, 0xF638, 0xF639, 0xF63A, 0xF63B, 0xF63C, 0xF63D, 0xF63E, 0xF63F, 0xF640, 0xF641, 0xF642,
  0xF643, 0xF644, 0xF645, 0xF646, 0xF647, 0xF648, 0xF649, 0xF64A, 0xF64B, 0xF64C, 0xF64D, 0xF64E, 0xF64F, 0xF650,
  0xF651, 0xF652, 0xF653, 0xF654, 0xF655, 0xF656, 0xF657, 0xF658, 0xF659, 0xF65A, 0xF65B, 0xF65C, 0xF65D, 0xF65E,
  0xF65F, 0xF660, 0xF661, 0xF662, 0xF663, 0xF664, 0xF665, 0xF666, 0xF667, 0xF668, 0xF669, 0xF66A, 0xF66B, 0xF66C,
  0xF66D, 0xF66E, 0xF66F, 0xF670, 0xF671, 0xF672, 0xF673, 0xF674, 0xF675, 0xF676, 0xF677, 0xF678, 0xF679, 0xF67A,
  0xF67B, 0xF67C, 0xF67D, 0xF67E, 0xF67F, 0xF680, 0xF681, 0xF682, 0xF683, 0xF684, 0xF685, 0xF686, 0xF687, 0xF688,
  0xF689, 0xF68A, 0xF68B, 0xF68C, 0xF68D, 0xF68E, 0xF68F, 0xF690, 0xF691, 0xF692, 0xF693, 0xF694, 0xF695, 0xF696,
  0xF697, 0xF698, 0xF699, 0xF69A, 0xF69B, 0xF69C, 0xF69D, 0xF69E, 0xF69F, 0xF6A0, 0xF6A1, 0xF6A2, 0xF6A3, 0xF6A4,
  0xF6A5, 0xF6A6, 0xF6A7, 0xF6A8, 0xF6A9, 0xF6AA, 0xF6AB, 0xF6AC, 0xF6AD, 0xF6AE, 0xF6AF, 0xF6B0, 0xF6B1, 0xF6B2,
  0xF6B3, 0xF6B4, 0xF6B5, 0xF6B6, 0xF6B7, 0xF6B8, 0xF6B9, 0xF6BA, 0xF6BB, 0xF6BC, 0xF6BD, 0xF6BE, 0xF6C4, 0xF6C5,
  0xF6C6, 0xF6C7, 0xF6C8, 0xF6C9, 0xF6CA, 0xF6CB, 0xF6CE, 0xF6CF, 0xF6D0, 0xF6D1, 0xF6D2, 0xF6D4, 0xF6D5, 0xF6D9,
  0xF6DA, 0xF6DB, 0xF6DC, 0xF6DE, 0xF6DF, 0xF6E0, 0xF6E1, 0xF6E2, 0xF6E3, 0xF6E4, 0xF6E5, 0xF6E6, 0xF6E7, 0xF6E8,
  0xF6E9, 0xF6EA, 0xF6EB, 0xF6EC, 0xF6ED, 0xF6EE, 0xF6EF, 0xF6F0, 0xF6F1, 0xF6F2, 0xF6F3, 0xF6F4, 0xF6F5, 0xF6F6,
  0xF6F7, 0xF6F8, 0xF6F9, 0xF6FA, 0xF6FB, 0xF6FC, 0xF6FD, 0xF6FE, 0xF6FF, 0xF721, 0xF724, 0xF726, 0xF730, 0xF731,
  0xF732, 0xF733, 0xF734, 0xF735, 0xF736, 0xF737, 0xF738, 0xF739, 0xF73F, 0xF760, 0xF761, 0xF762, 0xF763, 0xF764,
  0xF765, 0xF766, 0xF767, 0xF768, 0xF769, 0xF76A, 0xF76B, 0xF76C, 0xF76D, 0xF76E, 0xF76F, 0xF770, 0xF771, 0xF772,
  0xF773, 0xF774, 0xF775, 0xF776, 0xF777, 0xF778, 0xF779, 0xF77A, 0xF7A1, 0xF7A2, 0xF7A8, 0xF7AF, 0xF7B4, 0xF7B8,
  0xF7BF, 0xF7E0, 0xF7E1, 0xF7E2, 0xF7E3, 0xF7E4, 0xF7E5, 0xF7E6, 0xF7E7, 0xF7E8, 0xF7E9, 0xF7EA, 0xF7EB, 0xF7EC,
  0xF7ED, 0xF7EE, 0xF7EF, 0xF7F0, 0xF7F1, 0xF7F2, 0xF7F3, 0xF7F4, 0xF7F5, 0xF7F6, 0xF7F8, 0xF7F9, 0xF7FA, 0xF7FB,
  0xF7FC, 0xF7FD, 0xF7FE, 0xF7FF, 0xF8D7, 0xF8D8, 0xF8D9, 0xF8DA, 0xF8DB, 0xF8DC, 0xF8DD, 0xF8DE, 0xF8DF, 0xF8E0,
  0xF8E1, 0xF8E2, 0xF8E3, 0xF8E4, 0xF8E5, 0xF8E6, 0xF8E7, 0xF8E8, 0xF8E9, 0xF8EA, 0xF8EB, 0xF8EC, 0xF8ED, 0xF8EE,
  0xF8EF, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3, 0xF8F4, 0xF8F5, 0xF8F6, 0xF8F7, 0xF8F8, 0xF8F9, 0xF8FA, 0xF8FB, 0xF8FC,
  0xF8FD, 0xF8FE, 0};
// Entry i belongs to key i, so a row must be added to or removed from both tables at the same
// place and kSymbolRows adjusted. For example, index 1 pairs 0xF636 with 0x03D6.
const uint16_t kSymbolValues[] = {
  0xF633, 0x03D6, 0x0068, 0x0030, 0x0030, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x0025,
  0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x20A1, 0x20AC, 0x0192, 0x0023,
  0x00A3, 0x00A5, 0x0024, 0x00A2, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039,
  0x002C, 0x002E, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x002C, 0x002E,
  0x0103, 0x0101, 0x0105, 0x01FD, 0x0107, 0x010D, 0x0109, 0x010B, 0x010F, 0x0111, 0x0115, 0x011B, 0x0117, 0x0113,
  0x014B, 0x0119, 0x011F, 0x011D, 0x0123, 0x0121, 0x0127, 0x0125, 0x012D, 0x0133, 0x012B, 0x012F, 0x0129, 0x0135,
  0x0137, 0x013A, 0x013E, 0x013C, 0x0140, 0x0144, 0x0148, 0x0146, 0x014F, 0x0151, 0x014D, 0x01FF, 0x0155, 0x0159,
  0x0157, 0x015B, 0x015E, 0x015D, 0x015F, 0x0167, 0x0165, 0x0163, 0x016D, 0x0171, 0x016B, 0x0173, 0x016F, 0x0169,
  0x1E83, 0x0175, 0x1E85, 0x1E81, 0x0177, 0x1EF3, 0x017A, 0x017C, 0x0130, 0x0028, 0x0029, 0x005B, 0x005D, 0x007B,
  0x007D, 0x00A1, 0x00BF, 0x00AB, 0x00BB, 0x2039, 0x203A, 0x002D, 0x2013, 0x2014, 0x00B7, 0x006A, 0x0433, 0x0431,
  0x0434, 0x043F, 0x0442, 0x00B4, 0x02C7, 0x00A8, 0x0060, 0x02DD, 0x00AF, 0x02D8, 0x02C6, 0x02D8, 0x02C6, 0x00A9,
  0x00AE, 0x2122, 0x0031, 0x2014, 0x00A2, 0x00A2, 0x002C, 0x002C, 0x0024, 0x0024, 0x002D, 0x002D, 0x002E, 0x002E,
  0x0061, 0x0062, 0x0064, 0x0065, 0x0069, 0x006C, 0x006D, 0x006F, 0x0072, 0x0073, 0x0074, 0x02D8, 0x02C7, 0x02C6,
  0x02D9, 0x02DD, 0x0142, 0x0153, 0x02DB, 0x02DA, 0x0161, 0x02DC, 0x017E, 0x0021, 0x0024, 0x0026, 0x0030, 0x0031,
  0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064,
  0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072,
  0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x00A1, 0x00A2, 0x00A8, 0x00AF, 0x00B4, 0x00B8,
  0x00BF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC,
  0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F8, 0x00F9, 0x00FA, 0x00FB,
  0x00FC, 0x00FD, 0x00FE, 0x00FF, 0x2768, 0x2769, 0x276A, 0x276B, 0x276C, 0x276D, 0x276E, 0x276F, 0x2770, 0x2771,
  0x2772, 0x2773, 0x2774, 0x2775, 0x23AF, 0x23D0, 0x23AF, 0x00AE, 0x00A9, 0x2122, 0x239B, 0x239C, 0x239D, 0x23A1,
  0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA, 0x23AE, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB,
  0x23AC, 0x23AD, 0};
// These keys fill gaps in kSymbolKeys. A key present in both would be answered from the one-to-one
// table, which is searched first.
const uint16_t kSymbolMultiKeys[] = {
  0xF634, 0xF635, 0xF6BF, 0xF6C0, 0xF6C1, 0xF6C2, 0xF6C3, 0xF6CC, 0xF6CD, 0xF6D3, 0xF6D6, 0xF6D7, 0xF6D8, 0xF6DD, 0};
// Row i starts at 3 * i. Row 0 (key 0xF634) is 0x0020, 0x0326, 0 and gives two units; row 7 (key
// 0xF6CC) gives three.
const uint16_t kSymbolMultiValues[] = {
  0x0020, 0x0326, 0x0000, 0x0020, 0x0326, 0x0000, 0x004C, 0x004C, 0x0000, 0x006C, 0x006C, 0x0000, 0x0053, 0x0327,
  0x0000, 0x0073, 0x0327, 0x0000, 0x0020, 0x0326, 0x0000, 0x0020, 0x0308, 0x0301, 0x0020, 0x0308, 0x0300, 0x0020,
  0x030F, 0x0000, 0x0020, 0x030F, 0x0000, 0x0020, 0x0308, 0x0301, 0x0020, 0x0308, 0x0300, 0x0052, 0x0070, 0x0000, 0};
// Ascending order is required here as well, since the lookup is a binary search.
const uint16_t kDingbatKeys[] = {
  0xE021, 0xE022, 0xE023, 0xE024, 0xE025, 0xE026, 0xE027, 0xE028, 0xE029, 0xE02A, 0xE02B, 0xE02C, 0xE02D, 0xE02E,
  0xE02F, 0xE030, 0xE031, 0xE032, 0xE033, 0xE034, 0xE035, 0xE036, 0xE037, 0xE038, 0xE039, 0xE03A, 0xE03B, 0xE03C,
  0xE03D, 0xE03E, 0xE03F, 0xE040, 0xE041, 0xE042, 0xE043, 0xE044, 0xE045, 0xE046, 0xE047, 0xE048, 0xE049, 0xE04A,
  0xE04B, 0xE04C, 0xE04D, 0xE04E, 0xE04F, 0xE050, 0xE051, 0xE052, 0xE053, 0xE054, 0xE055, 0xE056, 0xE057, 0xE058,
  0xE059, 0xE05A, 0xE05B, 0xE05C, 0xE05D, 0xE05E, 0xE05F, 0xE060, 0xE061, 0xE062, 0xE063, 0xE064, 0xE065, 0xE066,
  0xE067, 0xE068, 0xE069, 0xE06A, 0xE06B, 0xE06C, 0xE06D, 0xE06E, 0xE06F, 0xE070, 0xE071, 0xE072, 0xE073, 0xE074,
  0xE075, 0xE076, 0xE077, 0xE078, 0xE079, 0xE07A, 0xE07B, 0xE07C, 0xE07D, 0xE07E, 0xE080, 0xE081, 0xE082, 0xE083,
  0xE084, 0xE085, 0xE086, 0xE087, 0xE088, 0xE089, 0xE08A, 0xE08B, 0xE08C, 0xE08D, 0xE0A1, 0xE0A2, 0xE0A3, 0xE0A4,
  0xE0A5, 0xE0A6, 0xE0A7, 0xE0A8, 0xE0A9, 0xE0AA, 0xE0AB, 0xE0AC, 0xE0AD, 0xE0AE, 0xE0AF, 0xE0B0, 0xE0B1, 0xE0B2,
  0xE0B3, 0xE0B4, 0xE0B5, 0xE0B6, 0xE0B7, 0xE0B8, 0xE0B9, 0xE0BA, 0xE0BB, 0xE0BC, 0xE0BD, 0xE0BE, 0xE0BF, 0xE0C0,
  0xE0C1, 0xE0C2, 0xE0C3, 0xE0C4, 0xE0C5, 0xE0C6, 0xE0C7, 0xE0C8, 0xE0C9, 0xE0CA, 0xE0CB, 0xE0CC, 0xE0CD, 0xE0CE,
  0xE0CF, 0xE0D0, 0xE0D1, 0xE0D2, 0xE0D3, 0xE0D4, 0xE0D5, 0xE0D6, 0xE0D7, 0xE0D8, 0xE0D9, 0xE0DA, 0xE0DB, 0xE0DC,
  0xE0DD, 0xE0DE, 0xE0DF, 0xE0E0, 0xE0E1, 0xE0E2, 0xE0E3, 0xE0E4, 0xE0E5, 0xE0E6, 0xE0E7, 0xE0E8, 0xE0E9, 0xE0EA,
  0xE0EB, 0xE0EC, 0xE0ED, 0xE0EE, 0xE0EF, 0xE0F1, 0xE0F2, 0xE0F3, 0xE0F4, 0xE0F5, 0xE0F6, 0xE0F7, 0xE0F8, 0xE0F9,
  0xE0FA, 0xE0FB, 0xE0FC, 0xE0FD, 0xE0FE, 0};
const uint16_t kDingbatValues[] = {
  0x2701, 0x2702, 0x2703, 0x2704, 0x260E, 0x2706, 0x2707, 0x2708, 0x2709, 0x261B, 0x261E, 0x270C, 0x270D, 0x270E,
  0x270F, 0x2710, 0x2711, 0x2712, 0x2713, 0x2714, 0x2715, 0x2716, 0x2717, 0x2718, 0x2719, 0x271A, 0x271B, 0x271C,
  0x271D, 0x271E, 0x271F, 0x2720, 0x2721, 0x2722, 0x2723, 0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2729, 0x272A,
  0x272B, 0x272C, 0x272D, 0x272E, 0x272F, 0x2730, 0x2731, 0x2732, 0x2733, 0x2734, 0x2735, 0x2736, 0x2737, 0x2738,
  0x2739, 0x273A, 0x273B, 0x273C, 0x273D, 0x273E, 0x273F, 0x2740, 0x2741, 0x2742, 0x2743, 0x2744, 0x2745, 0x2746,
  0x2747, 0x2748, 0x2749, 0x274A, 0x274B, 0x25CF, 0x274D, 0x25A0, 0x274F, 0x2750, 0x2751, 0x2752, 0x25B2, 0x25BC,
  0x25C6, 0x2756, 0x25D7, 0x2758, 0x2759, 0x275A, 0x275B, 0x275C, 0x275D, 0x275E, 0x2768, 0x2769, 0x276A, 0x276B,
  0x276C, 0x276D, 0x276E, 0x276F, 0x2770, 0x2771, 0x2772, 0x2773, 0x2774, 0x2775, 0x2761, 0x2762, 0x2763, 0x2764,
  0x2765, 0x2766, 0x2767, 0x2663, 0x2666, 0x2665, 0x2660, 0x2460, 0x2461, 0x2462, 0x2463, 0x2464, 0x2465, 0x2466,
  0x2467, 0x2468, 0x2469, 0x2776, 0x2777, 0x2778, 0x2779, 0x277A, 0x277B, 0x277C, 0x277D, 0x277E, 0x277F, 0x2780,
  0x2781, 0x2782, 0x2783, 0x2784, 0x2785, 0x2786, 0x2787, 0x2788, 0x2789, 0x278A, 0x278B, 0x278C, 0x278D, 0x278E,
  0x278F, 0x2790, 0x2791, 0x2792, 0x2793, 0x2794, 0x2192, 0x2194, 0x2195, 0x2798, 0x2799, 0x279A, 0x279B, 0x279C,
  0x279D, 0x279E, 0x279F, 0x27A0, 0x27A1, 0x27A2, 0x27A3, 0x27A4, 0x27A5, 0x27A6, 0x27A7, 0x27A8, 0x27A9, 0x27AA,
  0x27AB, 0x27AC, 0x27AD, 0x27AE, 0x27AF, 0x27B1, 0x27B2, 0x27B3, 0x27B4, 0x27B5, 0x27B6, 0x27B7, 0x27B8, 0x27B9,
  0x27BA, 0x27BB, 0x27BC, 0x27BD, 0x27BE, 0};

// The closing zero entries are not counted. If they were, keys[count - 1] would be 0 and the range
// test below would pass every nonzero unit through unchanged.
constexpr size_t kSymbolRows = 310, kSymbolMultiRows = 14, kDingbatRows = 201;

// Rewrites the units through the tables; a one-to-several row lengthens them.
void convertSpecialUnicode(std::vector<uint16_t>& units, const uint16_t* keys, const uint16_t* values, size_t count,
                           const uint16_t* keys3, const uint16_t* values3, size_t count3) {
  std::vector<uint16_t> out;
  out.reserve(units.size());
  for (uint16_t u : units) {
    // A quick way out for ordinary characters. It also applies to the one-to-several keys, which
    // therefore must lie between the first and the last one-to-one key.
    if (u < keys[0] || u > keys[count - 1]) {
      out.push_back(u);
      continue;
    }
    const uint16_t* at = std::lower_bound(keys, keys + count, u);
    if (at != keys + count && *at == u) {
      out.push_back(values[at - keys]);
      continue;
    }
    // This table is short, so a linear scan is enough; it stops at the first key that is not below
    // u.
    size_t i = 0;
    while (i < count3 && keys3[i] < u) ++i;
    if (i < count3 && keys3[i] == u) {
      out.push_back(values3[3 * i]);
      out.push_back(values3[3 * i + 1]);
      if (values3[3 * i + 2]) out.push_back(values3[3 * i + 2]);
    } else {
      // A unit inside the range but in neither table is kept as it is.
      out.push_back(u);
    }
  }
  units.swap(out);
}
}  // namespace

void ConvertSpecialUnicode(std::vector<uint16_t>& units, const uint16_t* keys, const uint16_t* values, size_t count,
                           const uint16_t* keys3, const uint16_t* values3, size_t count3) {
  convertSpecialUnicode(units, keys, values, count, keys3, values3, count3);
}

void ConvertSymbolUnicode(std::vector<uint16_t>& units) {
  convertSpecialUnicode(units, kSymbolKeys, kSymbolValues, kSymbolRows, kSymbolMultiKeys, kSymbolMultiValues,
                        kSymbolMultiRows);
}

void ConvertDingbatsUnicode(std::vector<uint16_t>& units) {
  // With a count of 0 the null tables are not read.
  convertSpecialUnicode(units, kDingbatKeys, kDingbatValues, kDingbatRows, nullptr, nullptr, 0);
}

// ---- sinks --------------------------------------------------------------------------

CTextAccess::CTextAccess(PDDoc* doc, uint32_t textFlags) : m_doc(doc), m_textFlags(textFlags) {}

CTextAccess::~CTextAccess() { dropCollected(); }

// The line break stays the sink's own text, hence no adoption. It goes out as actual text with an
// empty rectangle, and a sink that has no line break sends nothing.
void CTextAccess::processLineBreak(uint16_t tag) {
  BTText* lb = getLineBreak();
  if (lb) processReplacementText(tag, lb, BTFixedRect{0, 0, 0, 0}, kQormReplActualText, false);
}

// The piece is copied and remains the caller's. The first one is duplicated to start the
// collection and later ones are appended; when the host raises on the first, nothing is collected.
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

// Ownership moves to the caller, and the sink starts over with nothing. Null when no piece has
// arrived.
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
  // The host object goes first and without the closing call, so no word callback is provoked from
  // the destructor.
  dropWordAccess();
  destroyText_SAFE(m_space);
  destroyText_SAFE(m_lineFeed);
  destroyText_SAFE(m_openParen);
  destroyText_SAFE(m_closeParen);
  destroyText_SAFE(m_wordText);
  // Control records hold plain pointers to these texts. They are therefore kept past reset and
  // freed when the sink ends.
  for (BTText* t : m_languages) destroyText_SAFE(t);
}

// Brings a shared sink back to its initial state for the next enumeration. The kept one-unit texts
// and the language texts survive; the collected text, the host object and the record stack do not.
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
  // Without structure each text carries kCtlNoStructure; setUsed returns to this same starting
  // value.
  m_pendingFlags = structure ? 0 : kCtlNoStructure;
  m_hardBreak = 0;
  m_flagByte = 0;
  m_rubyEnabled = 0;
  m_leadingSpace = 0;
  m_firstTextPending = 1;
  m_continue = 1;
  // With both page numbers at -1 the next text has to create a host object.
  m_hostPage = -1;
  m_requestedPage = -1;
  m_page = -1;
  m_parkedStyle = nullptr;
  m_failure = nullptr;
  m_stack.clear();
}

// Just notes the page. The host object is exchanged when the next text arrives, so passing through
// pages without text creates none.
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

// An empty stack gives a cleared record, so callers need no test of their own.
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

// Answers a copy. The enumeration changes that copy and pushes it for the inner level, which
// leaves the outer record as it was when the inner one is popped.
PDWordAccessControl CWordAccess::top() {
  PDWordAccessControl rec;
  if (m_stack.empty()) {
    clearControlRec(rec);
    return rec;
  }
  return m_stack.back();
}

// Puts a language into the record; false when the object is no string or is empty, which lets
// setInitialTextState go on searching further up.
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
  // An equal language keeps the old text and raises no change flag, so nested elements that repeat
  // the language cause no mark.
  if (same) {
    destroyText_SAFE(t);
    return true;
  }
  try {
    // The list takes ownership before the record points to the text; if the list cannot grow, the
    // text is freed and the record stays untouched.
    m_languages.push_back(t);
  } catch (...) {
    destroyText_SAFE(t);
    throw;
  }
  m_pendingFlags |= kCtlLanguageChanged;
  rec.language = t;
  return true;
}

// Called once a text has carried the pending flags and break, so that they are not applied twice.
// rec is the caller's working copy; the records on the stack are not changed.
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
    bool present = false;
    // A pending attribute decides the matter alone, even when it says that there is no language;
    // the attribute node is then not consulted.
    if (static_cast<QORMElement&>(node).peekPendingAttribute(Lang_K, &present, &lang)) return present;
    QORMAttr* a = static_cast<QORMElement&>(node).getAttributeNode(Lang_K, kNullAtom);
    if (!a) return false;
    lang = static_cast<OPAQUE_64_BITS>(*a);
    return true;
  }
  if (QORMCntElement* c = QormAsContent(&node)) {
    // Among content nodes just containers have a property dictionary that can name a language.
    if (c->getCntType() != kQormCntContainer) return false;
    PDEContainer* pc = static_cast<PDEContainer*>(*c);
    KelObj dict = kelNull();
    bool has = false;
    hostThrowing([&] { has = PDEContainerGetDict(pc, &dict, nullptr) != 0; });
    if (!has || kelType_THROW(dict) != kKelDictType || !kelDictGetIfKnown_THROW(dict, Lang_K)) return false;
    lang = kelDictGet_THROW(dict, Lang_K);
    return true;
  }
  return false;
}

// Answers 1 for a layout that breaks like a block and 2 for an inline one, as the role map gives
// them; 0 without a document or role map.
uint32_t layoutIntent_THROW(QORMElement& e) {
  uint16_t type = e.getStdName();
  // An element without a standard name is looked up under its own name.
  if (type == kNullAtom) type = e.getNodeName();
  QORMDocument* doc = e.getOwnerDocument();
  if (!doc || !doc->roleMap()) return 0;
  uint32_t intent = doc->roleMap()->getLayoutIntent(type);
  // An inline element placed as a block breaks like one.
  if (intent == 2 && e.hasAttributes()) {
    if (QORMAttr* a = e.getAttributeNode(Placement_K, Layout_K)) {
      KelObj v = static_cast<OPAQUE_64_BITS>(*a);
      if (kelType_THROW(v) == kKelNameType && kelName_THROW(v) != static_cast<BTAtom>(Inline_K)) return 1;
    }
  }
  return intent;
}
}  // namespace

// Prepares an enumeration that starts in the middle of a tree: what the ancestors would have set
// on the way down is gathered by climbing from the node. The record is pushed as the bottom of the
// stack.
bool CWordAccess::setInitialTextState(QORMNode& node) {
  PDWordAccessControl rec;
  clearControlRec(rec);
  bool found = false;
  // The nearest ancestor with a usable language wins. An empty or non-string entry does not end
  // the search.
  for (QORMNode* a = node.getParentNode(); a && !found; a = a->getParentNode()) {
    KelObj lang;
    if (nodeLanguage_THROW(*a, lang)) found = processLanguage(lang, rec);
  }
  if (!found) {
    // A document language that cannot be read is none.
    KelObj lang = kelNull();
    bool has = false;
    try {
      has = PDDocGetDefaultLanguage_SAFE(m_doc, &lang);
    } catch (const btraise_error&) {
      has = false;
    }
    if (has) processLanguage(lang, rec);
  }
  QORMDocument* doc = node.getOwnerDocument();
  // In a tagged document the nearest element with a standard name supplies the tag, and with a
  // block layout also the break before the first text.
  if (doc && (doc->state().flags & kQormDocTagged)) {
    for (QORMNode* a = node.getParentNode(); a; a = a->getParentNode()) {
      if (a->getNodeType() != kQormElementNode) continue;
      auto& e = static_cast<QORMElement&>(*a);
      uint16_t std = e.getStdName();
      if (std == kNullAtom) continue;
      if (generateTextState(e, layoutIntent_THROW(e), std, rec)) break;
    }
  }
  // The node's own content flags stand in for the marked-content tags of containers above it,
  // which this enumeration does not enter.
  uint32_t f = node.getFlags();
  if (f & kQormCntReversedChars) rec.flags |= kCtlReversed;
  if (f & kQormCntTagSuspect) rec.flags |= kCtlNoStructure;
  push(rec);
  return true;
}

bool CWordAccess::generateTextState(QORMElement& e, uint32_t intent, uint16_t, PDWordAccessControl& rec) {
  // The break is remembered in the sink and not in the record, so it reaches the first text that
  // follows, however deep that lies.
  if (intent == 1) m_hardBreak = 1;
  rec.tag = e.getNodeName();
  KelObj lang;
  if (nodeLanguage_THROW(e, lang)) processLanguage(lang, rec);
  return true;
}

// rec starts as a copy of the outer record, so the reversed and no-structure bits of an enclosing
// container carry over to nested ones. The MCID is replaced at each level.
bool CWordAccess::generateTextState(PDEContainer* c, PDWordAccessControl& rec) {
  BTAtom tag = kNullAtom;
  KelObj dict = kelNull();
  bool has = false;
  hostThrowing([&] {
    tag = PDEContainerGetMCTag(c);
    has = PDEContainerGetDict(c, &dict, nullptr) != 0;
  });
  if (tag == ReversedChars_K.get()) rec.flags |= kCtlReversed;
  if (tag == TagSuspect_K.get() || tag == Artifact_K.get()) rec.flags |= kCtlNoStructure;
  rec.mcid = PDSMCGetMCID_SAFE(c);
  if (has && kelType_THROW(dict) == kKelDictType && kelDictGetIfKnown_THROW(dict, Lang_K))
    processLanguage(kelDictGet_THROW(dict, Lang_K), rec);
  return true;
}

namespace {
// A one-unit text made on first use and kept in its slot.
BTText* keptUnitText_THROW(BTText*& slot, uint16_t unit) {
  // The text remains in the slot until the sink is destroyed. Callers must pass it on with adopt
  // false or hand over a duplicate.
  if (!slot) slot = newUnitText_THROW(unit);
  return slot;
}
}  // namespace

BTText* CWordAccess::getSpaceText() { return keptUnitText_THROW(m_space, 0x20); }

BTText* CWordAccess::getLineBreak() { return keptUnitText_THROW(m_lineFeed, 0x0A); }

BTText* CWordAccess::getOpenParenthesis() { return keptUnitText_THROW(m_openParen, 0x28); }

BTText* CWordAccess::getCloseParenthesis() { return keptUnitText_THROW(m_closeParen, 0x29); }

// Decides how the children of a Ruby element are sent. False means that the element is handled
// like any other; m_rubyEnabled must have been set after the sink was reset.
bool CWordAccess::processRuby(QORMElement& e, QormRubyPlan& plan) {
  plan = QormRubyPlan{};
  if (!m_rubyEnabled) return false;
  unsigned long n = 0;
  for (QORMNode* k = e.getFirstChild(); k; k = k->getNextSibling()) ++n;
  // Two children are a base and its ruby text; the form with four is sent without added
  // parentheses.
  if (n != 2 && n != 4) return false;
  QORMNode* first = e.getFirstChild();
  bool firstIsBase = first->getNodeType() == kQormElementNode && first->getStdName() == static_cast<BTAtom>(RB_K);
  if (m_textFlags & kTextRubyBaseOnly) {
    // If the first child is no RB, the plan stays empty and all children are sent, although base
    // text alone was asked for.
    plan.baseOnly = firstIsBase;
    return true;
  }
  QORMNode* last = e.getLastChild();
  // Parentheses are added just for the pair RB, RT.
  plan.parens = n == 2 && firstIsBase && last->getNodeType() == kQormElementNode &&
                last->getStdName() == static_cast<BTAtom>(RT_K);
  return true;
}

// One scratch text reused for all words, so its content must be copied before the next word, as
// accumulateText does.
BTText* CWordAccess::getWordText() {
  if (!m_wordText) hostThrowing([&] { m_wordText = BTTextNew(); });
  return m_wordText;
}

bool CWordAccess::checkIsVisible(PDEElement* e) {
  // Without visibility checks everything counts as visible. With them, a null element or a host
  // failure counts as hidden.
  if (!m_checkVisibility) return true;
  if (!e) return false;
  bool visible = false;
  PDDoc* doc = m_doc;
  if (!inHostFrame([&] {
        int32_t t = PDEObjectGetType(reinterpret_cast<PDEObject*>(e));
        // Other element types stay at false; the enumeration asks about forms and containers
        // alone.
        if (t == kPDEContainer || t == kPDEForm || t == kPDEImage)
          visible = PDEElementIsVisible(e, 0, PDDocGetOCContext(doc)) != 0;
      }))
    return false;
  return visible;
}

// Gives the host object for the requested page and changes it when the page has changed. -1 keeps
// the page requested before. Null means that there is nothing to send text to.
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
    // The old page's last word must reach the callback before the object of the new page is made.
    // This call can throw a failure kept by that callback.
    endWordAccess();
    CSmartPDPage holder(m_doc, m_requestedPage);
    PDPage* p = holder.page();
    CTWordAccess* made = nullptr;
    CTWordAccessProc cb = m_callback;
    uint8_t* flagByte = &m_flagByte;
    void* client = m_clientData;
    hostThrowing([&] { made = CTWordAccessCreate(p, 0, cb, 0, flagByte, client); });
    m_object = made;
    // Recorded after the creation succeeded, so a failed one is tried again at the next text.
    m_hostPage = m_requestedPage;
  }
  return m_object;
}

// The regular end of a page's text: close the last word, destroy the host object, then pass on a
// kept failure. dropWordAccess is the way out for failures and destructors.
void CWordAccess::endWordAccess() {
  if (m_object) {
    CTWordAccess* o = m_object;
    PDWordAccessControl rec;
    clearControlRec(rec);
    // An empty text with the end break tells the host that nothing follows, so a word still being
    // built can be completed.
    rec.breakKind = kPDWordBreakEnd;
    inHostFrame([&] { CTWordAccessAddText(o, nullptr, 0, nullptr, &rec); });
    inHostFrame([&] { CTWordAccessDestroy(o); });
    m_object = nullptr;
    m_hostPage = -1;
  }
  // The callback cannot throw through the host, so its exception waits in m_failure until the host
  // calls are over. It is cleared before being thrown, so it is reported once.
  if (m_failure) {
    std::exception_ptr f = m_failure;
    m_failure = nullptr;
    std::rethrow_exception(f);
  }
}

// Ends the host object without closing the last word and without throwing.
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
  // Frees an adopted text on each way out, including a throw from getWordAccessObject or a kept
  // failure.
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
      // Actual text stands for the page's own characters, so it joins on with a plain break
      // instead of the replacement break set above.
      rec.breakKind = kPDWordBreakPlain;
      break;
    case kQormReplExpansion: mode = 3; break;
    case kQormReplOther: mode = 1; break;
  }
  if (obj) {
    uint16_t r = 0;
    BTFixedRect box = rect;
    // A result of 0 ends the enumeration: the loops over children and runs test m_continue. A
    // raise by the host leaves m_continue as it was.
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

// Sends a text element run by run to the host object, which builds words and calls back. A word
// may span several runs or elements, so the callback can come later than the run that began the
// word.
void CWordAccess::processText(PDEText* text) {
  int32_t runs = 0;
  if (!inHostFrame([&] { runs = PDETextGetNumRuns(text); }) || runs <= 0) return;
  PDWordAccessControl rec = top();
  rec.flags |= m_pendingFlags;
  // The remembered hard break goes to the first run; setUsed after run 0 makes the following ones
  // plain.
  rec.breakKind = m_hardBreak;
  CTWordAccess* obj = getWordAccessObject(-1);
  if (!obj) return;
  BTFixedMatrix m{};
  bool hasMatrix = PDEElementGrabTransformMatrix_SAFE(text, &m);
  // A space at the very beginning is noted here, and QormNodeEnumWords_THROW puts it back in front
  // of the collected text. Replacement text clears the pending mark too, so this concerns an
  // enumeration whose first text is page text.
  if (m_firstTextPending) {
    try {
      std::vector<uint16_t> u = PDETextRunGetUnits_THROW(text, 0, fontMap());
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
    // A raise by the host gives up this element, but the enumeration goes on with the next one.
    if (!ok) break;
    if (r == 0) {
      m_continue = 0;
      break;
    }
    if (i == 0) setUsed(rec);
    // The text-selection conversion marks runs that end a word or a line.
    uintptr_t breaks = 0;
    inHostFrame([&] {
      PDETextItem* item = PDETextGetItem(text, i);
      if (item) breaks = reinterpret_cast<uintptr_t>(PDEGetTag(item, QormClientTagId(), PrivateWordBreakFlags_K));
    });
    // When a run carries both marks, the space wins and no line break is sent.
    BTText* mark = (breaks & kPDWordSpaceFollows) ? getSpaceText() : (breaks & kPDWordEndsLine) ? getLineBreak() : nullptr;
    if (mark) {
      // The requested page does not change in this loop, so the call works on the same host object
      // and obj stays valid.
      processReplacementText(kNullAtom, mark, BTFixedRect{0, 0, 0, 0}, kQormReplActualText, false);
      if (!m_continue) break;
    }
  }
}

// Word-text nodes already have finished words, so the callback is called directly and the host
// object is not fed. m_object may be null here.
void CWordAccess::processWord(PDWord* word, PDStyle* style) {
  if (!word || !m_callback) return;
  // miEnumAccessProc takes the style from this field instead of asking the host object, which did
  // not make the word.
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

// Appends the decoded runs one after another without separators of its own. A run that cannot be
// decoded is left out and the rest still follows.
void CRawAccess::processText(PDEText* text) {
  int32_t runs = 0;
  if (!inHostFrame([&] { runs = PDETextGetNumRuns(text); })) return;
  for (int32_t i = 0; i < runs; ++i) {
    std::vector<uint16_t> u;
    try {
      u = PDETextRunGetUnits_THROW(text, i, fontMap());
    } catch (const btraise_error&) {
      continue;
    }
    if (u.empty()) continue;
    std::vector<uint8_t> be;
    be.reserve(u.size() * 2);
    // The host text is made from bytes with the high one first; n therefore counts two per unit.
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
  // Page text is wanted here, so alternate descriptions, expansions and other texts are dropped.
  // Line breaks and paragraph marks pass because they are sent as actual text.
  if (type == kQormReplActualText) accumulateText(text);
  if (adopt) destroyText_SAFE(text);
}

// The pointer must have been a CTextAccess* when it became void*; a derived pointer converted
// directly may differ in address.
void QormDeleteTextAccess(void* sink) { delete static_cast<CTextAccess*>(sink); }

// ---- replacement texts ----------------------------------------------------------------

BTText* KelDictFindReplacementText_THROW(KelObj const& dict, uint32_t mask, QormReplacementTextType& type) {
  // The search order is Alt, actual text, expansion, each just when its bit is in the mask. With
  // mask 0x3 and both entries present Alt is the answer, with 0x2 the actual text.
  type = kQormReplOther;
  if (!mask || kelType_THROW(dict) != kKelDictType) return nullptr;
  // Alt decides by being present: even an empty one ends the search. The other two must be
  // non-empty strings.
  if ((mask & kTextAlt) && kelDictGetIfKnown_THROW(dict, Alt_K)) {
    type = kQormReplAlt;
    return KelObjToText_THROW(kelDictGet_THROW(dict, Alt_K));
  }
  auto nonEmpty = [&](BTAtom key) -> BTText* {
    KelObj v = kelDictGet_THROW(dict, key);
    if (kelType_THROW(v) != kKelStringType) return nullptr;
    return CKelString(v).getNewBTText();
  };
  if (mask & kTextActualText) {
    if (BTText* t = nonEmpty(ActualText_K)) {
      type = kQormReplActualText;
      return t;
    }
  }
  if (mask & kTextExpansion) {
    if (BTText* t = nonEmpty(Expansion_K)) {
      type = kQormReplExpansion;
      return t;
    }
  }
  return nullptr;
}

namespace {

bool textIsEmpty(BTText* t) {
  bool empty = true;
  // A text that the host cannot examine is treated as empty and so not used.
  if (!inHostFrame([&] { empty = BTTextIsEmpty(t) != 0; })) return true;
  return empty;
}

BTFixedRect enclosingRect(QORMNode& node) {
  QuadVector quads;
  node.getQuads(quads, -1);
  return FixedQuadVectorToEnclosingRect(quads);
}

// True means that a replacement text was sent and stands for the whole subtree, so the caller must
// not visit the children.
bool elementReplacementText(QORMElement& e, CTextAccess& sink) {
  uint32_t flags = sink.textFlags();
  BTText* text = nullptr;
  QormReplacementTextType type = kQormReplOther;
  if ((flags & kTextAlt) && e.hasAttribute(Alt_K, kNullAtom)) {
    text = e.getAttribute(Alt_K, kNullAtom);
    // An Alt that is present without text still replaces the element, by an empty text.
    if (!text) hostThrowing([&] { text = BTTextNew(); });
    type = kQormReplAlt;
  }
  // Does nothing once a text has been found, which gives the earlier attribute priority. Empty
  // values are freed and passed over.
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
  if (flags & kTextActualText) take(ActualText_K, kQormReplActualText);
  if (flags & kTextExpansion) take(Expansion_K, kQormReplExpansion);
  if (!text) return false;
  BTFixedRect rect{};
  long page = 0;
  // Computing the rectangle and the page may throw while the text is still owned here.
  try {
    rect = enclosingRect(e);
    page = e.getPageNum();
  } catch (...) {
    destroyText_SAFE(text);
    throw;
  }
  // An element on no page sends its text with page 0.
  sink.setCurrentPageNum(page < 0 ? 0 : page);
  sink.processReplacementText(e.getNodeName(), text, rect, type, true);
  return true;
}

void enumKids(QORMNode& node, uint16_t tag, CTextAccess& sink) {
  // m_continue is tested before each child, so a stop requested by the callback unwinds the whole
  // recursion without further text.
  for (QORMNode* k = node.getFirstChild(); k && sink.m_continue; k = k->getNextSibling())
    QormNodeEnumTextInternal(tag, *k, sink);
}

// The texts a rewritten Ruby element would hold: "(" and ")" around the ruby
// text, a space after it, each as a text node named RP gives them.
void sendRubyText(BTText* text, CTextAccess& sink) {
  if (text && sink.m_continue)
    sink.processReplacementText(RP_K, text, BTFixedRect{0, 0, 0, 0}, kQormReplOther, false);
}

// For a base X with ruby text y this sends X, "(", y, ")" and a space. With baseOnly the loop ends
// after X and just the space follows.
void enumRubyKids(QORMElement& e, const QormRubyPlan& plan, CTextAccess& sink) {
  uint16_t tag = e.getNodeName();
  QORMNode* last = e.getLastChild();
  for (QORMNode* k = e.getFirstChild(); k && sink.m_continue; k = k->getNextSibling()) {
    if (plan.parens && k == last) sendRubyText(sink.getOpenParenthesis(), sink);
    if (sink.m_continue) QormNodeEnumTextInternal(tag, *k, sink);
    if (plan.baseOnly) break;
  }
  if (plan.parens) sendRubyText(sink.getCloseParenthesis(), sink);
  sendRubyText(sink.getSpaceText(), sink);
}

}  // namespace

// Sends the text of a subtree to a sink, with tag as the name of the nearest named parent. Each
// node type takes its own route: elements recurse, content goes to PDEElementEnumTextPriv,
// references are resolved, and text nodes are sent as one text or word by word.
void QormNodeEnumTextInternal(uint16_t tag, QORMNode& node, CTextAccess& sink) {
  uint32_t flags = sink.textFlags();
  // Leaving here drops the whole subtree of a hidden node.
  if ((flags & kTextSkipHidden) && (node.getFlags() & kQormCntHidden)) return;
  switch (node.getNodeType()) {
    case kQormElementNode: {
      auto& e = static_cast<QORMElement&>(node);
      if (elementReplacementText(e, sink)) return;
      uint16_t std = e.getStdName();
      QormRubyPlan ruby;
      bool isRuby = std == static_cast<BTAtom>(Ruby_K) && sink.processRuby(e, ruby);
      // No breaks may split a base from its ruby text. Flags 0x2000C0 become 0x80 for the
      // children, so spaces are still added.
      if (isRuby) sink.setTextFlags(flags & ~(kTextLineBreaks | kTextExtLineEnds));
      uint32_t intent = 0;
      {
        // The element's record and the Ruby flags last for its kids only.
        struct Restore {
          CTextAccess& sink;
          uint32_t flags;
          bool on;
          bool pushed = false;
          // Runs on exceptions too, since a record left on the stack would give the following
          // siblings this element's tag and language.
          ~Restore() {
            if (pushed) sink.pop();
            if (on) sink.setTextFlags(flags);
          }
        } restore{sink, flags, isRuby};
        PDWordAccessControl rec = sink.top();
        intent = layoutIntent_THROW(e);
        sink.generateTextState(e, intent, std, rec);
        sink.push(rec);
        // Set after the push, so that a push that throws is not followed by a pop of the outer
        // record.
        restore.pushed = true;
        if (isRuby) {
          enumRubyKids(e, ruby, sink);
        } else {
          enumKids(e, e.getNodeName(), sink);
        }
      }
      // The break follows the children, and the test uses the flags from entry, not those reduced
      // for Ruby.
      if (intent == 1 && (flags & kTextLineBreaks)) {
        BTText* br = nullptr;
        if ((flags & kTextParagraphMarks) && isParagraphType(std)) {
          br = newUnitText_THROW(0xFFFC);
        } else if (BTText* lb = sink.getLineBreak()) {
          // A duplicate is needed because br is handed over for adoption, while the line break
          // belongs to the sink.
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
      // A page below 0 means that the node knows none; the sink then stays on the page it has.
      if (page >= 0) sink.setCurrentPageNum(page);
      PDEElementEnumTextPriv(tag, c.getPDEObj(), (flags & kTextSkipHidden) != 0, sink);
      return;
    }
    case kQormMCRefNode: {
      QORMCntContainer* c = static_cast<QORMMCRef&>(node).getContainer();
      // The content is sent under the reference's own name; an unresolved reference contributes
      // nothing.
      if (c) QormNodeEnumTextInternal(node.getNodeName(), *c, sink);
      return;
    }
    case kQormKelObjNode: {
      auto& k = static_cast<QORMKelNode&>(node);
      // Object nodes give text just when the flag for their kind is set; links and unknown kinds
      // give none.
      if (k.kind() == kQormKelForm && (flags & kTextFormFields))
        QormNodeProcessForm(k, sink, (flags & kTextLabels) != 0, (flags & kTextHiddenFields) != 0);
      else if (k.kind() == kQormKelAnnot && (flags & kTextAnnots))
        QormNodeProcessAnnot(k, sink, (flags & kTextLabels) != 0);
      return;
    }
    case kQormTextNode: {
      long page = node.getPageNum();
      if (page >= 0) sink.setCurrentPageNum(page);
      auto* text = dynamic_cast<QORMText*>(&node);
      if (text && text->isSROText()) {
        // Words of the host's list go to the sink one by one, each with its style.
        unsigned long n = text->getNumWords();
        for (unsigned long i = 0; i < n && sink.m_continue; ++i) {
          QORMWordRef* ref = text->getWord(i);
          if (!ref) continue;
          // Both conversions look the word up again through the shared finder, so the pointers are
          // used at once and not kept.
          PDWord* word = *ref;
          PDStyle* style = *ref;
          if (word) sink.processWord(word, style);
        }
        return;
      }
      // getNodeValue hands over a new text, so the sink adopts it below, and the catch frees it if
      // the rectangle cannot be computed.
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
      // Nodes without a name of interest, such as pages, hand the tag they received to their
      // children unchanged.
      enumKids(node, tag, sink);
  }
}

// Releases a form's content at the end of the scope, also when the enumeration throws. Content
// taken from a container is not released.
QormHeldContent::~QormHeldContent() {
  PDEContent* c = content;
  if (c) inHostFrame([&] { PDERelease(reinterpret_cast<PDEObject*>(c)); });
}

// Does for page elements what QormNodeEnumTextInternal does for nodes, recursing through content
// lists, forms and containers. Element types without text are ignored.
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
      // Set before the content is tested, so the text after a form starts anew even when the form
      // gives no content.
      sink.setHardBreak();
      if (!content) return;
      QormHeldContent held{content};
      PDEElementEnumTextPriv(tag, reinterpret_cast<PDEElement*>(content), testVisibility, sink);
      return;
    }
    case kPDEContainer: {
      auto* c = reinterpret_cast<PDEContainer*>(element);
      // Without text flags neither replacement texts nor visibility are examined, and the
      // container's own content is sent.
      if (sink.textFlags()) {
        if (testVisibility && !sink.checkIsVisible(element)) return;
        KelObj dict = kelNull();
        bool has = false;
        hostThrowing([&] { has = PDEContainerGetDict(c, &dict, nullptr) != 0; });
        QormReplacementTextType rt = kQormReplOther;
        BTText* text = has ? KelDictFindReplacementText_THROW(dict, sink.textFlags(), rt) : nullptr;
        if (text) {
          BTFixedRect rect{};
          // The text is ours until the sink takes it.
          HostErrorCode code = 0;
          if (!inHostFrame([&] { PDEElementGetBBox(element, &rect); }, &code)) {
            destroyText_SAFE(text);
            throw btraise_error(code);
          }
          int16_t rotation = 0;
          // A non-empty box is turned by the page's rotation and then made upright again. If the
          // rotation cannot be read, the box is sent unturned.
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
          // The replacement stands for the container: its content is not visited, and the sink now
          // owns the text.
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
        // The record must leave the stack on failure as well, or an outer catch would go on with
        // the wrong state.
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

// What miEnumAccessProc needs to reach the client. It lives on the stack of the running
// enumeration, so the host object that holds its address must be gone before that function
// returns.
struct EnumRecord {
  QormWordProc proc;
  void* clientData;
  CWordAccess* sink;
};

// Adds one finished word to the sink's collected text. With flags 0xC0, a word that both has a
// space after it and ends a line adds the word, a space and a line feed.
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
  // Two separate reasons lead to one line feed: a plain line end, unless paragraph marks were
  // asked for, or an extended line end with its own flag. A word that meets both still adds a
  // single one.
  if (((tf & kTextLineBreaks) && (flags & kPDWordEndsLine) && !(tf & kTextParagraphMarks)) ||
      ((tf & kTextExtLineEnds) && (flags2 & kPDWordExtLineEnd)))
    sink->accumulateText(sink->getLineBreak());
  return 1;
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
    // Turns the extended line end into the ordinary flag on the word, so a client that knows just
    // the ordinary one sees it too.
    if (sink->textFlags() & kTextMarkExtLineEnds) {
      hostThrowing([&] {
        if (PDWordGetFlagsEx(word, 1) & kPDWordExtLineEnd) CTWordSetFlags(word, PDWordGetFlags(word) | kPDWordEndsLine);
      });
    }
    PDStyle* s = sink->m_parkedStyle;
    // Taken once: the field is cleared so that a later word from the host object does not get this
    // style.
    sink->m_parkedStyle = nullptr;
    if (!s) hostThrowing([&] { s = CTWordAccessGetStyle(object, word, 0); });
    if (s) {
      hostThrowing([&] {
        style.font = PDStyleGetFont(s);
        style.fontSize = PDStyleGetFontSize(s);
      });
      PDStyleGetColour_SAFE(s, style.color);
    }
    return rec->proc(word, &style, rec->clientData, object);
  } catch (...) {
    // Just the first failure is kept, as later ones may follow from it. The 0 asks the host to
    // stop, and the sink throws the exception after the host call.
    if (rec->sink && !rec->sink->m_failure) rec->sink->m_failure = std::current_exception();
    return 0;
  }
}

// True for a tagged document, or when the node or an ancestor carries the inferred mark. Otherwise
// the sink sends each text with kCtlNoStructure.
bool hasStructure(QORMNode& node, QORMDocument& doc) {
  if (doc.state().flags & kQormDocTagged) return true;
  for (QORMNode* n = &node; n; n = n->getParentNode())
    if (n->getFlags() & kQormNodeInferred) return true;
  return false;
}

// A document without optional content needs no test of each element; a host failure counts as
// none.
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
    auto* shared = static_cast<CWordAccess*>(doc.m_wordAccess);
    // The shared sink is busy when a client's callback starts another enumeration. Resetting it
    // then would destroy the outer one's host object and collected text.
    if (!shared || !shared->m_inUse) {
      m_sink = doc.getWordAccessControl(structure, flags, &miEnumAccessProc, record);
    } else {
      PDDoc* pd = static_cast<PDDoc*>(doc);
      m_sink = new CWordAccess(pd, structure, checkVisibility(pd), flags, &miEnumAccessProc, record);
      m_own = true;
      m_sink->useFontMap(doc.getFontMap());
    }
    m_sink->m_inUse = true;
  }
  ~WordSinkUse() {
    // done() must come after endWordAccess, as the regular path frees nothing here. Without it an
    // exception is assumed.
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

// The page is set before the initial state. The parent's name serves as the tag, since the node
// itself may have none.
void enumWordsInternal(QORMNode& node, CTextAccess& sink, long page) {
  sink.setCurrentPageNum(page);
  sink.setInitialTextState(node);
  QORMNode* parent = node.getParentNode();
  QormNodeEnumTextInternal(parent ? parent->getNodeName() : kNullAtom, node, sink);
}

}  // namespace

bool QormNodeEnumWords_THROW(QORMNode& node, uint32_t flags, BTText*& text) {
  QORMDocument* doc = node.getOwnerDocument();
  // A document node has no owner document, so it stands for itself.
  if (!doc && node.getNodeType() == kQormDocumentNode) doc = static_cast<QORMDocument*>(&node);
  if (!doc) return false;
  if ((flags & kTextSkipHidden) && (node.getFlags() & kQormCntHidden)) return false;
  long page = node.getPageNum();
  if (flags & kTextRaw) {
    auto* shared = static_cast<CRawAccess*>(doc->m_rawAccess);
    std::unique_ptr<CRawAccess> own;
    CRawAccess* sink = nullptr;
    if (!shared || !shared->m_inUse) {
      sink = doc->getRawAccessControl(flags);
    } else {
      own.reset(new CRawAccess(static_cast<PDDoc*>(*doc), flags));
      sink = own.get();
      sink->useFontMap(doc->getFontMap());
    }
    // Clears the mark also when the enumeration throws; otherwise later raw enumerations would
    // each make a sink of their own.
    struct InUse {
      CRawAccess* s;
      ~InUse() { s->m_inUse = false; }
    } inUse{sink};
    sink->m_inUse = true;
    try {
      enumWordsInternal(node, *sink, page);
    } catch (...) {
      // The sink may be the document's shared one, so text collected before the failure must not
      // remain in it.
      sink->dropCollected();
      throw;
    }
    text = sink->takeCollected();
    return true;
  }
  EnumRecord record{&TextContentCollectionProc, nullptr, nullptr};
  WordSinkUse use(*doc, hasStructure(node, *doc), flags, &record);
  CWordAccess* sink = use.sink();
  // The sink needs the record's address to be made, so its own pointers can be filled in just now,
  // before any text is sent.
  record.clientData = sink;
  record.sink = sink;
  // Set after the sink was obtained, because reset switches Ruby handling off.
  sink->m_rubyEnabled = (flags & kTextRuby) != 0;
  enumWordsInternal(node, *sink, page);
  // The last word reaches the collection during this call, so it has to precede takeCollected.
  sink->endWordAccess();
  BTText* collected = sink->takeCollected();
  // The words alone do not show a space before the first one, so it is put in front here; with no
  // words at all the result is a single space.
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
  // Everything that can throw is over, so the destructor of use will not discard the sink's state.
  use.done();
  text = collected;
  return true;
}

// Here the client's procedure gets each word with its style. It returns 0 to stop, and an
// exception it throws comes out of this function after the host object was left.
bool QormNodeEnumWords_THROW(QORMNode& node, QormWordProc proc, uint32_t flags, void* clientData) {
  QORMDocument* doc = node.getOwnerDocument();
  if (!doc && node.getNodeType() == kQormDocumentNode) doc = static_cast<QORMDocument*>(&node);
  if (!doc || !proc) return false;
  if ((flags & kTextSkipHidden) && (node.getFlags() & kQormCntHidden)) return false;
  // Flags of 0 stand for the document's own text flags.
  if (!flags) flags = doc->textFlags();
  EnumRecord record{proc, clientData, nullptr};
  WordSinkUse use(*doc, hasStructure(node, *doc), flags, &record);
  record.sink = use.sink();
  enumWordsInternal(node, *use.sink(), node.getPageNum());
  // The client may still receive a last word here, so the record and its data must remain valid
  // until this returns.
  use.sink()->endWordAccess();
  use.done();
  return true;
}
