// BlockEncryptor: the writer's counterpart of BlockDecryptor. Same key derivation (and
// key cache), AES-128 CBC encryption in place, and random salts.
#pragma once
#include "core/base.h"

class BlockEncryptor {
 public:
  BlockEncryptor();
  ~BlockEncryptor();  // clears the key material
  uint8 RoundKeys[11][16];  // forward cipher order
  uint8 Chain[16];
  uint8 Key[16];
  uint8 InitVector[16];
};

// Sets up the key, initialisation vector, round keys and chain for a new stream from the
// password and salt (8 bytes, or null for none); newFormat as for decryption (the entry's
// version is 36 or more). Returns false and sets up nothing for an empty password.
bool PrepareEncryptKey(BlockEncryptor& encryptor, const char* password, const uint8* salt,
                       bool newFormat);
// Encrypts count / 16 whole blocks in place, continuing the CBC chain. The caller pads
// the data to a multiple of 16 bytes.
void EncryptBlocks(BlockEncryptor& encryptor, uint8* buffer, int64 count);
// Fills salt with 8 random bytes from the system; false when no randomness is available.
bool GenerateSalt(uint8 salt[8]);
