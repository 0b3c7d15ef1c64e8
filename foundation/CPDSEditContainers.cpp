// Marked-content containers: reading and setting a container's MCID, and
// checking it against the parent tree.
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/CPDSEditUtil.h"
#include "foundation/miAtoms.h"
#include "hft/Kel.h"

void PDSMCGetMCIDObj_RAISE(PDEContainer* container, KelObj* out) {
  KelObj dict = KelNewNull();
  // Zero means no property dictionary. Writing null then gives readMCID something to test,
  // whatever out held before.
  if (PDEContainerGetDict(container, &dict, nullptr) != 0) {
    *out = KelDictGet(dict, MCID_K);
  } else {
    *out = KelNewNull();
  }
}

namespace {
// Inside the caller's frame: the MCID, or -1.
int32_t readMCID(PDEContainer* container) {
  KelObj obj = KelNewNull();
  PDSMCGetMCIDObj_RAISE(container, &obj);
  // The type test comes first, so a missing MCID or one of another type gives -1 and is not read
  // as a number.
  if (KelObjGetType(obj) == kKelInteger) return KelIntegerValue(obj);
  return -1;
}
}  // namespace

int32_t PDSMCGetMCID_SAFE(PDEContainer* container) {
  int32_t result = -1;
  HostErrorCode code = 0;
  if (!inHostFrame([&] { result = readMCID(container); }, &code)) return -1;
  return result;
}

int32_t PDSMCGetMCID_THROW(PDEContainer* container) {
  int32_t result = -1;
  hostThrowing([&] { result = readMCID(container); });
  return result;
}

int32_t PDSMCSetMCID_THROW(PDEContainer* container, int32_t mcid, CKelDoc* kelDoc) {
  const int32_t previous = PDSMCGetMCID_THROW(container);
  // Without a document nothing can be created, so the call just reads the current MCID.
  if (!kelDoc) return previous;
  CKelInteger value = kelDoc->newInteger(mcid, false);
  KelObj dictObj = KelNewNull();
  CKelDict dict;
  if (PDEContainerGetDict_THROW(container, &dictObj, nullptr) != 0) {
    dict = CKelDict(dictObj);
  } else {
    dict = kelDoc->newDict(1, false);
    // The plain handle is taken before the frame starts, which leaves just the host call inside
    // it.
    const KelObj made = dict;
    hostThrowing([&] { PDEContainerSetDict(container, made, 1); });
  }
  dict.put(MCID_K, value);
  return previous;
}

bool PDSMCIsValid_THROW(const KelObj& streamObj, PDEContainer* container) {
  const int32_t mcid = PDSMCGetMCID_THROW(container);
  // An MCID of -1 fails at once. Otherwise the entry can overturn the result when it is an array:
  // with MCID 3, item 3 must be a dictionary.
  bool valid = mcid != -1;
  if (valid) {
    hostThrowing([&] {
      const KelObj entry = GetParentTreeEntryForContainer_RAISE(streamObj, StructParents_K);
      if (KelObjGetType(entry) == kKelArray) valid = KelObjGetType(KelArrayGet(entry, mcid)) == kKelDict;
    });
  }
  return valid;
}
