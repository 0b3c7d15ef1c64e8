// The host's PDF object layer: typed 8-byte object values, dictionaries,
// arrays, strings, streams and the low-level documents that hold them.
//
// Every object the host hands out is resolved (never an indirect reference)
// and canonical: one underlying object always gives the same two words, by
// whatever road it was reached. The null object is {0, 0}. 16-bit answers are
// read from the low 16 bits. Object values of a closed document are stale:
// every call on one raises kKelErrStale.
#pragma once

#include "../HFT.h"

// Codes the object layer raises: kKelErr* in HostErrors.h.

// Details of this host:
// - KelObjEqual: one underlying object for containers, equal values for
//   scalars (numbers of one type, names, string bytes, booleans, null).
// - KelObjGetDoc answers null for the null object. KelNewNull, KelBooleanValue
//   (0 for anything but true) never raise.
// - KelIntegerValue truncates a real; KelFixedValue takes integers and reals,
//   rounds and saturates at +-0x7FFFFFFF. Out-of-range array reads answer the
//   null object; an absent key reads as the null object; putting the null
//   object removes the key. A direct value of another document is copied on
//   a put; an indirect one raises kKelErrForeign.
// - KelStreamOpen: mode 0 the raw data, any other mode the decoded data
//   (every filter the host knows); KelStreamLength: /Length, else the raw size.
// - KelNewStream reads data to its end (length >= 0: at most length bytes);
//   the attributes' entries but /Length make its dictionary, parameters its
//   /DecodeParms; the data is stored as given.
// - KelDocNew makes a scratch document (flags ignored); KelDocClose closes
//   the document with its PDDoc; KelDocEnumEOFs reports the "%%EOF" marks of
//   the file's bytes; KelObjDestroy turns an indirect object into null;
//   KelStringSetFlag changes nothing.

// Object type codes of KelObjGetType.
enum : int32_t {
  kKelNullType = 0,
  kKelIntegerType = 1,
  kKelFixedType = 2,
  kKelBooleanType = 3,
  kKelNameType = 4,
  kKelStringType = 5,
  kKelDictType = 6,
  kKelArrayType = 7,
  kKelStreamType = 8,
};

// Called once per dictionary entry; answering false stops the walk. It may
// raise: the raise reaches the caller's frame around KelObjEnum.
typedef bool (*KelObjEnumProc)(KelObj key, KelObj value, void* clientData);
// Called once per end-of-file mark, last revision first.
typedef bool (*KelDocEOFProc)(int32_t position, void* clientData);

#define QORM_KEL_SLOTS(X)                                                                          \
  X(Kel, 1, KelObjEqual, uint16_t, (KelObj a, KelObj b), (a, b))                                    \
  X(Kel, 2, KelObjGetType, int32_t, (KelObj obj), (obj))                                            \
  X(Kel, 3, KelObjIsIndirect, uint16_t, (KelObj obj), (obj))                                        \
  X(Kel, 4, KelObjEnum, uint16_t, (KelObj obj, KelObjEnumProc proc, void* clientData),              \
    (obj, proc, clientData))                                                                        \
  X(Kel, 5, KelObjGetDoc, KelDoc*, (KelObj obj), (obj))                                             \
  X(Kel, 6, KelNewNull, KelObj, (), ())                                                             \
  X(Kel, 7, KelNewInteger, KelObj, (KelDoc * doc, bool indirect, int32_t value),                    \
    (doc, indirect, value))                                                                         \
  X(Kel, 8, KelNewFixed, KelObj, (KelDoc * doc, bool indirect, BTFixed value), (doc, indirect, value)) \
  X(Kel, 9, KelNewBoolean, KelObj, (KelDoc * doc, bool indirect, bool value), (doc, indirect, value)) \
  X(Kel, 10, KelNewName, KelObj, (KelDoc * doc, bool indirect, BTAtom name), (doc, indirect, name)) \
  X(Kel, 11, KelNewString, KelObj, (KelDoc * doc, bool indirect, const char* bytes, int32_t length), \
    (doc, indirect, bytes, length))                                                                 \
  X(Kel, 12, KelNewArray, KelObj, (KelDoc * doc, bool indirect, int32_t count), (doc, indirect, count)) \
  X(Kel, 13, KelNewDict, KelObj, (KelDoc * doc, bool indirect, int32_t count), (doc, indirect, count)) \
  X(Kel, 14, KelNewStream, KelObj,                                                                  \
    (KelDoc * doc, bool indirect, HostStream* data, int32_t length, bool encoded, KelObj attributes, \
     KelObj parameters, int32_t encodedLength),                                                     \
    (doc, indirect, data, length, encoded, attributes, parameters, encodedLength))                  \
  X(Kel, 15, KelObjDestroy, void, (KelObj obj), (obj))                                              \
  X(Kel, 16, KelIntegerValue, int32_t, (KelObj obj), (obj))                                         \
  X(Kel, 17, KelFixedValue, BTFixed, (KelObj obj), (obj))                                           \
  X(Kel, 18, KelBooleanValue, uint16_t, (KelObj obj), (obj))                                        \
  X(Kel, 19, KelNameValue, BTAtom, (KelObj obj), (obj))                                             \
  X(Kel, 20, KelStringValue, const char*, (KelObj obj, long* length), (obj, length))                \
  X(Kel, 21, KelDictGet, KelObj, (KelObj dict, BTAtom key), (dict, key))                            \
  X(Kel, 22, KelDictPut, void, (KelObj dict, BTAtom key, KelObj value), (dict, key, value))         \
  X(Kel, 23, KelDictRemove, void, (KelObj dict, BTAtom key), (dict, key))                           \
  X(Kel, 24, KelDictKnown, uint16_t, (KelObj dict, BTAtom key), (dict, key))                        \
  X(Kel, 25, KelArrayGet, KelObj, (KelObj array, int32_t index), (array, index))                    \
  X(Kel, 26, KelArrayPut, void, (KelObj array, int32_t index, KelObj value), (array, index, value)) \
  X(Kel, 27, KelArrayInsert, void, (KelObj array, int32_t index, KelObj value), (array, index, value)) \
  X(Kel, 28, KelArrayRemove, void, (KelObj array, KelObj value), (array, value))                    \
  X(Kel, 29, KelArrayLength, int32_t, (KelObj array), (array))                                      \
  X(Kel, 30, KelStreamLength, int32_t, (KelObj stream), (stream))                                   \
  X(Kel, 31, KelStreamDict, KelObj, (KelObj stream), (stream))                                      \
  X(Kel, 32, KelStreamOpen, HostStream*, (KelObj stream, int32_t mode), (stream, mode))             \
  X(Kel, 34, KelDocGetRoot, KelObj, (KelDoc * doc), (doc))                                          \
  X(Kel, 35, KelDocGetInfo, KelObj, (KelDoc * doc), (doc))                                          \
  X(Kel, 39, KelDocClose, void, (KelDoc * doc), (doc))                                              \
  X(Kel, 40, KelDocNew, KelDoc*, (uint32_t flags), (flags))                                         \
  X(Kel, 42, KelDocSetDirty, void, (KelDoc * doc, bool dirty), (doc, dirty))                        \
  X(Kel, 47, KelDocEnumEOFs, void, (KelDoc * doc, KelDocEOFProc proc, void* clientData),           \
    (doc, proc, clientData))                                                                        \
  X(Kel, 48, KelStringSetFlag, void, (KelObj string, bool flag), (string, flag))                    \
  X(Kel, 52, KelArrayRemoveAt, void, (KelObj array, int32_t index), (array, index))                 \
  X(Kel, 57, KelStringCopy, char*, (KelObj string, long* length), (string, length))

QORM_DECLARE_SLOTS(QORM_KEL_SLOTS)
