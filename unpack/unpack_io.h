// The decoder's two ends: where packed bytes come from and where unpacked bytes go. The
// extraction's packed-data stream implements both; tests and fuzz targets use memory.
#pragma once
#include <stddef.h>
#include "core/base.h"

class PackedSource {
 public:
  // Up to count bytes into buffer: the number delivered, 0 when the packed data is
  // exhausted, -1 on failure.
  virtual int32 ReadPacked(uint8* buffer, int32 count) = 0;

 protected:
  ~PackedSource() = default;
};

class UnpackedSink {
 public:
  // The next size bytes of output, in file order.
  virtual void WriteUnpacked(const uint8* data, size_t size) = 0;
  // True once the output could not be stored (a failed write): the decoder stops at its
  // next flush instead of decoding the rest for nothing.
  virtual bool OutputFailed() const { return false; }

 protected:
  ~UnpackedSink() = default;
};
