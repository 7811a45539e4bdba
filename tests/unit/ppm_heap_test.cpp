// PpmHeap: the layout of a block, size classes, growth and shrinking of state arrays,
// splitting, merging of free blocks, and units taken from the text area at the end.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/stub_shell.h"
#include "codec/ppm_heap.h"

namespace {

constexpr uint32 U = kPpmUnitSize;

TEST(PpmHeap, OneMegabyteLayout) {
  PpmHeap heap;
  ASSERT_TRUE(heap.start(1));
  EXPECT_EQ(heap.unitsStart - heap.heapStart, 131128u);
  EXPECT_EQ(heap.highUnit - heap.unitsStart, 917448u);
  EXPECT_EQ(heap.heapEnd - heap.heapStart, 1048576u / 12 * 12);
  EXPECT_EQ(heap.textPos, heap.heapStart);
  EXPECT_GT(heap.heapStart, 0u) << "null lies below every position";
  // Contexts come from the top of the gap, state arrays from its bottom.
  EXPECT_EQ(heap.allocContext(), heap.heapStart + 1048576 - U);
  EXPECT_EQ(heap.allocUnits(1), heap.unitsStart);
}

TEST(PpmHeap, SizeClasses) {
  const uint8 expected[] = {1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32};
  for (uint32 i = 0; i < sizeof(expected); i++) EXPECT_EQ(PpmHeap::unitsForIndex(i), expected[i]);
  EXPECT_EQ(PpmHeap::unitsForIndex(37), 128u);
  EXPECT_EQ(PpmHeap::indexForUnits(5), 4u);
  EXPECT_EQ(PpmHeap::indexForUnits(7), 5u);
  EXPECT_EQ(PpmHeap::indexForUnits(128), 37u);
}

TEST(PpmHeap, GrowShrinkAndSplit) {
  PpmHeap heap;
  heap.start(1);
  uint32 five = heap.allocUnits(5);  // class 4: 6 units
  uint32 next = heap.allocUnits(1);
  EXPECT_EQ(next, five + 6 * U);
  EXPECT_EQ(heap.expandUnits(five, 5), five) << "room in the class";
  memset(heap.base() + five, 0x5A, 6 * U);
  uint32 moved = heap.expandUnits(five, 6);  // to class 5: 8 units
  EXPECT_NE(moved, five);
  EXPECT_EQ(heap.base()[moved + 6 * U - 1], 0x5A);
  EXPECT_EQ(heap.allocUnits(6), five) << "the old block went to its free list";

  // Shrinking 12 units to 3 with no free 3-unit block splits: 9 units left as 8 + 1.
  uint32 twelve = heap.allocUnits(12);
  EXPECT_EQ(heap.shrinkUnits(twelve, 12, 3), twelve);
  EXPECT_EQ(heap.allocUnits(8), twelve + 3 * U);
  EXPECT_EQ(heap.allocUnits(1), twelve + 11 * U);
  // With a free block of the new class, shrinking moves the data there.
  uint32 a = heap.allocUnits(4), b = heap.allocUnits(2);
  heap.freeUnits(b, 2);
  heap.base()[a] = 0x77;
  EXPECT_EQ(heap.shrinkUnits(a, 4, 2), b);
  EXPECT_EQ(heap.base()[b], 0x77);
}

// The first allocation that finds neither a free block nor room in the gap merges the free
// blocks; a run longer than 128 units is cut into 128-unit blocks first.
TEST(PpmHeap, MergingFreeBlocks) {
  PpmHeap heap;
  heap.start(1);
  uint32 first = heap.allocUnits(1);
  for (int i = 1; i < 300; i++) ASSERT_EQ(heap.allocUnits(1), first + uint32(i) * U);
  for (int i = 0; i < 300; i++) heap.freeUnits(first + uint32(i) * U, 1);
  // Use up the gap with 128-unit blocks and contexts.
  while (heap.highUnit - heap.lowUnit >= 128 * U) heap.allocUnits(128);
  while (heap.highUnit != heap.lowUnit) heap.allocContext();
  std::set<uint32> big = {heap.allocUnits(128), heap.allocUnits(128)};
  EXPECT_EQ(big, (std::set<uint32>{first, first + 128 * U}));
  EXPECT_EQ(heap.allocUnits(44), first + 256 * U) << "the rest, 44 units, is one class";
}

// With no free block and no gap left, units come from the top of the text area until it
// would meet the text.
TEST(PpmHeap, TakesUnitsFromTheTextArea) {
  PpmHeap heap;
  heap.start(1);
  while (heap.highUnit - heap.lowUnit >= 128 * U) heap.allocUnits(128);
  while (heap.highUnit != heap.lowUnit) heap.allocContext();
  uint32 units = heap.unitsStart;
  uint32 got = heap.allocUnits(2);
  EXPECT_EQ(got, units - 2 * U);
  EXPECT_EQ(heap.unitsStart, got);
  heap.textPos = heap.unitsStart - 2 * U;  // the text has grown up to it
  EXPECT_EQ(heap.allocUnits(2), 0u);
  heap.reset();
  EXPECT_EQ(heap.unitsStart - heap.heapStart, 131128u) << "reset restores the layout";
}

}  // namespace
