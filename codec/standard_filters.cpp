// The seven standard filters as native routines on the machine memory.
#include "codec/standard_filters.h"
#include <string.h>
#include "codec/filter_memory.h"
#include "core/zop_assert.h"

const StandardProgramId kStandardPrograms[7] = {
    {53, 0xAD576887u, kFilterCallTranslate},  {57, 0x3CD7E57Eu, kFilterCallJumpTranslate},
    {120, 0x3769893Fu, kFilterItaniumTranslate}, {29, 0x0E06077Du, kFilterDeltaDecode},
    {149, 0x1C2C5DC8u, kFilterRgbPredict},     {216, 0xBC85E701u, kFilterAudioPredict},
    {40, 0x46B9C560u, kFilterCaseEscape},
};

StandardFilter findStandardFilter(uint32 codeLength, uint32 crc) {
  for (const StandardProgramId& id : kStandardPrograms)
    if (id.codeLength == codeLength && id.crc == crc) return id.filter;
  return kFilterNone;
}

namespace {

// Blocks at or above these lengths are left alone: the in-place filters must stay below
// the global area, the others write a second copy behind the input.
constexpr uint32 kInPlaceLimit = 0x3C000;
constexpr uint32 kCopyLimit = 0x1E000;

uint8* globalField(uint8* memory, uint32 offset) { return memory + kGlobalArea + offset; }

void callTranslate(uint8* m, uint32 n, uint32 fileOffset, bool jumpsToo) {
  if (n >= kInPlaceLimit || n <= 4) return;
  // Opcodes are looked for at positions below n - 4, so every operand lies in the block.
  uint8* p = m;
  uint8* const end = m + (n - 4);
  for (;;) {
    if (jumpsToo) {
      // Eight bytes at a time until a word holds E8 or E9 (a zero byte after the XOR).
      while (end - p >= 8) {
        uint64 v;
        memcpy(&v, p, 8);
        uint64 x = (v ^ 0xE8E8E8E8E8E8E8E8ull) & 0xFEFEFEFEFEFEFEFEull;
        if ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) break;
        p += 8;
      }
      while (p < end && (*p & 0xFE) != 0xE8) p++;
      if (p >= end) return;
    } else {
      p = static_cast<uint8*>(memchr(p, 0xE8, size_t(end - p)));
      if (!p) return;
    }
    p++;
    ZOP_ASSERT(p + 4 <= m + n);
    uint32 o = uint32(p - m) + fileOffset;
    int32 a = int32(loadLe32(p));
    if (a < 0) {
      if (int32(uint32(a) + o) >= 0) storeLe32(p, uint32(a) + 0x1000000u);
    } else if (a < 0x1000000) {
      storeLe32(p, uint32(a) - o);
    }
    p += 4;  // the operand is never examined as an opcode
    if (p >= end) return;
  }
}

// A field of a 16-byte bundle: the little-endian word at byte q / 8, shifted by q mod 8.
uint32 bundleField(const uint8* bundle, uint32 q, uint32 width) {
  return (loadLe32(bundle + q / 8) >> (q % 8)) & ((1u << width) - 1);
}
void setBundleField(uint8* bundle, uint32 q, uint32 width, uint32 value) {
  uint32 mask = ((1u << width) - 1) << (q % 8);
  uint32 word = loadLe32(bundle + q / 8);
  storeLe32(bundle + q / 8, (word & ~mask) | ((value << (q % 8)) & mask));
}

void itaniumTranslate(uint8* m, uint32 n, uint32 fileOffset) {
  static const uint8 kTemplateMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n >= kInPlaceLimit || n <= 21) return;
  uint32 f = fileOffset >> 4;
  for (uint32 i = 0; i < n - 21; i += 16, f++) {
    uint8* bundle = m + i;
    int32 t = int32(bundle[0] & 0x1F) - 16;
    uint32 mask = t >= 0 ? kTemplateMasks[t] : 0;
    for (uint32 slot = 0; slot < 3; slot++) {
      if (!(mask & (1u << slot))) continue;
      uint32 p = 41 * slot + 5;
      if (bundleField(bundle, p + 37, 4) != 5) continue;
      uint32 a = bundleField(bundle, p + 13, 20);
      setBundleField(bundle, p + 13, 20, (a - f) & 0xFFFFF);
    }
  }
}

// Channels beyond the block length receive no bytes, so they are not visited.
uint32 channelCount(uint32 reg, uint32 n) {
  int32 c = int32(reg);
  if (c <= 0) return 0;
  return uint32(c) < n ? uint32(c) : n;
}

void deltaDecode(uint8* m, uint32 n, uint32 channelsReg) {
  storeLe32(globalField(m, kGlobalOutputAddress), n);
  if (n >= kCopyLimit) return;
  uint32 c = channelCount(channelsReg, n);
  uint32 s = 0;
  for (uint32 k = 0; k < c; k++) {
    uint8 p = 0;
    for (uint32 d = n + k; d < 2 * n; d += c) {
      p = uint8(p - m[s++]);
      m[d] = p;
    }
  }
}

inline int32 absolute(int32 v) { return v < 0 ? -v : v; }

// The prediction from the left (p), upper (up) and upper-left (upLeft) neighbours.
inline uint32 predictPixel(int32 p, int32 up, int32 upLeft) {
  int32 guess = p + up - upLeft;
  int32 pa = absolute(guess - p), pb = absolute(guess - up), pc = absolute(guess - upLeft);
  // Selects rather than branches: on noisy pixels the choice is unpredictable.
  int32 other = pb <= pc ? up : upLeft;
  return uint32(((pa <= pb) & (pa <= pc)) ? p : other);
}

void rgbPredict(uint8* m, uint32 n, uint32 widthReg, uint32 offsetReg) {
  storeLe32(globalField(m, kGlobalOutputAddress), n);
  if (n >= kCopyLimit) return;
  const int64 w = int64(int32(widthReg)) - 3;
  uint8* dst = m + n;
  // The upper neighbours are read only from u >= 3, so never before the destination; they
  // stay inside the memory unless the width is below 3 and the block long.
  const bool inside = int64(n) + int64(n) - 1 - w < int64(kFilterMemorySize);
  auto at = [&](int64 u) -> int32 {
    int64 a = int64(n) + u;
    return a < int64(kFilterMemorySize) ? m[a] : 0;
  };
  uint32 s = 0;
  for (uint32 k = 0; k < 3; k++) {
    uint32 p = 0;
    for (uint32 i = k; i < n; i += 3) {
      int64 u = int64(i) - w;
      uint32 predicted = p;
      if (u >= 3) {
        ZOP_ASSERT(!inside || int64(n) + u < int64(kFilterMemorySize));
        predicted = inside ? predictPixel(int32(p), dst[u], dst[u - 3])
                           : predictPixel(int32(p), at(u), at(u - 3));
      }
      p = (predicted - m[s++]) & 0xFF;
      dst[i] = uint8(p);
    }
  }
  // Green is added back to red and blue from byte r on; positions outside the memory are
  // skipped (the first one inside keeps the step of 3 from r).
  int64 r = int32(offsetReg);
  int64 last = int64(n) - 2;
  if (r < -int64(n)) r += ((-int64(n) - r + 2) / 3) * 3;
  for (int64 i = r; i < last; i += 3) {
    int64 a = int64(n) + i;
    if (a < 0 || a + 2 >= int64(kFilterMemorySize)) continue;
    uint8 g = m[a + 1];
    m[a] = uint8(m[a] + g);
    m[a + 2] = uint8(m[a + 2] + g);
  }
}

void audioPredict(uint8* m, uint32 n, uint32 channelsReg) {
  storeLe32(globalField(m, kGlobalOutputAddress), n);
  if (n >= kCopyLimit) return;
  uint32 c = channelCount(channelsReg, n);
  uint32 s = 0;
  for (uint32 k = 0; k < c; k++) {
    uint32 last = 0;
    int32 lastDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32 e[7] = {};
    uint32 count = 0;
    for (uint32 i = k; i < n; i += c, count++) {
      d3 = d2;
      d2 = lastDelta - d1;
      d1 = lastDelta;
      uint32 predicted = ((8 * last + uint32(k1 * d1) + uint32(k2 * d2) + uint32(k3 * d3)) >> 3) & 0xFF;
      uint32 x = m[s++];
      uint32 value = predicted - x;
      m[n + i] = uint8(value);
      lastDelta = int32(int8_t(uint8(value - last)));
      last = value & 0xFF;
      int32 d = int32(int8_t(uint8(x))) * 8;
      e[0] += uint32(absolute(d));
      e[1] += uint32(absolute(d - d1));
      e[2] += uint32(absolute(d + d1));
      e[3] += uint32(absolute(d - d2));
      e[4] += uint32(absolute(d + d2));
      e[5] += uint32(absolute(d - d3));
      e[6] += uint32(absolute(d + d3));
      if ((count & 31) == 0) {
        uint32 best = 0;
        for (uint32 j = 1; j < 7; j++)
          if (e[j] < e[best]) best = j;
        for (uint32 j = 0; j < 7; j++) e[j] = 0;
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
    }
  }
}

void caseEscape(uint8* m, uint32 n) {
  if (n >= kCopyLimit) return;
  uint32 s = 0, d = n;
  while (s < n) {
    uint8 b = m[s++];
    if (b == 2) {
      b = m[s++];
      if (b != 2) b = uint8(b - 32);
    }
    m[d++] = b;
  }
  storeLe32(globalField(m, kGlobalBlockLength), d - n);
  storeLe32(globalField(m, kGlobalOutputAddress), n);
}

}  // namespace

void runStandardFilter(StandardFilter filter, uint8* memory, const uint32* r) {
  const uint32 n = r[4];
  switch (filter) {
    case kFilterCallTranslate: callTranslate(memory, n, r[6], false); break;
    case kFilterCallJumpTranslate: callTranslate(memory, n, r[6], true); break;
    case kFilterItaniumTranslate: itaniumTranslate(memory, n, r[6]); break;
    case kFilterRgbPredict: rgbPredict(memory, n, r[0], r[1]); break;
    case kFilterAudioPredict: audioPredict(memory, n, r[0]); break;
    case kFilterDeltaDecode: deltaDecode(memory, n, r[0]); break;
    case kFilterCaseEscape: caseEscape(memory, n); break;
    default: break;
  }
}
