// LZ codec benchmark: compresses a file with the version 2.9 LZ compressor, decodes it with
// the Unpacker and prints sizes and speeds (one line, for bench/lz_bench.sh).
// Usage: lz_bench FILE [level]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <chrono>
#include <vector>

#include "tests/support/memory_source.h"
#include "unpack/unpack_io.h"
#include "encode/lz_encoder.h"
#include "unpack/unpacker.h"

namespace {
// Copies output into a buffer set by the caller. Bytes past outCap are not stored but still
// counted in outPos, so an overlong output fails the size check in main instead of writing past
// the buffer.
class BenchStream : public MemorySource, public UnpackedSink {
 public:
  uint8* out = nullptr;
  size_t outPos = 0, outCap = 0;
  void WriteUnpacked(const uint8* data, size_t n) override {
    if (outPos + n <= outCap) memcpy(out + outPos, data, n);
    outPos += n;
  }
};
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: lz_bench FILE [level]\n");
    return 2;
  }
  // Defaults to level 3; atoi gives 0 for a non-numeric argument.
  int level = argc > 2 ? atoi(argv[2]) : 3;
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 2;
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(f);

  std::vector<uint8_t> packed;
  // The reservation only avoids early regrowth; packed still grows past it if needed.
  packed.reserve(data.size() / 2);
  double t0 = Now();
  {
    LzEncoder enc(level);
    enc.EncodeFile(data.data(), data.size(), false, packed);
  }
  double t1 = Now();

  std::vector<uint8_t> out(data.size());
  BenchStream stream;
  double best = 1e9;
  for (int run = 0; run < 3; run++) {
    // Input and output are reset on each run, so the check after the loop sees the last run's
    // output.
    stream.SetInput(packed);
    stream.out = out.data();
    stream.outCap = out.size();
    stream.outPos = 0;
    Unpacker unpacker(&stream, &stream);
    unpacker.init();
    unpacker.setTargetSize(int64(data.size()));
    // Construction, init and setTargetSize happen before the start time is taken, so only unpack
    // is timed.
    double a = Now();
    unpacker.unpack(29, false);
    double b = Now();
    if (b - a < best) best = b - a;
  }
  // Passes only with exactly data.size() bytes that match the input.
  bool ok = stream.outPos == data.size() && memcmp(out.data(), data.data(), data.size()) == 0;
  double mb = double(data.size()) / 1e6;
  printf("size=%zu packed=%zu ratio=%.4f encode_mbs=%.1f decode_mbs=%.1f ok=%d\n", data.size(),
         packed.size(), double(packed.size()) / double(data.size()), mb / (t1 - t0), mb / best,
         ok ? 1 : 0);
  return ok ? 0 : 1;
}
