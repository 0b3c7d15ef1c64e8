// Reading plug-in dictionaries the way the host's resource library does: only
// through the four resource functions of a context and the data objects they
// name, never through the resource table itself.
#include <dlfcn.h>

#include <cstring>

#include "QormResources.h"
#include "host/Loader.h"
#include "host/startup/StartupHost.h"

namespace host {
namespace {

// Turns the dictionary resources of a loaded module into key and text pairs and looks single keys
// up in them. readDictionaries lists the resource ids, resolves each to a data symbol and hands
// the bytes to parseDictionary, which walks them front to back through a Reader. The Reader's
// position only moves forward, and a read that would pass the end fails without moving it.
// dictionaryText runs this whole path on each call and keeps nothing between calls.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  bool bytes(size_t n, const unsigned char** out) {
    // Compared with what remains, not as pos_ + n, which could wrap around for a huge length taken
    // from the data.
    if (n > size_ - pos_) return false;
    *out = data_ + pos_;
    pos_ += n;
    return true;
  }
  bool u32(uint32_t* v) {
    const unsigned char* p;
    if (!bytes(4, &p)) return false;
    *v = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    return true;
  }
  bool u16(uint16_t* v) {
    const unsigned char* p;
    if (!bytes(2, &p)) return false;
    *v = static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
  }
  // The zero byte that follows each item.
  bool zero() {
    const unsigned char* p;
    return bytes(1, &p) && *p == 0;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
};

int32_t collectId(void*, const char*, uint32_t id, void* clientData) {
  static_cast<std::vector<uint32_t>*>(clientData)->push_back(id);
  return 1;
}

}  // namespace

// Reads the sections in their stored order, with a zero byte closing each, and fails at the first
// mismatch. Entries are appended as they are read, so a failure near the end can leave some in the
// output; readDictionaries passes a scratch list for that reason.
bool parseDictionary(const unsigned char* data, size_t size, std::vector<DictEntry>* entries) {
  if (!data) return false;
  Reader r(data, size);
  const unsigned char* p;
  if (!r.bytes(kZDictMagicLength, &p) || std::memcmp(p, kZDictMagic, kZDictMagicLength) != 0 || !r.zero())
    return false;
  if (!r.bytes(2, &p) || p[0] != 0x01 || p[1] != 0x05 || !r.zero()) return false;
  uint32_t buckets = 0;
  // Every bucket takes up bytes of its own, so a count above the whole size cannot be real.
  if (!r.u32(&buckets) || !r.zero() || buckets > size) return false;
  uint32_t words = 0;
  for (uint32_t i = 0; i < buckets; ++i) {
    uint32_t end = 0;
    // Bucket ends are running totals in words, two words per entry, so they must be even and may
    // not fall. Ends of 2, 2 and 6 mean one, no and two entries, three in all.
    if (!r.u32(&end) || end < words || end % 2 != 0) return false;
    words = end;
  }
  if (!r.zero()) return false;
  uint32_t count = words / 2;
  // Bounds the allocation below before the lengths have been read.
  if (count > size) return false;
  std::vector<std::pair<uint32_t, uint32_t>> lengths(count);
  for (auto& [keyLength, textLength] : lengths) {
    if (!r.u32(&keyLength) || !r.u32(&textLength) || textLength % 2 != 0) return false;
  }
  if (!r.zero()) return false;
  for (uint32_t i = 0; i < buckets; ++i) {
    uint16_t hash;
    if (!r.u16(&hash)) return false;  // the order of the buckets is the writer's business
  }
  if (!r.zero()) return false;
  for (auto& [keyLength, textLength] : lengths) {
    DictEntry e;
    if (!r.bytes(keyLength, &p)) return false;
    e.key.assign(reinterpret_cast<const char*>(p), keyLength);
    if (!r.bytes(textLength, &p)) return false;
    // Text is stored high byte first: 00 41 becomes U+0041. The length was checked to be even, so
    // p[i + 1] stays inside.
    for (uint32_t i = 0; i < textLength; i += 2) e.text.push_back(static_cast<char16_t>((p[i] << 8) | p[i + 1]));
    entries->push_back(std::move(e));
  }
  return r.zero();
}

bool readDictionaries(void* context, std::vector<DictEntry>* entries) {
  if (!context) return false;
  auto enumerate = reinterpret_cast<QormEnumResourcesFn>(dlsym(context, QORM_RES_ENUM_NAME));
  auto find = reinterpret_cast<QormFindResourceFn>(dlsym(context, QORM_RES_FIND_NAME));
  auto load = reinterpret_cast<QormLoadResourceFn>(dlsym(context, QORM_RES_LOAD_NAME));
  auto sizeOf = reinterpret_cast<QormSizeOfResourceFn>(dlsym(context, QORM_RES_SIZE_NAME));
  if (!enumerate || !find || !load || !sizeOf) return false;
  std::vector<uint32_t> ids;
  enumerate(context, kQormDictResourceType, &collectId, &ids);
  bool any = false;
  for (uint32_t id : ids) {
    QormResourceEntry* entry = find(context, id, kQormDictResourceType, nullptr);
    if (!entry) continue;
    // The load function gives the name of a symbol, not the data; a second dlsym on the same
    // context turns it into the bytes.
    const char* name = load(context, entry);
    uint32_t size = sizeOf(context, entry);
    if (!name) continue;
    auto* data = static_cast<const unsigned char*>(dlsym(context, name));
    if (!data) continue;
    std::vector<DictEntry> one;
    // A dictionary that does not parse is passed over and the others still count. The result is
    // true if at least one was read, even an empty one.
    if (parseDictionary(data, size, &one)) {
      any = true;
      entries->insert(entries->end(), one.begin(), one.end());
    }
  }
  return any;
}

// "$$$/Menu/File" becomes "/Menu/File"; a key without the prefix, or shorter than it, comes back
// unchanged.
std::string bareKey(const std::string& key) { return key.compare(0, 3, "$$$") == 0 ? key.substr(3) : key; }

// Only the requested key loses its prefix; stored keys are compared as they stand. The first match
// wins, and the text is left alone when nothing matches.
bool dictionaryText(void* context, const std::string& key, std::u16string* text) {
  std::string bare = bareKey(key);
  std::vector<DictEntry> entries;
  if (!readDictionaries(context, &entries)) return false;
  // Scanned linearly; the bucket hashes are not needed for that.
  for (const DictEntry& e : entries) {
    if (e.key == bare) {
      *text = e.text;
      return true;
    }
  }
  return false;
}

void* pluginResourceContext() {
  void* handle = pluginState().handle;
  // A loaded plug-in takes precedence and is asked for on each call. Otherwise the running program
  // itself is the context, opened once and kept.
  if (handle) return handle;
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
}

}  // namespace host
