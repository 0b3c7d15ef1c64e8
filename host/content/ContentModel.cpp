#include "host/content/ContentModel.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "host/Host.h"
#include "host/content/Font.h"
#include "host/content/Util.h"
#include "host/docs/HostDoc.h"

namespace host::content {

Box elementBox(Element* e) {
  Box out;
  std::vector<Element*> work{e};
  std::unordered_set<Element*> seen;
  while (!work.empty()) {
    Element* x = work.back();
    work.pop_back();
    if (!seen.insert(x).second) continue;
    switch (x->type) {
      case kPDEText:
        for (Item* it : static_cast<Text*>(x)->runs)
          for (const Glyph& g : it->glyphs) out.add(quadBox(g.quad));
        break;
      case kPDEPath: out.add(static_cast<Path*>(x)->box); break;
      case kPDEImage: out.add(static_cast<Image*>(x)->box); break;
      case kPDEForm: out.add(static_cast<Form*>(x)->box); break;
      case kPDEContainer:
        if (auto* c = static_cast<Container*>(x)->content) work.push_back(c);
        break;
      case kPDEContent:
        for (auto it = static_cast<Content*>(x)->elems.rbegin(); it != static_cast<Content*>(x)->elems.rend(); ++it)
          work.push_back(*it);
        break;
      default: {
        auto* f = static_cast<Foreign*>(x);
        if (f->writesBox) out.add(f->box);
      }
    }
  }
  return out;
}

bool reaches(Element* from, Element* target) {
  std::vector<Element*> work{from};
  std::unordered_set<Element*> seen;
  while (!work.empty()) {
    Element* x = work.back();
    work.pop_back();
    if (x == target) return true;
    if (!seen.insert(x).second) continue;
    if (x->type == kPDEContent)
      for (Element* c : static_cast<Content*>(x)->elems) work.push_back(c);
    else if (x->type == kPDEContainer && static_cast<Container*>(x)->content)
      work.push_back(static_cast<Container*>(x)->content);
    else if (x->type == kPDEForm && static_cast<Form*>(x)->content)
      work.push_back(static_cast<Form*>(x)->content);
  }
  return false;
}

// ---- optional content ----

namespace {

struct OCCtx {
  PDDoc* doc = nullptr;
  bool baseOn = true;
  std::set<QPDFObjGen> on, off;
};

std::map<PDDoc*, std::unique_ptr<OCCtx>>& ocs() {
  static auto* m = new std::map<PDDoc*, std::unique_ptr<OCCtx>>();
  return *m;
}

OCCtx* findCtx(PDOCContext* h) {
  for (auto& [d, c] : ocs())
    if (reinterpret_cast<PDOCContext*>(c.get()) == h) return c.get();
  return nullptr;
}

std::string nameOf(QPDFObjectHandle o) {
  try {
    if (o.isName()) return o.getName();
  } catch (...) {
  }
  return {};
}

bool ocgOn(const OCCtx* c, QPDFObjectHandle g) {
  if (!c) return true;
  QPDFObjGen og = g.getObjGen();
  if (c->off.count(og)) return false;
  if (c->on.count(og)) return true;
  return c->baseOn;
}

bool evalVE(const OCCtx* c, QPDFObjectHandle ve, int depth);

bool evalOC(const OCCtx* c, QPDFObjectHandle d) {
  try {
    if (!d.isDictionary()) return true;
    std::string t = nameOf(d.getKey("/Type"));
    if (t == "/OCG") return ocgOn(c, d);
    if (t != "/OCMD") return true;
    QPDFObjectHandle ve = d.getKey("/VE");
    if (ve.isArray()) return evalVE(c, ve, 0);
    QPDFObjectHandle groups = d.getKey("/OCGs");
    std::vector<QPDFObjectHandle> gs;
    if (groups.isDictionary()) gs.push_back(groups);
    else if (groups.isArray())
      for (int i = 0; i < groups.getArrayNItems(); ++i)
        if (groups.getArrayItem(i).isDictionary()) gs.push_back(groups.getArrayItem(i));
    if (gs.empty()) return true;
    std::string p = nameOf(d.getKey("/P"));
    int onCount = 0;
    for (auto& g : gs) onCount += ocgOn(c, g) ? 1 : 0;
    int n = int(gs.size());
    if (p == "/AllOn") return onCount == n;
    if (p == "/AnyOff") return onCount < n;
    if (p == "/AllOff") return onCount == 0;
    return onCount > 0;
  } catch (...) {
    return true;
  }
}

bool evalVE(const OCCtx* c, QPDFObjectHandle ve, int depth) {
  if (depth > 32) return true;
  try {
    if (ve.isDictionary()) return ocgOn(c, ve);
    if (!ve.isArray() || ve.getArrayNItems() == 0) return true;
    std::string op = nameOf(ve.getArrayItem(0));
    int n = ve.getArrayNItems();
    if (op == "/Not") return n > 1 ? !evalVE(c, ve.getArrayItem(1), depth + 1) : true;
    bool isAnd = op == "/And";
    if (!isAnd && op != "/Or") return true;
    bool acc = isAnd;
    for (int i = 1; i < n; ++i) {
      bool v = evalVE(c, ve.getArrayItem(i), depth + 1);
      acc = isAnd ? (acc && v) : (acc || v);
    }
    return acc;
  } catch (...) {
    return true;
  }
}

}  // namespace

PDOCContext* ocContext(PDDoc* doc) {
  auto& m = ocs();
  auto it = m.find(doc);
  if (it != m.end()) return reinterpret_cast<PDOCContext*>(it->second.get());
  QPDF& q = docs::qpdf(doc);
  auto c = std::make_unique<OCCtx>();
  c->doc = doc;
  try {
    QPDFObjectHandle d = dictKey(dictKey(q.getRoot(), "/OCProperties"), "/D");
    if (d.isDictionary()) {
      c->baseOn = nameOf(d.getKey("/BaseState")) != "/OFF";
      auto collect = [](QPDFObjectHandle a, std::set<QPDFObjGen>* s) {
        if (!a.isArray()) return;
        for (int i = 0; i < a.getArrayNItems(); ++i) s->insert(a.getArrayItem(i).getObjGen());
      };
      collect(d.getKey("/ON"), &c->on);
      collect(d.getKey("/OFF"), &c->off);
      for (auto& og : c->off) c->on.erase(og);
    }
  } catch (...) {
  }
  auto* h = reinterpret_cast<PDOCContext*>(c.get());
  m[doc] = std::move(c);
  return h;
}

bool elementVisible(Element* e, PDOCContext* ctx) {
  const OCCtx* c = findCtx(ctx);
  if (!c && e->doc) {
    try {
      c = findCtx(ocContext(e->doc));
    } catch (...) {
      c = nullptr;
    }
  }
  if (e->type == kPDEContainer) {
    auto* k = static_cast<Container*>(e);
    if (k->tag == host::atom("OC") && k->original.isInitialized()) return evalOC(c, k->original);
    return true;
  }
  if (e->type == kPDEForm) return evalOC(c, dictKey(static_cast<Form*>(e)->stream, "/OC"));
  if (e->type == kPDEImage && static_cast<Image*>(e)->stream.isInitialized())
    return evalOC(c, dictKey(static_cast<Image*>(e)->stream, "/OC"));
  return true;
}

void dropOC(PDDoc* doc) { ocs().erase(doc); }
void resetOC() { ocs().clear(); }

void colorToRGB(const PDEColorSpec& c, BTFixed* r, BTFixed* g, BTFixed* b) {
  switch (c.space) {
    case kPDEColorGray: *r = *g = *b = c.value[0]; break;
    case kPDEColorRGB:
      *r = c.value[0];
      *g = c.value[1];
      *b = c.value[2];
      break;
    case kPDEColorCMYK: {
      auto conv = [&](BTFixed comp) {
        int64_t s = int64_t(comp) + int64_t(c.value[3]);
        return BTFixed(0x10000 - std::min<int64_t>(0x10000, s));
      };
      *r = conv(c.value[0]);
      *g = conv(c.value[1]);
      *b = conv(c.value[2]);
      break;
    }
    default: *r = *g = *b = 0;
  }
}

// ---- the page walk ----

namespace {
struct Frame {
  Content* content;
  size_t next;
  Mat toPage;
  bool visible;
};
Quad mapQuad(const Quad& q, const Mat& m) {
  Quad o;
  for (int i = 0; i < 4; ++i) m.apply(q.p[2 * i], q.p[2 * i + 1], &o.p[2 * i], &o.p[2 * i + 1]);
  return o;
}
}  // namespace

void walkRuns(Content* top, const std::function<bool(const RunInfo&)>& visit) {
  std::vector<Frame> stack{{top, 0, Mat{}, true}};
  long offset = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.content->elems.size()) {
      stack.pop_back();
      continue;
    }
    Element* e = f.content->elems[f.next++];
    Mat toPage = f.toPage;
    bool vis = f.visible;
    if (e->type == kPDEContainer) {
      auto* c = static_cast<Container*>(e);
      if (c->content && stack.size() < 10000) stack.push_back({c->content, 0, toPage, vis && elementVisible(c, nullptr)});
    } else if (e->type == kPDEForm) {
      auto* fm = static_cast<Form*>(e);
      Content* k = formContent(fm);
      if (stack.size() < 10000)
        stack.push_back({k, 0, fm->matrix.then(fm->placement).then(toPage), vis && elementVisible(fm, nullptr)});
    } else if (e->type == kPDEText) {
      auto* t = static_cast<Text*>(e);
      for (size_t r = 0; r < t->runs.size(); ++r) {
        RunInfo info{offset, t, int(r), t->runs[r], toPage, vis};
        if (!visit(info)) return;
        offset += long(t->runs[r]->bytes.size());
      }
    }
  }
}

void walkCharacters(Content* top, const std::function<bool(const CharInfo&)>& visit) {
  walkRuns(top, [&](const RunInfo& ri) {
    int ci = ri.text->firstChars()[size_t(ri.run)];
    Item* it = ri.item;
    for (const Glyph& g : it->glyphs) {
      CharInfo info;
      info.byteOffset = ri.byteOffset + long(g.offset);
      info.byteLength = int(g.length);
      info.code = g.code;
      info.unicode = it->font ? it->font->decode(g.code, int(g.length)) : std::u16string();
      info.holdingQuad = g.quad;
      info.pageQuad = mapQuad(g.quad, ri.toPage);
      info.text = ri.text;
      info.run = ri.run;
      info.charIndex = ci++;
      info.font = it->font;
      Mat m = g.trm.then(ri.toPage);
      info.size = std::sqrt(m.c * m.c + m.d * m.d);
      info.fill = it->gstate.fillColor;
      info.renderMode = it->renderMode;
      info.visible = ri.visible;
      if (!visit(info)) return false;
    }
    return true;
  });
}

void walkSource(PDDoc* doc, QPDFObjectHandle source, QPDFObjectHandle resources,
                const std::function<bool(const CharInfo&)>& visit) {
  Content* c = buildContent(source, resources, doc);
  try {
    walkCharacters(c, visit);
  } catch (...) {
    release(c);
    throw;
  }
  release(c);
}

namespace {
void appendUtf8(std::string* out, const std::u16string& u) {
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t cp = u[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      *out += char(cp);
    } else if (cp < 0x800) {
      *out += char(0xC0 | (cp >> 6));
      *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += char(0xE0 | (cp >> 12));
      *out += char(0x80 | ((cp >> 6) & 0x3F));
      *out += char(0x80 | (cp & 0x3F));
    } else {
      *out += char(0xF0 | (cp >> 18));
      *out += char(0x80 | ((cp >> 12) & 0x3F));
      *out += char(0x80 | ((cp >> 6) & 0x3F));
      *out += char(0x80 | (cp & 0x3F));
    }
  }
}
}  // namespace

std::string runTexts(Content* top) {
  std::string out;
  const Item* last = nullptr;
  walkCharacters(top, [&](const CharInfo& ci) {
    const Item* it = ci.text->runs[size_t(ci.run)];
    if (last && it != last) out += '\n';
    last = it;
    appendUtf8(&out, ci.unicode);
    return true;
  });
  if (!out.empty()) out += '\n';
  return out;
}

PDEElement* makeForeignElement(int32_t type, bool writesBox, const BTFixedRect& r) {
  Box b;
  b.add(r.left / 65536.0, r.bottom / 65536.0);
  b.add(r.right / 65536.0, r.top / 65536.0);
  auto* f = new Foreign(type, writesBox, b);
  registerObj(f);
  return reinterpret_cast<PDEElement*>(f);
}

long liveContentObjects() { return liveObjects(); }
long contentRefs(const void* handle) { return refsOf(handle); }

}  // namespace host::content
