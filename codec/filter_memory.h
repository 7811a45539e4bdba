// The filter machine's memory as both directions see it: its size, and the global area
// whose fixed fields carry a block's length, output address, file offset and use count.
#pragma once
#include "core/base.h"

constexpr uint32 kFilterMemorySize = 0x40000;
constexpr uint32 kFilterMemoryMask = kFilterMemorySize - 1;
// A 32-bit access at one of the last three addresses reaches into these extra bytes.
constexpr uint32 kFilterMemoryExtra = 4;

// The global area: 64 bytes of fixed fields, then the record's global data, then the
// program's static data.
constexpr uint32 kGlobalArea = 0x3C000;
constexpr uint32 kGlobalAreaSize = 0x2000;
constexpr uint32 kGlobalFixedSize = 64;
constexpr uint32 kGlobalBlockLength = 0x1C;  // entry: block length; exit: output length
constexpr uint32 kGlobalOutputAddress = 0x20;
constexpr uint32 kGlobalFileOffset = 0x24;  // low half, high half at 0x28
constexpr uint32 kGlobalUseCount = 0x2C;

// Little-endian access to machine memory (and to any byte buffer).
inline uint32 loadLe32(const uint8* p) {
  return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}
inline void storeLe32(uint8* p, uint32 v) {
  p[0] = uint8(v);
  p[1] = uint8(v >> 8);
  p[2] = uint8(v >> 16);
  p[3] = uint8(v >> 24);
}
