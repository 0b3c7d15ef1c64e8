/*
 * Builds the message of a failure and shows it or passes it on as a C++ exception. The full text
 * is an optional context message followed by the error's own part, which each derived error
 * composes in getErrorNewBTText and hands over as a new host text. Those builders return null on
 * failure, and the callers skip it or fall back to fixed bytes. The handler functions at the end
 * work on the exception being handled, so they belong inside a catch block: they first turn it
 * into a CErr or let it pass, then alert or rethrow.
 */
#include "foundation/CErr.h"

#include "foundation/CAlert.h"

#include <cstring>
#include <exception>

#include "hft/BTExtra.h"
#include "hft/VellSupport.h"
#include "hft/VellView.h"

namespace {

// Plain static bytes, because they are needed just when building a host text has failed.
const char kFullStringFailure[] = "CErr::getFullErrorString error";
const char kAlertFailure[] = "CErr::alert error";

// A host text owned for the length of a scope; destroyed in a frame of its own.
struct OwnedText {
  BTText* text = nullptr;
  explicit OwnedText(BTText* t) : text(t) {}
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() {
    if (!text) return;
    BTText* t = text;
    // Destructors also run while an exception unwinds, so a raise here is absorbed by the frame
    // instead of being thrown on.
    inHostFrame([t] { BTTextDestroy(t); });
  }
};

const char* hostEncodingBytes(const CBTText& text) {
  return text.getString(nullptr, CBTText::kHostEncoding, CBTText::getDefaultFormat(CBTText::kHostEncoding));
}

}  // namespace

namespace cerr_text {

void appendBytes(CBTText& to, const char* bytes) {
  CBTText piece;
  piece.set(bytes, CBTText::kPDText);
  to += piece.getBTText();
}

const char* separatorOf(CErr::errorStringType type) { return type == CErr::kErrStringNewLines ? "\n" : " "; }

// Returns false and appends nothing when the host supplies no message.
bool appendHostMessage(CBTText& to, HostErrorCode code) {
  // The host may fill all 512 bytes; the message always ends inside the buffer.
  char buffer[512];
  // Zeroing first means that a call which writes nothing leaves an empty string, which the test
  // below detects.
  std::memset(buffer, 0, sizeof buffer);
  hostThrowing([&buffer, code] { VSGetErrorString(code, buffer, static_cast<int32_t>(sizeof buffer)); });
  buffer[sizeof buffer - 1] = '\0';
  // A 16-bit message ends only at a pair of zero bytes on a unit boundary.
  if (static_cast<unsigned char>(buffer[0]) == 0xFE && static_cast<unsigned char>(buffer[1]) == 0xFF)
    buffer[sizeof buffer - 2] = '\0';
  if (buffer[0] == '\0') return false;
  appendBytes(to, buffer);
  return true;
}

}  // namespace cerr_text

using cerr_text::appendBytes;
using cerr_text::separatorOf;

// ---- CErr ----

CErr::CErr(StrIDS errorId, StrIDS contextId, PDDoc* doc)
    : m_errorId(errorId),
      m_contextId(contextId),
      m_doc(doc),
      m_fullText(static_cast<const _t_BTTextRec*>(nullptr)),
      m_hxDoc(nullptr) {}

// The full text is copied deeply, so a copied exception never shares a host text with its source.
CErr::CErr(const CErr& other)
    : CmiAlloc(),
      m_errorId(other.m_errorId),
      m_contextId(other.m_contextId),
      m_doc(other.m_doc),
      m_fullText(other.m_fullText),
      m_hxDoc(other.m_hxDoc) {}

CErr::~CErr() = default;

HostErrorCode CErr::getErrorCode() const { return 0; }

// An id of 0 or less stands for no message and skips the lookup. The caller owns the returned
// text.
BTText* CErr::newKeyText(int32_t id) {
  CBTText text;
  if (id > 0) text.set(static_cast<StrIDS>(id));
  return text.detach();
}

BTText* CErr::getErrorNewBTText(errorStringType) {
  try {
    return newKeyText(m_errorId);
  } catch (...) {
    return nullptr;
  }
}

// Starts afresh on each call, so a context id set after the throw still counts. Without a context
// the separator is left out too, and ensure provides a host text even if neither part adds
// anything.
void CErr::createFullErrorText(errorStringType type) {
  m_fullText.erase();
  m_fullText.ensure();
  if (m_contextId > 0) {
    m_fullText.set(static_cast<StrIDS>(m_contextId));
    appendBytes(m_fullText, separatorOf(type));
  }
  // Appending does not take over the operand, so the new text needs an owner that destroys it
  // afterwards.
  OwnedText own(getErrorNewBTText(type));
  if (own.text) m_fullText += own.text;
}

// The caller must not free the result: it may be the fixed failure string, and otherwise the host
// keeps the bytes.
const char* CErr::getFullErrorString(errorStringType type) {
  try {
    createFullErrorText(type);
    const char* bytes = hostEncodingBytes(m_fullText);
    return bytes ? bytes : "";
  } catch (...) {
    return kFullStringFailure;
  }
}

// The caller becomes the owner and m_fullText is left without a host text. Null means that
// building failed.
BTText* CErr::detachFullErrorBTText(errorStringType type) {
  try {
    createFullErrorText(type);
    return m_fullText.detach();
  } catch (...) {
    return nullptr;
  }
}

// The viewer document the error's alerts show on: the one of its document
// when there is one, else its own.
CHXDoc CErr::alertViewerDoc() const {
  if (m_doc.get()) {
    HXDoc* viewer = CAlert::iHXDocFromPDDoc(m_doc);
    if (viewer) return CHXDoc(viewer);
  }
  return m_hxDoc;
}

void CErr::alert() {
  try {
    createFullErrorText(kErrStringNewLines);
    BTText* text = m_fullText.getBTText();
    // This throw only reaches the handler below, so a missing text ends in the same plain note as
    // any other failure.
    if (!text) throw general_error(IDS_ErrFail);
    CAlert::Message(alertViewerDoc(), text, nullptr, CAlert::kWarningIcon, true, CAlert::kCallerOwnsText);
  } catch (...) {
    // The note needs no host text, and a raise from it stops at the frame, so reporting an error
    // does not throw a new one.
    inHostFrame([] { VellViewAlertNote(kAlertFailure); });
  }
}

// The document is stored, so later alerts of this error use it as well.
void CErr::alert(const CPDDoc& doc) {
  m_doc = doc;
  alert();
}

// This viewer document is used only if m_doc is unset or has no viewer document of its own.
void CErr::alert(const CHXDoc& doc) {
  m_hxDoc = doc;
  alert();
}

// Shows the caller's bytes in place of the error's text; failures are the caller's.
void CErr::alert(const char* text) {
  CBTText message;
  message.set(text, CBTText::kPDText);
  CAlert::Message(alertViewerDoc(), message.getBTText(), nullptr, CAlert::kWarningIcon, true, CAlert::kCallerOwnsText);
}

// ---- btraise_error ----

btraise_error::btraise_error(HostErrorCode code) : CErr(IDS_ErrBTRaise), m_code(code) {}

// Joins the general message, the separator and the host's own words for m_code. If any step
// throws, the partial text is released and null returned.
BTText* btraise_error::getErrorNewBTText(errorStringType type) {
  try {
    CBTText out;
    if (m_errorId > 0) out.set(static_cast<StrIDS>(m_errorId));
    appendBytes(out, separatorOf(type));
    cerr_text::appendHostMessage(out, m_code);
    return out.detach();
  } catch (...) {
    return nullptr;
  }
}

// ---- general_error ----

general_error::general_error(StrIDS errorId, StrIDS contextId, PDDoc* doc)
    : CErr(errorId, contextId, doc), m_detail(static_cast<const _t_BTTextRec*>(nullptr)) {}

general_error::general_error(StrIDS errorId, const CBTText& detail, StrIDS contextId, PDDoc* doc)
    : CErr(errorId, contextId, doc), m_detail(detail) {}

general_error::general_error(const general_error& other) : CErr(other), m_detail(other.m_detail) {}

BTText* general_error::getErrorNewBTText(errorStringType) {
  try {
    CBTText out;
    if (m_errorId > 0) out.set(static_cast<StrIDS>(m_errorId));
    // Without a detail this member has no host text and the message stands alone. A detail follows
    // directly, with no separator added.
    if (m_detail.getBTText()) out += m_detail.getBTText();
    return out.detach();
  } catch (...) {
    return nullptr;
  }
}

// ---- internal_error ----

internal_error::internal_error(int32_t line, const char* file, PDDoc* doc, StrIDS contextId)
    : CErr(IDS_ErrInternal, contextId, doc), m_line(line), m_file(file) {}

BTText* internal_error::getErrorNewBTText(errorStringType type) {
  try {
    CBTText out;
    out.set(IDS_ErrInternal);
    appendBytes(out, separatorOf(type));
    appendBytes(out, "(");
    const char* name = m_file ? m_file : "";
    // Only the part after the last slash is shown: src/a/x.cpp gives x.cpp, and a name without a
    // slash is kept whole.
    const char* slash = std::strrchr(name, '/');
    appendBytes(out, slash ? slash + 1 : name);
    appendBytes(out, " ");
    CBTText lineText;
    lineText.set(IDS_Line);
    CBTText number;
    number.set(static_cast<long>(m_line));
    // The number replaces the marker inside the IDS_Line message, so that message must contain
    // %dNUM% for the line to appear.
    lineText.replace("%dNUM%", number);
    out += lineText.getBTText();
    appendBytes(out, ")");
    return out.detach();
  } catch (...) {
    return nullptr;
  }
}

// ---- handlers ----

void CErr_ConvertAllExceptions(int32_t line, const char* file, PDDoc* doc) {
  // A bare throw with no exception in flight would end the program through std::terminate, so this
  // case is reported as an internal error instead.
  if (!std::current_exception()) throw internal_error(line, file, doc);
  try {
    throw;
  } catch (CErr&) {
    // Rethrowing the same object keeps its derived type and data. Anything that is not a CErr is
    // replaced by an internal_error with the given line and file.
    throw;
  } catch (...) {
    throw internal_error(line, file, doc);
  }
}

// Does not convert foreign exceptions: they leave with their own type, and only a call without a
// current exception yields an internal_error.
void CErr_ConvertKnownExceptions(int32_t line, const char* file, PDDoc* doc) {
  if (!std::current_exception()) throw internal_error(line, file, doc);
  throw;
}

// The conversion always throws, and what it throws is a CErr, so every exception ends in the alert
// here and none goes on to the caller.
void CErr_HandleAllExceptions(int32_t line, const char* file, PDDoc* doc) {
  try {
    CErr_ConvertAllExceptions(line, file, doc);
  } catch (CErr& e) {
    e.alert();
  }
}

// An exception that is not a CErr passes this catch and reaches the caller without an alert.
void CErr_HandleKnownExceptions(int32_t line, const char* file, PDDoc* doc) {
  try {
    CErr_ConvertKnownExceptions(line, file, doc);
  } catch (CErr& e) {
    e.alert();
  }
}

void CErr_HandleAllExceptionsInContext(StrIDS context, int32_t line, const char* file) {
  try {
    CErr_ConvertAllExceptions(line, file, nullptr);
  } catch (CErr& e) {
    // The context must be set before the alert, which builds the text from it. The reference
    // reaches the exception object itself, not a copy.
    e.setContextId(context);
    e.alert();
  }
}

void CErr_HandleKnownExceptionsInContext(StrIDS context, int32_t line, const char* file) {
  try {
    CErr_ConvertKnownExceptions(line, file, nullptr);
  } catch (CErr& e) {
    e.setContextId(context);
    e.alert();
  }
}

// Changes the exception in flight through the reference and rethrows that same object, so outer
// handlers see the new context. Exceptions of other types pass through without one.
void CErr_SetContextAndRethrow(StrIDS context, int32_t line, const char* file) {
  if (!std::current_exception()) throw internal_error(line, file, nullptr, context);
  try {
    throw;
  } catch (CErr& e) {
    e.setContextId(context);
    throw;
  }
}
