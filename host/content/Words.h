// The host's word finder and word-access tool, as tests see them.
#pragma once

#include <string>
#include <vector>

#include "hft/CoreTool.h"
#include "hft/PDModel.h"

namespace host::content {

long liveFinders();
long liveWordLists();
long liveWords();
long liveWordAccessObjects();
// Page word lists found since the last reset (one per document, page and kind).
long pageWordFinds();

// The word-access tool's log: one entry per 216/217 call and per delivered word.
struct WordAccessLogEntry {
  enum Kind { kRun, kText, kWord } kind;
  PDWordAccessControl control{};  // language copied as the pointer only
  int run = -1;
  std::u16string units;  // fed text (kText) or the delivered word's text (kWord)
  int mode = 0;
  bool hasRect = false;
  BTFixedRect rect{};
  bool hasMatrix = false;
  BTFixedMatrix matrix{};
  uint16_t flags = 0, flags2 = 0;  // of a delivered word
};
const std::vector<WordAccessLogEntry>& wordAccessLog();

// The page's visible words in list order: position value and character count.
struct PageWordInfo {
  uint32_t position;
  int32_t length;
};
std::vector<PageWordInfo> visiblePageWords(PDDoc* doc, int page);
// Where a word of a list some finder holds stands, and that finder's
// parameter: false for any other word.
bool heldWordIndex(PDWord* word, PDDoc** doc, int* page, int32_t* index, int16_t* param = nullptr);
void clearWordAccessLog();

}  // namespace host::content
