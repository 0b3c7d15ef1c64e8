// Error classes. Inside the plug-in failures travel as these exceptions; at the
// exported entry points they become host raises again.
#pragma once

#include "foundation/HostFrame.h"
#include "foundation/miMemory.h"
#include "foundation/miZStrings.h"

class CErr : public CmiAlloc {
 public:
  CErr(StrIDS errorId, StrIDS contextId = 0, PDDoc* doc = nullptr)
      : m_errorId(errorId), m_contextId(contextId), m_doc(doc) {}
  CErr(const CErr&) = default;
  CErr& operator=(const CErr&) = delete;

  StrIDS errorId() const { return m_errorId; }
  StrIDS contextId() const { return m_contextId; }
  void setContextId(StrIDS id) { m_contextId = id; }
  PDDoc* doc() const { return m_doc; }

  virtual HostErrorCode getErrorCode() const { return 0; }

 protected:
  int32_t m_errorId = 0;
  int32_t m_contextId = 0;
  PDDoc* m_doc = nullptr;
};

// A host raise caught by a plug-in frame, thrown on with the host's code.
class btraise_error : public CErr {
 public:
  explicit btraise_error(HostErrorCode code) : CErr(IDS_ErrBTRaise), m_code(code) {}
  HostErrorCode getErrorCode() const override { return m_code; }
  HostErrorCode code() const { return m_code; }

 private:
  HostErrorCode m_code = 0;
};

class general_error : public CErr {
 public:
  explicit general_error(StrIDS errorId, StrIDS contextId = 0, PDDoc* doc = nullptr)
      : CErr(errorId, contextId, doc) {}
};

// The `_THROW` contract: runs body in a host frame; a raise becomes btraise_error.
template <class F>
void hostThrowing(F&& body) {
  HostErrorCode code = 0;
  if (!inHostFrame(static_cast<F&&>(body), &code)) throw btraise_error(code);
}
