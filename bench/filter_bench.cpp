// Filter benchmark: MB/s of each native standard filter and of memcpy on the same blocks,
// instructions per second of the interpreter on a byte loop, and the time to decode a file
// packed with filters against the same file packed without them.
// Usage: filter_bench [FILE]   (FILE: executables to pack; default: this program)
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "encode/filter_encoder.h"
#include "encode/filter_programs.h"
#include "encode/lz_encoder.h"
#include "encode/lz_bit_writer.h"
#include "encode/filter_record_writer.h"
#include "unpack/filter_machine.h"
#include "tests/support/memory_source.h"
#include "unpack/unpack_io.h"
#include "unpack/unpacker.h"

namespace {

// Seconds on the steady clock. The epoch is unspecified, so only the difference between two calls
// is used.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Serves the packed input through MemorySource and counts the decoded bytes without storing them.
class BenchStream : public MemorySource, public UnpackedSink {
 public:
  size_t written = 0;
  // The term data[0] & 0 is always 0, so written grows by exactly n. data[0] is read only when n
  // is nonzero.
  void WriteUnpacked(const uint8* data, size_t n) override { written += n + (n ? data[0] & 0 : 0); }
};

// Runs a standard program on one block repeatedly; MB/s of block data.
double FilterSpeed(FilterMachine& m, StandardFilter f, const std::vector<uint8_t>& block, uint32_t r0) {
  const std::vector<uint8_t>& code = StandardProgramCode(f);
  FilterProgram program;
  // The program is prepared once, outside the timed loop, so only execution is measured.
  FilterMachine::prepare(code.data(), uint32_t(code.size()), program);
  uint8_t global[64] = {};
  uint32_t n = uint32_t(block.size());
  storeLe32(global + kGlobalBlockLength, n);
  // Register values: r0 is the caller's value, r3 is kGlobalArea and r4 is the block length. The
  // global area's fixed part has only its block-length field set.
  FilterRunInput in{{r0, 0, 0, kGlobalArea, n, 0, 0}, global, 64, nullptr, 0};
  int rounds = 0;
  double t0 = Now(), t1;
  do {
    // The block is reloaded into machine memory on every round, so each run starts from the same
    // input. This copy is timed together with the filter.
    m.setMemory(0, block.data(), n);
    uint32_t a, s;
    m.execute(program, in, &a, &s);
    rounds++;
    t1 = Now();
  } while (t1 - t0 < 0.5);
  // For example, a 0x1D000-byte block (118784 bytes) run 1000 times in 0.5 s gives 118784 * 1000 /
  // 0.5 / 1e6, about 237.6 MB/s.
  return double(n) * rounds / (t1 - t0) / 1e6;
}

// Uses the same 0.5-second loop as FilterSpeed, so the two rates compare directly.
double MemcpySpeed(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> dst(block.size());
  int rounds = 0;
  double t0 = Now(), t1;
  do {
    memcpy(dst.data(), block.data(), block.size());
    rounds++;
    t1 = Now();
  } while (t1 - t0 < 0.5);
  // Reading one byte of dst through a volatile keeps the copies from being dropped as unused.
  // rounds % size keeps the index in range.
  volatile uint8_t keep = dst[rounds % dst.size()];
  (void)keep;
  return double(block.size()) * rounds / (t1 - t0) / 1e6;
}

// A byte loop in byte code: add 1 to every byte of the block (4 instructions a byte).
std::vector<uint8_t> ByteLoop() {
  std::vector<uint8_t> body;
  LzBitWriter w(body);
  w.Put(0, 1);                                   // no static data
  w.Put(0, 4); w.Put(0, 1); w.Put(8 | 1, 4); w.Put(0, 2); PutFilterNumber(w, 0);  // mov r1, 0
  w.Put(6, 4); w.Put(1, 1); w.Put(0x10 | 1, 6);  // 1: inc byte [r1]
  w.Put(6, 4); w.Put(0, 1); w.Put(8 | 1, 4);     // 2: inc r1
  w.Put(1, 4); w.Put(0, 1); w.Put(8 | 1, 4); w.Put(8 | 4, 4);  // 3: cmp r1, r4
  w.Put(15 + 24, 6); w.Put(0, 2); PutFilterNumber(w, 1 + 256);  // 4: jb 1
  w.AlignToByte();
  // The code is one leading byte that ends as the XOR of every body byte, followed by the body.
  std::vector<uint8_t> code(1, 0);
  for (uint8_t b : body) {
    code.push_back(b);
    code[0] ^= b;
  }
  return code;
}

// Returns the best of three decodes of the same stream. One Unpacker is initialised once and
// reused; SetInput rewinds the input before each run.
double DecodeSeconds(const std::vector<uint8_t>& packed, size_t size) {
  BenchStream s;
  Unpacker u(&s, &s);
  u.init();
  double best = 1e9;
  for (int k = 0; k < 3; k++) {
    s.SetInput(packed);
    s.written = 0;
    double t0 = Now();
    u.setTargetSize(int64(size));
    u.unpack(29, false);
    double t = Now() - t0;
    // A wrong output length is only reported; its time still counts.
    if (s.written != size) fprintf(stderr, "decode gave %zu of %zu bytes\n", s.written, size);
    if (t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  FilterMachine m;
  // Machine memory must be allocated before any execute.
  m.allocate();
  std::mt19937 rng(1);
  std::vector<uint8_t> block(0x1D000);
  // The fixed seed makes the noise identical on every run. Every 13th byte is 0xE8.
  for (size_t i = 0; i < block.size(); i++) block[i] = (i % 13 == 0) ? 0xE8 : uint8_t(rng());

  // Every filter rate below is printed as a fraction of this memcpy rate.
  double copy = MemcpySpeed(block);
  printf("memcpy                  %8.0f MB/s\n", copy);
  struct {
    const char* name;
    StandardFilter f;
    uint32_t r0;
  } filters[] = {{"CallTranslate", kFilterCallTranslate, 0},
                 {"CallJumpTranslate", kFilterCallJumpTranslate, 0},
                 {"ItaniumTranslate", kFilterItaniumTranslate, 0},
                 {"RgbPredict", kFilterRgbPredict, 3 * 640},
                 {"AudioPredict", kFilterAudioPredict, 4},
                 {"DeltaDecode", kFilterDeltaDecode, 4},
                 {"CaseEscape", kFilterCaseEscape, 0}};
  // The x86 filters run on the start of the packed file (code), the others on noise.
  const char* path = argc > 1 ? argv[1] : argv[0];
  FILE* file = fopen(path, "rb");
  if (!file) return 2;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + got);
  fclose(file);
  // Takes at most block.size() bytes from the start of the file; a shorter file gives a shorter
  // block.
  std::vector<uint8_t> code(data.begin(), data.begin() + std::min(data.size(), block.size()));
  for (auto& f : filters) {
    // Only the two call translators get file bytes; every other filter, ItaniumTranslate included,
    // runs on the noise block.
    bool x86 = f.f == kFilterCallTranslate || f.f == kFilterCallJumpTranslate;
    double mbs = FilterSpeed(m, f.f, x86 ? code : block, f.r0);
    printf("%-22s  %8.0f MB/s  (%.3f of memcpy)\n", f.name, mbs, mbs / copy);
  }

  std::vector<uint8_t> loopCode = ByteLoop();
  FilterProgram loop;
  FilterMachine::prepare(loopCode.data(), uint32_t(loopCode.size()), loop);
  uint32_t n = 0x3B000;
  uint8_t global[64] = {};
  storeLe32(global + kGlobalBlockLength, n);
  FilterRunInput in{{0, 0, 0, kGlobalArea, n, 0, 0}, global, 64, nullptr, 0};
  double t0 = Now();
  int runs = 0;
  // The clock is checked between runs, so the last run may end past one second; the elapsed time
  // is read again below.
  while (Now() - t0 < 1.0) {
    uint32_t a, s;
    m.execute(loop, in, &a, &s);
    runs++;
  }
  // Each run counts 4 instructions per byte plus 2. For n = 0x3B000 (241664) that is 966658
  // instructions a run.
  double ips = double(runs) * (4.0 * n + 2) / (Now() - t0);
  printf("interpreter byte loop   %8.1f million instructions/s\n", ips / 1e6);

  // The filters are planned and applied on the raw file. The plan is then passed to the encoder
  // with the filtered bytes, while the second stream packs the raw bytes at the same level.
  std::vector<FilterBlock> plan = PlanFilters(data.data(), data.size());
  std::vector<uint8_t> filtered = ApplyFilters(plan, data.data(), data.size());
  std::vector<uint8_t> withF, withoutF;
  LzEncoder(3).EncodeFile(filtered.data(), filtered.size(), false, withF, plan);
  LzEncoder(3).EncodeFile(data.data(), data.size(), false, withoutF);
  // Both decodes are checked against data.size() output bytes.
  double tf = DecodeSeconds(withF, data.size());
  double tp = DecodeSeconds(withoutF, data.size());
  printf("decode %s (%zu bytes, %zu filter blocks): %zu packed with filters, %zu without\n",
         path, data.size(), plan.size(), withF.size(), withoutF.size());
  // A ratio above 1 means the stream with filters takes longer to decode.
  printf("decode time with filters / without: %.3f  (%.0f vs %.0f MB/s)\n", tf / tp,
         double(data.size()) / tf / 1e6, double(data.size()) / tp / 1e6);
  return 0;
}
