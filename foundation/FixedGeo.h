// Fixed-point page geometry: 16.16 points, rectangles, quads and matrices, the
// reading order and merging of quad lists, and the line, point-in-quad and
// overlap tests.
//
// v grows upward: a rectangle that is not empty has top > bottom and
// right > left. Products, quotients, matrix products and point transforms go
// through the host's fixed-point services. All arithmetic is defined for every
// input: sums that the records may overflow wrap (point arithmetic) or
// saturate at +-0x7FFFFFFF (areas, centres, conversions from double).
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "foundation/miMemory.h"

typedef miVector<BTFixedQuad> BTFixedQuadVector;

// ---- conversions ----
constexpr BTFixed kBTFixedMax = 0x7FFFFFFF;
constexpr BTFixed kBTFixedMin = -0x7FFFFFFF;

inline double FixedToDouble(BTFixed x) { return x / 65536.0; }
// x / 65536 narrowed to single precision, as the angle and scale code reads it.
inline double FixedToFloatDouble(BTFixed x) { return static_cast<double>(static_cast<float>(x / 65536.0)); }
// d x 65536 + 0.5 truncated toward zero, saturated at +-0x7FFFFFFF; NaN gives 0.
BTFixed DoubleToFixed(double d);
// (x + 0x8000) >> 16 with the sign kept: the nearest whole unit.
int32_t FixedToWholeUnits(int64_t x);
// A 64-bit value clamped to +-0x7FFFFFFF.
BTFixed FixedSaturate(int64_t x);

// ---- points ----
bool FixedEqual(BTFixed a, BTFixed b, BTFixed tol);
bool FixedPointEqual(const BTFixedPoint& p, const BTFixedPoint& q, BTFixed tol);
void FixedPointAdd(const BTFixedPoint& p, const BTFixedPoint& q, BTFixedPoint& out);
void FixedPointSubtract(const BTFixedPoint& p, const BTFixedPoint& q, BTFixedPoint& out);
void FixedPointNegate(const BTFixedPoint& p, BTFixedPoint& out);
bool FixedPointAlmostBetweenPoints(BTFixed x, BTFixed lo, BTFixed hi, BTFixed tol);
// True when the points are less than d apart in |dh| + |dv|.
bool FixedPointWithinProximity(const BTFixedPoint& p, const BTFixedPoint& q, BTFixed d);

// ---- rectangles ----
bool FixedRectEmpty(const BTFixedRect& r);
// The empty-set value, start of unions.
void FixedRectSetEmpty(BTFixedRect& r);
BTFixed FixedRectArea(const BTFixedRect& r);
bool FixedRectEqual(const BTFixedRect& a, const BTFixedRect& b, BTFixed tol);
void FixedRectInset(BTFixedRect& r, BTFixed dh, BTFixed dv);
void FixedRectOffset(BTFixedRect& r, BTFixed dh, BTFixed dv);
void FixedRectUnion(const BTFixedRect& a, const BTFixedRect& b, BTFixedRect& out);
// b becomes the union of a and the old b.
void FixedRectUnion(const BTFixedRect& a, BTFixedRect& b);
void FixedPointFixedRectUnion(const BTFixedPoint& p, const BTFixedRect& r, BTFixedRect& out);
void FixedRectUpright(BTFixedRect& r);
// True when the intersection is not empty (touching rectangles give false).
bool FixedRectIntersect(const BTFixedRect& a, const BTFixedRect& b, BTFixedRect& out);
// Touching rectangles overlap.
bool FixedRectOverlap(const BTFixedRect& a, const BTFixedRect& b);
bool FixedPointInFixedRect(const BTFixedPoint& p, const BTFixedRect& r, BTFixed tol);
bool FixedRectInFixedRect(const BTFixedRect& inner, const BTFixedRect& outer, BTFixed tol);
bool FixedRectStrictlyInFixedRect(const BTFixedRect& a, const BTFixedRect& b);
bool FixedRectIsAboveRect(const BTFixedRect& a, const BTFixedRect& b);
// Distance between the centres.
BTFixed DistanceBetweenFixedRects(const BTFixedRect& a, const BTFixedRect& b);
// Rotates by a multiple of 90 degrees (angle in whole degrees); other angles
// leave r unchanged.
void FixedRectRotate(BTFixedRect& r, int32_t angle);

// ---- quads ----
BTFixedQuad FixedRectToQuad(const BTFixedRect& r);
void FixedQuadToEnclosingRect(const BTFixedQuad& q, BTFixedRect& out);
BTFixedRect FixedQuadVectorToEnclosingRect(const BTFixedQuadVector& list);
BTFixedPoint FixedQuadCenter(const BTFixedQuad& q);

// ---- matrices ----
BTFixedQuad FixedMatrixTransformQuad(const BTFixedMatrix& m, const BTFixedQuad& q);
void FixedMatrixTransformQuadVector(const BTFixedMatrix& m, BTFixedQuadVector& list);
// The transform without translation.
void FixedMatrixDeltaTransform(const BTFixedMatrix& m, const BTFixedPoint& p, BTFixedPoint& out);
// The rotation by a multiple of 90 degrees (angle in whole degrees), no
// translation; the identity for 0 and for any other angle.
void FixedMatrixFromRotate(BTFixedMatrix& m, int32_t angle);
// m followed by the rotation.
void FixedMatrixRotate(BTFixedMatrix& m, int32_t angle);
BTFixed FixedMatrixGetVScale(const BTFixedMatrix& m);
// A BTFixed angle in degrees: 0 for 0, 1 for 180, 2 for 90, 3 for 270, 4 else.
int32_t FixedAngleGetOrientation(BTFixed angle);

// ---- reading order ----
// Reading order at any angle. Because of its tolerances it is no strict weak
// order; the sorts below stay inside the list whatever it answers.
bool _s_FixedQuadLess(const BTFixedQuad& a, const BTFixedQuad& b);
bool _s_FixedQuadLess0(const BTFixedQuad& a, const BTFixedQuad& b);
bool _s_FixedQuadLess90(const BTFixedQuad& a, const BTFixedQuad& b);
bool _s_FixedQuadLess180(const BTFixedQuad& a, const BTFixedQuad& b);
bool _s_FixedQuadLess270(const BTFixedQuad& a, const BTFixedQuad& b);
// The baseline angle of a quad (tl to tr), radians.
double FixedQuadBaselineAngle(const BTFixedQuad& q);

void FixedQuadVectorSort(BTFixedQuadVector& list);
void FixedQuadVectorXYSort(BTFixedQuadVector& list, int32_t rotation);

// ---- merging ----
// Each answers true when b was merged into a (a possibly grown; the caller
// drops b).
bool GlomQuads(BTFixedQuad& a, const BTFixedQuad& b);
bool GlomQuadsH(BTFixedQuad& a, const BTFixedQuad& b);
bool GlomQuadsV(BTFixedQuad& a, const BTFixedQuad& b);
void FixedQuadVectorGlom(BTFixedQuadVector& list);
void FixedQuadVectorGlomQuads(BTFixedQuadVector& list, int32_t rotation);

// ---- upright corners ----
struct FixedPointWithAngle {
  BTFixedPoint point;
  double angle;
};
static_assert(sizeof(FixedPointWithAngle) == 16);
// qsort-style: (x.angle - y.angle) x 1000 truncated.
int FixedPointWithAngleComp(const void* x, const void* y);
// Renames the corners by their angle around the centre.
void FixedQuadUpright(BTFixedQuad& q);

// ---- intersection ----
enum { kLinesDontIntersect = 0, kLinesIntersect = 1, kLinesCollinear = 2 };
// Segment (x1,y1)-(x2,y2) against (x3,y3)-(x4,y4) in whole units; the point is
// written only for 1.
int LineIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
                  int32_t* x, int32_t* y);
int FixedLineIntersect(BTFixed x1, BTFixed y1, BTFixed x2, BTFixed y2, BTFixed x3, BTFixed y3, BTFixed x4,
                       BTFixed y4, BTFixed* x, BTFixed* y);
bool LineIntersectQuad(const BTFixedPoint& p, const BTFixedPoint& q, const BTFixedQuad& quad);
void MakeALine(const BTFixedPoint& p, const BTFixedQuad& quad, BTFixedPoint& start, BTFixedPoint& end);
bool FixedPointInFixedQuad(const BTFixedPoint& p, const BTFixedQuad& quad);
bool FixedQuadOverlap(const BTFixedQuad& a, const BTFixedQuad& b);
