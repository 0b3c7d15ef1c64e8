/*
 * Runs the host's document and stream calls inside host frames, so that a raise comes out as
 * btraise_error once the frame is popped. Most methods copy the held handle to a local, let the
 * framed call write its answer to another local, and wrap that answer. Where the host hands over
 * bytes or a time object, the code uses inHostFrame directly, because these must be released
 * before anything is thrown. Revision counting passes a stack record through a host callback and
 * works out its answer after the enumeration.
 */
#include "foundation/CKelDoc.h"

#include "foundation/PIMain.h"
#include "foundation/miUtils.h"
#include "hft/Core.h"
#include "hft/PDModel.h"

// ---- CBTStm ----

CBTStm::CBTStm(const char* buffer, int32_t size) { init(buffer, size); }

void CBTStm::init(const char* buffer, int32_t size) {
  if (m_stream) close();
  HostStream* stream = nullptr;
  hostThrowing([&] { stream = VSStmOpenMemory(buffer, size); });
  // Reached only when the open succeeded; after a raise the wrapper stays closed, since close
  // cleared the old handle.
  m_stream = stream;
}

int32_t CBTStm::read(void* buffer, int32_t itemSize, int32_t count) {
  if (!m_stream) return 0;
  int32_t n = 0;
  HostStream* stream = m_stream;
  hostThrowing([&] { n = VSStmRead(buffer, itemSize, count, stream); });
  return n;
}

void CBTStm::close() {
  if (!m_stream) return;
  HostStream* stream = m_stream;
  m_stream = nullptr;
  hostThrowing([&] { VSStmClose(stream); });
}

// ---- CKelDoc ----

CKelDoc::CKelDoc(const CKelObj& object) {
  KelDoc* doc = nullptr;
  const KelObj value = object;
  hostThrowing([&] { doc = KelObjGetDoc(value); });
  m_doc = doc;
}

void CKelDoc::create(uint32_t flags) {
  // Overwriting a held handle would lose a document that nothing here closes.
  if (m_doc) throw general_error(IDS_ErrParameter);
  KelDoc* doc = nullptr;
  hostThrowing([&] { doc = KelDocNew(flags); });
  // The host can also fail by answering null without a raise, so this needs its own check.
  if (!doc) throw general_error(IDS_ErrKelDocCreate);
  m_doc = doc;
}

void CKelDoc::close() {
  if (!m_doc) return;
  KelDoc* doc = m_doc;
  hostThrowing([&] { KelDocClose(doc); });
  m_doc = nullptr;
}

void CKelDoc::setDirty(bool dirty) {
  KelDoc* doc = m_doc;
  hostThrowing([&] { KelDocSetDirty(doc, dirty); });
}

PDDoc* CKelDoc::getPDDoc() const {
  PDDoc* pd = nullptr;
  KelDoc* doc = m_doc;
  if (!inHostFrame([&] { pd = PDDocFromKelDoc(doc); })) return nullptr;
  return pd;
}

CKelObj CKelDoc::getRoot() const {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelDocGetRoot(doc); });
}

CKelObj CKelDoc::getInfoDict() const {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelDocGetInfo(doc); });
}

CKelDict CKelDoc::newDict(int32_t count, bool indirect) {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelNewDict(doc, indirect, count); });
}

CKelArray CKelDoc::newArray(int32_t count, bool indirect) {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelNewArray(doc, indirect, count); });
}

CKelName CKelDoc::newName(BTAtom atom, bool indirect) {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelNewName(doc, indirect, atom); });
}

CKelInteger CKelDoc::newInteger(int32_t value, bool indirect) {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelNewInteger(doc, indirect, value); });
}

CKelFixed CKelDoc::newFixed(BTFixed value, bool indirect) {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelNewFixed(doc, indirect, value); });
}

CKelBoolean CKelDoc::newBoolean(bool value, bool indirect) {
  KelDoc* doc = m_doc;
  return throwingResult([&] { return KelNewBoolean(doc, indirect, value); });
}

CKelString CKelDoc::newString(const char* bytes, int32_t length, bool indirect, bool flag) {
  CKelString result;
  KelDoc* doc = m_doc;
  hostThrowing([&] {
    KelObj s = KelNewString(doc, indirect, bytes, length);
    // Shares the frame with the creation, so result is set only when both calls succeed.
    if (flag) KelStringSetFlag(s, flag);
    result = s;
  });
  return result;
}

CKelString CKelDoc::newString(const char* bytes, bool indirect, bool flag) {
  if (!bytes) return newString("", 0, indirect, flag);  // never measured through a null pointer
  return newString(bytes, static_cast<int32_t>(miStrlen(bytes)), indirect, flag);
}

CKelString CKelDoc::newString(const BTText* text, bool indirect, bool flag) {
  char* bytes = nullptr;
  int32_t length = 0;
  HostErrorCode code = 0;
  // A null text skips the host call and ends as an empty string, not as an error.
  if (text && !inHostFrame([&] { bytes = BTTextGetPDTextCopy(text, &length); }, &code)) {
    if (bytes) VSFree(bytes);
    throw btraise_error(code);
  }
  // Keeps the length in step with the "" passed below when there are no bytes.
  if (!bytes) length = 0;
  CKelString result;
  try {
    result = newString(bytes ? bytes : "", length, indirect, flag);
  } catch (...) {
    // The byte copy belongs to this method, so it is freed on the throwing path as well as on the
    // normal one.
    if (bytes) VSFree(bytes);
    throw;
  }
  if (bytes) VSFree(bytes);
  return result;
}

CKelString CKelDoc::newDateString(HostTimeObj* date, bool indirect) {
  HostTimeObj* own = nullptr;
  char* text = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        if (!date) {
          // Stored before the next call, so the time object is still destroyed below if setting
          // the current time raises.
          own = BTTimeNew();
          BTTimeSetCurrent(own);
        }
        text = BTTimeGetDateString(date ? date : own, 1);
      },
      &code);
  CKelString result;
  try {
    // Without text the result stays the null object; a raise is held back in ok and code until the
    // cleanup is done.
    if (ok && text) result = newString(text, indirect, false);
  } catch (...) {
    if (text) VSFree(text);
    // A raise here is dropped so that the exception already under way reaches the caller.
    if (own) inHostFrame([&] { BTTimeDestroy(own); });
    throw;
  }
  if (text) VSFree(text);
  if (own) {
    HostErrorCode destroyCode = 0;
    // The first failure wins: a code from destroying the time object is reported only if the date
    // calls succeeded.
    if (!inHostFrame([&] { BTTimeDestroy(own); }, &destroyCode) && ok) {
      ok = false;
      code = destroyCode;
    }
  }
  if (!ok) throw btraise_error(code);
  return result;
}

CKelStream CKelDoc::newStream(const CBTStm& stream, const KelObj& attributes, const KelObj& parameters,
                              int32_t number1, int32_t number2, bool flag) {
  CKelStream result;
  KelDoc* doc = m_doc;
  HostStream* data = stream.handle();
  hostThrowing(
      [&] { result = KelNewStream(doc, true, data, number1, flag, attributes, parameters, number2); });
  return result;
}

// ---- revisions ----

namespace {

// Handed to the host's enumeration as its client data.
struct KelDocRevCountRec {
  int32_t target;
  uint16_t found;
  // Marks counted ahead of the matching one; frozen once found is set.
  int16_t before;
  int16_t total;
  int32_t largest;
  int32_t previous;
};

// The marks come last revision first; one out of that order cancels itself.
bool iKelDocEnumEOFsProc(int32_t position, void* clientData) {
  auto* rec = static_cast<KelDocRevCountRec*>(clientData);
  if (position > rec->largest) rec->largest = position;
  // Marks at 500 then 900 leave total at 1, because 900 takes one off here and adds one below.
  // This runs before the match test, so before is corrected even when this mark is the match.
  if (position > rec->previous) {
    rec->total = static_cast<int16_t>(rec->total - 1);
    if (rec->found == 0) rec->before = static_cast<int16_t>(rec->before - 1);
  }
  // Widened to 64 bits because position + 1 would overflow at the largest int32_t.
  const int64_t p = position;
  const int64_t target = rec->target;
  if (p - 1 <= target && target <= p + 1) rec->found = 1;
  rec->total = static_cast<int16_t>(rec->total + 1);
  if (rec->found == 0) rec->before = static_cast<int16_t>(rec->before + 1);
  rec->previous = position;
  return true;
}

}  // namespace

int32_t CKelDoc::countRevs(int32_t position, int32_t* totalOut, int32_t* largestOut) const {
  if (!m_doc) return -1;
  KelDocRevCountRec rec{};
  rec.target = position;
  // The largest int32_t, so the first mark can't count as out of order.
  rec.previous = 0x7FFFFFFF;
  KelDoc* doc = m_doc;
  hostThrowing([&] {
    HostProc proc = CoreNewCallback(gExtensionID, reinterpret_cast<HostProc>(&iKelDocEnumEOFsProc));
    KelDocEnumEOFs(doc, reinterpret_cast<KelDocEOFProc>(proc), &rec);
  });
  // Filled even when no mark matches the position, but left untouched if the enumeration raises.
  if (totalOut) *totalOut = rec.total;
  if (largestOut) *largestOut = rec.largest;
  // Turns the newest-first count into a number from the oldest. Marks 900, 500, 200 with position
  // 500 give total 3 and before 1, so the answer is revision 2.
  if (position > 0) return rec.found == 1 ? rec.total - rec.before : -1;
  return rec.total;
}
