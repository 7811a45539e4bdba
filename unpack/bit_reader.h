// BitReader: most-significant-bit-first reader over a byte buffer. The decoder's input
// buffer is 32768 bytes; a zeroed margin behind it lets a peek near (or past) the end of
// the valid bytes read zeros instead of memory outside the allocation.
#pragma once
#include <string.h>
#include "core/base.h"
#include "core/zop_assert.h"

constexpr int32 kInputBufferSize = 32768;
// Zeroed bytes behind the buffer: a peek reads up to 4 bytes from bytePos, and the callers
// let bytePos run at most a few dozen bytes past the valid data before they stop.
constexpr int32 kInputMargin = 256;

struct BitReader {
  uint8* buffer = nullptr;  // kInputBufferSize + kInputMargin bytes
  int32 bytePos = 0;
  int32 bitPos = 0;
  // Where bytePos may run at most; positions beyond are clamped so that no read leaves the
  // allocation even if a caller fails to stop (they only ever see zeros there).
  int32 posCap = kInputBufferSize + kInputMargin - 8;

  // The next 16 bits without consuming them.
  inline uint32 peek16() const {
    const uint8* p = buffer + bytePos;
    uint32 v = (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | p[3];
    return (v << bitPos) >> 16;
  }
  inline void skipBits(uint32 n) {
    n += uint32(bitPos);
    bytePos += int32(n >> 3);
    bitPos = int32(n & 7);
    if (bytePos > posCap) bytePos = posCap;
  }
  inline uint32 readBits(uint32 n) {
    ZOP_ASSERT(n >= 1 && n <= 16);
    uint32 v = peek16() >> (16 - n);
    skipBits(n);
    return v;
  }
  inline void alignToByte() {
    if (bitPos != 0) skipBits(8 - uint32(bitPos));
  }
};

// A BitReader over a caller's bytes (filter records and tests): copies at most
// kInputBufferSize bytes into its own zero-padded buffer.
class MemoryBitReader : public BitReader {
 public:
  MemoryBitReader();
  ~MemoryBitReader();
  MemoryBitReader(const MemoryBitReader&) = delete;
  MemoryBitReader& operator=(const MemoryBitReader&) = delete;
  void setData(const uint8* data, size_t size);
  // Reads n bytes as n calls of readBits(8) would: bits past the data read as zeros, so
  // once the data is used up the rest is filled without reading.
  void readBytes(uint8* out, uint32 n);

 private:
  int32 size_ = 0;
};
