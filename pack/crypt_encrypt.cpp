// Writer-side encryption on top of the shared key derivation.
#include "pack/crypt_encrypt.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include "crypto/aes.h"
#include "crypto/block_decryptor.h"
#include "pack/aes_encrypt.h"

namespace {

void WipeBytes(void* data, size_t size) {
  // Writes go through a volatile pointer so the zeroing is not dropped as a dead store before the
  // object's memory is released.
  volatile uint8* p = static_cast<volatile uint8*>(data);
  while (size-- > 0) *p++ = 0;
}

// Fills exactly size bytes, retrying reads interrupted by signals; a failed open, a read error or
// end of file before size bytes gives false.
bool ReadUrandom(uint8* out, size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  return got == size;
}

}  // namespace

BlockEncryptor::BlockEncryptor() {
  memset(RoundKeys, 0, sizeof(RoundKeys));
  memset(Chain, 0, sizeof(Chain));
  memset(Key, 0, sizeof(Key));
  memset(InitVector, 0, sizeof(InitVector));
}

BlockEncryptor::~BlockEncryptor() {
  WipeBytes(RoundKeys, sizeof(RoundKeys));
  WipeBytes(Key, sizeof(Key));
}

bool PrepareEncryptKey(BlockEncryptor& encryptor, const char* password, const uint8* salt,
                       bool newFormat) {
  if (!ObtainKey(password, salt, newFormat, encryptor.Key, encryptor.InitVector)) return false;
  AesExpandKey(encryptor.Key, encryptor.RoundKeys);
  // CBC starts from the derived initialization vector; Chain then carries over between
  // EncryptBlocks calls.
  memcpy(encryptor.Chain, encryptor.InitVector, 16);
  return true;
}

void EncryptBlocks(BlockEncryptor& encryptor, uint8* buffer, int64 count) {
  if (!buffer || count <= 0) return;
  // Only whole 16-byte blocks are encrypted: a count of 40 encrypts 32 bytes and leaves the last 8
  // as they are.
  AesEncryptCbc(encryptor.RoundKeys, encryptor.Chain, buffer, (size_t)(count / 16));
}

bool GenerateSalt(uint8 salt[8]) {
#if defined(__linux__)
  // getrandom may return fewer bytes than asked, so it loops; anything short of 8 falls through to
  // /dev/urandom.
  size_t got = 0;
  while (got < 8) {
    const ssize_t n = getrandom(salt + got, 8 - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  if (got == 8) return true;
#endif
  return ReadUrandom(salt, 8);
}
