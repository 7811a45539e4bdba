// The data of named sub-blocks: unpacking the current sub-block into memory or a file, and
// the archive comment (the "CMT" sub-block after the main header).
#pragma once
#include "core/base.h"

class ArchiveReader;
class ByteArray;
class DiskFile;

// Unpacks the reader's current sub-block's data into memory or into an open file.
bool ReadSubBlockData(ArchiveReader& reader, ByteArray& destination);
bool ReadSubBlockData(ArchiveReader& reader, DiskFile& destination);

// The archive comment as narrow text (UTF-16 comments converted); false when none. The
// reader keeps its position.
bool LoadComment(ArchiveReader& reader, ByteArray& text);

// Largest sub-block that is unpacked into memory; a header that claims more is damaged.
constexpr uint32 kMaxSubBlockInMemory = 64u << 20;
