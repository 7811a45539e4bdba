// PpmHeap: the block, its text and units areas, the size-class free lists and the merging
// of free blocks.
#include "codec/ppm_heap.h"

namespace {
constexpr uint32 kMegabyte = 1u << 20;
// A free block while free blocks are merged carries in its first 12 bytes a stamp, its unit
// count and the two links of a temporary list.
constexpr uint16 kFreeStamp = 0xFFFF;

struct GlueNode {
  uint16 stamp;
  uint16 units;
  uint32 next;
  uint32 prev;
};
static_assert(sizeof(GlueNode) == kPpmUnitSize, "a merge node fills one unit");
}  // namespace

PpmHeap::PpmHeap() {}
PpmHeap::~PpmHeap() { release(); }

bool PpmHeap::start(uint32 megabytes) {
  uint32 size = megabytes * kMegabyte;
  // One unused unit in front keeps every position above the null reference 0; the heap
  // itself is size / 12 * 12 + 12 bytes.
  uint32 length = size / kPpmUnitSize * kPpmUnitSize + kPpmUnitSize;
  const size_t needed = size_t(length) + kPpmUnitSize;
  if (!base_ || capacity_ < needed) {
    release();
    base_ = static_cast<uint8*>(MemAllocLarge(needed));
    if (!base_) return false;
    capacity_ = needed;
  }
  heapStart = kPpmUnitSize;
  heapEnd = heapStart + length - kPpmUnitSize;
  heapSize = size;
  // The null unit reads as zeros, and the bytes above the units area never read as the
  // free-block stamp when merging looks behind the topmost block.
  memset(base_, 0, kPpmUnitSize);
  memset(base_ + heapStart + size, 0, length - size);
  reset();
  return true;
}

void PpmHeap::release() {
  MemFreeLarge(base_);
  base_ = nullptr;
  capacity_ = 0;
  forget();
}

void PpmHeap::forget() {
  heapSize = 0;
  heapStart = heapEnd = textPos = unitsStart = lowUnit = highUnit = fakeUnitsStart = 0;
}

void PpmHeap::reset() {
  memset(freeLists_, 0, sizeof(freeLists_));
  textPos = heapStart;
  uint32 size2 = kPpmUnitSize * (heapSize / 8 / kPpmUnitSize * 7);
  uint32 size1 = heapSize - size2;
  unitsStart = lowUnit = fakeUnitsStart = heapStart + size1;
  highUnit = lowUnit + size2;
  glueCountdown_ = 0;
}

uint32 PpmHeap::allocUnitsFallback(uint32 index) {
  if (glueCountdown_ == 0) {
    glueCountdown_ = 255;
    glueFreeBlocks();
    if (freeLists_[index]) return removeBlock(index);
  }
  for (uint32 j = index + 1; j < kPpmSizeClasses; j++) {
    if (freeLists_[j]) {
      uint32 block = removeBlock(j);
      splitBlock(block, j, index);
      return block;
    }
  }
  glueCountdown_--;
  uint32 bytes = kPpmUnitSize * unitsForIndex(index);
  if (fakeUnitsStart - textPos > bytes) {
    fakeUnitsStart -= bytes;
    unitsStart -= bytes;
    return unitsStart;
  }
  return 0;
}

void PpmHeap::splitBlock(uint32 block, uint32 oldIndex, uint32 newIndex) {
  uint32 rest = unitsForIndex(oldIndex) - unitsForIndex(newIndex);
  uint32 piece = block + kPpmUnitSize * unitsForIndex(newIndex);
  uint32 k = indexForUnits(rest);
  if (unitsForIndex(k) != rest) {
    k--;
    insertBlock(piece, k);
    piece += kPpmUnitSize * unitsForIndex(k);
    rest -= unitsForIndex(k);
  }
  insertBlock(piece, indexForUnits(rest));
}

uint32 PpmHeap::expandUnits(uint32 block, uint32 n) {
  uint32 i0 = indexForUnits(n);
  if (i0 == indexForUnits(n + 1)) return block;
  uint32 moved = allocUnits(n + 1);
  if (!moved) return 0;
  memcpy(base_ + moved, base_ + block, kPpmUnitSize * n);
  insertBlock(block, i0);
  return moved;
}

uint32 PpmHeap::shrinkUnits(uint32 block, uint32 oldUnits, uint32 newUnits) {
  uint32 i0 = indexForUnits(oldUnits);
  uint32 i1 = indexForUnits(newUnits);
  if (i0 == i1) return block;
  if (freeLists_[i1]) {
    uint32 moved = removeBlock(i1);
    memcpy(base_ + moved, base_ + block, kPpmUnitSize * newUnits);
    insertBlock(block, i0);
    return moved;
  }
  splitBlock(block, i0, i1);
  return block;
}

void PpmHeap::glueFreeBlocks() {
  if (lowUnit != highUnit) base_[lowUnit] = 0;
  // Every free block, list by list, goes to the front of one temporary list.
  uint32 head = 0;
  for (uint32 i = 0; i < kPpmSizeClasses; i++) {
    while (freeLists_[i]) {
      uint32 p = removeBlock(i);
      GlueNode* n = at<GlueNode>(p);
      n->stamp = kFreeStamp;
      n->units = uint16(unitsForIndex(i));
      n->next = head;
      n->prev = 0;
      if (head) at<GlueNode>(head)->prev = p;
      head = p;
    }
  }
  // Each block takes in the free blocks that follow it in memory.
  for (uint32 p = head; p; p = at<GlueNode>(p)->next) {
    GlueNode* n = at<GlueNode>(p);
    for (;;) {
      uint32 q = p + kPpmUnitSize * n->units;
      GlueNode* m = at<GlueNode>(q);
      if (m->stamp != kFreeStamp || uint32(n->units) + m->units >= 0x10000) break;
      if (m->prev) at<GlueNode>(m->prev)->next = m->next;
      else head = m->next;
      if (m->next) at<GlueNode>(m->next)->prev = m->prev;
      n->units = uint16(n->units + m->units);
    }
  }
  // Back into the lists, cut to sizes of the classes.
  while (head) {
    uint32 p = head;
    GlueNode* n = at<GlueNode>(p);
    head = n->next;
    if (head) at<GlueNode>(head)->prev = 0;
    uint32 units = n->units;
    for (; units > 128; units -= 128, p += 128 * kPpmUnitSize) insertBlock(p, kPpmSizeClasses - 1);
    uint32 i = indexForUnits(units);
    if (unitsForIndex(i) != units) {
      i--;
      uint32 k = units - unitsForIndex(i);
      insertBlock(p + kPpmUnitSize * unitsForIndex(i), k - 1);
    }
    insertBlock(p, i);
  }
}
