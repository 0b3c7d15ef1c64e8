// Writing host texts into XML files.
#pragma once

#include <fstream>

#include "QormTypes.h"

// Escapes "&", "<", ">" and '"' in the text itself (in that order, so the
// entities are not escaped again; the apostrophe stays), then writes the text
// in the given unicode format (BTExtra 22's: 0 UTF-16BE, 1 native UTF-16,
// 2 UTF-8) without its terminator. Nothing for a null text. Host errors are
// thrown as btraise_error.
void OutputBTTextAsXMLSafe(std::ofstream& out, BTText*& text, short format);
