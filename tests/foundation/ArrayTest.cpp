// The library's growable pointer array.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/miArray.h"

namespace {

class ArrayTest : public qormtest::HostTest {};

// Turns a small number into a pointer. The array only stores and compares such items; they must
// not reach ArrayCompareStrings, which reads through them.
void* item(uintptr_t n) { return reinterpret_cast<void*>(n); }

std::vector<uintptr_t> contents(const miArray* a) {
  std::vector<uintptr_t> out;
  for (uint16_t i = 0; i < ArrayGetCount(a); ++i) out.push_back(reinterpret_cast<uintptr_t>(ArrayGetItem(a, i)));
  return out;
}

// Deletes the array when the test leaves its scope, including the early return of a failed ASSERT.
struct ArrayHolder {
  miArray* a;
  explicit ArrayHolder(miArray* array) : a(array) {}
  ~ArrayHolder() { ArrayDelete(a); }
};

// A position procedure returns the index at which the new item is to be inserted.
uint16_t atFront(miArray*, void*) { return 0; }

// Keeps the items in ascending order of their values.
uint16_t sorted(miArray* a, void* it) {
  // Stops at the first item that is not smaller: adding 2 to 1, 3, 4, 5 gives index 1. An equal
  // item would go in before its twin.
  uint16_t i = 0;
  while (i < a->count && reinterpret_cast<uintptr_t>(a->items[i]) < reinterpret_cast<uintptr_t>(it)) ++i;
  return i;
}

uint16_t pastTheEnd(miArray*, void*) { return 999; }

TEST_F(ArrayTest, NewArrayIsEmptyInHostMemory) {
  long before = host::liveBlocks();
  miArray* a = ArrayNew(nullptr);
  // One block for the array itself; the block for the items is not made until something is added.
  EXPECT_EQ(host::liveBlocks(), before + 1);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(a->capacity, 0);
  EXPECT_EQ(a->items, nullptr);
  EXPECT_EQ(a->position, nullptr);
  ArrayDelete(a);
  ArrayDelete(nullptr);
}

TEST_F(ArrayTest, AddingWithAndWithoutAPositionProcedure) {
  // The positions are what ArrayAddItem returns, the index really used. For pastTheEnd that is 0
  // and 1, not the 999 the procedure asked for.
  struct Case {
    const char* what;
    ArrayPositionProc proc;
    std::vector<uintptr_t> adds;
    std::vector<uint16_t> positions;
    std::vector<uintptr_t> want;
  } cases[] = {
      {"at the end", nullptr, {1, 2, 3}, {0, 1, 2}, {1, 2, 3}},
      {"always at the front", atFront, {1, 2, 3}, {0, 0, 0}, {3, 2, 1}},
      {"in order", sorted, {5, 1, 3, 4, 2}, {0, 0, 1, 2, 1}, {1, 2, 3, 4, 5}},
      {"an answer past the end appends", pastTheEnd, {1, 2}, {0, 1}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArrayHolder h(ArrayNew(c.proc));
    std::vector<uint16_t> got;
    for (uintptr_t v : c.adds) got.push_back(ArrayAddItem(h.a, item(v)));
    EXPECT_EQ(got, c.positions);
    EXPECT_EQ(contents(h.a), c.want);
  }
}

// The capacity is the next multiple of eight above the count, never equal to it: 7 items give 8, 8
// give 16 and 16 give 24. Deleting follows the same rule downwards.
TEST_F(ArrayTest, CapacityGrowsAndShrinksInStepsOfEight) {
  ArrayHolder h(ArrayNew(nullptr));
  for (uintptr_t i = 1; i <= 7; ++i) ArrayAddItem(h.a, item(i));
  EXPECT_EQ(h.a->capacity, 8);
  ArrayAddItem(h.a, item(8));
  EXPECT_EQ(h.a->capacity, 16);
  for (uintptr_t i = 9; i <= 16; ++i) ArrayAddItem(h.a, item(i));
  EXPECT_EQ(h.a->capacity, 24);
  while (ArrayGetCount(h.a) > 7) ArrayDeleteItem(h.a, 0);
  EXPECT_EQ(h.a->capacity, 8);
  // Nine deletions at index 0 took away 1 to 9, and the rest moved down in order.
  EXPECT_EQ(contents(h.a), (std::vector<uintptr_t>{10, 11, 12, 13, 14, 15, 16}));

  ArrayDeleteItem(h.a, 3);
  EXPECT_EQ(contents(h.a), (std::vector<uintptr_t>{10, 11, 12, 14, 15, 16}));
  ArrayDeleteItem(h.a, 6);  // past the end: nothing
  EXPECT_EQ(ArrayGetCount(h.a), 6);
  EXPECT_EQ(ArrayGetItem(h.a, 6), nullptr);
  EXPECT_EQ(ArrayGetItemIndex(h.a, item(14)), 3);
  EXPECT_EQ(ArrayGetItemIndex(h.a, item(99)), -1);
}

TEST_F(ArrayTest, ExhaustedMemoryThrowsTheMemoryError) {
  host::failAllocAfter(0);
  try {
    ArrayNew(nullptr);
    FAIL() << "no exception";
  } catch (const general_error& e) {
    EXPECT_EQ(e.errorId(), IDS_ErrMemory);
  }
  host::failAllocAfter(-1);

  ArrayHolder h(ArrayNew(nullptr));
  for (uintptr_t i = 1; i <= 7; ++i) ArrayAddItem(h.a, item(i));
  // Kept to show that a failed enlargement leaves the old block in use.
  void** block = h.a->items;
  host::failAllocAfter(0);
  try {
    ArrayAddItem(h.a, item(8));  // the one that needs a larger block
    FAIL() << "no exception";
  } catch (const general_error& e) {
    EXPECT_EQ(e.errorId(), IDS_ErrMemory);
  }
  host::failAllocAfter(-1);
  // Block, capacity and count are all as before the failed add, so the array can still be used
  // after the exception.
  EXPECT_EQ(h.a->items, block);
  EXPECT_EQ(h.a->capacity, 8);
  EXPECT_EQ(ArrayGetCount(h.a), 7);
}

TEST_F(ArrayTest, RefusesToGrowPastSixteenBits) {
  ArrayHolder h(ArrayNew(nullptr));
  for (uint32_t i = 0; i < kArrayMaxItems; ++i) ArrayAddItem(h.a, item(i + 1));
  EXPECT_EQ(ArrayGetCount(h.a), 0xFFFF);
  // Steps of eight would lead to 65536, which doesn't fit the 16-bit field, so the last step stops
  // at 65535.
  EXPECT_EQ(h.a->capacity, 0xFFFF);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ArrayGetItem(h.a, 0xFFFE)), 0xFFFFu);
  try {
    ArrayAddItem(h.a, item(1));
    FAIL() << "no exception";
  } catch (const general_error& e) {
    // A full array reports the memory error too; letting the count wrap round to 0 would lose
    // every item.
    EXPECT_EQ(e.errorId(), IDS_ErrMemory);
  }
  EXPECT_EQ(ArrayGetCount(h.a), 0xFFFF);
}

// Comparison answers run opposite to those of qsort: a positive one puts the first argument in
// front. Returning 1 for x < y therefore sorts upwards.
int byValue(void*, void* a, void* b) {
  uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x > y ? -1 : (x < y ? 1 : 0);
}

TEST_F(ArrayTest, Sorting) {
  ArrayHolder s(ArrayNew(nullptr));
  // Separate local arrays, so the checks below can tell the sorted items apart by address.
  char b[] = "b", a[] = "a", c[] = "c";
  ArrayAddItem(s.a, b);
  ArrayAddItem(s.a, a);
  ArrayAddItem(s.a, c);
  ArraySort(s.a, ArrayCompareStrings, nullptr);
  EXPECT_EQ(ArrayGetItem(s.a, 0), a);
  EXPECT_EQ(ArrayGetItem(s.a, 1), b);
  EXPECT_EQ(ArrayGetItem(s.a, 2), c);

  ArrayHolder n(ArrayNew(nullptr));
  // A fixed seed gives the same 300 numbers on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  std::vector<uintptr_t> values;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    values.push_back((seed >> 8) % 1000);
    ArrayAddItem(n.a, item(values.back()));
  }
  ArraySort(n.a, ArrayCompareUnsignedLongs, nullptr);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(contents(n.a), values);

  ArrayHolder one(ArrayNew(nullptr));
  ArrayAddItem(one.a, item(4));
  ArraySort(one.a, byValue, nullptr);
  EXPECT_EQ(contents(one.a), (std::vector<uintptr_t>{4}));

  EXPECT_EQ(ArrayCompareStrings(nullptr, a, b), 1);
  EXPECT_EQ(ArrayCompareStrings(nullptr, b, a), -1);
  EXPECT_EQ(ArrayCompareStrings(nullptr, a, a), 0);
  // Must compare as unsigned: as a signed 32-bit value 0xFFFFFFFF would be -1 and sort before 1.
  EXPECT_EQ(ArrayCompareUnsignedLongs(nullptr, item(0xFFFFFFFFu), item(1)), -1);
}

}  // namespace
