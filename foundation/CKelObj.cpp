/*
 * Performs the object wrappers' operations by handing the held value to the host within a frame
 * and copying the answer out. Reads that receive a host-allocated copy keep the error code, free
 * the copy and only then throw. The dictionary helpers at the end come in bare form, which must
 * run inside a caller's frame, and in framed forms that either throw or answer false.
 */
#include "foundation/CKelObj.h"

#include <cstring>

#include "foundation/CKelDoc.h"
#include "hft/BTExtra.h"
#include "hft/CoreTool.h"
#include "hft/VellSupport.h"

namespace {

// Raised by CKelStream::dict for a stream whose dictionary is none.
constexpr HostErrorCode kNoStreamDictCode = kHostErrStub;  // 1, as the stubs raise

}  // namespace

// ---- CKelObj ----

int32_t CKelObj::getType() const {
  return throwingResult([&] { return KelObjGetType(m_obj); });
}

bool CKelObj::operator==(const KelObj& other) const {
  return throwingResult([&] { return KelObjEqual(m_obj, other); }) != 0;
}

bool CKelObj::isIndirect() const {
  return throwingResult([&] { return KelObjIsIndirect(m_obj); }) != 0;
}

KelDoc* CKelObj::getKelDoc() const {
  return throwingResult([&] { return KelObjGetDoc(m_obj); });
}

void CKelObj::destroy() {
  hostThrowing([&] { KelObjDestroy(m_obj); });
  clear();
}

CKelObj& CKelObj::revert() {
  // Needs both the table and a nonzero version; the host rewrites the held value in place through
  // the pointer.
  if (gCoreToolHFT && gCoreToolVersion) hostThrowing([&] { CTKelObjRevert(&m_obj); });
  return *this;
}

// ---- CKelDict ----

void CKelDict::put(BTAtom key, const KelObj& value) {
  hostThrowing([&] { KelDictPut(m_obj, key, value); });
}

CKelObj CKelDict::get(BTAtom key) const {
  CKelObj result;
  hostThrowing([&] { result = KelDictGet(m_obj, key); });
  return result;
}

bool CKelDict::known(BTAtom key) const {
  return throwingResult([&] { return KelDictKnown(m_obj, key); }) == 1;
}

void CKelDict::remove(BTAtom key) {
  hostThrowing([&] { KelDictRemove(m_obj, key); });
}

// ---- CKelArray ----

CKelObj CKelArray::get(int32_t index) const {
  CKelObj result;
  hostThrowing([&] { result = KelArrayGet(m_obj, index); });
  return result;
}

int32_t CKelArray::size() const {
  return throwingResult([&] { return KelArrayLength(m_obj); });
}

void CKelArray::insert(int32_t index, const KelObj& value) {
  hostThrowing([&] { KelArrayInsert(m_obj, index, value); });
}

void CKelArray::put(int32_t index, const KelObj& value) {
  hostThrowing([&] { KelArrayPut(m_obj, index, value); });
}

void CKelArray::removeNth(int32_t index) {
  hostThrowing([&] { KelArrayRemoveAt(m_obj, index); });
}

void CKelArray::remove(const KelObj& value) {
  hostThrowing([&] { KelArrayRemove(m_obj, value); });
}

// ---- scalars ----

int32_t CKelInteger::value() const {
  return throwingResult([&] { return KelIntegerValue(m_obj); });
}

BTFixed CKelFixed::value() const {
  return throwingResult([&] { return KelFixedValue(m_obj); });
}

bool CKelBoolean::value() const {
  return throwingResult([&] { return KelBooleanValue(m_obj); }) != 0;
}

BTAtom CKelName::value() const {
  return throwingResult([&] { return KelNameValue(m_obj); });
}

// ---- CKelString ----

const char* CKelString::value(long* length) const {
  const char* bytes = nullptr;
  long n = 0;
  hostThrowing([&] {
    // The type is tested first, so the host is asked for string bytes only on a string.
    if (KelObjGetType(m_obj) == kKelString) bytes = KelStringValue(m_obj, &n);
  });
  // A null result must not come with a leftover length.
  if (!bytes) n = 0;
  if (length) *length = n;
  return bytes;
}

std::string CKelString::stringValue() const {
  char* copy = nullptr;
  long n = 0;
  HostErrorCode code = 0;
  // The frame is used directly because a throw from here would skip freeing the copy.
  bool ok = inHostFrame(
      [&] {
        if (KelObjGetType(m_obj) == kKelString) copy = KelStringCopy(m_obj, &n);
      },
      &code);
  std::string result;
  if (copy) {
    // Up to the first NUL, never beyond the length the host reported.
    size_t limit = n > 0 ? static_cast<size_t>(n) : 0;
    // A copy of 5 bytes "ab", NUL, "cd" gives "ab"; a length of 0 or less gives an empty string.
    result.assign(copy, strnlen(copy, limit));
    VSFree(copy);
  }
  if (!ok) throw btraise_error(code);
  return result;
}

BTText* CKelString::getNewBTText() const {
  char* copy = nullptr;
  long n = 0;
  BTText* text = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        // Leaves the frame normally, so an object of another type gives null and not an exception.
        if (KelObjGetType(m_obj) != kKelString) return;
        copy = KelStringCopy(m_obj, &n);
        // Passes the full length, unlike stringValue, because a PDF text string in UTF-16 can
        // contain zero bytes.
        if (copy && n > 0) text = BTTextNewFromSizedPDText(copy, static_cast<int32_t>(n));
      },
      &code);
  // Freed before the throw below, so both outcomes release it.
  if (copy) VSFree(copy);
  if (!ok) throw btraise_error(code);
  return text;
}

// ---- CKelStream ----

int32_t CKelStream::length() const {
  return throwingResult([&] { return KelStreamLength(m_obj); });
}

CKelDict CKelStream::dict() const {
  KelObj d = KelNewNull();
  hostThrowing([&] {
    d = KelStreamDict(m_obj);
    // Raised inside the frame, so the caller gets the same btraise_error as for a failure of the
    // host itself.
    if (KelObjGetType(d) != kKelDict) hostRaise(kNoStreamDictCode);
  });
  return CKelDict(d);
}

void CKelStream::put(BTAtom key, const KelObj& value) {
  // The stream object itself goes to the host's dictionary call, without fetching its dictionary
  // first; get does the same.
  hostThrowing([&] { KelDictPut(m_obj, key, value); });
}

CKelObj CKelStream::get(BTAtom key) const {
  CKelObj result;
  hostThrowing([&] { result = KelDictGet(m_obj, key); });
  return result;
}

CBTStm CKelStream::openStream(int8_t mode) const {
  HostStream* stream = throwingResult([&] { return KelStreamOpen(m_obj, static_cast<int32_t>(mode)); });
  // CBTStm has no destructor, so returning or copying the wrapper does not close the stream.
  return CBTStm(stream);
}

// ---- dictionary entries ----

bool KelDictGetIfKnown_RAISE(KelObj dict, BTAtom key, KelObj* out) {
  // Stops here for other types, streams included, so the calls below see only a dictionary.
  if (KelObjGetType(dict) != kKelDict) return false;
  if (KelDictKnown(dict, key) == 0) return false;
  // Fetched into a local first, so a raise leaves *out untouched.
  KelObj value = KelDictGet(dict, key);
  if (out) *out = value;
  return true;
}

bool KelDictGetIfKnown_THROW(KelObj dict, BTAtom key, KelObj* out) {
  // The type, the key test and the fetch each run in a frame of their own, so the caller needs
  // none.
  CKelDict d(dict);
  if (d.getType() != kKelDict) return false;
  if (!d.known(key)) return false;
  CKelObj value = d.get(key);
  if (out) *out = value;
  return true;
}

BTAtom KelDictGetName_RAISE(KelObj dict, BTAtom key) {
  KelObj value = KelNewNull();
  if (!KelDictGetIfKnown_RAISE(dict, key, &value)) return kNullAtom;
  // The key may be known but hold another type, which counts as no name.
  if (KelObjGetType(value) != kKelName) return kNullAtom;
  return KelNameValue(value);
}

BTAtom KelDictGetName_THROW(KelObj dict, BTAtom key) {
  // One frame covers the whole bare lookup, and its raise becomes btraise_error here.
  return throwingResult([&] { return KelDictGetName_RAISE(dict, key); });
}

bool KelDictGetNonEmptyString_SAFE(KelObj dict, BTAtom key, KelObj* out) {
  bool result = false;
  KelObj value = KelNewNull();
  // The frame's answer is ignored: on a raise result is still false, as it is set by the last
  // step.
  inHostFrame([&] {
    if (!KelDictGetIfKnown_RAISE(dict, key, &value)) return;
    // Written before the type test, so a caller can get false and still receive the entry, such as
    // a number or an empty string.
    if (out) *out = value;
    if (KelObjGetType(value) != kKelString) return;
    long n = 0;
    KelStringValue(value, &n);
    result = n > 0;
  });
  return result;
}
