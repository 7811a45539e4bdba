// A packed-data stream over memory for decoder tests: packed bytes come from a buffer (in
// pieces of at most `chunk` bytes, to exercise refills), unpacked bytes are collected.
#pragma once
#include <vector>

#include "tests/support/memory_source.h"

class LzMemoryStream : public MemorySource, public UnpackedSink {
 public:
  void WriteUnpacked(const uint8* data, size_t size) override {
    if (collect) out.insert(out.end(), data, data + size);
    outSize += size;
  }
  bool collect = true;
  std::vector<uint8> out;
  size_t outSize = 0;
};
