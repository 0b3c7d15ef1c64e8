/*
 * Plane geometry on 16.16 fixed-point points, rectangles, quads and matrices, with v growing
 * upward. Coordinate differences are mostly taken in 64 bits and then clamped or compared, while
 * point sums and rectangle shifts wrap at 32 bits. On this base quads are sorted into reading
 * order and neighbours on one line are merged; merging looks at adjacent entries alone, so a list
 * has to be sorted before it is glommed. The contact tests build on one another: segment against
 * segment, then segment or point against quad, then quad against quad, with coordinates rounded to
 * whole units on the way. No state is kept between calls.
 */
#include "foundation/FixedGeo.h"

#include <cmath>
#include <cstdlib>

#include "hft/VellSupport.h"

namespace {

// Takes 64 bits because the difference of two BTFixed values can need 33.
inline int64_t absv(int64_t x) { return x < 0 ? -x : x; }

// 32-bit two's-complement wrap, the host's own arithmetic for point sums.
inline BTFixed wrapAdd(BTFixed a, BTFixed b) {
  // The sum is made in unsigned arithmetic because signed overflow is undefined in C++; 0x7FFFFFFF
  // + 1 comes out as 0x80000000.
  return static_cast<BTFixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline BTFixed wrapSub(BTFixed a, BTFixed b) {
  return static_cast<BTFixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Negates in 64 bits, so the most negative value is clamped to the maximum; wrapSub(0, a) would
// give it back still negative.
inline BTFixed satNeg(BTFixed a) { return FixedSaturate(-static_cast<int64_t>(a)); }

inline bool fitsFixed(int64_t x) { return x >= INT32_MIN && x <= INT32_MAX; }

// n / d rounded to nearest, half away from zero (d > 0).
int64_t roundDiv(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// The sum of count coordinates divided by count: through the host's quotient
// while the sum fits a BTFixed, else the same quotient in 64 bits, so that
// large coordinates keep their true centre.
BTFixed averageOf(int64_t sum, int count) {
  // The count is scaled to 16.16 as well, so the fixed quotient is the plain mean: edges at 1.0
  // and 3.0 sum to 4.0, and 4.0 / 2.0 gives 2.0.
  if (fitsFixed(sum)) return VSFixedDiv(static_cast<BTFixed>(sum), count * kBTFixedOne);
  return FixedSaturate(roundDiv(sum, count));
}

inline BTFixedPoint xform(const BTFixedMatrix& m, const BTFixedPoint& p) {
  BTFixedPoint out{0, 0};
  VSFixedMatrixTransformPoint(&out, &m, &p);
  return out;
}

// The rotation that brings the mean baseline of two quads to the horizontal.
BTFixedMatrix levelMatrix(double angA, double angB) {
  // An arithmetic mean of angles works because both callers have first turned away baselines more
  // than 0.01 radian apart. Without that test, 3.14 and -3.14, which point almost the same way,
  // would average to 0.
  double theta = -(angA + angB) * 0.5;
  BTFixed c = static_cast<BTFixed>(std::cos(theta) * 65536.0 + 0.5);
  BTFixed s = static_cast<BTFixed>(std::sin(theta) * 65536.0 + 0.5);
  return BTFixedMatrix{c, s, -s, c, 0, 0};
}

// A sixteenth of a height, the tolerance of "on the same line".
inline BTFixed lineTolerance(int64_t hgt) { return VSFixedDiv(FixedSaturate(hgt), 0x100000); }

// The added 3600 keeps the remainder non-negative for negative angles down to -3600: -90 gives
// 3510 % 360 = 270, and 450 gives 90. An angle that is no multiple of 90 passes through and lands
// in the callers' default case.
inline int32_t rightAngleOf(int32_t angle) { return (static_cast<int16_t>(angle) + 3600) % 360; }

// Bottom-up merge sort: runs of 1, 2, 4 and so on are merged back and forth between the list and
// one buffer. The merge loops are bounded by indexes alone, so a comparator with a tolerance,
// which is no strict ordering and may not be given to std::sort, can at worst affect the order and
// never the memory touched.
template <class Less>
void mergeSort(BTFixedQuadVector& list, Less less) {
  const size_t n = list.size();
  if (n < 2) return;
  BTFixedQuadVector tmp(n);
  BTFixedQuad* src = list.data();
  BTFixedQuad* dst = tmp.data();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are clamped to n, so a last run without a partner gets mid = hi = n and is
      // copied over unchanged.
      size_t mid = lo + width < n ? lo + width : n;
      size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right only when it is strictly before the left: stable.
        if (less(src[j], src[i])) {
          dst[k++] = src[j++];
        } else {
          dst[k++] = src[i++];
        }
      }
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    // The buffers change roles after each pass, so src holds the latest result when the loop ends.
    BTFixedQuad* t = src;
    src = dst;
    dst = t;
  }
  // After an odd number of passes the result lies in tmp and must be copied back: two quads take
  // one pass, three take two and end up in the list.
  if (src != list.data()) {
    for (size_t i = 0; i < n; ++i) list[i] = src[i];
  }
}

// One forward pass over neighbours. After a merge the index stays put, so the grown quad is tried
// against its new neighbour and a whole line can collapse into its first quad. The glom callback
// must have put all it needs from the second quad into the first, since the second is erased.
template <class Glom>
void glomList(BTFixedQuadVector& list, Glom glom) {
  size_t i = 0;
  // Written as i + 1 < size, because size - 1 would wrap around on an empty list.
  while (i + 1 < list.size()) {
    if (glom(list[i], list[i + 1])) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
}

// Whole units outside the 16.16 range are clamped, not shifted out of the word. The shift is done
// unsigned so that negative values are well defined.
inline BTFixed toFixedUnits(int32_t v) {
  if (v < -32767) return static_cast<BTFixed>(0x80000000u);
  if (v > 32767) return 0x7FFFFFFF;
  return static_cast<BTFixed>(static_cast<uint32_t>(v) << 16);
}

// Zero counts as positive here.
inline bool sameSigns(__int128 a, __int128 b) { return (a < 0) == (b < 0); }

}  // namespace

// ---- conversions ----

BTFixed DoubleToFixed(double d) {
  double v = d * 65536.0 + 0.5;
  // NaN and out-of-range values are dealt with before the cast, since converting them to an
  // integer is undefined.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return kBTFixedMax;
  if (v <= -2147483647.0) return kBTFixedMin;
  return static_cast<BTFixed>(v);
}

int32_t FixedToWholeUnits(int64_t x) {
  // Adding half a unit before the shift rounds to nearest, with halves going up: 1.5 gives 2 and
  // -1.5 gives -1.
  int64_t w = (x + 0x8000) >> 16;  // arithmetic shift keeps the sign
  return static_cast<int32_t>(w);
}

// The counterpart of the wrapping helpers: callers compute in 64 bits and clamp once at the end.
BTFixed FixedSaturate(int64_t x) {
  if (x > kBTFixedMax) return kBTFixedMax;
  if (x < kBTFixedMin) return kBTFixedMin;
  return static_cast<BTFixed>(x);
}

// ---- points ----

bool FixedEqual(BTFixed a, BTFixed b, BTFixed tol) {
  if (a == b) return true;
  if (tol == 0) return false;
  // The bounds are 64-bit so that b near either end of the range can't wrap; both ends are
  // included, so b = 10 with tol = 3 accepts 7 to 13.
  int64_t lo = static_cast<int64_t>(b) - tol, hi = static_cast<int64_t>(b) + tol;
  return lo <= a && a <= hi;
}

// The tolerance applies to each axis on its own, so the accepted area is a square around q, not a
// circle.
bool FixedPointEqual(const BTFixedPoint& p, const BTFixedPoint& q, BTFixed tol) {
  if (tol == 0) return p.h == q.h && p.v == q.v;
  return FixedEqual(p.h, q.h, tol) && FixedEqual(p.v, q.v, tol);
}

void FixedPointAdd(const BTFixedPoint& p, const BTFixedPoint& q, BTFixedPoint& out) {
  out = BTFixedPoint{wrapAdd(p.h, q.h), wrapAdd(p.v, q.v)};
}

void FixedPointSubtract(const BTFixedPoint& p, const BTFixedPoint& q, BTFixedPoint& out) {
  out = BTFixedPoint{wrapSub(p.h, q.h), wrapSub(p.v, q.v)};
}

// The most negative coordinate wraps back to itself.
void FixedPointNegate(const BTFixedPoint& p, BTFixedPoint& out) { out = BTFixedPoint{wrapSub(0, p.h), wrapSub(0, p.v)}; }

// Each end is widened by tol whatever the sign of tol, and the ends themselves are excluded: 10 to
// 20 with tol 1 accepts values strictly between 9 and 21. The order of lo and hi matters: 20 to 10
// with tol 1 accepts nothing, so a caller unsure of the order has to ask both ways.
bool FixedPointAlmostBetweenPoints(BTFixed x, BTFixed lo, BTFixed hi, BTFixed tol) {
  int64_t l1 = static_cast<int64_t>(lo) + tol, l2 = static_cast<int64_t>(lo) - tol;
  int64_t h1 = static_cast<int64_t>(hi) + tol, h2 = static_cast<int64_t>(hi) - tol;
  int64_t low = l1 < l2 ? l1 : l2, high = h1 > h2 ? h1 : h2;
  return low < x && x < high;
}

bool FixedPointWithinProximity(const BTFixedPoint& p, const BTFixedPoint& q, BTFixed d) {
  // A summed difference would let far points in opposite directions cancel out.
  int64_t dist = absv(static_cast<int64_t>(p.h) - q.h) + absv(static_cast<int64_t>(p.v) - q.v);
  // This is the sum of the axis distances, not the straight line: offsets of 3 and 4 count as 7.
  // The limit is excluded, so d = 0 matches nothing, not even equal points.
  return dist < d;
}

// ---- rectangles ----

bool FixedRectEmpty(const BTFixedRect& r) { return r.left >= r.right || r.bottom >= r.top; }

// The edges are set to opposite extremes, which makes the rectangle a neutral start for
// accumulating: FixedRectUnion ignores it, and FixedPointFixedRectUnion shrinks it to the point
// given.
void FixedRectSetEmpty(BTFixedRect& r) {
  r.left = 0x7FFFFFFF;
  r.top = static_cast<BTFixed>(0x80000000u);
  r.right = static_cast<BTFixed>(0x80000000u);
  r.bottom = 0x7FFFFFFF;
}

// Absolute differences give a rectangle with swapped edges the same area as an upright one. Each
// side is clamped first, because a full-range width doesn't fit a BTFixed.
BTFixed FixedRectArea(const BTFixedRect& r) {
  BTFixed h = FixedSaturate(absv(static_cast<int64_t>(r.top) - r.bottom));
  BTFixed w = FixedSaturate(absv(static_cast<int64_t>(r.right) - r.left));
  return VSFixedMul(h, w);
}

// Two empty rectangles are equal whatever their coordinates, and an empty one never equals one
// with area, even within tol.
bool FixedRectEqual(const BTFixedRect& a, const BTFixedRect& b, BTFixed tol) {
  bool ea = FixedRectEmpty(a), eb = FixedRectEmpty(b);
  if (ea && eb) return true;
  if (ea != eb) return false;
  return FixedEqual(a.left, b.left, tol) && FixedEqual(a.right, b.right, tol) && FixedEqual(a.bottom, b.bottom, tol) &&
         FixedEqual(a.top, b.top, tol);
}

// Positive amounts shrink and negative ones grow. An inset of more than half the width or height
// leaves the edges crossed, which FixedRectEmpty reports as empty.
void FixedRectInset(BTFixedRect& r, BTFixed dh, BTFixed dv) {
  r.left = wrapAdd(r.left, dh);
  r.right = wrapSub(r.right, dh);
  r.bottom = wrapAdd(r.bottom, dv);
  r.top = wrapSub(r.top, dv);
}

void FixedRectOffset(BTFixedRect& r, BTFixed dh, BTFixed dv) {
  r.left = wrapAdd(r.left, dh);
  r.right = wrapAdd(r.right, dh);
  r.top = wrapAdd(r.top, dv);
  r.bottom = wrapAdd(r.bottom, dv);
}

// An empty operand adds nothing, whatever its coordinates; when both are empty the result is a.
// The union is built in a local before it is stored, so out may be one of the operands.
void FixedRectUnion(const BTFixedRect& a, const BTFixedRect& b, BTFixedRect& out) {
  if (FixedRectEmpty(a)) {
    out = FixedRectEmpty(b) ? a : b;
    return;
  }
  if (FixedRectEmpty(b)) {
    out = a;
    return;
  }
  BTFixedRect u{a.left < b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                a.right > b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  out = u;
}

// The accumulating form: b is both an operand and the result.
void FixedRectUnion(const BTFixedRect& a, BTFixedRect& b) {
  BTFixedRect old = b;
  FixedRectUnion(a, old, b);
}

// Unlike FixedRectUnion this doesn't test r for emptiness, so the coordinates of an empty r still
// count unless they come from FixedRectSetEmpty.
void FixedPointFixedRectUnion(const BTFixedPoint& p, const BTFixedRect& r, BTFixedRect& out) {
  BTFixedRect u{p.h < r.left ? p.h : r.left, p.v > r.top ? p.v : r.top, p.h > r.right ? p.h : r.right,
                p.v < r.bottom ? p.v : r.bottom};
  out = u;
}

void FixedRectUpright(BTFixedRect& r) {
  if (r.left > r.right) {
    BTFixed t = r.left;
    r.left = r.right;
    r.right = t;
  }
  if (r.bottom > r.top) {
    BTFixed t = r.top;
    r.top = r.bottom;
    r.bottom = t;
  }
}

bool FixedRectIntersect(const BTFixedRect& a, const BTFixedRect& b, BTFixedRect& out) {
  BTFixedRect x{a.left > b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                a.right < b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
  // Written even when there is no common area; out then has crossed or equal edges. Rectangles
  // that merely share an edge give false here, though FixedRectOverlap answers true for them.
  out = x;
  return !FixedRectEmpty(out);
}

bool FixedRectOverlap(const BTFixedRect& a, const BTFixedRect& b) {
  if (a.left > b.right || b.left > a.right || a.bottom > b.top || b.bottom > a.top) return false;
  return true;
}

bool FixedPointInFixedRect(const BTFixedPoint& p, const BTFixedRect& r, BTFixed tol) {
  if (tol == 0) return r.left <= p.h && p.h <= r.right && r.bottom <= p.v && p.v <= r.top;
  // Each axis is tested in both edge orders, so with a tolerance r needn't be upright; the exact
  // branch above does need it. The FixedEqual terms add the points exactly tol away, which the
  // strict between test leaves out.
  bool vertical = FixedEqual(p.v, r.top, tol) || FixedEqual(p.v, r.bottom, tol) ||
                  FixedPointAlmostBetweenPoints(p.v, r.top, r.bottom, tol) ||
                  FixedPointAlmostBetweenPoints(p.v, r.bottom, r.top, tol);
  bool horizontal = FixedEqual(p.h, r.right, tol) || FixedEqual(p.h, r.left, tol) ||
                    FixedPointAlmostBetweenPoints(p.h, r.right, r.left, tol) ||
                    FixedPointAlmostBetweenPoints(p.h, r.left, r.right, tol);
  return vertical && horizontal;
}

bool FixedRectInFixedRect(const BTFixedRect& inner, const BTFixedRect& outer, BTFixed tol) {
  if (tol == 0) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
           inner.top <= outer.top;
  }
  // Two opposite corners suffice, since both rectangles are parallel to the axes.
  return FixedPointInFixedRect(BTFixedPoint{inner.left, inner.top}, outer, tol) &&
         FixedPointInFixedRect(BTFixedPoint{inner.right, inner.bottom}, outer, tol);
}

bool FixedRectStrictlyInFixedRect(const BTFixedRect& a, const BTFixedRect& b) {
  return a.left > b.left && a.right < b.right && a.bottom > b.bottom && a.top < b.top;
}

bool FixedRectIsAboveRect(const BTFixedRect& a, const BTFixedRect& b) {
  BTFixed minRight = a.right < b.right ? a.right : b.right;
  BTFixed maxLeft = a.left > b.left ? a.left : b.left;
  // The horizontal extents must at least touch. After that the top edges alone decide, so a
  // rectangle that also overlaps b vertically counts as above it when its top is higher.
  if (minRight < maxLeft) return false;
  return a.top > b.top;
}

BTFixed DistanceBetweenFixedRects(const BTFixedRect& a, const BTFixedRect& b) {
  BTFixed ah = averageOf(static_cast<int64_t>(a.left) + a.right, 2);
  BTFixed av = averageOf(static_cast<int64_t>(a.top) + a.bottom, 2);
  BTFixed bh = averageOf(static_cast<int64_t>(b.left) + b.right, 2);
  BTFixed bv = averageOf(static_cast<int64_t>(b.top) + b.bottom, 2);
  // The distance runs between the centres, and each axis difference is rounded to whole units
  // before the root: 3.2 and 3.9 become 3 and 4 and give 5.0. Centres less than half a unit apart
  // on both axes give 0.
  double dh = FixedToWholeUnits(static_cast<int64_t>(ah) - bh);
  double dv = FixedToWholeUnits(static_cast<int64_t>(av) - bv);
  return DoubleToFixed(std::sqrt(dh * dh + dv * dv));
}

void FixedRectRotate(BTFixedRect& r, int32_t angle) {
  // The edges are copied first because r is overwritten. They are only reassigned, never negated,
  // so an upright rectangle leaves each turn with at least one pair crossed: 90 degrees puts the
  // old left in top and the old right in bottom. FixedRectEmpty is true of it until
  // FixedRectUpright has put the edges in order.
  const BTFixed L = r.left, T = r.top, R = r.right, B = r.bottom;
  switch (rightAngleOf(angle)) {
    case 90:
      r = BTFixedRect{B, L, T, R};
      break;
    case 180:
      r = BTFixedRect{R, B, L, T};
      break;
    case 270:
      r = BTFixedRect{T, R, B, L};
      break;
    default:
      break;
  }
}

// ---- quads ----

BTFixedQuad FixedRectToQuad(const BTFixedRect& r) {
  return BTFixedQuad{{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
}

void FixedQuadToEnclosingRect(const BTFixedQuad& q, BTFixedRect& out) {
  // Takes the extremes of all four corners, so the quad may be rotated or have its corners in any
  // order.
  const BTFixedPoint* c[4] = {&q.tl, &q.tr, &q.bl, &q.br};
  BTFixedRect r{c[0]->h, c[0]->v, c[0]->h, c[0]->v};
  for (int i = 1; i < 4; ++i) {
    if (c[i]->h < r.left) r.left = c[i]->h;
    if (c[i]->h > r.right) r.right = c[i]->h;
    if (c[i]->v > r.top) r.top = c[i]->v;
    if (c[i]->v < r.bottom) r.bottom = c[i]->v;
  }
  out = r;
}

BTFixedRect FixedQuadVectorToEnclosingRect(const BTFixedQuadVector& list) {
  BTFixedRect result;
  FixedRectSetEmpty(result);
  for (const BTFixedQuad& q : list) {
    BTFixedRect r;
    FixedQuadToEnclosingRect(q, r);
    // The test matters while result is still empty: FixedRectUnion returns its first operand when
    // both are empty, so a flat quad would replace the neutral start. A list without any quad of
    // real area therefore returns the FixedRectSetEmpty value.
    if (!FixedRectEmpty(r)) FixedRectUnion(r, result);
  }
  return result;
}

BTFixedPoint FixedQuadCenter(const BTFixedQuad& q) {
  // Four 32-bit coordinates can need 34 bits, so the sum is kept in 64.
  int64_t sh = static_cast<int64_t>(q.tl.h) + q.tr.h + q.bl.h + q.br.h;
  int64_t sv = static_cast<int64_t>(q.tl.v) + q.tr.v + q.bl.v + q.br.v;
  return BTFixedPoint{averageOf(sh, 4), averageOf(sv, 4)};
}

// ---- matrices ----

BTFixedQuad FixedMatrixTransformQuad(const BTFixedMatrix& m, const BTFixedQuad& q) {
  BTFixedQuad out;
  out.tl = xform(m, q.tl);
  out.tr = xform(m, q.tr);
  out.bl = xform(m, q.bl);
  out.br = xform(m, q.br);
  return out;
}

void FixedMatrixTransformQuadVector(const BTFixedMatrix& m, BTFixedQuadVector& list) {
  for (BTFixedQuad& q : list) q = FixedMatrixTransformQuad(m, q);
}

// Applies the linear part of the matrix and leaves out the translation, as suits distances and
// directions. The result is built in a local, so out may be p itself.
void FixedMatrixDeltaTransform(const BTFixedMatrix& m, const BTFixedPoint& p, BTFixedPoint& out) {
  BTFixedPoint r = p;
  if (m.b == 0 && m.c == 0) {
    if (p.h != 0) r.h = VSFixedMul(m.a, p.h);
    if (p.v != 0) r.v = VSFixedMul(m.d, p.v);
  } else {
    r.h = wrapAdd(VSFixedMul(m.a, p.h), VSFixedMul(m.c, p.v));
    r.v = wrapAdd(VSFixedMul(m.b, p.h), VSFixedMul(m.d, p.v));
  }
  out = r;
}

void FixedMatrixFromRotate(BTFixedMatrix& m, int32_t angle) {
  switch (rightAngleOf(angle)) {
    case 90:
      // With h' = a*h + c*v and v' = b*h + d*v this maps (1, 0) to (0, -1), a clockwise quarter
      // turn.
      m = BTFixedMatrix{0, -kBTFixedOne, kBTFixedOne, 0, 0, 0};
      break;
    case 180:
      m = BTFixedMatrix{-kBTFixedOne, 0, 0, -kBTFixedOne, 0, 0};
      break;
    case 270:
      m = BTFixedMatrix{0, kBTFixedOne, -kBTFixedOne, 0, 0, 0};
      break;
    default:
      // Angles that are no multiple of 90 also end here and leave things unrotated.
      m = BTFixedMatrix{kBTFixedOne, 0, 0, kBTFixedOne, 0, 0};
      break;
  }
}

void FixedMatrixRotate(BTFixedMatrix& m, int32_t angle) {
  BTFixedMatrix r;
  FixedMatrixFromRotate(r, angle);
  VSFixedMatrixConcat(&m, &r, &m);
}

BTFixed FixedMatrixGetVScale(const BTFixedMatrix& m) {
  // Both shortcuts equal the general formula below, the determinant divided by the length of (a,
  // b), and avoid floating point. They also catch a = b = 0, so the divisor s can't be zero later
  // on.
  if (m.b == 0) return m.a < 0 ? satNeg(m.d) : m.d;
  if (m.a == 0) return m.b < 0 ? m.c : satNeg(m.c);
  double a = FixedToFloatDouble(m.a), b = FixedToFloatDouble(m.b);
  double c = FixedToFloatDouble(m.c), d = FixedToFloatDouble(m.d);
  // For a = 3, b = 4, c = -4, d = 3 the length is 5 and the determinant 25, giving a scale of 5.
  // The sign is negative when the matrix mirrors.
  double s = std::sqrt(a * a + b * b);
  double n;
  if (m.c == 0) {
    n = a * d;
  } else if (m.d == 0) {
    n = -b * c;
  } else {
    n = a * d - b * c;
  }
  return DoubleToFixed(n / s);
}

// The match is exact: 360 or -90 degrees, or an angle a single fixed unit off, answers 4.
int32_t FixedAngleGetOrientation(BTFixed angle) {
  switch (angle) {
    case 0:
      return 0;
    case 180 * kBTFixedOne:
      return 1;
    case 90 * kBTFixedOne:
      return 2;
    case 270 * kBTFixedOne:
      return 3;
    default:
      return 4;
  }
}

// ---- reading order ----

double FixedQuadBaselineAngle(const BTFixedQuad& q) {
  // Coordinates are widened before the subtraction so that quads far apart in range don't wrap.
  // The angle is in radians from -pi to pi, and 0 when the top corners coincide.
  double dh = static_cast<float>((static_cast<int64_t>(q.tr.h) - q.tl.h) / 65536.0);
  double dv = static_cast<float>((static_cast<int64_t>(q.tr.v) - q.tl.v) / 65536.0);
  return std::atan2(dv, dh);
}

// Baseline direction comes first. Quads of nearly equal direction are turned level; tops within a
// sixteenth of the smaller height then count as one line and go left to right, otherwise the
// higher goes first. For heights 16 and 20 the tolerance is 1 unit.
bool _s_FixedQuadLess(const BTFixedQuad& a, const BTFixedQuad& b) {
  double angA = FixedQuadBaselineAngle(a), angB = FixedQuadBaselineAngle(b);
  if (std::fabs(angB - angA) > 0.01) return angA < angB;
  BTFixedMatrix m = levelMatrix(angA, angB);
  BTFixedPoint atl = xform(m, a.tl), abl = xform(m, a.bl);
  BTFixedPoint btl = xform(m, b.tl), bbl = xform(m, b.bl);
  int64_t ha = static_cast<int64_t>(atl.v) - abl.v, hb = static_cast<int64_t>(btl.v) - bbl.v;
  BTFixed tol = lineTolerance(ha < hb ? ha : hb);
  if (absv(static_cast<int64_t>(atl.v) - btl.v) <= tol) return atl.h < btl.h;
  return atl.v > btl.v;
}

// Exact comparison without a tolerance: top to bottom, then left to right. The three variants that
// follow give this same order for coordinates turned by FixedMatrixFromRotate, each looking at a
// different corner.
bool _s_FixedQuadLess0(const BTFixedQuad& a, const BTFixedQuad& b) {
  if (a.tl.v != b.tl.v) return a.tl.v > b.tl.v;
  return a.tl.h < b.tl.h;
}

// Turning by 90 maps (h, v) to (v, -h), so the highest after the turn is the smallest h, and the
// leftmost is the smallest v.
bool _s_FixedQuadLess90(const BTFixedQuad& a, const BTFixedQuad& b) {
  if (a.tr.h != b.tr.h) return a.tr.h < b.tr.h;
  return a.tr.v < b.tr.v;
}

bool _s_FixedQuadLess180(const BTFixedQuad& a, const BTFixedQuad& b) {
  if (a.br.v != b.br.v) return a.br.v < b.br.v;
  return a.br.h > b.br.h;
}

bool _s_FixedQuadLess270(const BTFixedQuad& a, const BTFixedQuad& b) {
  if (a.bl.h != b.bl.h) return a.bl.h > b.bl.h;
  return a.bl.v > b.bl.v;
}

void FixedQuadVectorSort(BTFixedQuadVector& list) {
  if (list.empty()) return;
  mergeSort(list, _s_FixedQuadLess);
}

// The rotation isn't normalised here: -90 or 450 falls to the unrotated order.
void FixedQuadVectorXYSort(BTFixedQuadVector& list, int32_t rotation) {
  switch (rotation) {
    case 90:
      mergeSort(list, _s_FixedQuadLess90);
      break;
    case 180:
      mergeSort(list, _s_FixedQuadLess180);
      break;
    case 270:
      mergeSort(list, _s_FixedQuadLess270);
      break;
    default:
      mergeSort(list, _s_FixedQuadLess0);
      break;
  }
}

// ---- merging ----

bool GlomQuads(BTFixedQuad& a, const BTFixedQuad& b) {
  // Expects b to follow a in reading order. Only the right ends are compared below, so a quad
  // starting left of a would be absorbed without moving a's left edge.
  double angA = FixedQuadBaselineAngle(a), angB = FixedQuadBaselineAngle(b);
  if (std::fabs(angB - angA) > 0.01) return false;
  BTFixedMatrix m = levelMatrix(angA, angB);
  BTFixedPoint atr = xform(m, a.tr), abr = xform(m, a.br);
  BTFixedPoint btl = xform(m, b.tl), btr = xform(m, b.tr), bbl = xform(m, b.bl);
  int64_t ha = static_cast<int64_t>(atr.v) - abr.v, hb = static_cast<int64_t>(btl.v) - bbl.v;
  int64_t hgt = ha < hb ? ha : hb;
  if (atr.h + hgt < btl.h) return false;  // the gap is wider than the line is high
  BTFixed tol = lineTolerance(hgt);
  // Top and bottom must both line up, so text of clearly different height on one baseline stays
  // separate. With heights 10 and 12 the widest gap is 10 and the tolerance 0.625.
  if (absv(static_cast<int64_t>(atr.v) - btl.v) > tol || absv(static_cast<int64_t>(abr.v) - bbl.v) > tol) return false;
  if (atr.h >= btr.h) return true;  // b ends within a
  // The original corners are taken over, not the levelled copies, so a stays in page coordinates.
  a.tr = b.tr;
  a.br = b.br;
  return true;
}

bool GlomQuadsH(BTFixedQuad& a, const BTFixedQuad& b) {
  // Just under 8 units in 16.16. It bounds both the slant of each quad's edges and the offset
  // between the two quads.
  const int64_t limit = 0x7FFFF;
  int64_t hgt = absv(static_cast<int64_t>(a.tl.v) - a.br.v);
  if (absv(static_cast<int64_t>(a.tl.v) - a.tr.v) > limit || absv(static_cast<int64_t>(a.bl.v) - a.br.v) > limit ||
      absv(static_cast<int64_t>(b.tl.v) - b.tr.v) > limit || absv(static_cast<int64_t>(b.bl.v) - b.br.v) > limit ||
      absv(static_cast<int64_t>(a.tl.v) - b.tl.v) > limit || absv(static_cast<int64_t>(a.bl.v) - b.bl.v) > limit)
    return false;
  int64_t d1 = static_cast<int64_t>(a.tl.h) - b.tr.h, d2 = static_cast<int64_t>(a.bl.h) - b.br.h;
  // b lies to the left of a. The gap must be above zero and below a's height at both top and
  // bottom, so quads that touch or overlap aren't merged; with a height of 12, a gap of 5 merges.
  // The second case is the same for b on the right.
  if (d1 > 0 && d2 > 0 && d1 < hgt && d2 < hgt) {
    a.tl = b.tl;
    a.bl = b.bl;
    return true;
  }
  int64_t d3 = static_cast<int64_t>(b.tl.h) - a.tr.h, d4 = static_cast<int64_t>(b.bl.h) - a.br.h;
  if (d3 > 0 && d4 > 0 && d3 < hgt && d4 < hgt) {
    a.tr = b.tr;
    a.br = b.br;
    return true;
  }
  return false;
}

// GlomQuadsH with the axes exchanged: the left and right edges must line up, and the vertical gap
// is measured against a's width. The first case has b below a, the second above.
bool GlomQuadsV(BTFixedQuad& a, const BTFixedQuad& b) {
  const int64_t limit = 0x7FFFF;
  int64_t wid = absv(static_cast<int64_t>(a.tl.h) - a.br.h);
  if (absv(static_cast<int64_t>(a.tl.h) - a.bl.h) > limit || absv(static_cast<int64_t>(a.tr.h) - a.br.h) > limit ||
      absv(static_cast<int64_t>(b.tl.h) - b.bl.h) > limit || absv(static_cast<int64_t>(b.tr.h) - b.br.h) > limit ||
      absv(static_cast<int64_t>(a.tl.h) - b.tl.h) > limit || absv(static_cast<int64_t>(a.tr.h) - b.tr.h) > limit)
    return false;
  int64_t d1 = static_cast<int64_t>(a.bl.v) - b.tl.v, d2 = static_cast<int64_t>(a.br.v) - b.tr.v;
  if (d1 > 0 && d2 > 0 && d1 < wid && d2 < wid) {
    a.bl = b.bl;
    a.br = b.br;
    return true;
  }
  int64_t d3 = static_cast<int64_t>(b.bl.v) - a.tl.v, d4 = static_cast<int64_t>(b.br.v) - a.tr.v;
  if (d3 > 0 && d4 > 0 && d3 < wid && d4 < wid) {
    a.tl = b.tl;
    a.tr = b.tr;
    return true;
  }
  return false;
}

void FixedQuadVectorGlom(BTFixedQuadVector& list) { glomList(list, GlomQuads); }

void FixedQuadVectorGlomQuads(BTFixedQuadVector& list, int32_t rotation) {
  // Multiples of 180, negative ones included, run horizontally; every other value takes the
  // vertical test.
  if (static_cast<int16_t>(rotation) % 180 == 0) {
    glomList(list, GlomQuadsH);
  } else {
    glomList(list, GlomQuadsV);
  }
}

// ---- upright corners ----

int FixedPointWithAngleComp(const void* x, const void* y) {
  const FixedPointWithAngle* a = static_cast<const FixedPointWithAngle*>(x);
  const FixedPointWithAngle* b = static_cast<const FixedPointWithAngle*>(y);
  // The scaling and truncation make angles less than 0.001 radian apart compare equal: 0.5004
  // against 0.5 gives 0.4, which becomes 0.
  return static_cast<int>((a->angle - b->angle) * 1000.0);
}

void FixedQuadUpright(BTFixedQuad& q) {
  BTFixedPoint c = FixedQuadCenter(q);
  const BTFixedPoint corners[4] = {q.tl, q.tr, q.bl, q.br};
  FixedPointWithAngle e[4];
  for (int i = 0; i < 4; ++i) {
    double dh = static_cast<float>((static_cast<int64_t>(corners[i].h) - c.h) / 65536.0);
    double dv = static_cast<float>((static_cast<int64_t>(corners[i].v) - c.v) / 65536.0);
    e[i].point = corners[i];
    e[i].angle = std::atan2(dv, dh);
  }
  // An insertion sort: the comparator treats near angles as equal, which a
  // library sort may not be given.
  for (int i = 1; i < 4; ++i) {
    for (int j = i; j > 0 && FixedPointWithAngleComp(&e[j - 1], &e[j]) > 0; --j) {
      FixedPointWithAngle t = e[j - 1];
      e[j - 1] = e[j];
      e[j] = t;
    }
  }
  // Ascending angles around the centre run counterclockwise from -pi, so a level box yields its
  // corners near -135, -45, 45 and 135 degrees: bottom left, bottom right, top right, top left.
  // The labels the quad came with have no influence except on ties, which keep their order.
  q.bl = e[0].point;
  q.br = e[1].point;
  q.tr = e[2].point;
  q.tl = e[3].point;
}

// ---- intersection ----

int LineIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
                  int32_t* x, int32_t* y) {
  // Differences of 32-bit coordinates take 33 bits, their products 66 and the
  // numerators below 99: wide enough for any input, not only whole units.
  typedef __int128 W;
  // The second segment's vector is taken backwards, from point 4 to point 3; the signs of d, e and
  // f below depend on that.
  W Ax = W(x2) - x1, Bx = W(x3) - x4;
  int32_t lo, hi;
  if (Ax < 0) {
    lo = x2;
    hi = x1;
  } else {
    hi = x2;
    lo = x1;
  }
  // A quick rejection when the horizontal extents don't meet. The sign of Bx tells which end of
  // the second segment is the smaller; touching extents pass.
  if (Bx > 0) {
    if (hi < x4 || x3 < lo) return kLinesDontIntersect;
  } else {
    if (hi < x3 || x4 < lo) return kLinesDontIntersect;
  }
  W Ay = W(y2) - y1, By = W(y3) - y4;
  if (Ay < 0) {
    lo = y2;
    hi = y1;
  } else {
    hi = y2;
    lo = y1;
  }
  if (By > 0) {
    if (hi < y4 || y3 < lo) return kLinesDontIntersect;
  } else {
    if (hi < y3 || y4 < lo) return kLinesDontIntersect;
  }
  W Cx = W(x1) - x3, Cy = W(y1) - y3;
  // d / f is the position of the crossing along the first segment and e / f along the second. Each
  // must lie between 0 and 1, which is checked by comparing with f, so nothing is divided until a
  // crossing is certain.
  W d = By * Cx - Bx * Cy;
  W f = Ay * Bx - Ax * By;
  if (f > 0) {
    if (d < 0 || d > f) return kLinesDontIntersect;
  } else {
    if (d > 0 || d < f) return kLinesDontIntersect;
  }
  W e = Ax * Cy - Ay * Cx;
  if (f > 0) {
    if (e < 0 || e > f) return kLinesDontIntersect;
  } else {
    if (e > 0 || e < f) return kLinesDontIntersect;
  }
  // With f = 0 the tests above let through only d = 0 and e = 0, so parallel segments on different
  // lines are already gone. This return also keeps the divisions below from dividing by zero.
  if (f == 0) return kLinesCollinear;
  W num = d * Ax;
  // Half the divisor, signed to push the quotient away from zero, turns the truncating division
  // into rounding to nearest: 7 / 2 becomes 8 / 2 = 4. For (0,0)-(4,4) and (0,4)-(4,0), d = -16
  // and f = -32, so x = (-64 - 16) / -32 = 2.
  W offset = sameSigns(num, f) ? f / 2 : -f / 2;
  W rx = x1 + (num + offset) / f;
  num = d * Ay;
  offset = sameSigns(num, f) ? f / 2 : -f / 2;
  W ry = y1 + (num + offset) / f;
  if (x) *x = static_cast<int32_t>(rx);
  if (y) *y = static_cast<int32_t>(ry);
  return kLinesIntersect;
}

int FixedLineIntersect(BTFixed x1, BTFixed y1, BTFixed x2, BTFixed y2, BTFixed x3, BTFixed y3, BTFixed x4,
                       BTFixed y4, BTFixed* x, BTFixed* y) {
  int32_t ix = 0, iy = 0;
  // The end points are rounded to whole units first, so the crossing found is a whole number and
  // details below a unit are lost.
  int r = LineIntersect(FixedToWholeUnits(x1), FixedToWholeUnits(y1), FixedToWholeUnits(x2), FixedToWholeUnits(y2),
                        FixedToWholeUnits(x3), FixedToWholeUnits(y3), FixedToWholeUnits(x4), FixedToWholeUnits(y4),
                        &ix, &iy);
  // For any other answer *x and *y stay as the caller left them.
  if (r == kLinesIntersect) {
    if (x) *x = toFixedUnits(ix);
    if (y) *y = toFixedUnits(iy);
  }
  return r;
}

bool LineIntersectQuad(const BTFixedPoint& p, const BTFixedPoint& q, const BTFixedQuad& quad) {
  const BTFixedPoint* edges[4][2] = {{&quad.bl, &quad.tl}, {&quad.bl, &quad.br}, {&quad.br, &quad.tr}, {&quad.tl, &quad.tr}};
  for (auto& e : edges) {
    BTFixed x, y;
    int r = FixedLineIntersect(p.h, p.v, q.h, q.v, e[0]->h, e[0]->v, e[1]->h, e[1]->v, &x, &y);
    // Touching an edge or lying along it counts. A segment wholly inside the quad meets no edge
    // and gives false, which is why FixedQuadOverlap tests corners as well.
    if (r == kLinesIntersect || r == kLinesCollinear) return true;
  }
  return false;
}

void MakeALine(const BTFixedPoint& p, const BTFixedQuad& quad, BTFixedPoint& start, BTFixedPoint& end) {
  BTFixed maxH = quad.tl.h;
  if (quad.tr.h > maxH) maxH = quad.tr.h;
  if (quad.bl.h > maxH) maxH = quad.bl.h;
  if (quad.br.h > maxH) maxH = quad.br.h;
  BTFixed v = p.v;
  // 0xA0000 is 10 units, which puts the start clear of the rightmost corner; the sum is clamped in
  // case the quad lies at the edge of the range.
  start = BTFixedPoint{FixedSaturate(static_cast<int64_t>(maxH) + 0xA0000), v};
  end = BTFixedPoint{0, v};
}

bool FixedPointInFixedQuad(const BTFixedPoint& p, const BTFixedQuad& quad) {
  BTFixedPoint start, end;
  MakeALine(p, quad, start, end);
  int left = 0, right = 0;
  enum Side { kSide, kBottom, kTop };
  struct Edge {
    const BTFixedPoint* a;
    const BTFixedPoint* b;
    Side side;
  };
  const Edge edges[4] = {{&quad.bl, &quad.tl, kSide}, {&quad.bl, &quad.br, kBottom}, {&quad.br, &quad.tr, kSide},
                         {&quad.tl, &quad.tr, kTop}};
  for (const Edge& e : edges) {
    BTFixed x = 0, y = 0;
    int r = FixedLineIntersect(e.a->h, e.a->v, e.b->h, e.b->v, start.h, start.v, end.h, end.v, &x, &y);
    if (r == kLinesIntersect) {
      // Crossings are counted separately on each side of p; one exactly at p counts as right.
      if (x >= p.h) {
        ++right;
      } else {
        ++left;
      }
    } else if (r == kLinesCollinear) {
      // The edge lies on the ray's line: the point is inside when it lies on the edge.
      if (e.side == kSide) {
        if (e.a->v < p.v && p.v < e.b->v) return true;
      } else {
        if (e.a->h < p.h && p.h < e.b->h) return true;
      }
    }
  }
  // A crossing is needed on both sides, and one odd count is enough: a line through a corner meets
  // both edges that join there, which can make the count on that side even.
  return (left % 2 == 1 || right % 2 == 1) && left > 0 && right > 0;
}

bool FixedQuadOverlap(const BTFixedQuad& a, const BTFixedQuad& b) {
  const BTFixedPoint* edges[4][2] = {{&a.tl, &a.tr}, {&a.bl, &a.br}, {&a.tl, &a.bl}, {&a.tr, &a.br}};
  for (auto& e : edges) {
    if (LineIntersectQuad(*e[0], *e[1], b)) return true;
  }
  // Without any edge contact one quad can still lie wholly inside the other. Either may be the
  // outer one, so the corners are tested both ways.
  const BTFixedPoint* ca[4] = {&a.tl, &a.tr, &a.br, &a.bl};
  for (const BTFixedPoint* p : ca) {
    if (FixedPointInFixedQuad(*p, b)) return true;
  }
  const BTFixedPoint* cb[4] = {&b.tl, &b.tr, &b.br, &b.bl};
  for (const BTFixedPoint* p : cb) {
    if (FixedPointInFixedQuad(*p, a)) return true;
  }
  return false;
}
