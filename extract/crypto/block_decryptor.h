// BlockDecryptor: AES-128 CBC decryption for one data stream, with key set-up from a
// password and salt (iterated SHA-1) through the process-wide key cache.
#pragma once
#include "fsys/base.h"

class BlockDecryptor {
 public:
  BlockDecryptor();  // builds the AES tables on first use in the process
  uint8 RoundKeys[11][16];
  uint8 Chain[16];
  uint8 Key[16];
  uint8 InitVector[16];
};

// Sets up Key, InitVector, RoundKeys and Chain. Nothing happens for an empty password or
// when oldMethod is set. salt is 8 bytes or null.
void PrepareKey(BlockDecryptor& decryptor, const char* password, const uint8* salt,
                bool newFormat, bool oldMethod);
// Decrypts count / 16 whole blocks in place, continuing the CBC chain.
void DecryptBlocks(BlockDecryptor& decryptor, uint8* buffer, int64 count);
