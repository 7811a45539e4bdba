// CRC-32 speed: our CrcUpdate (fast path and tables only) against zlib's crc32 on the same
// 256 MiB buffer in one run. Prints MB/s of each and the ratio ours/zlib.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

#include "fsys/crc32.h"

namespace {

constexpr size_t kSize = 256u << 20;
constexpr int kRounds = 5;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Best of kRounds, in MB/s (10^6 bytes per second).
template <typename F>
double Measure(F run, uint32* result) {
  double best = 1e30;
  for (int i = 0; i < kRounds; i++) {
    double start = Now();
    *result = run();
    double took = Now() - start;
    if (took < best) best = took;
  }
  return kSize / best / 1e6;
}

}  // namespace

int main() {
  uint8* data = static_cast<uint8*>(malloc(kSize));
  if (data == nullptr) return 1;
  uint32 x = 0x9E3779B9;
  for (size_t i = 0; i < kSize; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = (uint8)x;
  }

  uint32 ours = 0, tables = 0, zlib = 0;
  SetCrcFastPathForTest(true);
  double oursRate = Measure([&] { return ~CrcUpdate(0xFFFFFFFF, data, kSize); }, &ours);
  SetCrcFastPathForTest(false);
  double tablesRate = Measure([&] { return ~CrcUpdate(0xFFFFFFFF, data, kSize); }, &tables);
  SetCrcFastPathForTest(true);
  double zlibRate = Measure(
      [&] {
        uLong crc = crc32(0L, Z_NULL, 0);
        // zlib takes at most 4 GiB a call; the buffer is smaller.
        return (uint32)crc32(crc, data, (uInt)kSize);
      },
      &zlib);

  printf("crc32 over %zu MiB, best of %d\n", kSize >> 20, kRounds);
  printf("  ours (fast path)   %9.1f MB/s  crc %08x\n", oursRate, ours);
  printf("  ours (tables only) %9.1f MB/s  crc %08x\n", tablesRate, tables);
  printf("  zlib crc32         %9.1f MB/s  crc %08x\n", zlibRate, zlib);
  printf("ratio ours/zlib: %.2f (tables only: %.2f)\n", oursRate / zlibRate, tablesRate / zlibRate);
  free(data);
  if (ours != zlib || tables != zlib) {
    printf("MISMATCH\n");
    return 1;
  }
  return 0;
}
