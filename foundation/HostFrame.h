// Host exception frames for C++ code.
//
// The host raises by longjmp to the innermost frame. A longjmp must never pass
// over a live C++ object with a destructor, so host calls run inside a small
// non-inlined primitive that owns the jump point, and callers keep every owning
// object outside the body they hand over.
#pragma once

#include <csetjmp>
#include <cstdlib>
#include <type_traits>

#include "hft/Core.h"

struct PlugInFrame {
  jmp_buf env;
};

// The restore procedure of every plug-in frame: jumps back to the frame's
// jump point with the value 1.
extern "C" void RestorePlugInFrame(void* frame);

namespace qorm_detail {
typedef void (*FrameThunk)(void* ctx);
bool runInHostFrame(FrameThunk thunk, void* ctx, HostErrorCode* code);
}  // namespace qorm_detail

// Runs `body` inside a host frame. Answers true when the body returned. After a
// host raise the frame is popped, *code (when given) holds the raised code and
// the answer is false. A C++ exception from the body pops the frame and goes on.
template <class F>
bool inHostFrame(F&& body, HostErrorCode* code = nullptr) {
  using Body = std::remove_reference_t<F>;
  auto thunk = [](void* ctx) { (*static_cast<Body*>(ctx))(); };
  return qorm_detail::runInHostFrame(thunk, const_cast<void*>(static_cast<const void*>(&body)), code);
}

// Raises a host error; never returns.
[[noreturn]] inline void hostRaise(HostErrorCode code) {
  CoreRaise(code);
  std::abort();  // a host that returns from a raise is broken
}
