// Automatic spans at the content level.
//
// The text split keeps no object with a destructor across its bare host
// calls; the text split it asks for (splitText) runs its own frames, and a
// C++ exception from it pops the frame around this body on its way out.
#include "content/SpanSrvGlue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "content/QormContent.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "hft/PDFEditPrivate.h"
#include "hft/VellSupport.h"

namespace {
constexpr int64_t k360 = 0x1680000;
constexpr double kDegPerRad = 57.29577951308238;

BTFixed saturate(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<BTFixed>(v);
}

// x * 65536 + 0.5, truncated toward zero, saturated.
BTFixed degreesToFixed(double degrees) {
  double v = degrees * 65536.0 + 0.5;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483647.0) return -0x7FFFFFFF;
  return static_cast<BTFixed>(v);
}

BTFixed absVScale(const BTFixedMatrix& m) {
  BTFixed s = FixedMatrixGetVScale(m);
  return s < 0 ? saturate(-static_cast<int64_t>(s)) : s;
}

bool hasActualText(QORMCntContainer& c) {
  PDEContainer* host = static_cast<PDEContainer*>(c);
  if (!host) return false;
  KelObj dict = kelNull();
  return PDEContainerGetDict_THROW(host, &dict, nullptr) && kelType_THROW(dict) == kKelDictType &&
         kelDictGetIfKnown_THROW(dict, ActualText_K);
}

bool sameColour(const QormSRGBColor& a, const QormSRGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The run's style, read bare inside the caller's frame.
struct RunStyle {
  BTFixedMatrix m;
  BTFixedPoint advance;
  PDEFont* font;
  QormSRGBColor colour;
};

void readRun_RAISE(PDEText* text, int32_t run, RunStyle& s) {
  std::memset(&s, 0, sizeof s);
  PDETextGetTextMatrix_RAISE(text, 1, run, &s.m);
  PDETextGetAdvance(text, 1, run, &s.advance);
  s.font = PDETextGetFont(text, 1, run);
  PDETextGetRGBColour_SAFE(text, run, s.colour);
}
}  // namespace

void PDETextGetRGBColour_SAFE(PDEText* text, long run, QormSRGBColor& out) {
  out = QormSRGBColor{0, 0, 0};
  // Without the optional table the colour stays black.
  if (!gPDFEditPrivateHFT) return;
  BTFixed r = 0, g = 0, b = 0;
  int32_t index = static_cast<int32_t>(run);
  if (!inHostFrame([&] {
        PDEGraphicState state;
        std::memset(&state, 0, sizeof state);
        PDETextGetGState(text, 1, index, &state, sizeof state);
        PDEColorSpecGetRGB(&state.fillColor, &r, &g, &b);
      }))
    return;
  auto clamp = [](BTFixed v) { return v < 0 ? 0 : (v > 0x10000 ? 0x10000 : v); };
  out = QormSRGBColor{clamp(r), clamp(g), clamp(b)};
}

void PDETextGetTextMatrix_RAISE(PDEText* text, unsigned long flags, long index, BTFixedMatrix* out) {
  PDETextGetTextMatrix(text, static_cast<uint32_t>(flags), static_cast<int32_t>(index), out);
  BTFixedMatrix g;
  if (PDEElementGrabTransformMatrix_RAISE(text, &g)) {
    const BTFixedMatrix copy = *out;
    VSFixedMatrixConcat(out, &g, &copy);
  }
}

BTFixed GetBaselineOffsetOfPoint(const QormLineAtts& atts, long h, long v) {
  float dh = static_cast<float>((static_cast<int64_t>(h) - atts.originH) / 65536.0);
  float dv = static_cast<float>((static_cast<int64_t>(v) - atts.originV) / 65536.0);
  double theta = static_cast<float>(atts.lineAngle / 65536.0) * 0.017453292519943278;
  double offset = -std::sin(theta) * dh + std::cos(theta) * dv;
  return degreesToFixed(offset);
}

double GetAngle(double c, double s) {
  if (c >= 0) return std::asin(s);
  if (s >= 0) return std::acos(c);
  return -(std::asin(s) + 3.1415926535898);
}

BTFixed NormaliseAngle(int64_t x) {
  int64_t r = x % k360;
  if (r < 0) r += k360;
  return static_cast<BTFixed>(r);
}

BTFixed BTFixedMatrixGetRotAngle(const BTFixedMatrix* m) {
  if (m->b == 0) {
    if (m->a > 0) return 0;
    if (m->a < 0) return static_cast<BTFixed>(180 * 65536);
    return 0x7FFFFFFF;
  }
  if (m->a == 0) return static_cast<BTFixed>((m->b > 0 ? 90 : 270) * 65536);
  float ca = static_cast<float>(m->a / 65536.0), sb = static_cast<float>(m->b / 65536.0);
  double n = std::sqrt(static_cast<double>(ca) * ca + static_cast<double>(sb) * sb);
  return NormaliseAngle(degreesToFixed(GetAngle(ca / n, sb / n) * kDegPerRad));
}

BTFixed TextOrientationAngleFromAdvance(const BTFixedPoint* p) {
  if (p->v == 0) return p->h < 0 ? static_cast<BTFixed>(180 * 65536) : 0;
  if (p->h == 0) return static_cast<BTFixed>((p->v < 0 ? 270 : 90) * 65536);
  float t = static_cast<float>(p->v / 65536.0) / static_cast<float>(p->h / 65536.0);
  double degrees = std::atan(t) * kDegPerRad;
  if (p->h < 0) degrees += 180;
  return NormaliseAngle(degreesToFixed(degrees));
}

unsigned long QORMCntTextGenerateSpanContent_RAISE(QORMCntText* node, QormCntList& pieces) {
  PDEText* text = nullptr;
  HostErrorCode code = 0;
  bool other = false;
  try {
    text = static_cast<PDEText*>(*node);
  } catch (...) {
    code = QormCurrentExceptionHostCode();
    other = code == 0;
  }
  if (code) hostRaise(code);
  if (other || !text) return 0;
  pieces.push_back(node);
  unsigned long count = 1;
  QORMCntText* current = node;
  RunStyle s;
  readRun_RAISE(text, 0, s);
  PDEFont* prevFont = s.font;
  int32_t runs = PDETextGetNumRuns(text);
  QormLineAtts atts{s.m.h, s.m.v,
                    NormaliseAngle(static_cast<int64_t>(BTFixedMatrixGetRotAngle(&s.m)) +
                                   TextOrientationAngleFromAdvance(&s.advance)),
                    s.colour};
  BTFixed prevSize = absVScale(s.m);
  int32_t i = 1;
  while (i < runs) {
    readRun_RAISE(text, i, s);
    BTFixed size = absVScale(s.m);
    BTFixed offset = GetBaselineOffsetOfPoint(atts, s.m.h, s.m.v);
    bool split = s.font != prevFont || size != prevSize || !sameColour(s.colour, atts.colour);
    prevFont = s.font;
    if (!split) {
      prevSize = offset > 0 ? saturate(static_cast<int64_t>(size) + offset) : size;
      ++i;
      continue;
    }
    atts = QormLineAtts{s.m.h, s.m.v,
                        NormaliseAngle(static_cast<int64_t>(BTFixedMatrixGetRotAngle(&s.m)) +
                                       TextOrientationAngleFromAdvance(&s.advance)),
                        s.colour};
    prevSize = size;
    QORMCntText* tail = current->splitText(i);
    if (!tail) {
      ++i;
      continue;
    }
    pieces.push_back(tail);
    ++count;
    current = tail;
    text = static_cast<PDEText*>(*tail);
    runs = PDETextGetNumRuns(text);
    i = 1;
  }
  return count;
}

unsigned long QormContentsLoadSpans_THROW(QORMCntElement* element, QormCntList& pieces, bool nested) {
  if (!element) return 0;
  switch (element->getCntType()) {
    case kQormCntText: {
      if (!nested) return 0;
      auto* text = static_cast<QORMCntText*>(element);
      PDEText* t = static_cast<PDEText*>(*text);
      if (!t || PDETextGetNumRuns_THROW(t) < 2) {
        pieces.push_back(element);
        return 1;
      }
      unsigned long n = 0;
      hostThrowing([&] { n = QORMCntTextGenerateSpanContent_RAISE(text, pieces); });
      return n;
    }
    case kQormCntContainer: {
      auto* c = static_cast<QORMCntContainer*>(element);
      if (hasActualText(*c)) {
        pieces.push_back(element);
        return 1;
      }
      unsigned long n = 0;
      // The next kid is taken first: a split puts its tails right after the
      // kid being read, and those are listed already.
      QORMNode* kid = element->getFirstChild();
      while (kid) {
        QORMNode* next = kid->getNextSibling();
        if (QORMCntElement* k = QormAsContent(kid)) n += QormContentsLoadSpans_THROW(k, pieces, true);
        kid = next;
      }
      return n;
    }
    default:
      pieces.push_back(element);
      return 1;
  }
}
