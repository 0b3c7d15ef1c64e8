/*
 * Builds the message texts of the two errors that carry a path: each starts with its own message,
 * adds the separator for the requested type, ends with the shared path part and hands the finished
 * text over, or gives null when a step throws.
 */
#include "extras/FileErrors.h"

#include "hft/BTExtra.h"

namespace {

// Key 33 and the path's display text; a path without text adds nothing.
void appendPath(CBTText& out, const CBTPathName& path) {
  CBTText label;
  label.set(IDS_FILE_COLON);
  out += label.getBTText();
  BTText* shown = path.getNewBTText(CBTPathName::kDisplayPath);
  if (!shown) return;
  // Appending may throw, and the host text has to be destroyed on that way out too.
  try {
    out += shown;
  } catch (...) {
    inHostFrame([shown] { BTTextDestroy(shown); });
    throw;
  }
  inHostFrame([shown] { BTTextDestroy(shown); });
}

}  // namespace

file_error::file_error(StrIDS errorId, const CBTPathName& path, int32_t code)
    : CErr(errorId), m_path(path), m_code(code) {}

BTText* file_error::getErrorNewBTText(errorStringType type) {
  try {
    CBTText out;
    // An id of 0 or less adds no message, so the text then begins with the separator.
    if (m_errorId > 0) out.set(static_cast<StrIDS>(m_errorId));
    cerr_text::appendBytes(out, cerr_text::separatorOf(type));
    appendPath(out, m_path);
    return out.detach();
  } catch (...) {
    return nullptr;
  }
}

btfileraise_error::btfileraise_error(HostErrorCode code, const CBTPathName& path, StrIDS errorId)
    : CErr(errorId), m_code(code), m_path(path) {}

BTText* btfileraise_error::getErrorNewBTText(errorStringType type) {
  try {
    CBTText out;
    if (!cerr_text::appendHostMessage(out, m_code)) {
      CBTText unknown;
      unknown.set(IDS_ErrUnknown);
      out += unknown.getBTText();
    }
    CBTText file;
    file.set(IDS_ErrFile);
    out += file.getBTText();
    cerr_text::appendBytes(out, cerr_text::separatorOf(type));
    appendPath(out, m_path);
    return out.detach();
  } catch (...) {
    return nullptr;
  }
}
