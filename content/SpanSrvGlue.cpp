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
#include "dom/QormDocument.h"
#include "dom/QormText.h"
#include "foundation/CKelDoc.h"
#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "dom/QormErrors.h"
#include "dom/QormKel.h"
#include "foundation/CErr.h"
#include "foundation/CPDFEditUtil.h"
#include "foundation/FixedGeo.h"
#include "foundation/miAtoms.h"
#include "hft/PDFEditPrivate.h"
#include "hft/VellSupport.h"

namespace {
// A full turn, 360 * 65536, in the 16.16 fixed form that every angle in this file takes.
constexpr int64_t k360 = 0x1680000;
constexpr double kDegPerRad = 57.29577951308238;

// The lower bound is -0x7FFFFFFF and not the smallest 32-bit value, so a saturated result can be
// negated without overflow.
BTFixed saturate(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<BTFixed>(v);
}

// x * 65536 + 0.5, truncated toward zero, saturated.
BTFixed degreesToFixed(double degrees) {
  // NaN fails the test against itself and becomes 0, because casting it to an integer would be
  // undefined. The two range tests come before the cast for the same reason. For example, 1.5
  // degrees gives 98304.5 and is cut to 98304.
  double v = degrees * 65536.0 + 0.5;
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483647.0) return -0x7FFFFFFF;
  return static_cast<BTFixed>(v);
}

// The sign is dropped so that mirrored text compares by size alone. The negation runs in 64 bits
// because the smallest 32-bit value has no positive counterpart; it ends as 0x7FFFFFFF.
BTFixed absVScale(const BTFixedMatrix& m) {
  BTFixed s = FixedMatrixGetVScale(m);
  return s < 0 ? saturate(-static_cast<int64_t>(s)) : s;
}

// True only if the container has a property dictionary that holds an ActualText entry. The tests
// run in this order because each later call needs the result of the one before it.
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

// A raise from the first three host calls goes straight to the caller's frame, so this body and
// RunStyle hold nothing that needs a destructor. The colour read has its own frame and falls back
// to black instead.
void readRun_RAISE(PDEText* text, int32_t run, RunStyle& s) {
  std::memset(&s, 0, sizeof s);
  PDETextGetTextMatrix_RAISE(text, 1, run, &s.m);
  PDETextGetAdvance(text, 1, run, &s.advance);
  s.font = PDETextGetFont(text, 1, run);
  PDETextGetRGBColour_SAFE(text, run, s.colour);
}
}  // namespace

// A raise never leaves this function: black is stored first, and a failed read returns with it
// still in place. Callers can therefore compare colours without a separate error path.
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
  // The components are held to 0 through 0x10000, which is 0.0 to 1.0 in fixed form.
  auto clamp = [](BTFixed v) { return v < 0 ? 0 : (v > 0x10000 ? 0x10000 : v); };
  out = QormSRGBColor{clamp(r), clamp(g), clamp(b)};
}

// Answers the run's matrix combined with the transform of the element around it, if there is one.
// Sizes and angles derived from it thus include scaling or rotation applied outside the text
// object.
void PDETextGetTextMatrix_RAISE(PDEText* text, unsigned long flags, long index, BTFixedMatrix* out) {
  PDETextGetTextMatrix(text, static_cast<uint32_t>(flags), static_cast<int32_t>(index), out);
  BTFixedMatrix g;
  if (PDEElementGrabTransformMatrix_RAISE(text, &g)) {
    // The concatenation writes into the same matrix it reads, so the old value is copied first.
    const BTFixedMatrix copy = *out;
    VSFixedMatrixConcat(out, &g, &copy);
  }
}

// Signed distance of a point from the baseline through the span's origin, measured at right angles
// to it. The offset from the origin is projected on the baseline's normal: at 0 degrees the result
// is the vertical difference, at 90 degrees it is the negated horizontal one.
BTFixed GetBaselineOffsetOfPoint(const QormLineAtts& atts, long h, long v) {
  // The subtraction is done in 64 bits, since two fixed coordinates far apart can differ by more
  // than 32 bits hold.
  float dh = static_cast<float>((static_cast<int64_t>(h) - atts.originH) / 65536.0);
  float dv = static_cast<float>((static_cast<int64_t>(v) - atts.originV) / 65536.0);
  double theta = static_cast<float>(atts.lineAngle / 65536.0) * 0.017453292519943278;
  double offset = -std::sin(theta) * dh + std::cos(theta) * dv;
  return degreesToFixed(offset);
}

// Takes the cosine and sine of one angle and answers radians, choosing the inverse function by
// quadrant because neither covers a full turn. For 225 degrees both inputs are about -0.707: asin
// gives -45 degrees, and -(-45 + 180) is -135, the same direction. Callers normalise the negative
// result.
double GetAngle(double c, double s) {
  if (c >= 0) return std::asin(s);
  if (s >= 0) return std::acos(c);
  return -(std::asin(s) + 3.1415926535898);
}

// Brings an angle into the range from 0 up to, but not including, 360 degrees. The remainder keeps
// the sign of its input in C++, hence the added turn: -90 degrees becomes 270. The argument is 64
// bits wide so that callers can add two fixed angles without overflow.
BTFixed NormaliseAngle(int64_t x) {
  int64_t r = x % k360;
  if (r < 0) r += k360;
  return static_cast<BTFixed>(r);
}

// The angle comes from the a and b entries alone. Right angles are answered exactly, without going
// through floating point, so that they don't pick up rounding noise.
BTFixed BTFixedMatrixGetRotAngle(const BTFixedMatrix* m) {
  if (m->b == 0) {
    if (m->a > 0) return 0;
    if (m->a < 0) return static_cast<BTFixed>(180 * 65536);
    // With a and b both zero the matrix has no direction, and the largest fixed value stands for
    // that.
    return 0x7FFFFFFF;
  }
  if (m->a == 0) return static_cast<BTFixed>((m->b > 0 ? 90 : 270) * 65536);
  // Dividing by the length of (a, b) removes the scale, leaving the cosine and sine that GetAngle
  // expects.
  float ca = static_cast<float>(m->a / 65536.0), sb = static_cast<float>(m->b / 65536.0);
  double n = std::sqrt(static_cast<double>(ca) * ca + static_cast<double>(sb) * sb);
  return NormaliseAngle(degreesToFixed(GetAngle(ca / n, sb / n) * kDegPerRad));
}

// Direction of the advance vector within the text's own space; callers add it to the matrix
// rotation. A zero advance counts as 0 degrees, and the two axis cases keep the division below
// from meeting a zero.
BTFixed TextOrientationAngleFromAdvance(const BTFixedPoint* p) {
  if (p->v == 0) return p->h < 0 ? static_cast<BTFixed>(180 * 65536) : 0;
  if (p->h == 0) return static_cast<BTFixed>((p->v < 0 ? 270 : 90) * 65536);
  float t = static_cast<float>(p->v / 65536.0) / static_cast<float>(p->h / 65536.0);
  double degrees = std::atan(t) * kDegPerRad;
  // The arctangent covers only the right half plane, so leftward advances are turned by 180
  // degrees. An advance of (-1, 1) gives -45 and then 135; (1, -1) gives -45, which normalises to
  // 315.
  if (p->h < 0) degrees += 180;
  return NormaliseAngle(degreesToFixed(degrees));
}

// Compares each run with the one before it by font, size and colour, and cuts the text object
// where they differ. The node itself stays as the first piece and each tail is appended in reading
// order, so the answer equals the number of entries added to the list.
unsigned long QORMCntTextGenerateSpanContent_RAISE(QORMCntText* node, QormCntList& pieces) {
  PDEText* text = nullptr;
  HostErrorCode code = 0;
  bool other = false;
  // The conversion may throw a C++ exception, which is reduced to a host code here. The raise
  // waits until the handler has ended, because jumping out of an active handler would leave the
  // exception unreleased.
  try {
    text = static_cast<PDEText*>(*node);
  } catch (...) {
    code = QormCurrentExceptionHostCode();
    other = code == 0;
  }
  if (code) hostRaise(code);
  // An exception that carries no host code, or a node without a text object, lists nothing and
  // counts 0.
  if (other || !text) return 0;
  pieces.push_back(node);
  unsigned long count = 1;
  QORMCntText* current = node;
  RunStyle s;
  readRun_RAISE(text, 0, s);
  PDEFont* prevFont = s.font;
  int32_t runs = PDETextGetNumRuns(text);
  // The line angle is the matrix rotation plus the advance direction. It stays fixed, with the
  // origin, until the next split, so offsets are measured from the first run of the span.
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
    // The run that differs becomes the origin and style of the next span. This is set before the
    // split is tried, so it also holds when the split gives no tail.
    atts = QormLineAtts{s.m.h, s.m.v,
                        NormaliseAngle(static_cast<int64_t>(BTFixedMatrixGetRotAngle(&s.m)) +
                                       TextOrientationAngleFromAdvance(&s.advance)),
                        s.colour};
    prevSize = size;
    QORMCntText* tail = current->splitText(i);
    // Without a tail the text is still whole, so reading goes on with the next run of the same
    // object and no piece is added.
    if (!tail) {
      ++i;
      continue;
    }
    pieces.push_back(tail);
    ++count;
    current = tail;
    // Indices restart in the tail, whose run 0 is the run just read. If five runs are cut at run
    // 2, the tail has three runs and reading resumes at its run 1. The run count must be fetched
    // again or the loop would pass the end of the tail.
    text = static_cast<PDEText*>(*tail);
    runs = PDETextGetNumRuns(text);
    i = 1;
  }
  return count;
}

// Walks the content tree depth first and lists its leaves in reading order. A container adds no
// entry of its own unless it has to stay whole, so an empty one counts 0.
unsigned long QormContentsLoadSpans_THROW(QORMCntElement* element, QormCntList& pieces, bool nested) {
  if (!element) return 0;
  switch (element->getCntType()) {
    case kQormCntText: {
      // A text passed in directly is left unlisted; only a text reached through a container
      // becomes a piece.
      if (!nested) return 0;
      auto* text = static_cast<QORMCntText*>(element);
      PDEText* t = static_cast<PDEText*>(*text);
      // One run can't change style, so such a text is listed as it is, without the cost of a
      // split.
      if (!t || PDETextGetNumRuns_THROW(t) < 2) {
        pieces.push_back(element);
        return 1;
      }
      unsigned long n = 0;
      // The splitter raises host errors, and this wrapper turns them into C++ exceptions for this
      // function's callers.
      hostThrowing([&] { n = QORMCntTextGenerateSpanContent_RAISE(text, pieces); });
      return n;
    }
    case kQormCntContainer: {
      auto* c = static_cast<QORMCntContainer*>(element);
      // The replacement text stands for the container's content as a whole, so the container must
      // not be divided.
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

// ---- the structure level -------------------------------------------------------

namespace {

// Sets one attribute; the attribute it replaces is freed.
void setAttribute(QORMDocument& doc, QORMElement& element, BTAtom name, BTAtom owner, const KelObj& value) {
  QORMAttr* attr = doc.createAttribute(name, owner);
  QORMAttr* old = nullptr;
  try {
    attr->setKelObj(value);
    old = element.setAttributeNode(*attr);
  } catch (...) {
    QORMNode::freeNode(attr);
    throw;
  }
  // The test against the new attribute keeps it from being freed if the element hands the same one
  // back.
  if (old && old != attr) QORMNode::freeNode(old);
}

void setStyleAttribute(QORMDocument& doc, QORMElement& element, BTAtom name, const KelObj& value) {
  setAttribute(doc, element, name, AutoTextStyle_K, value);
}

void setAtomAttribute(QORMDocument& doc, QORMElement& element, CKelDoc& kd, BTAtom name, BTAtom value) {
  // A null atom means the property is unknown, and no attribute is written for it.
  if (value == kNullAtom) return;
  const char* s = nullptr;
  hostThrowing([&] { s = CoreAtomGetString(value); });
  QormElementSetStringAttribute_THROW(s ? s : "", AutoTextStyle_K, name, kd, doc, element);
}

// Builds an AutoSpan element around the kid, and gives both the same flags. The result has no
// parent yet, so the caller must insert it or free it.
QORMNode* wrapInAutoSpan(QORMDocument& doc, QORMNode* kid, long pos, uint32_t flags) {
  QORMElement* e = doc.createElement(static_cast<uint16_t>(AutoSpan_K), false);
  try {
    // Positioned where the reference was, so later positioned kids land right.
    e->setPos(pos);
    e->appendChild(kid);
    e->setFlags(flags);
    kid->setFlags(flags);
  } catch (...) {
    // The kid is taken out before the element is freed, since freeing a node with the kid still
    // inside would take the kid with it. The kid stays the caller's to free.
    if (kid->getParentNode() == e) {
      QormSuspendGuard guard;
      e->removeChild(kid);
    }
    QORMNode::freeNode(e);
    throw;
  }
  return e;
}

}  // namespace

// A null value is stored as an empty string, not treated as a request to remove the attribute.
void QormElementSetStringAttribute_THROW(const char* value, unsigned short owner, unsigned short name, CKelDoc& kelDoc,
                                         QORMDocument& doc, QORMElement& element) {
  BTText* text = nullptr;
  const char* v = value ? value : "";
  int32_t length = static_cast<int32_t>(std::strlen(v));
  hostThrowing([&] {
    text = BTTextBytesAreUTF8(v, length) ? BTTextNewFromUnicode(reinterpret_cast<const uint16_t*>(v), 2)
                                         : BTTextNewFromPDText(v);
  });
  // The host text goes on every way out.
  struct TextGuard {
    BTText* t;
    ~TextGuard() {
      BTText* x = t;
      if (x) inHostFrame([&] { BTTextDestroy(x); });
    }
  } guard{text};
  setAttribute(doc, element, name, owner, kelDoc.newString(text, false, false));
}

// Describes an element's look from the first text found: the content itself, or the first text
// among a container's direct kids. Deeper levels are not searched. Without a text that has runs,
// nothing is written.
void QORMCntElementSetAttributes_THROW(QORMCntElement* content, QORMElement* element,
                                       SmartPointer<QORMFontPropMap>& fonts) {
  if (!content || !element) return;
  QORMCntElement* textNode = nullptr;
  if (content->getCntType() == kQormCntText) {
    textNode = content;
  } else if (content->getCntType() == kQormCntContainer) {
    for (QORMNode* k = content->getFirstChild(); k; k = k->getNextSibling()) {
      QORMCntElement* c = QormAsContent(k);
      if (c && c->getCntType() == kQormCntText) {
        textNode = c;
        break;
      }
    }
  }
  if (!textNode) return;
  PDEText* text = static_cast<PDEText*>(*textNode);
  if (!text) return;
  int32_t runs = PDETextGetNumRuns_THROW(text);
  // An existing font size marks the element as styled already, so when several references share
  // one Span parent, the first one with text decides its style.
  if (runs <= 0 || element->hasAttribute(FontSize_K, AutoTextStyle_K)) return;
  QORMDocument* doc = element->getOwnerDocument();
  if (!doc) return;
  CKelDoc kd(doc->getCKelDoc() ? doc->getCKelDoc() : doc->getKelManager()->getCKelDoc());
  BTFixed size = 0;
  for (int32_t i = 0; i < runs; ++i) {
    BTFixedMatrix m;
    std::memset(&m, 0, sizeof m);
    PDETextGetTextMatrix_THROW(text, 1, i, &m);
    BTFixed s = absVScale(m);
    // The size is the largest among the runs, so runs of 10 and 12 give 12. The font and the
    // colour below come from run 0 alone.
    if (s > size) size = s;
  }
  setStyleAttribute(*doc, *element, FontSize_K, kd.newFixed(size, false));
  PDEFont* font = PDETextGetFont_THROW(text, 1, 0);
  BTAtom fontName = kNullAtom;
  // If the host can't give the font's attributes, only the FontName attribute is left out.
  bool named = inHostFrame([&] {
    PDEFontAttrs attrs;
    std::memset(&attrs, 0, sizeof attrs);
    PDEFontGetAttrs(font, &attrs, sizeof attrs);
    fontName = attrs.name;
  });
  OSFontProperties* props = nullptr;
  if (fonts) fonts->getFontProperties(font, props);
  // Without font properties the element keeps just its size; even the colour is not written.
  if (!props) return;
  setStyleAttribute(*doc, *element, FontWeight_K, kd.newInteger(props->weight, false));
  if (named) setAtomAttribute(*doc, *element, kd, FontName_K, fontName);
  setAtomAttribute(*doc, *element, kd, FontFamily_K, props->family);
  setAtomAttribute(*doc, *element, kd, FontFamilyAlt_K, props->altFamily);
  setAtomAttribute(*doc, *element, kd, FontStretch_K, props->stretch);
  setAtomAttribute(*doc, *element, kd, FontFamilyClass_K, props->familyClass);
  if (props->italic == 1) QormElementSetStringAttribute_THROW("Italic", AutoTextStyle_K, FontStyle_K, kd, *doc, *element);
  if (props->smallCaps == 1)
    QormElementSetStringAttribute_THROW("SmallCaps", AutoTextStyle_K, FontVariant_K, kd, *doc, *element);
  QormSRGBColor c;
  PDETextGetRGBColour_SAFE(text, 0, c);
  CKelArray colour = kd.newArray(3, false);
  colour.insert(0, kd.newFixed(c.red, false));
  colour.insert(1, kd.newFixed(c.green, false));
  colour.insert(2, kd.newFixed(c.blue, false));
  setStyleAttribute(*doc, *element, FontColour_K, colour);
}

// Chooses among three outcomes. A reference that needs no span comes back as it is, one whose
// content has a single style is wrapped in one AutoSpan, and one with several pieces is answered
// by a fragment while the reference stays where it was.
QORMNode* QormNodeGenerateSpans_THROW(QORMNode* reference, QORMNode& parent, unsigned short parentType, long,
                                      bool& replaced) {
  if (!reference || reference->getNodeType() != kQormMCRefNode) return reference;
  auto* ref = static_cast<QORMMCRef*>(reference);
  QormCntList spans;
  QORMCntContainer* c = ref->getContainerWithSpanContent(spans);
  if (!c || !c->getPDEObj() || c->hostType() != kPDEContainer) return reference;
  uint32_t flags = c->getFlags();
  if (hasActualText(*c)) return reference;
  // Content without text gets no span, but its flags are still copied to the reference.
  if (!(flags & kQormCntHasText)) {
    reference->setFlags(flags);
    return reference;
  }
  QORMDocument* doc = reference->getOwnerDocument();
  if (!doc) return reference;
  SmartPointer<QORMFontPropMap> fonts = doc->getFontMap();
  fonts->setPageNumber(ref->m_page);
  QormSuspendGuard guard;
  long pos = reference->pos();
  // No separate pieces were made, so the existing reference can serve for the whole content.
  if (spans.empty()) {
    replaced = false;
    if (parentType != static_cast<uint16_t>(Span_K)) {
      QORMNode* e = wrapInAutoSpan(*doc, reference, pos, flags);
      QORMCntElementSetAttributes_THROW(c, static_cast<QORMElement*>(e), fonts);
      return e;
    }
    // A "Span" parent takes the style itself, and keeps its own bits.
    if (parent.getNodeType() == kQormElementNode)
      QORMCntElementSetAttributes_THROW(c, static_cast<QORMElement*>(&parent), fonts);
    parent.setFlags(parent.getFlags() | flags);
    reference->setFlags(flags);
    return reference;
  }
  QORMFragment* fragment = doc->createDocumentFragment();
  try {
    for (QORMCntElement* piece : spans) {
      auto* span = static_cast<QORMCntContainer*>(piece);
      uint32_t spanFlags = span->getFlags();
      // Each piece is a marked container with an MCID of its own, and its new reference takes
      // stream, owner and page from the old one. All of them share the old position.
      QORMNode* newRef = doc->createMCRef(span->getMCID(), ref->m_stream, ref->m_streamOwner, ref->m_page);
      newRef->setPos(pos);
      QORMNode* e = nullptr;
      try {
        e = wrapInAutoSpan(*doc, newRef, pos, spanFlags);
      } catch (...) {
        // When wrapping fails, the helper has already detached the new reference, so it has to be
        // freed here. Once wrapped, it belongs to the span, and after the append the span belongs
        // to the fragment.
        QORMNode::freeNode(newRef);
        throw;
      }
      try {
        fragment->appendChild(e);
      } catch (...) {
        QORMNode::freeNode(e);
        throw;
      }
      if (spanFlags & kQormCntHasText) QORMCntElementSetAttributes_THROW(span, static_cast<QORMElement*>(e), fonts);
    }
  } catch (...) {
    QORMNode::freeNode(fragment);
    throw;
  }
  replaced = true;
  return fragment;
}

void QormNodeTreeGenerateSpans_THROW(QORMNode* node, QORMElement* parent) {
  if (!node) return;
  // One element at a time from an explicit stack: trees may be very deep.
  miVector<QORMElement*> pending;
  // Puts the answer for one reference into the tree. The following sibling is read first because
  // wrapping moves the reference under its new span, after which it no longer marks a place in the
  // owner.
  auto visitReference = [&](QORMNode* ref, QORMElement* owner) {
    QORMNode* next = ref->getNextSibling();
    uint16_t type = owner->getStdName();
    // Elements without a standard name fall back on their own name, so that the test for a Span
    // parent has something to compare.
    if (type == kNullAtom) type = owner->getNodeName();
    QORMNodeList* kids = owner->kidList();
    bool replaced = false;
    QORMNode* answer =
        QormNodeGenerateSpans_THROW(ref, *owner, type, kids ? static_cast<long>(kids->getLength()) : 0, replaced);
    if (replaced) {
      bool fragment = answer->getNodeType() == kQormFragmentNode;
      try {
        // Inserting a fragment moves its kids into the owner, in order. The old reference is
        // removed only afterwards because it marks the place, and the emptied fragment is then
        // freed.
        owner->insertBefore(answer, ref);
      } catch (...) {
        if (fragment) QORMNode::freeNode(answer);
        throw;
      }
      owner->removeChild(ref);
      QORMNode::freeNode(ref);
      if (fragment) QORMNode::freeNode(answer);
    } else if (answer != ref) {
      try {
        // The wrapped reference has left the owner, so the span goes before the sibling noted
        // earlier; a null sibling puts it at the end.
        owner->insertBefore(answer, next);
      } catch (...) {
        if (!answer->getParentNode()) QORMNode::freeNode(answer);
        throw;
      }
    }
  };
  QormSuspendGuard guard;
  if (node->getNodeType() == kQormMCRefNode) {
    if (parent) visitReference(node, parent);
    return;
  }
  if (node->getNodeType() != kQormElementNode) return;
  pending.push_back(static_cast<QORMElement*>(node));
  while (!pending.empty()) {
    QORMElement* e = pending.back();
    pending.pop_back();
    QORMNode* kid = e->getFirstChild();
    while (kid) {
      // The kid may be freed or moved during the visit, so its sibling is taken beforehand. This
      // also steps past the spans just inserted, which would otherwise be visited and their
      // references wrapped again.
      QORMNode* following = kid->getNextSibling();
      if (kid->getNodeType() == kQormMCRefNode)
        visitReference(kid, e);
      else if (kid->getNodeType() == kQormElementNode)
        pending.push_back(static_cast<QORMElement*>(kid));
      kid = following;
    }
  }
}
