// Continuing an archive into its next volume file: volume names, the switch, and finding
// the archive in a newly opened volume.
#pragma once

class ArchiveReader;
class UnpackStream;

// Rewrites name (a buffer of kNameSize bytes) in place into the name of the next volume.
// Without an extension ".zop" is added; an empty, "exe" or "sfx" extension becomes "zop".
// Old numbering counts the extension (name.zop -> name.z00 -> name.z01, name.999 ->
// name.A00); new numbering counts the number in the file-name part (name.part9.zop ->
// name.part10.zop). Returns false, leaving name unusable, when no next name exists: new
// numbering without a digit in the file-name part, or a name that would not fit.
bool MakeNextVolumeName(char* name, bool oldNumbering);

// LocateArchive(true) on a newly opened volume; when it is no archive, message 120 and the
// run ends with exit code 2.
void LocateArchiveOrExit(ArchiveReader& reader);

// Opens the volume that follows the reader's current one (asking the user when it is
// missing) and reads its first file header, or the continuation of the split file or
// sub-block. With a stream, the stream is positioned at the continuation's packed data and
// the finished part's packed-data CRC is checked. False when the next volume cannot be
// used: the reader is then open on the previous volume at the position it had.
bool OpenNextVolume(ArchiveReader& reader, UnpackStream* stream, char command);
