// Extended strings across the host's boundaries: host texts, a readable form
// of any PDF object value, dictionary entries, and the PDF-object wrappers'
// extended-string operations.
#include <climits>
#include <cstring>

#include "foundation/CErr.h"
#include "foundation/CKelDoc.h"
#include "foundation/CKelObj.h"
#include "foundation/HostFrame.h"
#include "foundation/miEStr.h"
#include "foundation/miEStrImpl.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"
#include "hft/BTExtra.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"

using namespace estr_detail;

namespace {

constexpr int32_t kStreamChunk = 1024;

// The code how picks the host converter: 0 reads the bytes in the UI encoding, 5 in the PDF host
// encoding, and any other value (callers pass 10) as PDF text. A host raise leaves as a C++
// exception.
BTText* newTextFramed(const char* bytes, int how) {
  BTText* text = nullptr;
  hostThrowing([&] {
    switch (how) {
      case 0: text = BTTextNewFromHostBytes(bytes, VellViewGetUIEncoding()); break;
      case 5: text = BTTextNewFromHostBytes(bytes, PDGetHostEncoding()); break;
      default: text = BTTextNewFromPDText(bytes); break;
    }
  });
  return text;
}

}  // namespace

// ---- host texts ----

BTText* BTTextFromEStr(EStr e) {
  // A null record, a null value or a missing buffer yields an empty text rather than a null
  // pointer.
  if (!e || EStrIsNull(e) || !e->bytes) {
    BTText* empty = nullptr;
    hostThrowing([&] { empty = BTTextNew(); });
    return empty;
  }
  BTText* text = nullptr;
  ESEncoding enc = e->encoding;
  // PDFDocEncoding bytes that begin 0xFE 0xFF would be read as UTF-16 by the
  // host, so such a text goes over as UCS-2 like the other encodings.
  bool direct = enc == kESEncPlatform || enc == kESEncPDHost || enc == kESEncUCS2 || enc == kESEncUCS2Escaped ||
                (enc == kESEncPDFDoc && !isUCSBytes(e->bytes));
  if (direct) {
    text = newTextFramed(e->bytes, enc == kESEncPlatform ? 0 : (enc == kESEncPDHost ? 5 : 10));
  } else {
    // The CEStr owns the converted record, so it is released even when the host call below throws.
    CEStr copy(EStrCopySetEncodingImpl(e, kESEncUCS2));
    text = newTextFramed(copy.get()->bytes, 10);
  }
  if (!text) return nullptr;
  // Bare: the host never raises when setting these.
  BTTextSetLanguage(text, e->language);
  BTTextSetCountry(text, e->country);
  return text;
}

EStr EStrNewFromBTText(const BTText* text) {
  if (!text) return EStrNewImpl(nullptr, kESEncPDFDoc);
  char* bytes = nullptr;
  int32_t length = 0;
  hostThrowing([&] { bytes = BTTextGetPDTextCopy(text, &length); });
  EStr e = nullptr;
  // The byte copy belongs to this function, so both the normal and the throwing path must hand it
  // to VSFree. An empty text skips the byte setter and stays an empty PDFDocEncoding record.
  try {
    e = EStrNewImpl(nullptr, kESEncPDFDoc);
    if (bytes && length > 0) EStrSetBytesWithSize(e, bytes, kESEncPDFText, length);
  } catch (...) {
    if (bytes) VSFree(bytes);
    EStrDelete(e);
    throw;
  }
  if (bytes) VSFree(bytes);
  return e;
}

// ---- PDF objects ----

EStr EStrNewFromKelObjImpl(KelObj object) {
  EStr e = EStrNewImpl(nullptr, kESEncPDFDoc);
  try {
    EStrSetBytesFromKelObj(e, object);
  } catch (...) {
    EStrDelete(e);
    throw;
  }
  return e;
}

namespace {

// Reads a stream's data into e: the first bytes decide between UCS-2 and
// PDFDocEncoding; every chunk is taken up to its first NUL (or 00 00 pair).
class StreamFiller {
 public:
  StreamFiller(EStr e, HostStream* stream) : m_e(e), m_stream(stream) {}
  // Closes the stream only when run() did not reach close(), as after an exception. It uses
  // inHostFrame and ignores the result, because throwing from a destructor during unwinding would
  // end the program.
  ~StreamFiller() {
    if (m_stream) {
      HostStream* s = m_stream;
      inHostFrame([s] { VSStmClose(s); });
    }
  }

  void run() {
    setEmptyAs(m_e, kESEncPDFDoc);
    // The first decision needs two bytes; short reads are allowed.
    int32_t n = 0;
    // A first read of one byte cannot settle the encoding, so the loop appends behind it until two
    // bytes are there or the stream ends.
    for (;;) {
      int32_t got = read(m_buf + n, kStreamChunk - n);
      if (got <= 0) break;
      n += got;
      if (n >= 2 || n >= kStreamChunk) break;
    }
    if (n <= 0) {
      close();
      return;
    }
    m_wide = n >= 2 && isUCSBytes(m_buf);
    if (m_wide) {
      // Only whole 16-bit units are stored. With n = 7, usable is 6 and the seventh byte waits in
      // m_carry for the next chunk; it must be saved before zeroAfter wipes it.
      int32_t usable = n & ~1;
      m_pending = n - usable;
      if (m_pending) m_carry = m_buf[usable];
      zeroAfter(usable);
      EStrSetBytes(m_e, m_buf, kESEncUCS2);
    } else {
      zeroAfter(n);
      EStrSetBytes(m_e, m_buf, kESEncPDFDoc);
    }
    for (;;) {
      if (m_wide) {
        // Read in behind a kept mark, so the chunk is an FE FF string.
        m_buf[0] = '\xFE';
        m_buf[1] = '\xFF';
        int32_t at = 2;
        // The left-over byte goes first so that unit halves stay paired across reads. With it, at
        // is 3; if 4 more bytes arrive, total is 7, usable is 2 + (5 & ~1) = 6 and one byte is
        // carried again. A byte still pending when the stream ends is dropped.
        if (m_pending) m_buf[at++] = m_carry;
        int32_t got = read(m_buf + at, kStreamChunk - at);
        if (got <= 0) break;
        int32_t total = at + got;
        int32_t usable = 2 + ((total - 2) & ~1);
        m_pending = total - usable;
        if (m_pending) m_carry = m_buf[usable];
        zeroAfter(usable);
        // The mark is only there for measuring: it is skipped in the source and its two bytes are
        // taken off the length, so it is not repeated inside the text.
        appendRaw(m_e, m_buf + 2, static_cast<int32_t>(miStrlen(m_buf)) - 2);
      } else {
        int32_t got = read(m_buf, kStreamChunk);
        if (got <= 0) break;
        zeroAfter(got);
        appendRaw(m_e, m_buf, static_cast<int32_t>(std::strlen(m_buf)));
      }
    }
    close();
  }

 private:
  int32_t read(char* into, int32_t count) {
    int32_t got = 0;
    HostStream* s = m_stream;
    hostThrowing([&] { got = VSStmRead(into, 1, count, s); });
    // Callers use the count as an index into m_buf, so it may not exceed what was asked for.
    if (got > count) got = count;
    return got;
  }
  void zeroAfter(int32_t n) { std::memset(m_buf + n, 0, sizeof m_buf - static_cast<size_t>(n)); }
  void close() {
    // The member is cleared before the host call, so a raise while closing does not make the
    // destructor close the same stream again.
    HostStream* s = m_stream;
    m_stream = nullptr;
    hostThrowing([s] { VSStmClose(s); });
  }

  EStr m_e;
  HostStream* m_stream;
  // The four spare bytes guarantee a terminator after a completely full chunk, where
  // zeroAfter(1024) still clears 1024 to 1027.
  char m_buf[kStreamChunk + 4] = {};
  bool m_wide = false;
  int32_t m_pending = 0;
  char m_carry = 0;
};

}  // namespace

// Replaces the text of e according to the object's type. Dictionaries and arrays give only a fixed
// placeholder, while strings and streams give their contents. An unknown type returns early with
// the old text kept but the hash already cleared.
EStr EStrSetBytesFromKelObj(EStr e, KelObj object) {
  if (!e) return e;
  e->hash = 0;
  int32_t type = 0;
  hostThrowing([&] { type = KelObjGetType(object); });
  switch (type) {
    case kKelNull:
      setEmptyAs(e, kESEncPDFDoc);
      break;
    case kKelInteger: {
      int32_t value = 0;
      hostThrowing([&] { value = KelIntegerValue(object); });
      EStrPrintf(e, "%ld", static_cast<long>(value));
      break;
    }
    case kKelFixed: {
      BTFixed value = 0;
      char text[34] = {};
      hostThrowing([&] {
        value = KelFixedValue(object);
        VSFixedToString(value, text, 34, 4);
      });
      text[33] = 0;
      EStrSetBytes(e, text, kESEncPDFDoc);
      break;
    }
    case kKelBoolean:
      EStrSetBytes(e, KelBooleanValue(object) != 0 ? "true" : "false", kESEncPDFDoc);
      break;
    case kKelName: {
      const char* name = nullptr;
      hostThrowing([&] { name = CoreAtomGetString(KelNameValue(object)); });
      EStrSetBytes(e, name ? name : "", kESEncPDFDoc);
      break;
    }
    case kKelString: {
      long length = 0;
      const char* bytes = nullptr;
      // This first call is only for the length, so that room for the text and its terminator
      // exists before the byte pointer is fetched.
      hostThrowing([&] { KelStringValue(object, &length); });
      // An out-of-range length counts as empty, which also keeps length + 2 and the cast within 32
      // bits.
      if (length < 0 || length > INT32_MAX - 64) length = 0;
      EStrCheckImpl(e, static_cast<int32_t>(length) + 2);
      hostThrowing([&] { bytes = KelStringValue(object, &length); });
      if (length < 0 || length > INT32_MAX - 64) length = 0;
      EStrSetBytesWithSize(e, bytes, kESEncPDFText, static_cast<int32_t>(length));
      break;
    }
    case kKelDict:
      EStrSetBytes(e, "<<dict>>", kESEncPDFDoc);
      break;
    case kKelArray:
      EStrSetBytes(e, "[array]", kESEncPDFDoc);
      break;
    case kKelStream: {
      HostStream* stream = nullptr;
      hostThrowing([&] { stream = KelStreamOpen(object, 2); });
      // The filler takes over the stream, so its destructor closes it if reading or storing
      // throws.
      StreamFiller filler(e, stream);
      filler.run();
      break;
    }
    default:
      return e;
  }
  e->hash = 0;
  EStrCollapseCountryAndLanguageEscapes(e);
  return e;
}

// Stores e under key as a PDF text string and returns dict. A null e or key changes nothing, yet
// the document lookup comes first, so a raise there is reported even then.
KelObj EStrKelDictPut(KelObj dict, BTAtom key, EStr e) {
  KelDoc* doc = nullptr;
  hostThrowing([&] { doc = KelObjGetDoc(dict); });
  if (!e || key == kNullAtom) return dict;
  int32_t type = 0;
  hostThrowing([&] { type = KelObjGetType(dict); });
  // Raising inside hostThrowing turns the bad-dictionary error into the same exception that a real
  // host raise gives.
  if (!doc || type != kKelDict) hostThrowing([] { hostRaise(kHostErrNoDictionary); });
  EStr copy = EStrCopySetEncodingImpl(e, kESEncPDFText);
  HostErrorCode code = 0;
  bool ok = true;
  try {
    const char* bytes = copy->bytes;
    int32_t length = copy->length;
    // The raise is caught as a code instead of thrown at once, so the copy is destroyed first and
    // the error is rethrown afterwards.
    ok = inHostFrame(
        [&] {
          KelObj s = KelNewString(doc, false, bytes, length);
          KelDictPut(dict, key, s);
        },
        &code);
  } catch (...) {
    EStrDestroy(&copy);
    throw;
  }
  EStrDestroy(&copy);
  if (!ok) throw btraise_error(code);
  return dict;
}

// Returns a new record owned by the caller, or null when the entry is not a string or the host
// raises. Exceptions other than btraise_error still pass through.
EStr EStrKelDictGet(KelObj dict, BTAtom key) {
  KelObj value{};
  int32_t type = 0;
  if (!inHostFrame([&] {
        value = KelDictGet(dict, key);
        type = KelObjGetType(value);
      }))
    return nullptr;
  if (type != kKelString) return nullptr;
  try {
    return EStrNewFromKelObjImpl(value);
  } catch (const btraise_error&) {
    return nullptr;
  }
}

// ---- the PDF-object wrappers ----

CEStr CKelString::estrValue() const {
  CEStr result(EStrNewImpl(nullptr, kESEncPDFDoc));
  EStrSetBytesFromKelObj(result.get(), raw());
  return result;
}

CKelString CKelDoc::newString(const CEStr& estr, bool indirect, bool flag) {
  if (!estr.get() || !estr.get()->bytes) return newString("", 0, indirect, flag);
  CEStr copy(EStrCopySetEncodingImpl(estr.get(), kESEncPDFText));
  // The length is passed explicitly because 16-bit text contains zero bytes that would otherwise
  // cut it short.
  return newString(copy.get()->bytes ? copy.get()->bytes : "", copy.get()->length, indirect, flag);
}
