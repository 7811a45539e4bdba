// Automatic coding in a solid archive: a small file is packed together with the files that
// follow it, up to about one stretch of the encoder (MixedEncoder::kStretch), so that each
// stretch is measured in both codings as one. The followers are read ahead; their packed
// bytes wait in packedAhead until their entries are written. A follower that cannot be
// read ahead as it is (gone, changed, empty, too large, or one for the filters) ends the
// group and is packed at its own turn, so the stream keeps the order of the entries.
#include <fcntl.h>
#include <unistd.h>

#include "encode/filter_encoder.h"
#include "pack/writer_impl.h"

bool ArchiveWriter::Impl::ReadAhead(const SourceEntry& entry, uint64_t room, PackedFile& file) {
  int fd = open(entry.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            (uint64_t)st.st_size <= room;
  if (ok) {
    file.expected = (uint64_t)st.st_size;
    file.data.resize((size_t)st.st_size);
    uint8_t probe;
    ok = ReadFull(fd, file.data.data(), file.data.size()) == (ssize_t)file.data.size() &&
         ReadFull(fd, &probe, 1) == 0;
  }
  close(fd);
  if (ok && options.Filters) ok = PlanFilters(file.data.data(), file.data.size()).empty();
  return ok;
}

bool ArchiveWriter::Impl::PackGroup(const SourceEntry& first, PackedFile& file, bool solid) {
  const size_t stretch = MixedEncoder::kStretch;
  std::vector<const SourceEntry*> members;
  std::vector<PackedFile> files;
  size_t total = file.data.size();
  if (entryList && total < stretch) {
    size_t at = size_t(&first - entryList->data()) + 1;
    for (; at < entryList->size() && total < stretch; at++) {
      const SourceEntry& next = (*entryList)[at];
      if (next.IsDirectory) continue;  // a folder entry does not touch the stream
      PackedFile ahead;
      if (!ReadAhead(next, 2 * stretch - total, ahead)) break;
      total += ahead.data.size();
      members.push_back(&next);
      files.push_back(std::move(ahead));
    }
  }
  std::vector<GroupFile> group{GroupFile{file.data.data(), file.data.size()}};
  for (const PackedFile& f : files) group.push_back(GroupFile{f.data.data(), f.data.size()});
  std::vector<std::vector<uint8_t>> outs;
  if (!encoder->EncodeGroup(group, solid, outs)) return false;
  file.packed = std::move(outs[0]);
  for (size_t i = 0; i < files.size(); i++) {
    files[i].packed = std::move(outs[i + 1]);
    packedAhead[members[i]] = std::move(files[i]);
  }
  return true;
}
