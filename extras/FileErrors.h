// The error classes that carry a path: a file failure of the library's own,
// and a host raise met while working on a file.
#pragma once

#include "extras/CBTPathName.h"
#include "foundation/CErr.h"

class file_error : public CErr {
 public:
  file_error(StrIDS errorId, const CBTPathName& path, int32_t code);
  HostErrorCode getErrorCode() const override { return m_code; }
  // The id's text, the separator, "File: " (key 33) and the path's text.
  BTText* getErrorNewBTText(errorStringType type) override;
  const CBTPathName& path() const { return m_path; }

 private:
  CBTPathName m_path;
  int32_t m_code = 0;
};

class btfileraise_error : public CErr {
 public:
  btfileraise_error(HostErrorCode code, const CBTPathName& path, StrIDS errorId = IDS_ErrFile);
  HostErrorCode getErrorCode() const override { return m_code; }
  // The host's message for the code (key 30 when it has none), key 28, the
  // separator, key 33 and the path's text.
  BTText* getErrorNewBTText(errorStringType type) override;
  const CBTPathName& path() const { return m_path; }

 private:
  HostErrorCode m_code = 0;
  CBTPathName m_path;
};
