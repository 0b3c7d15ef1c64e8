// Extended strings: conversion between encodings. Every road passes through
// UCS-2: host bytes become UCS-2 through CoreTool 3, and UCS-2 becomes host
// bytes through CoreTool 4 once the characters the target cannot hold have
// been replaced.
#include <climits>
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/HostFrame.h"
#include "foundation/miEStr.h"
#include "foundation/miEStrImpl.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"
#include "hft/CoreTool.h"
#include "hft/PDModel.h"
#include "hft/VellScriptInterface.h"
#include "hft/VellView.h"

using namespace estr_detail;

// Named arrays rather than literals, so that no other string of the process
// can share their addresses: host encodings are compared by value.
static const char kPDFDocEncodingName[] = "PDFDocEncoding";
static const char kShiftJISName[] = "Shift-JIS";

const char* PDF_DOC_ENCODING = kPDFDocEncodingName;
const char* SHIFT_JIS_ENCODING = kShiftJISName;
// While these globals keep their initial values, they share one array with PDF_DOC_ENCODING. The
// pointer test in EStrForceToHost then holds for them too, and ConvertPtfmToEncoding answers the
// shared name with the first entry of its table.
const char* ROMAN_ENCODING = kPDFDocEncodingName;
const char* CYRILLIC_ENCODING = kPDFDocEncodingName;
const char* ARABIC_ENCODING = kPDFDocEncodingName;
const char* HEBREW_ENCODING = kPDFDocEncodingName;
const char* EASTEUROPE_ENCODING = kPDFDocEncodingName;
const char* GREEK_ENCODING = kPDFDocEncodingName;
const char* TURKISH_ENCODING = kPDFDocEncodingName;
const char* CROATIAN_ENCODING = kPDFDocEncodingName;
const char* ROMANIAN_ENCODING = kPDFDocEncodingName;
const char* ICELANDIC_ENCODING = kPDFDocEncodingName;
const char* UKRAINIAN_ENCODING = kPDFDocEncodingName;
const char* CHINESETRAD_ENCODING = kPDFDocEncodingName;
const char* CHINESESIMP_ENCODING = kPDFDocEncodingName;
const char* KOREAN_ENCODING = kPDFDocEncodingName;
const char* BALTIC_ENCODING = kPDFDocEncodingName;

namespace {

constexpr uint32_t kCoreToolVersion = 0x50010;
constexpr uint32_t kScriptInterfaceVersion = 0x70000;

// Output of the replacement search's trial conversions; it only has to hold
// what a range converts to, never to be read.
char gForceScratch[4092];

struct UIEncodingCache {
  // A separate flag, because null is also a possible answer from the host and must not look like
  // "not asked yet".
  bool read = false;
  const char* value = nullptr;
};
UIEncodingCache gUIEncoding;

// Fetches the conversion table once. A host without it leaves gCoreToolHFT null, so callers have
// to test that global after the call.
void ensureCoreTool() {
  if (gCoreToolHFT) return;
  HostTable found = nullptr;
  hostThrowing([&] { found = CoreGetHFTByName(CoreAtomFromString("CoreTool"), kCoreToolVersion); });
  if (found) {
    gCoreToolHFT = found;
    gCoreToolVersion = kCoreToolVersion;
  }
}

// Looked up on first use; a table the host does not offer is asked for again
// at the next call.
bool ensureScriptInterface() {
  if (gVellScriptInterfaceHFT) return true;
  HostTable found = nullptr;
  // A failure inside the host counts as a missing table here, so callers get false and not an
  // exception.
  if (!inHostFrame([&] {
        found = CoreGetHFTByName(CoreAtomFromString("VellScriptInterface"), kScriptInterfaceVersion);
      }))
    found = nullptr;
  gVellScriptInterfaceHFT = found;
  if (found) gVellScriptInterfaceVersion = kScriptInterfaceVersion;
  return found != nullptr;
}

// Gives null when the document model table is not there; the conversions then receive a null
// encoding name.
const char* documentEncoding() {
  const char* enc = nullptr;
  if (gPDModelHFT) hostThrowing([&] { enc = PDGetHostEncoding(); });
  return enc;
}

const char* uiEncoding() {
  const char* enc = nullptr;
  if (gVellViewHFT) hostThrowing([&] { enc = VellViewGetUIEncoding(); });
  return enc;
}

const char* unitsOf(EStr e) { return e->bytes + 2; }
// Counts the bytes behind the mark, rounded down to whole units: a length of 7 gives 5, then 4. A
// text of only the mark, or shorter, gives 0.
int32_t unitBytes(EStr e) { return e->length > 2 ? (e->length - 2) & ~1 : 0; }

// 8-bit conversion results are measured as bytes whatever label they get.
void setHostResult(EStr e, const char* bytes, ESEncoding target) {
  ESEncoding t = target;
  // These three targets do not name an 8-bit encoding, so bytes converted for them are labelled
  // PDFDoc.
  if (t == kESEncUCS2 || t == kESEncPDFText || t == kESEncBest) t = kESEncPDFDoc;
  e->hash = 0;
  setRaw(e, bytes, measure(bytes, kESEncPDFDoc), t);
}

void freeHostBlock(char* block) {
  if (block) VSFree(block);
}

}  // namespace

// ---- the encoding tables ----

const char* ConvertEncodingToPtfm(ESEncoding encoding) {
  // The platform codes ask the host on each call and can give null. Codes without a case of their
  // own, UCS-2 among them, fall back to PDFDocEncoding.
  switch (encoding) {
    case kESEncPlatform:
    case kESEncPDHost:
    case kESEncPDHostAlt: return documentEncoding();
    case kESEncShiftJIS: return SHIFT_JIS_ENCODING;
    case kESEncRoman: return ROMAN_ENCODING;
    case kESEncCyrillic: return CYRILLIC_ENCODING;
    case kESEncArabic: return ARABIC_ENCODING;
    case kESEncHebrew: return HEBREW_ENCODING;
    case kESEncEastEurope: return EASTEUROPE_ENCODING;
    case kESEncGreek: return GREEK_ENCODING;
    case kESEncTurkish: return TURKISH_ENCODING;
    case kESEncChineseTrad: return CHINESETRAD_ENCODING;
    case kESEncChineseSimp: return CHINESESIMP_ENCODING;
    case kESEncKorean: return KOREAN_ENCODING;
    case kESEncBaltic: return BALTIC_ENCODING;
    default: return PDF_DOC_ENCODING;
  }
}

ESEncoding ConvertPtfmToEncoding(const char* host) {
  struct Entry {
    // The entry points at the global and not at its text, so the lookup uses whatever name the
    // global holds at the time of the call.
    const char* const* global;
    ESEncoding code;
  };
  static const Entry order[] = {
      {&PDF_DOC_ENCODING, 1},     {&SHIFT_JIS_ENCODING, 4},   {&ROMAN_ENCODING, 6},
      {&CYRILLIC_ENCODING, 7},    {&ARABIC_ENCODING, 8},      {&HEBREW_ENCODING, 9},
      {&EASTEUROPE_ENCODING, 10}, {&GREEK_ENCODING, 11},      {&TURKISH_ENCODING, 12},
      {&CHINESETRAD_ENCODING, 13}, {&CHINESESIMP_ENCODING, 14}, {&KOREAN_ENCODING, 15},
      {&BALTIC_ENCODING, 17},
  };
  // Host encodings are names: equal names are one encoding, wherever the
  // host keeps its copy of the text.
  if (!host) return kESEncPlatform;
  // The first equal name wins, so the order matters where several globals hold the same name:
  // "PDFDocEncoding" gives 1 although later entries may match too.
  for (const Entry& entry : order) {
    if (std::strcmp(host, *entry.global) == 0) return entry.code;
  }
  return kESEncPlatform;
}

// Not an exact inverse of FontTypeToESE: encodings 1 and 6 both give font type 1, which maps back
// to 6. Codes without a font type give 0.
int32_t ESEToFontType(ESEncoding encoding) {
  switch (encoding) {
    case 1:
    case 6: return 1;
    case 4: return 2;
    case 7: return 15;
    case 8: return 10;
    case 9: return 11;
    case 10: return 14;
    case 11: return 8;
    case 12: return 9;
    case 13: return 3;
    case 14: return 4;
    case 15: return 5;
    case 16: return 12;
    case 17: return 13;
    default: return 0;
  }
}

ESEncoding FontTypeToESE(int32_t fontType) {
  switch (fontType) {
    case 0: return 2;
    case 1: return 6;
    case 2: return 4;
    case 3: return 13;
    case 4: return 14;
    case 5: return 15;
    // Two font types can share one encoding: 6 and 14 both give 10, and 7 and 15 both give 7.
    // ESEToFontType goes back to 14 and 15.
    case 6:
    case 14: return 10;
    case 7:
    case 15: return 7;
    case 8: return 11;
    case 9: return 12;
    case 10: return 8;
    case 11: return 9;
    case 12: return 16;
    case 13: return 17;
    default: return 0;
  }
}

// ---- the two conversion primitives ----

char* ESUCS2Host(EStr e, const char* host, int32_t* lengthOut, int32_t* errorOut) {
  // The outputs are set before any check, so callers can read them on every return. An error of -1
  // with a null result means that no conversion was tried.
  if (lengthOut) *lengthOut = 0;
  if (errorOut) *errorOut = 0;
  if (!e || e->encoding != kESEncUCS2 || !e->bytes || !gCoreToolHFT) {
    if (errorOut) *errorOut = -1;
    return nullptr;
  }
  const char* units = unitsOf(e);
  int32_t count = unitBytes(e);
  int32_t n = 0;
  int32_t error = 0;
  // The first pass has no output buffer and only finds the size; the second one writes.
  hostThrowing([&] { n = CTUCSToHost(host, units, count, nullptr, 0, &error); });
  if (n < 0) n = 0;
  if (n > INT32_MAX - 64) throw general_error(IDS_ErrMemory);
  // Two spare zero bytes after the NUL: a reader that takes the result for
  // 16-bit text (it may begin 0xFE 0xFF) still meets a 00 00 pair.
  char* out = static_cast<char*>(allocFramed(nullptr, static_cast<size_t>(n) + 3));
  HostErrorCode code = 0;
  error = 0;
  // This pass uses inHostFrame because the block has to be freed before the host's failure is
  // thrown on.
  if (!inHostFrame([&] { CTUCSToHost(host, units, count, out, n + 1, &error); }, &code)) {
    VSFree(out);
    throw btraise_error(code);
  }
  out[n] = 0;
  // The length includes the NUL: 5 converted bytes give 6. The caller owns the block and releases
  // it with VSFree.
  if (lengthOut) *lengthOut = n + 1;
  if (errorOut) *errorOut = error;
  return out;
}

// The counterpart of ESUCS2Host, with the same two passes. It reads e's bytes as text in the given
// host encoding and does not look at e's own label.
char* ESHost2UCS(EStr e, const char* host, int32_t* lengthOut, int32_t* errorOut) {
  if (lengthOut) *lengthOut = 0;
  if (errorOut) *errorOut = 0;
  if (!e || !e->bytes || !gCoreToolHFT) {
    if (errorOut) *errorOut = -1;
    return nullptr;
  }
  const char* bytes = e->bytes;
  int32_t count = e->length;
  int32_t n = 0;
  int32_t error = 0;
  hostThrowing([&] { n = CTHostToUCS(host, bytes, count, nullptr, 0, &error); });
  if (n < 0) n = 0;
  if (n > INT32_MAX - 64) throw general_error(IDS_ErrMemory);
  char* out = static_cast<char*>(allocFramed(nullptr, static_cast<size_t>(n) + 5));
  HostErrorCode code = 0;
  error = 0;
  // The units go behind the space kept for the mark. For n = 4 the block has 9 bytes: the mark at
  // 0, the units at 2 to 5 and the zero pair at 6.
  if (!inHostFrame([&] { CTHostToUCS(host, bytes, count, out + 2, n + 2, &error); }, &code)) {
    VSFree(out);
    throw btraise_error(code);
  }
  out[0] = '\xFE';
  out[1] = '\xFF';
  out[n + 2] = 0;
  out[n + 3] = 0;
  // Counts the mark and the units but not the zero pair, whereas the length from ESUCS2Host
  // includes its NUL.
  if (lengthOut) *lengthOut = n + 2;
  if (errorOut) *errorOut = error;
  return out;
}

// ---- conversion ----

static EStr toUCS2(EStr e) {
  ensureCoreTool();
  if (!gCoreToolHFT) return e;  // without the host's conversions the text stays as it is
  int32_t length = 0, error = 0;
  char* ucs = ESHost2UCS(e, ConvertEncodingToPtfm(e->encoding), &length, &error);
  try {
    // Without a result e keeps its bytes and label. Callers therefore check e->encoding afterwards
    // to learn whether the conversion took place.
    if (ucs && isUCSBytes(ucs)) EStrSetBytes(e, ucs, kESEncUCS2);
  } catch (...) {
    freeHostBlock(ucs);
    throw;
  }
  freeHostBlock(ucs);
  return e;
}

static EStr toPDFText(EStr e) {
  if (e->encoding == kESEncPDFDoc) return e;
  if (!gCoreToolHFT) return EStrSetEncoding(e, kESEncPDFDoc);
  if (e->encoding != kESEncUCS2) toUCS2(e);
  // PDFDoc bytes can only be made from UCS-2, so a text that could not be converted stays as it
  // is.
  if (e->encoding != kESEncUCS2) return e;
  int32_t length = 0, error = 0;
  // Nothing is substituted on this road: an error from the conversion leaves the text in UCS-2,
  // where EStrForceToHost would replace the characters that do not fit.
  char* doc = ESUCS2Host(e, PDF_DOC_ENCODING, &length, &error);
  try {
    // PDFDocEncoding bytes that begin 0xFE 0xFF would read back as UTF-16, so
    // such a text stays UCS-2.
    if (doc && error == 0 && !isUCSBytes(doc)) setHostResult(e, doc, kESEncPDFDoc);
  } catch (...) {
    freeHostBlock(doc);
    throw;
  }
  freeHostBlock(doc);
  return e;
}

// Converts e in place and returns the same pointer. The target is not guaranteed: a missing
// conversion table or a text that does not fit can leave another encoding, so check e->encoding
// where it matters.
EStr EStrSetEncoding(EStr e, ESEncoding target) {
  if (!e || target == e->encoding) return e;
  e->hash = 0;
  // An empty text has nothing to convert and only takes on the new encoding.
  if (EStrIsNull(e)) {
    setEmptyAs(e, target);
    return e;
  }
  ensureCoreTool();
  switch (target) {
    case kESEncUCS2: return toUCS2(e);
    case kESEncPDFText: return toPDFText(e);
    case kESEncBest: {
      ESEncoding best = EStrGetBestESEEncoding(e);
      // No 8-bit encoding is named here, so the text stays as it is.
      if (best == kESEncUCS2 || best == kESEncPDFText || best == kESEncBest) return e;
      return EStrForceToHost(e, best);
    }
    default:
      if (target < 0) return e;
      return EStrForceToHost(e, target);
  }
}

// Reaches the target even if characters are lost: the text goes to UCS-2, units the target cannot
// hold are replaced there, and the rest is converted.
EStr EStrForceToHost(EStr e, ESEncoding target) {
  if (!e || target == e->encoding) return e;
  ensureCoreTool();
  if (!gCoreToolHFT) return e;  // nothing to convert or to test characters with
  const char* host = ConvertEncodingToPtfm(target);
  EStrSetEncoding(e, kESEncUCS2);
  if (e->encoding != kESEncUCS2) return e;
  e->hash = 0;
  // Compares addresses, not names, so it holds for each target whose global points at the same
  // array.
  if (host == PDF_DOC_ENCODING) {
    unsigned char* b = reinterpret_cast<unsigned char*>(e->bytes);
    for (int32_t i = 2; i + 1 < e->length; i += 2) {
      // The unit 0xFF9B becomes 0x20AC, the euro sign. This has to come before the search below,
      // which would otherwise test the old unit.
      if (b[i] == 0xFF && b[i + 1] == 0x9B) {
        b[i] = 0x20;
        b[i + 1] = 0xAC;
      }
    }
  }
  EStrForceToHostR(e, 0, unitBytes(e) / 2, host);
  int32_t length = 0, error = 0;
  char* converted = ESUCS2Host(e, host, &length, &error);
  try {
    // The error is not consulted, because the search above has already replaced the units that
    // failed on their own.
    if (converted) setHostResult(e, converted, target);
  } catch (...) {
    freeHostBlock(converted);
    throw;
  }
  freeHostBlock(converted);
  return e;
}

// Finds the units that host cannot hold by trial conversion and halving. With 8 units and a bad
// one at 5, the range 0-8 fails, 0-4 passes, 4-8 and 4-6 fail, 4 passes, 5 is replaced and 6-8
// passes. Ranges that pass cost a single call.
int32_t EStrForceToHostR(EStr e, int32_t first, int32_t last, const char* host) {
  if (!e || e->encoding != kESEncUCS2 || !e->bytes || !gCoreToolHFT) return 0;
  int32_t chars = unitBytes(e) / 2;
  if (first < 0) first = 0;
  if (last > chars) last = chars;
  if (first >= last) return 0;
  const char* units = e->bytes + 2 + 2 * first;
  int32_t count = 2 * (last - first);
  int32_t error = 0;
  // Only the error matters here; the converted bytes are thrown away.
  hostThrowing([&] { CTUCSToHost(host, units, count, gForceScratch, sizeof gForceScratch, &error); });
  if (error == 0) return last - first;
  if (last - first > 1) {
    // Halving keeps the depth at about 31 levels for any text.
    int32_t mid = first + (last - first) / 2;
    EStrForceToHostR(e, first, mid, host);
    EStrForceToHostR(e, mid, last, host);
  } else {
    // Writes 0x2022, the bullet, over the single unit that failed. The width stays the same, so
    // the offsets of the ranges still to be searched remain right.
    e->bytes[2 + 2 * first] = 0x20;
    e->bytes[3 + 2 * first] = 0x22;
    e->hash = 0;
  }
  return last - first;
}

EStr EStrSetEncodingWithPDScript(EStr e, int32_t script) {
  if (!e) return e;
  // Asked for first, so that a failure in the host leaves e unchanged.
  const char* host = uiEncoding();
  EStrSetEncoding(e, kESEncUCS2);
  // For these two script values the UCS-2 text is the result; all others lead to the encoding of
  // the user interface.
  if (script == 32 || script == -1) return e;
  ensureCoreTool();
  if (!gCoreToolHFT || e->encoding != kESEncUCS2) return e;
  EStrForceToHostR(e, 0, unitBytes(e) / 2, host);
  int32_t length = 0, error = 0;
  char* converted = ESUCS2Host(e, host, &length, &error);
  try {
    // If the conversion still reports an error, e stays in UCS-2, with the replacements made
    // above.
    if (converted && error == 0) setHostResult(e, converted, kESEncPlatform);
  } catch (...) {
    freeHostBlock(converted);
    throw;
  }
  freeHostBlock(converted);
  return e;
}

// ---- best encodings ----

ESEncoding EStrGetBestESEEncoding(EStr e) {
  if (!e) return kESEncPlatform;
  if (e->encoding == kESEncUCS2) {
    if (!ensureScriptInterface()) return kESEncPlatform;
    ensureCoreTool();
    if (!gCoreToolHFT) return kESEncPlatform;
    const char* units = unitsOf(e);
    int32_t count = unitBytes(e);
    const char* host = nullptr;
    hostThrowing([&] { host = CTGetBestEncoding(units, count); });
    // The host answers with a name. A null name or one not in the table comes back as
    // kESEncPlatform.
    return ConvertPtfmToEncoding(host);
  }
  if (e->encoding == kESEncPDFDoc) {
    // Works on a copy so that asking does not change e. The recursion ends after one step because
    // the copy is known to be UCS-2.
    CEStr copy(EStrCopySetEncodingImpl(e, kESEncUCS2));
    if (copy.get()->encoding != kESEncUCS2) return e->encoding;
    return EStrGetBestESEEncoding(copy.get());
  }
  return e->encoding;
}

// Unlike EStrGetBestESEEncoding, this sends every text that is not UCS-2 through a converted copy,
// so the answer rests on the characters and not on the present label. EStrLexicalCmp takes an
// answer equal to preferred to mean that the text fits.
ESEncoding EStrGetBestEncodingWithPref(EStr e, ESEncoding preferred) {
  if (!e) return kESEncPlatform;
  if (preferred == kESEncBest) return EStrGetBestESEEncoding(e);
  if (e->encoding == kESEncUCS2) {
    if (!ensureScriptInterface()) return kESEncPlatform;
    const char* units = unitsOf(e);
    int32_t count = unitBytes(e);
    const char* wanted = ConvertEncodingToPtfm(preferred);
    const char* host = nullptr;
    hostThrowing([&] { host = VScriptGetBestEncoding(units, count, wanted); });
    return ConvertPtfmToEncoding(host);
  }
  CEStr copy(EStrCopySetEncodingImpl(e, kESEncUCS2));
  if (copy.get()->encoding != kESEncUCS2) return kESEncPlatform;
  return EStrGetBestEncodingWithPref(copy.get(), preferred);
}

const char* EStrGetBestEncoding(EStr e) {
  if (!e) return nullptr;
  // This query changes e: the text becomes PDFDoc if it fits and UCS-2 otherwise. Null is the
  // answer for text that fits PDFDoc, and a name is looked up only for text left in UCS-2.
  EStrSetEncoding(e, kESEncPDFText);
  if (e->encoding == kESEncPDFDoc || e->encoding != kESEncUCS2 || !gCoreToolHFT) return nullptr;
  const char* units = unitsOf(e);
  int32_t count = unitBytes(e);
  const char* host = nullptr;
  hostThrowing([&] { host = CTGetBestEncoding(units, count); });
  return host;
}

bool IsUIRTL() {
  if (!gUIEncoding.read) {
    const char* enc = nullptr;
    // Only a successful call sets read, so a missing table or a failure in the host is tried again
    // next time.
    if (gVellViewHFT && inHostFrame([&] { enc = VellViewGetUIEncoding(); })) {
      gUIEncoding.value = enc;
      gUIEncoding.read = true;
    }
  }
  return false;
}
