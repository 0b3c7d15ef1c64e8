/*
 * Checks 16.16 fixed-point geometry at its limits, from number conversion through points and
 * rectangles to quads and matrices. Inputs are written in units, converted by small helpers,
 * passed to the function under test and compared bit for bit, mostly from case tables. Rectangles
 * list left, top, right, bottom, with y growing upward, so a normal one has top above bottom. Two
 * overflow rules run side by side: conversions, areas, distances and scales stop at plus or minus
 * 0x7FFFFFFF, while adding, negating and offsetting coordinates wraps around.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "foundation/FixedGeo.h"
#include "hft/VellSupport.h"

namespace {

// Truncates toward zero with no rounding, so U(0.01) is 655, not 655.36. The argument must fit
// 16.16, as a cast out of range is undefined.
constexpr BTFixed U(double units) { return static_cast<BTFixed>(units * 65536.0); }

// Sides are stored as given, so tests can build reversed and empty rectangles on purpose.
BTFixedRect R(double l, double t, double r, double b) { return BTFixedRect{U(l), U(t), U(r), U(b)}; }

// An axis-aligned quad from its left, top, right and bottom in units.
BTFixedQuad Q(double l, double t, double r, double b) { return FixedRectToQuad(R(l, t, r, b)); }

// Compares all four sides exactly, even for empty rectangles. FixedRectEqual would accept any two
// empty ones and hide a difference.
bool sameRect(const BTFixedRect& a, const BTFixedRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
bool samePoint(const BTFixedPoint& a, const BTFixedPoint& b) { return a.h == b.h && a.v == b.v; }
// Corners are matched by name, so the same outline with its corners in another order counts as
// different.
bool sameQuad(const BTFixedQuad& a, const BTFixedQuad& b) {
  return samePoint(a.tl, b.tl) && samePoint(a.tr, b.tr) && samePoint(a.bl, b.bl) && samePoint(a.br, b.br);
}
bool sameMatrix(const BTFixedMatrix& a, const BTFixedMatrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.h == b.h && a.v == b.v;
}

class FixedGeoTest : public qormtest::HostTest {};

// ---- conversions ----

TEST_F(FixedGeoTest, ConversionsSaturateAndTruncate) {
  // Half a step is added before truncation whatever the sign: 2.7 steps become 3.2 and then 3, but
  // -2.7 become -2.2 and then -2. The range is symmetric, so the lower limit is -0x7FFFFFFF and
  // not INT32_MIN, and NaN gives 0.
  struct Case {
    double in;
    BTFixed out;
  } cases[] = {
      {1.0, 0x10000},         {-1.0, -0x10000 + 1},  // -65536 + 0.5 truncates toward zero
      {-2.7 / 65536, -2},     {2.7 / 65536, 3},
      {1e20, 0x7FFFFFFF},     {-1e20, -0x7FFFFFFF},
      {NAN, 0},               {INFINITY, 0x7FFFFFFF},
      {32767.99999, 0x7FFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleToFixed(c.in), c.out) << c.in;

  // Halves round upward, so 2.5 gives 3 and -2.5 gives -2. INT32_MAX rounds to 32768, which needs
  // a sum wider than 32 bits.
  EXPECT_EQ(FixedToWholeUnits(U(2.5)), 3);
  EXPECT_EQ(FixedToWholeUnits(U(-2.5)), -2);
  EXPECT_EQ(FixedToWholeUnits(INT32_MAX), 32768);
  EXPECT_EQ(FixedToWholeUnits(INT32_MIN), -32768);
  EXPECT_EQ(FixedSaturate(int64_t{1} << 40), 0x7FFFFFFF);
  EXPECT_EQ(FixedSaturate(-(int64_t{1} << 40)), -0x7FFFFFFF);
}

// ---- points ----

TEST_F(FixedGeoTest, FixedEqualTable) {
  // The limit itself counts as equal, and identical values pass even with a negative tolerance.
  // INT32_MAX minus INT32_MIN would wrap to -1 in 32 bits and look close, so the extreme pairs
  // must come out unequal.
  struct Case {
    BTFixed a, b, tol;
    bool eq;
  } cases[] = {
      {5, 7, 2, true},         {5, 8, 2, false},         {5, 7, -2, false},        {5, 5, 0, true},
      {5, 5, -3, true},        {5, 6, 0, false},         {9, 7, 2, true},          {10, 7, 2, false},
      {INT32_MAX, INT32_MIN, 1, false},                  {INT32_MIN, INT32_MAX, INT32_MAX, false},
      {INT32_MAX, INT32_MAX - 1, INT32_MAX, true},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedEqual(c.a, c.b, c.tol), c.eq) << c.a << " " << c.b << " " << c.tol;

  EXPECT_TRUE(FixedPointEqual({1, 2}, {1, 2}, 0));
  EXPECT_FALSE(FixedPointEqual({1, 2}, {1, 3}, 0));
  // The tolerance applies to each coordinate on its own: with 1 allowed, a difference of 2 in v is
  // enough to fail.
  EXPECT_TRUE(FixedPointEqual({1, 2}, {2, 3}, 1));
  EXPECT_FALSE(FixedPointEqual({1, 2}, {2, 4}, 1));
}

TEST_F(FixedGeoTest, PointArithmeticWraps) {
  BTFixedPoint out;
  FixedPointAdd({INT32_MAX, 1}, {1, 2}, out);
  EXPECT_EQ(out.h, INT32_MIN);
  EXPECT_EQ(out.v, 3);
  FixedPointSubtract({INT32_MIN, 5}, {1, 7}, out);
  EXPECT_EQ(out.h, INT32_MAX);
  EXPECT_EQ(out.v, -2);
  // INT32_MIN has no positive counterpart in 32 bits, so its negation wraps back to itself.
  FixedPointNegate({INT32_MIN, 4}, out);
  EXPECT_EQ(out.h, INT32_MIN);
  EXPECT_EQ(out.v, -4);
  // Output may be an input.
  BTFixedPoint p{3, 4};
  FixedPointAdd(p, p, p);
  EXPECT_TRUE(samePoint(p, {6, 8}));
}

TEST_F(FixedGeoTest, AlmostBetweenAndProximity) {
  // The bounds are exclusive after widening by the size of the tolerance. With 0 to 10 and
  // tolerance 1, x must lie strictly between -1 and 11, so 10 passes and 11 fails. The last case
  // fails if the upper bound wraps when widened.
  struct Case {
    BTFixed x, lo, hi, tol;
    bool in;
  } cases[] = {
      {5, 0, 10, 0, true}, {0, 0, 10, 0, false}, {10, 0, 10, 0, false}, {0, 0, 10, 1, true},
      {10, 0, 10, 1, true}, {11, 0, 10, 1, false}, {5, 0, 10, -1, true},  // -tol widens the same way
      {INT32_MAX, 0, INT32_MAX, 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedPointAlmostBetweenPoints(c.x, c.lo, c.hi, c.tol), c.in) << c.x;

  // Offsets of 1 and 1 pass at 2.5 but not at 2, so the measure is not the straight-line distance
  // of about 1.41.
  EXPECT_TRUE(FixedPointWithinProximity({0, 0}, {U(1), U(1)}, U(2.5)));
  EXPECT_FALSE(FixedPointWithinProximity({0, 0}, {U(1), U(1)}, U(2)));
  // Differences of opposite sign do not cancel out.
  EXPECT_FALSE(FixedPointWithinProximity({0, 0}, {U(100), U(-100)}, U(1)));
  EXPECT_FALSE(FixedPointWithinProximity({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, INT32_MAX));
}

// ---- rectangles ----

TEST_F(FixedGeoTest, EmptinessAndUnions) {
  // The empty marker is inside out: left and bottom at the maximum, top and right at the minimum.
  BTFixedRect e;
  FixedRectSetEmpty(e);
  EXPECT_EQ(e.left, 0x7FFFFFFF);
  EXPECT_EQ(e.top, INT32_MIN);
  EXPECT_EQ(e.right, INT32_MIN);
  EXPECT_EQ(e.bottom, 0x7FFFFFFF);
  EXPECT_TRUE(FixedRectEmpty(e));
  // Zero width or zero height is enough to be empty.
  EXPECT_TRUE(FixedRectEmpty(R(0, 10, 0, 0)));
  EXPECT_TRUE(FixedRectEmpty(R(0, 0, 10, 0)));
  EXPECT_FALSE(FixedRectEmpty(R(0, 10, 10, 0)));

  // Two empty rectangles: the first operand unchanged.
  BTFixedRect a = R(5, 1, 1, 5), b = R(3, 0, 3, 0), out;
  FixedRectUnion(a, b, out);
  EXPECT_TRUE(sameRect(out, a));
  // An empty operand on either side leaves the other unchanged.
  FixedRectUnion(R(0, 10, 10, 0), e, out);
  EXPECT_TRUE(sameRect(out, R(0, 10, 10, 0)));
  FixedRectUnion(e, R(0, 10, 10, 0), out);
  EXPECT_TRUE(sameRect(out, R(0, 10, 10, 0)));
  FixedRectUnion(R(0, 10, 10, 0), R(5, 20, 30, 5), out);
  EXPECT_TRUE(sameRect(out, R(0, 20, 30, 0)));
  // The two-argument form grows its second operand in place, so a running union can start from the
  // empty marker.
  BTFixedRect acc = e;
  FixedRectUnion(R(1, 2, 3, 1), acc);
  FixedRectUnion(R(-1, 5, 2, 2), acc);
  EXPECT_TRUE(sameRect(acc, R(-1, 5, 3, 1)));

  // A point has no area but still stretches the rectangle: right moves to 20 and bottom to -5.
  FixedPointFixedRectUnion({U(20), U(-5)}, R(0, 10, 10, 0), out);
  EXPECT_TRUE(sameRect(out, R(0, 10, 20, -5)));

  BTFixedQuadVector none;
  // No quads at all give the same empty marker, not a rectangle at the origin.
  BTFixedRect enc = FixedQuadVectorToEnclosingRect(none);
  EXPECT_TRUE(sameRect(enc, e));
  EXPECT_TRUE(FixedRectEmpty(enc));
  BTFixedQuadVector list;
  list.push_back(Q(0, 10, 10, 0));
  list.push_back(Q(5, 5, 5, 5));  // a point: its rectangle is empty and is skipped
  list.push_back(Q(20, 30, 25, 20));
  EXPECT_TRUE(sameRect(FixedQuadVectorToEnclosingRect(list), R(0, 30, 25, 0)));
}

TEST_F(FixedGeoTest, IntersectOverlapAndContainment) {
  BTFixedRect out;
  // Rectangles that share an edge do not intersect, though the output is still written, here with
  // zero width. The overlap test counts the same pair as overlapping.
  EXPECT_FALSE(FixedRectIntersect(R(0, 10, 10, 0), R(10, 10, 20, 0), out));
  EXPECT_TRUE(sameRect(out, R(10, 10, 10, 0)));
  EXPECT_TRUE(FixedRectOverlap(R(0, 10, 10, 0), R(10, 10, 20, 0)));
  EXPECT_TRUE(FixedRectIntersect(R(0, 10, 10, 0), R(5, 20, 20, 5), out));
  EXPECT_TRUE(sameRect(out, R(5, 10, 10, 5)));
  EXPECT_FALSE(FixedRectOverlap(R(0, 10, 10, 0), R(11, 10, 20, 0)));
  EXPECT_FALSE(FixedRectOverlap(R(0, 10, 10, 0), R(0, 30, 10, 11)));

  // Edges belong to the rectangle, and the tolerance widens it on the outside. 10.001 is 65 steps
  // past the edge and fits within U(0.01), which is 655 steps, while -0.02 is 1310 steps out and
  // does not.
  struct PCase {
    double h, v;
    BTFixed tol;
    bool in;
  } pcases[] = {
      {5, 5, 0, true},   {0, 0, 0, true},   {10, 10, 0, true},  {10.001, 5, 0, false},
      {10.001, 5, U(0.01), true},         {5, -0.005, U(0.01), true}, {5, -0.02, U(0.01), false},
      {-1, 5, U(0.5), false},
  };
  for (const PCase& c : pcases)
    EXPECT_EQ(FixedPointInFixedRect({U(c.h), U(c.v)}, R(0, 10, 10, 0), c.tol), c.in) << c.h << "," << c.v;

  // The first rectangle is the inner one. Equal rectangles contain each other here, but the strict
  // version fails as soon as one side touches.
  EXPECT_TRUE(FixedRectInFixedRect(R(1, 9, 9, 1), R(0, 10, 10, 0), 0));
  EXPECT_TRUE(FixedRectInFixedRect(R(0, 10, 10, 0), R(0, 10, 10, 0), 0));
  EXPECT_FALSE(FixedRectInFixedRect(R(-1, 9, 9, 1), R(0, 10, 10, 0), 0));
  EXPECT_TRUE(FixedRectInFixedRect(R(-0.001, 9, 9, 1), R(0, 10, 10, 0), U(0.01)));
  EXPECT_TRUE(FixedRectStrictlyInFixedRect(R(1, 9, 9, 1), R(0, 10, 10, 0)));
  EXPECT_FALSE(FixedRectStrictlyInFixedRect(R(0, 9, 9, 1), R(0, 10, 10, 0)));

  // Being above needs a shared horizontal range as well as a higher position, so the answer
  // changes when the operands are swapped.
  EXPECT_TRUE(FixedRectIsAboveRect(R(0, 20, 10, 15), R(5, 10, 15, 0)));
  EXPECT_FALSE(FixedRectIsAboveRect(R(5, 10, 15, 0), R(0, 20, 10, 15)));
  EXPECT_TRUE(FixedRectIsAboveRect(R(0, 20, 10, 15), R(10, 10, 15, 0)));  // touching counts as overlap
  EXPECT_FALSE(FixedRectIsAboveRect(R(0, 20, 10, 15), R(11, 10, 15, 0)));

  BTFixedRect eq1 = R(0, 10, 10, 0), eq2 = R(0.001, 10, 10, 0);
  EXPECT_FALSE(FixedRectEqual(eq1, eq2, 0));
  EXPECT_TRUE(FixedRectEqual(eq1, eq2, U(0.01)));
  // Two empty rectangles are equal whatever their numbers. An empty and a filled one differ even
  // under a tolerance of 100 units.
  EXPECT_TRUE(FixedRectEqual(R(1, 0, 0, 1), R(5, 5, 5, 5), 0));  // both empty
  EXPECT_FALSE(FixedRectEqual(R(1, 0, 0, 1), eq1, U(100)));
}

TEST_F(FixedGeoTest, AreaSaturatesAndMovesAreDefined) {
  EXPECT_EQ(FixedRectArea(R(0, 20, 10, 0)), U(200));
  EXPECT_EQ(FixedRectArea(R(10, 0, 0, 20)), U(200));  // absolute differences
  // 300 x 300 units is 90000 units: beyond 16.16.
  EXPECT_EQ(FixedRectArea(R(0, 300, 300, 0)), 0x7FFFFFFF);
  // Each side is nearly 2^32 steps long, so their product exceeds a signed 64-bit integer. The
  // area must still end at the upper limit.
  BTFixedRect huge{-0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF};
  EXPECT_EQ(FixedRectArea(huge), 0x7FFFFFFF);

  BTFixedRect r = R(0, 10, 10, 0);
  // A positive inset shrinks the rectangle from all sides: left 1, top 8, right 9, bottom 2. The
  // offset then shifts both edges of an axis alike.
  FixedRectInset(r, U(1), U(2));
  EXPECT_TRUE(sameRect(r, R(1, 8, 9, 2)));
  FixedRectOffset(r, U(-1), U(3));
  EXPECT_TRUE(sameRect(r, R(0, 11, 8, 5)));
  BTFixedRect w{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  FixedRectOffset(w, 1, 1);
  EXPECT_EQ(w.left, INT32_MIN);

  // Reversed sides are swapped so that left is below right and bottom below top.
  BTFixedRect u = R(10, 0, 0, 10);
  FixedRectUpright(u);
  EXPECT_TRUE(sameRect(u, R(0, 10, 10, 0)));
}

TEST_F(FixedGeoTest, RotateByRightAngles) {
  // A quarter turn shifts the four values by one field: at 90, left takes the old bottom, top the
  // old left, and so on. Angles wrap by 360, so 450 acts as 90, and anything off a right angle
  // changes nothing. Without the cut to 16 bits, 0x10000 + 90 would reduce to 106 and leave the
  // rectangle alone.
  struct Case {
    int32_t angle;
    BTFixedRect out;
  } cases[] = {
      {0, {1, 2, 3, 4}},     {90, {4, 1, 2, 3}},   {180, {3, 4, 1, 2}},   {270, {2, 3, 4, 1}},
      {-90, {2, 3, 4, 1}},   {450, {4, 1, 2, 3}},  {45, {1, 2, 3, 4}},    {360, {1, 2, 3, 4}},
      {0x10000 + 90, {4, 1, 2, 3}},  // taken as a signed 16-bit number
      {-4000, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    BTFixedRect r{1, 2, 3, 4};
    FixedRectRotate(r, c.angle);
    EXPECT_TRUE(sameRect(r, c.out)) << c.angle;
  }
}

TEST_F(FixedGeoTest, DistanceBetweenCentres) {
  // The centres are (0, 0) and (3, 4), hence 5.
  EXPECT_EQ(DistanceBetweenFixedRects(R(-1, 1, 1, -1), R(2, 5, 4, 3)), U(5));
  EXPECT_EQ(DistanceBetweenFixedRects(R(0, 10, 10, 0), R(0, 10, 10, 0)), 0);
  // Whole-unit differences: 0.4 units apart rounds to 0.
  EXPECT_EQ(DistanceBetweenFixedRects(R(0, 10, 10, 0), R(0.4, 10, 10.4, 0)), 0);
  // Extreme rectangles stay defined and keep their true centres.
  BTFixedRect a{INT32_MAX - 4, INT32_MAX, INT32_MAX, INT32_MAX - 4};
  BTFixedRect b{INT32_MIN + 1, INT32_MIN + 5, INT32_MIN + 5, INT32_MIN + 1};
  BTFixed d = DistanceBetweenFixedRects(a, b);
  // The centres are about 65536 units apart on both axes, more than 16.16 can hold.
  EXPECT_EQ(d, 0x7FFFFFFF);
}

// ---- quads and matrices ----

TEST_F(FixedGeoTest, QuadsFromAndToRectangles) {
  BTFixedQuad q = FixedRectToQuad(R(1, 4, 3, 2));
  EXPECT_TRUE(samePoint(q.tl, {U(1), U(4)}));
  EXPECT_TRUE(samePoint(q.tr, {U(3), U(4)}));
  EXPECT_TRUE(samePoint(q.bl, {U(1), U(2)}));
  EXPECT_TRUE(samePoint(q.br, {U(3), U(2)}));
  // The extremes come from different corners, left and bottom from bl, top and right from tr.
  // Reading just tl and br would give too small a rectangle.
  BTFixedQuad skew{{U(0), U(5)}, {U(4), U(9)}, {U(-2), U(1)}, {U(2), U(3)}};
  BTFixedRect r;
  FixedQuadToEnclosingRect(skew, r);
  EXPECT_TRUE(sameRect(r, R(-2, 9, 4, 1)));

  EXPECT_TRUE(samePoint(FixedQuadCenter(Q(0, 10, 20, 0)), {U(10), U(5)}));
  // The sum of four such coordinates exceeds 32 bits, so the mean needs a wider total. Below, a
  // mean of INT32_MIN is raised to the symmetric lower limit.
  BTFixedQuad far{{0x7FFF0000, 0x7FFF0000}, {0x7FFF0000, 0x7FFF0000}, {0x7FFF0000, 0x7FFF0000}, {0x7FFF0000, 0x7FFF0000}};
  EXPECT_TRUE(samePoint(FixedQuadCenter(far), {0x7FFF0000, 0x7FFF0000}));
  BTFixedQuad neg{{INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}};
  EXPECT_TRUE(samePoint(FixedQuadCenter(neg), {-0x7FFFFFFF, -0x7FFFFFFF}));
}

TEST_F(FixedGeoTest, MatrixTransformsAndRotation) {
  BTFixedMatrix shift{U(1), 0, 0, U(1), U(10), U(20)};
  // The counter is compared with its earlier value, since it may already have counted calls. One
  // quad costs four host calls, one per corner.
  long before = host::callCount("VellSupport", 18);
  BTFixedQuad q = FixedMatrixTransformQuad(shift, Q(0, 2, 1, 0));
  EXPECT_TRUE(sameQuad(q, Q(10, 22, 11, 20)));
  EXPECT_EQ(host::callCount("VellSupport", 18) - before, 4);

  BTFixedQuadVector list;
  list.push_back(Q(0, 2, 1, 0));
  list.push_back(Q(5, 6, 7, 5));
  FixedMatrixTransformQuadVector(shift, list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(sameQuad(list[0], Q(10, 22, 11, 20)));
  EXPECT_TRUE(sameQuad(list[1], Q(15, 26, 17, 25)));

  BTFixedPoint out;
  // The delta form leaves out h and v: (1, 1) becomes (2, 3) despite the shift of 100. In the last
  // case, c times 3 gives -3 and b times 2 gives 2.
  FixedMatrixDeltaTransform({U(2), 0, 0, U(3), U(100), U(100)}, {U(1), U(1)}, out);
  EXPECT_TRUE(samePoint(out, {U(2), U(3)}));
  FixedMatrixDeltaTransform({U(2), 0, 0, U(3), 0, 0}, {0, U(1)}, out);
  EXPECT_TRUE(samePoint(out, {0, U(3)}));
  FixedMatrixDeltaTransform({0, U(1), U(-1), 0, U(5), U(5)}, {U(2), U(3)}, out);
  EXPECT_TRUE(samePoint(out, {U(-3), U(2)}));

  struct RCase {
    int32_t angle;
    BTFixedMatrix m;
  } rcases[] = {
      {0, {U(1), 0, 0, U(1), 0, 0}},     {90, {0, U(-1), U(1), 0, 0, 0}},   {180, {U(-1), 0, 0, U(-1), 0, 0}},
      {270, {0, U(1), U(-1), 0, 0, 0}},  {-90, {0, U(1), U(-1), 0, 0, 0}},  {45, {U(1), 0, 0, U(1), 0, 0}},
  };
  for (const RCase& c : rcases) {
    // Filling with sevens shows that all six entries are written, including the zeros.
    BTFixedMatrix m{7, 7, 7, 7, 7, 7};
    FixedMatrixFromRotate(m, c.angle);
    EXPECT_TRUE(sameMatrix(m, c.m)) << c.angle;
  }

  // Rotating applies the old matrix first, then the rotation.
  BTFixedMatrix m = shift;
  // The origin moves to (10, 20) and is then turned to (20, -10). In the reverse order it would
  // stay put under the turn and end at (10, 20).
  FixedMatrixRotate(m, 90);
  BTFixedPoint p{0, 0}, r;
  VSFixedMatrixTransformPoint(&r, &m, &p);
  EXPECT_TRUE(samePoint(r, {U(20), U(-10)}));
  m = shift;
  FixedMatrixRotate(m, 45);
  EXPECT_TRUE(sameMatrix(m, shift));
}

TEST_F(FixedGeoTest, VerticalScaleAndOrientation) {
  // The results fit the determinant divided by the length of (a, b): for {-2, 0, 0, 3} that is -6
  // / 2 = -3, so a mirrored matrix gives a negative scale.
  struct Case {
    BTFixedMatrix m;
    BTFixed scale;
  } cases[] = {
      {{0, U(1), U(-1), 0, 0, 0}, U(1)},
      {{U(-2), 0, 0, U(3), 0, 0}, U(-3)},
      {{U(2), 0, 0, U(3), 0, 0}, U(3)},
      {{0, U(-1), U(4), 0, 0, 0}, U(4)},
      {{U(3), U(4), 0, U(5), 0, 0}, U(3)},     // c = 0: a d / |(a, b)| = 15 / 5
      {{U(3), U(4), U(-5), 0, 0, 0}, U(4)},    // d = 0: -b c / 5 = 20 / 5
      {{U(-2), 0, 0, INT32_MIN, 0, 0}, 0x7FFFFFFF},  // negating the minimum saturates
  };
  for (const Case& c : cases) EXPECT_EQ(FixedMatrixGetVScale(c.m), c.scale);
  // All four entries have size k, about 1.414, so the determinant is 4 and (a, b) has length 2.
  // The cosine is not exact, so the result is checked within a margin.
  double k = 2 * std::cos(M_PI / 4);
  BTFixed s = FixedMatrixGetVScale({U(k), U(k), U(-k), U(k), 0, 0});
  EXPECT_NEAR(s / 65536.0, 2.0, 0.001);
  // Huge entries saturate rather than overflow.
  EXPECT_EQ(FixedMatrixGetVScale({1, 1, -0x7FFFFFFF, 0x7FFFFFFF, 0, 0}), 0x7FFFFFFF);

  // Angles here are degrees in 16.16: 0x5A0000 is 90, 0xB40000 is 180 and 0x10E0000 is 270. The
  // match is exact and without wrapping, so one step more, -90 or a plain integer 90 all give 4.
  struct OCase {
    BTFixed angle;
    int32_t o;
  } ocases[] = {{0, 0}, {0xB40000, 1}, {0x5A0000, 2}, {0x10E0000, 3}, {0x5A0001, 4}, {-0x5A0000, 4}, {90, 4}};
  for (const OCase& c : ocases) EXPECT_EQ(FixedAngleGetOrientation(c.angle), c.o) << c.angle;
}

}  // namespace
