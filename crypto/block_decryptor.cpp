// Key set-up (iterated SHA-1 over the password and salt, with a four-slot process-wide
// cache) and CBC decryption for BlockDecryptor.
#include "crypto/block_decryptor.h"

#include <string.h>

#include "crypto/aes.h"
#include "crypto/sha1.h"
#include "fsys/textconv.h"
#include "core/bytes.h"

namespace {

constexpr size_t kPasswordSize = 128;   // bytes of a password buffer, terminator included
constexpr size_t kPasswordUnits = 128;  // UTF-16 units of the converted password
#ifdef ZOP_FUZZ_CHEAP_KEYS
// Fuzz builds only: the derivation is no fuzz target, and at full length it took most of
// the extraction targets' time. Such a build reads no real encrypted archive.
constexpr uint32 kRounds = 0x400;
#else
constexpr uint32 kRounds = 0x40000;
#endif
constexpr uint32 kIvStep = kRounds / 16;
// Rounds hashed per update where the rounds' bytes can be laid out in advance.
constexpr uint32 kChunkRounds = 16;
// Largest hash input: 126 UTF-16 units and the salt.
constexpr size_t kMaxInput = (kPasswordUnits - 2) * 2 + 8;

struct KeyCacheSlot {
  char Password[kPasswordSize];
  bool HasSalt;
  uint8 Salt[8];
  bool NewFormat;
  uint8 Key[16];
  uint8 InitVector[16];
};

struct KeyCache {
  KeyCacheSlot Slots[4];
  int NextSlot;
  uint32 Hits;
  uint32 Misses;
};

KeyCache g_cache;  // zero-initialised: every slot has an empty password and never matches

// The password as UTF-16, at most 126 units and a terminator in 128 units. The
// conversion takes at most 127 units with its terminator; a password that needs more
// (127 characters) keeps its first 126 units rather than depending on what a failed
// conversion leaves behind.
void PasswordUnits(const char* password, wchar units[kPasswordUnits]) {
  if (AnsiToWide(password, units, kPasswordUnits - 1)) {
    units[kPasswordUnits - 1] = 0;
    return;
  }
  wchar wide[kNameSize];
  size_t n = 0;
  if (AnsiToWide(password, wide, kNameSize)) {
    for (; n < kPasswordUnits - 2 && wide[n] != 0; n++) units[n] = wide[n];
    if (n > 0 && units[n - 1] >= 0xD800 && units[n - 1] < 0xDC00) n--;  // half a pair
  } else {
    // Not convertible at all: take the bytes as they are.
    for (; n < kPasswordUnits - 2 && password[n] != 0; n++) units[n] = (uint8)password[n];
  }
  WipeSecret(wide, sizeof(wide));
  for (; n < kPasswordUnits; n++) units[n] = 0;
}

// Copies a password into a cache-sized buffer (at most 127 bytes and a terminator).
void BoundedPassword(const char* password, char out[kPasswordSize]) {
  size_t n = 0;
  for (; n < kPasswordSize - 1 && password[n] != 0; n++) out[n] = password[n];
  memset(out + n, 0, kPasswordSize - n);
}

inline void PutCounter(uint8* p, uint32 i) {
  p[0] = (uint8)i;
  p[1] = (uint8)(i >> 8);
  p[2] = (uint8)(i >> 16);
}

void DeriveBounded(const char* password, const uint8* salt, bool newFormat, uint8 key[16],
                   uint8 initVector[16]) {
  wchar units[kPasswordUnits];
  PasswordUnits(password, units);
  uint8 input[kMaxInput];
  size_t size = 0;
  for (size_t k = 0; k < kPasswordUnits && units[k] != 0; k++) {
    input[size++] = (uint8)units[k];
    input[size++] = (uint8)(units[k] >> 8);
  }
  if (salt) {
    memcpy(input + size, salt, 8);
    size += 8;
  }

  Sha1Context ctx;
  Sha1Init(ctx);
  uint8 digest[20];
  // A block is taken straight from an update's bytes only when the update is at least 65
  // bytes long; only then does the older form's in-place transform change anything.
  if (!newFormat && size >= 65) {
    uint8 counter[3];
    for (uint32 i = 0; i < kRounds; i++) {
      Sha1UpdateInPlace(ctx, input, size);
      PutCounter(counter, i);
      Sha1Update(ctx, counter, 3);
      if (i % kIvStep == 0) {
        Sha1Final(ctx, digest);
        initVector[i / kIvStep] = digest[19];
      }
    }
  } else {
    // The same byte stream, laid out kChunkRounds rounds at a time.
    const size_t stride = size + 3;
    uint8 chunk[kChunkRounds * (kMaxInput + 3)];
    for (uint32 r = 0; r < kChunkRounds; r++) memcpy(chunk + r * stride, input, size);
    for (uint32 i = 0; i < kRounds; i += kChunkRounds) {
      for (uint32 r = 0; r < kChunkRounds; r++) PutCounter(chunk + r * stride + size, i + r);
      size_t done = 0;
      if (i % kIvStep == 0) {
        Sha1Update(ctx, chunk, stride);
        Sha1Final(ctx, digest);
        initVector[i / kIvStep] = digest[19];
        done = stride;
      }
      Sha1Update(ctx, chunk + done, kChunkRounds * stride - done);
    }
    WipeSecret(chunk, sizeof(chunk));
  }
  Sha1Final(ctx, digest);
  for (int k = 0; k < 16; k++) key[k] = digest[(k & ~3) + 3 - (k & 3)];
  WipeSecret(units, sizeof(units));
  WipeSecret(input, sizeof(input));
  WipeSecret(digest, sizeof(digest));
  WipeSecret(&ctx, sizeof(ctx));
}

bool SlotMatches(const KeyCacheSlot& slot, const char* password, const uint8* salt,
                 bool newFormat) {
  if (slot.Password[0] == 0 || strcmp(slot.Password, password) != 0) return false;
  if (slot.HasSalt != (salt != nullptr)) return false;
  if (salt && memcmp(slot.Salt, salt, 8) != 0) return false;
  return slot.NewFormat == newFormat;
}

}  // namespace

BlockDecryptor::BlockDecryptor() {
  AesInitTables();
  memset(RoundKeys, 0, sizeof(RoundKeys));
  memset(Chain, 0, sizeof(Chain));
  memset(Key, 0, sizeof(Key));
  memset(InitVector, 0, sizeof(InitVector));
}

BlockDecryptor::~BlockDecryptor() {
  WipeSecret(RoundKeys, sizeof(RoundKeys));
  WipeSecret(Key, sizeof(Key));
}

void DeriveKey(const char* password, const uint8* salt, bool newFormat, uint8 key[16],
               uint8 initVector[16]) {
  char bounded[kPasswordSize];
  BoundedPassword(password, bounded);
  DeriveBounded(bounded, salt, newFormat, key, initVector);
  WipeSecret(bounded, sizeof(bounded));
}

bool ObtainKey(const char* password, const uint8* salt, bool newFormat, uint8 key[16],
               uint8 initVector[16]) {
  if (!password || password[0] == 0) return false;
  char bounded[kPasswordSize];
  BoundedPassword(password, bounded);
  for (const KeyCacheSlot& slot : g_cache.Slots) {
    if (SlotMatches(slot, bounded, salt, newFormat)) {
      memcpy(key, slot.Key, 16);
      memcpy(initVector, slot.InitVector, 16);
      g_cache.Hits++;
      WipeSecret(bounded, sizeof(bounded));
      return true;
    }
  }
  g_cache.Misses++;
  DeriveBounded(bounded, salt, newFormat, key, initVector);
  KeyCacheSlot& slot = g_cache.Slots[g_cache.NextSlot];
  memcpy(slot.Password, bounded, kPasswordSize);
  slot.HasSalt = salt != nullptr;
  if (salt) {
    memcpy(slot.Salt, salt, 8);
  } else {
    memset(slot.Salt, 0, 8);
  }
  slot.NewFormat = newFormat;
  memcpy(slot.Key, key, 16);
  memcpy(slot.InitVector, initVector, 16);
  g_cache.NextSlot = (g_cache.NextSlot + 1) % 4;
  WipeSecret(bounded, sizeof(bounded));
  return true;
}

void PrepareKey(BlockDecryptor& decryptor, const char* password, const uint8* salt,
                bool newFormat, bool oldMethod) {
  if (oldMethod) return;
  if (!ObtainKey(password, salt, newFormat, decryptor.Key, decryptor.InitVector)) return;
  AesExpandDecryptKey(decryptor.Key, decryptor.RoundKeys);
  memcpy(decryptor.Chain, decryptor.InitVector, 16);
}

void DecryptBlocks(BlockDecryptor& decryptor, uint8* buffer, int64 count) {
  if (!buffer || count <= 0) return;
  AesDecryptCbc(decryptor.RoundKeys, decryptor.Chain, buffer, (size_t)(count / 16));
}

void WipeKeyCache() {
  WipeSecret(&g_cache.Slots, sizeof(g_cache.Slots));
  g_cache.NextSlot = 0;
}

KeyCacheCounters GetKeyCacheCounters() {
  KeyCacheCounters counters;
  counters.Hits = g_cache.Hits;
  counters.Misses = g_cache.Misses;
  counters.NextSlot = g_cache.NextSlot;
  return counters;
}
