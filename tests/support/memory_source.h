// Packed bytes from memory, for decoder tests, fuzz targets and benchmarks: read in pieces of
// at most `chunk` bytes (small pieces exercise the decoder's refills).
#pragma once
#include <string.h>

#include <algorithm>
#include <vector>

#include "unpack/unpack_io.h"

class MemorySource : public PackedSource {
 public:
  void SetInput(const uint8* data, size_t size) {
    in_ = data;
    size_ = size;
    pos_ = 0;
  }
  void SetInput(const std::vector<uint8>& data) { SetInput(data.data(), data.size()); }
  int32 ReadPacked(uint8* buffer, int32 count) override {
    reads++;
    size_t n = std::min(std::min(size_t(count), size_ - pos_), chunk);
    if (n > 0) memcpy(buffer, in_ + pos_, n);
    pos_ += n;
    return int32(n);
  }
  size_t chunk = size_t(1) << 30;
  int reads = 0;

 private:
  const uint8* in_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};
