// Conversion of the model's failures at its borders with the host.
#pragma once

#include "dom/QormCommon.h"
#include "foundation/CErr.h"

// The host error registered for a DOM code; 0 when none is.
HostErrorCode QormDomHostCode(int32_t domCode);

// Classifies the exception being handled (call inside a catch block only):
// the host code for btraise_error and for the DOM exception, 0 for others.
HostErrorCode QormCurrentExceptionHostCode();

// Runs body as an enumeration procedure must: a btraise_error or DOM
// exception leaves as a host raise, made after the handler has been left so
// that no handled exception is jumped over. Other exceptions are swallowed,
// or raised as `otherCode` when that is not 0.
template <class F>
void QormRaiseOnFailure(F&& body, HostErrorCode otherCode = 0) {
  HostErrorCode code = 0;
  try {
    body();
  } catch (...) {
    code = QormCurrentExceptionHostCode();
    if (!code) code = otherCode;
  }
  if (code) hostRaise(code);
}
