/*
 * Gives DOM failures a C++ exception form and finds the host code registered for each in one
 * shared map.
 */
#include "dom/QormException.h"

QormDomCodeMap* QORMException::m_pBTcodes = nullptr;
QormDomCodeMap* gpBTErrLookup = nullptr;

QORMException::QORMException(_t_EXCEPTION_CODE code) : CErr(IDS_ErrFail), m_code(code) {}

QORMException::QORMException(const QORMException& other) : CErr(other), m_code(other.m_code) {}

QORMException::~QORMException() = default;

bool QormLookupHostCode(_t_EXCEPTION_CODE domCode, HostErrorCode* hostCode) {
  const QormDomCodeMap* map = QORMException::m_pBTcodes;
  if (!map) return false;
  auto it = map->find(domCode);
  // find, unlike operator[], adds no entry for an unknown code.
  if (it == map->end() || it->second == 0) return false;
  if (hostCode) *hostCode = it->second;
  return true;
}

void QormThrow(int32_t code) { throw QORMException(code); }
