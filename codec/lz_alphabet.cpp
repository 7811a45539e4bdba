// The constant tables of the LZ code and the distance slots.
#include "codec/lz_alphabet.h"
#include "core/zop_assert.h"

// Slot s spans kLengthBase[s] to kLengthBase[s] + 2^kLengthBits[s] - 1, and each base is the
// previous base plus 2^its bits. For example, slot 8 (base 8, 1 bit) covers 8 and 9, so slot 9
// starts at 10.
const uint8 kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8 kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8 kShortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8 kShortDistanceBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

namespace {
DistanceSlots buildDistanceSlots() {
  // slotCounts[b] is the number of slots with b extra bits. The first four slots have bases 0 to
  // 3, and the next two have bases 4 and 6.
  static const uint8 slotCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots s;
  uint32 slot = 0;
  uint32 base = 0;
  for (uint32 b = 0; b < 19; b++) {
    for (uint32 j = 0; j < slotCounts[b]; j++) {
      s.base[slot] = base;
      s.bits[slot] = uint8(b);
      base += 1u << b;
      slot++;
    }
  }
  // The slots reach exactly one window back.
  ZOP_ASSERT(slot == kDistanceSymbols && base == kWindowSize);
  return s;
}
}  // namespace

const DistanceSlots& distanceSlots() {
  // A function-local static: concurrent first calls wait for the single build, as C++11 requires.
  static const DistanceSlots slots = buildDistanceSlots();
  return slots;
}
