// The content model's slots: PDFEditRead, PDFEditWrite, PDFEditPrivate, the
// font services of CoreTool and the content-related PDModel slots.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>

#include "hft/CoreTool.h"
#include "hft/PDFEditPrivate.h"
#include "hft/PDFEditWrite.h"
#include "hft/PDModel.h"
#include "host/Host.h"
#include "host/content/ContentModel.h"
#include "host/content/Font.h"
#include "host/content/Model.h"
#include "host/content/Util.h"
#include "host/docs/HostDoc.h"

namespace host::content {

namespace {

// Every slot taking a handle goes through here or lookupFont, so a stale or unknown pointer raises
// kPDEErrBadHandle before anything is read through it.
Obj* live(const void* h) {
  Obj* o = lookup(h);
  if (!o) throw Raise{kPDEErrBadHandle};
  return o;
}

// The cast is unchecked, so the exact type comparison must come first. A live object of another
// type raises kPDEErrWrongKind, which callers can tell from a dead handle.
template <class T>
T* as(const void* h, int type) {
  Obj* o = live(h);
  if (o->type != type) throw Raise{kPDEErrWrongKind};
  return static_cast<T*>(o);
}

// Text items and fonts are handles but not Elements. The test decides whether element() may cast,
// so a new non-element type must be excluded here too.
bool isElement(const Obj* o) { return o->type != kPDETextItem && o->type != kPDEFontType; }

Element* element(const void* h) {
  Obj* o = live(h);
  if (!isElement(o)) throw Raise{kPDEErrWrongKind};
  return static_cast<Element*>(o);
}

Text* text(const void* h) { return as<Text>(h, kPDEText); }
Content* content(const void* h) { return as<Content>(h, kPDEContent); }
Container* container(const void* h) { return as<Container>(h, kPDEContainer); }
Form* form(const void* h) { return as<Form>(h, kPDEForm); }

// Fonts live in the registry of Font.cpp, which answers to both PDEFont and PDFont pointers. The
// second lookup runs after a miss and just picks the error: a live model object is the wrong kind,
// anything else is a bad handle.
Font* font(const void* h) {
  Font* f = lookupFont(h);
  if (!f) throw Raise{lookup(h) ? kPDEErrWrongKind : kPDEErrBadHandle};
  return f;
}

Item* run(Text* t, int32_t i) {
  if (i < 0 || size_t(i) >= t->runs.size()) throw Raise{kPDEErrRange};
  return t->runs[size_t(i)];
}

// (run, glyph) of character i of a text.
std::pair<int32_t, int32_t> charAt(Text* t, int32_t i) {
  // firstChars holds the running glyph count before each run, plus the total as its last entry.
  // With runs of 3, 0 and 2 glyphs it is 0, 3, 3, 5; for i = 3 upper_bound lands on the 5 at index
  // 3, so r = 2 and the glyph is 0. The empty run is stepped over because the search takes the
  // last equal entry.
  const std::vector<int32_t>& pre = t->firstChars();
  if (i < 0 || i >= pre.back()) throw Raise{kPDEErrRange};
  // the last run starting at or before i that holds characters
  size_t r = size_t(std::upper_bound(pre.begin(), pre.end(), i) - pre.begin()) - 1;
  return {int32_t(r), i - pre[r]};
}

// Shared selector of the text getters: flags say whether index counts characters or runs. It sets
// *item to the run and returns the chosen glyph, which is the first one when a run was asked for.
// Anything but these two flag values is refused, so flags cannot be combined.
const Glyph& glyphOf(Text* t, uint32_t flags, int32_t index, Item** item) {
  if (flags == kPDETextChar) {
    auto [r, g] = charAt(t, index);
    *item = t->runs[size_t(r)];
    return (*item)->glyphs[size_t(g)];
  }
  if (flags != kPDETextRun) throw Raise{kPDEErrBadArgument};
  *item = run(t, index);
  // An empty run has no glyph to return a reference to, so it raises a range error even for
  // getters that need just the item.
  if ((*item)->glyphs.empty()) throw Raise{kPDEErrRange};
  return (*item)->glyphs[0];
}

// ---- PDFEditRead ----

PDEContent* pdeContentCreateFromKelObj(const KelObj* a, const KelObj* b) {
  if (!a) throw Raise{kPDEErrBadArgument};
  QPDFObjectHandle src = docs::handle(*a);
  int32_t t = docs::typeOf(src);
  // Other object types are refused before a build is started. When b is null, res stays an
  // uninitialized handle and buildContent receives it like that.
  if (t != kKelDictType && t != kKelStreamType) throw Raise{kPDEErrBadObject};
  PDDoc* doc = docs::docOf(*a);
  QPDFObjectHandle res;
  if (b) res = docs::handle(*b);
  return reinterpret_cast<PDEContent*>(buildContent(src, res, doc));
}

int32_t pdeContentGetNumElems(PDEContent* c) { return int32_t(content(c)->elems.size()); }

// The element is handed out without an acquire; the content keeps the reference. A caller that
// wants it to outlive a removal must acquire it.
PDEElement* pdeContentGetElem(PDEContent* c, int32_t i) {
  Content* k = content(c);
  if (i < 0 || size_t(i) >= k->elems.size()) throw Raise{kPDEErrRange};
  return reinterpret_cast<PDEElement*>(k->elems[size_t(i)]);
}

void pdeElementGetBBox(PDEElement* e, BTFixedRect* out) {
  Element* el = element(e);
  if (!out) throw Raise{kPDEErrBadArgument};
  // An element outside these six types is taken to be a Foreign, and the unchecked cast relies on
  // it. A new element class has to be added to this list or its memory would be read as a Foreign.
  if (el->type != kPDEContent && el->type != kPDEContainer && el->type != kPDEText && el->type != kPDEPath &&
      el->type != kPDEImage && el->type != kPDEForm) {
    auto* f = static_cast<Foreign*>(el);
    if (f->writesBox) *out = toFixed(f->box);
    return;
  }
  *out = toFixed(elementBox(el));
}

void pdeElementGetMatrix(PDEElement* e, BTFixedMatrix* out) {
  Element* el = element(e);
  if (!out) throw Raise{kPDEErrBadArgument};
  // A form answers its placement; other elements answer the identity matrix.
  if (el->type == kPDEForm) *out = toFixed(static_cast<Form*>(el)->placement);
  else *out = toFixed(Mat{});
}

int32_t pdeTextGetNumChars(PDEText* t) { return text(t)->firstChars().back(); }

int32_t pdeTextGetNumRuns(PDEText* t) { return int32_t(text(t)->runs.size()); }

int32_t pdeTextRunGetCharOffset(PDEText* t, int32_t r) {
  Text* x = text(t);
  // Called for its range check alone. firstChars has one entry more than there are runs, so
  // without it r equal to the run count would return the total instead of raising.
  run(x, r);
  return x->firstChars()[size_t(r)];
}

int32_t pdeTextGetRunForChar(PDEText* t, int32_t c) { return charAt(text(t), c).first; }

int32_t pdeTextRunGetNumChars(PDEText* t, int32_t r) { return int32_t(run(text(t), r)->glyphs.size()); }

void pdeTextGetGState(PDEText* t, uint32_t flags, int32_t index, PDEGraphicState* out, uint32_t size) {
  Item* item = nullptr;
  glyphOf(text(t), flags, index, &item);
  if (!out) throw Raise{kPDEErrBadArgument};
  // The copy is cut to the smaller of the caller's size and the struct, so a caller built with a
  // shorter struct gets its leading fields and nothing past its buffer is written.
  std::memcpy(out, &item->gstate, std::min<size_t>(size, sizeof(PDEGraphicState)));
}

PDEFont* pdeTextGetFont(PDEText* t, uint32_t flags, int32_t index) {
  Item* item = nullptr;
  glyphOf(text(t), flags, index, &item);
  return reinterpret_cast<PDEFont*>(item->font);
}

void pdeTextGetTextMatrix(PDEText* t, uint32_t flags, int32_t index, BTFixedMatrix* out) {
  Item* item = nullptr;
  const Glyph& g = glyphOf(text(t), flags, index, &item);
  if (!out) throw Raise{kPDEErrBadArgument};
  *out = toFixed(g.trm);
}

void pdeTextGetAdvance(PDEText* t, uint32_t flags, int32_t index, BTFixedPoint* out) {
  Item* item = nullptr;
  glyphOf(text(t), flags, index, &item);
  if (!out) throw Raise{kPDEErrBadArgument};
  *out = {toFixed(item->advance[0]), toFixed(item->advance[1])};
}

int32_t pdeTextGetText(PDEText* t, uint32_t flags, int32_t index, uint8_t* buf) {
  Item* item = nullptr;
  const Glyph& g = glyphOf(text(t), flags, index, &item);
  // A null buf makes this a length query, and the same length is returned when bytes are copied.
  // Glyph offsets count from the start of the run's own bytes, not from the start of the text.
  if (flags == kPDETextChar) {
    if (buf) std::memcpy(buf, item->bytes.data() + g.offset, g.length);
    return int32_t(g.length);
  }
  if (buf) std::memcpy(buf, item->bytes.data(), item->bytes.size());
  return int32_t(item->bytes.size());
}

void pdeFormGetKelObj(PDEForm* f, KelObj* out) {
  Form* x = form(f);
  if (!out) throw Raise{kPDEErrBadArgument};
  *out = docs::toKel(x->doc, x->stream);
}

void pdeFontGetAttrs(PDEFont* f, PDEFontAttrs* out, uint32_t size) {
  Font* x = font(f);
  // The missing name is reported before a null out pointer is. The fallback font sets hasBaseName,
  // so it passes this test.
  if (!x->hasBaseName) throw Raise{kPDEErrNoFontName};
  if (!out) throw Raise{kPDEErrBadArgument};
  PDEFontAttrs a;
  x->attrs(&a);
  std::memcpy(out, &a, std::min<size_t>(size, sizeof a));
}

void pdeFontGetKelObj(PDEFont* f, KelObj* out) {
  Font* x = font(f);
  if (!out) throw Raise{kPDEErrBadArgument};
  *out = x->fallback ? docs::kNullObj : docs::toKel(x->doc, x->dict);
}

int32_t pdeObjectGetType(PDEObject* o) { return live(o)->type; }

void pdeAcquire(PDEObject* o) { acquire(live(o)); }

void pdeRelease(PDEObject* o) { release(live(o)); }

void pdeTextGetQuad(PDEText* t, uint32_t flags, int32_t index, BTFixedQuad* out) {
  Item* item = nullptr;
  Text* x = text(t);
  const Glyph& g = glyphOf(x, flags, index, &item);
  if (!out) throw Raise{kPDEErrBadArgument};
  if (flags == kPDETextChar) {
    *out = toFixed(g.quad);
    return;
  }
  // a run: from its first glyph's left edge to its last glyph's right edge
  Quad q = item->glyphs.front().quad;
  const Quad& last = item->glyphs.back().quad;
  // Entries 2, 3 and 6, 7 are the x and y of the two right-hand corners; the left-hand ones stay
  // from the first glyph. glyphOf has already refused empty runs, which front() and back() need.
  q.p[2] = last.p[2];
  q.p[3] = last.p[3];
  q.p[6] = last.p[6];
  q.p[7] = last.p[7];
  *out = toFixed(q);
}

// No handle is accepted as a place: a dead one raises kPDEErrBadHandle from live, and a live one
// raises kPDEErrWrongKind.
BTAtom pdePlaceGetMCTag(PDEPlace* p) {
  live(p);
  throw Raise{kPDEErrWrongKind};
}

uint16_t pdePlaceGetDict(PDEPlace* p, KelObj*, uint16_t*) {
  live(p);
  throw Raise{kPDEErrWrongKind};
}

BTAtom pdeContainerGetMCTag(PDEContainer* c) { return container(c)->tag; }

uint16_t pdeContainerGetDict(PDEContainer* c, KelObj* dict, uint16_t* isInline) {
  Container* x = container(c);
  // Without a dictionary the result is 0 and both out parameters are left as they were.
  if (!x->hasDict) return 0;
  // The KelObj is made on first request and kept, so later calls return the same value without
  // converting again. Both out pointers may be null.
  if (!x->dictKelKnown) {
    x->dictKel = docs::toKel(x->doc, x->dict);
    x->dictKelKnown = true;
  }
  if (dict) *dict = x->dictKel;
  if (isInline) *isInline = x->isInline ? 1 : 0;
  return 1;
}

PDEContent* pdeContainerGetContent(PDEContainer* c) { return reinterpret_cast<PDEContent*>(container(c)->content); }

int32_t pdeTextGetNumBytes(PDEText* t, uint32_t flags, int32_t index) {
  Item* item = nullptr;
  const Glyph& g = glyphOf(text(t), flags, index, &item);
  return flags == kPDETextChar ? int32_t(g.length) : int32_t(item->bytes.size());
}

uint16_t pdeElementIsVisible(PDEElement* e, int32_t, PDOCContext* ctx) {
  Element* el = element(e);
  return elementVisible(el, ctx) ? 1 : 0;
}

PDETextItem* pdeTextGetItem(PDEText* t, int32_t r) { return reinterpret_cast<PDETextItem*>(run(text(t), r)); }

// ---- PDFEditWrite ----

PDEContent* pdeContentCreate() { return reinterpret_cast<PDEContent*>(make<Content>()); }

// The content gives up its reference. The element leaves the list before the release, so the list
// does not hold a pointer to an object the release may destroy.
void pdeContentRemoveElem(PDEContent* c, int32_t i) {
  Content* k = content(c);
  if (i < 0 || size_t(i) >= k->elems.size()) throw Raise{kPDEErrRange};
  Element* e = k->elems[size_t(i)];
  k->elems.erase(k->elems.begin() + i);
  release(e);
}

// The new element goes behind index after: -1 puts it first, and an index past the end appends.
// With 3 elements, after = 9 gives min(10, 3) = 3, the end. The content takes its own reference
// and the caller keeps the one it had.
void pdeContentAddElem(PDEContent* c, int32_t after, PDEElement* e) {
  Content* k = content(c);
  Element* el = element(e);
  if (after < -1) throw Raise{kPDEErrRange};
  if (reaches(el, k)) throw Raise{kPDEErrBadArgument};  // would make a cycle
  acquire(el);
  size_t pos = after < 0 ? 0 : std::min(size_t(after) + 1, k->elems.size());
  k->elems.insert(k->elems.begin() + long(pos), el);
}

PDEText* pdeTextCreate() { return reinterpret_cast<PDEText*>(make<Text>()); }

// Unlike the container getter, this one acquires for the caller, who has to release the result.
PDEContent* pdeFormGetContent(PDEForm* f) {
  Content* k = formContent(form(f));
  acquire(k);
  return reinterpret_cast<PDEContent*>(k);
}

// Tags are keyed by client and tag together, so clients may use equal tag numbers. Adding a tag
// twice replaces the value, and the pointer is stored as given.
void pdeAddTag(PDEObject* o, int32_t client, uint32_t tag, void* value) { live(o)->tags[{client, tag}] = value; }

void* pdeGetTag(PDEObject* o, int32_t client, uint32_t tag) {
  Obj* x = live(o);
  auto it = x->tags.find({client, tag});
  return it == x->tags.end() ? nullptr : it->second;
}

void pdeRemoveTag(PDEObject* o, int32_t client, uint32_t tag) { live(o)->tags.erase({client, tag}); }

PDEContainer* pdeContainerCreate(BTAtom tag, const KelObj* dict, uint16_t isInline) {
  QPDFObjectHandle d;
  PDDoc* doc = nullptr;
  bool has = false;
  // A KelObj whose two halves are both zero counts as no dictionary, just like a null pointer. The
  // handle and document are resolved before make, so an error raised there leaves no half-built
  // container behind.
  if (dict && !(dict->a == 0 && dict->b == 0)) {
    d = docs::handle(*dict);
    doc = docs::docOf(*dict);
    has = true;
  }
  Container* c = make<Container>();
  c->tag = tag;
  // A container starts with an empty content of its own rather than a null one;
  // pdeContainerSetContent later releases it when it is replaced.
  c->content = make<Content>();
  if (has) {
    c->hasDict = true;
    c->isInline = isInline != 0;
    c->dict = d;
    c->original = d;
    c->dictKel = *dict;
    c->dictKelKnown = true;
    c->doc = doc;
  }
  return reinterpret_cast<PDEContainer*>(c);
}

void pdeContainerSetMCTag(PDEContainer* c, BTAtom tag) { container(c)->tag = tag; }

void pdeContainerSetDict(PDEContainer* c, KelObj dict, uint16_t isInline) {
  Container* x = container(c);
  // A zero KelObj removes the dictionary. The cached KelObj is marked unknown as well, so it
  // cannot outlast the dictionary it stood for.
  if (dict.a == 0 && dict.b == 0) {
    x->hasDict = false;
    x->dict = QPDFObjectHandle();
    x->dictKelKnown = false;
    return;
  }
  QPDFObjectHandle d = docs::handle(dict);
  x->hasDict = true;
  x->isInline = isInline != 0;
  x->dict = d;
  x->original = d;
  x->dictKel = dict;
  x->dictKelKnown = true;
}

void pdeContainerSetContent(PDEContainer* c, PDEContent* k) {
  Container* x = container(c);
  Content* n = content(k);
  // Refused when the new content already holds this container, since that would close a loop of
  // references and of page walks.
  if (reaches(n, x)) throw Raise{kPDEErrBadArgument};
  // The acquire comes before the release of the old content. If both are the same object,
  // releasing first could destroy it while it is being put back.
  acquire(n);
  Content* old = x->content;
  x->content = n;
  if (old) release(old);
}

// Splits so that character ch becomes the first of a new run. A character that already starts its
// run needs no split. The tail copies the head's font and state, and its glyphs keep their
// matrices and quads because nothing moves on the page.
void pdeTextSplitRunAt(PDEText* t, int32_t ch) {
  Text* x = text(t);
  auto [r, g] = charAt(x, ch);
  if (g == 0) return;
  Item* head = x->runs[size_t(r)];
  Item* tail = make<Item>();
  tail->font = head->font;
  tail->gstate = head->gstate;
  tail->renderMode = head->renderMode;
  tail->fontSize = head->fontSize;
  // Take four one-byte glyphs at positions 0, 5, 10, 15 with advance 20, split at glyph 2. The cut
  // is byte 2, the head keeps two bytes and advance 10, and the tail gets offsets 0, 1, positions
  // 0, 5 and advance 10.
  uint32_t cut = head->glyphs[size_t(g)].offset;
  tail->bytes = head->bytes.substr(cut);
  head->bytes.resize(cut);
  tail->glyphs.assign(head->glyphs.begin() + g, head->glyphs.end());
  head->glyphs.resize(size_t(g));
  for (Glyph& gl : tail->glyphs) gl.offset -= cut;
  // the advance is split where the tail's first glyph starts
  const double at = tail->glyphs.front().pos;
  // Vertical fonts advance along y, others along x. The tail's advance must be computed before the
  // head's is overwritten on the next line.
  const int axis = head->font && head->font->vertical() ? 1 : 0;
  tail->advance[axis] = head->advance[axis] - at;
  head->advance[axis] = at;
  for (Glyph& gl : tail->glyphs) gl.pos -= at;
  // The reference from make passes to the text, so there is no acquire here, unlike in
  // pdeTextAddItem.
  x->runs.insert(x->runs.begin() + r + 1, tail);
  // The three functions here that change a text's run list all bump this counter; keep to that in
  // any further one.
  ++gRunEdits;
}

void pdeTextAddItem(PDEText* t, int32_t after, PDETextItem* i) {
  Text* x = text(t);
  Item* item = as<Item>(i, kPDETextItem);
  if (after < -1) throw Raise{kPDEErrRange};
  // The text takes its own reference, and the item is then inserted by the same position rule as
  // in pdeContentAddElem.
  acquire(item);
  size_t pos = after < 0 ? 0 : std::min(size_t(after) + 1, x->runs.size());
  x->runs.insert(x->runs.begin() + long(pos), item);
  ++gRunEdits;
}

void pdeTextRemoveItems(PDEText* t, int32_t index, int32_t count) {
  Text* x = text(t);
  if (index < 0 || size_t(index) >= x->runs.size()) throw Raise{kPDEErrRange};
  if (count <= 0) return;
  // The count is clipped to the end of the list: with 5 runs, index 3 and count 10 remove two. A
  // count of zero or less does nothing, but a bad index is reported first.
  size_t end = std::min(x->runs.size(), size_t(index) + size_t(count));
  // The pointers are copied out before the erase, so the references can be given back once the
  // text no longer lists the items.
  std::vector<Item*> gone(x->runs.begin() + index, x->runs.begin() + long(end));
  x->runs.erase(x->runs.begin() + index, x->runs.begin() + long(end));
  ++gRunEdits;
  for (Item* it : gone) release(it);
}

// ---- PDFEditPrivate ----

void pdeColorSpecGetRGB(const PDEColorSpec* c, BTFixed* r, BTFixed* g, BTFixed* b) {
  if (!c || !r || !g || !b) throw Raise{kPDEErrBadArgument};
  colorToRGB(*c, r, g, b);
}

// ---- CoreTool ----

int32_t ctFontDecodeText(PDFont* f, const uint8_t* bytes, int32_t n, uint8_t* out, int32_t capacity) {
  if (!f) throw Raise{kPDEErrNoFont};
  Font* x = font(f);
  if (n < 0) n = 0;
  if (n > 0 && !bytes) throw Raise{kPDEErrBadArgument};
  std::u16string u = x->decodeBytes(std::string(reinterpret_cast<const char*>(bytes ? bytes : (const uint8_t*)""), size_t(n)));
  int32_t need = int32_t(u.size() * 2);
  // Nothing is written when the buffer is missing or too small; the negated size in bytes tells
  // the caller what to allocate. Three UTF-16 units need 6 bytes, so a capacity of 4 returns -6.
  // Empty text returns 0 either way.
  if (!out || capacity < need) return -need;
  for (size_t i = 0; i < u.size(); ++i) {
    // Units go out high byte first, whatever the machine's own byte order.
    out[2 * i] = uint8_t(u[i] >> 8);
    out[2 * i + 1] = uint8_t(u[i] & 0xFF);
  }
  return need;
}

void ctGetFontProperties(const void* f, OSFontProperties* props, int32_t) {
  Font* x = font(f);
  if (!props) throw Raise{kPDEErrBadArgument};
  // Read before the copy below, which overwrites the caller's size field along with the rest; it
  // is put back through p.
  uint32_t size = props->size;
  OSFontProperties p{};
  x->properties(&p);
  p.size = size;
  std::memcpy(props, &p, sizeof p);
}

// ---- PDModel ----

PDFont* pdFontFromKelObj(KelObj dict) {
  PDDoc* doc = docs::docOf(dict);
  QPDFObjectHandle h = docs::handle(dict);
  // A handle that is not a dictionary yields the document's fallback font instead of an error.
  return fontFor(doc, h)->pdfont;
}

PDOCContext* pdDocGetOCContext(PDDoc* doc) { return ocContext(doc); }

uint16_t pdDocHasOC(PDDoc* doc) {
  QPDF& q = docs::qpdf(doc);
  return dictKey(q.getRoot(), "/OCProperties").isDictionary() ? 1 : 0;
}

void onDocClose(PDDoc* doc);

void registerContentSlots() {
  // The static initializer adds the close listener once, even if the slots are registered again; a
  // plain call would add it every time.
  static bool hooked = (docs::addCloseListener(&onDocClose), true);
  (void)hooked;
  HOST_SLOT(PDEContentCreateFromKelObj, pdeContentCreateFromKelObj);
  HOST_SLOT(PDEContentGetNumElems, pdeContentGetNumElems);
  HOST_SLOT(PDEContentGetElem, pdeContentGetElem);
  HOST_SLOT(PDEElementGetBBox, pdeElementGetBBox);
  HOST_SLOT(PDEElementGetMatrix, pdeElementGetMatrix);
  HOST_SLOT(PDETextGetNumChars, pdeTextGetNumChars);
  HOST_SLOT(PDETextGetNumRuns, pdeTextGetNumRuns);
  HOST_SLOT(PDETextRunGetCharOffset, pdeTextRunGetCharOffset);
  HOST_SLOT(PDETextGetRunForChar, pdeTextGetRunForChar);
  HOST_SLOT(PDETextRunGetNumChars, pdeTextRunGetNumChars);
  HOST_SLOT(PDETextGetGState, pdeTextGetGState);
  HOST_SLOT(PDETextGetFont, pdeTextGetFont);
  HOST_SLOT(PDETextGetTextMatrix, pdeTextGetTextMatrix);
  HOST_SLOT(PDETextGetAdvance, pdeTextGetAdvance);
  HOST_SLOT(PDETextGetText, pdeTextGetText);
  HOST_SLOT(PDEFormGetKelObj, pdeFormGetKelObj);
  HOST_SLOT(PDEFontGetAttrs, pdeFontGetAttrs);
  HOST_SLOT(PDEFontGetKelObj, pdeFontGetKelObj);
  HOST_SLOT(PDEObjectGetType, pdeObjectGetType);
  HOST_SLOT(PDEAcquire, pdeAcquire);
  HOST_SLOT(PDERelease, pdeRelease);
  HOST_SLOT(PDETextGetQuad, pdeTextGetQuad);
  HOST_SLOT(PDEPlaceGetMCTag, pdePlaceGetMCTag);
  HOST_SLOT(PDEPlaceGetDict, pdePlaceGetDict);
  HOST_SLOT(PDEContainerGetMCTag, pdeContainerGetMCTag);
  HOST_SLOT(PDEContainerGetDict, pdeContainerGetDict);
  HOST_SLOT(PDEContainerGetContent, pdeContainerGetContent);
  HOST_SLOT(PDETextGetNumBytes, pdeTextGetNumBytes);
  HOST_SLOT(PDEElementIsVisible, pdeElementIsVisible);
  HOST_SLOT(PDETextGetItem, pdeTextGetItem);

  HOST_SLOT(PDEContentCreate, pdeContentCreate);
  HOST_SLOT(PDEContentRemoveElem, pdeContentRemoveElem);
  HOST_SLOT(PDEContentAddElem, pdeContentAddElem);
  HOST_SLOT(PDETextCreate, pdeTextCreate);
  HOST_SLOT(PDEFormGetContent, pdeFormGetContent);
  HOST_SLOT(PDEAddTag, pdeAddTag);
  HOST_SLOT(PDEGetTag, pdeGetTag);
  HOST_SLOT(PDERemoveTag, pdeRemoveTag);
  HOST_SLOT(PDEContainerCreate, pdeContainerCreate);
  HOST_SLOT(PDEContainerSetMCTag, pdeContainerSetMCTag);
  HOST_SLOT(PDEContainerSetDict, pdeContainerSetDict);
  HOST_SLOT(PDEContainerSetContent, pdeContainerSetContent);
  HOST_SLOT(PDETextSplitRunAt, pdeTextSplitRunAt);
  HOST_SLOT(PDETextAddItem, pdeTextAddItem);
  HOST_SLOT(PDETextRemoveItems, pdeTextRemoveItems);

  HOST_SLOT(PDEColorSpecGetRGB, pdeColorSpecGetRGB);
  HOST_SLOT(CTFontDecodeText, ctFontDecodeText);
  HOST_SLOT(CTGetFontProperties, ctGetFontProperties);
  HOST_SLOT(PDFontFromKelObj, pdFontFromKelObj);
  HOST_SLOT(PDDocGetOCContext, pdDocGetOCContext);
  HOST_SLOT(PDDocHasOC, pdDocHasOC);
}

// The order matters: runs keep bare pointers to fonts, so the model is cleared before the retired
// fonts are deleted.
void resetContent() {
  resetModel();
  resetOC();
  purgeRetiredFonts();
}

// The fonts are retired here, not deleted, because runs taken from the closed document may still
// point at them. Their deletion waits for resetContent.
void onDocClose(PDDoc* doc) {
  dropDocumentFonts(doc);
  dropOC(doc);
}


}  // namespace

HOST_AREA("content", registerContentSlots, resetContent);

}  // namespace host::content
