// CRC-32, reflected polynomial 0xEDB88320, on the raw register. The portable path reads 16
// bytes a step through 16 tables (slicing); on x86-64 processors with carry-less
// multiplication, long runs are folded 64 bytes a step and the last 16 bytes go through
// the tables.
#include "fsys/crc32.h"
#include "core/bytes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZOP_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32 kPolynomial = 0xEDB88320;

// gTable[0] is the byte table; gTable[k][b] is the register after byte b and k zero bytes.
uint32 gTable[16][256];
bool gTableReady;
bool gFastPathAllowed = true;

uint32 UpdateTables(uint32 crc, const uint8* p, size_t n) {
  const uint32(*t)[256] = gTable;
  for (; n >= 16; p += 16, n -= 16) {
    uint32 a = crc ^ loadLe32(p), b = loadLe32(p + 4), c = loadLe32(p + 8), d = loadLe32(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; n > 0; p++, n--) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#ifdef ZOP_CRC_CLMUL

// Below this length the tables are as fast as setting up the folding.
constexpr size_t kClmulMinimum = 128;

// Folding constants: (x^T mod P) bit-reflected and shifted left by one, for T = 4*128 +/- 32
// (four lanes ahead) and 128 +/- 32 (one lane ahead). The low half of a lane holds the
// higher powers, so it takes the larger exponent.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i data) {
  __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

__attribute__((target("pclmul,sse2"))) uint32 UpdateClmul(uint32 crc, const uint8* p, size_t n) {
  const __m128i fold4 = _mm_set_epi64x(0x1C6E41596LL, 0x154442BD4LL);
  const __m128i fold1 = _mm_set_epi64x(0x0CCAA009ELL, 0x1751997D0LL);
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  // The register joins the first four bytes; from here on the lanes carry the state.
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(q), _mm_cvtsi32_si128((int)crc));
  __m128i x1 = _mm_loadu_si128(q + 1);
  __m128i x2 = _mm_loadu_si128(q + 2);
  __m128i x3 = _mm_loadu_si128(q + 3);
  q += 4;
  n -= 64;
  for (; n >= 64; q += 4, n -= 64) {
    x0 = Fold(x0, fold4, _mm_loadu_si128(q));
    x1 = Fold(x1, fold4, _mm_loadu_si128(q + 1));
    x2 = Fold(x2, fold4, _mm_loadu_si128(q + 2));
    x3 = Fold(x3, fold4, _mm_loadu_si128(q + 3));
  }
  __m128i x = Fold(x0, fold1, x1);
  x = Fold(x, fold1, x2);
  x = Fold(x, fold1, x3);
  for (; n >= 16; q++, n -= 16) x = Fold(x, fold1, _mm_loadu_si128(q));
  // The remaining lane is a 16-byte message whose CRC from a zero register is the state.
  alignas(16) uint8 last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  crc = UpdateTables(0, last, 16);
  return UpdateTables(crc, reinterpret_cast<const uint8*>(q), n);
}

bool HasClmul() {
  static int known = -1;
  if (known < 0) known = __builtin_cpu_supports("pclmul") ? 1 : 0;
  return known == 1;
}

#endif

}  // namespace

void CrcBuildTable() {
  for (uint32 i = 0; i < 256; i++) {
    uint32 c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    gTable[0][i] = c;
  }
  for (int k = 1; k < 16; k++)
    for (int i = 0; i < 256; i++)
      gTable[k][i] = (gTable[k - 1][i] >> 8) ^ gTable[0][gTable[k - 1][i] & 0xFF];
  gTableReady = true;
}

uint32 CrcUpdate(uint32 reg, const void* data, size_t size) {
  if (!gTableReady) CrcBuildTable();
  const uint8* p = static_cast<const uint8*>(data);
#ifdef ZOP_CRC_CLMUL
  if (size >= kClmulMinimum && gFastPathAllowed && HasClmul()) return UpdateClmul(reg, p, size);
#endif
  return UpdateTables(reg, p, size);
}

void SetCrcFastPathForTest(bool allow) { gFastPathAllowed = allow; }
