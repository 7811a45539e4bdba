// Fuzz target for the LZ decoder: arbitrary bytes as packed data through a memory stream.
// Input layout: byte 0 flags (bit 0: the rest is split into two files of one solid stream,
// bit 1: version 36 instead of 29), bytes 1-3 the target size (little-endian, 24 bits),
// byte 4 the split point in 1/256ths of the rest; the packed bytes follow.
#include <stdint.h>
#include <string.h>

#include "unpack/unpack_io.h"
#include "tests/fuzz/fuzz_shell.h"
#include "tests/fuzz/fuzz_stream.h"
#include "unpack/unpacker.h"

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  InstallFuzzShell();
  static FuzzStream stream;
  static Unpacker* unpacker = nullptr;
  if (!unpacker) {
    unpacker = new Unpacker(&stream, &stream);
    unpacker->init();
    unpacker->setFilterBudget(kFuzzFilterBudget);
  }
  uint8_t flags = data[0];
  int64 target = int64(data[1]) | (int64(data[2]) << 8) | (int64(data[3]) << 16);
  const uint8_t* packed = data + 5;
  size_t rest = size - 5;
  size_t split = (flags & 1) ? rest * data[4] / 256 : rest;
  int version = (flags & 2) ? 36 : 29;

  stream.SetInput(packed, split);
  stream.written = 0;
  unpacker->setTargetSize(target);
  unpacker->unpack(version, false);
  // Filtered blocks are written in full even past the target size, so the output size is
  // not bounded by the target here; the decoder's unit tests check the cap on plain data.
  if (flags & 1) {
    stream.SetInput(packed + split, rest - split);
    stream.written = 0;
    unpacker->unpack(version, true);
  }
  return 0;
}
