// EntrySink: unpacked bytes to a file or a memory block, with a running CRC.
#include "extract/entry_sink.h"

#include <string.h>

#include "core/callbacks.h"
#include "fsys/crc32.h"
#include "fsys/diskfile.h"

// Every target begins here, so a sink reused for the next entry keeps no earlier failure, byte
// count or CRC.
void EntrySink::Start() {
  file_ = nullptr;
  memory_ = nullptr;
  memoryLeft_ = 0;
  toMemory_ = false;
  withCrc_ = true;
  failed_ = false;
  written_ = 0;
  crc_ = 0xFFFFFFFF;
}

void EntrySink::ToFile(DiskFile* file, bool withCrc) {
  Start();
  file_ = file;
  withCrc_ = withCrc;
}

// withCrc_ stays true from Start, so memory output always keeps a CRC.
void EntrySink::ToMemory(uint8* block, uint32 size) {
  Start();
  toMemory_ = true;
  memory_ = block;
  memoryLeft_ = size;
}

void EntrySink::WriteUnpacked(const uint8* data, size_t size) {
  if (failed_) return;
  if (toMemory_) {
    if (size <= memoryLeft_) {
      memcpy(memory_, data, size);
      memory_ += size;
      memoryLeft_ -= uint32(size);
    }
  } else if (file_ != nullptr && !file_->Write(data, size)) {
    // The failed chunk is neither counted nor added to the CRC.
    failed_ = true;
    return;
  }
  // A null file_ lands here too, so its bytes are counted and checksummed but not stored.
  written_ += int64(size);
  if (withCrc_) crc_ = CrcUpdate(crc_, data, size);
  KeepResponsive();
}
