// Error classes. Inside the plug-in failures travel as these exceptions; at the
// exported entry points they become host raises again.
//
// Three number spaces stay apart: string key ids (the error and context ids
// below), host error codes (carried by btraise_error) and DOM exception codes
// (carried by QORMException).
#pragma once

#include <cstdint>

#include "foundation/CBTText.h"
#include "foundation/CPDDoc.h"
#include "foundation/HostFrame.h"
#include "foundation/miMemory.h"
#include "foundation/miZStrings.h"

class CErr : public CmiAlloc {
 public:
  // How the parts of a composed text are separated.
  enum errorStringType {
    kErrStringNewLines = 0,  // "\n"
    kErrStringSpaces = 1     // " " (and every other value)
  };

  CErr(StrIDS errorId, StrIDS contextId = 0, PDDoc* doc = nullptr);
  // Deep: the copy owns a duplicate of the composed text.
  CErr(const CErr& other);
  // Assigning would leave two errors destroying one host text.
  CErr& operator=(const CErr&) = delete;
  ~CErr();

  virtual void alert();
  virtual void alert(const CPDDoc& doc);
  virtual void alert(const CHXDoc& doc);
  virtual void alert(const char* text);
  // A new host text the caller owns; null on any failure (never throws).
  virtual BTText* getErrorNewBTText(errorStringType type);
  virtual HostErrorCode getErrorCode() const;

  // Replaces the full text: the context's text and a separator when there is a
  // context, then the class's own text.
  void createFullErrorText(errorStringType type);
  // The full text as bytes of the user-interface encoding, owned by the error;
  // "CErr::getFullErrorString error" on any failure.
  const char* getFullErrorString(errorStringType type);
  // The full text handed to the caller; null on failure.
  BTText* detachFullErrorBTText(errorStringType type);

  StrIDS errorId() const { return static_cast<StrIDS>(m_errorId); }
  StrIDS contextId() const { return static_cast<StrIDS>(m_contextId); }
  void setContextId(StrIDS id) { m_contextId = id; }
  PDDoc* doc() const { return m_doc.get(); }
  HXDoc* viewerDoc() const { return m_hxDoc.get(); }

 protected:
  // The text of a string key as a new host text (empty for ids of 0 or below).
  static BTText* newKeyText(int32_t id);
  // The viewer document alerts of this error show on.
  CHXDoc alertViewerDoc() const;

  int32_t m_errorId = 0;
  int32_t m_contextId = 0;
  CPDDoc m_doc;
  CBTText m_fullText;
  CHXDoc m_hxDoc;
};

// A host raise caught by a plug-in frame, thrown on with the host's code.
class btraise_error : public CErr {
 public:
  explicit btraise_error(HostErrorCode code);
  HostErrorCode getErrorCode() const override { return m_code; }
  HostErrorCode code() const { return m_code; }
  // The id's text, the separator, then the host's message for the code.
  BTText* getErrorNewBTText(errorStringType type) override;

 private:
  HostErrorCode m_code = 0;
};

class general_error : public CErr {
 public:
  explicit general_error(StrIDS errorId, StrIDS contextId = 0, PDDoc* doc = nullptr);
  general_error(StrIDS errorId, const CBTText& detail, StrIDS contextId = 0, PDDoc* doc = nullptr);
  general_error(const general_error& other);
  // The id's text, then the detail text.
  BTText* getErrorNewBTText(errorStringType type) override;
  const CBTText& detail() const { return m_detail; }

 private:
  CBTText m_detail;
};

class internal_error : public CErr {
 public:
  internal_error(int32_t line, const char* file, PDDoc* doc = nullptr, StrIDS contextId = 0);
  // The text of IDS_ErrInternal, the separator, then "(file Line n)".
  BTText* getErrorNewBTText(errorStringType type) override;
  int32_t line() const { return m_line; }
  const char* file() const { return m_file; }

 private:
  int32_t m_line = 0;
  const char* m_file = nullptr;
};

// Pieces of composed error texts.
namespace cerr_text {
void appendBytes(CBTText& to, const char* bytes);
const char* separatorOf(CErr::errorStringType type);
// Appends the host's message for the code; false when the host has none.
bool appendHostMessage(CBTText& to, HostErrorCode code);
}  // namespace cerr_text

// The `_THROW` contract: runs body in a host frame; a raise becomes
// btraise_error, thrown only after the frame is popped.
inline void throwIfRaised(bool completed, HostErrorCode code) {
  if (!completed) throw btraise_error(code);
}
template <class F>
void hostThrowing(F&& body) {
  HostErrorCode code = 0;
  bool completed = inHostFrame(static_cast<F&&>(body), &code);
  throwIfRaised(completed, code);
}

// Handlers for code that catches everything; each must be called while an
// exception is being handled.
void CErr_ConvertAllExceptions(int32_t line, const char* file, PDDoc* doc);
void CErr_ConvertKnownExceptions(int32_t line, const char* file, PDDoc* doc);
void CErr_HandleAllExceptions(int32_t line, const char* file, PDDoc* doc);
void CErr_HandleKnownExceptions(int32_t line, const char* file, PDDoc* doc);
void CErr_HandleAllExceptionsInContext(StrIDS context, int32_t line, const char* file);
void CErr_HandleKnownExceptionsInContext(StrIDS context, int32_t line, const char* file);
void CErr_SetContextAndRethrow(StrIDS context, int32_t line, const char* file);
