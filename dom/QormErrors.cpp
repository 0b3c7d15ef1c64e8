#include "dom/QormErrors.h"

#include "dom/QormException.h"

HostErrorCode QormDomHostCode(int32_t domCode) {
  HostErrorCode code = 0;
  if (QormLookupHostCode(domCode, &code)) return code;
  return domCode;
}

HostErrorCode QormCurrentExceptionHostCode() {
  try {
    throw;
  } catch (const btraise_error& e) {
    return e.code();
  } catch (const QORMException& e) {
    return QormDomHostCode(e.getCode());
  } catch (...) {
    return 0;
  }
}
