// The forms and script plug-ins' stand-ins (tables "Forms" 5 and 11 and
// "JXHFT"), as tests see them. Both tables are absent until a test adds them
// (host::addTable); their objects come from the document's AcroForm tree.
#pragma once

namespace host {
namespace forms {

// Uses begun and not yet ended, over every script context.
int scriptUseDepth();
// Holders, values, argument lists and transient objects alive.
long liveScriptValues();
// Field handles handed out by Forms 5 and not yet gone with their document.
long liveFields();

}  // namespace forms
}  // namespace host
