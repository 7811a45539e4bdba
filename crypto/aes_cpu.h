// What the two directions of AES-128 share inside crypto/: the check for the CPU's AES
// instructions at compile time (ZOP_AES_X86, ZOP_AES_TARGET), the round tables of both
// directions, and big-endian column words. At run time AesHardwareInUse (aes.h) decides.
#pragma once
#include "core/base.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define ZOP_AES_X86 1
#define ZOP_AES_TARGET __attribute__((target("aes,sse2")))
#include <wmmintrin.h>
#endif

// The forward round tables: MixColumns of SubBytes, one table per input row. Built from the
// S-box on first use (AesInitTables builds the S-boxes and the inverse tables).
const uint32 (*AesEncryptTables())[256];

inline uint32 LoadBE(const uint8* p) {
  return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3];
}

inline void StoreBE(uint8* p, uint32 v) {
  p[0] = (uint8)(v >> 24);
  p[1] = (uint8)(v >> 16);
  p[2] = (uint8)(v >> 8);
  p[3] = (uint8)v;
}
