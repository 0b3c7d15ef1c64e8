// The Kel table (PDF objects) and the read streams of VellSupport.
#include <cmath>
#include <cstring>
#include <limits>

#include "host/docs/DocInternal.h"
#include "hft/CoreTool.h"
#include "hft/Kel.h"
#include "hft/VellSupport.h"

namespace host {
namespace docs {

// Implements the object, document and read-stream slots that a plug-in calls, on top of qpdf. A
// KelObj is a small value that handle() turns into a qpdf object and intern() makes from one, so
// most slots resolve their argument, check its type, work on the qpdf object and intern the
// result. Slots that store a value first pass it through adopt() for the target document, and
// those that edit a container call touch() after the change. Wrong types and bad arguments leave
// as a thrown Raise, while callbacks run through callPlugin over lists gathered beforehand. The
// two fixed-point converters here also serve other slot tables.
BTFixed fixedFromDouble(double x) {
  // NaN passes every range comparison below as false, so it has to be caught before the cast.
  if (std::isnan(x)) return 0;
  // The format has 16 fraction bits: 1.5 becomes 98304. The product stays a double until the range
  // is checked, because casting a double that does not fit the integer type is undefined.
  double v = std::nearbyint(x * 65536.0);
  // Out-of-range numbers saturate at plus or minus 0x7FFFFFFF, so the most negative 32-bit value
  // is not produced here.
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483647.0) return -0x7FFFFFFF;
  return static_cast<BTFixed>(v);
}

// Integers and reals are both accepted as numbers; any other type raises.
BTFixed fixedOf(QPDFObjectHandle n) {
  if (n.isInteger()) {
    long long v = n.getIntValue();
    // 32767 is the largest whole number that fits (32767 * 65536 = 2147418112). From 32768 on the
    // value saturates at the same limits as in fixedFromDouble, and the test comes before the
    // multiplication so that a huge integer cannot overflow it.
    if (v >= 32768) return 0x7FFFFFFF;
    if (v <= -32768) return -0x7FFFFFFF;
    return static_cast<BTFixed>(v * 65536);
  }
  if (n.isReal()) return fixedFromDouble(n.getNumericValue());
  throw Raise{kKelErrBadType};
}

namespace {

QPDFObjectHandle h(KelObj o) { return handle(o); }

Doc& newDocFor(KelDoc* doc) { return docRef(doc); }

// Common end of the kelNew slots for simple values and empty containers. With indirect set, the
// value is first entered in the document as a numbered object, and the reference to it is what
// gets interned; otherwise the value stays direct until something stores it.
KelObj make(KelDoc* doc, bool indirect, QPDFObjectHandle v) {
  Doc& d = newDocFor(doc);
  if (indirect) v = d.q->makeIndirectObject(v);
  return intern(d, v);
}

// The dictionary a write goes to, with the document it belongs to.
QPDFObjectHandle writableDict(KelObj obj, Doc** d) {
  *d = &docOfValue(obj);
  // dictOf rather than a plain type check, so the slots that write through here share their access
  // rule with kelDictGet and kelDictKnown.
  return dictOf(h(obj));
}

// Guard for the array slots: what it returns is an array, and other types raise before anything is
// read or changed.
QPDFObjectHandle arrayOf(KelObj obj) {
  QPDFObjectHandle a = h(obj);
  if (!a.isArray()) throw Raise{kKelErrBadType};
  return a;
}

// Equality as kelEqual and kelArrayRemove use it. The type is compared first, so an integer 1 and
// a real 1.0 differ although their numbers agree. Scalars then compare by content and everything
// else by identity, so two separate dictionaries with the same entries are different.
bool sameValue(QPDFObjectHandle x, QPDFObjectHandle y) {
  int32_t tx = typeOf(x), ty = typeOf(y);
  if (tx != ty) return false;
  switch (tx) {
    case kKelNullType: return true;
    case kKelIntegerType: return x.getIntValue() == y.getIntValue();
    case kKelFixedType: return x.getNumericValue() == y.getNumericValue();
    case kKelBooleanType: return x.getBoolValue() == y.getBoolValue();
    case kKelNameType: return x.getName() == y.getName();
    case kKelStringType: return x.getStringValue() == y.getStringValue();
    default: return identity(x) == identity(y);
  }
}

// ---- slots ----

uint16_t kelEqual(KelObj a, KelObj b) {
  // The same word names the same object, containers included, so no lookup is needed.
  if (a == b) return 1;
  QPDFObjectHandle x = h(a), y = h(b);
  int32_t t = typeOf(x);
  if (t == kKelDictType || t == kKelArrayType || t == kKelStreamType) {
    // Different words of one document never name one container; across
    // documents containers are never equal.
    return 0;
  }
  // If only b is a container, the type check inside sameValue already answers false.
  return sameValue(x, y) ? 1 : 0;
}

int32_t kelGetType(KelObj obj) { return typeOf(h(obj)); }

// Whether the value is a numbered object of the file. An uninitialized handle answers 0 instead of
// being asked further.
uint16_t kelIsIndirect(KelObj obj) {
  QPDFObjectHandle o = h(obj);
  return o.isInitialized() && o.isIndirect() ? 1 : 0;
}

uint16_t kelEnum(KelObj obj, KelObjEnumProc proc, void* clientData) {
  if (!proc) throw Raise{kHostErrNullArgument};
  Doc& d = docOfValue(obj);
  QPDFObjectHandle dict = dictOf(h(obj));
  // Plain copies first: no qpdf object is touched while the plug-in runs.
  // (One copy of the entries, in key order: qpdf's item view copies the key
  // set twice and looks each key up again.)
  std::vector<std::pair<KelObj, KelObj>> entries;
  for (auto& [key, value] : dict.getDictAsMap()) {
    // A null entry counts as absent in PDF, so the plug-in does not see it.
    if (value.isNull()) continue;
    // One name object per key, however often the plug-in walks dictionaries.
    auto [it, fresh] = d.keyNames.emplace(key, kNullObj);
    // emplace put a placeholder under a new key; it is replaced here before anyone reads it. Later
    // walks find the key and reuse its name object.
    if (fresh) it->second = intern(d, QPDFObjectHandle::newName(key));
    entries.emplace_back(it->second, intern(d, value));
  }
  for (const auto& [k, v] : entries) {
    bool more = true;
    // Plain locals, because a lambda cannot capture structured bindings before C++20.
    KelObj key = k, value = v;
    callPlugin([&] { more = proc(key, value, clientData); });
    // 0 tells the caller that the callback stopped the walk; 1 means every entry was shown, which
    // includes an empty dictionary.
    if (!more) return 0;
  }
  return 1;
}

// The null value belongs to no document, so it answers a null pointer before docOfValue is asked.
KelDoc* kelGetDoc(KelObj obj) {
  if (obj.a == 0 && obj.b == 0) return nullptr;
  return kelHandle(docOfValue(obj));
}

KelObj kelNewNull() { return kNullObj; }

KelObj kelNewInteger(KelDoc* doc, bool indirect, int32_t value) {
  return make(doc, indirect, QPDFObjectHandle::newInteger(value));
}

KelObj kelNewFixed(KelDoc* doc, bool indirect, BTFixed value) {
  // Whole numbers stay integers, so they read back exactly either way.
  if (value % 65536 == 0) return make(doc, indirect, QPDFObjectHandle::newInteger(value / 65536));
  // Five decimals are enough to read the same value back: the rounding error is at most 0.000005,
  // which is 0.33 of a 1/65536 step and disappears when fixedFromDouble rounds. The smallest step,
  // 1/65536, is written as 0.00002, times 65536 gives 1.31, and becomes 1 again.
  return make(doc, indirect, QPDFObjectHandle::newReal(value / 65536.0, 5, true));
}

KelObj kelNewBoolean(KelDoc* doc, bool indirect, bool value) {
  return make(doc, indirect, QPDFObjectHandle::newBool(value));
}

KelObj kelNewName(KelDoc* doc, bool indirect, BTAtom name) {
  return make(doc, indirect, QPDFObjectHandle::newName(keyOf(name)));
}

// The length is explicit, so zero bytes inside the string survive. A null pointer is accepted only
// together with length 0.
KelObj kelNewString(KelDoc* doc, bool indirect, const char* bytes, int32_t length) {
  if (length < 0 || (length > 0 && !bytes)) throw Raise{kHostErrBadArgument};
  return make(doc, indirect, QPDFObjectHandle::newString(std::string(bytes ? bytes : "", static_cast<size_t>(length))));
}

// The last argument is ignored, here and in kelNewDict; the container starts empty and grows as
// items are put in.
KelObj kelNewArray(KelDoc* doc, bool indirect, int32_t) {
  return make(doc, indirect, QPDFObjectHandle::newArray());
}

KelObj kelNewDict(KelDoc* doc, bool indirect, int32_t) {
  return make(doc, indirect, QPDFObjectHandle::newDictionary());
}

int32_t vsStmRead(void* buffer, int32_t itemSize, int32_t count, HostStream* stm);

// Builds a stream from everything the source delivers, or from its first length bytes when length
// is not negative. The indirect flag is ignored because a qpdf stream is an indirect object in any
// case. A null source gives an empty stream.
KelObj kelNewStream(KelDoc* doc, bool, HostStream* data, int32_t length, bool, KelObj attributes, KelObj parameters,
                    int32_t) {
  Doc& d = newDocFor(doc);
  PDDoc* pd = pdHandle(d);
  std::string bytes;
  if (data) {
    char buf[4096];
    for (;;) {
      // Checked before each read, so length 0 reads nothing. Reads come in blocks of up to 4096
      // bytes and may overshoot: for length 5000 two full blocks give 8192 bytes, which the resize
      // after the loop cuts to 5000.
      if (length >= 0 && bytes.size() >= static_cast<size_t>(length)) break;
      int32_t n = streamRead(buf, 1, sizeof buf, data);
      if (n <= 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
    if (length >= 0 && bytes.size() > static_cast<size_t>(length)) bytes.resize(static_cast<size_t>(length));
  }
  QPDFObjectHandle s = QPDFObjectHandle::newStream(d.q.get(), bytes);
  QPDFObjectHandle attrs = adopt(pd, attributes);
  if (attrs.isDictionary()) {
    for (auto& [k, v] : attrs.ditems()) {
      // /Length is left out because it has to describe the bytes gathered here, not those of the
      // dictionary the attributes came from.
      if (k != "/Length" && !v.isNull()) s.getDict().replaceKey(k, v);
    }
  }
  QPDFObjectHandle parms = adopt(pd, parameters);
  // Comes after the attributes, so explicit parameters replace a /DecodeParms copied from them.
  if (!parms.isNull()) s.getDict().replaceKey("/DecodeParms", parms);
  touch(d);
  return intern(d, s);
}

// Destroying an indirect object puts null in its place under the same number, so references
// elsewhere in the file now read as null. A direct object is part of its container and is left as
// it is.
void kelDestroy(KelObj obj) {
  if (obj.a == 0 && obj.b == 0) return;
  Doc& d = docOfValue(obj);
  QPDFObjectHandle o = h(obj);
  if (o.isIndirect()) {
    d.q->replaceObject(o.getObjGen(), QPDFObjectHandle::newNull());
    touch(d);
  }
}

int32_t kelIntegerValue(KelObj obj) {
  QPDFObjectHandle o = h(obj);
  if (o.isInteger()) {
    long long v = o.getIntValue();
    // qpdf integers are 64 bits wide; larger values clamp to the 32-bit limits instead of
    // wrapping.
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
  }
  if (o.isReal()) {
    double x = o.getNumericValue();
    // NaN and the two limits are handled before the cast, which is defined only for values that
    // fit. In range the fraction is dropped toward zero: -2.7 gives -2.
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);  // truncates
  }
  throw Raise{kKelErrBadType};
}

BTFixed kelFixedValue(KelObj obj) { return fixedOf(h(obj)); }

// Any type other than boolean answers 0 rather than raising, in keeping with its registration as a
// slot that does not raise.
uint16_t kelBooleanValue(KelObj obj) {
  QPDFObjectHandle o = h(obj);
  return o.isBool() && o.getBoolValue() ? 1 : 0;
}

BTAtom kelNameValue(KelObj obj) {
  QPDFObjectHandle o = h(obj);
  if (!o.isName()) throw Raise{kKelErrBadType};
  return atomOfName(o);
}

// The returned pointer belongs to the object's table entry, not to the caller. The text may
// contain zero bytes, so length is the reliable size.
const char* kelStringValue(KelObj obj, long* length) {
  Doc& d = docOfValue(obj);
  QPDFObjectHandle o = d.objs[obj.b].h;
  if (!o.isString()) throw Raise{kKelErrBadType};
  ObjEntry& e = d.objs[obj.b];
  // Filled on the first call and kept, so repeated calls return the same buffer and pointers
  // handed out earlier stay good as long as the entry keeps it.
  if (!e.bytes) e.bytes = std::make_unique<std::string>(o.getStringValue());
  if (length) *length = static_cast<long>(e.bytes->size());
  return e.bytes->c_str();
}

KelObj kelDictGet(KelObj dict, BTAtom key) {
  Doc& d = docOfValue(dict);
  QPDFObjectHandle o = dictOf(h(dict));
  // qpdf answers a null object for a missing key, so absence shows up as null and not as an error.
  return intern(d, o.getKey(keyOf(key)));
}

void kelDictPut(KelObj dict, BTAtom key, KelObj value) {
  Doc* d = nullptr;
  QPDFObjectHandle o = writableDict(dict, &d);
  std::string k = keyOf(key);
  QPDFObjectHandle v = adopt(pdHandle(*d), value);
  // Storing null is the same as removing the key, since PDF treats the two alike.
  if (v.isNull()) {
    o.removeKey(k);
  } else {
    o.replaceKey(k, v);
  }
  touch(*d);
}

void kelDictRemove(KelObj dict, BTAtom key) {
  Doc* d = nullptr;
  QPDFObjectHandle o = writableDict(dict, &d);
  o.removeKey(keyOf(key));
  touch(*d);
}

uint16_t kelDictKnown(KelObj dict, BTAtom key) {
  QPDFObjectHandle o = dictOf(h(dict));
  return o.hasKey(keyOf(key)) ? 1 : 0;
}

// Reading outside the array gives null, while kelArrayPut and kelArrayRemoveAt raise for the same
// index.
KelObj kelArrayGet(KelObj array, int32_t index) {
  Doc& d = docOfValue(array);
  QPDFObjectHandle a = arrayOf(array);
  if (index < 0 || index >= a.getArrayNItems()) return kNullObj;
  return intern(d, a.getArrayItem(index));
}

void kelArrayPut(KelObj array, int32_t index, KelObj value) {
  Doc& d = docOfValue(array);
  QPDFObjectHandle a = arrayOf(array);
  if (index < 0 || index >= a.getArrayNItems()) throw Raise{kKelErrRange};
  a.setArrayItem(index, adopt(pdHandle(d), value));
  touch(d);
}

void kelArrayInsert(KelObj array, int32_t index, KelObj value) {
  Doc& d = docOfValue(array);
  QPDFObjectHandle a = arrayOf(array);
  // Here index may equal the length, which means append: an array of 3 takes 0 to 3.
  if (index < 0 || index > a.getArrayNItems()) throw Raise{kKelErrRange};
  QPDFObjectHandle v = adopt(pdHandle(d), value);
  if (index == a.getArrayNItems()) {
    a.appendItem(v);
  } else {
    a.insertItem(index, v);
  }
  touch(d);
}

// Removes the first item equal to value, by the rules of sameValue: taking 1 out of [1 2 1] leaves
// [2 1]. No match changes nothing and is no error.
void kelArrayRemove(KelObj array, KelObj value) {
  Doc& d = docOfValue(array);
  QPDFObjectHandle a = arrayOf(array);
  QPDFObjectHandle v = h(value);
  int n = a.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    if (sameValue(a.getArrayItem(i), v)) {
      a.eraseItem(i);
      touch(d);
      // Must stop here: after the erase, n and the positions that follow no longer fit the array.
      return;
    }
  }
}

int32_t kelArrayLength(KelObj array) { return arrayOf(array).getArrayNItems(); }

QPDFObjectHandle streamOf(KelObj obj) {
  QPDFObjectHandle s = h(obj);
  if (!s.isStream()) throw Raise{kKelErrBadType};
  return s;
}

// Trusts /Length when it is a non-negative integer that fits 32 bits. Otherwise it counts the raw,
// still encoded bytes, capped at the 32-bit maximum.
int32_t kelStreamLength(KelObj stream) {
  QPDFObjectHandle s = streamOf(stream);
  QPDFObjectHandle len = s.getDict().getKey("/Length");
  if (len.isInteger() && len.getIntValue() >= 0 && len.getIntValue() <= std::numeric_limits<int32_t>::max()) {
    return static_cast<int32_t>(len.getIntValue());
  }
  std::shared_ptr<Buffer> raw = s.getRawStreamData();
  return static_cast<int32_t>(std::min<size_t>(raw->getSize(), std::numeric_limits<int32_t>::max()));
}

KelObj kelStreamDict(KelObj stream) {
  Doc& d = docOfValue(stream);
  return intern(d, streamOf(stream).getDict());
}

// Mode 0 gives the bytes as stored in the file, every other mode the decoded ones. Data that
// cannot be had either way raises kKelErrDamaged, so no qpdf exception from the raw read gets out.
// The bytes are moved into the new read stream, which therefore does not depend on the PDF stream
// afterwards.
HostStream* kelStreamOpen(KelObj stream, int32_t mode) {
  QPDFObjectHandle s = streamOf(stream);
  std::string data;
  if (mode == 0) {
    std::shared_ptr<Buffer> raw;
    try {
      raw = s.getRawStreamData();
    } catch (const std::exception&) {
      throw Raise{kKelErrDamaged};
    }
    data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  } else if (!decodedData(s, &data)) {
    throw Raise{kKelErrDamaged};
  }
  return openReadStream(std::move(data));
}

KelObj kelDocGetRoot(KelDoc* doc) {
  Doc& d = docRef(doc);
  return intern(d, d.q->getRoot());
}

KelObj kelDocGetInfo(KelDoc* doc) {
  Doc& d = docRef(doc);
  return intern(d, d.q->getTrailer().getKey("/Info"));
}

void kelDocClose(KelDoc* doc) { close(pdHandle(docRef(doc))); }

KelDoc* kelDocNew(uint32_t) { return kelDoc(newScratch()); }

// Changes just the modified bit in the document's flags and leaves the others alone.
void kelDocSetDirty(KelDoc* doc, bool dirty) {
  Doc& d = docRef(doc);
  if (dirty) {
    d.flags |= kPDDocModified;
  } else {
    d.flags &= ~kPDDocModified;
  }
}

// End-of-file marks of the file, last revision first.
void kelDocEnumEOFs(KelDoc* doc, KelDocEOFProc proc, void* clientData) {
  if (!proc) throw Raise{kHostErrNullArgument};
  Doc& d = docRef(doc);
  // Positions are gathered before the first callback, so the walk no longer needs the document's
  // bytes while the plug-in runs.
  std::vector<int32_t> marks;
  const std::string& b = d.bytes;
  for (size_t p = b.find("%%EOF"); p != std::string::npos; p = b.find("%%EOF", p + 5)) {
    // Offsets are reported as 32-bit numbers, so the search ends at the first mark beyond that
    // range.
    if (p > static_cast<size_t>(std::numeric_limits<int32_t>::max())) break;
    marks.push_back(static_cast<int32_t>(p));
  }
  // The search ran forward, so walking backward gives the newest revision first: marks at 900 and
  // 2400 are reported as 2400, then 900.
  for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
    bool more = true;
    int32_t pos = *it;
    callPlugin([&] { more = proc(pos, clientData); });
    if (!more) return;
  }
}

// The flag is accepted and ignored; only the type of the value is checked.
void kelStringSetFlag(KelObj string, bool) {
  if (!h(string).isString()) throw Raise{kKelErrBadType};
}

void kelArrayRemoveAt(KelObj array, int32_t index) {
  Doc& d = docOfValue(array);
  QPDFObjectHandle a = arrayOf(array);
  if (index < 0 || index >= a.getArrayNItems()) throw Raise{kKelErrRange};
  a.eraseItem(index);
  touch(d);
}

// Unlike kelStringValue, this hands the caller a block of its own from host::alloc.
char* kelStringCopy(KelObj string, long* length) {
  QPDFObjectHandle o = h(string);
  if (!o.isString()) throw Raise{kKelErrBadType};
  std::string v = o.getStringValue();
  char* out = static_cast<char*>(host::alloc(v.size() + 2));
  if (!out) throw Raise{kHostErrNoMemory};
  if (!v.empty()) std::memcpy(out, v.data(), v.size());
  // Two zero bytes end the copy, so it is terminated whether read as 8-bit or as 16-bit text. They
  // are not counted in length.
  out[v.size()] = 0;
  out[v.size() + 1] = 0;
  if (length) *length = static_cast<long>(v.size());
  return out;
}

// "Revert" leaves the value as it is: nothing here keeps an older state of an
// object to go back to. A stale value is refused like in every object slot.
void ctKelObjRevert(KelObj* obj) {
  if (!obj) throw Raise{kHostErrNullArgument};
  h(*obj);
}

// ---- read streams ----

HostStream* vsStmOpenMemory(const char* buffer, int32_t size) {
  if (size < 0 || (size > 0 && !buffer)) throw Raise{kHostErrBadArgument};
  return openMemoryStream(buffer, static_cast<size_t>(size));
}

int32_t vsStmRead(void* buffer, int32_t itemSize, int32_t count, HostStream* stm) {
  return streamRead(buffer, itemSize, count, stm);
}

// Closing a null stream does nothing.
void vsStmClose(HostStream* stm) {
  if (stm) streamClose(stm);
}

// Binds each selector to its function. A function that can throw Raise belongs under HOST_SLOT;
// the NORAISE form is used for kelNewNull and kelBooleanValue.
void registerKelSlots() {
  HOST_SLOT(KelObjEqual, kelEqual);
  HOST_SLOT(KelObjGetType, kelGetType);
  HOST_SLOT(KelObjIsIndirect, kelIsIndirect);
  HOST_SLOT(KelObjEnum, kelEnum);
  HOST_SLOT(KelObjGetDoc, kelGetDoc);
  HOST_SLOT_NORAISE(KelNewNull, kelNewNull);
  HOST_SLOT(KelNewInteger, kelNewInteger);
  HOST_SLOT(KelNewFixed, kelNewFixed);
  HOST_SLOT(KelNewBoolean, kelNewBoolean);
  HOST_SLOT(KelNewName, kelNewName);
  HOST_SLOT(KelNewString, kelNewString);
  HOST_SLOT(KelNewArray, kelNewArray);
  HOST_SLOT(KelNewDict, kelNewDict);
  HOST_SLOT(KelNewStream, kelNewStream);
  HOST_SLOT(KelObjDestroy, kelDestroy);
  HOST_SLOT(KelIntegerValue, kelIntegerValue);
  HOST_SLOT(KelFixedValue, kelFixedValue);
  HOST_SLOT_NORAISE(KelBooleanValue, kelBooleanValue);
  HOST_SLOT(KelNameValue, kelNameValue);
  HOST_SLOT(KelStringValue, kelStringValue);
  HOST_SLOT(KelDictGet, kelDictGet);
  HOST_SLOT(KelDictPut, kelDictPut);
  HOST_SLOT(KelDictRemove, kelDictRemove);
  HOST_SLOT(KelDictKnown, kelDictKnown);
  HOST_SLOT(KelArrayGet, kelArrayGet);
  HOST_SLOT(KelArrayPut, kelArrayPut);
  HOST_SLOT(KelArrayInsert, kelArrayInsert);
  HOST_SLOT(KelArrayRemove, kelArrayRemove);
  HOST_SLOT(KelArrayLength, kelArrayLength);
  HOST_SLOT(KelStreamLength, kelStreamLength);
  HOST_SLOT(KelStreamDict, kelStreamDict);
  HOST_SLOT(KelStreamOpen, kelStreamOpen);
  HOST_SLOT(KelDocGetRoot, kelDocGetRoot);
  HOST_SLOT(KelDocGetInfo, kelDocGetInfo);
  HOST_SLOT(KelDocClose, kelDocClose);
  HOST_SLOT(KelDocNew, kelDocNew);
  HOST_SLOT(KelDocSetDirty, kelDocSetDirty);
  HOST_SLOT(KelDocEnumEOFs, kelDocEnumEOFs);
  HOST_SLOT(KelStringSetFlag, kelStringSetFlag);
  HOST_SLOT(KelArrayRemoveAt, kelArrayRemoveAt);
  HOST_SLOT(KelStringCopy, kelStringCopy);
  HOST_SLOT(CTKelObjRevert, ctKelObjRevert);
  HOST_SLOT(VSStmOpenMemory, vsStmOpenMemory);
  HOST_SLOT(VSStmRead, vsStmRead);
  HOST_SLOT(VSStmClose, vsStmClose);
}

}  // namespace

// resetDocs is passed with this area; the other slot areas over the same documents pass nullptr.
HOST_AREA("docs-kel", registerKelSlots, resetDocs);

}  // namespace docs
}  // namespace host
