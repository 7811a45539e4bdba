// HeaderBuffer: reading, decrypting and taking apart the bytes of one block header.
#include "archive/header_buffer.h"

#include <string.h>

#include "crypto/block_decryptor.h"
#include "core/error_state.h"
#include "fsys/crc32.h"
#include "fsys/diskfile.h"

HeaderBuffer::HeaderBuffer(DiskFile* source) : source_(source) {}

HeaderBuffer::~HeaderBuffer() {
  if (bytes_) {
    memset(bytes_, 0, capacity_);  // decrypted headers may hold names worth not leaving
    MemFree(bytes_);
  }
}

void HeaderBuffer::Grow(uint32 extra) {
  size_t needed = size_t(length_) + extra;
  if (needed > capacity_) {
    size_t capacity = GrownCapacity(capacity_, needed);
    bytes_ = static_cast<uint8*>(ResizeOrDie(bytes_, capacity));
    capacity_ = uint32(capacity);
  }
}

void HeaderBuffer::Fill(uint32 count) {
  if (count == 0) return;
  if (decryptor_ == nullptr) {
    Grow(count);
    // The array length follows DataSize for plain headers.
    int32 got = source_->Read(bytes_ + DataSize, int32(count));
    if (got < 0) got = 0;
    DataSize += uint32(got);
    length_ = DataSize;
    return;
  }
  // Decrypted bytes not used yet come first.
  uint32 spare = length_ - DataSize;
  if (count <= spare) {
    DataSize += count;
    return;
  }
  uint32 need = (count - spare + 15) & ~15u;
  Grow(need);
  int32 got = source_->Read(bytes_ + length_, int32(need));
  if (got <= 0) return;
  // Only whole blocks can be decrypted; a short tail stays as read and fails the checks.
  DecryptBlocks(*decryptor_, bytes_ + length_, got);
  length_ += uint32(got);
  uint32 available = length_ - DataSize;
  DataSize += count < available ? count : available;
}

uint8 HeaderBuffer::TakeU8() {
  if (ReadPos >= DataSize) {
    Overrun = true;
    ReadPos++;
    return 0;
  }
  return bytes_[ReadPos++];
}

uint16 HeaderBuffer::TakeU16() {
  uint16 low = TakeU8();
  return uint16(low | (TakeU8() << 8));
}

uint32 HeaderBuffer::TakeU32() {
  uint32 value = TakeU16();
  return value | (uint32(TakeU16()) << 16);
}

void HeaderBuffer::TakeBytes(void* out, uint32 count) {
  uint8* dst = static_cast<uint8*>(out);
  uint32 inside = ReadPos < DataSize ? DataSize - ReadPos : 0;
  if (inside > count) inside = count;
  if (inside) memcpy(dst, bytes_ + ReadPos, inside);
  if (inside < count) {
    memset(dst + inside, 0, count - inside);
    Overrun = true;
  }
  ReadPos += count;
}

void HeaderBuffer::SkipBytes(uint32 count) {
  if (count > (ReadPos < DataSize ? DataSize - ReadPos : 0)) Overrun = true;
  ReadPos += count;
}

uint32 HeaderBuffer::Checksum(bool partial) const {
  if (DataSize <= 2) return 0xFFFFFFFF;
  uint32 end = partial && ReadPos < DataSize ? ReadPos : DataSize;
  if (end <= 2) return 0xFFFFFFFF;
  return CrcUpdate(0xFFFFFFFF, bytes_ + 2, end - 2);
}
