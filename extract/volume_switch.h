// Continuing an archive into its next volume file: the switch in the middle of an entry's
// packed data or at an end block that announces another volume, and finding the archive in
// a newly opened volume.
#pragma once
#include "core/base.h"

class ArchiveReader;

enum class VolumeSwitch : uint8 {
  Done,     // the reader is at the continuation's packed data, or at the volume's first block
  Missing,  // no usable next volume (reported): the reader is back where it was
  Fatal,    // the next volume is no archive (message 120, code 2 noted), or reading it
            // failed (the reader's Fault, not yet reported); the run is to end
};

// Opens the volume that follows the reader's current one (asking the user when it is
// missing) and reads its first file header, or the continuation of the split file or
// sub-block, and positions the reader at the continuation's packed data.
VolumeSwitch OpenNextVolume(ArchiveReader& reader);
