#include "foundation/CSmartPDPage.h"

#include <pthread.h>

#include <cstdint>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

StackBounds readStack() {
  StackBounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      b.low = reinterpret_cast<uintptr_t>(addr);
      b.high = b.low + size;
    }
    pthread_attr_destroy(&attr);
  }
  return b;
}

// The stack that holds `here`. The last stack read is kept (reading the main
// thread's is slow) in a plain guarded static, not in thread-local storage:
// the plug-in is unloaded at the host's end, and a dynamic TLS block of an
// unloaded library trips the leak checker's thread walk.
StackBounds threadStack(uintptr_t here) {
  static std::mutex guard;
  static StackBounds last;
  {
    std::lock_guard<std::mutex> lock(guard);
    if (here >= last.low && here < last.high) return last;
  }
  StackBounds b = readStack();
  std::lock_guard<std::mutex> lock(guard);
  if (b.high != 0) last = b;
  return b;
}

// A holder counts as local when it lies in a live frame of this thread's
// stack, above this function's own frame (the stack grows downward), or in
// the sanitizer's stand-in frames for locals. Heap and static holders never do.
__attribute__((noinline)) bool isLocalObject(const void* object) {
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t at = reinterpret_cast<uintptr_t>(object);
  const StackBounds stack = threadStack(here);
  if (stack.high != 0) {
    if (at > here && at < stack.high) return true;
  } else if (at > here && at - here <= 0xFFFFF) {
    return true;
  }
#if defined(__SANITIZE_ADDRESS__)
  if (void* fake = __asan_get_current_fake_stack()) {
    if (__asan_addr_is_in_fake_stack(fake, const_cast<void*>(object), nullptr, nullptr)) return true;
  }
#endif
  return false;
}

}  // namespace

CSmartPDPage::CSmartPDPage() { registerIfLocal(); }

CSmartPDPage::CSmartPDPage(PDDoc* doc, int32_t pageNum) {
  // Acquire first: a constructor that throws runs no destructor, so the
  // holder must not be on the host's frame stack yet.
  AssignPage(doc, pageNum);
  registerIfLocal();
}

CSmartPDPage::~CSmartPDPage() {
  if (m_framePopped == 0) {
    m_framePopped = 1;
    CorePopFrame();
  }
  releaseQuietly();
}

void CSmartPDPage::registerIfLocal() {
  // Decided once: the destructor trusts this flag and never tests again.
  if (isLocalObject(this)) {
    m_framePopped = 0;
    CorePushFrame(this, &CSmartPDPage::_ra_handleRaise);
  } else {
    m_framePopped = 1;
  }
}

void CSmartPDPage::AssignPage(PDDoc* doc, int32_t pageNum) {
  PDPage* page = nullptr;
  hostThrowing([&] { page = PDDocAcquirePage(doc, pageNum); });
  m_page = page;
}

void CSmartPDPage::Reset() {
  PDPage* page = m_page;
  if (!page) return;
  m_page = nullptr;  // cleared first: a failed release is never repeated
  hostThrowing([&] { PDPageRelease(page); });
}

void CSmartPDPage::releaseQuietly() {
  PDPage* page = m_page;
  if (!page) return;
  m_page = nullptr;
  inHostFrame([&] { PDPageRelease(page); });
}

void CSmartPDPage::_ra_handleRaise(void* frame) {
  auto* self = static_cast<CSmartPDPage*>(frame);
  const HostErrorCode code = CoreGetErrorCode();
  self->m_framePopped = 1;
  CorePopFrame();
  self->releaseQuietly();
  hostRaise(code);
}

// ---- page calls ----

int32_t PDPageNumFromKelObj_SAFE(const KelObj& pageDict) {
  int32_t n = -1;
  const KelObj dict = pageDict;
  if (!inHostFrame([&] { n = PDPageNumFromKelObj(dict); })) return -1;
  return n;
}

int32_t PDDocGetNumPages_SAFE(PDDoc* doc) {
  int32_t n = 0;
  if (!inHostFrame([&] { n = PDDocGetNumPages(doc); })) return 0;
  return n;
}

int16_t PDPageGetRotate_SAFE(PDPage* page) {
  int16_t r = 0;
  if (!inHostFrame([&] { r = PDPageGetRotate(page); })) return 0;
  return r;
}
