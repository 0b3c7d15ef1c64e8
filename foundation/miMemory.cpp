/*
 * Hands out memory from the host's allocator and replaces owned host texts. Zero-filled blocks all
 * come through BTcalloc, which reports failure as null; the wrappers above it turn that null into
 * general_error or std::bad_alloc. Blocks from any of these functions go back through VSFree.
 */
#include "foundation/miMemory.h"

#include <cstring>

#include "foundation/CErr.h"
#include "hft/BTExtra.h"

void* BTcalloc(size_t count, size_t size) {
  // Dividing avoids the overflow that count * size could suffer; the test on size keeps the
  // divisor from being zero.
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  size_t bytes = count * size;
  void* block = VSMalloc(bytes);
  if (block) std::memset(block, 0, bytes);
  return block;
}

void* BTSureMalloc(size_t size) {
  void* block = VSMalloc(size);
  if (!block) throw general_error(IDS_ErrMemory);
  return block;
}

void* BTSureCalloc(size_t count, size_t size) {
  void* block = BTcalloc(count, size);
  if (!block) throw general_error(IDS_ErrMemory);
  return block;
}

void* BTSureRealloc(void* block, size_t size) {
  // Growing from null gives a zero-filled block, whereas bytes added to an existing block are not
  // cleared here.
  if (!block) return BTSureCalloc(1, size);
  void* grown = VSRealloc(block, size);
  if (!grown) throw general_error(IDS_ErrMemory);
  return grown;
}

void* miMalloc_THROW(size_t size) {
  void* block = nullptr;
  hostThrowing([&] { block = VSMalloc(size); });
  return block;
}

void* miRealloc_THROW(void* block, size_t size) {
  void* grown = nullptr;
  hostThrowing([&] { grown = VSRealloc(block, size); });
  return grown;
}

void* miFree_THROW(void* block) {
  hostThrowing([&] { VSFree(block); });
  return block;
}

void ThrowTheCorrectThingBasedOnCPPError() { throw std::bad_alloc(); }

void* CmiAlloc::operator new(size_t size) {
  void* block = BTcalloc(size, 1);
  if (!block) ThrowTheCorrectThingBasedOnCPPError();
  return block;
}

void* CmiAlloc::operator new[](size_t size) { return CmiAlloc::operator new(size); }

void CmiAlloc::operator delete(void* block) noexcept { VSFree(block); }

void CmiAlloc::operator delete[](void* block) noexcept { VSFree(block); }

bool AssignBTText_SAFE(BTText*& dst, BTText* src, bool adopt) {
  // Assigning a text to itself would destroy it before adopting or copying it.
  if (src && src == dst) return true;
  BTText* old = dst;
  BTText* result = nullptr;
  HostErrorCode code = 0;
  bool ok = inHostFrame(
      [&] {
        // The old text goes first, so a raise in BTTextDup comes when dst already points at a
        // destroyed text; that is why the failure path sets dst to null.
        if (old) BTTextDestroy(old);
        if (src) result = adopt ? src : BTTextDup(src);
      },
      &code);
  if (ok) {
    dst = result;
    return true;
  }
  dst = nullptr;
  // An adopted text whose hand-over failed would belong to nobody.
  if (adopt && src) inHostFrame([&] { BTTextDestroy(src); });
  return false;
}
