// The packed-data stream of the decoder fuzz targets: packed bytes from the fuzzer's input,
// unpacked bytes touched and counted.
#pragma once
#include <stdint.h>

#include "tests/support/memory_source.h"

class FuzzStream : public MemorySource, public UnpackedSink {
 public:
  uint64_t written = 0;
  void WriteUnpacked(const uint8* data, size_t n) override {
    // Touch the bytes so that out-of-bounds output shows up under ASan.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < n; i += 4096) sink = sink ^ data[i];
    if (n > 0) sink = sink ^ data[n - 1];
    written += n;
  }
};
