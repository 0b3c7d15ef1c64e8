// The emulated host: the services a real host application gives a plug-in,
// over real PDF files, with knobs for tests.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <type_traits>

#include "QormTypes.h"

namespace host {

// Failure codes of the emulator itself (their range in HostErrors.h).
using ::kHostErrBadArgument;
using ::kHostErrBadObject;
using ::kHostErrFile;
using ::kHostErrGeneric;
using ::kHostErrNoMemory;
using ::kHostErrRange;

// Thrown by slot implementations; the slot's trampoline raises it once every
// C++ scope of the implementation is gone.
struct Raise {
  HostErrorCode code;
};

// ---- exception frames (Core 1 to 4) ----
[[noreturn]] void raise(HostErrorCode code);
void pushFrame(void* frame, void (*restore)(void*));
void popFrame();
HostErrorCode currentErrorCode();
int frameDepth();

// A frame of the host's own, for calling plug-in code from inside a slot.
struct HostFrameRec {
  jmp_buf env;
};
extern "C" void hostRestoreFrame(void* frame);
namespace detail {
typedef void (*Thunk)(void*);
bool runGuarded(Thunk thunk, void* ctx, HostErrorCode* code);
}  // namespace detail

// Runs fn inside a host frame. False after a raise, with *code set. The
// caller then cleans up and throws Raise{code} to pass the raise on.
template <class F>
bool callGuarded(F&& fn, HostErrorCode* code) {
  using Body = std::remove_reference_t<F>;
  auto thunk = [](void* ctx) { (*static_cast<Body*>(ctx))(); };
  return detail::runGuarded(thunk, const_cast<void*>(static_cast<const void*>(&fn)), code);
}

// ---- atoms (Core 5, 7); one table for the whole process, never reset ----
BTAtom atom(const char* name);
BTAtom atom(const std::string& name);
const char* atomName(BTAtom atom);
bool atomExists(const char* name, BTAtom* out = nullptr);
long atomLookups(const char* name);  // Core 5 calls for that name

// ---- host memory (VellSupport 1 to 3) ----
void* alloc(size_t size);
void* realloc(void* block, size_t size);
void free(void* block);
long liveBlocks();
// The next n allocations succeed, every later one answers null; -1 turns it off.
void failAllocAfter(long n);

// ---- tables ----
HostTable table(const char* name);  // the host table's entries, even while absent
void setSlotProc(const char* tableName, int sel, HostProc proc);
void removeTable(const char* name);
void addTable(const char* name);  // make an optional table present
bool tablePresent(const char* name);
void setTableVersion(const char* name, uint32_t version);
uint32_t tableVersion(const char* name);
// Makes VellSupport 103 answer -1 for every table.
void setVersionsUnknown(bool unknown);
HostTable lookupTable(BTAtom name, uint32_t version);  // Core 10
ExtensionId extensionId();

// ---- slot statistics and fault injection ----
struct SlotStats {
  long calls = 0;
  long raiseOnCall = 0;  // 1-based call number that raises; 0 = none
  HostErrorCode raiseCode = 0;
  bool raiseAlways = false;
};
SlotStats* slotStats(const char* tableName, int sel);
// Slot (table, sel) raises `code` on its nth call from now (1 = the next one).
void injectRaise(const char* tableName, int sel, HostErrorCode code, long nth = 1, bool always = false);
void clearInjections();
long callCount(const char* tableName, int sel);

// ---- life ----
// Fresh tables and counters. Atoms, the error registry and anything cached by
// a loaded plug-in's statics stay valid.
void reset();
typedef void (*AreaProc)();
struct AreaRegistrar {
  AreaRegistrar(const char* name, AreaProc registerSlots, AreaProc resetState);
};

namespace detail {

template <class R>
R zeroValue() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    return R{};
  }
}

bool enterSlot(SlotStats* stats, HostErrorCode* code);

template <class Slot, auto Impl, bool NoRaise, class Sig = typename Slot::type>
struct Tramp;

template <class Slot, auto Impl, bool NoRaise, class R, class... A>
struct Tramp<Slot, Impl, NoRaise, R (*)(A...)> {
  static_assert(std::is_same_v<decltype(Impl), R (*)(A...)>, "slot implementation has the wrong prototype");

  // Every C++ scope of the implementation ends inside run.
  template <class Out>
  static bool run(Out* out, HostErrorCode* code, A... a) {
    try {
      if constexpr (std::is_void_v<R>) {
        Impl(a...);
      } else {
        *out = Impl(a...);
      }
      return true;
    } catch (const Raise& r) {
      *code = r.code;
    } catch (const std::bad_alloc&) {
      *code = kHostErrNoMemory;
    } catch (...) {
      *code = kHostErrBadObject;
    }
    return false;
  }

  static R call(A... a) {
    static SlotStats* stats = slotStats(Slot::table, Slot::sel);
    HostErrorCode code = 0;
    if (enterSlot(stats, &code)) {
      if constexpr (std::is_void_v<R>) {
        int dummy = 0;
        if (run(&dummy, &code, a...)) return;
      } else {
        static_assert(std::is_trivially_destructible_v<R>, "slot results are plain values");
        R result{};
        if (run(&result, &code, a...)) return result;
      }
    }
    if constexpr (NoRaise) {
      return zeroValue<R>();
    } else {
      raise(code);
    }
  }
};

}  // namespace detail
}  // namespace host

// Installs an implementation for a declared slot (NAME from platform/hft/*.h).
#define HOST_SLOT(NAME, IMPL)                                                       \
  ::host::setSlotProc(NAME##_Slot::table, NAME##_Slot::sel,                         \
                      reinterpret_cast<HostProc>(&::host::detail::Tramp<NAME##_Slot, \
                                                                        &IMPL, false>::call))
// For slots the plug-in calls bare from C++: they never raise; a fault answers zero.
#define HOST_SLOT_NORAISE(NAME, IMPL)                                               \
  ::host::setSlotProc(NAME##_Slot::table, NAME##_Slot::sel,                         \
                      reinterpret_cast<HostProc>(&::host::detail::Tramp<NAME##_Slot, \
                                                                        &IMPL, true>::call))

// Registers a host area: its slots are installed at every reset.
#define HOST_AREA_CAT2(a, b) a##b
#define HOST_AREA_CAT(a, b) HOST_AREA_CAT2(a, b)
#define HOST_AREA(NAME, REGISTER, RESET) \
  static ::host::AreaRegistrar HOST_AREA_CAT(hostArea_, __LINE__)(NAME, REGISTER, RESET)
