// The emulated host's core: frames, atoms, memory, the table registry and
// table servers, and the slot statistics behind every trampoline.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/Host.h"
#include "host/HostInternal.h"
#include "hft/Core.h"
#include "hft/CoreTool.h"
#include "hft/VellSupport.h"

namespace host {
namespace {

// Keeps one process-wide state through which plug-in code reaches host procedures by table and
// slot number. On first use buildTables fills every table with aborting traps, and each registered
// area then puts its procedures over them; reset repeats this after clearing frames, servers,
// statistics and area state. A raise takes the top exception frame and jumps out through it, and
// runGuarded turns that jump into a return value for host code. Table lookups try plug-in servers
// first and the built-in tables after them.
constexpr int kMaxSlots = 1024;

struct Frame {
  void* frame;
  void (*restore)(void*);
};

// The address of the entries is the table handed out, so the vector must not change size after
// buildTables has filled it.
struct TableInfo {
  std::string name;
  uint32_t version = 0;
  bool present = true;
  std::vector<HostProc> entries;
};

struct Server {
  std::string name;
  HFTProvideProc provide = nullptr;
  HFTDestroyProc destroy = nullptr;
  void* clientData = nullptr;
  bool builtTable = false;
};

struct AreaInfo {
  const char* name;
  AreaProc registerSlots;
  AreaProc resetState;
};

struct AtomTable {
  std::unordered_map<std::string, BTAtom> byName;
  // A deque does not move its elements when it grows at the end, so the strings returned by
  // atomName stay valid.
  std::deque<std::string> names;
  std::unordered_map<std::string, long> lookups;
};

// Process-wide and never reset: the plug-in caches atoms in statics.
AtomTable& atoms() {
  static AtomTable* table = new AtomTable();
  return *table;
}

std::vector<AreaInfo>& areas() {
  // Made on first call, since area registrars in other sources may run before this file's statics
  // are set up.
  static std::vector<AreaInfo>* list = new std::vector<AreaInfo>();
  return *list;
}

struct State {
  std::vector<Frame> frames;
  HostErrorCode errorCode = 0;
  long liveBlocks = 0;
  long allocBudget = -1;
  bool versionsUnknown = false;
  std::map<std::string, TableInfo> tables;
  std::map<std::string, std::unique_ptr<Server>> servers;
  std::map<HostTable, std::unique_ptr<std::vector<HostProc>>> pluginTables;
  std::map<std::pair<std::string, int>, SlotStats> stats;
};

State& state() {
  static State* s = new State();
  return *s;
}

// Lies directly before each block given out. Its 16 bytes keep the block at the alignment malloc
// gives on common 64-bit platforms.
struct BlockHeader {
  uint64_t magic;
  uint64_t size;
};
constexpr uint64_t kBlockMagic = 0x516f726d426c6f63ULL;

// ---- traps for slots nobody emulates ----
template <int I>
void trapSlot() {
  std::string where;
  for (auto& [name, info] : state().tables) {
    if (I < static_cast<int>(info.entries.size()) && info.entries[I] == reinterpret_cast<HostProc>(&trapSlot<I>)) {
      if (!where.empty()) where += " or ";
      where += name;
    }
  }
  std::fprintf(stderr, "emulated host: slot %d of table %s is not emulated\n", I, where.c_str());
  std::abort();
}

template <int... I>
constexpr std::array<HostProc, sizeof...(I)> makeTraps(std::integer_sequence<int, I...>) {
  return {reinterpret_cast<HostProc>(&trapSlot<I>)...};
}

const std::array<HostProc, kMaxSlots>& traps() {
  static const std::array<HostProc, kMaxSlots> all = makeTraps(std::make_integer_sequence<int, kMaxSlots>());
  return all;
}

struct TableDefault {
  const char* name;
  uint32_t version;
  bool present;
};

// Every table a plug-in of this host may ask for, at the versions the host
// offers. The other plug-ins' tables are absent until a test asks for them.
const TableDefault kTables[] = {
    {"Core", 0x50000, true},
    {"CoreTool", 0x80070005, true},
    {"VellSupport", 0x60000, true},
    {"BTExtra", 0x60000, true},
    {"Kel", 0x70000, true},
    {"PDModel", 0x70000, true},
    {"PDFEditRead", 0x60000, true},
    {"PDFEditWrite", 0x60000, true},
    {"PDFEditPrivate", 0x50000, true},
    {"PDSRead", 0x60000, true},
    {"PDSWrite", 0x60000, true},
    {"PDSysFont", 0x40000, true},
    {"PagePDEContent", 0x60000, true},
    {"VellView", 0x60000, true},
    {"VellViewUserInterface", 0x60000, true},
    {"VellViewSorvel", 0x50000, true},
    {"Unix", 0x80040001, true},
    {"PDMetadata", 0x70000, true},
    {"VellScriptInterface", 0x70000, false},
    {"StructLib", 0x10005, false},
    {"Forms", 0x10002, false},
    {"JXHFT", 0x100, false},
};

bool ensureStartedInternal();

TableInfo* findTable(const std::string& name) {
  ensureStartedInternal();
  auto it = state().tables.find(name);
  return it == state().tables.end() ? nullptr : &it->second;
}

TableInfo& mustFindTable(const char* name) {
  TableInfo* t = findTable(name);
  if (!t) {
    std::fprintf(stderr, "emulated host: no table named %s\n", name);
    std::abort();
  }
  return *t;
}

ExtensionId theExtensionId() {
  static int token;
  return reinterpret_cast<ExtensionId>(&token);
}

// ---- slot implementations ----

void coreRaise(HostErrorCode code) { raise(code); }
void corePushFrame(void* frame, RestoreProc restore) { pushFrame(frame, restore); }
void corePopFrame() { popFrame(); }
HostErrorCode coreGetErrorCode() { return currentErrorCode(); }
BTAtom coreAtomFromString(const char* name) { return name ? atom(name) : kNullAtom; }
const char* coreAtomGetString(BTAtom a) { return atomName(a); }
HostProc coreNewCallback(ExtensionId, HostProc proc) { return proc; }
HostTable coreGetHFTByName(BTAtom name, uint32_t version) { return lookupTable(name, version); }

void* vsMalloc(size_t size) { return alloc(size); }
void* vsRealloc(void* block, size_t size) { return host::realloc(block, size); }
void vsFree(void* block) { host::free(block); }

HostTableServer* vsNewHFTServer(const char* name, HostProc provide, HostProc destroy, void* clientData) {
  if (!name || !provide) return nullptr;
  auto server = std::make_unique<Server>();
  server->name = name;
  server->provide = reinterpret_cast<HFTProvideProc>(provide);
  server->destroy = reinterpret_cast<HFTDestroyProc>(destroy);
  server->clientData = clientData;
  Server* raw = server.get();
  // A new server under a used name replaces and frees the old one, so the earlier handle must no
  // longer be used.
  state().servers[name] = std::move(server);
  atom(name);
  return reinterpret_cast<HostTableServer*>(raw);
}

HostTable vsNewHFT(HostTableServer*, uint32_t entries) {
  if (entries == 0 || entries > 100000) return nullptr;
  auto storage = std::make_unique<std::vector<HostProc>>(entries, nullptr);
  // The storage address serves as the table and as its key. Slot 0 cannot be set, so a table of 5
  // entries has the usable slots 1 to 4.
  HostTable t = storage->data();
  state().pluginTables[t] = std::move(storage);
  return t;
}

void vsDestroyHFT(HostTable t) {
  if (!t) return;
  state().pluginTables.erase(t);
}

// Only tables from vsNewHFT can be changed here; a built-in table raises kHostErrBadArgument.
void vsReplaceEntry(HostTable t, uint32_t sel, HostProc proc, uint32_t) {
  auto it = state().pluginTables.find(t);
  if (it == state().pluginTables.end()) throw Raise{kHostErrBadArgument};
  if (sel == 0 || sel >= it->second->size()) throw Raise{kHostErrRange};
  (*it->second)[sel] = proc;
}

uint32_t vsGetHFTVersion(HostTable t) {
  if (state().versionsUnknown) return 0xFFFFFFFFu;
  for (auto& [name, info] : state().tables) {
    if (!info.entries.empty() && info.entries.data() == t) return info.version;
  }
  return 0xFFFFFFFFu;
}

HostTable ctGetHFTByName(BTAtom name, uint32_t version) { return lookupTable(name, version); }

void registerCoreSlots() {
  HOST_SLOT(CoreRaise, coreRaise);
  HOST_SLOT_NORAISE(CorePushFrame, corePushFrame);
  HOST_SLOT_NORAISE(CorePopFrame, corePopFrame);
  HOST_SLOT_NORAISE(CoreGetErrorCode, coreGetErrorCode);
  HOST_SLOT_NORAISE(CoreAtomFromString, coreAtomFromString);
  HOST_SLOT_NORAISE(CoreAtomGetString, coreAtomGetString);
  HOST_SLOT_NORAISE(CoreNewCallback, coreNewCallback);
  HOST_SLOT(CoreGetHFTByName, coreGetHFTByName);
  HOST_SLOT_NORAISE(VSMalloc, vsMalloc);
  HOST_SLOT_NORAISE(VSRealloc, vsRealloc);
  HOST_SLOT_NORAISE(VSFree, vsFree);
  HOST_SLOT(VSNewHFTServer, vsNewHFTServer);
  HOST_SLOT(VSNewHFT, vsNewHFT);
  HOST_SLOT(VSDestroyHFT, vsDestroyHFT);
  HOST_SLOT(VSReplaceEntry, vsReplaceEntry);
  HOST_SLOT(VSGetHFTVersion, vsGetHFTVersion);
  HOST_SLOT(CTGetHFTByName, ctGetHFTByName);
}

HOST_AREA("core", registerCoreSlots, nullptr);

// Builds every table anew, which undoes changes of slots, versions and presence and makes table
// pointers from before invalid. All tables must exist before the areas register, as setSlotProc
// aborts on an unknown name.
void buildTables() {
  State& s = state();
  s.tables.clear();
  for (const TableDefault& def : kTables) {
    TableInfo info;
    info.name = def.name;
    info.version = def.version;
    info.present = def.present;
    info.entries.assign(traps().begin(), traps().end());
    info.entries[0] = nullptr;
    s.tables.emplace(def.name, std::move(info));
  }
  for (const AreaInfo& area : areas()) {
    if (area.registerSlots) area.registerSlots();
  }
}

}  // namespace

// ---- frames ----

void raise(HostErrorCode code) {
  State& s = state();
  s.errorCode = code;
  if (s.frames.empty()) {
    std::fprintf(stderr, "emulated host: raise of 0x%x with no exception frame\n", static_cast<unsigned>(code));
    std::abort();
  }
  // The frame stays on the stack here; the code the jump lands in must pop it, as runGuarded does.
  // A restore procedure must not return, and one that does ends the process.
  Frame top = s.frames.back();
  top.restore(top.frame);
  std::fprintf(stderr, "emulated host: a restore procedure returned\n");
  std::abort();
}

void pushFrame(void* frame, void (*restore)(void*)) { state().frames.push_back({frame, restore}); }

void popFrame() {
  State& s = state();
  if (s.frames.empty()) {
    std::fprintf(stderr, "emulated host: pop with no exception frame\n");
    std::abort();
  }
  s.frames.pop_back();
}

HostErrorCode currentErrorCode() { return state().errorCode; }
int frameDepth() { return static_cast<int>(state().frames.size()); }

extern "C" void hostRestoreFrame(void* frame) { longjmp(static_cast<HostFrameRec*>(frame)->env, 1); }

namespace detail {
// Runs the thunk under an exception frame of its own and pops that frame once on each of the three
// ways out: normal return, C++ exception and raise. The setjmp call sits in this function because
// its frame must still be active when hostRestoreFrame jumps back to it.
__attribute__((noinline)) bool runGuarded(Thunk thunk, void* ctx, HostErrorCode* code) {
  HostFrameRec frame;
  pushFrame(&frame, hostRestoreFrame);
  if (setjmp(frame.env) == 0) {
    try {
      thunk(ctx);
    } catch (...) {
      popFrame();
      throw;
    }
    popFrame();
    return true;
  }
  // Reached only by the jump, as setjmp then returns 1. Destructors between the raise and here
  // have not run.
  popFrame();
  if (code) *code = currentErrorCode();
  return false;
}

bool enterSlot(SlotStats* stats, HostErrorCode* code) {
  // The call is counted before the test. With 3 calls so far, injectRaise with nth 1 sets
  // raiseOnCall to 4, so the next call raises; with always set, so do those after it. A
  // raiseOnCall of 0 injects nothing.
  stats->calls++;
  if (stats->raiseOnCall > 0 && (stats->raiseAlways ? stats->calls >= stats->raiseOnCall
                                                    : stats->calls == stats->raiseOnCall)) {
    *code = stats->raiseCode;
    return false;
  }
  return true;
}
}  // namespace detail

// ---- atoms ----

BTAtom atom(const char* name) {
  AtomTable& t = atoms();
  std::string key(name ? name : "");
  // Counts each request, also for names already known; null counts as the empty name.
  t.lookups[key]++;
  auto it = t.byName.find(key);
  if (it != t.byName.end()) return it->second;
  if (t.names.size() >= 0xFFFE) {
    std::fprintf(stderr, "emulated host: atom table full\n");
    std::abort();
  }
  BTAtom a = static_cast<BTAtom>(t.names.size());
  t.names.push_back(key);
  t.byName.emplace(key, a);
  return a;
}

BTAtom atom(const std::string& name) { return atom(name.c_str()); }

const char* atomName(BTAtom a) {
  AtomTable& t = atoms();
  if (a >= t.names.size()) return "";
  return t.names[a].c_str();
}

// Unlike atom, neither adds the name nor counts a lookup.
bool atomExists(const char* name, BTAtom* out) {
  AtomTable& t = atoms();
  auto it = t.byName.find(name ? name : "");
  if (it == t.byName.end()) return false;
  if (out) *out = it->second;
  return true;
}

long atomLookups(const char* name) {
  AtomTable& t = atoms();
  auto it = t.lookups.find(name ? name : "");
  return it == t.lookups.end() ? 0 : it->second;
}

// ---- memory ----

static bool takeBudget() {
  // After failAllocAfter(2) two requests pass and later ones fail, as the budget stays at 0 until
  // it is set again.
  State& s = state();
  if (s.allocBudget < 0) return true;
  if (s.allocBudget == 0) return false;
  s.allocBudget--;
  return true;
}

void* alloc(size_t size) {
  // The budget goes down even when the size is then refused. The size limit of 2^40 also keeps the
  // sum with the header from wrapping round.
  if (!takeBudget()) return nullptr;
  if (size > (static_cast<size_t>(1) << 40)) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!h) return nullptr;
  h->magic = kBlockMagic;
  h->size = size;
  state().liveBlocks++;
  return h + 1;
}

void* realloc(void* block, size_t size) {
  if (!block) return alloc(size);
  auto* h = static_cast<BlockHeader*>(block) - 1;
  if (h->magic != kBlockMagic) {
    std::fprintf(stderr, "emulated host: realloc of a block the host did not give\n");
    std::abort();
  }
  // On each failure from here on the old block stays valid and belongs to the caller. The live
  // count does not change either way.
  if (!takeBudget()) return nullptr;
  if (size > (static_cast<size_t>(1) << 40)) return nullptr;
  auto* grown = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
  if (!grown) return nullptr;
  grown->size = size;
  return grown + 1;
}

void free(void* block) {
  if (!block) return;
  auto* h = static_cast<BlockHeader*>(block) - 1;
  if (h->magic != kBlockMagic) {
    std::fprintf(stderr, "emulated host: free of a block the host did not give\n");
    std::abort();
  }
  h->magic = 0;
  state().liveBlocks--;
  std::free(h);
}

long liveBlocks() { return state().liveBlocks; }
void failAllocAfter(long n) { state().allocBudget = n; }

// ---- tables ----

HostTable table(const char* name) { return mustFindTable(name).entries.data(); }

void setSlotProc(const char* tableName, int sel, HostProc proc) {
  TableInfo& t = mustFindTable(tableName);
  if (sel <= 0 || sel >= kMaxSlots) {
    std::fprintf(stderr, "emulated host: slot %d out of range for %s\n", sel, tableName);
    std::abort();
  }
  t.entries[sel] = proc;
}

// Only marks the table absent: its slots stay, and pointers already handed out keep working.
void removeTable(const char* name) { mustFindTable(name).present = false; }
void addTable(const char* name) { mustFindTable(name).present = true; }
bool tablePresent(const char* name) {
  TableInfo* t = findTable(name);
  return t && t->present;
}
void setTableVersion(const char* name, uint32_t version) { mustFindTable(name).version = version; }
uint32_t tableVersion(const char* name) { return mustFindTable(name).version; }
void setVersionsUnknown(bool unknown) { state().versionsUnknown = unknown; }
ExtensionId extensionId() { return theExtensionId(); }

HostTable lookupTable(BTAtom name, uint32_t version) {
  const char* n = atomName(name);
  State& s = state();
  auto sit = s.servers.find(n);
  // A server takes precedence over a built-in table of the same name, and decides about the
  // version itself.
  if (sit != s.servers.end()) {
    Server* server = sit->second.get();
    HostTable result = nullptr;
    HostErrorCode code = 0;
    // A raise in the provide procedure comes back here as a code and goes on as a C++ exception,
    // so the frames above unwind in the normal way.
    if (!callGuarded([&] { result = server->provide(reinterpret_cast<HostTableServer*>(server), version,
                                                    server->clientData); },
                     &code)) {
      throw Raise{code};
    }
    if (result) server->builtTable = true;
    return result;
  }
  TableInfo* t = findTable(n);
  if (!t || !t->present) return nullptr;
  // An offer of 0x50000 satisfies a request for 0x40000, but not one for 0x60000.
  if (t->version < version) return nullptr;
  return t->entries.data();
}

void destroyServedTables() {
  State& s = state();
  for (auto& [name, server] : s.servers) {
    if (!server->builtTable || !server->destroy) continue;
    // Cleared before the call, so a second pass does not destroy again; the server stays
    // registered and may provide anew. A raise in destroy is dropped, and the loop goes on.
    server->builtTable = false;
    Server* raw = server.get();
    HostErrorCode code = 0;
    callGuarded([&] { raw->destroy(reinterpret_cast<HostTableServer*>(raw), raw->clientData); }, &code);
  }
}

// ---- statistics ----

SlotStats* slotStats(const char* tableName, int sel) {
  // Map nodes are never erased, so trampolines may keep the pointer.
  return &state().stats[{tableName, sel}];
}

void injectRaise(const char* tableName, int sel, HostErrorCode code, long nth, bool always) {
  SlotStats* st = slotStats(tableName, sel);
  st->raiseOnCall = st->calls + (nth < 1 ? 1 : nth);
  st->raiseCode = code;
  st->raiseAlways = always;
}

void clearInjections() {
  for (auto& [key, st] : state().stats) {
    st.raiseOnCall = 0;
    st.raiseAlways = false;
  }
}

long callCount(const char* tableName, int sel) { return slotStats(tableName, sel)->calls; }

// ---- life ----

AreaRegistrar::AreaRegistrar(const char* name, AreaProc registerSlots, AreaProc resetState) {
  // Areas register in the order their static objects are built, which is not fixed between source
  // files. A slot set by two areas keeps the later one's procedure.
  areas().push_back({name, registerSlots, resetState});
}

// Atoms and the count of live blocks outlast a reset. Servers and plug-in tables are freed without
// a call to their destroy procedures, so destroyServedTables has to run earlier where those
// matter.
void reset() {
  State& s = state();
  s.frames.clear();
  s.errorCode = 0;
  s.allocBudget = -1;
  s.versionsUnknown = false;
  s.servers.clear();
  s.pluginTables.clear();
  for (auto& [key, st] : s.stats) st = SlotStats{};
  for (const AreaInfo& area : areas()) {
    if (area.resetState) area.resetState();
  }
  buildTables();
}

namespace {
bool ensureStartedInternal() {
  static bool started = false;
  if (!started) {
    // Set before building: an area that registers through setSlotProc comes back here by way of
    // findTable and would otherwise start build after build without end.
    started = true;
    buildTables();
  }
  return true;
}
}  // namespace

bool ensureStarted() { return ensureStartedInternal(); }

HostTable coreTable() {
  ensureStarted();
  return table("Core");
}

}  // namespace host
