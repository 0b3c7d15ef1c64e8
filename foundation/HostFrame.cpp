#include "foundation/HostFrame.h"

extern "C" void RestorePlugInFrame(void* frame) { longjmp(static_cast<PlugInFrame*>(frame)->env, 1); }

namespace qorm_detail {

// Not inlined, so the jump point lives in a stack frame of its own and nothing
// of the caller's is live between setjmp and a landing.
__attribute__((noinline)) bool runInHostFrame(FrameThunk thunk, void* ctx, HostErrorCode* code) {
  PlugInFrame frame;
  CorePushFrame(&frame, RestorePlugInFrame);
  if (setjmp(frame.env) == 0) {
    try {
      thunk(ctx);
    } catch (...) {
      CorePopFrame();
      throw;
    }
    CorePopFrame();
    return true;
  }
  CorePopFrame();
  HostErrorCode raised = CoreGetErrorCode();
  if (code) *code = raised;
  return false;
}

}  // namespace qorm_detail
