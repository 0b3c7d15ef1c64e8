// The boxes of a host word, read in place from the word's shared record.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "hft/PDModel.h"

// Box n of the word as an upright rectangle: 0 is the word's first box,
// 1 and on the further boxes of its chain. False for a null word, a
// negative n or a chain too short.
bool PDWordNormalizeNthBBox_SAFE(PDWord* word, int16_t n, BTFixedRect* out);
