// The host's word finder (PDModel word slots) and word-access tool
// (CoreTool). Both break characters into words by one rule set, so that
// they agree on unedited content; the finder reads a fresh build of the
// page's own content, in the order and byte count of the content walk.
#include "host/content/Words.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "host/Host.h"
#include "host/content/ContentModel.h"
#include "host/content/Font.h"
#include "host/docs/HostDoc.h"
#include "host/text/HostText.h"

namespace host::content {
namespace {

// Turns page content or fed text into words that callers hold through opaque handles. Both paths
// fill CharIn records and feed them to a Breaker, which passes each word on once the next one
// starts or the input is flushed. The finder side caches words as plain data per page and copies
// them into HostWord objects for each acquired list; the tool side makes a HostWord at once and
// calls the client's procedure. Handles are checked against process-wide sets of live objects, so
// creation and removal must keep those sets in step.
struct StyleRec {
  PDFont* font = nullptr;
  BTFixed size = 0;
  PDStyleColorRec color{};
};

// One source character within a word. Position and step count UTF-16 units in the word's text;
// offset and bytes refer to the content stream. A ligature decoding to three units at position 2
// gives one entry with step 3, and the next entry starts at 5.
struct Entry {
  int32_t position;
  uint32_t offset;
  int32_t step;
  int32_t bytes;
};

// A found word as plain data.
struct WordData {
  std::u16string text;
  uint16_t flags = 0;
  uint16_t flags2 = 0;
  Quad quad;
  bool hasGeometry = false;
  bool hasStyle = false;
  StyleRec style;
  std::vector<Entry> entries;
  uint32_t position = 0xFFFFFFFF;
};

struct List;
// The handle given out is the address of the PDWordRec base, while the live set holds the address
// of the HostWord. The two must be equal, so the base has to stay first and the struct must not
// gain virtual functions.
struct HostWord : PDWordRec {
  WordData d;
  // A style handle is the address of this member, so it lives exactly as long as the word.
  StyleRec st;
  List* list = nullptr;  // the held list that made it
  int32_t index = -1;
};

std::unordered_set<const void*>& words() {
  static std::unordered_set<const void*> s;
  return s;
}
std::unordered_set<const void*>& styles() {
  static std::unordered_set<const void*> s;
  return s;
}

// Looks the address up in the live set before reading through it, so null and addresses of no live
// word raise kWordErrStale.
HostWord* wordOf(PDWord* w) {
  if (!w || !words().count(w)) throw Raise{kWordErrStale};
  return static_cast<HostWord*>(PDWordRecOf(w));
}
StyleRec* styleOf(PDStyle* s) {
  if (!s || !styles().count(s)) throw Raise{kWordErrStale};
  return reinterpret_cast<StyleRec*>(s);
}

BTFixed fx(double v) { return toFixed(v); }

// Takes over the data and registers the new word; the caller owns it and must end it with
// dropWord. The box is worked out here once from the quad, so a later change of flags does not
// turn it.
HostWord* makeWord(WordData&& d) {
  auto* w = new HostWord();
  w->d = std::move(d);
  if (!w->d.hasGeometry) w->d.quad = Quad{};
  Box b = quadBox(w->d.quad);
  // A rotated word stores its box as bottom, left, top, right; any other as left, top, right,
  // bottom.
  if (w->d.flags & kPDWordRotated) {
    w->box[0] = fx(b.b);
    w->box[1] = fx(b.l);
    w->box[2] = fx(b.t);
    w->box[3] = fx(b.r);
  } else {
    w->box[0] = fx(b.l);
    w->box[1] = fx(b.t);
    w->box[2] = fx(b.r);
    w->box[3] = fx(b.b);
  }
  w->chain = nullptr;
  w->flags = w->d.flags;
  words().insert(w);
  if (w->d.hasStyle) {
    w->st = w->d.style;
    styles().insert(&w->st);
  }
  return w;
}

// The style's address must leave its set before the memory goes, since it lies inside the word.
void dropWord(HostWord* w) {
  words().erase(w);
  styles().erase(&w->st);
  delete w;
}

PDWord* handleOf(HostWord* w) { return reinterpret_cast<PDWord*>(static_cast<PDWordRec*>(w)); }

// ---- word breaking ----

struct CharIn {
  std::u16string units;
  bool geo = false;
  double ox = 0, oy = 0, ex = 0, ey = 0, dx = 1, dy = 0, size = 0;
  Quad quad;  // tl, tr, bl, br in page space
  bool hasStyle = false;
  StyleRec style;
  uint32_t offset = 0xFFFFFFFF;
  int32_t bytes = 0;
};

bool isWhite(char16_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}
bool isLineEnd(char16_t u) { return u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029; }

constexpr size_t kMaxWordUnits = 255;
constexpr double kPi = 3.14159265358979323846;

// Holds at most one word back. A word closed by a space is still kept, because only the next
// character can show whether the line ended after it: have_ says that a word is held, open_ that
// it still takes characters. Without a final flush the last word is not delivered.
class Breaker {
 public:
  // Answers false to stop.
  using Out = std::function<bool(WordData&)>;
  explicit Breaker(Out out) : out_(std::move(out)) {}

  bool pending() const { return have_; }
  bool stopped() const { return stopped_; }

  // One character; a replacement character without geometry starts its word
  // with the rectangle's quad.
  bool feed(const CharIn& c, const Quad* rectQuad) {
    if (stopped_) return false;
    bool white = !c.units.empty();
    bool lineEnd = false;
    for (char16_t u : c.units) {
      if (!isWhite(u)) white = false;
      if (isLineEnd(u)) lineEnd = true;
    }
    if (white) {
      endPending(static_cast<uint16_t>(kPDWordSpaceFollows | (lineEnd ? kPDWordEndsLine : 0)));
      return true;
    }
    CharIn ch = c;
    if (ch.units.empty()) ch.units = u"\uFFFD";
    bool cont = have_ && open_;
    // A word closed by whitespace or hidden characters still learns that the
    // line ends after it.
    if (have_ && ch.geo && hasPrev_) {
      // Splits the step from the last placed character along its own baseline direction: across is
      // the distance off that baseline, gap the distance from its end to the new start, negative
      // when moving back, and turn the change of angle.
      double px = ch.ox - prev_.ox, py = ch.oy - prev_.oy;
      double across = std::fabs(-px * prev_.dy + py * prev_.dx);
      double gap = (ch.ox - prev_.ex) * prev_.dx + (ch.oy - prev_.ey) * prev_.dy;
      double turn = std::fabs(std::atan2(prev_.dx * ch.dy - prev_.dy * ch.dx, prev_.dx * ch.dx + prev_.dy * ch.dy));
      double s = prev_.size;
      // With size 10, more than 5 off the baseline, more than 5 backwards or a turn above 5
      // degrees counts as a new line. This also applies to a word already closed, which then gains
      // kPDWordEndsLine.
      if (across > s / 2 || gap < -s / 2 || turn > 5 * kPi / 180) {
        endPending(kPDWordSpaceFollows | kPDWordEndsLine);
        cont = false;
      } else if (cont && gap > 0.2 * s) {
        // With size 10, a gap of 3 exceeds 2 and starts a new word, while 1.5 is taken as letter
        // spacing.
        endPending(kPDWordSpaceFollows);
        cont = false;
      }
    }
    // An overlong word is split without a space or line flag: 255 units plus one more give a word
    // of 255 and a new one starting with that character. The units of one character are not
    // divided between words.
    if (cont && cur_.text.size() + ch.units.size() > kMaxWordUnits) {
      open_ = false;
      cont = false;
    }
    if (!cont) {
      if (have_) {
        if ((cur_.flags & kPDWordEndsLine) && hasPrev_ && ch.geo) {
          double drop = (prev_.ox - ch.ox) * -prev_.dy + (prev_.oy - ch.oy) * prev_.dx;
          if (drop > 1.5 * prev_.size) cur_.flags2 |= kPDWordExtLineEnd;
        }
        if (!deliver()) return false;
      }
      cur_ = WordData{};
      have_ = open_ = true;
      hasPrev_ = false;
      if (!ch.geo && rectQuad) {
        cur_.quad = *rectQuad;
        cur_.hasGeometry = true;
        rectWord_ = true;
      } else {
        rectWord_ = false;
      }
      if (ch.hasStyle) {
        cur_.hasStyle = true;
        cur_.style = ch.style;
      }
      // The first character alone decides rotation: its baseline must be more than 1 degree off
      // horizontal.
      if (ch.geo && std::fabs(std::atan2(ch.dy, ch.dx)) > kPi / 180) cur_.flags |= kPDWordRotated;
    }
    cur_.entries.push_back({static_cast<int32_t>(cur_.text.size()), ch.offset, static_cast<int32_t>(ch.units.size()),
                            ch.bytes});
    if (cur_.entries.size() == 1) cur_.position = ch.offset;
    cur_.text += ch.units;
    if (ch.geo) {
      // The first placed character of the word sets all corners, replacing a rectangle's quad. The
      // left ones then stay, while each further character moves the right ones.
      if (!hasPrev_ && (rectWord_ || !cur_.hasGeometry)) {
        cur_.quad = ch.quad;
        rectWord_ = false;
      }
      // bl, tl of the first character, br, tr of the last
      cur_.quad.p[2] = ch.quad.p[2];
      cur_.quad.p[3] = ch.quad.p[3];
      cur_.quad.p[6] = ch.quad.p[6];
      cur_.quad.p[7] = ch.quad.p[7];
      cur_.hasGeometry = true;
      prev_ = ch;
      hasPrev_ = true;
    }
    return true;
  }
  // Ends the pending word for characters; it still takes flags until the
  // next word starts.
  void endPending(uint16_t flags) {
    if (!have_) return;
    cur_.flags |= flags;
    open_ = false;
  }
  void markExt() {
    if (have_) cur_.flags2 |= kPDWordExtLineEnd;
  }
  // Ends and delivers the pending word as the last of a line.
  bool flush(bool extended) {
    if (!have_ || stopped_) return !stopped_;
    cur_.flags |= kPDWordEndsLine;
    if (extended) cur_.flags2 |= kPDWordExtLineEnd;
    return deliver();
  }
  void stop() { stopped_ = true; }

 private:
  // Clears the held state before calling out, so the breaker is already empty while the receiver
  // runs. The receiver may move from the word.
  bool deliver() {
    have_ = open_ = false;
    hasPrev_ = false;
    WordData d = std::move(cur_);
    cur_ = WordData{};
    if (!out_(d)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  Out out_;
  WordData cur_;
  bool have_ = false;
  bool open_ = false;
  bool rectWord_ = false;
  bool hasPrev_ = false;
  bool stopped_ = false;
  CharIn prev_;
};

int32_t colorSpace(int32_t space) {
  switch (space) {
    case kPDEColorGray: return 0;
    case kPDEColorRGB: return 1;
    case kPDEColorCMYK: return 2;
    default: return 3;
  }
}

StyleRec styleFrom(Font* f, double size, const PDEColorSpec& fill) {
  StyleRec s;
  s.font = f ? f->pdfont : nullptr;
  s.size = toFixed(size);
  s.color.space = colorSpace(fill.space);
  for (int i = 0; i < 4; ++i) s.color.value[i] = fill.value[i];
  return s;
}

// Geometry of a character from its page quad (tl, tr, bl, br).
void placeChar(CharIn& c, const Quad& q, double size) {
  c.geo = true;
  c.quad = q;
  c.ox = q.p[4];
  c.oy = q.p[5];
  c.ex = q.p[6];
  c.ey = q.p[7];
  double dx = c.ex - c.ox, dy = c.ey - c.oy, len = std::sqrt(dx * dx + dy * dy);
  if (len > 1e-9) {
    c.dx = dx / len;
    c.dy = dy / len;
  } else {
    // A zero-width character: the direction of its left edge, turned.
    double ux = q.p[0] - q.p[4], uy = q.p[1] - q.p[5], ul = std::sqrt(ux * ux + uy * uy);
    // Turns the upward edge a quarter clockwise: an edge (0, 1) gives the direction (1, 0). If
    // that edge has no length either, the default (1, 0) remains.
    if (ul > 1e-9) {
      c.dx = uy / ul;
      c.dy = -ux / ul;
    }
  }
  c.size = size;
}

// ---- the finder ----

using WordList = std::vector<WordData>;
struct PageKey {
  PDDoc* doc;
  int page;
  bool visibleOnly;
  bool operator<(const PageKey& o) const {
    if (doc != o.doc) return doc < o.doc;
    if (page != o.page) return page < o.page;
    return visibleOnly < o.visibleOnly;
  }
};
// Filled once per key and dropped when the document closes or on reset, so later changes to a
// page's content do not show in its word list while the document stays open.
std::map<PageKey, std::shared_ptr<const WordList>>& pageCache() {
  static std::map<PageKey, std::shared_ptr<const WordList>> m;
  return m;
}
long gFinds = 0;

std::shared_ptr<const WordList> pageWords(PDDoc* doc, int page, bool visibleOnly) {
  PageKey key{doc, page, visibleOnly};
  auto it = pageCache().find(key);
  if (it != pageCache().end()) return it->second;
  PDPage* p = docs::acquirePage(doc, page);
  QPDFObjectHandle dict, res;
  try {
    dict = docs::pageDict(p);
    res = docs::effectiveResources(doc, dict);
  } catch (...) {
    docs::releasePage(p);
    throw;
  }
  docs::releasePage(p);
  auto list = std::make_shared<WordList>();
  Breaker b([&](WordData& d) {
    list->push_back(std::move(d));
    return true;
  });
  walkSource(doc, dict, res, [&](const CharInfo& ci) {
    // A hidden character breaks the word without being stored, so the letters a and c around a
    // hidden b become two words.
    if (visibleOnly && !ci.visible) {
      b.endPending(kPDWordSpaceFollows);
      return true;
    }
    CharIn c;
    c.units = ci.unicode;
    placeChar(c, ci.pageQuad, ci.size);
    c.hasStyle = true;
    c.style = styleFrom(ci.font, ci.size, ci.fill);
    c.offset = static_cast<uint32_t>(ci.byteOffset);
    c.bytes = ci.byteLength;
    b.feed(c, nullptr);
    return true;
  });
  // The last word of the page has no successor to judge it by, so it gets both line-end flags.
  b.flush(true);
  ++gFinds;
  pageCache()[key] = list;
  return list;
}

struct Finder;
struct List {
  Finder* finder;
  int page;
  std::vector<HostWord*> words;
  std::vector<PDWord*> array;
};
struct Finder {
  PDDoc* doc;
  std::map<int, List*> lists;
  List* recent = nullptr;
  int16_t param = 0;
};
std::set<Finder*>& finders() {
  static std::set<Finder*> s;
  return s;
}
long gLists = 0;

Finder* finderOf(PDWordFinder* f) {
  auto* x = reinterpret_cast<Finder*>(f);
  if (!x || !finders().count(x)) throw Raise{kWordErrStale};
  return x;
}

void dropList(Finder* f, int page) {
  auto it = f->lists.find(page);
  if (it == f->lists.end()) return;
  List* l = it->second;
  for (HostWord* w : l->words) dropWord(w);
  if (f->recent == l) f->recent = nullptr;
  f->lists.erase(it);
  delete l;
  --gLists;
}

PDWordFinder* newFinder(PDDoc* doc, int16_t param) {
  if (!doc || !docs::isOpen(doc)) throw Raise{kPDErrBadDoc};
  auto* f = new Finder{doc, {}, nullptr, param};
  finders().insert(f);
  return reinterpret_cast<PDWordFinder*>(f);
}

PDWordFinder* pdDocCreateWordFinder(PDDoc* doc, void*, void*, void*, int16_t param, uint16_t, void*) {
  return newFinder(doc, param);
}
PDWordFinder* pdDocCreateWordFinderUCS(PDDoc* doc, int16_t param, uint16_t, void*) { return newFinder(doc, param); }

// A finder holds one list per page, whether it was acquired as full or visible, so acquiring a
// page again ends the words of its previous list.
void acquireList(PDWordFinder* finder, int32_t page, bool visibleOnly, void** list, PDWord*** array, int32_t* count) {
  Finder* f = finderOf(finder);
  if (!docs::isOpen(f->doc)) throw Raise{kPDErrBadDoc};
  if (page < 0 || page >= docs::pageCount(f->doc)) throw Raise{kPDErrBadPage};
  // Found before the old list is dropped, so a failure here leaves the caller's list as it was.
  std::shared_ptr<const WordList> found = pageWords(f->doc, page, visibleOnly);
  dropList(f, page);
  auto* l = new List{f, page, {}, {}};
  ++gLists;
  try {
    // With room set aside, the pushes below cannot throw, so no word is left outside the list that
    // frees it.
    l->words.reserve(found->size());
    l->array.reserve(found->size());
    for (const WordData& d : *found) {
      WordData copy = d;
      HostWord* w = makeWord(std::move(copy));
      w->list = l;
      w->index = static_cast<int32_t>(l->words.size());
      l->words.push_back(w);
      l->array.push_back(handleOf(w));
    }
  } catch (...) {
    for (HostWord* w : l->words) dropWord(w);
    delete l;
    --gLists;
    throw;
  }
  f->lists[page] = l;
  f->recent = l;
  if (list) *list = l;
  // The caller reads the list's own storage, which is valid until this page is released or
  // acquired again or the finder is destroyed.
  if (array) *array = l->array.data();
  if (count) *count = static_cast<int32_t>(l->words.size());
}

void pdAcquireWordList(PDWordFinder* f, int32_t page, void** list, PDWord*** array, void*, int32_t* count) {
  acquireList(f, page, false, list, array, count);
}
void pdAcquireVisibleWordList(PDWordFinder* f, int32_t page, void*, void** list, PDWord*** array, void*,
                              int32_t* count) {
  acquireList(f, page, true, list, array, count);
}
void pdReleaseWordList(PDWordFinder* finder, int32_t page) { dropList(finderOf(finder), page); }
void pdDestroyWordFinder(PDWordFinder* finder) {
  Finder* f = finderOf(finder);
  while (!f->lists.empty()) dropList(f, f->lists.begin()->first);
  finders().erase(f);
  delete f;
}
// After the recent list is released this raises until the next acquire; it does not fall back to
// an older list.
PDWord* pdNthWord(PDWordFinder* finder, int32_t index) {
  Finder* f = finderOf(finder);
  if (!f->recent || index < 0 || static_cast<size_t>(index) >= f->recent->words.size()) throw Raise{kHostErrRange};
  return f->recent->array[static_cast<size_t>(index)];
}

int32_t pdWordGetLength(PDWord* w) { return static_cast<int32_t>(wordOf(w)->d.text.size()); }
uint16_t pdWordGetFlags(PDWord* w) { return wordOf(w)->flags; }
uint32_t pdWordGetCharOffset(PDWord* w) { return wordOf(w)->d.position; }
PDStyle* styleHandle(HostWord* w) { return w->d.hasStyle ? reinterpret_cast<PDStyle*>(&w->st) : nullptr; }
PDStyle* pdWordGetStyle(PDWordFinder*, PDWord* w, int32_t) { return styleHandle(wordOf(w)); }
int16_t pdWordGetNumQuads(PDWord* w) {
  wordOf(w);
  return 1;
}
void pdWordGetNthQuad(PDWord* w, int32_t i, BTFixedQuad* out) {
  HostWord* x = wordOf(w);
  if (i != 0 || !out) throw Raise{kHostErrRange};
  *out = toFixed(x->d.quad);
}
PDFont* pdStyleGetFont(PDStyle* s) { return styleOf(s)->font; }
BTFixed pdStyleGetFontSize(PDStyle* s) { return styleOf(s)->size; }
void pdStyleGetColor(PDStyle* s, PDStyleColorRec* out) {
  StyleRec* x = styleOf(s);
  if (!out) throw Raise{kHostErrBadArgument};
  *out = x->color;
}
// Any unit index of the word is accepted. With entries at 0, 1 and 4, position 3 belongs to the
// entry at 1, the last one not beyond it. Feeding adds an entry with every character, so front()
// exists.
uint32_t pdWordGetByteOffset(PDWord* w, int32_t position, int32_t* step, int32_t* bytes) {
  HostWord* x = wordOf(w);
  if (position < 0 || static_cast<size_t>(position) >= x->d.text.size()) throw Raise{kHostErrRange};
  const Entry* e = &x->d.entries.front();
  for (const Entry& k : x->d.entries)
    if (k.position <= position) e = &k;
  if (step) *step = e->step;
  if (bytes) *bytes = e->bytes;
  return e->offset;
}
int32_t pdWordGetNumChars(PDWord* w) { return static_cast<int32_t>(wordOf(w)->d.entries.size()); }
int32_t pdWordGetCharPosition(PDWord* w, int32_t k) {
  HostWord* x = wordOf(w);
  if (k < 0 || static_cast<size_t>(k) >= x->d.entries.size()) throw Raise{kHostErrRange};
  return x->d.entries[static_cast<size_t>(k)].position;
}
void pdWordGetText(PDWord* w, uint32_t, BTText* text) {
  HostWord* x = wordOf(w);
  text::setUnits(text, x->d.text);
}
uint16_t pdWordGetFlagsEx(PDWord* w, int32_t index) {
  HostWord* x = wordOf(w);
  return index == 1 ? x->d.flags2 : 0;
}
void ctWordSetFlags(PDWord* w, uint16_t flags) {
  HostWord* x = wordOf(w);
  x->flags = flags;
  x->d.flags = flags;
}

// ---- the word-access tool ----

std::vector<WordAccessLogEntry>& log() {
  static std::vector<WordAccessLogEntry> v;
  return v;
}

struct Access {
  PDDoc* doc = nullptr;
  CTWordAccessProc proc = nullptr;
  void* client = nullptr;
  std::vector<HostWord*> words;
  std::unique_ptr<Breaker> breaker;
  HostErrorCode raised = 0;
};
std::set<Access*>& accesses() {
  static std::set<Access*> s;
  return s;
}
Access* accessOf(CTWordAccess* o) {
  auto* a = reinterpret_cast<Access*>(o);
  if (!a || !accesses().count(a)) throw Raise{kWordErrStale};
  return a;
}

// Turns a finished word into a handle, logs it and calls the client, whose answer decides whether
// the breaker goes on. Without a procedure the word is just kept and logged.
bool deliverWord(Access* a, WordData& d) {
  d.position = 0xFFFFFFFF;
  for (Entry& e : d.entries) e.offset = 0xFFFFFFFF;
  HostWord* w = makeWord(std::move(d));
  a->words.push_back(w);
  WordAccessLogEntry le{WordAccessLogEntry::kWord};
  le.units = w->d.text;
  le.flags = w->flags;
  le.flags2 = w->d.flags2;
  log().push_back(le);
  std::string bytes;
  // The client gets the text as UTF-16 with the high byte first: the letter A becomes 00 41. The
  // buffer is local, so the data pointer is good only during the call.
  for (char16_t u : w->d.text) {
    bytes += static_cast<char>(u >> 8);
    bytes += static_cast<char>(u & 0xFF);
  }
  uint16_t more = 0;
  CTWordAccessProc proc = a->proc;
  auto* object = reinterpret_cast<CTWordAccess*>(a);
  PDWord* word = handleOf(w);
  void* client = a->client;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  HostErrorCode code = 0;
  if (!proc) return true;
  // A raise in the procedure leaves by longjmp, which runs no destructors in the frames it passes,
  // so the lambda owns nothing. The code is stored and the breaker stopped; finishCall raises it
  // once feed has returned.
  if (!callGuarded([&] { more = proc(object, data, length, word, client); }, &code)) {
    a->raised = code;
    return false;
  }
  return more != 0;
}

CTWordAccess* ctWordAccessCreate(PDPage* page, int32_t, CTWordAccessProc proc, int32_t, uint8_t*, void* client) {
  PDDoc* doc = docs::pageDoc(page);
  docs::pageIndex(page);
  auto* a = new Access();
  a->doc = doc;
  a->proc = proc;
  a->client = client;
  // The callback keeps the raw pointer, which holds because the breaker belongs to the Access
  // object and is destroyed with it.
  a->breaker = std::make_unique<Breaker>([a](WordData& d) { return deliverWord(a, d); });
  accesses().insert(a);
  return reinterpret_cast<CTWordAccess*>(a);
}

void ctWordAccessDestroy(CTWordAccess* o) {
  Access* a = accessOf(o);
  accesses().erase(a);
  for (HostWord* w : a->words) dropWord(w);
  delete a;
}

PDStyle* ctWordAccessGetStyle(CTWordAccess*, PDWord* w, int32_t) {
  if (!w) return nullptr;
  return styleHandle(wordOf(w));
}

// Applies the break kind before the call's input; false when stopped.
bool breakBefore(Access* a, uint32_t kind) {
  // A hard break delivers the held word at once with both line-end flags. A replacement break only
  // closes it, so it is delivered when the next word starts. Any other kind lets new characters
  // continue it.
  if (kind == kPDWordBreakHard) {
    a->breaker->endPending(kPDWordSpaceFollows);
    return a->breaker->flush(true);
  }
  if (kind == kPDWordBreakReplacement) a->breaker->endPending(kPDWordSpaceFollows);
  return !a->breaker->stopped();
}

// Raises a stored code once and clears it. The breaker stays stopped, so later calls return 0.
uint16_t finishCall(Access* a) {
  if (a->raised) {
    HostErrorCode c = a->raised;
    a->raised = 0;
    throw Raise{c};
  }
  return a->breaker->stopped() ? 0 : 1;
}

uint16_t ctWordAccessAddRun(CTWordAccess* o, PDEText* text, int32_t run, const BTFixedMatrix* m,
                            const PDWordAccessControl* control) {
  Access* a = accessOf(o);
  Obj* obj = lookup(text);
  if (!obj || obj->type != kPDEText || !control) throw Raise{kHostErrBadArgument};
  auto* t = static_cast<Text*>(obj);
  if (run < 0 || static_cast<size_t>(run) >= t->runs.size()) throw Raise{kHostErrRange};
  WordAccessLogEntry le{WordAccessLogEntry::kRun};
  le.control = *control;
  le.run = run;
  if (m) {
    le.hasMatrix = true;
    le.matrix = *m;
  }
  log().push_back(le);
  if (a->breaker->stopped()) return 0;
  Mat toPage;
  if (m) {
    auto d = [](BTFixed v) { return v / 65536.0; };
    toPage = Mat{d(m->a), d(m->b), d(m->c), d(m->d), d(m->h), d(m->v)};
  }
  if (breakBefore(a, control->breakKind)) {
    Item* it = t->runs[static_cast<size_t>(run)];
    for (const Glyph& g : it->glyphs) {
      CharIn c;
      c.units = it->font ? it->font->decode(g.code, static_cast<int>(g.length)) : std::u16string();
      Quad q;
      for (int i = 0; i < 4; ++i) toPage.apply(g.quad.p[2 * i], g.quad.p[2 * i + 1], &q.p[2 * i], &q.p[2 * i + 1]);
      Mat tm = g.trm.then(toPage);
      // The length of the matrix's vertical vector after all transforms: c = 0, d = 12 gives size
      // 12, and so does c = -12, d = 0.
      double size = std::sqrt(tm.c * tm.c + tm.d * tm.d);
      placeChar(c, q, size);
      c.hasStyle = true;
      c.style = styleFrom(it->font, size, it->gstate.fillColor);
      c.bytes = static_cast<int32_t>(g.length);
      if (!a->breaker->feed(c, nullptr)) break;
    }
  }
  return finishCall(a);
}

uint16_t ctWordAccessAddText(CTWordAccess* o, BTText* text, int32_t mode, const BTFixedRect* rect,
                             const PDWordAccessControl* control) {
  Access* a = accessOf(o);
  if (!control) throw Raise{kHostErrBadArgument};
  WordAccessLogEntry le{WordAccessLogEntry::kText};
  le.control = *control;
  le.mode = mode;
  if (text) le.units = text::units(text);
  if (rect) {
    le.hasRect = true;
    le.rect = *rect;
  }
  log().push_back(le);
  if (a->breaker->stopped()) return 0;
  // Without text only kPDWordBreakEnd acts, delivering the held word; other kinds just report
  // whether the tool still runs.
  if (!text) {
    if (control->breakKind == kPDWordBreakEnd) a->breaker->flush(true);
    return finishCall(a);
  }
  Quad rq;
  bool hasRect = rect && rect->left < rect->right && rect->bottom < rect->top;
  if (hasRect) {
    double l = rect->left / 65536.0, t = rect->top / 65536.0, r = rect->right / 65536.0, b = rect->bottom / 65536.0;
    rq = Quad{{l, t, r, t, l, b, r, b}};
  }
  if (breakBefore(a, control->breakKind)) {
    std::u16string units = le.units;
    for (size_t i = 0; i < units.size(); ++i) {
      CharIn c;
      c.units = units.substr(i, 1);
      // A high surrogate takes the next unit along, so a pair becomes one character with step 2,
      // and i moves past it. At the end of the text it is fed alone.
      if (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < units.size()) c.units = units.substr(i++, 2);
      c.bytes = 0;
      // These characters have no geometry, so only whitespace, the break kind and the length limit
      // separate them.
      if (!a->breaker->feed(c, &rq)) break;
    }
  }
  return finishCall(a);
}

// The cache is keyed by address, and a later document may get the same one, so its entries must go
// at close. Finders and their lists stay until destroyed.
void onClose(PDDoc* doc) {
  for (auto it = pageCache().begin(); it != pageCache().end();)
    it = it->first.doc == doc ? pageCache().erase(it) : std::next(it);
}

void registerWordSlots() {
  // Slots are registered again at each reset, but the static initializer adds the listener only
  // once.
  static bool hooked = (docs::addCloseListener(&onClose), true);
  (void)hooked;
  HOST_SLOT(PDDocCreateWordFinder, pdDocCreateWordFinder);
  HOST_SLOT(PDDocCreateWordFinderUCS, pdDocCreateWordFinderUCS);
  HOST_SLOT(PDWordFinderGetNthWord, pdNthWord);
  HOST_SLOT(PDWordFinderAcquireWordList, pdAcquireWordList);
  HOST_SLOT(PDWordFinderAcquireVisibleWordList, pdAcquireVisibleWordList);
  HOST_SLOT(PDWordFinderReleaseWordList, pdReleaseWordList);
  HOST_SLOT(PDWordFinderDestroy, pdDestroyWordFinder);
  HOST_SLOT(PDWordGetLength, pdWordGetLength);
  HOST_SLOT(PDWordGetFlags, pdWordGetFlags);
  HOST_SLOT(PDWordGetCharOffset, pdWordGetCharOffset);
  HOST_SLOT(PDWordGetStyle, pdWordGetStyle);
  HOST_SLOT(PDWordGetNumQuads, pdWordGetNumQuads);
  HOST_SLOT(PDWordGetNthQuad, pdWordGetNthQuad);
  HOST_SLOT(PDStyleGetFont, pdStyleGetFont);
  HOST_SLOT(PDStyleGetFontSize, pdStyleGetFontSize);
  HOST_SLOT(PDStyleGetColor, pdStyleGetColor);
  HOST_SLOT(PDWordGetByteOffset, pdWordGetByteOffset);
  HOST_SLOT(PDWordGetNumChars, pdWordGetNumChars);
  HOST_SLOT(PDWordGetCharPosition, pdWordGetCharPosition);
  HOST_SLOT(PDWordGetText, pdWordGetText);
  HOST_SLOT(PDWordGetFlagsEx, pdWordGetFlagsEx);
  HOST_SLOT(CTWordSetFlags, ctWordSetFlags);
  HOST_SLOT(CTWordAccessCreate, ctWordAccessCreate);
  HOST_SLOT(CTWordAccessDestroy, ctWordAccessDestroy);
  HOST_SLOT(CTWordAccessGetStyle, ctWordAccessGetStyle);
  HOST_SLOT(CTWordAccessAddRun, ctWordAccessAddRun);
  HOST_SLOT(CTWordAccessAddText, ctWordAccessAddText);
}

// Each destroy call removes its object from the set, so the loops take the first element until
// none is left. The list count returns to zero through these drops.
void resetWords() {
  while (!accesses().empty()) ctWordAccessDestroy(reinterpret_cast<CTWordAccess*>(*accesses().begin()));
  while (!finders().empty()) pdDestroyWordFinder(reinterpret_cast<PDWordFinder*>(*finders().begin()));
  pageCache().clear();
  log().clear();
  gFinds = 0;
}

}  // namespace

HOST_AREA("content-words", registerWordSlots, resetWords);

long liveFinders() { return static_cast<long>(finders().size()); }
long liveWordLists() { return gLists; }
long liveWords() { return static_cast<long>(words().size()); }
long liveWordAccessObjects() { return static_cast<long>(accesses().size()); }
long pageWordFinds() { return gFinds; }
const std::vector<WordAccessLogEntry>& wordAccessLog() { return log(); }
void clearWordAccessLog() { log().clear(); }

std::vector<PageWordInfo> visiblePageWords(PDDoc* doc, int page) {
  std::vector<PageWordInfo> out;
  // The cache's own reference keeps the list alive during the loop; the pointer returned here may
  // be gone once the loop starts.
  for (const WordData& d : *pageWords(doc, page, true))
    out.push_back(PageWordInfo{d.position, static_cast<int32_t>(d.text.size())});
  return out;
}

bool heldWordIndex(PDWord* word, PDDoc** doc, int* page, int32_t* index, int16_t* param) {
  if (!word || !words().count(word)) return false;
  const HostWord* w = static_cast<HostWord*>(PDWordRecOf(word));
  // Words made by the tool have no list.
  if (!w->list) return false;
  *doc = w->list->finder->doc;
  *page = w->list->page;
  *index = w->index;
  if (param) *param = w->list->finder->param;
  return true;
}

}  // namespace host::content
