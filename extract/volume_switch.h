// Continuing an archive into its next volume file: the switch in the middle of an entry's
// packed data or at an end block that announces another volume, and finding the archive in
// a newly opened volume.
#pragma once

class ArchiveReader;
class UnpackStream;

// LocateArchive(true) on a newly opened volume; when it is no archive, message 120 and the
// run ends with exit code 2.
void LocateArchiveOrExit(ArchiveReader& reader);

// Opens the volume that follows the reader's current one (asking the user when it is
// missing) and reads its first file header, or the continuation of the split file or
// sub-block. With a stream, the stream is positioned at the continuation's packed data and
// the finished part's packed-data CRC is checked. False when the next volume cannot be
// used: the reader is then open on the previous volume at the position it had.
bool OpenNextVolume(ArchiveReader& reader, UnpackStream* stream, char command);
