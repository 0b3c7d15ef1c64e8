// The DOM exception and the map from its codes to the host error codes that
// were registered for them at start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "dom/QormCommon.h"
#include "foundation/CErr.h"

typedef int32_t _t_EXCEPTION_CODE;

// DOM code -> host error code, in host memory.
struct QormDomCodeMap : public CmiAlloc,
                        public std::map<_t_EXCEPTION_CODE, HostErrorCode, std::less<_t_EXCEPTION_CODE>,
                                        CmiAllocator<std::pair<const _t_EXCEPTION_CODE, HostErrorCode>>> {};

class QORMException : public CErr {
 public:
  explicit QORMException(_t_EXCEPTION_CODE code);
  QORMException(const QORMException& other);
  virtual ~QORMException();

  virtual _t_EXCEPTION_CODE getCode() const { return m_code; }
  virtual void setCode(_t_EXCEPTION_CODE code) { m_code = code; }

  // Filled by RegisterExceptionStrings; null until the "Qorm" server is set up.
  static QormDomCodeMap* m_pBTcodes;

 private:
  _t_EXCEPTION_CODE m_code = 0;
};

extern QormDomCodeMap* gpBTErrLookup;

// The registered host code of a DOM code; false when the map is missing or
// lacks the code (a code of 0 never counts as registered).
bool QormLookupHostCode(_t_EXCEPTION_CODE domCode, HostErrorCode* hostCode);
