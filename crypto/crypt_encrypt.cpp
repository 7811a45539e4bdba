// Writer-side encryption on top of the shared key derivation.
#include "crypto/crypt_encrypt.h"

#include <string.h>

#include "core/platform.h"
#include "crypto/aes.h"
#include "crypto/block_decryptor.h"
#include "crypto/aes_encrypt.h"
#include "core/bytes.h"

// Every field starts zeroed, so the object has defined contents until PrepareEncryptKey fills
// them.
BlockEncryptor::BlockEncryptor() {
  memset(RoundKeys, 0, sizeof(RoundKeys));
  memset(Chain, 0, sizeof(Chain));
  memset(Key, 0, sizeof(Key));
  memset(InitVector, 0, sizeof(InitVector));
}

BlockEncryptor::~BlockEncryptor() {
  WipeSecret(RoundKeys, sizeof(RoundKeys));
  WipeSecret(Key, sizeof(Key));
}

// When ObtainKey fails (an empty password), nothing below runs and the round keys and chain keep
// what they held. Otherwise the chain starts at the initialisation vector, and each later
// EncryptBlocks call continues from the last ciphertext block.
bool PrepareEncryptKey(BlockEncryptor& encryptor, const char* password, const uint8* salt,
                       bool newFormat) {
  if (!ObtainKey(password, salt, newFormat, encryptor.Key, encryptor.InitVector)) return false;
  AesExpandKey(encryptor.Key, encryptor.RoundKeys);
  memcpy(encryptor.Chain, encryptor.InitVector, 16);
  return true;
}

// count is in bytes and any tail past the last whole block is left as it is: count 40 encrypts 2
// blocks (32 bytes) and leaves 8.
void EncryptBlocks(BlockEncryptor& encryptor, uint8* buffer, int64 count) {
  if (!buffer || count <= 0) return;
  AesEncryptCbc(encryptor.RoundKeys, encryptor.Chain, buffer, (size_t)(count / 16));
}

bool GenerateSalt(uint8 salt[8]) { return SystemRandom(salt, 8); }
