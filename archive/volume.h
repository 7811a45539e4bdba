// Continuing an archive into its next volume file.
#pragma once

class ArchiveReader;
class UnpackStream;

// Opens the volume that follows the reader's current one and reads its first file header.
// With a stream, the stream is positioned at the continuation's packed data. False when
// the next volume cannot be used.
bool OpenNextVolume(ArchiveReader& reader, UnpackStream* stream, char command);
