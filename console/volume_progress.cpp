// The volume set's sizes and the position over the set.
#include "console/volume_progress.h"

#include <string.h>

#include "archive/volume.h"
#include "core/base.h"
#include "fsys/host_files.h"
#include "fsys/textconv.h"

namespace {

bool FileSize(const char* name, uint64_t* size) {
  PathInfo info;
  if (!ReadPathInfo(name, true, info) || info.kind != PathInfo::File) return false;
  *size = info.size;
  return true;
}

}  // namespace

std::vector<uint64_t> VolumeSetSizes(const char* firstVolume) {
  std::vector<uint64_t> sizes;
  uint64_t size = 0;
  if (!FileSize(firstVolume, &size)) return sizes;
  sizes.push_back(size);
  // The numbering is the one whose second name exists: by number in the name
  // (name.part2.zop), else by extension (name.z00).
  for (bool oldNumbering : {false, true}) {
    char name[kNameSize];
    CopyText(name, firstVolume, sizeof name);
    if (!MakeNextVolumeName(name, oldNumbering) || !FileSize(name, &size)) continue;
    do {
      sizes.push_back(size);
    } while (MakeNextVolumeName(name, oldNumbering) && FileSize(name, &size));
    break;
  }
  return sizes;
}

uint64_t VolumeSetCount::Position(uint64_t total, uint64_t done) {
  if (done < lastDone_) {
    size_t next = volume_ + 1;
    for (size_t v = next; v < sizes_.size(); v++) {
      if (sizes_[v] == total) {
        next = v;
        break;
      }
    }
    if (next >= sizes_.size()) sizes_.resize(next + 1, total);  // a volume not found before
    for (; volume_ < next; volume_++) before_ += sizes_[volume_];
  }
  lastDone_ = done;
  if (sizes_.empty()) sizes_.push_back(total);
  if (total > sizes_[volume_]) sizes_[volume_] = total;
  return before_ + done;
}

uint64_t VolumeSetCount::Total() const {
  uint64_t total = 0;
  for (uint64_t size : sizes_) total += size;
  return total;
}
