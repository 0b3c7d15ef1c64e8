// The text of annotation and form-field object nodes in a subtree's text:
// name or type label, value or contents, sent to the sink as one replacement
// text between two line breaks; an annotation without name and contents
// gives its stamp's name or the words of its normal appearance.
#pragma once

#include "dom/QormText.h"
#include "dom/QormWords.h"

void QormNodeProcessForm(QORMKelNode& node, CTextAccess& sink, bool labels, bool includeHidden);
void QormNodeProcessAnnot(QORMKelNode& node, CTextAccess& sink, bool labels);
// The localized name of a standard stamp into name; false for anything else.
bool KelStampAnnotGetName_SAFE(KelObj annot, BTText* name);
// The normal appearance stream (for the state in /AS when /N is a dictionary).
bool AnnotGetAppearance_SAFE(KelObj annot, KelObj& appearance);
// Walks the text of the annotation's normal appearance into the sink; false
// when nothing was walked.
bool OBJRProcessContent_THROW(KelObj obj, uint16_t tag, long page, CTextAccess& sink);
