// BlockDecryptor: AES-128 CBC decryption for one data stream, with key set-up from a
// password and salt (iterated SHA-1) through the process-wide key cache.
#pragma once
#include "core/base.h"

class BlockDecryptor {
 public:
  BlockDecryptor();  // builds the AES tables on first use in the process
  ~BlockDecryptor();  // clears the key material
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

// Key and initialisation vector for a password and salt (salt null for none), through the
// key cache: what PrepareKey sets up, without the AES key expansion. The archive writer
// uses it to encrypt. Returns false for an empty password.
bool ObtainKey(const char* password, const uint8* salt, bool newFormat, uint8 key[16],
               uint8 initVector[16]);
// The 262144-round derivation itself, without the cache.
void DeriveKey(const char* password, const uint8* salt, bool newFormat, uint8 key[16],
               uint8 initVector[16]);

// Clears every cached password, key and initialisation vector and restarts the insertion
// index. The shell calls it when the run ends, after wiping its own password copy.
void WipeKeyCache();

// Observation of the cache for tests.
struct KeyCacheCounters {
  uint32 Hits;
  uint32 Misses;
  int NextSlot;  // slot the next derived key goes to (0..3)
};
KeyCacheCounters GetKeyCacheCounters();
