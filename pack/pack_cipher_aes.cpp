// AesPackCipher: salts, entry data and header encryption for the archive writer.
#include "pack/pack_cipher_aes.h"

#include <string.h>

#include "archive/format.h"
#include "crypto/sha1.h"
#include "core/bytes.h"

// At most kMaxPassword bytes are copied into a zeroed buffer, so the copy stays terminated. An
// empty password, or any failed GenerateSalt for the seed, leaves ready_ false. The header salt is
// drawn only for encrypted headers, and it is the first salt, from counter 0.
AesPackCipher::AesPackCipher(const char* password, bool encryptHeaders) : headers_(encryptHeaders) {
  memset(password_, 0, sizeof(password_));
  size_t n = 0;
  for (; n < kMaxPassword && password[n] != 0; n++) password_[n] = password[n];
  memset(pending_, 0, sizeof(pending_));
  memset(headerSalt_, 0, sizeof(headerSalt_));
  ready_ = n > 0;
  for (size_t k = 0; ready_ && k < sizeof(seed_); k += 8) ready_ = GenerateSalt(seed_ + k);
  if (ready_ && headers_) NextSalt(headerSalt_);
}

AesPackCipher::~AesPackCipher() {
  WipeSecret(password_, sizeof(password_));
  WipeSecret(seed_, sizeof(seed_));
  WipeSecret(pending_, sizeof(pending_));
}

// The salt is the first 8 bytes of SHA-1 over the seed followed by the counter in 8 little-endian
// bytes. The counter advances on each call, so salts differ without further random reads.
void AesPackCipher::NextSalt(uint8_t salt[8]) {
  uint8_t input[sizeof(seed_) + 8];
  memcpy(input, seed_, sizeof(seed_));
  for (int k = 0; k < 8; k++) input[sizeof(seed_) + k] = (uint8_t)(counter_ >> (8 * k));
  counter_++;
  uint8_t digest[20];
  Sha1Digest(input, sizeof(input), digest);
  memcpy(salt, digest, 8);
  WipeSecret(input, sizeof(input));
  WipeSecret(digest, sizeof(digest));
}

bool AesPackCipher::BeginEntry(EntrySpec& spec) {
  // An installer made with -p alone keeps its comment (the script) readable before any
  // password is known; with encrypted headers nothing is left in the clear.
  if (spec.BlockType == BLOCK_SUB && !headers_) return false;
  uint8_t salt[8];
  NextSalt(salt);
  if (!PrepareEncryptKey(data_, password_, salt, spec.UnpackVersion >= 36)) return false;
  spec.Flags |= FILE_ENCRYPTED | FILE_SALT;
  memcpy(spec.Salt, salt, 8);
  // Versions below 29 get no key set-up when extracted.
  if (spec.UnpackVersion < kEntryVersion) spec.UnpackVersion = kEntryVersion;
  // Resetting the pending count keeps bytes from a previous entry from joining this entry's first
  // block.
  pendingSize_ = 0;
  return true;
}

// Only whole 16-byte blocks are emitted, and leftovers wait in pending_ until `last` zero-pads
// them. Calls of 10 bytes and then 10 bytes with `last` emit nothing, then 16 + 16 = 32 bytes.
void AesPackCipher::EncryptData(const uint8_t* data, size_t size, bool last, Bytes& out) {
  size_t start = out.size();
  if (size > 0 && pendingSize_ > 0) {
    size_t take = 16 - pendingSize_;
    if (take > size) take = size;
    memcpy(pending_ + pendingSize_, data, take);
    pendingSize_ += take;
    data += take;
    size -= take;
    if (pendingSize_ == 16) {
      out.insert(out.end(), pending_, pending_ + 16);
      pendingSize_ = 0;
    }
  }
  if (size > 0) {
    size_t whole = size & ~(size_t)15;
    out.insert(out.end(), data, data + whole);
    memcpy(pending_ + pendingSize_, data + whole, size - whole);
    pendingSize_ += size - whole;
  }
  if (last && pendingSize_ > 0) {
    memset(pending_ + pendingSize_, 0, 16 - pendingSize_);
    out.insert(out.end(), pending_, pending_ + 16);
    pendingSize_ = 0;
  }
  // Only the bytes appended by this call are encrypted in place, continuing data_'s chain across
  // calls.
  EncryptBlocks(data_, out.data() + start, (int64)(out.size() - start));
  // The unused tail of pending_ is cleared so that bytes already consumed do not stay in memory.
  WipeSecret(pending_ + pendingSize_, sizeof(pending_) - pendingSize_);
}

Bytes AesPackCipher::EncryptHeader(const Bytes& header) {
  // The header key is derived on the first header only and then reused for every later header.
  if (!headerKeyReady_) {
    headerKeyReady_ = PrepareEncryptKey(headerKey_, password_, headerSalt_,
                                        kHeaderVersion >= 36);
  }
  Bytes out(headerSalt_, headerSalt_ + 8);
  out.insert(out.end(), header.begin(), header.end());
  // The header is zero-padded to a multiple of 16 after the salt, so a 20-byte header becomes 8 +
  // 32 = 40 bytes.
  out.resize(8 + (header.size() + 15) / 16 * 16, 0);
  // Each header restarts the chain from the IV, so it does not depend on the headers before it.
  memcpy(headerKey_.Chain, headerKey_.InitVector, 16);
  EncryptBlocks(headerKey_, out.data() + 8, (int64)(out.size() - 8));
  return out;
}
