// Fuzz target for PPM blocks: arbitrary bytes after a PPM block header through the Unpacker.
// Input layout: byte 0 flags (bit 0: the rest is split into two files of one solid stream),
// bytes 1-2 the target size in units of 2 bytes (little-endian), byte 3 the split point in
// 1/256ths of the rest; the packed bytes follow. The first packed byte always starts a new
// PPM model (so that a run does not depend on the one before; a later solid file may
// continue it), and a new model gets at most 8 MB, so that every run is quick.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "tests/fuzz/fuzz_shell.h"
#include "tests/fuzz/fuzz_stream.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker.h"

namespace {

void Run(Unpacker& unpacker, FuzzStream& stream, const uint8_t* packed, size_t size, int64 target,
         bool solid) {
  stream.SetInput(packed, size);
  stream.written = 0;
  unpacker.setTargetSize(target);
  unpacker.unpack(29, solid);
  // No check of the output size against the target: PPM blocks carry filter records too,
  // and filtered blocks are written in full even past the target size (the decoder's unit
  // tests check the cap on plain data).
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  InstallFuzzShell();
  std::vector<uint8_t> packed(data + 4, data + size);
  packed[0] |= 0xA0;
  packed[1] &= 7;
  uint8_t flags = data[0];
  int64 target = (int64(data[1]) | (int64(data[2]) << 8)) * 2;
  size_t split = (flags & 1) ? packed.size() * data[3] / 256 : packed.size();

  static FuzzStream stream;
  static Unpacker* unpacker = nullptr;
  if (!unpacker) {
    unpacker = new Unpacker(&stream, &stream);
    unpacker->init();
    unpacker->setFilterBudget(kFuzzFilterBudget);
  }
  Run(*unpacker, stream, packed.data(), split, target, false);
  if (flags & 1) Run(*unpacker, stream, packed.data() + split, packed.size() - split, target, true);
  return 0;
}
