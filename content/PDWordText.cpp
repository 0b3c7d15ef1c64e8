/*
 * Turns the host's word and style records into plain values: quads, fixed-point rectangles and
 * sRGB triples, plus UTF-16BE bytes written as XML-safe text. The quad-based routines call the
 * host with no frame of their own, so a raise passes straight to the caller. The box routine reads
 * the word record and its chain directly, and the colour routine puts its one host call in a
 * frame. Nothing is kept between calls, and results go only to the caller's objects.
 */
#include "content/PDWordText.h"

#include <cstdio>

#include "foundation/FixedGeo.h"
#include "hft/PDModel.h"

void PDWordGetQuads_RAISE(PDWord* word, QuadVector& quads) {
  if (!word) return;
  int32_t n = PDWordGetNumQuads(word);
  for (int32_t i = 0; i < n; ++i) {
    BTFixedQuad q{};
    PDWordGetNthQuad(word, i, &q);
    quads.push_back(q);
  }
  FixedQuadVectorSort(quads);
  FixedQuadVectorGlom(quads);
}

bool PDWordNormalizeNthBBox_SAFE(PDWord* word, int16_t n, BTFixedRect* out) {
  if (!word || !out || n < 0) return false;
  const PDWordRec* rec = PDWordRecOf(word);
  const BTFixed* v = rec->box;
  const PDWordBoxRec* box = rec->chain;
  // The chain is the host's; a cycle in it must not hold the caller forever.
  for (int16_t i = 1; i <= n; ++i) {
    if (!box) return false;
    v = box->v;
    // Steps on only while a further box is wanted. For n = 2, round one takes the first chained
    // box and moves on, round two takes the second and stops there.
    if (i < n) box = box->next;
  }
  if (rec->flags & kPDWordRotated) {
    out->top = v[2];
    out->bottom = v[0];
    // A rotated word swaps the axes. Values 10, 20, 30, 40 give top 30, bottom 10, left 20, right
    // 40; with 30, 20, 10, 40 the direction is reversed, so left becomes 40 and right 20.
    bool upright = v[2] > v[0];
    out->left = upright ? v[1] : v[3];
    out->right = upright ? v[3] : v[1];
  } else {
    out->left = v[0];
    out->top = v[1];
    out->right = v[2];
    out->bottom = v[3];
  }
  return true;
}

BTFixedRect PDWordGetTightBBox_RAISE(PDWord* word, long first, long last) {
  BTFixedRect result;
  FixedRectSetEmpty(result);
  if (!word) return result;
  long n = PDWordGetNumQuads(word);
  if (first < 0) first = 0;
  if (last < 0 || last > n) last = n;
  bool any = false;
  for (long i = first; i < last; ++i) {
    BTFixedQuad q{};
    PDWordGetNthQuad(word, static_cast<int32_t>(i), &q);
    BTFixedRect r;
    FixedQuadToEnclosingRect(q, r);
    if (FixedRectEmpty(r)) continue;
    if (any) {
      BTFixedRect u;
      FixedRectUnion(result, r, u);
      result = u;
    } else {
      // The first non-empty rectangle is copied as it is, so the empty-set start value never
      // enters a union.
      result = r;
      any = true;
    }
  }
  return result;
}

void PDStyleGetColour_SAFE(PDStyle* style, QormSRGBColorRec& out) {
  out = QormSRGBColorRec{0, 0, 0};
  if (!style) return;
  PDStyleColorRec c{};
  if (!inHostFrame([&] { PDStyleGetColor(style, &c); })) return;
  switch (c.space) {
    case 0: out.r = out.g = out.b = c.value[0]; break;
    case 1:
      out.r = c.value[0];
      out.g = c.value[1];
      out.b = c.value[2];
      break;
    case 2: {
      auto conv = [&](BTFixed comp) {
        // Summed in 64 bits so that large values cannot wrap before the cap at 0x10000. A
        // component of 0x8000 with a fourth value of 0x4000 gives 0x4000; 0xC000 with 0x8000 is
        // capped and gives 0.
        int64_t s = int64_t(comp) + int64_t(c.value[3]);
        return static_cast<BTFixed>(0x10000 - (s < 0x10000 ? s : 0x10000));
      };
      out.r = conv(c.value[0]);
      out.g = conv(c.value[1]);
      out.b = conv(c.value[2]);
      break;
    }
    default: break;
  }
}

void OutputUnicode(const uint8_t* bytes, long length, std::string& out) {
  if (!bytes || length < 2) return;
  // Starts behind the two-byte mark, which is not checked, and ignores an odd last byte.
  for (long i = 2; i + 1 < length; i += 2) {
    unsigned u = (unsigned(bytes[i]) << 8) | bytes[i + 1];
    switch (u) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    if (u == 9 || u == 10 || u == 13 || (u >= 32 && u <= 127)) {
      out += static_cast<char>(u);
    } else {
      char buf[16];
      // The longest reference, for unit 65535, takes 8 characters and the terminator, so the
      // buffer cannot truncate it.
      std::snprintf(buf, sizeof buf, "&#%u;", u);
      out += buf;
    }
  }
}
