// Memory of the plug-in's own objects comes from the host's allocator, so the
// host can account for it.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "hft/VellSupport.h"

// count * size bytes, zero-filled; null when the host gives none or the
// product overflows (never a block smaller than asked).
void* BTcalloc(size_t count, size_t size);
// As the host gives them, but a null result throws general_error (IDS_ErrMemory).
void* BTSureMalloc(size_t size);
void* BTSureCalloc(size_t count, size_t size);
void* BTSureRealloc(void* block, size_t size);
// In a host frame: a raise throws btraise_error; a null result comes back as is.
void* miMalloc_THROW(size_t size);
void* miRealloc_THROW(void* block, size_t size);
void* miFree_THROW(void* block);

[[noreturn]] void ThrowTheCorrectThingBasedOnCPPError();

// Replaces the text dst owns with src itself (adopt) or with a duplicate of it;
// a null src leaves dst null. After a host raise dst is null. Never throws;
// answers false after a raise.
bool AssignBTText_SAFE(BTText*& dst, BTText* src, bool adopt);

// Base of the allocated classes: zero-filled host memory. Every member of a
// derived class still has an initialiser; the fill is only a second guard.
class CmiAlloc {
 public:
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t, void* where) noexcept { return where; }
  static void operator delete(void* block) noexcept;
  static void operator delete[](void* block) noexcept;
  static void operator delete(void*, void*) noexcept {}
};

// Stateless container allocator over the same zero-filled host memory.
template <class T>
struct CmiAllocator {
  typedef T value_type;
  CmiAllocator() noexcept = default;
  template <class U>
  CmiAllocator(const CmiAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    void* block = BTcalloc(n, sizeof(T));
    if (!block) ThrowTheCorrectThingBasedOnCPPError();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t) noexcept {
    if (p) VSFree(p);
  }
  template <class U>
  bool operator==(const CmiAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const CmiAllocator<U>&) const noexcept {
    return false;
  }
};

template <class T>
using miVector = std::vector<T, CmiAllocator<T>>;
