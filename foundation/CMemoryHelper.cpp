/*
 * Returns quads and page ranges in two reusable host-memory buffers held by one instance made on
 * first use. A later call of the same kind overwrites or moves the earlier result, so callers must
 * finish with it first and must not free it. After term those results are gone, and the next
 * instance call starts afresh.
 */
#include "foundation/CMemoryHelper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/CErr.h"

CMemoryHelper* CMemoryHelper::m_instance = nullptr;

CMemoryHelper* CMemoryHelper::instance() {
  if (!m_instance) {
    void* block = BTcalloc(1, sizeof(CMemoryHelper));
    if (!block) ThrowTheCorrectThingBasedOnCPPError();
    m_instance = new (block) CMemoryHelper;
  }
  return m_instance;
}

void CMemoryHelper::term() {
  CMemoryHelper* h = m_instance;
  if (!h) return;
  m_instance = nullptr;
  // The object was built by placement new in a host block, so it is destroyed by hand before the
  // block is freed.
  h->~CMemoryHelper();
  VSFree(h);
}

CMemoryHelper::~CMemoryHelper() {
  void* ranges = m_ranges;
  void* quads = m_quads;
  m_ranges = m_quads = nullptr;
  // A raise while freeing is swallowed, as a destructor must not throw.
  inHostFrame([&] {
    if (ranges) VSFree(ranges);
    if (quads) VSFree(quads);
  });
}

bool CMemoryHelper::grow(void*& buffer, uint32_t& capacity, uint32_t need) {
  // Buffers only grow; a smaller need reuses the block.
  if (buffer && capacity >= need) return true;
  void* result = nullptr;
  void* old = buffer;
  bool ok = inHostFrame([&] { result = old ? VSRealloc(old, need) : VSMalloc(need); });
  if (!ok || !result) {
    // A failed growth loses nothing: the old block is freed and forgotten.
    if (old) inHostFrame([&] { VSFree(old); });
    buffer = nullptr;
    capacity = 0;
    return false;
  }
  buffer = result;
  capacity = need;
  return true;
}

BTFixedQuad* CMemoryHelper::convertQuadVector(miVector<BTFixedQuad>& quads, uint32_t& count) {
  count = 0;
  // The byte size must fit the 32-bit capacity.
  if (quads.empty() || quads.size() > UINT32_MAX / sizeof(BTFixedQuad)) return nullptr;
  count = static_cast<uint32_t>(quads.size());
  if (!grow(m_quads, m_quadCapacity, count * static_cast<uint32_t>(sizeof(BTFixedQuad)))) {
    count = 0;
    return nullptr;
  }
  std::memcpy(m_quads, quads.data(), count * sizeof(BTFixedQuad));
  return static_cast<BTFixedQuad*>(m_quads);
}

QormPageRangeRec* CMemoryHelper::converPageList(miVector<long>& pages, uint32_t& count) {
  count = 0;
  if (pages.empty()) return nullptr;
  // Sorts the caller's own vector, which stays reordered.
  std::sort(pages.begin(), pages.end());
  miVector<QormPageRangeRec> ranges;
  long first = pages[0], last = pages[0];
  for (size_t i = 1; i < pages.size(); ++i) {
    long p = pages[i];
    if (p == last) continue;
    if (p == last + 1) {
      last = p;
      continue;
    }
    // Closes a run at a gap: pages 5, 1, 2, 2, 3 become 1 to 3 and 5 to 5.
    ranges.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last), -3});
    first = last = p;
  }
  // The last run is still open when the loop ends.
  ranges.push_back({static_cast<int32_t>(first), static_cast<int32_t>(last), -3});
  if (ranges.size() > UINT32_MAX / sizeof(QormPageRangeRec)) return nullptr;
  uint32_t n = static_cast<uint32_t>(ranges.size());
  if (!grow(m_ranges, m_rangeCapacity, n * static_cast<uint32_t>(sizeof(QormPageRangeRec)))) return nullptr;
  std::memcpy(m_ranges, ranges.data(), n * sizeof(QormPageRangeRec));
  // Set last, so every earlier return leaves 0.
  count = n;
  return static_cast<QormPageRangeRec*>(m_ranges);
}
