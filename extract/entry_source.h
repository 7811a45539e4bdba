// EntrySource: the packed bytes of one entry or sub-block, as the decoder and the stored
// copy read them: up to the part's packed size, on into the volumes that continue it, with
// the CRC of each part that goes on, decrypted on the way in.
#pragma once
#include "core/base.h"
#include "crypto/block_decryptor.h"
#include "unpack/unpack_io.h"

class ArchiveReader;
struct EntryHeader;

// Why ReadPacked gave -1.
enum class SourceFault : uint8 {
  None,
  NotOpen,        // the archive file is closed
  Unreadable,     // a read or seek of the archive failed (the reader's Fault, not reported)
  VolumeMissing,  // the next volume is absent or does not continue the data (reported)
  VolumeFatal,    // the next volume is no archive (reported), or reading it failed
};

class EntrySource : public PackedSource {
 public:
  // The archive whose entries follow; progress (the position in the volume) is shown
  // after each read when asked for.
  void Attach(ArchiveReader& archive, bool progress);
  // Starts on header's packed data: header is the reader's FileHead or SubHead, which the
  // volume switch refills with each continuation's header. The archive is positioned at
  // the data; an encrypted header's data is decrypted when password is not empty.
  void Open(const EntryHeader& header, const char* password);
  // Bytes placed in buffer, 0 when the packed data is exhausted, -1 on failure (Fault).
  int32 ReadPacked(uint8* buffer, int32 count) override;
  // The step to the next volume at the end of a part that goes on: the finished part's
  // packed-data CRC is checked (a mismatch is reported only), the next volume opened and
  // its continuation started. False when that fails (Fault says why).
  bool NextVolume();

  SourceFault Fault() const { return fault_; }
  int64 PartRead() const { return partRead_; }
  uint32 PartCrc() const { return partCrc_; }

 private:
  void StartPart();
  int32 Fail(SourceFault fault);

  ArchiveReader* archive_ = nullptr;
  const EntryHeader* header_ = nullptr;
  BlockDecryptor decryptor_;
  bool decrypting_ = false;
  bool progress_ = false;
  int64 volumeLength_ = 0;  // the progress total
  int64 left_ = 0;          // packed bytes of the current part not yet read
  int64 partRead_ = 0;      // packed bytes read from the current part
  uint32 partCrc_ = 0xFFFFFFFF;
  SourceFault fault_ = SourceFault::None;
};
