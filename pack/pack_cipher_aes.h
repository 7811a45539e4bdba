// AesPackCipher: the PackCipher of zop a -p and -hp. AES-128 CBC with keys derived from
// the password and a salt, as the extractor expects them:
// - every file entry gets its own random 8-byte salt (FILE_SALT) and UnpackVersion 29 at
//   least; its packed data is padded with zeros to a multiple of 16 bytes (PackedSize
//   counts the padding, UnpackedSize and DataCrc the real data);
// - with encrypted headers, every header after the main header is stored as the header
//   salt and the header encrypted with a fresh CBC chain from that salt's key, padded to
//   16 bytes; the main header announces EncryptVersion 36 (the key derivation without the
//   older in-place hashing quirk). One random header salt serves all headers of an
//   archive: a salt per header would cost a 262144-round derivation per header when
//   writing and again when reading, and the header key never encrypts file data;
// - the comment sub-block is encrypted only together with the headers, so that an
//   installer made with -p alone can still read its script before asking anything.
#pragma once
#include <stdint.h>

#include "pack/archive_writer.h"
#include "crypto/crypt_encrypt.h"

class AesPackCipher : public PackCipher {
 public:
  static constexpr uint8_t kEntryVersion = 29;   // UnpackVersion of encrypted entries
  static constexpr uint8_t kHeaderVersion = 36;  // EncryptVersion of encrypted headers
  // Longest password, in bytes. The extractor keeps 127 bytes, but its key derivation
  // takes at most 126 UTF-16 units: a 127th character would be dropped, and the password
  // one character shorter would open the archive too.
  static constexpr size_t kMaxPassword = 126;

  // Copies the password (at most kMaxPassword bytes are used; callers check the length).
  AesPackCipher(const char* password, bool encryptHeaders);
  ~AesPackCipher() override;  // wipes the password copy and key material
  AesPackCipher(const AesPackCipher&) = delete;
  AesPackCipher& operator=(const AesPackCipher&) = delete;

  // False when the system gave no random bytes for the salts; nothing may be written then.
  bool Ready() const { return ready_; }

  bool BeginEntry(EntrySpec& spec) override;
  void EncryptData(const uint8_t* data, size_t size, bool last, Bytes& out) override;
  size_t MaxGrowth() const override { return 15; }
  uint64_t SealedSize(uint64_t size) const override { return (size + 15) & ~uint64_t(15); }
  bool EncryptsHeaders() const override { return headers_; }
  uint8_t EncryptVersion() const override { return kHeaderVersion; }
  Bytes EncryptHeader(const Bytes& header) override;

 private:
  void NextSalt(uint8_t salt[8]);

  char password_[kMaxPassword + 1];
  bool headers_;
  bool ready_ = false;
  // Salts come from a random seed and a counter through SHA-1, so that no entry can meet
  // a failing random source half way through an archive.
  uint8_t seed_[32];
  uint64_t counter_ = 0;
  uint8_t headerSalt_[8];
  bool headerKeyReady_ = false;
  BlockEncryptor headerKey_;  // derived once; each header restarts its chain from the IV
  BlockEncryptor data_;       // the current entry
  uint8_t pending_[16];       // bytes of an incomplete block carried to the next call
  size_t pendingSize_ = 0;
};
