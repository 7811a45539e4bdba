// EntrySink: where an entry's unpacked bytes go, a file or a memory block or nowhere (an
// entry decoded only to keep a solid stream in step, or only tested), with their CRC.
#pragma once
#include "core/base.h"
#include "unpack/unpack_io.h"

class DiskFile;

class EntrySink : public UnpackedSink {
 public:
  // Bytes to file (null: counted, not stored); withCrc false leaves the CRC at its start.
  void ToFile(DiskFile* file, bool withCrc);
  // Bytes to a block of size bytes; a chunk that does not fit is dropped whole (the CRC,
  // which covers it, then shows the damage).
  void ToMemory(uint8* block, uint32 size);
  void WriteUnpacked(const uint8* data, size_t size) override;
  // A write to the file failed (the user cancelled the retry question, or the file asks no
  // question): later bytes are dropped and the decoder stops at its next flush.
  bool OutputFailed() const override { return failed_; }

  int64 Written() const { return written_; }
  uint32 Crc() const { return crc_; }  // the running register: ~Crc() is the data's CRC-32

 private:
  void Start();

  DiskFile* file_ = nullptr;
  uint8* memory_ = nullptr;
  uint32 memoryLeft_ = 0;
  bool toMemory_ = false;
  bool withCrc_ = true;
  bool failed_ = false;
  int64 written_ = 0;
  uint32 crc_ = 0xFFFFFFFF;
};
