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

class QORMNode;
class QORMElement;
class QORMDocument;
class QORMFontPropMap;
class CKelDoc;
template <class T, class D>
class SmartPointer;
template <class T>
struct delete_function;

// The node that takes a marked-content reference's place: the reference, an
// "AutoSpan" element holding it, or a fragment of "AutoSpan" elements (then
// `replaced` is set and the caller frees the reference).
QORMNode* QormNodeGenerateSpans_THROW(QORMNode* reference, QORMNode& parent, unsigned short parentType, long kidCount,
                                      bool& replaced);
// The same over a whole subtree, in place.
void QormNodeTreeGenerateSpans_THROW(QORMNode* node, QORMElement* parent);
// The "AutoTextStyle" attributes of the element from the content's text.
void QORMCntElementSetAttributes_THROW(QORMCntElement* content, QORMElement* element,
                                       SmartPointer<QORMFontPropMap, delete_function<QORMFontPropMap>>& fonts);
void QormElementSetStringAttribute_THROW(const char* value, unsigned short owner, unsigned short name, CKelDoc& kelDoc,
                                         QORMDocument& doc, QORMElement& element);
