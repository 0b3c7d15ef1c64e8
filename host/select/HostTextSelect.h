// The host's text selections as tests and clients make and read them, beside
// the slots: a record {document, finder parameter, segments of one page each
// with their word ranges}, in join order.
#pragma once

#include <string>
#include <vector>

#include "QormTypes.h"
#include "hft/PDTextSelect.h"

namespace host {
namespace textselect {

struct Segment {
  int32_t page;
  std::vector<PDTextSelectRange> ranges;
};

PDTextSelect* make(PDDoc* doc, int32_t page, int16_t param, const std::vector<PDTextSelectRange>& ranges);
// Every segment; throws Raise{kPDErrBadSelection} for a dead selection.
std::vector<Segment> segments(PDTextSelect* sel);
PDDoc* docOf(PDTextSelect* sel);
// The segments as text, for tests: "page:first-last(offset,offset) ..." with
// the segments apart by " | ".
std::string describe(PDTextSelect* sel);
void destroy(PDTextSelect* sel);
long live();

// Consecutive word indices, sorted and without repeats, as ranges of whole
// words; `lengthOf` gives a word's character count, the end offset of a range.
std::vector<PDTextSelectRange> rangesOfWords(std::vector<int32_t> indices, int32_t (*lengthOf)(void*, int32_t),
                                             void* context);

}  // namespace textselect
}  // namespace host
