// The host's text selections: one or more pages, each with word ranges over
// the page's visible words as the host's word finder numbers them.
#pragma once

#include "../HFT.h"

// Range i of a selection: first and last word index, the character offset in
// the first word (where the selection starts) and in the last word (where it
// ends, exclusive; 0 leaves the last word out).
struct PDTextSelectRange {
  int32_t firstWord;
  int32_t lastWord;
  int32_t firstOffset;
  int32_t lastOffset;
};
static_assert(sizeof(PDTextSelectRange) == 16);

// A page highlight entry: a word's position value and 0.
struct HiliteEntry {
  uint16_t position;
  uint16_t reserved;
};
static_assert(sizeof(HiliteEntry) == 4);

// 224, 229 and 228 answer for the selection's first page. 226 takes over the
// entries (freed with VellSupport 3); 392 copies the words.
#define QORM_PDMODEL_TEXTSELECT_SLOTS(X)                                                                \
  X(PDModel, 224, PDTextSelectGetPage, int32_t, (PDTextSelect * sel), (sel))                            \
  X(PDModel, 226, PDTextSelectCreatePageHilite, PDTextSelect*, (PDPage * page, HiliteEntry* entries, int32_t count), \
    (page, entries, count))                                                                             \
  X(PDModel, 228, PDTextSelectGetRange, void, (PDTextSelect * sel, int32_t index, PDTextSelectRange* out), \
    (sel, index, out))                                                                                  \
  X(PDModel, 229, PDTextSelectGetNumRanges, int32_t, (PDTextSelect * sel), (sel))                       \
  X(PDModel, 392, PDTextSelectCreateWordHilite, PDTextSelect*, (PDPage * page, PDWord** words, int32_t count), \
    (page, words, count))

// 276 appends sel2's ranges to sel and destroys sel2.
#define QORM_CORETOOL_TEXTSELECT_SLOTS(X)                                                               \
  X(CoreTool, 248, CTTextSelectGetWordFinderParam, int16_t, (PDTextSelect * sel), (sel))                \
  X(CoreTool, 276, CTTextSelectJoin, void, (PDTextSelect * sel, PDTextSelect* sel2), (sel, sel2))

QORM_DECLARE_SLOTS(QORM_PDMODEL_TEXTSELECT_SLOTS)
QORM_DECLARE_SLOTS(QORM_CORETOOL_TEXTSELECT_SLOTS)
