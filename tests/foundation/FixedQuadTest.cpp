#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "TestSupport.h"
#include "foundation/FixedGeo.h"

namespace {

constexpr BTFixed U(double units) { return static_cast<BTFixed>(units * 65536.0); }

BTFixedQuad Q(double l, double t, double r, double b) {
  return FixedRectToQuad(BTFixedRect{U(l), U(t), U(r), U(b)});
}

// A quad of width w and height hgt whose baseline starts at (x, y) and runs at
// angle a (radians).
BTFixedQuad rotated(double x, double y, double w, double hgt, double a) {
  double c = std::cos(a), s = std::sin(a);
  auto P = [&](double dx, double dy) { return BTFixedPoint{U(x + dx * c - dy * s), U(y + dx * s + dy * c)}; };
  return BTFixedQuad{P(0, hgt), P(w, hgt), P(0, 0), P(w, 0)};
}

bool samePoint(const BTFixedPoint& a, const BTFixedPoint& b) { return a.h == b.h && a.v == b.v; }
bool sameQuad(const BTFixedQuad& a, const BTFixedQuad& b) {
  return samePoint(a.tl, b.tl) && samePoint(a.tr, b.tr) && samePoint(a.bl, b.bl) && samePoint(a.br, b.br);
}
bool quadLess(const BTFixedQuad& a, const BTFixedQuad& b) {
  const BTFixed* x = &a.tl.h;
  const BTFixed* y = &b.tl.h;
  return std::lexicographical_compare(x, x + 8, y, y + 8);
}

class FixedQuadTest : public qormtest::HostTest {};

// ---- comparators and sorts ----

TEST_F(FixedQuadTest, RotationComparators) {
  BTFixedQuad a = Q(50, 100, 55, 90), b = Q(60, 100, 65, 90), c = Q(0, 90, 5, 80);
  EXPECT_TRUE(_s_FixedQuadLess0(a, b));
  EXPECT_FALSE(_s_FixedQuadLess0(b, a));
  EXPECT_TRUE(_s_FixedQuadLess0(a, c));
  EXPECT_TRUE(_s_FixedQuadLess0(b, c));
  EXPECT_FALSE(_s_FixedQuadLess0(a, a));

  struct Case {
    bool (*less)(const BTFixedQuad&, const BTFixedQuad&);
    BTFixedQuad first, second;
  } cases[] = {
      {_s_FixedQuadLess90, Q(0, 10, 5, 0), Q(0, 10, 6, 0)},     // tr: smaller h first
      {_s_FixedQuadLess90, Q(0, 10, 5, 0), Q(0, 11, 5, 0)},     // equal h: smaller v first
      {_s_FixedQuadLess180, Q(0, 10, 5, 0), Q(0, 10, 5, 1)},    // br: smaller v first
      {_s_FixedQuadLess180, Q(0, 10, 6, 0), Q(0, 10, 5, 0)},    // equal v: larger h first
      {_s_FixedQuadLess270, Q(6, 10, 9, 0), Q(5, 10, 9, 0)},    // bl: larger h first
      {_s_FixedQuadLess270, Q(5, 10, 9, 1), Q(5, 10, 9, 0)},    // equal h: larger v first
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(k.less(k.first, k.second));
    EXPECT_FALSE(k.less(k.second, k.first));
  }

  struct SortCase {
    int32_t rotation;
    std::vector<BTFixedQuad> in, out;
  } sorts[] = {
      {0, {Q(0, 90, 5, 80), Q(60, 100, 65, 90), Q(50, 100, 55, 90)},
       {Q(50, 100, 55, 90), Q(60, 100, 65, 90), Q(0, 90, 5, 80)}},
      {90, {Q(0, 10, 6, 0), Q(0, 10, 5, 0)}, {Q(0, 10, 5, 0), Q(0, 10, 6, 0)}},
      {180, {Q(0, 10, 5, 0), Q(0, 10, 5, 1)}, {Q(0, 10, 5, 0), Q(0, 10, 5, 1)}},
      {270, {Q(5, 10, 9, 0), Q(6, 10, 9, 0)}, {Q(6, 10, 9, 0), Q(5, 10, 9, 0)}},
      {45, {Q(0, 90, 5, 80), Q(50, 100, 55, 90)}, {Q(50, 100, 55, 90), Q(0, 90, 5, 80)}},  // as 0
  };
  for (const SortCase& s : sorts) {
    BTFixedQuadVector v(s.in.begin(), s.in.end());
    FixedQuadVectorXYSort(v, s.rotation);
    ASSERT_EQ(v.size(), s.out.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(sameQuad(v[i], s.out[i])) << s.rotation << " " << i;
  }
}

TEST_F(FixedQuadTest, ReadingOrderAtAnyAngle) {
  // Same line (tops within a sixteenth of the height): left first.
  BTFixedQuad a = Q(0, 100, 10, 84), b = Q(20, 100.5, 30, 84.5);
  EXPECT_TRUE(_s_FixedQuadLess(a, b));
  EXPECT_FALSE(_s_FixedQuadLess(b, a));
  // Tops more than a sixteenth of the smaller height apart: the higher line first.
  BTFixedQuad hi = Q(50, 102, 60, 86), lo = Q(0, 100, 10, 84);
  EXPECT_TRUE(_s_FixedQuadLess(hi, lo));
  EXPECT_FALSE(_s_FixedQuadLess(lo, hi));
  // Baselines more than 0.01 radians apart: by angle.
  BTFixedQuad flat = rotated(100, 100, 10, 10, 0.0), tilted = rotated(0, 0, 10, 10, 0.5);
  EXPECT_TRUE(_s_FixedQuadLess(flat, tilted));
  EXPECT_FALSE(_s_FixedQuadLess(tilted, flat));
  // On a rotated line the order follows the line, not the page axes.
  double ang = 0.7;
  BTFixedQuad first = rotated(0, 0, 10, 10, ang), second = rotated(20 * std::cos(ang), 20 * std::sin(ang), 10, 10, ang);
  EXPECT_TRUE(_s_FixedQuadLess(first, second));
  EXPECT_FALSE(_s_FixedQuadLess(second, first));

  BTFixedQuadVector v;
  v.push_back(lo);
  v.push_back(b);
  v.push_back(hi);
  v.push_back(a);
  FixedQuadVectorSort(v);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_TRUE(sameQuad(v[0], hi));
  // a and lo are the same quad; b follows on their line.
  EXPECT_TRUE(sameQuad(v[1], a));
  EXPECT_TRUE(sameQuad(v[2], lo));
  EXPECT_TRUE(sameQuad(v[3], b));

  BTFixedQuadVector empty;
  FixedQuadVectorSort(empty);
  EXPECT_TRUE(empty.empty());
}

TEST_F(FixedQuadTest, InconsistentComparisonsStayInsideTheList) {
  // Height 16: a tolerance of 1.0. A~B and B~C lie on one line, A and C do not.
  BTFixedQuad A = Q(0, 100, 5, 84), B = Q(10, 100.9, 15, 84.9), C = Q(20, 101.8, 25, 85.8);
  EXPECT_TRUE(_s_FixedQuadLess(A, B));
  EXPECT_TRUE(_s_FixedQuadLess(B, C));
  EXPECT_TRUE(_s_FixedQuadLess(C, A));

  // Many such chains, in several start orders: a permutation comes out.
  std::vector<BTFixedQuad> all;
  for (int i = 0; i < 97; ++i) all.push_back(Q(i * 7 % 50, 100 + i * 0.45, i * 7 % 50 + 3, 84 + i * 0.45));
  for (int round = 0; round < 4; ++round) {
    BTFixedQuadVector v(all.begin(), all.end());
    if (round % 2) std::reverse(v.begin(), v.end());
    if (round >= 2) std::rotate(v.begin(), v.begin() + 31, v.end());
    FixedQuadVectorSort(v);
    std::vector<BTFixedQuad> got(v.begin(), v.end()), want = all;
    std::sort(got.begin(), got.end(), quadLess);
    std::sort(want.begin(), want.end(), quadLess);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(sameQuad(got[i], want[i]));
  }
}

// ---- merging ----

TEST_F(FixedQuadTest, GlomAxisAligned) {
  struct Case {
    BTFixedQuad a, b;
    bool merged;
    BTFixedQuad out;
  } cases[] = {
      {Q(0, 10, 10, 0), Q(12, 10, 20, 0), true, Q(0, 10, 20, 0)},     // 2.0 apart
      {Q(12, 10, 20, 0), Q(0, 10, 10, 0), true, Q(0, 10, 20, 0)},     // b on the left
      {Q(0, 10, 10, 0), Q(22, 10, 30, 0), false, Q(0, 10, 10, 0)},    // 12.0 apart
      {Q(0, 10, 10, 0), Q(10, 10, 20, 0), false, Q(0, 10, 10, 0)},    // touching
      {Q(0, 10, 10, 0), Q(8, 10, 20, 0), false, Q(0, 10, 10, 0)},     // overlapping
      {Q(0, 10, 10, 0), Q(12, 18.5, 20, 8.5), false, Q(0, 10, 10, 0)},  // tops 8.5 apart
      {Q(0, 10, 10, 0), Q(12, 17, 20, 7), true, Q(0, 10, 20, 0)},       // 7.0 apart: within
  };
  for (const Case& c : cases) {
    BTFixedQuad a = c.a;
    EXPECT_EQ(GlomQuadsH(a, c.b), c.merged);
    if (c.merged) {
      BTFixedQuad expect = c.a;
      if (c.b.tl.h < c.a.tl.h) {
        expect.tl = c.b.tl;
        expect.bl = c.b.bl;
      } else {
        expect.tr = c.b.tr;
        expect.br = c.b.br;
      }
      EXPECT_TRUE(sameQuad(a, expect));
    } else {
      EXPECT_TRUE(sameQuad(a, c.a));
    }
  }

  // The vertical form: the same with the axes exchanged.
  BTFixedQuad top = Q(0, 30, 10, 20), below = Q(0, 18, 10, 8);
  BTFixedQuad a = top;
  EXPECT_TRUE(GlomQuadsV(a, below));
  EXPECT_TRUE(samePoint(a.bl, below.bl));
  EXPECT_TRUE(samePoint(a.br, below.br));
  a = below;
  EXPECT_TRUE(GlomQuadsV(a, top));
  EXPECT_TRUE(samePoint(a.tl, top.tl));
  a = top;
  EXPECT_FALSE(GlomQuadsV(a, Q(0, 8, 10, -2)));  // 12.0 apart
  EXPECT_FALSE(GlomQuadsV(a, Q(0, 20, 10, 10)));  // touching

  BTFixedQuadVector h;
  h.push_back(Q(0, 10, 10, 0));
  h.push_back(Q(12, 10, 20, 0));
  BTFixedQuadVector v = h;
  FixedQuadVectorGlomQuads(h, 180);
  EXPECT_EQ(h.size(), 1u);
  FixedQuadVectorGlomQuads(v, 90);  // vertical lines: side by side does not merge
  EXPECT_EQ(v.size(), 2u);
}

TEST_F(FixedQuadTest, GlomAtAnyAngle) {
  BTFixedQuad a = Q(0, 10, 10, 0);
  EXPECT_TRUE(GlomQuads(a, Q(12, 10, 20, 0)));
  EXPECT_TRUE(sameQuad(a, Q(0, 10, 20, 0)));
  a = Q(0, 10, 10, 0);
  EXPECT_FALSE(GlomQuads(a, Q(22, 10, 30, 0)));  // the gap is wider than the line height
  a = Q(0, 10, 10, 0);
  EXPECT_FALSE(GlomQuads(a, Q(12, 12, 20, 2)));  // off the line by more than a sixteenth
  a = Q(0, 10, 20, 0);
  EXPECT_TRUE(GlomQuads(a, Q(5, 10, 15, 0)));  // b ends within a
  EXPECT_TRUE(sameQuad(a, Q(0, 10, 20, 0)));
  a = Q(20, 10, 30, 0);
  EXPECT_TRUE(GlomQuads(a, Q(0, 10, 5, 0)));  // wholly left: true, a unchanged
  EXPECT_TRUE(sameQuad(a, Q(20, 10, 30, 0)));

  // Baselines 0.02 radians apart never merge.
  BTFixedQuad r1 = rotated(0, 0, 10, 10, 0.3), r2 = rotated(11 * std::cos(0.3), 11 * std::sin(0.3), 10, 10, 0.32);
  BTFixedQuad keep = r1;
  EXPECT_FALSE(GlomQuads(r1, r2));
  EXPECT_TRUE(sameQuad(r1, keep));
  // The same neighbour on the same slope merges.
  BTFixedQuad r3 = rotated(11 * std::cos(0.3), 11 * std::sin(0.3), 10, 10, 0.3);
  EXPECT_TRUE(GlomQuads(r1, r3));
  EXPECT_TRUE(samePoint(r1.tr, r3.tr));

  // A chain of three: the merged quad merges again.
  BTFixedQuadVector list;
  list.push_back(Q(0, 10, 10, 0));
  list.push_back(Q(12, 10, 20, 0));
  list.push_back(Q(22, 10, 30, 0));
  FixedQuadVectorGlom(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(sameQuad(list[0], Q(0, 10, 30, 0)));
  // Two lines stay two.
  list.clear();
  list.push_back(Q(0, 30, 10, 20));
  list.push_back(Q(12, 30, 20, 20));
  list.push_back(Q(0, 10, 10, 0));
  FixedQuadVectorGlom(list);
  EXPECT_EQ(list.size(), 2u);
  BTFixedQuadVector empty;
  FixedQuadVectorGlom(empty);
  EXPECT_TRUE(empty.empty());
}

// ---- upright corners ----

TEST_F(FixedQuadTest, UprightRenamesCornersByAngle) {
  // A rectangle whose corners were named as if it stood turned by 90 degrees.
  BTFixedQuad q{{U(0), U(0)}, {U(0), U(10)}, {U(10), U(0)}, {U(10), U(10)}};
  FixedQuadUpright(q);
  EXPECT_TRUE(sameQuad(q, Q(0, 10, 10, 0)));
  BTFixedQuad ok = Q(0, 10, 20, 0);
  BTFixedQuad copy = ok;
  FixedQuadUpright(copy);
  EXPECT_TRUE(sameQuad(copy, ok));

  FixedPointWithAngle x{{0, 0}, 1.0}, y{{0, 0}, 1.0005}, z{{0, 0}, 1.5};
  EXPECT_EQ(FixedPointWithAngleComp(&x, &y), 0);
  EXPECT_LT(FixedPointWithAngleComp(&x, &z), 0);
  EXPECT_GT(FixedPointWithAngleComp(&z, &x), 0);
  // Degenerate: all four corners in one place.
  BTFixedQuad dot{{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  FixedQuadUpright(dot);
  EXPECT_TRUE(samePoint(dot.tl, {5, 5}));
}

// ---- intersection ----

TEST_F(FixedQuadTest, LineIntersectTable) {
  struct Case {
    int32_t c[8];
    int result;
    int32_t x, y;
  } cases[] = {
      {{0, 0, 10, 10, 0, 10, 10, 0}, 1, 5, 5},
      {{0, 0, 10, 0, 5, 0, 15, 0}, 2, 0, 0},       // collinear, overlapping
      {{0, 0, 10, 0, 11, 0, 15, 0}, 0, 0, 0},      // collinear, apart
      {{0, 0, 10, 0, 0, 5, 10, 5}, 0, 0, 0},       // parallel
      {{0, 0, 10, 0, 5, -5, 5, 5}, 1, 5, 0},
      {{0, 0, 10, 0, 5, 1, 5, 5}, 0, 0, 0},        // stops short
      {{0, 0, 10, 10, 10, 10, 20, 0}, 1, 10, 10},  // shared end point
      {{0, 0, 3, 0, 1, -1, 2, 2}, 1, 1, 0},        // rounding of the crossing
      {{-32767, -32767, 32767, 32767, -32767, 32767, 32767, -32767}, 1, 0, 0},
      {{-32767, 0, 32767, 1, 0, -32767, 1, 32767}, 1, 1, 1},  // crossing near (0.5, 0.5)
      {{-32768, -32768, 32767, 32767, -32768, 32767, 32767, -32768}, 1, 0, 0},
      // The whole 32-bit range: products and numerators beyond 64 bits.
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}, 1, 0, 0},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX}, 0, 0, 0},
  };
  for (const Case& k : cases) {
    int32_t x = 99, y = 99;
    int r = LineIntersect(k.c[0], k.c[1], k.c[2], k.c[3], k.c[4], k.c[5], k.c[6], k.c[7], &x, &y);
    EXPECT_EQ(r, k.result) << k.c[0] << "," << k.c[1] << " " << k.c[4] << "," << k.c[5];
    if (r == 1) {
      EXPECT_EQ(x, k.x);
      EXPECT_EQ(y, k.y);
    } else {
      EXPECT_EQ(x, 99);
    }
  }

  BTFixed fx = 0, fy = 0;
  EXPECT_EQ(FixedLineIntersect(0, 0, U(10), U(10), 0, U(10), U(10), 0, &fx, &fy), 1);
  EXPECT_EQ(fx, U(5));
  EXPECT_EQ(fy, U(5));
  // Whole units beyond 32767 come back saturated.
  EXPECT_EQ(FixedLineIntersect(INT32_MAX, 0, INT32_MAX, U(10), U(30000), U(5), INT32_MAX, U(5), &fx, &fy), 1);
  EXPECT_EQ(fx, 0x7FFFFFFF);
  EXPECT_EQ(fy, U(5));
  EXPECT_EQ(FixedLineIntersect(INT32_MIN, 0, INT32_MIN, U(10), U(-30000), U(5), INT32_MIN, U(5), &fx, &fy), 1);
  EXPECT_EQ(fx, INT32_MIN);
}

TEST_F(FixedQuadTest, PointInQuadAndOverlap) {
  BTFixedQuad box = Q(10, 20, 30, 10);
  BTFixedPoint start, end;
  MakeALine({U(15), U(12)}, box, start, end);
  EXPECT_TRUE(samePoint(start, {U(40), U(12)}));
  EXPECT_TRUE(samePoint(end, {0, U(12)}));

  struct Case {
    double h, v;
    bool in;
  } cases[] = {
      {20, 15, true},   // centre
      {5, 15, false},   // left of it
      {35, 15, false},  // right of it
      {20, 25, false},  // above
      {20, 10, true},   // middle of the bottom edge
      {20, 20, true},   // middle of the top edge
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixedPointInFixedQuad({U(c.h), U(c.v)}, box), c.in) << c.h << "," << c.v;
  BTFixedQuad diamond{{U(20), U(30)}, {U(30), U(20)}, {U(10), U(20)}, {U(20), U(10)}};
  EXPECT_TRUE(FixedPointInFixedQuad({U(20), U(21)}, diamond));
  EXPECT_FALSE(FixedPointInFixedQuad({U(11), U(11)}, diamond));

  EXPECT_TRUE(LineIntersectQuad({U(0), U(15)}, {U(50), U(15)}, box));
  EXPECT_FALSE(LineIntersectQuad({U(0), U(25)}, {U(50), U(25)}, box));

  EXPECT_TRUE(FixedQuadOverlap(box, Q(30, 30, 40, 20)));   // only a shared corner
  EXPECT_TRUE(FixedQuadOverlap(box, Q(15, 18, 25, 12)));   // inside
  EXPECT_TRUE(FixedQuadOverlap(Q(15, 18, 25, 12), box));   // around
  EXPECT_TRUE(FixedQuadOverlap(box, Q(25, 25, 35, 15)));   // crossing edges
  EXPECT_FALSE(FixedQuadOverlap(box, Q(31, 20, 40, 10)));  // beside
  EXPECT_FALSE(FixedQuadOverlap(box, Q(10, 40, 30, 21)));  // above
}

}  // namespace
