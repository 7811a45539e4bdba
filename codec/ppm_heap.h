// PpmHeap: the one memory block of a PPM model. A text area (the symbols seen so far)
// grows up from the start; contexts and state arrays come from a units area of 12-byte
// units with free lists by size class. The layout and the moment of exhaustion are part
// of the format: every decoder must run out at the same request.
// References are 32-bit offsets from base(); 0 is null and lies below every position, so
// 32- and 64-bit builds behave the same.
#pragma once
#include <string.h>
#include "core/base.h"
#include "core/zop_assert.h"

constexpr uint32 kPpmUnitSize = 12;
constexpr uint32 kPpmSizeClasses = 38;

// Units of the 38 size classes (1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, then 28 to 128 in
// steps of 4) and, for n = 1..128 units at entry n - 1, the smallest class that holds them.
struct PpmSizeClasses {
  uint8 units[kPpmSizeClasses];
  uint8 index[128];
};
constexpr PpmSizeClasses makePpmSizeClasses() {
  PpmSizeClasses t{};
  uint32 i = 0, n = 1;
  for (; i < 4; i++, n += 1) t.units[i] = uint8(n);
  for (n += 1; i < 8; i++, n += 2) t.units[i] = uint8(n);
  for (n += 1; i < 12; i++, n += 3) t.units[i] = uint8(n);
  for (n += 1; i < kPpmSizeClasses; i++, n += 4) t.units[i] = uint8(n);
  for (uint32 k = 0, c = 0; k < 128; k++) {
    if (t.units[c] < k + 1) c++;
    t.index[k] = uint8(c);
  }
  return t;
}
inline constexpr PpmSizeClasses kPpmClasses = makePpmSizeClasses();
static_assert(kPpmClasses.units[4] == 6 && kPpmClasses.units[11] == 24 &&
                  kPpmClasses.units[12] == 28 && kPpmClasses.units[37] == 128,
              "size classes 1, 2, 3, 4, 6, ... 24, 28 ... 128");
static_assert(kPpmClasses.index[4] == 4 && kPpmClasses.index[127] == 37, "class of n units");

class PpmHeap {
 public:
  PpmHeap();
  ~PpmHeap();
  PpmHeap(const PpmHeap&) = delete;
  PpmHeap& operator=(const PpmHeap&) = delete;

  // Lays out a heap of `megabytes` MB, keeping the present block when it is large enough
  // (a run that starts models of different sizes allocates only when one grows). Only the
  // null unit and the bytes above the units area are cleared: the model writes every byte
  // it reads. False, holding no block, when the process has no memory for it: the caller
  // ends the run (the decoder) or gives up the stream (the encoder, whose trials may run
  // on another thread).
  bool start(uint32 megabytes);
  void release();
  // The heap holds no model any more (holdsMemory() is false) but keeps its block for the
  // next start.
  void forget();
  // Bytes of the block held now (0 when none); at least heapSize.
  size_t capacity() const { return capacity_; }
  // Forgets every allocation (model start and restart); the block's bytes stay as they are.
  void reset();
  bool holdsMemory() const { return heapSize != 0; }
  // Becomes a copy of other: a block of the same size, its allocation state and the bytes
  // in use (the text area and both ends of the units area). An encoder that tries data
  // through the model and may take it back keeps such a copy (ppm_model_copy.cpp).
  bool copyFrom(const PpmHeap& other);

  // Inline: the model takes a unit for almost every new context.
  uint32 allocContext() {
    if (highUnit != lowUnit) return highUnit -= kPpmUnitSize;
    if (freeLists_[0]) return removeBlock(0);
    return allocUnitsFallback(0);
  }
  uint32 allocUnits(uint32 n) {
    ZOP_ASSERT(n >= 1 && n <= 128);
    uint32 index = indexForUnits(n);
    if (freeLists_[index]) return removeBlock(index);
    uint32 block = lowUnit;
    uint32 next = lowUnit + kPpmUnitSize * unitsForIndex(index);
    if (next <= highUnit) {
      lowUnit = next;
      return block;
    }
    return allocUnitsFallback(index);
  }
  uint32 expandUnits(uint32 block, uint32 n);
  uint32 shrinkUnits(uint32 block, uint32 oldUnits, uint32 newUnits);
  void freeUnits(uint32 block, uint32 n) { insertBlock(block, indexForUnits(n)); }

  uint8* base() const { return base_; }
  template <class T>
  T* at(uint32 ref) const { return reinterpret_cast<T*>(base_ + ref); }

  static uint32 unitsForIndex(uint32 i) { return kPpmClasses.units[i]; }
  static uint32 indexForUnits(uint32 n) { return kPpmClasses.index[n - 1]; }

  // Read by the model: its validity checks and the text area.
  uint32 heapSize = 0;
  uint32 heapStart = 0;
  uint32 heapEnd = 0;
  uint32 textPos = 0;
  uint32 unitsStart = 0;
  uint32 lowUnit = 0;
  uint32 highUnit = 0;
  uint32 fakeUnitsStart = 0;

 private:
  uint32 link(uint32 block) const {
    uint32 v;
    memcpy(&v, base_ + block, 4);
    return v;
  }
  void setLink(uint32 block, uint32 next) { memcpy(base_ + block, &next, 4); }
  void insertBlock(uint32 block, uint32 index) {
    setLink(block, freeLists_[index]);
    freeLists_[index] = block;
  }
  uint32 removeBlock(uint32 index) {
    uint32 block = freeLists_[index];
    freeLists_[index] = link(block);
    return block;
  }
  uint32 allocUnitsFallback(uint32 index);
  void splitBlock(uint32 block, uint32 oldIndex, uint32 newIndex);
  void glueFreeBlocks();

  uint8* base_ = nullptr;
  size_t capacity_ = 0;
  uint32 freeLists_[kPpmSizeClasses] = {};
  uint8 glueCountdown_ = 0;
};
