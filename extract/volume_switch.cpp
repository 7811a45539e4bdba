// The volume switch: leave the current volume, open the next one (asking when it is
// missing), find the archive and the continuation in it.
#include "extract/volume_switch.h"

#include <stdio.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/messages.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"

namespace {

// The volume that was left, to come back to when the next one cannot be used.
struct PreviousVolume {
  char name[kNameSize];
  wchar wideName[kNameSize];
  int64 position;
};

// The header whose data may go on in the next volume.
const EntryHeader& CurrentEntry(const ArchiveReader& reader) {
  return reader.CurrentType == BLOCK_SUB ? static_cast<const EntryHeader&>(reader.SubHead)
                                         : reader.FileHead;
}

// Opens a volume by its narrow name. A folder of that name is no volume (posix systems
// would open it and fail at the first read). A volume that is there but cannot be opened
// is named, or only "The required volume is absent" would be said of it.
bool TryOpen(ArchiveReader& reader, const char* name) {
  if (name[0] == 0) return false;
  const uint32 attributes = GetAttributes(name, nullptr);
  if (attributes == kInvalidAttributes || IsDirectoryAttr(attributes)) return false;
  if (reader.Open(name, nullptr)) return true;
  OpenErrorMessage(name);
  return false;
}

// Reopens the volume that was left, at the position the reader had there.
void ReturnTo(ArchiveReader& reader, const PreviousVolume& previous) {
  const wchar* wide = previous.wideName[0] != 0 ? previous.wideName : nullptr;
  if (reader.Open(previous.name, wide)) reader.Seek(previous.position, SeekFrom::Start);
}

// The next name; the old-numbering name is tried once without asking, then the user is
// asked until a volume opens or the question is cancelled. False when cancelled.
bool OpenFollowingVolume(ArchiveReader& reader, const char* previousName) {
  const bool oldNumbering = (reader.MainHead.Flags & MAIN_NEW_NUMBERING) == 0;
  char nextName[kNameSize];
  CopyText(nextName, previousName, sizeof(nextName));
  const bool named = MakeNextVolumeName(nextName, oldNumbering);
  char oldName[kNameSize];
  CopyText(oldName, previousName, sizeof(oldName));
  const bool oldNamed = MakeNextVolumeName(oldName, true);
  if (!named) CopyText(nextName, oldNamed ? oldName : previousName, sizeof(nextName));

  if (named && TryOpen(reader, nextName)) return true;
  if (oldNamed && strcmp(oldName, nextName) != 0 && TryOpen(reader, oldName)) return true;
  if (!named && oldNamed && TryOpen(reader, nextName)) return true;
  for (;;) {
    if (!AskNextVolume(nextName)) return false;
    if (TryOpen(reader, nextName)) return true;
  }
}

// Positions the reader at the packed data of the header just read in the new volume.
void ContinueInNewVolume(ArchiveReader& reader, int32 size) {
  const EntryHeader& next = CurrentEntry(reader);
  if (size > 0 && reader.CurrentType == BLOCK_FILE) reader.NormalizeAttributes();
  if (size > 0 && (reader.CurrentType == BLOCK_FILE || reader.CurrentType == BLOCK_SUB))
    reader.Seek(reader.NextBlockStart - next.FullPackedSize, SeekFrom::Start);
}

// The new volume must be an archive; a read that failed is the reader's fault, not a
// wrong file, and is left to the caller to report.
bool LocateNewArchive(ArchiveReader& reader) {
  if (reader.LocateArchive(true)) return true;
  if (reader.Fault == FileFault::None) {
    ReportError(LoadText(MSG_UNKNOWN_FORMAT));
    NoteError(RC_FATAL);
  }
  return false;
}

}  // namespace

VolumeSwitch OpenNextVolume(ArchiveReader& reader) {
  const int type = reader.CurrentType;
  const EntryHeader& current = CurrentEntry(reader);
  const bool split = (type == BLOCK_FILE || type == BLOCK_SUB) && (current.Flags & FILE_TO_NEXT);

  // Leave the current volume, remembering how to come back.
  PreviousVolume previous;
  previous.position = reader.Tell();
  CopyText(previous.name, reader.FileName, sizeof(previous.name));
  WCopyN(previous.wideName, reader.WideFileName, kNameSize - 1);
  reader.Close();

  if (!OpenFollowingVolume(reader, previous.name)) {
    ReportError(LoadText(MSG_VOLUME_ABSENT));
    ReturnTo(reader, previous);
    return VolumeSwitch::Missing;
  }
  if (!LocateNewArchive(reader)) return VolumeSwitch::Fatal;
  char line[kNameSize + 128];
  snprintf(line, sizeof(line), LoadText(MSG_EXTRACTING_FROM), NameOf(reader.FileName));
  ReportMessage(line);

  // The continuation of the split file or sub-block, else the volume's first block.
  int32 size = split ? reader.FindBlockOfType(type) : reader.ReadNextHeader();
  if (reader.Fault != FileFault::None) return VolumeSwitch::Fatal;
  if (split && size <= 0) {
    // This volume does not continue the data (a wrong or damaged file): reading from it
    // would hand another entry's bytes, or a stale header, to the caller.
    ReportError(LoadText(MSG_UNEXPECTED_END));
    ReturnTo(reader, previous);
    return VolumeSwitch::Missing;
  }
  ContinueInNewVolume(reader, size);
  return VolumeSwitch::Done;
}
