// CopyStored: the data path of entries stored without compression.
#include "extract/copy_stored.h"

#include "core/error_state.h"
#include "unpack/unpack_io.h"

void CopyStored(PackedSource& source, UnpackedSink& sink, int64 size) {
  constexpr int32 kPiece = 65536;
  uint8* buffer = static_cast<uint8*>(MemAlloc(kPiece));
  if (buffer == nullptr) MemoryError();
  int64 left = size;
  for (;;) {
    int32 got = source.ReadPacked(buffer, kPiece);
    if (got <= 0) break;
    // Bytes beyond the entry's size are read (to reach the end of its packed data) but
    // not written.
    int64 write = left < got ? left : got;
    if (write > 0) {
      sink.WriteUnpacked(buffer, size_t(write));
      left -= write;
    }
    if (sink.OutputFailed()) break;
  }
  MemFree(buffer);
}
