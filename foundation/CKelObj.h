// Value wrappers of host PDF objects.
//
// A CKelObj holds the host's 8-byte value of one PDF object and nothing else;
// copies name the same host object. The typed views add the operations of one
// object type and hold the same two words. Every operation but construction
// and `clear` runs its host call in a host frame of its own and throws
// btraise_error with the host's code on a raise.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "QormTypes.h"
#include "foundation/CErr.h"
#include "hft/Kel.h"

class CBTStm;  // foundation/CKelDoc.h
class CEStr;   // foundation/miEStr.h

// The type codes of CKelObj::getType.
enum KelObjType : int32_t {
  kKelNull = 0,
  kKelInteger = 1,
  kKelFixed = 2,
  kKelBoolean = 3,
  kKelName = 4,
  kKelString = 5,
  kKelDict = 6,
  kKelArray = 7,
  kKelStream = 8,
};

// The host's null object, asked bare (the host never raises there). Before the
// object table is imported, the host's documented null value.
inline KelObj KelNullObject() { return gKelHFT ? KelNewNull() : KelObj{0, 0}; }

// One host call in a frame of its own, answering the call's result; a raise
// throws btraise_error. The result lives outside the frame, so no owner is
// live across the call.
template <class F>
auto throwingResult(F&& call) {
  using R = decltype(call());
  if constexpr (std::is_void_v<R>) {
    hostThrowing(call);
  } else {
    R result{};
    hostThrowing([&] { result = call(); });
    return result;
  }
}

class CKelObj {
 public:
  CKelObj() : m_obj(KelNullObject()) {}
  CKelObj(const KelObj& obj) : m_obj(obj) {}

  // Read back as the host's value; used interchangeably with it.
  operator const KelObj&() const { return m_obj; }
  operator KelObj&() { return m_obj; }
  const KelObj& raw() const { return m_obj; }
  KelObj& raw() { return m_obj; }
  // For host calls that write an object.
  KelObj* ptr() { return &m_obj; }

  CKelObj& clear() {
    m_obj = KelNullObject();
    return *this;
  }

  int32_t getType() const;
  // The host's equality: the same object, or equal scalars.
  bool operator==(const KelObj& other) const;
  bool isIndirect() const;
  KelDoc* getKelDoc() const;
  // Destroys the host object; the value becomes the null object (kept when the host raises).
  void destroy();
  // Nothing at all without the tool table.
  CKelObj& revert();

 protected:
  KelObj m_obj;
};
static_assert(sizeof(CKelObj) == sizeof(KelObj), "a wrapper is the value itself");

class CKelDict : public CKelObj {
 public:
  CKelDict() = default;
  CKelDict(const KelObj& obj) : CKelObj(obj) {}
  CKelDict(const CKelObj& obj) : CKelObj(obj) {}

  void put(BTAtom key, const KelObj& value);
  // The null object before the call: an absent key gives what the host answers for it.
  CKelObj get(BTAtom key) const;
  // True only for the host's answer 1.
  bool known(BTAtom key) const;
  void remove(BTAtom key);
};

class CKelArray : public CKelObj {
 public:
  CKelArray() = default;
  CKelArray(const KelObj& obj) : CKelObj(obj) {}
  CKelArray(const CKelObj& obj) : CKelObj(obj) {}

  CKelObj get(int32_t index) const;
  int32_t size() const;
  void insert(int32_t index, const KelObj& value);  // before the index
  void put(int32_t index, const KelObj& value);
  void removeNth(int32_t index);
  void remove(const KelObj& value);
};

class CKelInteger : public CKelObj {
 public:
  CKelInteger() = default;
  CKelInteger(const KelObj& obj) : CKelObj(obj) {}
  CKelInteger(const CKelObj& obj) : CKelObj(obj) {}
  int32_t value() const;
};

class CKelFixed : public CKelObj {
 public:
  CKelFixed() = default;
  CKelFixed(const KelObj& obj) : CKelObj(obj) {}
  CKelFixed(const CKelObj& obj) : CKelObj(obj) {}
  BTFixed value() const;
};

class CKelBoolean : public CKelObj {
 public:
  CKelBoolean() = default;
  CKelBoolean(const KelObj& obj) : CKelObj(obj) {}
  CKelBoolean(const CKelObj& obj) : CKelObj(obj) {}
  bool value() const;
};

class CKelName : public CKelObj {
 public:
  CKelName() = default;
  CKelName(const KelObj& obj) : CKelObj(obj) {}
  CKelName(const CKelObj& obj) : CKelObj(obj) {}
  BTAtom value() const;
};

class CKelString : public CKelObj {
 public:
  CKelString() = default;
  CKelString(const KelObj& obj) : CKelObj(obj) {}
  CKelString(const CKelObj& obj) : CKelObj(obj) {}

  // The host's own bytes (borrowed; the length bounds them); null with length 0
  // for an object that is no string. `length` may be null.
  const char* value(long* length = nullptr) const;
  // The bytes up to the first NUL; empty for an object that is no string.
  std::string stringValue() const;
  // A new host text of the bytes read as a PDF text string, owned by the
  // caller; null for no string, no bytes or an empty string.
  BTText* getNewBTText() const;
  // The object as an extended string (defined with the extended strings).
  CEStr estrValue() const;
};

class CKelStream : public CKelObj {
 public:
  CKelStream() = default;
  CKelStream(const KelObj& obj) : CKelObj(obj) {}
  CKelStream(const CKelObj& obj) : CKelObj(obj) {}

  int32_t length() const;
  // The stream's dictionary; a stream whose dictionary is no dictionary raises code 1.
  CKelDict dict() const;
  void put(BTAtom key, const KelObj& value);
  CKelObj get(BTAtom key) const;
  // A read stream over the stream's data; the caller closes it.
  CBTStm openStream(int8_t mode) const;
};

// ---- reading one dictionary entry ----
// True with *out set when dict is a dictionary that knows key; *out untouched
// otherwise. Bare host calls: a raise goes on to the caller's frame.
bool KelDictGetIfKnown_RAISE(KelObj dict, BTAtom key, KelObj* out);
// The same through the framed views; a raise throws btraise_error.
bool KelDictGetIfKnown_THROW(KelObj dict, BTAtom key, KelObj* out);
// The atom of a name entry; kNullAtom for no dictionary, no key or no name.
BTAtom KelDictGetName_RAISE(KelObj dict, BTAtom key);
BTAtom KelDictGetName_THROW(KelObj dict, BTAtom key);
// True when the entry is a string of at least one byte. *out holds the entry
// whenever the key is known. A raise gives false; nothing is thrown.
bool KelDictGetNonEmptyString_SAFE(KelObj dict, BTAtom key, KelObj* out);

// The order of object values as keys: first word, then second word, unsigned.
struct miKelObjLess {
  bool operator()(const KelObj& x, const KelObj& y) const { return x.a != y.a ? x.a < y.a : x.b < y.b; }
};
