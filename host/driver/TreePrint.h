// Prints the element tree of a document as a client plug-in sees it: the
// model is acquired through the "Qorm" table, walked depth first with the
// first-child and next-sibling selectors, and released again. Every call runs
// in a frame of the client's own, so a selector that raises prints
// "[error 0xCODE]" and the walk goes on. The walk keeps no stack: it climbs
// back through the parent selector, so any depth prints in bounded memory.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hft/BTExtra.h"
#include "hft/Core.h"
#include "hft/VellSupport.h"
#include "host/Client.h"
#include "host/Host.h"
#include "host/startup/StartupHost.h"
#include "host/view/HostView.h"

namespace qormprint {

// The driver is not the plug-in: it reaches host slots through the host's own tables.
#define QORMPRINT_SLOT(TABLE, NAME) (reinterpret_cast<NAME##_t>(host::table(TABLE)[NAME##_SEL]))

struct Node;
struct Doc;
struct Map;

// The host slots that turn a text or an atom into bytes, looked up once per
// print instead of once per node.
struct TextSlots {
  BTTextGetUnicodeCopy_t copy;
  VSFree_t free;
  BTTextDestroy_t destroy;
  CoreAtomGetString_t atomString;
};

inline TextSlots textSlots() {
  return TextSlots{QORMPRINT_SLOT("BTExtra", BTTextGetUnicodeCopy), QORMPRINT_SLOT("VellSupport", VSFree),
                   QORMPRINT_SLOT("BTExtra", BTTextDestroy), QORMPRINT_SLOT("Core", CoreAtomGetString)};
}

struct Entries {
  typedef Doc* (*Acquire)(PDDoc*, BTAtom, void*);
  typedef void (*Release)(BTAtom, Doc*);
  typedef Node* (*ToNode)(Node*);
  typedef Node* (*RootOf)(Doc*);
  typedef int32_t (*Type)(Node*);
  typedef BTAtom (*Atom)(Node*);
  typedef BTText* (*Text)(Node*);
  typedef Map* (*Attrs)(Node*);
  typedef int32_t (*MapLength)(Map*);
  typedef Node* (*MapItem)(Map*, uint32_t);
  typedef Node* (*PageOf)(Doc*, long);
  typedef int32_t (*Number)(Node*);
  typedef Doc* (*AcquirePriv)(PDDoc*, BTAtom, void*, void*);

  Acquire acquire;
  Release release;
  RootOf root;
  ToNode firstChild, nextSibling, parent;
  Type type;
  Atom name, stdName, attrPrefix;
  Text id, attrValue;
  Attrs attributes;
  MapLength mapLength;
  MapItem mapItem;
  PageOf page;
  ToNode structure;
  Number cntType, mcid;
  Text textContent;
  AcquirePriv acquirePriv = nullptr;
  TextSlots texts;
};

// The private configuration record, as a client fills it.
struct PrivConfig {
  uint32_t size = sizeof(PrivConfig);
  uint32_t reserved = 0;
  uint32_t buildMode = 0;
  uint16_t generateSpans = 0;
  uint16_t copyContainerFlags = 0;
  uint32_t sortOrder = 0;
  int32_t pageCacheSize = 0;
  uint16_t includeArtifacts = 0;
  uint16_t pad1 = 0;
  uint16_t backgroundBuild = 0;
  uint16_t pad2 = 0;
  void* cabinet = nullptr;
  void* changeProc = nullptr;
  void* changeData = nullptr;
};
static_assert(sizeof(PrivConfig) == 56);

// How the model is acquired: the public road, or the private one with a
// build mode (and in the background).
struct Acquisition {
  bool priv = false;
  uint32_t buildMode = 0x41;
  bool background = false;
};

inline Entries entriesOf(HostTable t) {
  Entries e;
  e.acquire = reinterpret_cast<Entries::Acquire>(t[1]);
  e.release = reinterpret_cast<Entries::Release>(t[2]);
  e.root = reinterpret_cast<Entries::RootOf>(t[50]);
  e.firstChild = reinterpret_cast<Entries::ToNode>(t[21]);
  e.nextSibling = reinterpret_cast<Entries::ToNode>(t[24]);
  e.parent = reinterpret_cast<Entries::ToNode>(t[19]);
  e.type = reinterpret_cast<Entries::Type>(t[18]);
  e.name = reinterpret_cast<Entries::Atom>(t[15]);
  e.stdName = reinterpret_cast<Entries::Atom>(t[80]);
  e.id = reinterpret_cast<Entries::Text>(t[83]);
  e.attributes = reinterpret_cast<Entries::Attrs>(t[25]);
  e.mapLength = reinterpret_cast<Entries::MapLength>(t[9]);
  e.mapItem = reinterpret_cast<Entries::MapItem>(t[10]);
  e.attrPrefix = reinterpret_cast<Entries::Atom>(t[103]);
  e.attrValue = reinterpret_cast<Entries::Text>(t[100]);
  e.page = reinterpret_cast<Entries::PageOf>(t[63]);
  e.structure = reinterpret_cast<Entries::ToNode>(t[128]);
  e.cntType = reinterpret_cast<Entries::Number>(t[131]);
  e.mcid = reinterpret_cast<Entries::Number>(t[136]);
  e.textContent = reinterpret_cast<Entries::Text>(t[41]);
  e.texts = textSlots();
  return e;
}

// "[error 0xCODE NAME]": a DOM error by the key it was registered with, a
// host error by its name, an unknown code alone.
inline std::string errorText(HostErrorCode code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "[error 0x%X", static_cast<unsigned>(code));
  std::string name = host::errorName(code);
  return std::string(buf) + (name.empty() ? "" : " " + name) + "]";
}

// One line on a terminal's standard error while a long print runs: the
// elements printed so far (and the pages, when known), a few times a second
// once the run has lasted a second, cleared at the end.
class Progress {
 public:
  typedef double (*Clock)();  // seconds
  static double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  Progress(FILE* err, bool shown, int pages, Clock clock = steadySeconds)
      : err_(err), shown_(shown), pages_(pages), clock_(clock) {
    if (shown_) next_ = clock_() + 1.0;
  }
  ~Progress() { clear(); }

  // Between nodes; looks at the clock once every 64 calls.
  void tick(long elements) {
    if (!shown_ || (++calls_ & 63) != 0) return;
    double now = clock_();
    if (now < next_) return;
    next_ = now + 0.25;
    if (pages_ > 0)
      std::fprintf(err_, "\rqorm-host: %ld elements printed (%d pages)", elements, pages_);
    else
      std::fprintf(err_, "\rqorm-host: %ld elements printed", elements);
    std::fflush(err_);
    drawn_ = true;
  }

  void clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    drawn_ = false;
  }

 private:
  FILE* err_;
  bool shown_;
  int pages_;
  Clock clock_;
  double next_ = 0;
  unsigned long calls_ = 0;
  bool drawn_ = false;
};

// The text as UTF-8; the text is destroyed.
inline std::string takeText(const TextSlots& slots, BTText* t) {
  if (!t) return std::string();
  std::string out;
  char* bytes = nullptr;
  host::client::CallResult r = host::client::call([&] { bytes = static_cast<char*>(slots.copy(t, 2)); });
  if (!r.raised && bytes) out = bytes;
  host::client::call([&] {
    if (bytes) slots.free(bytes);
    slots.destroy(t);
  });
  return out;
}

inline std::string takeText(BTText* t) { return takeText(textSlots(), t); }

inline std::string atomText(const TextSlots& slots, BTAtom a) {
  const char* s = nullptr;
  host::client::call([&] { s = slots.atomString(a); });
  return s ? s : "";
}

inline std::string atomText(BTAtom a) { return atomText(textSlots(), a); }

class Printer {
 public:
  Printer(const Entries& e, FILE* out, bool attributes, Progress* progress = nullptr, bool content = false)
      : e_(e), out_(out), attributes_(attributes), progress_(progress), content_(content) {}

  void line(long depth, const std::string& text) {
    static const char kSpaces[] = "                                                                "
                                  "                                                                ";
    long indent = depth > 64 ? 64 : depth;
    std::fwrite(kSpaces, 1, static_cast<size_t>(indent) * 2, out_);
    if (depth > 64) std::fprintf(out_, "{%ld} ", depth);
    std::fputs(text.c_str(), out_);
    std::putc('\n', out_);
  }

  // The node's line; *typeOut gets its type (-1 when it raised).
  std::string describe(Node* n, int32_t* typeOut = nullptr) {
    int32_t type = 0x7FFFFFFF;
    host::client::CallResult r = host::client::call([&] { type = e_.type(n); });
    if (typeOut) *typeOut = r.raised ? -1 : type;
    // Without its type nothing of the node is known: the error stands for it.
    if (r.raised) return errorText(r.code);
    BTAtom name = kNullAtom;
    r = host::client::call([&] { name = e_.name(n); });
    if (type != 0) {
      std::string s = "[" + std::to_string(type);
      if (r.raised)
        s += " " + errorText(r.code);
      else if (name != kNullAtom)
        s += " " + atomName(name);
      return s + "]";
    }
    std::string s = r.raised ? errorText(r.code) : atomName(name);
    BTAtom std = kNullAtom;
    r = host::client::call([&] { std = e_.stdName(n); });
    if (r.raised)
      s += " => " + errorText(r.code);
    else if (std != kNullAtom && std != name)
      s += " => " + atomName(std);
    BTText* id = nullptr;
    r = host::client::call([&] { id = e_.id(n); });
    if (r.raised)
      s += " #" + errorText(r.code);
    else if (id)
      s += " #" + takeText(e_.texts, id);
    return s;
  }

  void printAttributes(Node* n, long depth) {
    Map* map = nullptr;
    host::client::CallResult r = host::client::call([&] { map = e_.attributes(n); });
    if (r.raised) {
      line(depth, errorText(r.code));
      return;
    }
    if (!map) return;
    int32_t len = 0;
    r = host::client::call([&] { len = e_.mapLength(map); });
    if (r.raised) {
      line(depth, errorText(r.code));
      return;
    }
    for (int32_t i = 0; i < len; ++i) {
      Node* a = nullptr;
      BTAtom name = kNullAtom, owner = kNullAtom;
      BTText* value = nullptr;
      r = host::client::call([&] {
        a = e_.mapItem(map, static_cast<uint32_t>(i));
        if (!a) return;
        name = e_.name(a);
        owner = e_.attrPrefix(a);
      });
      if (r.raised) {
        line(depth, errorText(r.code));
        continue;
      }
      if (!a) continue;
      std::string s = owner != kNullAtom ? "/" + atomName(owner) + "/" : "/";
      s += atomName(name);
      r = host::client::call([&] { value = e_.attrValue(a); });
      s += " " + (r.raised ? errorText(r.code) : takeText(e_.texts, value));
      line(depth, s);
    }
  }

  // A content node: "[TYPE NAME] kind=K", and " mcid=N" on a marked container.
  std::string describeContent(Node* n) {
    std::string s = describe(n);
    if (s.compare(0, 7, "[error ") == 0) return s;
    int32_t kind = 0x7FFFFFFF;
    host::client::CallResult r = host::client::call([&] { kind = e_.cntType(n); });
    if (r.raised) return s + " " + errorText(r.code);
    s += " kind=" + std::to_string(kind);
    if (kind != 4) return s;
    int32_t mcid = -1;
    r = host::client::call([&] { mcid = e_.mcid(n); });
    if (r.raised) return s + " " + errorText(r.code);
    if (mcid != -1) s += " mcid=" + std::to_string(mcid);
    return s;
  }

  // An atom's name; atoms keep their names for the life of the process, so
  // each is asked for once.
  const std::string& atomName(BTAtom a) {
    if (a >= atomNames_.size()) {
      atomNames_.resize(static_cast<size_t>(a) + 1);
      atomKnown_.resize(static_cast<size_t>(a) + 1, 0);
    }
    if (!atomKnown_[a]) {
      atomNames_[a] = atomText(e_.texts, a);
      atomKnown_[a] = 1;
    }
    return atomNames_[a];
  }

  void setText(bool text) { text_ = text; }
  // The text of a reference or text node as a client gets it, quoted, with
  // line and paragraph ends as spaces; nothing for an empty text.
  void printText(Node* n, long depth) {
    BTText* t = nullptr;
    host::client::CallResult r = host::client::call([&] { t = e_.textContent(n); });
    if (r.raised) {
      line(depth, errorText(r.code));
      return;
    }
    std::string s = takeText(e_.texts, t);
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\n' || s[i] == '\r') {
        out += ' ';
      } else if (s.compare(i, 3, "\xE2\x80\xA8") == 0 || s.compare(i, 3, "\xE2\x80\xA9") == 0) {
        out += ' ';
        i += 2;
      } else {
        out += s[i];
      }
    }
    if (!out.empty()) line(depth, "\"" + out + "\"");
  }
  void visit(Node* n, long depth) {
    if (content_) {
      line(depth, describeContent(n));
      return;
    }
    int32_t type = -1;
    line(depth, describe(n, &type));
    if (type == 0) ++elements_;
    if (progress_) progress_->tick(elements_);
    if (text_ && (type == 15 || type == 2)) printText(n, depth + 1);
    if (attributes_ && type == 0) printAttributes(n, depth + 1);
  }

  // Depth first from the root, climbing back through the parents.
  void walk(Node* root, long base = 0) {
    Node* n = root;
    long depth = base;
    visit(n, depth);
    for (;;) {
      Node* kid = nullptr;
      host::client::CallResult r = host::client::call([&] { kid = e_.firstChild(n); });
      if (r.raised) line(depth + 1, errorText(r.code));
      if (kid) {
        n = kid;
        ++depth;
        visit(n, depth);
        continue;
      }
      for (;;) {
        if (n == root) return;
        Node* next = nullptr;
        r = host::client::call([&] { next = e_.nextSibling(n); });
        if (r.raised) line(depth, errorText(r.code));
        if (next) {
          n = next;
          visit(n, depth);
          break;
        }
        Node* up = nullptr;
        r = host::client::call([&] { up = e_.parent(n); });
        if (r.raised || !up) return;
        n = up;
        --depth;
      }
    }
  }

 private:
  const Entries& e_;
  FILE* out_;
  bool attributes_;
  Progress* progress_;
  bool content_;
  bool text_ = false;
  long elements_ = 0;
  std::vector<std::string> atomNames_;
  std::vector<uint8_t> atomKnown_;
};

// Acquires the model of doc under the driver's own client atom, hands it to
// body and releases it. Answers 0, or 2 when no model was given.
template <class Body>
int withModel(PDDoc* doc, const Acquisition& how, Body body) {
  HostTable t = host::client::table("Qorm", 0x20002);
  HostTable priv = how.priv ? host::client::table("QormPriv", 0x10005) : nullptr;
  if (!t || (how.priv && !priv)) {
    std::fprintf(stderr, "qorm-host: the plug-in serves no \"%s\" table\n", t ? "QormPriv" : "Qorm");
    return 2;
  }
  Entries e = entriesOf(t);
  if (priv) e.acquirePriv = reinterpret_cast<Entries::AcquirePriv>(priv[12]);
  BTAtom client = host::atom("QormHostDriver");
  Doc* model = nullptr;
  PrivConfig config;
  config.buildMode = how.buildMode;
  config.backgroundBuild = how.background ? 1 : 0;
  host::client::CallResult r = host::client::call([&] {
    model = how.priv ? e.acquirePriv(doc, client, nullptr, &config) : e.acquire(doc, client, nullptr);
  });
  if (r.raised || !model) {
    std::fprintf(stderr, "qorm-host: the document model could not be acquired%s\n",
                 r.raised ? (" " + errorText(r.code)).c_str() : "");
    return 2;
  }
  body(e, model);
  host::client::call([&] { e.release(client, model); });
  return 0;
}

template <class Body>
int withModel(PDDoc* doc, Body body) {
  return withModel(doc, Acquisition(), body);
}

// Asks for the root (which starts a background build) and, in the
// background, lets the host's idle passes finish it before asking again.
inline Node* documentRoot(const Entries& e, Doc* model, bool background, HostErrorCode* code) {
  Node* root = nullptr;
  host::client::CallResult r = host::client::call([&] { root = e.root(model); });
  if (!r.raised && background) {
    host::runIdleUntilQuiet();
    r = host::client::call([&] { root = e.root(model); });
  }
  *code = r.raised ? r.code : 0;
  return r.raised ? nullptr : root;
}

// Prints the element tree of the document.
inline int printTree(PDDoc* doc, FILE* out, bool attributes, const Acquisition& how = Acquisition(),
                     Progress* progress = nullptr, bool text = false) {
  return withModel(doc, how, [&](const Entries& e, Doc* model) {
    HostErrorCode code = 0;
    Node* root = documentRoot(e, model, how.background, &code);
    Printer p(e, out, attributes, progress);
    p.setText(text);
    if (code)
      p.line(0, errorText(code));
    else if (root)
      p.walk(root);
    if (progress) progress->clear();
  });
}

// For each page, "Page N" and one level deeper the subtree from what
// rootOf answers for the page node (through a client call, which may raise).
template <class RootOf>
void printEachPage(Printer& p, const Entries& e, Doc* model, long pages, RootOf rootOf) {
  for (long i = 0; i < pages; ++i) {
    p.line(0, "Page " + std::to_string(i + 1));
    Node* page = nullptr;
    host::client::CallResult r = host::client::call([&] { page = e.page(model, i); });
    if (r.raised) {
      p.line(1, errorText(r.code));
      continue;
    }
    if (!page) continue;
    Node* root = nullptr;
    r = host::client::call([&] { root = rootOf(page); });
    if (r.raised)
      p.line(1, errorText(r.code));
    else if (root)
      p.walk(root, 1);
  }
}

// The subtree of each page's structure root.
inline int printPages(PDDoc* doc, long pages, FILE* out, bool attributes, const Acquisition& how,
                      bool text = false) {
  return withModel(doc, how, [&](const Entries& e, Doc* model) {
    Printer p(e, out, attributes);
    p.setText(text);
    // In the background every page's build starts first; the idle passes
    // then finish them all.
    if (how.background) {
      for (long i = 0; i < pages; ++i) {
        host::client::call([&] {
          if (Node* page = e.page(model, i)) e.structure(page);
        });
      }
      host::runIdleUntilQuiet();
    }
    printEachPage(p, e, model, pages, [&](Node* page) { return e.structure(page); });
  });
}

// Each page's content nodes depth first.
inline int printContent(PDDoc* doc, long pages, FILE* out) {
  return withModel(doc, [&](const Entries& e, Doc* model) {
    Printer p(e, out, false, nullptr, true);
    printEachPage(p, e, model, pages, [&](Node* page) { return e.firstChild(page); });
  });
}

}  // namespace qormprint
