// Internals shared by the document layer's source files.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/Host.h"
#include "host/docs/HostDoc.h"

namespace host {
namespace docs {

struct ObjEntry {
  QPDFObjectHandle h;
  std::unique_ptr<std::string> bytes;  // borrowed string bytes (Kel 20)
};

struct PageRec {
  uint32_t serial = 0;
  int index = 0;
  int refs = 0;
  long acquires = 0;
  long releases = 0;
};

// A number-tree leaf: the key's own object is kept, so it interns to one value.
struct NumLeaf {
  int32_t key;
  QPDFObjectHandle keyObj;
  QPDFObjectHandle value;
};

struct NumTreeCache {
  uint64_t generation = 0;
  std::vector<NumLeaf> leaves;
};

// Value indexes of direct objects by their qpdf object's address: open
// addressing in one array, since a document interns one for every integer
// kid and attribute value it hands out and never forgets one.
class DirectIndex {
 public:
  // The index filed for key, or fresh (filed as key's) when there is none.
  uint32_t findOrAdd(const void* key, uint32_t fresh) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == key) return s.index;
      if (!s.key) {
        s = Slot{key, fresh};
        ++count_;
        return fresh;
      }
    }
  }
  void clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    uint32_t index = 0;
  };
  static size_t hash(const void* key) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 16);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    count_ = 0;
    for (const Slot& s : old)
      if (s.key) findOrAdd(s.key, s.index);
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct Doc {
  uint32_t serial = 0;
  std::unique_ptr<QPDF> q;
  std::string bytes;  // the file's contents (kept: qpdf reads from them)
  std::string name;
  bool scratch = false;
  uint32_t flags = 0;
  uint64_t generation = 1;
  std::vector<std::pair<int, uint32_t>> flagCalls;

  std::vector<ObjEntry> objs{1};  // entry 0 unused
  // Value indexes of indirect objects: by object number for generation 0
  // (0: none yet), the rest in a map.
  std::vector<uint32_t> byNumber;
  std::map<QPDFObjGen, uint32_t> indirect;
  DirectIndex direct;

  std::map<int, uintptr_t> pageHandles;                      // index -> page handle
  std::map<QPDFObjGen, QPDFObjectHandle> emptyResources;     // per page without resources
  uint64_t pagesGeneration = 0;
  bool pagesBroken = false;
  std::vector<QPDFObjectHandle> pages;
  std::map<QPDFObjGen, int> pageIndexOf;
  std::map<uint32_t, NumTreeCache> numTrees;  // keyed by the tree's object index
  // Structure tree root reached from an element by /P (null: none).
  uint64_t rootCacheGeneration = 0;
  std::map<std::pair<QPDFObjGen, const void*>, QPDFObjectHandle> rootOf;
  std::map<std::string, KelObj> keyNames;  // name objects handed out for dictionary keys
};

Doc& docRef(PDDoc* doc);     // throws kPDErrBadDoc
Doc& docRef(KelDoc* doc);    // throws kKelErrNoDoc
Doc* findDoc(uint32_t serial);
Doc& docOfValue(KelObj obj);  // throws kKelErrStale (also for {0, 0})
PDDoc* pdHandle(const Doc& d);
KelDoc* kelHandle(const Doc& d);
KelObj intern(Doc& d, QPDFObjectHandle h);
void touch(Doc& d);  // a write: modified bit and a new generation
const std::vector<QPDFObjectHandle>& pagesOf(Doc& d);  // throws kKelErrDamaged

// Dictionary (or a stream's dictionary) behind a value, or throws kKelErrBadType.
QPDFObjectHandle dictOf(QPDFObjectHandle h);
bool isDictLike(QPDFObjectHandle h);
// Identity of an object for visited sets: (number, generation) for indirect
// objects, qpdf's underlying object for direct ones.
typedef std::pair<QPDFObjGen, const void*> ObjKey;
ObjKey identity(QPDFObjectHandle h);

std::vector<NumLeaf> numberTreeLeaves(QPDFObjectHandle tree);
const std::vector<NumLeaf>& cachedLeaves(PDDoc* doc, QPDFObjectHandle tree);

// VellSupport 43 and 45 over the read streams.
int32_t streamRead(void* buffer, int32_t itemSize, int32_t count, HostStream* stm);
void streamClose(HostStream* stm);
void countScratchClose();
// Closes every document and stream (host reset).
void resetDocs();

// Runs a plug-in callback inside a host frame; a raise in it is passed on as
// Raise once the caller's scopes unwind.
template <class F>
void callPlugin(F&& fn) {
  HostErrorCode code = 0;
  if (!callGuarded(static_cast<F&&>(fn), &code)) throw Raise{code};
}

// 16.16 conversions: round to nearest, saturate at +-0x7FFFFFFF.
BTFixed fixedFromDouble(double x);
BTFixed fixedOf(QPDFObjectHandle number);  // integer or real; throws kKelErrBadType

}  // namespace docs
}  // namespace host
