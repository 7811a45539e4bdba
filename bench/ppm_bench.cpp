// In-process PPM decoding speed on text: the whole Unpacker (window, escape protocol,
// output) against the bare model with its range decoder over the same stream, so that the
// cost of the Unpacker around the model shows. bench/ppm_bench.sh compares with xz.
// Usage: ppm_bench [FILE] [ORDER] [MB]   (default: 8 MiB of /usr/include headers, 6, 16)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encode/ppm_encoder.h"
#include "codec/ppm_model.h"
#include "unpack/ppm_range_decoder.h"
#include "tests/support/memory_source.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Memory : MemorySource, UnpackedSink {
  size_t out = 0;
  void WriteUnpacked(const uint8* data, size_t size) override { out += size; }
};

struct Bytes {  // over a buffer padded at its end
  const uint8_t* p;
  uint32 readByte() { return *p++; }
  bool peek4(uint32& v) const {
    memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    return true;
  }
  void skip(uint32 n) { p += n; }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> text;
  const char* path = argc > 1 ? argv[1] : nullptr;
  FILE* f = path ? fopen(path, "rb") : popen("cat /usr/include/*.h /usr/include/*/*.h 2>/dev/null", "r");
  if (!f) return 1;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (8u << 20)) text.insert(text.end(), buf, buf + n);
  if (path) fclose(f); else pclose(f);
  uint32_t order = argc > 2 ? uint32_t(atoi(argv[2])) : 6;
  uint32_t mb = argc > 3 ? uint32_t(atoi(argv[3])) : 16;

  std::vector<uint8_t> packed;
  PpmEncoder enc;
  enc.BeginBlock(true, order, mb, 0xFF, packed);
  double t0 = Now();
  enc.Encode(text.data(), text.size());
  enc.EndFile();
  double encodeTime = Now() - t0;

  // Each decoder runs twice, the faster run counts (the first one also pays for fresh pages).
  Memory io;
  double unpackTime = 1e9;
  for (int run = 0; run < 2; run++) {
    io.SetInput(packed);
    io.out = 0;
    Unpacker unpacker(&io, &io);
    unpacker.init();
    unpacker.setTargetSize(int64(text.size()));
    t0 = Now();
    unpacker.unpack(29, false);
    unpackTime = std::min(unpackTime, Now() - t0);
  }

  // The bare model over the same range-coded bytes (after the 3-byte header).
  std::vector<uint8_t> padded(packed.begin() + 3, packed.end());
  padded.resize(padded.size() + 64);
  double modelTime = 1e9;
  for (int run = 0; run < 2; run++) {
    PpmModel* model = new PpmModel();
    model->start(PpmEncoder::ValidOrder(order), mb);
    PpmRangeDecoder<Bytes> coder;
    coder.source.p = padded.data();
    coder.init();
    t0 = Now();
    // Escape 0xFF: then 1 is the byte itself, 5 and a length a run (the encoder writes no
    // other sequence inside a file).
    for (size_t out = 0; out < text.size();) {
      int c = model->decodeSymbol(coder);
      if (c < 0) break;
      if (c != 0xFF) {
        out++;
        continue;
      }
      int code = model->decodeSymbol(coder);
      if (code == 1) {
        out++;
      } else if (code == 5) {
        out += size_t(model->decodeSymbol(coder)) + 4;
      } else {
        break;
      }
    }
    modelTime = std::min(modelTime, Now() - t0);
    delete model;
  }

  double mib = double(text.size()) / (1 << 20);
  printf("%.1f MiB text, order %u, %u MB: packed %zu bytes (%.3f bpc)\n", mib, order, mb,
         packed.size(), 8.0 * double(packed.size()) / double(text.size()));
  printf("encode %.1f MiB/s; decode: Unpacker %.1f MiB/s (output %s), bare model %.1f MiB/s, "
         "Unpacker/model time %.3f\n",
         mib / encodeTime, mib / unpackTime, io.out == text.size() ? "ok" : "WRONG",
         mib / modelTime, unpackTime / modelTime);
  return io.out == text.size() ? 0 : 1;
}
