// The emulated host's page-content model: content lists, texts, runs,
// paths, images, forms and marked-content containers built from content
// streams, all reference-counted and edited in memory only.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hft/PDFEditRead.h"

namespace host::content {

class Font;

// A 2-D affine matrix [a b c d e f], PDF row-vector convention.
struct Mat {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // this applied first, then m
  Mat then(const Mat& m) const {
    return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d,
            e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  void apply(double x, double y, double* ox, double* oy) const {
    *ox = a * x + c * y + e;
    *oy = b * x + d * y + f;
  }
};

struct Box {
  double l = 0, b = 0, r = 0, t = 0;
  bool empty = true;
  void add(double x, double y) {
    if (empty) {
      l = r = x;
      b = t = y;
      empty = false;
    } else {
      if (x < l) l = x;
      if (x > r) r = x;
      if (y < b) b = y;
      if (y > t) t = y;
    }
  }
  void add(const Box& o) {
    if (o.empty) return;
    add(o.l, o.b);
    add(o.r, o.t);
  }
};

// A quad as four points (tl, tr, bl, br), each x then y.
struct Quad {
  double p[8] = {};
};

BTFixed toFixed(double v);
BTFixedMatrix toFixed(const Mat& m);
BTFixedQuad toFixed(const Quad& q);
BTFixedRect toFixed(const Box& b);
Box quadBox(const Quad& q);

struct Obj {
  explicit Obj(int32_t t) : type(t) {}
  virtual ~Obj() = default;
  int32_t type;
  long refs = 1;
  std::map<std::pair<int32_t, uint32_t>, void*> tags;
  PDEObject* handle() { return reinterpret_cast<PDEObject*>(this); }
};

struct Glyph {
  uint32_t offset = 0;  // first byte in the run
  uint32_t length = 0;  // bytes of the code
  uint32_t code = 0;
  Mat trm;              // text rendering matrix at this glyph
  Quad quad;            // holding space
  double pos = 0;       // text-space distance of its origin from the run's first glyph
};

// One text run: one showing operator's bytes with their state.
struct Item : Obj {
  Item() : Obj(kPDETextItem) {}
  std::string bytes;
  Font* font = nullptr;
  PDEGraphicState gstate{};
  std::vector<Glyph> glyphs;
  double advance[2] = {0, 0};
  int32_t renderMode = 0;
  double fontSize = 0;
};

struct Content;

struct Element : Obj {
  using Obj::Obj;
  PDDoc* doc = nullptr;  // the document it was built from; null for new ones
};

// Bumped by every change of runs, so that cached character counts know
// when they are stale.
extern uint64_t gRunEdits;

struct Text : Element {
  Text() : Element(kPDEText) {}
  ~Text() override;
  std::vector<Item*> runs;
  // first character index of each run, and the total at the end
  std::vector<int32_t> prefix;
  uint64_t prefixEdits = ~uint64_t(0);
  const std::vector<int32_t>& firstChars();
};

struct Path : Element {
  Path() : Element(kPDEPath) {}
  Box box;
};

struct Image : Element {
  Image() : Element(kPDEImage) {}
  Box box;
  QPDFObjectHandle stream;  // the XObject; null for an inline image
};

// The chain of streams a content is expanded from, for form recursion.
struct Expansion {
  std::vector<QPDFObjectHandle> streams;
};

struct Form : Element {
  Form() : Element(kPDEForm) {}
  ~Form() override;
  QPDFObjectHandle stream;
  QPDFObjectHandle holderResources;
  Mat placement;
  Mat matrix;  // the stream's /Matrix
  Box box;
  std::shared_ptr<Expansion> chain;  // streams enclosing this form's Do
  std::shared_ptr<long> budget;      // elements the whole build may still make
  Content* content = nullptr;        // built on first request
  bool built = false;
};

struct Container : Element {
  Container() : Element(kPDEContainer) {}
  ~Container() override;
  BTAtom tag = kNullAtom;
  bool hasDict = false;
  bool isInline = false;
  QPDFObjectHandle dict;      // answered by 61
  KelObj dictKel{0, 0};       // its value, once asked for or when set by a client
  bool dictKelKnown = false;
  QPDFObjectHandle original;  // the resource object named, for optional content
  Content* content = nullptr;
};

// An element of a type the builder never makes (test-only).
struct Foreign : Element {
  Foreign(int32_t t, bool hasBox, Box b) : Element(t), writesBox(hasBox), box(b) {}
  bool writesBox;
  Box box;
};

struct Content : Element {
  Content() : Element(kPDEContent) {}
  ~Content() override;
  std::vector<Element*> elems;
};

// ---- the registry of live objects ----
Obj* lookup(const void* handle);  // null when not live
void registerObj(Obj* o);
void acquire(Obj* o);
void release(Obj* o);
long liveObjects();  // content objects alive, fonts aside
long refsOf(const void* handle);
void resetModel();

template <class T>
T* make() {
  T* o = new T();
  registerObj(o);
  return o;
}

// ---- building ----
// A new content (+1) built from a page dictionary or stream and resources;
// fonts are those of doc (the source's own document when null).
Content* buildContent(QPDFObjectHandle source, QPDFObjectHandle resources, PDDoc* doc);
// The form's own content, built once (no reference added).
Content* formContent(Form* f);
// The page's inherited /Resources, or null.
QPDFObjectHandle inheritedResources(QPDFObjectHandle page);

// Limits for outside input.
constexpr int kMaxFormDepth = 32;
constexpr int kMaxMarkedDepth = 256;
constexpr int kMaxSaveDepth = 256;
// Elements and characters one build (with its forms) may make.
constexpr long kMaxElements = 1000000;
// Tests lower the cap; 0 restores it.
void setBuildBudget(long units);
long buildBudget();

}  // namespace host::content
