// The host's 16.16 fixed-point services (VellSupport 12, 13, 14, 16, 18).
//
// Products, quotients, matrix products and point transforms round to the
// nearest value (halves away from zero) and saturate at +-0x7FFFFFFF, so no
// input overflows. None of them raises.
//
// VSFixedToString: the decimal value with at most `decimals` decimals
// (0 to 8; any other count means 4), rounded to nearest, trailing zeros and a
// trailing point dropped, no "-0": 0x18000 -> "1.5", -0x1000 -> "-0.0625",
// 0x30000 -> "3". The text is cut to size - 1 bytes and always NUL-terminated.
#include <cstdio>
#include <cstring>
#include <string>

#include "hft/VellSupport.h"
#include "host/Host.h"

namespace host {
namespace {

constexpr int64_t kMax = 0x7FFFFFFF;

BTFixed saturate(__int128 x) {
  if (x > kMax) return static_cast<BTFixed>(kMax);
  if (x < -kMax) return static_cast<BTFixed>(-kMax);
  return static_cast<BTFixed>(x);
}

// n / d, rounded to nearest with halves away from zero.
__int128 roundDiv(__int128 n, __int128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}

// A sum of 32.32 products brought back to 16.16.
BTFixed fromProducts(__int128 p) { return saturate(roundDiv(p, 65536)); }

BTFixed vsFixedMul(BTFixed a, BTFixed b) { return fromProducts(static_cast<__int128>(a) * b); }

BTFixed vsFixedDiv(BTFixed a, BTFixed b) {
  if (b == 0) return a > 0 ? static_cast<BTFixed>(kMax) : a < 0 ? static_cast<BTFixed>(-kMax) : 0;
  return saturate(roundDiv(static_cast<__int128>(a) * 65536, b));
}

void vsFixedToString(BTFixed value, char* buffer, int32_t size, int32_t decimals) {
  if (!buffer || size <= 0) return;
  if (decimals < 0 || decimals > 8) decimals = 4;
  int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  bool negative = value < 0;
  int64_t mag = negative ? -static_cast<int64_t>(value) : value;
  int64_t units = (mag * scale + 32768) / 65536;
  int64_t whole = units / scale, frac = units % scale;
  std::string text;
  if (negative && units != 0) text += '-';
  text += std::to_string(whole);
  if (frac != 0) {
    std::string digits = std::to_string(frac);
    digits.insert(0, static_cast<size_t>(decimals) - digits.size(), '0');
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += '.';
    text += digits;
  }
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// out applies second first, then first: in row-vector form out = second x first.
void vsFixedMatrixConcat(BTFixedMatrix* out, const BTFixedMatrix* first, const BTFixedMatrix* second) {
  if (!out || !first || !second) return;
  typedef __int128 W;
  const BTFixedMatrix F = *first, S = *second;
  BTFixedMatrix r;
  r.a = fromProducts(W(S.a) * F.a + W(S.b) * F.c);
  r.b = fromProducts(W(S.a) * F.b + W(S.b) * F.d);
  r.c = fromProducts(W(S.c) * F.a + W(S.d) * F.c);
  r.d = fromProducts(W(S.c) * F.b + W(S.d) * F.d);
  r.h = fromProducts(W(S.h) * F.a + W(S.v) * F.c + W(F.h) * 65536);
  r.v = fromProducts(W(S.h) * F.b + W(S.v) * F.d + W(F.v) * 65536);
  *out = r;
}

void vsFixedMatrixTransformPoint(BTFixedPoint* out, const BTFixedMatrix* m, const BTFixedPoint* in) {
  if (!out || !m || !in) return;
  typedef __int128 W;
  const BTFixedPoint p = *in;
  BTFixedPoint r;
  r.h = fromProducts(W(m->a) * p.h + W(m->c) * p.v + W(m->h) * 65536);
  r.v = fromProducts(W(m->b) * p.h + W(m->d) * p.v + W(m->v) * 65536);
  *out = r;
}

void vsFixedMatrixTransformRect(BTFixedRect* out, const BTFixedMatrix* m, const BTFixedRect* in) {
  if (!out || !m || !in) return;
  const BTFixedPoint corners[4] = {{in->left, in->top}, {in->right, in->top}, {in->left, in->bottom},
                                   {in->right, in->bottom}};
  BTFixedRect r;
  for (int i = 0; i < 4; ++i) {
    BTFixedPoint p;
    vsFixedMatrixTransformPoint(&p, m, &corners[i]);
    if (i == 0 || p.h < r.left) r.left = p.h;
    if (i == 0 || p.h > r.right) r.right = p.h;
    if (i == 0 || p.v < r.bottom) r.bottom = p.v;
    if (i == 0 || p.v > r.top) r.top = p.v;
  }
  *out = r;
}

void registerFixedMathSlots() {
  HOST_SLOT_NORAISE(VSFixedMul, vsFixedMul);
  HOST_SLOT_NORAISE(VSFixedDiv, vsFixedDiv);
  HOST_SLOT_NORAISE(VSFixedToString, vsFixedToString);
  HOST_SLOT_NORAISE(VSFixedMatrixConcat, vsFixedMatrixConcat);
  HOST_SLOT_NORAISE(VSFixedMatrixTransformPoint, vsFixedMatrixTransformPoint);
  HOST_SLOT_NORAISE(VSFixedMatrixTransformRect, vsFixedMatrixTransformRect);
}

}  // namespace

HOST_AREA("fixed", registerFixedMathSlots, nullptr);

}  // namespace host
