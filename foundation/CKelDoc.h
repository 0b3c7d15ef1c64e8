// Wrappers of a host low-level PDF document and of a host read stream.
//
// CKelDoc holds one KelDoc handle (0 = none) and makes every PDF object the
// model writes. It never closes the document on its own: whoever owns the
// host document closes it. CBTStm holds one host read stream handle (0 =
// closed); whoever opens it closes it.
#pragma once

#include <cstdint>

#include "foundation/CKelObj.h"
#include "foundation/miMemory.h"
#include "hft/BTExtra.h"
#include "hft/VellSupport.h"

class CEStr;

class CBTStm {
 public:
  CBTStm() = default;
  explicit CBTStm(HostStream* stream) : m_stream(stream) {}
  // A read stream over the caller's memory (not copied).
  CBTStm(const char* buffer, int32_t size);

  // A stream held before is closed first, so it never leaks.
  void init(const char* buffer, int32_t size);
  // What the host answers (items read); 0 without a call when closed.
  int32_t read(void* buffer, int32_t itemSize, int32_t count);
  // The handle is cleared before the host closes it: a failed close is never repeated.
  void close();

  HostStream* handle() const { return m_stream; }
  bool isOpen() const { return m_stream != nullptr; }

 private:
  HostStream* m_stream = nullptr;
};

class CKelDoc : public CmiAlloc {
 public:
  CKelDoc() = default;
  explicit CKelDoc(KelDoc* doc) : m_doc(doc) {}
  // The document that holds the object.
  explicit CKelDoc(const CKelObj& object);
  CKelDoc(const CKelDoc& other) = default;
  CKelDoc& operator=(const CKelDoc& other) {
    if (this != &other) m_doc = other.m_doc;
    return *this;
  }

  KelDoc* kelDoc() const { return m_doc; }
  operator KelDoc*() const { return m_doc; }

  // A new host document; general_error 31 when one is held already, 32 when
  // the host makes none.
  void create(uint32_t flags);
  // Nothing without a document; the handle stays set when the host raises.
  void close();
  void setDirty(bool dirty);
  // 0 when the host raises (nothing thrown).
  PDDoc* getPDDoc() const;
  CKelObj getRoot() const;
  CKelObj getInfoDict() const;

  CKelDict newDict(int32_t count, bool indirect);
  CKelArray newArray(int32_t count, bool indirect);
  CKelName newName(BTAtom atom, bool indirect);
  CKelInteger newInteger(int32_t value, bool indirect);
  CKelFixed newFixed(BTFixed value, bool indirect);
  CKelBoolean newBoolean(bool value, bool indirect);
  // Exactly length bytes, NULs included.
  CKelString newString(const char* bytes, int32_t length, bool indirect, bool flag);
  // Up to the NUL, or for FE FF bytes up to the first 00 00 pair; bytes must not be null.
  CKelString newString(const char* bytes, bool indirect, bool flag);
  // The text's PDF text-string bytes; a null text gives an empty string.
  CKelString newString(const BTText* text, bool indirect, bool flag);
  // An extended string's bytes (defined with the extended strings).
  CKelString newString(const CEStr& estr, bool indirect, bool flag);
  // The date's PDF date text; a null date means now (a time object made and
  // destroyed here). The null object when the host gives no text.
  CKelString newDateString(HostTimeObj* date, bool indirect);
  // Always indirect.
  CKelStream newStream(const CBTStm& stream, const KelObj& attributes, const KelObj& parameters, int32_t number1,
                       int32_t number2, bool flag);

  // Counts the end-of-file marks of the document's revisions. For a position
  // above 0: the number of the revision whose mark lies within one byte of it,
  // else -1; for 0 or less: the number of revisions. -1 without a document
  // (outputs untouched).
  int32_t countRevs(int32_t position, int32_t* totalOut, int32_t* largestOut) const;

 private:
  KelDoc* m_doc = nullptr;
};
