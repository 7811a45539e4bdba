// UnpackStream: between the archive file, the decryptor, the decoder and the output.
// The read side hands out an entry's packed bytes (following volumes, decrypting); the
// write side stores unpacked bytes in a file or a memory block, with a running CRC.
#pragma once
#include "core/base.h"
#include "crypto/block_decryptor.h"
#include "unpack/unpack_io.h"

class ArchiveReader;
class DiskFile;
struct NamedBlockHeader;

class UnpackStream : public PackedSource, public UnpackedSink {
 public:
  UnpackStream();
  virtual ~UnpackStream();
  void Reset();
  void SetFiles(ArchiveReader* source, DiskFile* target);
  void SetMemoryTarget(uint8* block, uint32 size);
  void SetDecryption(uint32 version, const char* password, const uint8* salt, bool newFormat);
  // Bytes placed in buffer, 0 when the entry's packed data is exhausted, -1 on failure.
  int32 ReadPacked(uint8* buffer, int32 count) override;
  void WriteUnpacked(const uint8* data, size_t size) override;

  ArchiveReader* Source;
  DiskFile* Target;
  bool ToMemory;
  uint8* MemoryTarget;
  uint32 MemoryLeft;
  int64 PackedLeft;
  bool ShowProgress;
  bool NoWrite;
  bool NoDataCrc;
  NamedBlockHeader* SubHeader;
  BlockDecryptor Decryptor;
  uint32 DecryptVersion;
  char Command;
  bool ContinuesInNextVolume;
  bool NextVolumeMissing;
  int64 VolumeLength;
  int64 PackedRead;
  int64 UnpackedWritten;
  uint32 UnpackedCrc;
  uint32 PackedCrc;
};
