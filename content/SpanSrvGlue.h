// Automatic spans at the content level: the pieces of a marked container
// that each keep one font, size and colour, and the split of a text object
// at each change.
#pragma once

#include <cstdint>

#include "content/QormCntMixIn.h"
#include "hft/PDFEditRead.h"

class QORMCntElement;
class QORMCntText;

struct QormSRGBColor {
  BTFixed red;
  BTFixed green;
  BTFixed blue;
};

// The span being grown while a text object is read.
struct QormLineAtts {
  BTFixed originH;
  BTFixed originV;
  BTFixed lineAngle;  // degrees
  QormSRGBColor colour;
};

// Lists the pieces of the element and answers their count; every listed
// piece counts 1, a split text the number of its pieces.
unsigned long QormContentsLoadSpans_THROW(QORMCntElement* element, QormCntList& pieces, bool nested);
// Splits a text at each font, size or colour change (inside a host frame).
unsigned long QORMCntTextGenerateSpanContent_RAISE(QORMCntText* text, QormCntList& pieces);

void PDETextGetRGBColour_SAFE(PDEText* text, long run, QormSRGBColor& out);
void PDETextGetTextMatrix_RAISE(PDEText* text, unsigned long flags, long index, BTFixedMatrix* out);
BTFixed GetBaselineOffsetOfPoint(const QormLineAtts& atts, long h, long v);
double GetAngle(double cosine, double sine);
BTFixed BTFixedMatrixGetRotAngle(const BTFixedMatrix* m);
BTFixed TextOrientationAngleFromAdvance(const BTFixedPoint* p);
BTFixed NormaliseAngle(int64_t angle);
