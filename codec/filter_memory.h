// The filter machine's memory as both directions see it: its size, and the global area
// whose fixed fields carry a block's length, output address, file offset and use count.
#pragma once
#include "core/base.h"
#include "core/bytes.h"  // loadLe32, storeLe32: machine memory is little-endian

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
