// What the two directions of AES-128 share inside crypto/: the check for the CPU's AES
// instructions at compile time (ZOP_AES_X86, ZOP_AES_TARGET; at run time AesHardwareInUse
// of aes.h decides) and the forward round tables, built in aes.cpp beside the inverse ones.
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
