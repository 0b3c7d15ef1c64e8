// The process-wide result buffers of the quad and page-range calls.
#pragma once

#include <cstdint>

#include "foundation/miMemory.h"
#include "QormTypes.h"

struct QormPageRangeRec {
  int32_t first;
  int32_t last;
  int32_t third;
};
static_assert(sizeof(QormPageRangeRec) == 12);

class CMemoryHelper {
 public:
  static CMemoryHelper* instance();
  static void term();
  ~CMemoryHelper();

  BTFixedQuad* convertQuadVector(miVector<BTFixedQuad>& quads, uint32_t& count);
  QormPageRangeRec* converPageList(miVector<long>& pages, uint32_t& count);

  void* m_quads = nullptr;
  uint32_t m_quadCapacity = 0;
  void* m_ranges = nullptr;
  uint32_t m_rangeCapacity = 0;

  static CMemoryHelper* m_instance;

 private:
  // Makes the buffer at least `need` bytes; false (buffer freed) on failure.
  static bool grow(void*& buffer, uint32_t& capacity, uint32_t need);
};
