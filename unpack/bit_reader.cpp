/*
 * Gives MemoryBitReader a private, zero-padded copy of the caller's bytes. setData copies the
 * bytes and rewinds, and readBytes then reads through readBits until the copied data runs out.
 */
#include "unpack/bit_reader.h"
#include "core/error_state.h"

MemoryBitReader::MemoryBitReader() {
  buffer = static_cast<uint8*>(AllocOrDie(kInputBufferSize + kInputMargin));
  memset(buffer, 0, kInputBufferSize + kInputMargin);
}

MemoryBitReader::~MemoryBitReader() { MemFree(buffer); }

void MemoryBitReader::setData(const uint8* data, size_t size) {
  if (size > size_t(kInputBufferSize)) size = kInputBufferSize;
  // The whole buffer is zeroed on every call, so bytes from an earlier, longer setData never show
  // through past the new data.
  memset(buffer, 0, kInputBufferSize + kInputMargin);
  if (size > 0) memcpy(buffer, data, size);
  size_ = int32(size);
  bytePos = 0;
  bitPos = 0;
}

void MemoryBitReader::readBytes(uint8* out, uint32 n) {
  uint32 i = 0;
  for (; i < n && bytePos < size_; i++) out[i] = uint8(readBits(8));
  if (i == n) return;
  // From bytePos on every byte is zero (the buffer is zeroed past the data).
  memset(out + i, 0, n - i);
  skipBits(8 * (n - i));
}
