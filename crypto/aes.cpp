// AES-128 decryption. The table path works on big-endian column words with four round
// tables; the hardware path runs eight CBC blocks side by side.
#include "crypto/aes.h"

#include <string.h>

#include "core/bytes.h"
#include "crypto/aes_cpu.h"

namespace {

bool g_tablesReady = false;
uint8 g_sbox[256];
uint8 g_invSbox[256];
uint32 g_td[4][256];  // InvMixColumns of InvSubBytes, one table per input row
bool g_encryptTablesReady = false;
uint32 g_te[4][256];  // MixColumns of SubBytes, one table per input row

int g_hardware = -1;
bool g_useHardware = true;

// Row r of a round table is the column word of row 0 rotated right by 8r bits.
void SetRotations(uint32 table[4][256], int v, uint32 w) {
  table[0][v] = w;
  table[1][v] = (w >> 8) | (w << 24);
  table[2][v] = (w >> 16) | (w << 16);
  table[3][v] = (w >> 24) | (w << 8);
}

// Multiplies by x in GF(2^8): shift left, and when the top bit falls out reduce by 0x1B. For
// example, XTime(0x57) = 0xAE and XTime(0x80) = 0x1B.
inline uint8 XTime(uint8 x) { return (uint8)((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add field multiplication. Each set bit of b adds the current a, and a is doubled for
// the next bit, so the loop ends once b's bits are used up (at most 8 steps). FIPS-197's example
// Mul(0x57, 0x13) gives 0xFE.
uint8 Mul(uint8 a, uint8 b) {
  uint8 r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// Rotates a byte left; the affine step of the S-box calls it with n from 1 to 4.
inline uint8 Rol8(uint8 x, int n) { return (uint8)((x << n) | (x >> (8 - n))); }

// Treats the 16 bytes as four columns of four. It is applied to round keys 1 to 9 so the table
// rounds and aesdec, which mix before adding the key, can add those keys unchanged.
void InvMixColumns(uint8* block) {
  for (int c = 0; c < 4; c++) {
    uint8* col = block + 4 * c;
    const uint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9);
    col[1] = Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13);
    col[2] = Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11);
    col[3] = Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14);
  }
}

void DecryptBlockTables(const uint8 rk[11][16], const uint8* in, uint8* out) {
  const uint32(&T0)[256] = g_td[0];
  const uint32(&T1)[256] = g_td[1];
  const uint32(&T2)[256] = g_td[2];
  const uint32(&T3)[256] = g_td[3];
  // The inverse cipher runs the rounds backwards, so the state starts with the last round key.
  uint32 s0 = loadBe32(in) ^ loadBe32(rk[10]);
  uint32 s1 = loadBe32(in + 4) ^ loadBe32(rk[10] + 4);
  uint32 s2 = loadBe32(in + 8) ^ loadBe32(rk[10] + 8);
  uint32 s3 = loadBe32(in + 12) ^ loadBe32(rk[10] + 12);
  // InvShiftRows makes row r of output column c come from column c - r, which is why t0 takes row
  // 1 from s3, row 2 from s2 and row 3 from s1. The tables fold InvSubBytes and InvMixColumns, and
  // the round key was pre-mixed.
  for (int r = 9; r >= 1; r--) {
    const uint8* k = rk[r];
    const uint32 t0 = T0[s0 >> 24] ^ T1[(s3 >> 16) & 0xFF] ^ T2[(s2 >> 8) & 0xFF] ^
                      T3[s1 & 0xFF] ^ loadBe32(k);
    const uint32 t1 = T0[s1 >> 24] ^ T1[(s0 >> 16) & 0xFF] ^ T2[(s3 >> 8) & 0xFF] ^
                      T3[s2 & 0xFF] ^ loadBe32(k + 4);
    const uint32 t2 = T0[s2 >> 24] ^ T1[(s1 >> 16) & 0xFF] ^ T2[(s0 >> 8) & 0xFF] ^
                      T3[s3 & 0xFF] ^ loadBe32(k + 8);
    const uint32 t3 = T0[s3 >> 24] ^ T1[(s2 >> 16) & 0xFF] ^ T2[(s1 >> 8) & 0xFF] ^
                      T3[s0 & 0xFF] ^ loadBe32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The last round has no InvMixColumns: bytes pass through the inverse S-box with the same row
  // shifts, and round key 0 is added unmixed.
  const uint8* S = g_invSbox;
  const uint32 o0 = (uint32)S[s0 >> 24] << 24 | (uint32)S[(s3 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s2 >> 8) & 0xFF] << 8 | S[s1 & 0xFF];
  const uint32 o1 = (uint32)S[s1 >> 24] << 24 | (uint32)S[(s0 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s3 >> 8) & 0xFF] << 8 | S[s2 & 0xFF];
  const uint32 o2 = (uint32)S[s2 >> 24] << 24 | (uint32)S[(s1 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s0 >> 8) & 0xFF] << 8 | S[s3 & 0xFF];
  const uint32 o3 = (uint32)S[s3 >> 24] << 24 | (uint32)S[(s2 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s1 >> 8) & 0xFF] << 8 | S[s0 & 0xFF];
  storeBe32(out, o0 ^ loadBe32(rk[0]));
  storeBe32(out + 4, o1 ^ loadBe32(rk[0] + 4));
  storeBe32(out + 8, o2 ^ loadBe32(rk[0] + 8));
  storeBe32(out + 12, o3 ^ loadBe32(rk[0] + 12));
}

void DecryptCbcTables(const uint8 rk[11][16], uint8* chain, uint8* data, size_t blocks) {
  uint8 cipher[16];
  for (; blocks > 0; blocks--, data += 16) {
    memcpy(cipher, data, 16);
    // The ciphertext is saved before the in-place decryption because it becomes the chain for the
    // next block. Chain ends holding the last ciphertext block, so a later call continues the
    // stream.
    DecryptBlockTables(rk, data, data);
    for (int i = 0; i < 16; i++) data[i] ^= chain[i];
    memcpy(chain, cipher, 16);
  }
}

#ifdef ZOP_AES_X86
// CBC decryption has no dependence between blocks, so eight blocks go through each round together.
ZOP_AES_TARGET void DecryptCbcAesNi(const uint8 rk[11][16], uint8* chain, uint8* data,
                                    size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128((const __m128i*)rk[r]);
  __m128i iv = _mm_loadu_si128((const __m128i*)chain);
  __m128i* p = (__m128i*)data;
  for (; blocks >= 8; blocks -= 8, p += 8) {
    __m128i c[8], x[8];
    for (int b = 0; b < 8; b++) {
      c[b] = _mm_loadu_si128(p + b);
      x[b] = _mm_xor_si128(c[b], k[10]);
    }
    for (int r = 9; r >= 1; r--) {
      for (int b = 0; b < 8; b++) x[b] = _mm_aesdec_si128(x[b], k[r]);
    }
    for (int b = 0; b < 8; b++) x[b] = _mm_aesdeclast_si128(x[b], k[0]);
    // Block 0 takes the carried chain; block b takes the ciphertext of block b - 1, kept in c
    // because p has already been overwritten.
    _mm_storeu_si128(p, _mm_xor_si128(x[0], iv));
    for (int b = 1; b < 8; b++) _mm_storeu_si128(p + b, _mm_xor_si128(x[b], c[b - 1]));
    iv = c[7];
  }
  // Blocks left over after the groups of eight go one at a time. With 19 blocks: two groups of
  // eight, then three single blocks.
  for (; blocks > 0; blocks--, p++) {
    const __m128i c = _mm_loadu_si128(p);
    __m128i x = _mm_xor_si128(c, k[10]);
    for (int r = 9; r >= 1; r--) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[0]);
    _mm_storeu_si128(p, _mm_xor_si128(x, iv));
    iv = c;
  }
  _mm_storeu_si128((__m128i*)chain, iv);
}

ZOP_AES_TARGET void DecryptBlockAesNi(const uint8 rk[11][16], const uint8* in, uint8* out) {
  __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)in),
                            _mm_loadu_si128((const __m128i*)rk[10]));
  for (int r = 9; r >= 1; r--) x = _mm_aesdec_si128(x, _mm_loadu_si128((const __m128i*)rk[r]));
  x = _mm_aesdeclast_si128(x, _mm_loadu_si128((const __m128i*)rk[0]));
  _mm_storeu_si128((__m128i*)out, x);
}
#endif

// Probes the CPU once. Both AES and SSE2 are required; without ZOP_AES_X86 the answer is always
// no.
bool HardwarePresent() {
  if (g_hardware < 0) {
#ifdef ZOP_AES_X86
    __builtin_cpu_init();
    g_hardware = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    g_hardware = 0;
#endif
  }
  return g_hardware == 1;
}

}  // namespace

void AesInitTables() {
  if (g_tablesReady) return;
  // Powers and logarithms of the generator 3 in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
  uint8 power[256], logarithm[256];
  uint8 x = 1;
  // x ^= XTime(x) multiplies by 3. Its 255 powers visit every nonzero byte once, so each nonzero
  // byte gets a logarithm.
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = (uint8)i;
    x ^= XTime(x);
  }
  // With v = 1, logarithm is 0 and the lookup reads power[255], which must equal power[0] = 1.
  power[255] = power[0];
  logarithm[0] = 0;
  for (int v = 0; v < 256; v++) {
    // The inverse is 3^(255 - log v), with 0 mapped to 0. The affine step then gives, for v = 0, s
    // = 0x63.
    const uint8 inverse = v ? power[255 - logarithm[v]] : 0;
    const uint8 s = (uint8)(inverse ^ Rol8(inverse, 1) ^ Rol8(inverse, 2) ^ Rol8(inverse, 3) ^
                            Rol8(inverse, 4) ^ 0x63);
    g_sbox[v] = s;
    g_invSbox[s] = (uint8)v;
  }
  // Row 0 of g_td holds the column (14, 9, 13, 11) times InvSbox(v), big-endian: InvMixColumns of
  // a column whose only nonzero byte is in row 0.
  for (int v = 0; v < 256; v++) {
    const uint8 s = g_invSbox[v];
    const uint32 w = (uint32)Mul(s, 14) << 24 | (uint32)Mul(s, 9) << 16 |
                     (uint32)Mul(s, 13) << 8 | Mul(s, 11);
    SetRotations(g_td, v, w);
  }
  g_tablesReady = true;
}

// Row 0 is (2, 1, 1, 3) times Sbox(v), MixColumns of that byte in row 0. AesInitTables runs first
// because g_sbox is read here.
const uint32 (*AesEncryptTables())[256] {
  if (!g_encryptTablesReady) {
    AesInitTables();
    for (int v = 0; v < 256; v++) {
      const uint8 s = g_sbox[v];
      const uint32 w = (uint32)Mul(s, 2) << 24 | (uint32)s << 16 | (uint32)s << 8 | Mul(s, 3);
      SetRotations(g_te, v, w);
    }
    g_encryptTablesReady = true;
  }
  return g_te;
}

const uint8* AesSbox() { return g_sbox; }
const uint8* AesInvSbox() { return g_invSbox; }

void AesExpandKey(const uint8 key[16], uint8 roundKeys[11][16]) {
  AesInitTables();
  // Round key 0 is the key itself. In each later key, word 0 is the previous word 0 XOR t, and
  // word w is the previous word w XOR the new word w - 1.
  memcpy(roundKeys[0], key, 16);
  uint8 rcon = 1;
  for (int r = 1; r <= 10; r++) {
    const uint8* prev = roundKeys[r - 1];
    uint8* cur = roundKeys[r];
    // RotWord, SubWord and the round constant on the last word of the previous key.
    uint8 t[4] = {(uint8)(g_sbox[prev[13]] ^ rcon), g_sbox[prev[14]], g_sbox[prev[15]],
                  g_sbox[prev[12]]};
    for (int w = 0; w < 4; w++) {
      for (int i = 0; i < 4; i++) {
        cur[4 * w + i] = (uint8)(prev[4 * w + i] ^ t[i]);
        t[i] = cur[4 * w + i];
      }
    }
    // Rcon runs 1, 2, 4 up to 0x80, then 0x1B and 0x36 for rounds 9 and 10.
    rcon = XTime(rcon);
  }
}

void AesExpandDecryptKey(const uint8 key[16], uint8 roundKeys[11][16]) {
  AesExpandKey(key, roundKeys);
  // Keys 0 and 10 stay unmixed: the first and last decryption steps have no InvMixColumns.
  for (int r = 1; r <= 9; r++) InvMixColumns(roundKeys[r]);
}

void AesDecryptBlock(const uint8 roundKeys[11][16], const uint8* in, uint8* out) {
#ifdef ZOP_AES_X86
  if (AesHardwareInUse()) {
    DecryptBlockAesNi(roundKeys, in, out);
    return;
  }
#endif
  // Only the table path needs the tables, so they are built here rather than before the hardware
  // branch.
  AesInitTables();
  DecryptBlockTables(roundKeys, in, out);
}

void AesDecryptCbc(const uint8 roundKeys[11][16], uint8 chain[16], uint8* data, size_t blocks) {
  // A null buffer or zero blocks returns with chain untouched.
  if (!data || blocks == 0) return;
#ifdef ZOP_AES_X86
  if (AesHardwareInUse()) {
    DecryptCbcAesNi(roundKeys, chain, data, blocks);
    return;
  }
#endif
  AesInitTables();
  DecryptCbcTables(roundKeys, chain, data, blocks);
}

bool AesHardwareAvailable() { return HardwarePresent(); }
void AesUseHardware(bool enable) { g_useHardware = enable; }
// Both the switch and the CPU must agree; AesUseHardware(true) cannot turn on instructions the CPU
// lacks.
bool AesHardwareInUse() { return g_useHardware && HardwarePresent(); }
