// Detection by content and the forward transforms. Every transformed block is checked by
// running the decoder's own routine on it, so a block is only ever sent when it comes back
// bit-exact.
#include "encode/filter_encoder.h"

#include <math.h>
#include <string.h>
#include <algorithm>
#include <new>

#include "codec/filter_memory.h"
#include "core/fault_point.h"

namespace {

constexpr size_t kChunk = 0x10000;          // unit of the x86 detection
constexpr uint32_t kCodeBlock = 0x30000;    // below the in-place limit of 0x3C000

// Calls with a near target (operand high byte 00 or FF) per chunk; code has one every few
// dozen bytes, other data about one in 32 KiB.
bool LooksLikeCode(const uint8_t* p, size_t n, bool* jumpsToo) {
  size_t calls = 0, jumps = 0;
  for (size_t i = 0; i + 5 <= n;) {
    uint8_t b = p[i];
    if ((b == 0xE8 || b == 0xE9) && (p[i + 4] == 0x00 || p[i + 4] == 0xFF)) {
      (b == 0xE8 ? calls : jumps)++;
      i += 5;
    } else {
      i++;
    }
  }
  *jumpsToo = jumps * 2 > calls;
  return calls * 256 >= n && calls >= 16;
}

void ForwardCalls(uint8_t* m, uint32_t n, uint32_t fileOffset, bool jumpsToo) {
  if (n >= 0x3C000 || n <= 4) return;
  for (uint32_t i = 0; i < n - 4;) {
    uint8_t b = m[i++];
    if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
    int64_t o = int64_t(i) + fileOffset;
    int64_t r = int32_t(loadLe32(m + i));
    int64_t a = r;
    if (r >= -o && r < 0x1000000 - o) a = r + o;
    else if (r >= 0x1000000 - o && r < 0x1000000) a = r - 0x1000000;
    storeLe32(m + i, uint32_t(a));
    i += 4;
  }
}

void ForwardDelta(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t c) {
  uint32_t s = 0;
  for (uint32_t k = 0; k < c && k < n; k++) {
    uint8_t prev = 0;
    for (uint32_t d = k; d < n; d += c) {
      out[s++] = uint8_t(prev - in[d]);
      prev = in[d];
    }
  }
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// The decoder's pixel predictor (left, upper, upper-left neighbours).
inline uint32_t PredictPixel(int32_t p, int32_t up, int32_t upLeft) {
  int32_t guess = p + up - upLeft;
  int32_t pa = Abs(guess - p), pb = Abs(guess - up), pc = Abs(guess - upLeft);
  if (pa <= pb && pa <= pc) return uint32_t(p);
  return uint32_t(pb <= pc ? up : upLeft);
}

// RGB: green goes off red and blue from byte `first` on, then each of the three byte
// planes is predicted from its neighbours in the rows of `width` bytes.
void ForwardRgb(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t width, uint32_t first) {
  std::vector<uint8_t> d(in, in + n);
  for (uint32_t i = first; i + 2 < n; i += 3) {
    d[i] = uint8_t(d[i] - d[i + 1]);
    d[i + 2] = uint8_t(d[i + 2] - d[i + 1]);
  }
  int64_t w = int64_t(width) - 3;
  uint32_t s = 0;
  for (uint32_t k = 0; k < 3; k++) {
    uint32_t p = 0;
    for (uint32_t i = k; i < n; i += 3) {
      int64_t u = int64_t(i) - w;
      uint32_t predicted = p;
      if (u >= 3) predicted = PredictPixel(int32_t(p), d[size_t(u)], d[size_t(u - 3)]);
      out[s++] = uint8_t(predicted - d[i]);
      p = d[i];
    }
  }
}

// The decoder's adaptive predictor, run on the wanted output to find its inputs.
void ForwardAudio(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t c) {
  uint32_t s = 0;
  for (uint32_t k = 0; k < c && k < n; k++) {
    uint32_t last = 0, count = 0;
    int32_t lastDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t e[7] = {};
    for (uint32_t i = k; i < n; i += c, count++) {
      d3 = d2;
      d2 = lastDelta - d1;
      d1 = lastDelta;
      uint32_t predicted =
          ((8 * last + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3)) >> 3) & 0xFF;
      uint32_t value = in[i];
      uint32_t x = (predicted - value) & 0xFF;
      out[s++] = uint8_t(x);
      lastDelta = int8_t(uint8_t(value - last));
      last = value;
      int32_t d = int32_t(int8_t(uint8_t(x))) * 8;
      int32_t cand[7] = {d, d - d1, d + d1, d - d2, d + d2, d - d3, d + d3};
      for (int j = 0; j < 7; j++) e[j] += uint32_t(Abs(cand[j]));
      if ((count & 31) == 0) {
        int best = 0;
        for (int j = 1; j < 7; j++)
          if (e[j] < e[best]) best = j;
        for (uint32_t& v : e) v = 0;
        if (best == 1 && k1 >= -16) k1--;
        if (best == 2 && k1 < 16) k1++;
        if (best == 3 && k2 >= -16) k2--;
        if (best == 4 && k2 < 16) k2++;
        if (best == 5 && k3 >= -16) k3--;
        if (best == 6 && k3 < 16) k3++;
      }
    }
  }
}

// Order-0 entropy in bits per byte of n bytes with these counts.
double Entropy(const uint32_t* count, size_t n) {
  if (n == 0) return 8;
  double bits = 0;
  for (int b = 0; b < 256; b++)
    if (count[b]) bits -= double(count[b]) * log2(double(count[b]) / double(n));
  return bits / double(n);
}
double Entropy(const uint8_t* p, size_t n) {
  uint32_t count[256] = {};
  for (size_t i = 0; i < n; i++) count[p[i]]++;
  return Entropy(count, n);
}
// The entropy of ForwardDelta's output over c channels, counted without making it (the
// output holds the same bytes in another order).
double DeltaEntropy(const uint8_t* p, size_t n, uint32_t c) {
  uint32_t count[256] = {};
  for (size_t i = 0; i < n && i < c; i++) count[uint8_t(-p[i])]++;
  for (size_t i = c; i < n; i++) count[uint8_t(p[i - c] - p[i])]++;
  return Entropy(count, n);
}

void Forward(const FilterBlock& b, const uint8_t* in, uint8_t* out) {
  switch (b.filter) {
    case kFilterCallTranslate:
    case kFilterCallJumpTranslate:
      memcpy(out, in, b.length);
      ForwardCalls(out, b.length, uint32_t(b.start), b.filter == kFilterCallJumpTranslate);
      break;
    case kFilterDeltaDecode: ForwardDelta(in, out, b.length, b.channels); break;
    case kFilterAudioPredict: ForwardAudio(in, out, b.length, b.channels); break;
    case kFilterRgbPredict: ForwardRgb(in, out, b.length, b.channels, b.register1); break;
    default: memcpy(out, in, b.length); break;
  }
}

// Delta or audio, when a sample of the file says it pays.
FilterBlock ChooseSampleFilter(const uint8_t* data, size_t size) {
  FilterBlock best;
  if (size < 0x8000) return best;
  // Up to three samples of 32 KiB spread over the file.
  std::vector<uint8_t> raw;
  for (int k = 0; k < 3; k++) {
    size_t at = size / 3 * size_t(k);
    size_t n = std::min<size_t>(0x8000, size - at);
    raw.insert(raw.end(), data + at, data + at + n);
  }
  double rawBits = Entropy(raw.data(), raw.size());
  double bestBits = rawBits * 0.85;  // a filter must save a clear margin
  std::vector<uint8_t> out(raw.size());
  // Delta also over the fields of fixed-size records (tables), audio over 1 to 4 channels.
  // The audio predictor starts as delta and adapts from there: it is tried only over the
  // channels where delta makes the sample smaller at all (packed data, where it never
  // does, is most of what comes here).
  double deltaBits[5] = {};
  for (StandardFilter f : {kFilterDeltaDecode, kFilterAudioPredict})
    for (uint32_t c : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 24u, 32u}) {
      if (f == kFilterAudioPredict && c > 4) break;
      if (f == kFilterAudioPredict && deltaBits[c] >= rawBits) continue;
      FilterBlock b;
      b.filter = f;
      b.channels = c;
      b.length = uint32_t(raw.size());
      double bits;
      if (f == kFilterDeltaDecode) {
        bits = DeltaEntropy(raw.data(), raw.size(), c);
        if (c <= 4) deltaBits[c] = bits;
      } else {
        Forward(b, raw.data(), out.data());
        bits = Entropy(out.data(), out.size());
      }
      if (bits < bestBits) {
        bestBits = bits;
        best = b;
      }
    }
  return best;
}

}  // namespace

std::vector<FilterBlock> PlanFilters(const uint8_t* data, size_t size, size_t* alikeFrom,
                                     uint64_t base, uint64_t fileSize) {
  if (alikeFrom) *alikeFrom = size;
  if (fileSize == 0) fileSize = base + size;
  std::vector<FilterBlock> plan;
  if (base == 0) {
    plan = PlanImageFilters(data, size, fileSize);
    if (!plan.empty()) return plan;
    plan = PlanCatalogFilters(data, size, fileSize);
    if (!plan.empty()) {
      if (alikeFrom) *alikeFrom = size_t(std::min<uint64_t>(size, plan.back().start + plan.back().length));
      return plan;
    }
  }
  size_t limit = base >= kMaxFilteredOffset ? 0 : size_t(std::min<uint64_t>(size, kMaxFilteredOffset - base));
  // x86 code, chunk by chunk; neighbouring code chunks form blocks of up to kCodeBlock.
  size_t codeChunks = 0;
  for (size_t at = 0; at < limit; at += kChunk) {
    size_t n = std::min(kChunk, limit - at);
    bool jumps = false;
    if (n < 64 || !LooksLikeCode(data + at, n, &jumps)) continue;
    codeChunks++;
    StandardFilter f = jumps ? kFilterCallJumpTranslate : kFilterCallTranslate;
    if (!plan.empty() && plan.back().start + plan.back().length == base + at &&
        plan.back().filter == f && plan.back().length + n <= kCodeBlock) {
      plan.back().length += uint32_t(n);
    } else {
      FilterBlock b;
      b.start = base + at;
      b.length = uint32_t(n);
      b.filter = f;
      plan.push_back(b);
    }
  }
  if (codeChunks > 0) return plan;

  FilterBlock sample = ChooseSampleFilter(data, limit);
  if (sample.filter == kFilterNone) return plan;
  uint32_t step = kCopyFilterBlock / sample.channels * sample.channels;
  for (size_t at = 0; at + 16 <= limit; at += step) {
    FilterBlock b = sample;
    b.start = base + at;
    b.length = uint32_t(std::min<size_t>(step, limit - at));
    plan.push_back(b);
  }
  return plan;
}

std::vector<uint8_t> ApplyFilters(std::vector<FilterBlock>& blocks, const uint8_t* data, size_t size,
                                  uint64_t base) {
  if (FaultHere(FaultKind::Alloc)) throw std::bad_alloc();
  std::vector<uint8_t> out(data, data + size);
  std::vector<uint8_t> memory(kFilterMemorySize + kFilterMemoryExtra);
  std::vector<FilterBlock> kept;
  for (const FilterBlock& b : blocks) {
    if (b.start < base || b.start - base + b.length > size) continue;
    const size_t at = size_t(b.start - base);
    Forward(b, data + at, memory.data());
    // The decoder's routine on the transformed block must give the data back.
    uint32_t regs[8] = {b.channels, b.register1, 0, kGlobalArea, b.length, 0, uint32_t(b.start), 0};
    memset(memory.data() + kGlobalArea, 0, kGlobalFixedSize);
    storeLe32(memory.data() + kGlobalArea + kGlobalBlockLength, b.length);
    std::vector<uint8_t> encoded(memory.begin(), memory.begin() + b.length);
    runStandardFilter(b.filter, memory.data(), regs);
    uint32_t address = loadLe32(memory.data() + kGlobalArea + kGlobalOutputAddress);
    if (address + b.length > kFilterMemorySize ||
        memcmp(memory.data() + address, data + at, b.length) != 0)
      continue;
    memcpy(out.data() + at, encoded.data(), b.length);
    kept.push_back(b);
  }
  blocks.swap(kept);
  return out;
}
