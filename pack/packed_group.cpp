// The followers of a small file for automatic coding's groups (pack/packed_group.h).
#include "pack/packed_group.h"

#include "fsys/crc32.h"

ArchiveWriter::Impl::Followers::Followers(Impl& writer) : writer_(writer), next_(writer.entryIndex + 1) {}

// Directories are skipped, and a file is taken only when it is read whole within `room`. On
// failure next_ is left unchanged. The record keeps the old next_ so that GiveBack can undo the
// take.
bool ArchiveWriter::Impl::Followers::Take(size_t room, std::vector<uint8_t>& data) {
  const SourceList* list = writer_.entryList;
  if (!list) return false;
  size_t at = next_;
  while (at < list->size() && list->IsDirectory(at)) at++;  // folders do not touch the stream
  if (at >= list->size() || !Read(list->Entry(at).Path, room, data)) return false;
  uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
  taken_.push_back(Taken{at, data.size(), crc, next_});
  next_ = at + 1;
  return true;
}

// Undoes the latest Take, including any directories it skipped; at least one take must be
// outstanding.
void ArchiveWriter::Impl::Followers::GiveBack() {
  next_ = taken_.back().from;
  taken_.pop_back();
}

// Packed results are matched to takes in the order they were taken, then kept by entry index until
// that entry is written.
void ArchiveWriter::Impl::Followers::Packed(std::vector<uint8_t>&& packed) {
  const Taken& t = taken_[packedCount_++];
  Impl::HeldFile& held = writer_.packedAhead[t.entry];
  held.size = t.size;
  held.crc = t.crc;
  held.packed = std::move(packed);
}

bool ArchiveWriter::Impl::Followers::Read(const std::string& path, size_t room,
                                          std::vector<uint8_t>& data) {
  HostFile file;
  PathInfo info;
  if (!file.OpenRead(path) || !file.Info(info) || info.kind != PathInfo::File ||
      info.size == 0 || info.size > room)
    return false;
  data.resize((size_t)info.size);
  uint8_t probe;
  // Probing one byte past the end rejects a file that grew after Info reported its size.
  return file.Read(data.data(), data.size()) == (int64_t)data.size() && file.Read(&probe, 1) == 0;
}
