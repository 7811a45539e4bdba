// AES-128 encryption: a four-table path and the CPU's AES instructions. The tables come
// from crypto/aes.cpp with those of decryption.
#include "crypto/aes_encrypt.h"

#include <string.h>

#include "core/bytes.h"
#include "crypto/aes.h"
#include "crypto/aes_cpu.h"

namespace {

void EncryptBlockTables(const uint8 rk[11][16], const uint8* in, uint8* out) {
  // Builds the forward tables on first call. Rounds run forward: round key 0 first, then rounds 1
  // to 9 through the tables.
  const uint32(*te)[256] = AesEncryptTables();
  const uint32(&T0)[256] = te[0];
  const uint32(&T1)[256] = te[1];
  const uint32(&T2)[256] = te[2];
  const uint32(&T3)[256] = te[3];
  uint32 s0 = loadBe32(in) ^ loadBe32(rk[0]);
  uint32 s1 = loadBe32(in + 4) ^ loadBe32(rk[0] + 4);
  uint32 s2 = loadBe32(in + 8) ^ loadBe32(rk[0] + 8);
  uint32 s3 = loadBe32(in + 12) ^ loadBe32(rk[0] + 12);
  for (int r = 1; r <= 9; r++) {
    const uint8* k = rk[r];
    // ShiftRows makes row r of output column c come from column c + r, so t0 takes row 1 from s1,
    // row 2 from s2 and row 3 from s3, the reverse of decryption.
    const uint32 t0 = T0[s0 >> 24] ^ T1[(s1 >> 16) & 0xFF] ^ T2[(s2 >> 8) & 0xFF] ^
                      T3[s3 & 0xFF] ^ loadBe32(k);
    const uint32 t1 = T0[s1 >> 24] ^ T1[(s2 >> 16) & 0xFF] ^ T2[(s3 >> 8) & 0xFF] ^
                      T3[s0 & 0xFF] ^ loadBe32(k + 4);
    const uint32 t2 = T0[s2 >> 24] ^ T1[(s3 >> 16) & 0xFF] ^ T2[(s0 >> 8) & 0xFF] ^
                      T3[s1 & 0xFF] ^ loadBe32(k + 8);
    const uint32 t3 = T0[s3 >> 24] ^ T1[(s0 >> 16) & 0xFF] ^ T2[(s1 >> 8) & 0xFF] ^
                      T3[s2 & 0xFF] ^ loadBe32(k + 12);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The final round is SubBytes and ShiftRows without MixColumns, then round key 10.
  const uint8* S = AesSbox();
  const uint32 o0 = (uint32)S[s0 >> 24] << 24 | (uint32)S[(s1 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s2 >> 8) & 0xFF] << 8 | S[s3 & 0xFF];
  const uint32 o1 = (uint32)S[s1 >> 24] << 24 | (uint32)S[(s2 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s3 >> 8) & 0xFF] << 8 | S[s0 & 0xFF];
  const uint32 o2 = (uint32)S[s2 >> 24] << 24 | (uint32)S[(s3 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s0 >> 8) & 0xFF] << 8 | S[s1 & 0xFF];
  const uint32 o3 = (uint32)S[s3 >> 24] << 24 | (uint32)S[(s0 >> 16) & 0xFF] << 16 |
                    (uint32)S[(s1 >> 8) & 0xFF] << 8 | S[s2 & 0xFF];
  storeBe32(out, o0 ^ loadBe32(rk[10]));
  storeBe32(out + 4, o1 ^ loadBe32(rk[10] + 4));
  storeBe32(out + 8, o2 ^ loadBe32(rk[10] + 8));
  storeBe32(out + 12, o3 ^ loadBe32(rk[10] + 12));
}

#ifdef ZOP_AES_X86
// CBC encryption is serial, since each block needs the previous ciphertext, so blocks go one at a
// time and x carries that ciphertext from block to block.
ZOP_AES_TARGET void EncryptCbcAesNi(const uint8 rk[11][16], uint8* chain, uint8* data,
                                    size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128((const __m128i*)rk[r]);
  __m128i x = _mm_loadu_si128((const __m128i*)chain);
  __m128i* p = (__m128i*)data;
  for (; blocks > 0; blocks--, p++) {
    // Folds the chain XOR and round key 0 into one step.
    x = _mm_xor_si128(_mm_xor_si128(x, _mm_loadu_si128(p)), k[0]);
    for (int r = 1; r <= 9; r++) x = _mm_aesenc_si128(x, k[r]);
    x = _mm_aesenclast_si128(x, k[10]);
    _mm_storeu_si128(p, x);
  }
  _mm_storeu_si128((__m128i*)chain, x);
}
#endif

}  // namespace

void AesEncryptBlock(const uint8 roundKeys[11][16], const uint8* in, uint8* out) {
#ifdef ZOP_AES_X86
  if (AesHardwareInUse()) {
    // A zero chain leaves the plaintext unchanged under the CBC XOR, so one CBC block is plain
    // block encryption. The input is copied to out first because the CBC routine works in place;
    // the local chain is then discarded.
    uint8 chain[16] = {0};
    if (out != in) memcpy(out, in, 16);
    EncryptCbcAesNi(roundKeys, chain, out, 1);
    return;
  }
#endif
  EncryptBlockTables(roundKeys, in, out);
}

void AesEncryptCbc(const uint8 roundKeys[11][16], uint8 chain[16], uint8* data, size_t blocks) {
  // A null buffer or zero blocks leaves chain untouched.
  if (!data || blocks == 0) return;
#ifdef ZOP_AES_X86
  if (AesHardwareInUse()) {
    EncryptCbcAesNi(roundKeys, chain, data, blocks);
    return;
  }
#endif
  // Table path: XOR with the chain, encrypt in place, and the ciphertext becomes the next chain. A
  // later call therefore continues the same stream.
  for (; blocks > 0; blocks--, data += 16) {
    for (int i = 0; i < 16; i++) data[i] ^= chain[i];
    EncryptBlockTables(roundKeys, data, data);
    memcpy(chain, data, 16);
  }
}
