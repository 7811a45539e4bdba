// HeaderBuffer: the raw bytes of one block header, read (and decrypted) from the archive,
// with getters that never look past the bytes actually read.
#pragma once
#include "core/base.h"

class DiskFile;
class BlockDecryptor;

class HeaderBuffer {
 public:
  explicit HeaderBuffer(DiskFile* source);
  ~HeaderBuffer();
  HeaderBuffer(const HeaderBuffer&) = delete;
  HeaderBuffer& operator=(const HeaderBuffer&) = delete;

  // Headers read after this call are decrypted with this decryptor (null: plain).
  void SetDecryptor(BlockDecryptor* decryptor) { decryptor_ = decryptor; }
  // Makes count more header bytes available, reading (and decrypting) as needed.
  void Fill(uint32 count);

  // Little-endian getters. Past DataSize they yield zero bytes and set Overrun, so that
  // a header whose fields do not fit in what was read fails its checks.
  uint8 TakeU8();
  uint16 TakeU16();
  uint32 TakeU32();
  void TakeBytes(void* out, uint32 count);
  // Advances ReadPos without copying (bytes past DataSize count as an overrun).
  void SkipBytes(uint32 count);

  // CRC-32 register (start 0xFFFFFFFF, not complemented) of the bytes from offset 2 up to
  // ReadPos (partial) or DataSize; 0xFFFFFFFF when DataSize is 2 or less.
  uint32 Checksum(bool partial) const;

  // Bytes held in the array (padding of encrypted headers included).
  uint32 Length() const { return length_; }
  const uint8* Bytes() const { return bytes_; }

  uint32 DataSize = 0;
  uint32 ReadPos = 0;
  bool Overrun = false;

 private:
  void Grow(uint32 extra);

  uint8* bytes_ = nullptr;
  uint32 length_ = 0;
  uint32 capacity_ = 0;
  DiskFile* source_;
  BlockDecryptor* decryptor_ = nullptr;
};
