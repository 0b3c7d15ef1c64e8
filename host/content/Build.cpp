// The content interpreter: one pass over decoded content data builds the
// element tree. Damaged data ends the pass quietly with what was read.

#include <cmath>
#include <cstring>

#include "host/content/Font.h"
#include "host/content/Lexer.h"
#include "host/content/Model.h"
#include "host/content/Util.h"
#include "host/Host.h"
#include "host/docs/HostDoc.h"

namespace host::content {

std::string streamData(QPDFObjectHandle s) {
  std::string out;
  // damaged or too long: keep what was decoded before the damage or the limit
  docs::decodeStream(s, &out, qpdf_dl_generalized);
  return out;
}

// Takes a dictionary or a stream and answers the null object for anything else or on an exception,
// so lookups can be nested without checks in between.
QPDFObjectHandle dictKey(QPDFObjectHandle d, const char* k) {
  try {
    if (d.isStream()) d = d.getDict();
    if (d.isDictionary()) return d.getKey(k);
  } catch (...) {
  }
  return QPDFObjectHandle::newNull();
}

QPDFObjectHandle inheritedResources(QPDFObjectHandle page) {
  QPDFObjectHandle p = page;
  // The bound ends the climb when damaged /Parent links form a loop. The nearest dictionary wins
  // whole; nothing is merged from higher levels.
  for (int depth = 0; depth < 64; ++depth) {
    try {
      if (!p.isDictionary()) break;
      QPDFObjectHandle r = p.getKey("/Resources");
      if (r.isDictionary()) return r;
      p = p.getKey("/Parent");
    } catch (...) {
      break;
    }
  }
  return QPDFObjectHandle::newNull();
}

namespace {

// Everything that q saves and Q restores as one copy. The text matrices are not here but in
// Builder, so q and Q leave them alone. Th is a factor, 1 meaning 100 percent.
struct GState {
  Mat ctm;
  PDEColorSpec fill{};
  PDEColorSpec stroke{};
  int fillComps = 1, strokeComps = 1;
  double lineWidth = 1;
  double Tc = 0, Tw = 0, Th = 1, Tl = 0, Tfs = 0, Ts = 0;
  int Tr = 0;
  Font* font = nullptr;
};

// A missing or non-numeric operand reads as 0 instead of failing the operator.
double nums(const std::vector<Operand>& ops, size_t i) {
  return i < ops.size() && ops[i].kind == Operand::Num ? ops[i].num : 0;
}

QPDFObjectHandle toObject(const Operand& o, int depth) {
  switch (o.kind) {
    case Operand::Bool: return QPDFObjectHandle::newBool(o.boolean);
    case Operand::Num:
      // Whole numbers become integers only below 2147483647 in size; larger ones and fractions are
      // written as reals with six decimals.
      if (o.isInt && std::fabs(o.num) < 2147483647.0) return QPDFObjectHandle::newInteger((long long)o.num);
      return QPDFObjectHandle::newReal(o.num, 6);
    case Operand::Str: return QPDFObjectHandle::newString(o.s);
    case Operand::Name: return QPDFObjectHandle::newName("/" + o.s);
    case Operand::Arr: {
      QPDFObjectHandle a = QPDFObjectHandle::newArray();
      // Containers at the nesting limit come back empty, which bounds the recursion.
      if (depth < Lexer::kMaxNesting)
        for (auto& it : o.items) a.appendItem(toObject(it, depth + 1));
      return a;
    }
    case Operand::Dict: {
      QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
      // Items are taken as key and value pairs. A pair whose key is not a name is skipped, and an
      // odd last item is dropped.
      if (depth < Lexer::kMaxNesting)
        for (size_t i = 0; i + 1 < o.items.size(); i += 2)
          if (o.items[i].kind == Operand::Name) d.replaceKey("/" + o.items[i].s, toObject(o.items[i + 1], depth + 1));
      return d;
    }
    default: return QPDFObjectHandle::newNull();
  }
}

void setColor(PDEColorSpec* c, int space, const std::vector<Operand>& ops, size_t count) {
  *c = PDEColorSpec{};
  c->space = space;
  // At most 8 values are stored and counted, however many operands came.
  size_t n = std::min<size_t>(count, 8);
  for (size_t i = 0; i < n; ++i) c->value[i] = toFixed(nums(ops, i));
  c->count = int32_t(n);
}

// Reduces a colour space to gray, RGB, CMYK or other, with its number of components. Names that
// are not device spaces are looked up in the resources; if that finds nothing the name itself is
// tested, so the short forms G, RGB and CMYK still match.
int spaceOf(const std::string& n, QPDFObjectHandle resources, int* comps) {
  std::string name = n;
  QPDFObjectHandle cs;
  if (name != "DeviceGray" && name != "DeviceRGB" && name != "DeviceCMYK" && name != "Pattern") {
    cs = dictKey(dictKey(resources, "/ColorSpace"), ("/" + name).c_str());
    try {
      if (cs.isName()) name = cs.getName().substr(1);
      else if (cs.isArray() && cs.getArrayNItems() > 0 && cs.getArrayItem(0).isName()) {
        std::string fam = cs.getArrayItem(0).getName().substr(1);
        if (fam == "CalGray") name = "DeviceGray";
        else if (fam == "CalRGB") name = "DeviceRGB";
        else if (fam == "ICCBased" && cs.getArrayNItems() > 1) {
          int nn = int(dictKey(cs.getArrayItem(1), "/N").isInteger() ? dictKey(cs.getArrayItem(1), "/N").getIntValue() : 0);
          // An ICC profile is judged by its component count alone: /N 3 becomes DeviceRGB. Any
          // other count keeps the family name and ends as kPDEColorOther with one component.
          name = nn == 1 ? "DeviceGray" : nn == 3 ? "DeviceRGB" : nn == 4 ? "DeviceCMYK" : fam;
        } else {
          name = fam;
        }
      }
    } catch (...) {
    }
  }
  if (name == "DeviceGray" || name == "G" || name == "CalGray") { *comps = 1; return kPDEColorGray; }
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") { *comps = 3; return kPDEColorRGB; }
  if (name == "DeviceCMYK" || name == "CMYK") { *comps = 4; return kPDEColorCMYK; }
  *comps = 1;
  return kPDEColorOther;
}

// Interprets one run of content data. Operators change the graphics state, the text position or
// the pending path, and the showing and painting ones append elements to the innermost open marked
// container, or to the top content when none is open. The budget is shared with the forms met on
// the way, so nested forms cannot multiply the total work.
class Builder {
 public:
  Builder(PDDoc* doc, QPDFObjectHandle resources, std::shared_ptr<Expansion> chain, std::shared_ptr<long> budget)
      : doc_(doc), res_(resources), chain_(std::move(chain)), budget_(std::move(budget)) {
    // Both colours start as gray with value 0, which is black, as PDF prescribes.
    gs_.fill.space = kPDEColorGray;
    gs_.fill.count = 1;
    gs_.stroke = gs_.fill;
  }

  Content* run(const std::string& data, Content* top) {
    top_ = top;
    Lexer lx(data);
    std::vector<Operand> ops;
    for (;;) {
      // An exhausted budget ends the pass; the elements made so far are kept.
      if (*budget_ <= 0) break;
      Operand o = lx.next();
      if (o.kind == Operand::End) break;
      if (o.kind != Operand::Op) {
        // Operands past the 64th are dropped until the next operator clears the list, so data
        // without operators cannot fill memory.
        if (ops.size() < 64) ops.push_back(std::move(o));
        continue;
      }
      if (o.s == "ID") {
        // The lexer must step over the raw image bytes before the next token is read, or they
        // would be taken for operators.
        lx.skipInlineImage();
        ops.clear();
        inlineImage();
        continue;
      }
      try {
        op(o.s, ops);
      } catch (...) {
        // a bad operand or object: the operator is skipped
      }
      ops.clear();
    }
    return top_;
  }

 private:
  void append(Element* e) {
    e->doc = doc_;
    // Any element other than text ends the current Text, so later strings start a new one and the
    // elements stay in painting order.
    if (e->type != kPDEText) curText_ = nullptr;
    Content* into = open_.empty() ? top_ : open_.back()->content;
    into->elems.push_back(e);  // the content takes the creator's reference
    --*budget_;
  }

  // Maps glyph space to the content's space: size, scale and rise first, then the text matrix,
  // then the CTM. At size 12 with a text matrix that moves by (100, 700) and no other change, the
  // glyph point (0.5, 0) lands on (106, 700).
  Mat trm() const {
    Mat m{gs_.Tfs * gs_.Th, 0, 0, gs_.Tfs, 0, gs_.Ts};
    return m.then(tm_).then(gs_.ctm);
  }

  void translateTm(double tx, double ty) {
    Mat t{1, 0, 0, 1, tx, ty};
    // The shift is applied before the text matrix, so tx and ty are in text space and get scaled
    // and rotated with it.
    tm_ = t.then(tm_);
  }

  // Makes one Item from all parts of a show operator: the strings are joined, each glyph gets its
  // matrix, position and corners, and the text matrix moves on after each. The finished item joins
  // the current Text.
  void show(const std::vector<const Operand*>& parts) {
    Font* font = gs_.font ? gs_.font : fallbackFont(doc_);
    size_t total = 0;
    for (auto* p : parts)
      if (p->kind == Operand::Str) total += p->s.size();
    if (total == 0) {
      // numbers alone still move the position
      for (auto* p : parts)
        if (p->kind == Operand::Num) adjust(font, p->num);
      return;
    }
    Item* item = make<Item>();
    item->font = font;
    item->renderMode = gs_.Tr;
    item->fontSize = gs_.Tfs;
    PDEGraphicState& g = item->gstate;
    g.flags = 1;
    g.fillColor = gs_.fill;
    g.strokeColor = gs_.stroke;
    g.lineWidth = toFixed(gs_.lineWidth);
    g.charSpacing = toFixed(gs_.Tc);
    g.wordSpacing = toFixed(gs_.Tw);
    // Stored as a percentage, while Th is a factor: 0.8 becomes 80.
    g.horizontalScale = toFixed(gs_.Th * 100);
    g.leading = toFixed(gs_.Tl);
    g.rise = toFixed(gs_.Ts);
    g.renderMode = gs_.Tr;
    g.fontSize = toFixed(gs_.Tfs);
    bool started = false;
    double adv = 0, advAtEnd = 0;  // numbers after the last glyph are not part of the run
    bool vert = font->vertical();
    for (auto* p : parts) {
      if (p->kind == Operand::Num) {
        // A number always moves the text matrix but counts in adv only after the first glyph, so
        // that glyph's pos is 0. At size 10 with glyphs 0.5 wide, [-100 (A) 50 (B) 20] puts A at 0
        // and B at 4.5, and the run's advance is 9.5, without the last number.
        double d = adjust(font, p->num);
        if (started) adv += d;
        continue;
      }
      if (p->kind != Operand::Str) continue;
      // Glyph offsets from splitCodes count from the start of this string; base shifts them to the
      // joined bytes of the item.
      size_t base = item->bytes.size();
      item->bytes += p->s;
      std::vector<Glyph> gl;
      font->splitCodes(p->s, &gl);
      for (Glyph& gg : gl) {
        if (*budget_ <= 0) {
          // out of budget: the run ends with the glyphs made so far
          item->bytes.resize(gg.offset + base);
          break;
        }
        --*budget_;
        gg.offset += uint32_t(base);
        // Taken before the position moves on, so it describes this glyph's own origin.
        gg.trm = trm();
        gg.pos = adv;
        double w0 = font->width0(gg.code, int(gg.length));
        double a = font->ascent(), d = font->descent();
        double pts[8];
        if (!vert) {
          // Corner order is top left, top right, bottom left, bottom right in glyph space, from
          // ascent to descent.
          double xs[4] = {0, w0, 0, w0}, ys[4] = {a, a, d, d};
          for (int k = 0; k < 4; ++k) gg.trm.apply(xs[k], ys[k], &pts[2 * k], &pts[2 * k + 1]);
        } else {
          double w1 = font->width1(gg.code);
          // Vertical glyphs are centred on the origin across their width and reach from 0 to the
          // vertical advance w1.
          double xs[4] = {-w0 / 2, w0 / 2, -w0 / 2, w0 / 2}, ys[4] = {0, 0, w1, w1};
          for (int k = 0; k < 4; ++k) gg.trm.apply(xs[k], ys[k], &pts[2 * k], &pts[2 * k + 1]);
        }
        std::memcpy(gg.quad.p, pts, sizeof pts);
        // Word spacing belongs only to the one-byte code 32, as in the PDF rules; a two-byte code
        // of value 32 gets none.
        double s = (gg.length == 1 && gg.code == 32) ? 1 : 0;
        double step;
        if (!vert) {
          // Horizontal scaling covers the width and both spacings: width 0.5 at size 12 with Tc
          // 0.2 moves by 6.2, and by 3.1 when Th is 0.5. The vertical step below does not use Th.
          step = gs_.Th * (w0 * gs_.Tfs + gs_.Tc + gs_.Tw * s);
          translateTm(step, 0);
        } else {
          step = font->width1(gg.code) * gs_.Tfs + gs_.Tc + gs_.Tw * s;
          translateTm(0, step);
        }
        adv += step;
        advAtEnd = adv;
        started = true;
        item->glyphs.push_back(gg);
      }
      if (*budget_ <= 0) break;
    }
    // Happens when the budget was already spent or no codes came out of the strings. The item
    // belongs to no Text yet, so it must be released here.
    if (item->glyphs.empty()) {
      release(item);
      return;
    }
    if (!vert) {
      item->advance[0] = advAtEnd;
    } else {
      item->advance[1] = advAtEnd;
    }
    // A Text is made only once there is a run for it, so no empty Text is appended. Later shows
    // add to the same one until something closes it.
    if (!curText_) {
      Text* t = make<Text>();
      append(t);
      curText_ = t;
    }
    curText_->runs.push_back(item);
    ++gRunEdits;
  }

  // A TJ number: moves the position before the next glyph.
  double adjust(Font* font, double k) {
    // k is in thousandths of the font size and a positive one moves back: 500 at size 10 and Th 1
    // gives -5. In vertical writing it moves along y, without the horizontal scale.
    if (font->vertical()) {
      double ty = -k / 1000 * gs_.Tfs;
      translateTm(0, ty);
      return ty;
    }
    double tx = -k / 1000 * gs_.Tfs * gs_.Th;
    translateTm(tx, 0);
    return tx;
  }

  // Counts from the start of the current line, not from where the last glyph ended, which is why
  // tlm_ is kept apart from tm_.
  void nextLine(double tx, double ty) {
    Mat t{1, 0, 0, 1, tx, ty};
    tlm_ = t.then(tlm_);
    tm_ = tlm_;
  }

  void closeText() { curText_ = nullptr; }

  // Turns the collected points into one Path holding just their bounding box, using the CTM in
  // force now. Curve control points count as well, so the box can be larger than the drawn shape.
  void paint() {
    if (!pathPts_.empty()) {
      Path* p = make<Path>();
      for (size_t i = 0; i + 1 < pathPts_.size(); i += 2) {
        double x, y;
        gs_.ctm.apply(pathPts_[i], pathPts_[i + 1], &x, &y);
        p->box.add(x, y);
      }
      append(p);
    }
    pathPts_.clear();
  }

  void pt(double x, double y) {
    // Points are stored as two numbers each, so this keeps at most one million points; further
    // ones are dropped.
    if (pathPts_.size() < 2000000) {
      pathPts_.push_back(x);
      pathPts_.push_back(y);
    }
  }

  // PDF paints an image into the unit square, so its box comes from that square under the CTM. All
  // four corners are needed because the matrix may rotate or skew.
  Box unitBox() const {
    Box b;
    double xs[4] = {0, 1, 0, 1}, ys[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
      double x, y;
      gs_.ctm.apply(xs[k], ys[k], &x, &y);
      b.add(x, y);
    }
    return b;
  }

  void inlineImage() {
    Image* im = make<Image>();
    im->box = unitBox();
    append(im);
  }

  void doXObject(const std::string& n) {
    QPDFObjectHandle xo = dictKey(dictKey(res_, "/XObject"), ("/" + n).c_str());
    if (!xo.isStream()) return;
    QPDFObjectHandle st = dictKey(xo, "/Subtype");
    std::string sub = st.isName() ? st.getName() : "";
    if (sub == "/Image") {
      Image* im = make<Image>();
      im->box = unitBox();
      im->stream = xo;
      append(im);
    } else if (sub == "/Form") {
      // A form is only recorded here; its content is built later by formContent. So it must keep
      // what the builder knows now: the resources, the placement, the chain of enclosing streams
      // and the shared budget.
      Form* f = make<Form>();
      f->stream = xo;
      f->holderResources = res_;
      f->placement = gs_.ctm;
      f->chain = chain_;
      f->budget = budget_;
      Mat fm;
      QPDFObjectHandle m = dictKey(xo, "/Matrix");
      if (m.isArray() && m.getArrayNItems() == 6) {
        double v[6];
        bool ok = true;
        for (int i = 0; i < 6; ++i) {
          QPDFObjectHandle it = m.getArrayItem(i);
          if (!it.isNumber()) ok = false;
          else v[i] = it.getNumericValue();
        }
        // One entry that is not a number discards the whole /Matrix, leaving fm at its default.
        if (ok) fm = {v[0], v[1], v[2], v[3], v[4], v[5]};
      }
      f->matrix = fm;
      QPDFObjectHandle bb = dictKey(xo, "/BBox");
      if (bb.isArray() && bb.getArrayNItems() == 4) {
        double v[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
          QPDFObjectHandle it = bb.getArrayItem(i);
          if (it.isNumber()) v[i] = it.getNumericValue();
        }
        // The form's own matrix applies first, then the CTM. The box is taken over all four
        // transformed corners, since rotation can make any of them an extreme.
        Mat full = fm.then(gs_.ctm);
        double xs[4] = {v[0], v[2], v[0], v[2]}, ys[4] = {v[1], v[1], v[3], v[3]};
        for (int k = 0; k < 4; ++k) {
          double x, y;
          full.apply(xs[k], ys[k], &x, &y);
          f->box.add(x, y);
        }
      } else {
        // no box: the placement's origin
        f->box.add(gs_.ctm.e, gs_.ctm.f);
      }
      append(f);
    }
  }

  void beginMarked(const std::vector<Operand>& ops, bool withProps) {
    closeText();
    // Past the depth limit a container is only counted, so its EMC can still be matched. Its
    // elements go to the deepest container that was really opened.
    if (int(open_.size()) >= kMaxMarkedDepth) {
      ++ignoredMarked_;
      return;
    }
    Container* c = make<Container>();
    c->content = make<Content>();
    c->content->doc = doc_;
    // the operands are the last ones before the operator; stray ones in
    // front of them are skipped as for every other operator
    const size_t want = withProps ? 2 : 1;
    const size_t first = ops.size() >= want ? ops.size() - want : 0;
    if (first < ops.size() && ops[first].kind == Operand::Name) c->tag = host::atom(ops[first].s);
    if (withProps && ops.size() >= 2) {
      const Operand& p = ops[first + 1];
      if (p.kind == Operand::Dict) {
        c->dict = toObject(p, 0);
        c->original = c->dict;
        c->hasDict = true;
        c->isInline = true;
      } else if (p.kind == Operand::Name) {
        QPDFObjectHandle r = dictKey(dictKey(res_, "/Properties"), ("/" + p.s).c_str());
        if (r.isDictionary()) {
          c->original = r;
          // A shallow copy, so keys set on c->dict do not reach the document's own dictionary,
          // which stays in original. An inline dictionary needs no copy: both fields hold the same
          // object.
          c->dict = r.shallowCopy();
          c->hasDict = true;
          c->isInline = false;
        }
      }
    }
    // Appended before it is opened; the other way round the container would become its own child.
    append(c);
    open_.push_back(c);
  }

  void endMarked() {
    closeText();
    // The ignored levels are the innermost ones, so they close first. An EMC with nothing open has
    // no effect.
    if (ignoredMarked_ > 0) {
      --ignoredMarked_;
      return;
    }
    if (!open_.empty()) open_.pop_back();
  }

  // Sorts by first letter, then by full name; unknown operators do nothing. Most operators read
  // their operands from the end of the list, so stray ones in front do no harm.
  void op(const std::string& o, const std::vector<Operand>& ops) {
    char c0 = o.empty() ? 0 : o[0];
    size_t n = ops.size();
    switch (c0) {
      case 'B':
        if (o == "BT") {
          inText_ = true;
          // Each BT starts from fresh matrices, while font, size and spacing carry over from
          // earlier text as part of the graphics state.
          tm_ = tlm_ = Mat{};
          closeText();
        } else if (o == "BMC") {
          beginMarked(ops, false);
        } else if (o == "BDC") {
          beginMarked(ops, true);
        } else if (o == "B" || o == "B*") {
          paint();
        }
        return;
      case 'E':
        if (o == "ET") {
          inText_ = false;
          closeText();
        } else if (o == "EMC") {
          endMarked();
        }
        return;
      case 'T':
        if (o == "Tj") {
          if (n >= 1 && ops[n - 1].kind == Operand::Str) show({&ops[n - 1]});
        } else if (o == "TJ") {
          if (n >= 1 && ops[n - 1].kind == Operand::Arr) {
            std::vector<const Operand*> parts;
            for (auto& it : ops[n - 1].items) parts.push_back(&it);
            show(parts);
          }
        } else if (o == "Td") {
          if (n >= 2) nextLine(nums(ops, n - 2), nums(ops, n - 1));
        } else if (o == "TD") {
          if (n >= 2) {
            // TD also sets the leading, with the sign turned: "0 -14 TD" gives Tl 14, so a later
            // T* moves down by 14 again.
            gs_.Tl = -nums(ops, n - 1);
            nextLine(nums(ops, n - 2), nums(ops, n - 1));
          }
        } else if (o == "Tm") {
          if (n >= 6) {
            tlm_ = tm_ = Mat{nums(ops, n - 6), nums(ops, n - 5), nums(ops, n - 4), nums(ops, n - 3), nums(ops, n - 2),
                             nums(ops, n - 1)};
          }
        } else if (o == "T*") {
          nextLine(0, -gs_.Tl);
        } else if (o == "Tc") {
          if (n >= 1) gs_.Tc = nums(ops, n - 1);
        } else if (o == "Tw") {
          if (n >= 1) gs_.Tw = nums(ops, n - 1);
        } else if (o == "Tz") {
          if (n >= 1) gs_.Th = nums(ops, n - 1) / 100;
        } else if (o == "TL") {
          if (n >= 1) gs_.Tl = nums(ops, n - 1);
        } else if (o == "Tr") {
          // Clamped to the eight render modes PDF defines.
          if (n >= 1) gs_.Tr = int(clampInt(nums(ops, n - 1), 0, 7));
        } else if (o == "Ts") {
          if (n >= 1) gs_.Ts = nums(ops, n - 1);
        } else if (o == "Tf") {
          if (n >= 2) {
            gs_.Tfs = nums(ops, n - 1);
            QPDFObjectHandle fd;
            if (ops[n - 2].kind == Operand::Name) fd = dictKey(dictKey(res_, "/Font"), ("/" + ops[n - 2].s).c_str());
            gs_.font = fontFor(doc_, fd);
          }
        }
        return;
      case '\'':
        if (o == "'") {
          nextLine(0, -gs_.Tl);
          if (n >= 1 && ops[n - 1].kind == Operand::Str) show({&ops[n - 1]});
        }
        return;
      case '"':
        if (o == "\"" && n >= 3) {
          // The operands are word spacing, character spacing and string, in that order. Both
          // spacings stay in force for later strings.
          gs_.Tw = nums(ops, n - 3);
          gs_.Tc = nums(ops, n - 2);
          nextLine(0, -gs_.Tl);
          if (ops[n - 1].kind == Operand::Str) show({&ops[n - 1]});
        }
        return;
      default:
        break;
    }
    if (o == "q") {
      // Saves beyond the limit are counted, not stored, so that each Q still meets its own q.
      // Changes made inside such an ignored pair stay in force after its Q.
      if (saves_.size() >= size_t(kMaxSaveDepth)) ++ignoredSaves_;
      else saves_.push_back(gs_);
    } else if (o == "Q") {
      if (ignoredSaves_ > 0) --ignoredSaves_;
      else if (!saves_.empty()) {
        gs_ = saves_.back();
        saves_.pop_back();
      }
    } else if (o == "cm") {
      if (n >= 6) {
        Mat m{nums(ops, n - 6), nums(ops, n - 5), nums(ops, n - 4), nums(ops, n - 3), nums(ops, n - 2), nums(ops, n - 1)};
        // The new matrix goes in front of the current one, so later coordinates pass through it
        // first.
        gs_.ctm = m.then(gs_.ctm);
      }
    } else if (o == "w") {
      if (n >= 1) gs_.lineWidth = nums(ops, n - 1);
    } else if (o == "m" || o == "l") {
      if (n >= 2) pt(nums(ops, n - 2), nums(ops, n - 1));
    } else if (o == "c") {
      if (n >= 6)
        for (size_t i = n - 6; i < n; i += 2) pt(nums(ops, i), nums(ops, i + 1));
    } else if (o == "v" || o == "y") {
      if (n >= 4)
        for (size_t i = n - 4; i < n; i += 2) pt(nums(ops, i), nums(ops, i + 1));
    } else if (o == "re") {
      if (n >= 4) {
        double x = nums(ops, n - 4), y = nums(ops, n - 3), w = nums(ops, n - 2), h = nums(ops, n - 1);
        pt(x, y);
        pt(x + w, y);
        pt(x + w, y + h);
        pt(x, y + h);
      }
    } else if (o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "b" || o == "b*" || o == "n") {
      paint();
    } else if (o == "Do") {
      if (n >= 1 && ops[n - 1].kind == Operand::Name) doXObject(ops[n - 1].s);
    } else if (o == "BI") {
      // the image's own data follows ID
    } else if (o == "g") {
      if (n >= 1) setColor(&gs_.fill, kPDEColorGray, {ops.end() - 1, ops.end()}, 1);
    } else if (o == "G") {
      if (n >= 1) setColor(&gs_.stroke, kPDEColorGray, {ops.end() - 1, ops.end()}, 1);
    } else if (o == "rg") {
      if (n >= 3) setColor(&gs_.fill, kPDEColorRGB, {ops.end() - 3, ops.end()}, 3);
    } else if (o == "RG") {
      if (n >= 3) setColor(&gs_.stroke, kPDEColorRGB, {ops.end() - 3, ops.end()}, 3);
    } else if (o == "k") {
      if (n >= 4) setColor(&gs_.fill, kPDEColorCMYK, {ops.end() - 4, ops.end()}, 4);
    } else if (o == "K") {
      if (n >= 4) setColor(&gs_.stroke, kPDEColorCMYK, {ops.end() - 4, ops.end()}, 4);
    } else if (o == "cs" || o == "CS") {
      if (n >= 1 && ops[n - 1].kind == Operand::Name) {
        bool fill = o == "cs";
        int comps = 1;
        int sp = spaceOf(ops[n - 1].s, res_, &comps);
        std::vector<Operand> init(static_cast<size_t>(comps));
        for (auto& x : init) x.kind = Operand::Num;
        // Choosing a space resets its colour to black in the device spaces: zeros for gray and
        // RGB, but 0 0 0 1 for CMYK, where four zeros would be white.
        if (sp == kPDEColorCMYK) init[3].num = 1;
        setColor(fill ? &gs_.fill : &gs_.stroke, sp, init, size_t(comps));
        (fill ? gs_.fillComps : gs_.strokeComps) = comps;
      }
    } else if (o == "sc" || o == "scn" || o == "SC" || o == "SCN") {
      bool fill = o[0] == 's';
      PDEColorSpec* cs = fill ? &gs_.fill : &gs_.stroke;
      std::vector<Operand> v;
      // Only numbers are kept, so the pattern name that may end an scn list is left out. The space
      // chosen earlier stays, and the count follows the operands given.
      for (auto& x : ops)
        if (x.kind == Operand::Num) v.push_back(x);
      setColor(cs, cs->space, v, v.size());
    }
  }

  PDDoc* doc_;
  QPDFObjectHandle res_;
  std::shared_ptr<Expansion> chain_;
  std::shared_ptr<long> budget_;
  Content* top_ = nullptr;
  // Borrowed pointers, like curText_: the element tree holds the references.
  std::vector<Container*> open_;
  int ignoredMarked_ = 0;
  Text* curText_ = nullptr;
  GState gs_;
  std::vector<GState> saves_;
  int ignoredSaves_ = 0;
  Mat tm_, tlm_;
  bool inText_ = false;
  std::vector<double> pathPts_;
};

}  // namespace

namespace {
long gBudget = 0;
}
void setBuildBudget(long units) { gBudget = units; }
// Zero or a negative value set above means the default, kMaxElements.
long buildBudget() { return gBudget > 0 ? gBudget : kMaxElements; }

// Builds the content of a stream or of a page-like dictionary with /Contents. Resources passed in
// win; otherwise a stream uses its own and a dictionary searches up its parents. Failures leave a
// shorter or empty tree, never a null answer.
Content* buildContent(QPDFObjectHandle source, QPDFObjectHandle resources, PDDoc* doc) {
  Content* top = make<Content>();
  top->doc = doc;
  std::string data;
  QPDFObjectHandle res = resources;
  auto chain = std::make_shared<Expansion>();
  bool isStream = false, isDict = false;
  try {
    isStream = source.isStream();
    isDict = !isStream && source.isDictionary();
  } catch (...) {
  }
  if (isStream) {
    data = streamData(source);
    // The source opens the chain, so a form stream that draws itself is recognised as recursion in
    // formContent.
    chain->streams.push_back(source);
    if (!res.isInitialized() || !res.isDictionary()) res = dictKey(source, "/Resources");
  } else if (isDict) {
    QPDFObjectHandle contents = dictKey(source, "/Contents");
    try {
      if (contents.isStream()) {
        data = streamData(contents);
      } else if (contents.isArray()) {
        int nitems = contents.getArrayNItems();
        const size_t limit = docs::decodedStreamLimit();
        for (int i = 0; i < nitems && data.size() < limit; ++i) {
          // The line break keeps tokens at the seam apart: "q" and "Q" from two streams must not
          // be read as "qQ".
          if (i) data += '\n';
          data += streamData(contents.getArrayItem(i));
        }
        // The loop checks the size only before each stream, so the last one can run past the limit
        // and is cut here.
        if (data.size() > limit) data.resize(limit);
      }
    } catch (...) {
    }
    if (!res.isInitialized() || !res.isDictionary()) res = inheritedResources(source);
  }
  try {
    // From here on res is either a dictionary or the null object, on which every later lookup
    // simply finds nothing.
    if (!res.isInitialized() || !res.isDictionary()) res = QPDFObjectHandle::newNull();
  } catch (...) {
    res = QPDFObjectHandle::newNull();
  }
  auto budget = std::make_shared<long>(buildBudget());
  Builder b(doc, res, chain, budget);
  try {
    b.run(data, top);
  } catch (...) {
  }
  return top;
}

Content* formContent(Form* f) {
  if (f->built) return f->content;
  // Set before the work starts, so a second call answers the same content, even if it was left
  // empty.
  f->built = true;
  f->content = make<Content>();
  f->content->doc = f->doc;
  bool recursive = false;
  if (f->chain) {
    if (int(f->chain->streams.size()) >= kMaxFormDepth) recursive = true;
    for (auto& s : f->chain->streams)
      if (s.isSameObjectAs(f->stream) ||
          (s.getObjGen().isIndirect() && s.getObjGen() == f->stream.getObjGen()))
        recursive = true;
  }
  // A recursive or too deeply nested form, or one met after the budget ran out, keeps its empty
  // content, so callers still get a valid pointer.
  if (recursive || !f->budget || *f->budget <= 0) return f->content;
  auto chain = std::make_shared<Expansion>();
  // The chain is copied, not extended in place. Sibling forms share f->chain, and drawing the same
  // form twice side by side must not look like recursion.
  if (f->chain) chain->streams = f->chain->streams;
  chain->streams.push_back(f->stream);
  QPDFObjectHandle res = dictKey(f->stream, "/Resources");
  // A form without its own resources uses those of the content that drew it.
  if (!res.isDictionary()) res = f->holderResources;
  // The builder starts with a fresh graphics state, so elements inside are placed in the form's
  // own space; matrix and placement stay on f for whoever needs them.
  Builder b(f->doc, res, chain, f->budget);
  try {
    b.run(streamData(f->stream), f->content);
  } catch (...) {
  }
  return f->content;
}

}  // namespace host::content
