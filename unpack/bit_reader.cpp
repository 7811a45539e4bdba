#include "unpack/bit_reader.h"
#include "core/error_state.h"

MemoryBitReader::MemoryBitReader() {
  buffer = static_cast<uint8*>(AllocOrDie(kInputBufferSize + kInputMargin));
  memset(buffer, 0, kInputBufferSize + kInputMargin);
}

MemoryBitReader::~MemoryBitReader() { MemFree(buffer); }

void MemoryBitReader::setData(const uint8* data, size_t size) {
  if (size > size_t(kInputBufferSize)) size = kInputBufferSize;
  memset(buffer, 0, kInputBufferSize + kInputMargin);
  if (size > 0) memcpy(buffer, data, size);
  bytePos = 0;
  bitPos = 0;
}
