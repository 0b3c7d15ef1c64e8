// The library's growable array of pointers, with an optional ordered insertion
// and a sort. The record and its item block live in host memory; the array
// owns neither its items nor frees them.
#pragma once

#include <cstddef>
#include <cstdint>

struct miArray;

// Answers the index at which a new item goes.
typedef uint16_t (*ArrayPositionProc)(miArray* array, void* item);
// -1 when a belongs after b, 1 when a belongs before b, 0 when equal.
typedef int (*ArrayCompareProc)(void* context, void* a, void* b);

struct miArray {
  uint16_t count;
  uint16_t capacity;
  ArrayPositionProc position;  // null: new items go at the end
  void** items;                // null while the capacity is 0
};
static_assert(offsetof(miArray, position) == 8 && offsetof(miArray, items) == 16);

// The most items an array holds: its count and positions are 16-bit.
constexpr uint32_t kArrayMaxItems = 0xFFFF;

// Exhausted memory (or a full array) throws general_error (IDS_ErrMemory).
miArray* ArrayNew(ArrayPositionProc position);
void ArrayDelete(miArray* array);
uint16_t ArrayGetCount(const miArray* array);
void* ArrayGetItem(const miArray* array, uint16_t index);
uint16_t ArrayAddItem(miArray* array, void* item);
void ArrayDeleteItem(miArray* array, uint16_t index);
// The first index holding the same pointer; -1 when none.
int32_t ArrayGetItemIndex(const miArray* array, const void* item);
void ArraySort(miArray* array, ArrayCompareProc compare, void* context);
int ArrayCompareStrings(void* context, void* a, void* b);
// Items that carry an unsigned 32-bit value in place of a pointer.
int ArrayCompareUnsignedLongs(void* context, void* a, void* b);
void ArrayCheck(miArray* array, uint32_t n);
