// Documents, canonical object values, pages and read streams.
#include "host/docs/DocInternal.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <qpdf/QPDFExc.hh>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>

#include "hft/Kel.h"

namespace host {
namespace docs {

namespace {

// Handles are numbers, never pointers to host memory, so a stale or forged
// handle is refused instead of being read.
constexpr uintptr_t kPDDocBase = 0x5D0C00000000ull;
// The bases lie further apart than kHandleSpan, so the ranges do not overlap and a handle of one
// kind is refused where another is expected.
constexpr uintptr_t kKelDocBase = 0x6E1D00000000ull;
constexpr uintptr_t kPageBase = 0x7A6E00000000ull;
constexpr uintptr_t kStreamBase = 0x3B5700000000ull;
// Ids are spaced 16 apart, so a span has room for ids up to 0x0FFFFFFF.
constexpr uintptr_t kHandleSpan = 0x100000000ull;

// Serial 0 is not handed out: decodeHandle returns 0 for a bad handle, and a value of {0, 0} is
// the null object.
struct Registry {
  uint32_t nextSerial = 1;  // never reused, over resets too
  std::map<uint32_t, std::unique_ptr<Doc>> docs;
  uint64_t nextPageId = 1;
  std::map<uint64_t, PageRec> pages;
  std::vector<CloseListener> listeners;
  long scratchCloses = 0;
  // Test knob: the next open takes the handle of the last closed document,
  // as a real host may hand out a freed address again.
  bool reuseHandles = false;
  // Serial of the document closed last, 0 for none; install takes it once and clears it.
  uint32_t lastClosed = 0;
  // True while resetDocs closes the documents, so that a close listener can tell a reset from an
  // ordinary close.
  bool resetting = false;
};

Registry& reg() {
  static Registry* r = new Registry;  // outlives static destructors of tests
  return *r;
}

// Bytes with a read position. data points either into owned or at a buffer of the caller's; pos
// stays at or below size.
struct ReadStream {
  std::string owned;
  const char* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
};

struct StreamRegistry {
  uint64_t nextId = 1;
  // The streams are held by pointer because data may point into owned, and a short string's bytes
  // move when the object itself does.
  std::map<uint64_t, std::unique_ptr<ReadStream>> streams;
};

// resetDocs empties the map but leaves nextId alone, so a stream handle from before a reset does
// not match a later stream.
StreamRegistry& streams() {
  static StreamRegistry* r = new StreamRegistry;
  return *r;
}

// Turns a handle back into its id, or 0 if it is out of range or off the 16-byte grid. With
// kPDDocBase, 0x5D0C00000030 gives 3, while 0x5D0C00000034 gives 0. Whether the id is still in use
// is for the caller's lookup to settle.
uint64_t decodeHandle(const void* p, uintptr_t base) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  if (v < base || v >= base + kHandleSpan || (v - base) % 16 != 0) return 0;
  return (v - base) / 16;
}

std::unique_ptr<Doc> makeDoc() {
  auto d = std::make_unique<Doc>();
  d->q = std::make_unique<QPDF>();
  d->q->setSuppressWarnings(true);
  d->q->setAttemptRecovery(true);
  return d;
}

// Files the document under a serial, which makes its handles valid. The raw pointer is taken first
// because d is empty after the move.
PDDoc* install(std::unique_ptr<Doc> d) {
  Registry& r = reg();
  if (r.reuseHandles && r.lastClosed) {
    d->serial = r.lastClosed;
    r.lastClosed = 0;
  } else {
    d->serial = r.nextSerial++;
  }
  Doc* raw = d.get();
  r.docs.emplace(raw->serial, std::move(d));
  return pdHandle(*raw);
}

}  // namespace

// ---- documents ----

PDDoc* pdHandle(const Doc& d) { return reinterpret_cast<PDDoc*>(kPDDocBase + uintptr_t(d.serial) * 16); }
KelDoc* kelHandle(const Doc& d) { return reinterpret_cast<KelDoc*>(kKelDocBase + uintptr_t(d.serial) * 16); }

Doc* findDoc(uint32_t serial) {
  auto& docs = reg().docs;
  auto it = docs.find(serial);
  return it == docs.end() ? nullptr : it->second.get();
}

// The PDDoc and KelDoc handles of a document carry the same serial on different bases; the two
// overloads differ in the error they raise.
Doc& docRef(PDDoc* doc) {
  Doc* d = findDoc(static_cast<uint32_t>(decodeHandle(doc, kPDDocBase)));
  if (!d) throw Raise{kPDErrBadDoc};
  return *d;
}

Doc& docRef(KelDoc* doc) {
  Doc* d = findDoc(static_cast<uint32_t>(decodeHandle(doc, kKelDocBase)));
  if (!d) throw Raise{kKelErrNoDoc};
  return *d;
}

namespace {

// The file's bytes become the document's: read once, never copied.
PDDoc* openOwned(std::string&& bytes, const std::string& name, std::string* error, const std::string& password) {
  auto fail = [&](const std::string& why) -> PDDoc* {
    if (error) *error = why;
    return nullptr;
  };
  if (bytes.empty()) return fail("the file is empty");
  // A PDF's header lies within its first kilobyte.
  if (bytes.substr(0, 1024).find("%PDF-") == std::string::npos) return fail("it is not a PDF file");
  auto d = makeDoc();
  // The bytes must be in the Doc before qpdf is given their address, as it goes on reading from
  // that buffer while the document is open.
  d->bytes = std::move(bytes);
  d->name = name;
  try {
    d->q->processMemoryFile(name.empty() ? "memory" : name.c_str(), d->bytes.data(), d->bytes.size(),
                            password.empty() ? nullptr : password.c_str());
    // Reading the catalog now refuses files qpdf cannot make sense of at all.
    QPDFObjectHandle root = d->q->getRoot();
    if (!root.isDictionary()) throw std::runtime_error("the document has no catalog");
  } catch (const QPDFExc& e) {
    // A missing password and a wrong one arrive as the same qpdf error; whether one was given
    // tells them apart.
    if (e.getErrorCode() == qpdf_e_password)
      return fail(password.empty() ? "it is encrypted and needs a password"
                                   : "it is encrypted and the password given does not open it");
    return fail(std::string("it is damaged beyond repair (") + e.getMessageDetail() + ")");
  } catch (const std::exception& e) {
    return fail(std::string("it is damaged beyond repair (") + e.what() + ")");
  }
  // Reached only on success, so a failed open uses up no serial and leaves the registry as it was.
  return install(std::move(d));
}

}  // namespace

// The caller keeps its string, so this path copies the bytes once; openFile hands over its own
// buffer instead.
PDDoc* openBytes(const std::string& bytes, const std::string& name, std::string* error, const std::string& password) {
  return openOwned(std::string(bytes), name, error, password);
}

PDDoc* openFile(const std::string& path, std::string* error, const std::string& password) {
  auto fail = [&](const std::string& why) -> PDDoc* {
    if (error) *error = why;
    return nullptr;
  };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  // Opening a directory for reading can succeed on POSIX systems and fail only at the first read,
  // so it is refused here with a clear reason.
  if (S_ISDIR(st.st_mode)) return fail("it is a directory");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(std::strerror(errno));
  std::string bytes;
  if (st.st_size > 0) {
    bytes.resize(static_cast<size_t>(st.st_size));
    // Cut back to what was really read: if stat said 100 bytes and 60 came, the 40 zero bytes of
    // padding must not become part of the file.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  }
  // A file that is longer than it said (or has no size, as a pipe) is read on.
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  // The error flag has to be read before fclose, after which f may not be used.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return fail("it cannot be read");
  return openOwned(std::move(bytes), path, error, password);
}

PDDoc* newScratch() {
  auto d = makeDoc();
  d->scratch = true;
  d->q->emptyPDF();
  return install(std::move(d));
}

// Closes in a fixed order: listeners, page records, registry entry, then the objects. Page handles
// of the document become invalid even if they were not released.
void close(PDDoc* doc) {
  Doc& d = docRef(doc);
  // The listeners run while the handle still resolves, so they can look the document up and drop
  // what they keep for it.
  for (CloseListener l : reg().listeners) l(doc);
  Registry& r = reg();
  for (auto& [index, id] : d.pageHandles) r.pages.erase(id);
  uint32_t serial = d.serial;
  r.lastClosed = serial;
  // Handles first, then the QPDF that owns their objects.
  std::unique_ptr<Doc> owned = std::move(r.docs[serial]);
  // With the entry gone, the serial no longer resolves while the contents are torn down below.
  r.docs.erase(serial);
  owned->numTrees.clear();
  owned->rootOf.clear();
  owned->emptyResources.clear();
  owned->pages.clear();
  owned->objs.clear();
  owned->q.reset();
}

// Takes the first entry afresh each time, because close erases from the map and would invalidate
// an iterator held across it.
void closeAll() {
  while (!reg().docs.empty()) close(pdHandle(*reg().docs.begin()->second));
}

// The one test of a document handle here that answers false for a bad handle instead of raising.
bool isOpen(PDDoc* doc) { return findDoc(static_cast<uint32_t>(decodeHandle(doc, kPDDocBase))) != nullptr; }
long openDocs() { return static_cast<long>(reg().docs.size()); }
bool isScratch(PDDoc* doc) { return docRef(doc).scratch; }
const std::string& name(PDDoc* doc) { return docRef(doc).name; }
KelDoc* kelDoc(PDDoc* doc) { return kelHandle(docRef(doc)); }
PDDoc* pdDoc(KelDoc* doc) { return pdHandle(docRef(doc)); }
QPDF& qpdf(PDDoc* doc) { return *docRef(doc).q; }
QPDF& qpdf(KelDoc* doc) { return *docRef(doc).q; }
uint32_t flags(PDDoc* doc) { return docRef(doc).flags; }
// Replaces the whole flag word. It does not go through touch, so the generation and the caches
// that depend on it stay as they are.
void setFlags(PDDoc* doc, uint32_t f) { docRef(doc).flags = f; }

// Must follow each change to the document's objects: pagesOf compares the generation with the one
// it cached and would otherwise go on serving the old page list.
void touch(Doc& d) {
  d.flags |= kPDDocModified;
  d.generation++;
}

void markModified(PDDoc* doc) { touch(docRef(doc)); }
const std::vector<std::pair<int, uint32_t>>& flagCalls(PDDoc* doc) { return docRef(doc).flagCalls; }
long scratchCloses() { return reg().scratchCloses; }
void countScratchClose() { reg().scratchCloses++; }
void addCloseListener(CloseListener listener) { reg().listeners.push_back(listener); }
bool resetting() { return reg().resetting; }
void reuseClosedHandles(bool on) {
  reg().reuseHandles = on;
}

// ---- objects ----

ObjKey identity(QPDFObjectHandle h) {
  if (h.isIndirect()) return {h.getObjGen(), nullptr};
  // The address identifies a direct object only while something holds that object, so a set of
  // these keys is good just as long as the objects live.
  return {QPDFObjGen(), h.getObjectPtr()};
}

int32_t typeOf(QPDFObjectHandle h) {
  if (!h.isInitialized()) return kKelNullType;
  switch (h.getTypeCode()) {
    case ::ot_integer: return kKelIntegerType;
    case ::ot_real: return kKelFixedType;
    case ::ot_boolean: return kKelBooleanType;
    case ::ot_name: return kKelNameType;
    case ::ot_string: return kKelStringType;
    case ::ot_dictionary: return kKelDictType;
    case ::ot_array: return kKelArrayType;
    case ::ot_stream: return kKelStreamType;
    default: return kKelNullType;  // null, reserved, unresolvable, operators
  }
}

// Object numbers up to here are looked up in a flat table (4 bytes each).
constexpr int kMaxNumbered = 1 << 22;

// Gives an object its canonical value: the same object yields the same {serial, index} as long as
// the document is open. Nulls of either kind become kNullObj and take no entry.
KelObj intern(Doc& d, QPDFObjectHandle h) {
  if (!h.isInitialized() || typeOf(h) == kKelNullType) return kNullObj;
  uint32_t index = 0;
  if (h.isIndirect()) {
    QPDFObjGen og = h.getObjGen();
    if (og.getGen() == 0 && og.getObj() > 0 && og.getObj() < kMaxNumbered) {
      size_t n = static_cast<size_t>(og.getObj());
      // Grows to at least double, so that interning ascending numbers does not resize each time:
      // from size 100, number 150 gives 200 slots and number 500 gives 501.
      if (n >= d.byNumber.size()) d.byNumber.resize(std::max(n + 1, d.byNumber.size() * 2), 0);
      uint32_t& slot = d.byNumber[n];
      // 0 can mean "none yet" because entry 0 of objs is reserved and no object gets that index.
      if (slot == 0) {
        slot = static_cast<uint32_t>(d.objs.size());
        d.objs.push_back({h, nullptr});
      }
      return KelObj{d.serial, slot};
    }
    // Objects with a generation other than 0 or a number beyond the flat table. The 0 put in here
    // is a placeholder that the next lines replace.
    auto [it, fresh] = d.indirect.emplace(og, 0);
    if (fresh) {
      it->second = static_cast<uint32_t>(d.objs.size());
      d.objs.push_back({h, nullptr});
    }
    index = it->second;
  } else {
    uint32_t next = static_cast<uint32_t>(d.objs.size());
    // next is not in use as an index yet, so getting it back means the object was new and its
    // entry still has to be added.
    index = d.direct.findOrAdd(static_cast<const void*>(h.getObjectPtr()), next);
    if (index == next) d.objs.push_back({h, nullptr});  // keeps the object, so its address is not reused
  }
  return KelObj{d.serial, index};
}

KelObj toKel(PDDoc* doc, QPDFObjectHandle h) { return intern(docRef(doc), h); }

// A value of a closed document fails on its serial, and one with an index that was not handed out
// fails on the range. The null value has no document and raises as well.
Doc& docOfValue(KelObj obj) {
  Doc* d = findDoc(obj.a);
  if (!d || obj.b == 0 || obj.b >= d->objs.size()) throw Raise{kKelErrStale};
  return *d;
}

// The null value is answered before docOfValue, which would raise for it.
QPDFObjectHandle handle(KelObj obj) {
  if (obj.a == 0 && obj.b == 0) return QPDFObjectHandle::newNull();
  Doc& d = docOfValue(obj);
  return d.objs[obj.b].h;
}

PDDoc* docOf(KelObj obj) {
  if (obj.a == 0 && obj.b == 0) return nullptr;
  return pdHandle(docOfValue(obj));
}

// Applies the test of docOfValue without raising, except that the null value counts as live.
bool isLive(KelObj obj) {
  if (obj.a == 0 && obj.b == 0) return true;
  Doc* d = findDoc(obj.a);
  return d && obj.b != 0 && obj.b < d->objs.size();
}

namespace {

// Deep copy of a direct value made in another document. Nesting is bounded
// (a value is never deeper than this in practice).
QPDFObjectHandle copyDirect(QPDFObjectHandle v, uint32_t target, uint32_t source, int depth) {
  // The outermost value has depth 0, so a value nested 200 levels below it is still copied and the
  // next level raises.
  if (depth > 200) throw Raise{kKelErrDamaged};
  // A reference names an object by its number in its own file and would point at something else in
  // another. One found at any level makes the whole copy fail.
  if (v.isIndirect()) {
    if (source != target) throw Raise{kKelErrForeign};
    return v;
  }
  switch (v.getTypeCode()) {
    case ::ot_array: {
      QPDFObjectHandle out = QPDFObjectHandle::newArray();
      int n = v.getArrayNItems();
      for (int i = 0; i < n; ++i) out.appendItem(copyDirect(v.getArrayItem(i), target, source, depth + 1));
      return out;
    }
    case ::ot_dictionary: {
      QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
      for (auto& [k, item] : v.ditems()) {
        // In PDF a key whose value is null is the same as an absent key, so leaving it out loses
        // nothing.
        if (item.isNull()) continue;
        out.replaceKey(k, copyDirect(item, target, source, depth + 1));
      }
      return out;
    }
    case ::ot_stream:
      throw Raise{kKelErrForeign};  // streams are always indirect
    default:
      return v.shallowCopy();
  }
}

}  // namespace

// Makes a value fit to be stored in target. A value of the same document is returned as it is,
// still sharing its object; one of another document is copied, which works only for direct values.
QPDFObjectHandle adopt(PDDoc* target, KelObj value) {
  Doc& t = docRef(target);
  if (value.a == 0 && value.b == 0) return QPDFObjectHandle::newNull();
  Doc& s = docOfValue(value);
  QPDFObjectHandle v = s.objs[value.b].h;
  if (s.serial == t.serial) return v;
  return copyDirect(v, t.serial, s.serial, 0);
}

const std::string& keyOf(BTAtom a) {
  if (a == kNullAtom) throw Raise{kHostErrBadArgument};
  // Made once per atom: dictionary reads ask for the same few keys all the
  // time. (Atoms keep their names for the life of the process; a deque keeps
  // the texts in place as it grows.)
  static std::deque<std::string>* keys = new std::deque<std::string>;
  // The atom serves as the index, so the deque is stretched to reach it: atom 500 needs 501
  // entries. The new ones are empty, which marks them as not made yet.
  if (a >= keys->size()) keys->resize(static_cast<size_t>(a) + 1);
  std::string& k = (*keys)[a];
  if (k.empty()) {
    const char* n = atomName(a);
    if (!n) throw Raise{kHostErrBadArgument};
    k = std::string("/") + n;
  }
  return k;
}

// The reverse of keyOf: "/Type" becomes the atom of "Type". Only the first slash is removed.
BTAtom atomOfName(QPDFObjectHandle name) {
  std::string n = name.getName();
  if (!n.empty() && n[0] == '/') n.erase(0, 1);
  return atom(n);
}

QPDFObjectHandle dictOf(QPDFObjectHandle h) {
  if (h.isDictionary()) return h;
  if (h.isStream()) return h.getDict();
  throw Raise{kKelErrBadType};
}

bool isDictLike(QPDFObjectHandle h) { return h.isDictionary() || h.isStream(); }

// ---- pages ----

namespace {
// qpdf walks the page tree recursively: refuse trees deeper than any real
// file's before it does (cycles are qpdf's to report).
bool pageTreeTooDeep(QPDF& q) {
  constexpr int kMaxDepth = 256;
  // An explicit stack keeps this walk from recursing itself, which would defeat its purpose on a
  // very deep tree.
  std::vector<std::pair<QPDFObjectHandle, int>> stack{{q.getRoot().getKey("/Pages"), 0}};
  std::set<ObjKey> seen;
  while (!stack.empty()) {
    // Copied out, not referenced, since pop_back destroys the entry.
    auto [node, depth] = stack.back();
    stack.pop_back();
    // A node met before is skipped, so a cycle in /Kids ends the walk instead of running for ever.
    if (!node.isDictionary() || !seen.insert(identity(node)).second) continue;
    if (depth > kMaxDepth) return true;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    int n = kids.getArrayNItems();
    for (int i = 0; i < n; ++i) stack.emplace_back(kids.getArrayItem(i), depth + 1);
  }
  return false;
}
}  // namespace

// Rebuilds the list when the generation has moved on; Doc starts with generation 1 against
// pagesGeneration 0, so the first call builds it. A broken tree is remembered too and raises again
// without another walk until the next touch. The reference returned shows other contents once a
// later call rebuilds the list.
const std::vector<QPDFObjectHandle>& pagesOf(Doc& d) {
  if (d.pagesGeneration != d.generation) {
    d.pages.clear();
    d.pageIndexOf.clear();
    d.pagesBroken = false;
    try {
      if (pageTreeTooDeep(*d.q)) throw std::runtime_error("page tree too deep");
      d.q->updateAllPagesCache();
      d.pages = d.q->getAllPages();
    } catch (const std::exception&) {
      d.pagesBroken = true;
      d.pages.clear();
    }
    // Reading the page tree may itself repair it; that is no change of ours.
    d.pagesGeneration = d.generation;
    // emplace keeps the first entry, so a page object listed twice reports its lower index.
    for (size_t i = 0; i < d.pages.size(); ++i) d.pageIndexOf.emplace(d.pages[i].getObjGen(), static_cast<int>(i));
  }
  if (d.pagesBroken) throw Raise{kKelErrDamaged};
  return d.pages;
}

int pageCount(PDDoc* doc) { return static_cast<int>(pagesOf(docRef(doc)).size()); }

namespace {
PageRec& pageRec(PDPage* page) {
  uint64_t id = decodeHandle(page, kPageBase);
  auto& pages = reg().pages;
  auto it = pages.find(id);
  if (id == 0 || it == pages.end()) throw Raise{kPDErrBadPageHandle};
  return it->second;
}
// One record and one handle per document and index, made at the first acquire. The id stored in
// pageHandles is what close uses to find the records to drop.
PageRec& pageRecOf(Doc& d, int index) {
  auto [it, fresh] = d.pageHandles.emplace(index, 0);
  if (fresh) {
    it->second = reg().nextPageId++;
    PageRec rec;
    rec.serial = d.serial;
    rec.index = index;
    reg().pages.emplace(it->second, rec);
  }
  return reg().pages[it->second];
}
}  // namespace

PDPage* acquirePage(PDDoc* doc, int index) {
  Doc& d = docRef(doc);
  const auto& pages = pagesOf(d);
  // Checked before pageRecOf, so a bad index leaves no record behind.
  if (index < 0 || static_cast<size_t>(index) >= pages.size()) throw Raise{kPDErrBadPage};
  PageRec& rec = pageRecOf(d, index);
  rec.refs++;
  rec.acquires++;
  return reinterpret_cast<PDPage*>(kPageBase + d.pageHandles[index] * 16);
}

// The record stays when refs reaches 0: the counters remain readable, and acquiring the page again
// gives the same handle.
void releasePage(PDPage* page) {
  PageRec& rec = pageRec(page);
  if (rec.refs <= 0) throw Raise{kPDErrBadPageHandle};
  rec.refs--;
  rec.releases++;
}

// A known handle is not enough: with no reference held it is refused like an unknown one.
PDDoc* pageDoc(PDPage* page) {
  PageRec& rec = pageRec(page);
  Doc* d = findDoc(rec.serial);
  if (!d || rec.refs <= 0) throw Raise{kPDErrBadPageHandle};
  return pdHandle(*d);
}

int pageIndex(PDPage* page) {
  // Called for its checks alone; pageRec would accept a handle whose references have all been
  // released.
  pageDoc(page);
  return pageRec(page).index;
}

// The handle stands for an index, not for a page object. After pages are inserted or removed it
// yields whichever page now has that index, and raises if there are too few.
QPDFObjectHandle pageDict(PDPage* page) {
  PDDoc* doc = pageDoc(page);
  int index = pageRec(page).index;
  const auto& pages = pagesOf(docRef(doc));
  if (static_cast<size_t>(index) >= pages.size()) throw Raise{kPDErrBadPageHandle};
  return pages[static_cast<size_t>(index)];
}

QPDFPageObjectHelper pageHelper(PDPage* page) { return QPDFPageObjectHelper(pageDict(page)); }

// Answers -1 where other page functions raise, including for a damaged page tree. A direct
// dictionary gets -1 because pages are looked up by object number.
int pageNumberOf(PDDoc* doc, QPDFObjectHandle dict) {
  if (!dict.isInitialized() || !dict.isDictionary() || !dict.isIndirect()) return -1;
  Doc& d = docRef(doc);
  try {
    pagesOf(d);
  } catch (const Raise&) {
    return -1;
  }
  auto it = d.pageIndexOf.find(dict.getObjGen());
  return it == d.pageIndexOf.end() ? -1 : it->second;
}

// Looks in the node, then up its /Parent chain, and takes the first value that is not null. The
// visited set stops a chain that loops back on itself.
QPDFObjectHandle inheritedAttribute(QPDFObjectHandle node, const std::string& key) {
  std::set<ObjKey> seen;
  for (int depth = 0; depth < 1000 && node.isDictionary(); ++depth) {
    if (!seen.insert(identity(node)).second) break;
    QPDFObjectHandle v = node.getKey(key);
    if (!v.isNull()) return v;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// A page without resources gets an empty dictionary that is kept in the Doc, so repeated calls
// intern to the same value. It is not attached to the page, so the file is unchanged.
QPDFObjectHandle effectiveResources(PDDoc* doc, QPDFObjectHandle page) {
  QPDFObjectHandle r = inheritedAttribute(page, "/Resources");
  if (r.isDictionary()) return r;
  Doc& d = docRef(doc);
  auto [it, fresh] = d.emptyResources.emplace(page.getObjGen(), QPDFObjectHandle());
  if (fresh) it->second = QPDFObjectHandle::newDictionary();
  return it->second;
}

int rotation(QPDFObjectHandle page) {
  QPDFObjectHandle r = inheritedAttribute(page, "/Rotate");
  long long v = 0;
  if (r.isInteger()) {
    v = r.getIntValue();
  } else if (r.isReal()) {
    double x = r.getNumericValue();
    // Converting a double outside the integer's range is undefined behaviour, so such values and
    // non-finite ones count as 0.
    v = std::isfinite(x) && std::fabs(x) < 1e9 ? static_cast<long long>(x) : 0;
  }
  v %= 360;
  if (v < 0) v += 360;
  // Rounds down to a quarter turn within 0 to 270: 450 gives 90, 100 gives 90, and -90 becomes 270
  // through the correction above.
  return static_cast<int>(v / 90 * 90);
}

namespace {
// Reads a box given by any two opposite corners: [612 792 0 0] comes out as 0 0 612 792. out is
// written after the four numbers have passed, so a failure leaves it untouched.
bool readBox(QPDFObjectHandle v, double out[4]) {
  if (!v.isArray() || v.getArrayNItems() != 4) return false;
  double x[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle n = v.getArrayItem(i);
    if (!n.isNumber()) return false;
    x[i] = n.getNumericValue();
    if (!std::isfinite(x[i])) return false;
  }
  out[0] = std::min(x[0], x[2]);
  out[1] = std::min(x[1], x[3]);
  out[2] = std::max(x[0], x[2]);
  out[3] = std::max(x[1], x[3]);
  return true;
}
}  // namespace

// Falls back from a missing or malformed box to the crop box, then the media box, then a fixed
// size, so out is filled whatever the page holds.
void pageBox(QPDFObjectHandle page, const std::string& box, double out[4]) {
  if (readBox(inheritedAttribute(page, box), out)) return;
  if (box == "/MediaBox") {
    out[0] = 0;
    out[1] = 0;
    out[2] = 612;
    out[3] = 792;
  } else if (box == "/CropBox") {
    pageBox(page, "/MediaBox", out);
  } else {
    pageBox(page, "/CropBox", out);
  }
}

int pageRefs(PDDoc* doc, int index) {
  Doc& d = docRef(doc);
  auto it = d.pageHandles.find(index);
  return it == d.pageHandles.end() ? 0 : reg().pages[it->second].refs;
}

long pageAcquires(PDDoc* doc, int index) {
  Doc& d = docRef(doc);
  auto it = d.pageHandles.find(index);
  return it == d.pageHandles.end() ? 0 : reg().pages[it->second].acquires;
}

long pageReleases(PDDoc* doc, int index) {
  Doc& d = docRef(doc);
  auto it = d.pageHandles.find(index);
  return it == d.pageHandles.end() ? 0 : reg().pages[it->second].releases;
}

// Sums references over the open documents, not distinct pages: one page acquired twice and another
// once make 3.
long heldPages() {
  long n = 0;
  for (auto& [id, rec] : reg().pages) n += rec.refs;
  return n;
}

// ---- stream data and read streams ----

namespace {

size_t& streamLimit() {
  static size_t limit = kDecodedStreamLimit;
  return limit;
}

// Not derived from std::exception, so a handler for that type between the sink and decodeStream
// lets it pass.
struct LimitReached {};

// Collects decoded data up to the limit, then stops the decoder.
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string* out, size_t cap) : Pipeline("capped", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    // The size never exceeds cap_, since out starts empty and the appends stop there, so the
    // subtraction cannot wrap. With a cap of 10 and 8 bytes held, a write of 5 keeps 2 and stops;
    // a write of 2 fits exactly and counts as whole.
    if (len > cap_ - out_->size()) {
      out_->append(reinterpret_cast<const char*>(data), cap_ - out_->size());
      throw LimitReached{};
    }
    out_->append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

 private:
  std::string* out_;
  size_t cap_;
};

}  // namespace

size_t decodedStreamLimit() { return streamLimit(); }
// Takes effect from the next decodeStream, as a sink copies the limit when it is made.
void setDecodedStreamLimit(size_t bytes) { streamLimit() = bytes; }

// Reports failure through its result and lets no exception out of the decoding. After kTooLarge,
// out holds the data up to the limit; after kDamaged it may hold whatever was decoded before the
// error.
Decoded decodeStream(QPDFObjectHandle stream, std::string* out, qpdf_stream_decode_level_e level) {
  out->clear();
  try {
    if (!stream.isStream()) return Decoded::kDamaged;
    CappedSink sink(out, streamLimit());
    return stream.pipeStreamData(&sink, 0, level, true, false) ? Decoded::kWhole : Decoded::kDamaged;
  } catch (const LimitReached&) {
    return Decoded::kTooLarge;
  } catch (...) {
    return Decoded::kDamaged;
  }
}

bool decodedData(QPDFObjectHandle stream, std::string* out) {
  if (decodeStream(stream, out, qpdf_dl_all) == Decoded::kWhole) return true;
  // Swapping with an empty string also gives back the memory, which clear need not do; a partial
  // result may be as large as the limit.
  std::string().swap(*out);
  return false;
}

namespace {
HostStream* installStream(std::unique_ptr<ReadStream> s) {
  StreamRegistry& r = streams();
  uint64_t id = r.nextId++;
  r.streams.emplace(id, std::move(s));
  return reinterpret_cast<HostStream*>(kStreamBase + id * 16);
}
}  // namespace

HostStream* openReadStream(std::string data) {
  auto s = std::make_unique<ReadStream>();
  s->owned = std::move(data);
  // Taken after the move, because a short string's bytes get a new address when moved.
  s->data = s->owned.data();
  s->size = s->owned.size();
  return installStream(std::move(s));
}

// Borrows the buffer without copying, so the caller must keep it alive and in place until the
// stream is closed. A null buffer makes an empty stream.
HostStream* openMemoryStream(const char* buffer, size_t size) {
  auto s = std::make_unique<ReadStream>();
  s->data = buffer;
  s->size = buffer ? size : 0;
  return installStream(std::move(s));
}

long openStreams() { return static_cast<long>(streams().streams.size()); }

namespace {
ReadStream& streamRef(HostStream* stm) {
  uint64_t id = decodeHandle(stm, kStreamBase);
  auto it = streams().streams.find(id);
  if (id == 0 || it == streams().streams.end()) throw Raise{kHostErrBadArgument};
  return *it->second;
}
}  // namespace

// A bad handle raises even if the other arguments ask for nothing. One call may return fewer items
// than asked for before the data ends, because of the chunk limit.
int32_t streamRead(void* buffer, int32_t itemSize, int32_t count, HostStream* stm) {
  ReadStream& s = streamRef(stm);
  if (!buffer || itemSize <= 0 || count <= 0) return 0;
  size_t item = static_cast<size_t>(itemSize);
  // The largest multiple of the item size within kMaxReadChunk, but at least one item. If that
  // limit were 1000, items of 300 would give 900 and items of 3000 would give 3000.
  size_t chunk = std::max(item, kMaxReadChunk) / item * item;
  size_t want = std::min(static_cast<size_t>(count) * item, chunk);
  size_t left = s.size - s.pos;
  size_t n = std::min(want, left);
  if (n == 0) return 0;
  std::memcpy(buffer, s.data + s.pos, n);
  s.pos += n;
  // Counts whole items, though a partial one at the end is copied and consumed too: with 10 bytes
  // left, asking for 5 items of 4 copies 10 bytes and returns 2.
  return static_cast<int32_t>(n / item);
}

void streamClose(HostStream* stm) {
  uint64_t id = decodeHandle(stm, kStreamBase);
  // The number of entries erased doubles as the check, so closing a stream twice raises.
  if (id == 0 || streams().streams.erase(id) == 0) throw Raise{kHostErrBadArgument};
}

// Returns the registry to its starting state except for the serials, the page and stream ids and
// the close listeners, which carry over.
void resetDocs() {
  reg().resetting = true;
  closeAll();
  streamLimit() = kDecodedStreamLimit;
  reg().resetting = false;
  streams().streams.clear();
  reg().scratchCloses = 0;
  reg().reuseHandles = false;
  // Has to come after closeAll, since each close sets lastClosed again.
  reg().lastClosed = 0;
}

}  // namespace docs
}  // namespace host
