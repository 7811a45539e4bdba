// UnpackStream: packed bytes in (bounded by the entry, across volumes, decrypted), unpacked
// bytes out (to a file or a memory block, with a running CRC).
#include "extract/unpack_stream.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "extract/volume_switch.h"
#include "core/error_state.h"
#include "fsys/crc32.h"
#include "fsys/diskfile.h"
#include "core/platform.h"
#include "core/callbacks.h"

UnpackStream::UnpackStream() { Reset(); }

UnpackStream::~UnpackStream() {}

void UnpackStream::Reset() {
  Source = nullptr;
  Target = nullptr;
  ToMemory = false;
  MemoryTarget = nullptr;
  MemoryLeft = 0;
  PackedLeft = 0;
  ShowProgress = true;
  NoWrite = false;
  NoDataCrc = false;
  SubHeader = nullptr;
  DecryptVersion = 0;
  Command = 0;
  ContinuesInNextVolume = false;
  NextVolumeMissing = false;
  VolumeLength = 0;
  PackedRead = 0;
  UnpackedWritten = 0;
  // Both CRC registers start at all ones; a check compares the final register with the complement
  // of the stored value.
  UnpackedCrc = 0xFFFFFFFF;
  PackedCrc = 0xFFFFFFFF;
}

void UnpackStream::SetFiles(ArchiveReader* source, DiskFile* target) {
  // A null argument keeps the current pointer, so the source or the target can be replaced alone.
  if (source) Source = source;
  if (target) Target = target;
}

void UnpackStream::SetMemoryTarget(uint8* block, uint32 size) {
  ToMemory = true;
  MemoryTarget = block;
  MemoryLeft = size;
}

void UnpackStream::SetDecryption(uint32 version, const char* password, const uint8* salt,
                                 bool newFormat) {
  // A null or empty password sets DecryptVersion to 0, so ReadPacked leaves the bytes as read,
  // though a key is still prepared.
  bool hasPassword = password != nullptr && password[0] != 0;
  DecryptVersion = hasPassword ? version : 0;
  PrepareKey(Decryptor, hasPassword ? password : "", salt, newFormat, version < 29);
}

int32 UnpackStream::ReadPacked(uint8* buffer, int32 count) {
  int32 requested = count;
  int32 total = 0;
  if (count > 0) {
    for (;;) {
      // Reads no more than the entry has left in the current volume.
      int64 n = count < PackedLeft ? count : PackedLeft;
      if (Source == nullptr || !Source->IsOpen()) return -1;
      int32 last = n > 0 ? Source->Read(buffer + total, int32(n)) : 0;
      // A failed read after some bytes were gathered hands those bytes out; -1 only when nothing
      // came.
      if (last < 0) return total > 0 ? total : -1;
      const EntryHeader& header = SubHeader ? static_cast<const EntryHeader&>(*SubHeader)
                                            : Source->FileHead;
      // The packed CRC is kept only for data that goes on in the next volume.
      if (header.Flags & FILE_TO_NEXT) PackedCrc = CrcUpdate(PackedCrc, buffer + total, last);
      PackedRead += last;
      total += last;
      count -= last;
      PackedLeft -= last;
      // Only a part that is used up and continues elsewhere switches volume; anything else ends
      // the read.
      if (!(PackedLeft == 0 && ContinuesInNextVolume)) break;
      if (!OpenNextVolume(*Source, this, Command)) {
        NextVolumeMissing = true;
        return -1;
      }
      // The switch can finish a request that was already filled, so no further read is made.
      if (count <= 0) break;
    }
  }
  if (Source && ShowProgress) ReportProgress(VolumeLength, Source->BlockStart + PackedRead);
  if (DecryptVersion != 0 && total > 0) {
    // Whole cipher blocks, never past the room the caller offered.
    int64 length = (int64(total) + 15) & ~int64(15);
    // For example, 20 bytes read round up to 32; if the caller offered only 24, 16 bytes are
    // decrypted.
    if (length > requested) length = requested & ~15;
    DecryptBlocks(Decryptor, buffer, length);
  }
  KeepResponsive();
  return total;
}

void UnpackStream::WriteUnpacked(const uint8* data, size_t size) {
  if (ToMemory) {
    // A block that does not fit the remaining memory is not stored, but it is still counted and
    // added to the CRC.
    if (size <= MemoryLeft) {
      memcpy(MemoryTarget, data, size);
      MemoryTarget += size;
      MemoryLeft -= uint32(size);
    }
  } else if (!NoWrite && Target != nullptr) {
    Target->Write(data, size);
  }
  UnpackedWritten += int64(size);
  if (!NoDataCrc) UnpackedCrc = CrcUpdate(UnpackedCrc, data, size);
  KeepResponsive();
}
