// The packed-data stream of the decoder fuzz targets: packed bytes from the fuzzer's input,
// unpacked bytes touched and counted.
#pragma once
#include <stdint.h>
#include <string.h>

#include "unpack/unpack_io.h"

class FuzzStream : public PackedSource, public UnpackedSink {
 public:
  const uint8_t* in = nullptr;
  size_t size = 0, pos = 0;
  uint64_t written = 0;
  int32 ReadPacked(uint8* buffer, int32 count) override {
    size_t n = size - pos < size_t(count) ? size - pos : size_t(count);
    memcpy(buffer, in + pos, n);
    pos += n;
    return int32(n);
  }
  void WriteUnpacked(const uint8* data, size_t n) override {
    // Touch the bytes so that out-of-bounds output shows up under ASan.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < n; i += 4096) sink = sink ^ data[i];
    if (n > 0) sink = sink ^ data[n - 1];
    written += n;
  }
};
