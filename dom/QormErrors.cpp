#include "dom/QormErrors.h"

#include "dom/QormException.h"

HostErrorCode QormDomHostCode(int32_t domCode) {
  HostErrorCode code = 0;
  // A DOM code nobody registered is no host error: reporting it as one would
  // hand the client a made-up code.
  if (QormLookupHostCode(domCode, &code)) return code;
  return 0;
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
