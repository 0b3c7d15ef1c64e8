#include "foundation/miArray.h"

#include <cstring>

#include "foundation/CErr.h"
#include "foundation/miMemory.h"
#include "foundation/miUtils.h"

miArray* ArrayNew(ArrayPositionProc position) {
  miArray* array = static_cast<miArray*>(BTSureCalloc(1, sizeof(miArray)));
  array->position = position;
  return array;
}

void ArrayDelete(miArray* array) {
  if (!array) return;
  if (array->items) VSFree(array->items);
  VSFree(array);
}

uint16_t ArrayGetCount(const miArray* array) { return array ? array->count : 0; }

void* ArrayGetItem(const miArray* array, uint16_t index) {
  // An index past the end answers null rather than reading beyond the block.
  if (!array || index >= array->count) return nullptr;
  return array->items[index];
}

// Capacity in steps of 8: grows to hold n items, shrinks once half of it is
// enough. Never above what a 16-bit capacity holds.
void ArrayCheck(miArray* array, uint32_t n) {
  if (!array) return;
  if (n > kArrayMaxItems) throw general_error(IDS_ErrMemory);
  uint32_t wanted = (n & ~7u) + 8;
  if (wanted > 0xFFFF) wanted = 0xFFFF;
  uint32_t present = array->capacity;
  if (wanted <= present && wanted * 2 > present) return;
  void* block = array->items ? BTSureRealloc(array->items, wanted * sizeof(void*))
                             : BTSureCalloc(wanted, sizeof(void*));
  array->items = static_cast<void**>(block);
  array->capacity = static_cast<uint16_t>(wanted);
}

uint16_t ArrayAddItem(miArray* array, void* item) {
  if (!array) throw general_error(IDS_ErrParameter);
  uint32_t count = array->count;
  if (count >= kArrayMaxItems) throw general_error(IDS_ErrMemory);
  uint32_t index = array->position ? array->position(array, item) : count;
  if (index > count) index = count;  // a procedure's answer past the end appends
  ArrayCheck(array, count + 1);
  for (uint32_t i = count; i > index; --i) array->items[i] = array->items[i - 1];
  array->items[index] = item;
  array->count = static_cast<uint16_t>(count + 1);
  return static_cast<uint16_t>(index);
}

void ArrayDeleteItem(miArray* array, uint16_t index) {
  if (!array || index >= array->count) return;
  uint32_t count = array->count - 1u;
  for (uint32_t i = index; i < count; ++i) array->items[i] = array->items[i + 1];
  array->items[count] = nullptr;
  array->count = static_cast<uint16_t>(count);
  // Shrinking is only a saving; a host that cannot give the smaller block
  // leaves the larger one in place.
  try {
    ArrayCheck(array, count);
  } catch (const general_error&) {
  }
}

int32_t ArrayGetItemIndex(const miArray* array, const void* item) {
  if (!array) return -1;
  for (uint32_t i = 0; i < array->count; ++i) {
    if (array->items[i] == item) return static_cast<int32_t>(i);
  }
  return -1;
}

// Shell sort with the gap sequence g -> (5g - 1) / 11.
void ArraySort(miArray* array, ArrayCompareProc compare, void* context) {
  if (!array || !compare || array->count < 2) return;
  int32_t n = array->count;
  void** items = array->items;
  int32_t gap = n;
  do {
    gap = gap <= 4 ? 1 : (5 * gap - 1) / 11;
    for (int32_t i = n - gap - 1; i >= 0; --i) {
      void* taken = items[i];
      int32_t j = i + gap;
      while (j <= n - 1 && compare(context, taken, items[j]) == -1) {
        items[j - gap] = items[j];
        j += gap;
      }
      items[j - gap] = taken;
    }
  } while (gap > 1);
}

int ArrayCompareStrings(void*, void* a, void* b) {
  int c = miStrcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c > 0 ? -1 : (c < 0 ? 1 : 0);
}

int ArrayCompareUnsignedLongs(void*, void* a, void* b) {
  uint32_t x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
  uint32_t y = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
  return x > y ? -1 : (x < y ? 1 : 0);
}
