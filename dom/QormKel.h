// Small readers of PDF objects used by the object model, over the object
// wrappers: each runs its host call in a frame of its own; a raise leaves as
// btraise_error.
#pragma once

#include "foundation/CKelObj.h"

inline KelObj kelNull() { return KelNullObject(); }

inline int32_t kelType_THROW(KelObj obj) { return CKelObj(obj).getType(); }
inline int32_t kelType_SAFE(KelObj obj) {
  int32_t t = 0;
  if (!inHostFrame([&] { t = KelObjGetType(obj); })) return 0;
  return t;
}
inline KelObj kelDictGet_THROW(KelObj dict, BTAtom key) { return CKelDict(dict).get(key); }
// True only for the answer 1.
inline bool kelDictGetIfKnown_THROW(KelObj dict, BTAtom key) { return CKelDict(dict).known(key); }
inline BTAtom kelName_THROW(KelObj name) { return CKelName(name).value(); }
inline int32_t kelArrayLength_THROW(KelObj arr) { return CKelArray(arr).size(); }
inline KelObj kelArrayGet_THROW(KelObj arr, int32_t i) { return CKelArray(arr).get(i); }
