// EntrySource: an entry's packed bytes from the archive, part by part across volumes.
#include "extract/entry_source.h"

#include "archive/archive_reader.h"
#include "core/callbacks.h"
#include "core/messages.h"
#include "extract/volume_switch.h"
#include "fsys/crc32.h"

void EntrySource::Attach(ArchiveReader& archive, bool progress) {
  archive_ = &archive;
  progress_ = progress;
  volumeLength_ = progress ? archive.Length() : 0;
}

void EntrySource::Open(const EntryHeader& header, const char* password) {
  header_ = &header;
  fault_ = SourceFault::None;
  decrypting_ = (header.Flags & FILE_ENCRYPTED) != 0 && password != nullptr && password[0] != 0;
  if (decrypting_)
    PrepareKey(decryptor_, password, (header.Flags & FILE_SALT) ? header.Salt : nullptr,
               header.UnpackVersion >= 36, header.UnpackVersion < 29);
  // The data starts right after the header (and its padding when headers are encrypted).
  archive_->SeekInside(int64(uint64(archive_->NextBlockStart) - uint64(header.FullPackedSize)));
  StartPart();
}

// The part whose header the reader holds, with the reader at its packed data.
void EntrySource::StartPart() {
  left_ = header_->FullPackedSize;
  partRead_ = 0;
  partCrc_ = 0xFFFFFFFF;
}

int32 EntrySource::Fail(SourceFault fault) {
  fault_ = fault;
  return -1;
}

int32 EntrySource::ReadPacked(uint8* buffer, int32 count) {
  const int32 requested = count;
  int32 total = 0;
  while (count > 0) {
    if (header_ == nullptr || !archive_->IsOpen()) return Fail(SourceFault::NotOpen);
    int32 n = count < left_ ? count : int32(left_);
    int32 last = n > 0 ? archive_->Read(buffer + total, n) : 0;
    if (last < 0 || archive_->Fault != FileFault::None) return Fail(SourceFault::Unreadable);
    if (header_->Flags & FILE_TO_NEXT) partCrc_ = CrcUpdate(partCrc_, buffer + total, last);
    partRead_ += last;
    total += last;
    count -= last;
    left_ -= last;
    if (left_ > 0 || (header_->Flags & FILE_TO_NEXT) == 0) break;
    if (!NextVolume()) return -1;
  }
  if (progress_) ReportProgress(volumeLength_, archive_->BlockStart + partRead_);
  if (decrypting_ && total > 0) {
    // Whole cipher blocks, never past the room the caller offered. Bytes of two parts
    // read together are decrypted together: the chain runs on across the volumes.
    int64 length = (int64(total) + 15) & ~int64(15);
    if (length > requested) length = requested & ~15;
    DecryptBlocks(decryptor_, buffer, length);
  }
  KeepResponsive();
  return total;
}

bool EntrySource::NextVolume() {
  const EntryHeader& part = *header_;
  if (part.UnpackVersion >= 20 && part.DataCrc != 0xFFFFFFFF && part.DataCrc != ~partCrc_)
    ReportError(LoadText(MSG_PACKED_CRC_FAILED), part.Name);
  switch (OpenNextVolume(*archive_)) {
    case VolumeSwitch::Done:
      break;
    case VolumeSwitch::Missing:
      Fail(SourceFault::VolumeMissing);
      return false;
    default:
      Fail(SourceFault::VolumeFatal);
      return false;
  }
  if (progress_) volumeLength_ = archive_->Length();
  StartPart();
  return true;
}
