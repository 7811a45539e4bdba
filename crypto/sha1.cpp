// SHA-1 block transform (portable and with the CPU's SHA instructions), update and
// finish. The portable transform keeps its message schedule in a rolling window of 16
// words; the in-place variant writes that window back into the caller's block.
#include "crypto/sha1.h"
#include "core/bytes.h"

#include <string.h>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
// Set only for GCC-style compilers on x86; it gates the cpuid and intrinsic headers and every
// hardware path below.
#define ZOP_SHA_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// n must be 1..31, since n = 0 would shift by 32, which is undefined; the rounds use only 1, 5 and
// 30.
inline uint32 Rol(uint32 x, int n) { return (x << n) | (x >> (32 - n)); }

// Rounds on the rolling schedule window W (W[t & 15] holds W[t]).
#define ZOP_W0(i) (W[i] = loadBe32(block + 4 * (i)))
// W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]); in a 16-word window, t+13, t+8 and t+2 modulo
// 16 are t-3, t-8 and t-14. The slot of W[t-16] is overwritten: for t = 16 it reads slots 13, 8, 2
// and 0, and W[16] goes to slot 0.
#define ZOP_W(i) \
  (W[(i) & 15] = Rol(W[((i) + 13) & 15] ^ W[((i) + 8) & 15] ^ W[((i) + 2) & 15] ^ W[(i) & 15], 1))
// Each round adds into e and rotates b; the calls rotate the roles of a..e rather than moving
// values. (b & (c ^ d)) ^ d picks c where b has a 1 and d elsewhere.
#define ZOP_R0(a, b, c, d, e, i) \
  e += ((b & (c ^ d)) ^ d) + ZOP_W0(i) + 0x5A827999u + Rol(a, 5); b = Rol(b, 30);
#define ZOP_R1(a, b, c, d, e, i) \
  e += ((b & (c ^ d)) ^ d) + ZOP_W(i) + 0x5A827999u + Rol(a, 5); b = Rol(b, 30);
#define ZOP_R2(a, b, c, d, e, i) \
  e += (b ^ c ^ d) + ZOP_W(i) + 0x6ED9EBA1u + Rol(a, 5); b = Rol(b, 30);
// Majority of b, c and d: a bit is set when at least two of the three have it.
#define ZOP_R3(a, b, c, d, e, i) \
  e += (((b | c) & d) | (b & c)) + ZOP_W(i) + 0x8F1BBCDCu + Rol(a, 5); b = Rol(b, 30);
#define ZOP_R4(a, b, c, d, e, i) \
  e += (b ^ c ^ d) + ZOP_W(i) + 0xCA62C1D6u + Rol(a, 5); b = Rol(b, 30);

// Transforms one block; when scheduleOut is set, the final window (W[64..79]) is stored
// there as little-endian words.
inline void TransformBlock(uint32* state, const uint8* block, uint8* scheduleOut) {
  uint32 W[16];
  uint32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  // The argument order shifts by one each round and repeats every five; 80 rounds is a multiple of
  // five, so a..e end in their starting roles for the additions below.
  ZOP_R0(a, b, c, d, e, 0) ZOP_R0(e, a, b, c, d, 1) ZOP_R0(d, e, a, b, c, 2)
  ZOP_R0(c, d, e, a, b, 3) ZOP_R0(b, c, d, e, a, 4) ZOP_R0(a, b, c, d, e, 5)
  ZOP_R0(e, a, b, c, d, 6) ZOP_R0(d, e, a, b, c, 7) ZOP_R0(c, d, e, a, b, 8)
  ZOP_R0(b, c, d, e, a, 9) ZOP_R0(a, b, c, d, e, 10) ZOP_R0(e, a, b, c, d, 11)
  ZOP_R0(d, e, a, b, c, 12) ZOP_R0(c, d, e, a, b, 13) ZOP_R0(b, c, d, e, a, 14)
  ZOP_R0(a, b, c, d, e, 15) ZOP_R1(e, a, b, c, d, 16) ZOP_R1(d, e, a, b, c, 17)
  ZOP_R1(c, d, e, a, b, 18) ZOP_R1(b, c, d, e, a, 19)
  ZOP_R2(a, b, c, d, e, 20) ZOP_R2(e, a, b, c, d, 21) ZOP_R2(d, e, a, b, c, 22)
  ZOP_R2(c, d, e, a, b, 23) ZOP_R2(b, c, d, e, a, 24) ZOP_R2(a, b, c, d, e, 25)
  ZOP_R2(e, a, b, c, d, 26) ZOP_R2(d, e, a, b, c, 27) ZOP_R2(c, d, e, a, b, 28)
  ZOP_R2(b, c, d, e, a, 29) ZOP_R2(a, b, c, d, e, 30) ZOP_R2(e, a, b, c, d, 31)
  ZOP_R2(d, e, a, b, c, 32) ZOP_R2(c, d, e, a, b, 33) ZOP_R2(b, c, d, e, a, 34)
  ZOP_R2(a, b, c, d, e, 35) ZOP_R2(e, a, b, c, d, 36) ZOP_R2(d, e, a, b, c, 37)
  ZOP_R2(c, d, e, a, b, 38) ZOP_R2(b, c, d, e, a, 39)
  ZOP_R3(a, b, c, d, e, 40) ZOP_R3(e, a, b, c, d, 41) ZOP_R3(d, e, a, b, c, 42)
  ZOP_R3(c, d, e, a, b, 43) ZOP_R3(b, c, d, e, a, 44) ZOP_R3(a, b, c, d, e, 45)
  ZOP_R3(e, a, b, c, d, 46) ZOP_R3(d, e, a, b, c, 47) ZOP_R3(c, d, e, a, b, 48)
  ZOP_R3(b, c, d, e, a, 49) ZOP_R3(a, b, c, d, e, 50) ZOP_R3(e, a, b, c, d, 51)
  ZOP_R3(d, e, a, b, c, 52) ZOP_R3(c, d, e, a, b, 53) ZOP_R3(b, c, d, e, a, 54)
  ZOP_R3(a, b, c, d, e, 55) ZOP_R3(e, a, b, c, d, 56) ZOP_R3(d, e, a, b, c, 57)
  ZOP_R3(c, d, e, a, b, 58) ZOP_R3(b, c, d, e, a, 59)
  ZOP_R4(a, b, c, d, e, 60) ZOP_R4(e, a, b, c, d, 61) ZOP_R4(d, e, a, b, c, 62)
  ZOP_R4(c, d, e, a, b, 63) ZOP_R4(b, c, d, e, a, 64) ZOP_R4(a, b, c, d, e, 65)
  ZOP_R4(e, a, b, c, d, 66) ZOP_R4(d, e, a, b, c, 67) ZOP_R4(c, d, e, a, b, 68)
  ZOP_R4(b, c, d, e, a, 69) ZOP_R4(a, b, c, d, e, 70) ZOP_R4(e, a, b, c, d, 71)
  ZOP_R4(d, e, a, b, c, 72) ZOP_R4(c, d, e, a, b, 73) ZOP_R4(b, c, d, e, a, 74)
  ZOP_R4(a, b, c, d, e, 75) ZOP_R4(e, a, b, c, d, 76) ZOP_R4(d, e, a, b, c, 77)
  ZOP_R4(c, d, e, a, b, 78) ZOP_R4(b, c, d, e, a, 79)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // After round 79, slot k holds W[64 + k] because 64 is a multiple of 16. When scheduleOut is the
  // block itself, the message words are read only in rounds 0-15, long before these stores.
  if (scheduleOut) {
    for (int k = 0; k < 16; k++) storeLe32(scheduleOut + 4 * k, W[k]);
  }
}

#undef ZOP_W0
#undef ZOP_W
#undef ZOP_R0
#undef ZOP_R1
#undef ZOP_R2
#undef ZOP_R3
#undef ZOP_R4

void TransformPortable(uint32* state, const uint8* data, size_t blocks) {
  for (; blocks > 0; blocks--, data += 64) TransformBlock(state, data, nullptr);
}

#ifdef ZOP_SHA_X86
// Four rounds per step on the SHA extensions; MSG0..MSG3 rotate through the schedule.
#define ZOP_SHA_STEP(EA, EB, M0, M1, M2, M3, F) \
  EA = _mm_sha1nexte_epu32(EA, M0);             \
  EB = abcd;                                    \
  M1 = _mm_sha1msg2_epu32(M1, M0);              \
  abcd = _mm_sha1rnds4_epu32(abcd, EA, F);      \
  M3 = _mm_sha1msg1_epu32(M3, M0);              \
  M2 = _mm_xor_si128(M2, M0);

// Transforms blocks; with scheduleOut (one block only) the schedule words W[64..79] are
// stored there as the portable in-place transform stores them.
__attribute__((target("sha,sse4.1,ssse3"))) inline void ShaExtBlocks(uint32* state,
                                                                     const uint8* data,
                                                                     size_t blocks,
                                                                     uint8* scheduleOut) {
  // Reverses all 16 bytes of each load, which turns the big-endian message words into integers and
  // puts the first word in the top lane, where the SHA instructions expect it.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // The 0x1B shuffle reverses the four words, so A sits in the top lane.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
  // E goes in the top lane; the other lanes stay zero.
  __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
  for (; blocks > 0; blocks--, data += 64) {
    // Kept for the feed-forward addition at the end of the block.
    const __m128i abcdSave = abcd, eSave = e0;
    __m128i e1;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 0)), mask);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16)), mask);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 32)), mask);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 48)), mask);
    // Rounds 0-15. Step g (rounds 4g to 4g+3) finishes the words of step g+1, adds the
    // words of step g to those of step g+2 and starts those of step g+3.
    e0 = _mm_add_epi32(e0, m0);
    // The first group's E is the state's E added straight to the words. Each later group's E comes
    // from sha1nexte, which rotates the A saved before the previous group by 30 and adds the
    // words.
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    e1 = _mm_sha1nexte_epu32(e1, m1);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m0 = _mm_sha1msg1_epu32(m0, m1);
    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    m1 = _mm_sha1msg1_epu32(m1, m2);
    m0 = _mm_xor_si128(m0, m2);
    // The last argument selects the round function: 0, 1, 2 and 3 each cover five steps of four
    // rounds, that is rounds 0-19, 20-39, 40-59 and 60-79.
    ZOP_SHA_STEP(e1, e0, m3, m0, m1, m2, 0)
    // Rounds 16-67.
    ZOP_SHA_STEP(e0, e1, m0, m1, m2, m3, 0)
    ZOP_SHA_STEP(e1, e0, m1, m2, m3, m0, 1)
    ZOP_SHA_STEP(e0, e1, m2, m3, m0, m1, 1)
    ZOP_SHA_STEP(e1, e0, m3, m0, m1, m2, 1)
    ZOP_SHA_STEP(e0, e1, m0, m1, m2, m3, 1)
    ZOP_SHA_STEP(e1, e0, m1, m2, m3, m0, 1)
    ZOP_SHA_STEP(e0, e1, m2, m3, m0, m1, 2)
    ZOP_SHA_STEP(e1, e0, m3, m0, m1, m2, 2)
    ZOP_SHA_STEP(e0, e1, m0, m1, m2, m3, 2)
    ZOP_SHA_STEP(e1, e0, m1, m2, m3, m0, 2)
    ZOP_SHA_STEP(e0, e1, m2, m3, m0, m1, 2)
    ZOP_SHA_STEP(e1, e0, m3, m0, m1, m2, 3)
    ZOP_SHA_STEP(e0, e1, m0, m1, m2, m3, 3)
    // Rounds 68-79: no words beyond W[79] are started, so m0..m3 end as W[64..79].
    e1 = _mm_sha1nexte_epu32(e1, m1);
    // The three final steps, written out because no msg1 or xor starts words after W[79].
    e0 = abcd;
    m2 = _mm_sha1msg2_epu32(m2, m1);
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    m3 = _mm_xor_si128(m3, m1);
    e0 = _mm_sha1nexte_epu32(e0, m2);
    e1 = abcd;
    m3 = _mm_sha1msg2_epu32(m3, m2);
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
    e1 = _mm_sha1nexte_epu32(e1, m3);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    // Feed-forward for E: the final A, rotated by sha1nexte, plus the E saved at the block's
    // start.
    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
    if (scheduleOut) {
      // Lanes hold the words in reverse order; words go out as little-endian values.
      _mm_storeu_si128((__m128i*)(scheduleOut + 0), _mm_shuffle_epi32(m0, 0x1B));
      _mm_storeu_si128((__m128i*)(scheduleOut + 16), _mm_shuffle_epi32(m1, 0x1B));
      _mm_storeu_si128((__m128i*)(scheduleOut + 32), _mm_shuffle_epi32(m2, 0x1B));
      _mm_storeu_si128((__m128i*)(scheduleOut + 48), _mm_shuffle_epi32(m3, 0x1B));
    }
  }
  _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
  // E was kept in lane 3 throughout.
  state[4] = (uint32)_mm_extract_epi32(e0, 3);
}

__attribute__((target("sha,sse4.1,ssse3"))) void TransformShaExt(uint32* state,
                                                                  const uint8* data,
                                                                  size_t blocks) {
  ShaExtBlocks(state, data, blocks, nullptr);
}

__attribute__((target("sha,sse4.1,ssse3"))) void TransformShaExtInPlace(uint32* state,
                                                                         uint8* block) {
  ShaExtBlocks(state, block, 1, block);
}
#undef ZOP_SHA_STEP

// Leaf 1 ECX bit 9 is SSSE3 and bit 19 is SSE4.1; leaf 7 (subleaf 0) EBX bit 29 is SHA. The
// highest supported leaf is checked before leaf 7 is queried.
bool CpuHasShaExt() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
  if (!ssse3 || !sse41 || __get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 29)) != 0;
}
#endif

typedef void (*TransformFn)(uint32*, const uint8*, size_t);
typedef void (*InPlaceFn)(uint32*, uint8*);

// The block is both input and output; the reads finish in round 15 and the stores come after round
// 79.
void TransformPortableInPlace(uint32* state, uint8* block) {
  TransformBlock(state, block, block);
}

// Probed once on the first call and reused afterwards.
int g_hardware = -1;  // -1: not yet probed
bool g_useHardware = true;

bool HardwarePresent() {
  if (g_hardware < 0) {
#ifdef ZOP_SHA_X86
    g_hardware = CpuHasShaExt() ? 1 : 0;
#else
    g_hardware = 0;
#endif
  }
  return g_hardware == 1;
}

// Chosen on each call, so Sha1UseHardware affects the next update or final.
inline TransformFn Transform() {
#ifdef ZOP_SHA_X86
  if (g_useHardware && HardwarePresent()) return TransformShaExt;
#endif
  return TransformPortable;
}

inline InPlaceFn TransformInPlace() {
#ifdef ZOP_SHA_X86
  if (g_useHardware && HardwarePresent()) return TransformShaExtInPlace;
#endif
  return TransformPortableInPlace;
}

// used is the count of bytes waiting in Buffer. Example: used 10, size 200: 54 bytes complete the
// buffer, 2 whole blocks come from data, i becomes 182, and 18 bytes are buffered; Count is 210,
// and 210 & 63 = 18. The state ends the same on either path; only inPlace's blocks are rewritten,
// never the bytes that completed the buffer.
void Update(Sha1Context& ctx, const uint8* data, uint8* inPlace, size_t size) {
  TransformFn transform = Transform();
  size_t used = (size_t)(ctx.Count & 63);
  ctx.Count += size;
  size_t i = 0;
  // Below 64 in all, the bytes are only buffered.
  if (used + size >= 64) {
    i = 64 - used;
    memcpy(ctx.Buffer + used, data, i);
    transform(ctx.State, ctx.Buffer, 1);
    if (inPlace) {
      InPlaceFn transformInPlace = TransformInPlace();
      for (; i + 64 <= size; i += 64) transformInPlace(ctx.State, inPlace + i);
    } else {
      const size_t blocks = (size - i) / 64;
      if (blocks > 0) transform(ctx.State, data + i, blocks);
      i += blocks * 64;
    }
    used = 0;
  }
  // used is 0 after any transform, so the tail starts the buffer.
  if (i < size) memcpy(ctx.Buffer + used, data + i, size - i);
}

}  // namespace

void Sha1Init(Sha1Context& ctx) {
  ctx.State[0] = 0x67452301u;
  ctx.State[1] = 0xEFCDAB89u;
  ctx.State[2] = 0x98BADCFEu;
  ctx.State[3] = 0x10325476u;
  ctx.State[4] = 0xC3D2E1F0u;
  ctx.Count = 0;
  memset(ctx.Buffer, 0, sizeof(ctx.Buffer));
}

void Sha1Update(Sha1Context& ctx, const uint8* data, size_t size) {
  if (size > 0) Update(ctx, data, nullptr, size);
}

void Sha1UpdateInPlace(Sha1Context& ctx, uint8* data, size_t size) {
  if (size > 0) Update(ctx, data, data, size);
}

// Works on copies of the state and buffer, leaving ctx untouched. The 0x80 byte and the 8-byte
// length need used <= 55; from 56 on, an extra block is hashed. Example: used 60 gives 0x80 at 60,
// zeros at 61-63, a transform, then zeros at 0-55 and the length at 56-63.
void Sha1Final(const Sha1Context& ctx, uint8 digest[20]) {
  TransformFn transform = Transform();
  uint32 state[5];
  uint8 block[64];
  memcpy(state, ctx.State, sizeof(state));
  const size_t used = (size_t)(ctx.Count & 63);
  memcpy(block, ctx.Buffer, used);
  block[used] = 0x80;
  if (used >= 56) {
    memset(block + used + 1, 0, 63 - used);
    transform(state, block, 1);
    memset(block, 0, 56);
  } else {
    memset(block + used + 1, 0, 55 - used);
  }
  const uint64 bits = ctx.Count << 3;
  // The bit length goes in big-endian, most significant byte first.
  for (int k = 0; k < 8; k++) block[56 + k] = (uint8)(bits >> (56 - 8 * k));
  transform(state, block, 1);
  // k >> 2 selects the state word and k & 3 its byte, counting from the most significant.
  for (int k = 0; k < 20; k++) digest[k] = (uint8)(state[k >> 2] >> (24 - 8 * (k & 3)));
}

void Sha1Digest(const uint8* data, size_t size, uint8 digest[20]) {
  Sha1Context ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, data, size);
  Sha1Final(ctx, digest);
}

bool Sha1HardwareAvailable() { return HardwarePresent(); }

// Has no effect without the CPU support, since HardwarePresent is still required.
void Sha1UseHardware(bool enable) { g_useHardware = enable; }
