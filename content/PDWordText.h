// Boxes, quads and colours of host words and styles, and the XML-safe form
// of UTF-16 text.
#pragma once

#include <string>

#include "dom/QormNode.h"
#include "dom/QormWords.h"

// Appends every quad of the word, then sorts the whole list, quads it held
// before included, into reading order and merges neighbours. Sets up no host
// frame: a host raise goes to the caller's. A null word adds nothing.
void PDWordGetQuads_RAISE(PDWord* word, QuadVector& quads);

// The page rectangle of box n of the word read in place (0 the first box,
// 1 on the chain of further boxes). False for a null word, n < 0 or a chain
// too short.
bool PDWordNormalizeNthBBox_SAFE(PDWord* word, int16_t n, BTFixedRect* out);

// The union of the rectangles enclosing quads first (0 when negative) up to
// last, exclusive (the quad count when negative or beyond it); empty
// rectangles are skipped; the empty-set rectangle when none is left.
BTFixedRect PDWordGetTightBBox_RAISE(PDWord* word, long first, long last);

// The style's colour as sRGB; black for a null style, a colour space without
// conversion or a host raise.
void PDStyleGetColour_SAFE(PDStyle* style, QormSRGBColorRec& out);

// Appends the XML-safe form of UTF-16BE bytes that begin with a two-byte
// mark: printable ASCII as itself (&, <, > and " as entities), any other unit
// as a decimal character reference.
void OutputUnicode(const uint8_t* bytes, long length, std::string& out);
