// AES-128 forward cipher (FIPS-197) for the archive writer; the round keys come from
// AesExpandKey (crypto/aes.h).
#pragma once
#include "core/base.h"

void AesEncryptBlock(const uint8 roundKeys[11][16], const uint8* in, uint8* out);
// CBC encryption of whole blocks in place; chain holds the initialisation vector at
// first and then the last ciphertext block.
void AesEncryptCbc(const uint8 roundKeys[11][16], uint8 chain[16], uint8* data, size_t blocks);
