// The progress of an extraction over all volumes of an archive. The engine reports its
// position in the volume it reads and that volume's length; the bar counts the volumes
// before it too, so that it runs once from 0 to 100% over the whole set.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

// The sizes of the volume set that begins with the file name: the file itself and each
// following volume that exists (named as the volume switch names them).
std::vector<uint64_t> VolumeSetSizes(const char* firstVolume);

class VolumeSetCount {
 public:
  explicit VolumeSetCount(std::vector<uint64_t> sizes) : sizes_(sizes) {}
  // The position over the set for a report of position done in a volume of length total.
  // A position below the last one means that the next volume is being read: the first
  // following one of that length (or simply the next one).
  uint64_t Position(uint64_t total, uint64_t done);
  // The size of the whole set (at least the length of the volume being read).
  uint64_t Total() const;

 private:
  std::vector<uint64_t> sizes_;
  size_t volume_ = 0;
  uint64_t before_ = 0;    // the sizes of the volumes before volume_
  uint64_t lastDone_ = 0;
};
