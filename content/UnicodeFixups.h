// The repair of halfwidth, fullwidth and small form variants to their
// ordinary characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dom/QormWords.h"

// Rewrites each small, halfwidth or fullwidth form to its compatibility
// equivalent. Nothing in the text walk applies it: clients of the library
// may.
void ConvertFullWidthtoUnicode(std::vector<uint16_t>& units);
size_t FullWidthTableRows();
