// Small framed readers of PDF objects used by the object model. Each runs its
// host call in a frame of its own; a raise leaves as btraise_error.
#pragma once

#include "foundation/CErr.h"
#include "hft/Kel.h"

inline KelObj kelNull() { return KelNewNull(); }

inline int32_t kelType_THROW(KelObj obj) {
  int32_t t = 0;
  hostThrowing([&] { t = KelObjGetType(obj); });
  return t;
}
inline int32_t kelType_SAFE(KelObj obj) {
  int32_t t = 0;
  if (!inHostFrame([&] { t = KelObjGetType(obj); })) return 0;
  return t;
}
inline KelObj kelDictGet_THROW(KelObj dict, BTAtom key) {
  KelObj v = {0, 0};
  hostThrowing([&] { v = KelDictGet(dict, key); });
  return v;
}
// True only for the answer 1.
inline bool kelDictGetIfKnown_THROW(KelObj dict, BTAtom key) {
  uint16_t known = 0;
  hostThrowing([&] { known = KelDictKnown(dict, key); });
  return known == 1;
}
inline BTAtom kelName_THROW(KelObj name) {
  BTAtom a = kNullAtom;
  hostThrowing([&] { a = KelNameValue(name); });
  return a;
}
inline int32_t kelArrayLength_THROW(KelObj arr) {
  int32_t n = 0;
  hostThrowing([&] { n = KelArrayLength(arr); });
  return n;
}
inline KelObj kelArrayGet_THROW(KelObj arr, int32_t i) {
  KelObj v = {0, 0};
  hostThrowing([&] { v = KelArrayGet(arr, i); });
  return v;
}
