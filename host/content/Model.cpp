/*
 * Manages the lifetime of content objects and converts their geometry to 16.16 fixed point. make()
 * enters each new object in a registry keyed by address; acquire() and release() count references,
 * and the last release removes the object and passes on to what it held. lookup() finds a handle
 * by comparing addresses there, then asks the fonts, which stay outside the counting.
 */
#include "host/content/Model.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "host/content/Font.h"

namespace host::content {

// Rounds to the nearest 1/65536, so 1.5 gives 98304. NaN becomes 0, and large values are clamped
// before the cast, because converting a double beyond the integer's range is undefined.
BTFixed toFixed(double v) {
  double x = std::nearbyint(v * 65536.0);
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 0x7FFFFFFF;
  if (x <= -2147483647.0) return -0x7FFFFFFF;
  return BTFixed(x);
}

BTFixedMatrix toFixed(const Mat& m) {
  return {toFixed(m.a), toFixed(m.b), toFixed(m.c), toFixed(m.d), toFixed(m.e), toFixed(m.f)};
}

BTFixedQuad toFixed(const Quad& q) {
  BTFixedQuad r;
  r.tl = {toFixed(q.p[0]), toFixed(q.p[1])};
  r.tr = {toFixed(q.p[2]), toFixed(q.p[3])};
  r.bl = {toFixed(q.p[4]), toFixed(q.p[5])};
  r.br = {toFixed(q.p[6]), toFixed(q.p[7])};
  return r;
}

BTFixedRect toFixed(const Box& b) {
  if (b.empty) return {0, 0, 0, 0};
  return {toFixed(b.l), toFixed(b.t), toFixed(b.r), toFixed(b.b)};
}

Box quadBox(const Quad& q) {
  Box b;
  for (int i = 0; i < 4; ++i) b.add(q.p[2 * i], q.p[2 * i + 1]);
  return b;
}

namespace {
struct Registry {
  std::unordered_map<const void*, Obj*> live;
};
Registry& reg() {
  // Never deleted, so it stays usable while other statics are destroyed at exit.
  static Registry* r = new Registry();
  return *r;
}

// Children an object holds references on.
void children(Obj* o, std::vector<Obj*>* out) {
  switch (o->type) {
    case kPDEContent:
      for (Element* e : static_cast<Content*>(o)->elems) out->push_back(e);
      // Emptying the list hands its references over to the caller through out.
      static_cast<Content*>(o)->elems.clear();
      break;
    case kPDEText:
      for (Item* i : static_cast<Text*>(o)->runs) out->push_back(i);
      static_cast<Text*>(o)->runs.clear();
      break;
    case kPDEContainer:
      if (auto* c = static_cast<Container*>(o)->content) out->push_back(c);
      static_cast<Container*>(o)->content = nullptr;
      break;
    case kPDEForm:
      if (auto* c = static_cast<Form*>(o)->content) out->push_back(c);
      static_cast<Form*>(o)->content = nullptr;
      break;
    default:
      break;
  }
}
}  // namespace

// Children are released by release() without recursion; destructors only
// see what is left after that.
Text::~Text() = default;

uint64_t gRunEdits = 0;

const std::vector<int32_t>& Text::firstChars() {
  // Runs of 3, 0 and 2 glyphs give 0, 3, 3, 5. The edit counter is shared by all texts, so a
  // change in one makes the others rebuild too.
  if (prefixEdits != gRunEdits || prefix.size() != runs.size() + 1) {
    prefix.assign(1, 0);
    for (Item* i : runs) prefix.push_back(prefix.back() + int32_t(i->glyphs.size()));
    prefixEdits = gRunEdits;
  }
  return prefix;
}
Form::~Form() = default;
Container::~Container() = default;
Content::~Content() = default;

Obj* lookup(const void* handle) {
  if (!handle) return nullptr;
  auto& m = reg().live;
  auto it = m.find(handle);
  if (it != m.end()) return it->second;
  return lookupFont(handle);
}

void registerObj(Obj* o) { reg().live[o] = o; }

void acquire(Obj* o) {
  if (o->type == kPDEFontType) return;
  ++o->refs;
}

void release(Obj* o) {
  if (o->type == kPDEFontType) return;
  // an explicit work list keeps deep trees off the stack
  std::vector<Obj*> work{o};
  while (!work.empty()) {
    Obj* x = work.back();
    work.pop_back();
    if (x->refs <= 0) {
      std::fprintf(stderr, "content model: object %p released too often\n", static_cast<void*>(x));
      std::abort();
    }
    if (--x->refs > 0) continue;
    // Reached only when the last reference is gone. Each child then loses the one reference this
    // object held, and survives if something else still holds it.
    children(x, &work);
    reg().live.erase(x);
    delete x;
  }
}

long liveObjects() { return long(reg().live.size()); }

long refsOf(const void* handle) {
  auto& m = reg().live;
  auto it = m.find(handle);
  return it == m.end() ? 0 : it->second->refs;
}

void resetModel() {
  // objects of earlier tests are dropped without their references
  for (auto& [h, o] : reg().live) {
    // Detaches children everywhere before the first delete; the list is discarded because the loop
    // below frees registered objects whatever their counts.
    std::vector<Obj*> dummy;
    children(o, &dummy);
  }
  for (auto& [h, o] : reg().live) delete o;
  reg().live.clear();
}

}  // namespace host::content
