// AES-128 (FIPS-197): tables built at run time, key expansion, and CBC decryption with the
// equivalent inverse cipher, on the CPU's AES instructions where present.
#pragma once
#include "core/base.h"

// Builds the S-boxes and the decryption round tables from the field polynomial 0x11B and
// the affine constant 0x63. Cheap after the first call.
void AesInitTables();
const uint8* AesSbox();     // 256 entries; AesInitTables first
const uint8* AesInvSbox();  // 256 entries; AesInitTables first

// Key expansion: 11 round keys in the forward cipher's order (round key 0 = the key).
void AesExpandKey(const uint8 key[16], uint8 roundKeys[11][16]);
// Key expansion for decryption: as AesExpandKey, then round keys 1 to 9 passed through
// InvMixColumns (equivalent inverse cipher).
void AesExpandDecryptKey(const uint8 key[16], uint8 roundKeys[11][16]);

// Decrypts one block with round keys from AesExpandDecryptKey (in and out may alias).
void AesDecryptBlock(const uint8 roundKeys[11][16], const uint8* in, uint8* out);
// CBC decryption of whole blocks in place; chain holds the previous ciphertext block (the
// initialisation vector at first) and is carried on.
void AesDecryptCbc(const uint8 roundKeys[11][16], uint8 chain[16], uint8* data, size_t blocks);

// Whether the CPU's AES instructions are used. Tests switch them off to cover the table
// path; enabling has no effect when the CPU or the compiler lacks them.
bool AesHardwareAvailable();
void AesUseHardware(bool enable);
bool AesHardwareInUse();
