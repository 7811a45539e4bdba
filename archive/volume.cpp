// Volumes: the name of the next volume, and the switch from one volume to the next in the
// middle of a file's packed data or at an end block that announces another volume.
#include "archive/volume.h"

#include <stdio.h>
#include <string.h>

#include "archive/archive_reader.h"
#include "extract/error_state.h"
#include "extract/unpack_stream.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "shell/callbacks.h"
#include "shell/messages.h"

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives the name an extension that the numbering can count: ".zop" is appended when there
// is none, and an empty, "exe" or "sfx" extension becomes "zop". Returns the first
// character after the dot, or null when the name would not fit.
char* PrepareExtension(char* name) {
  char* dot = ExtensionOf(name);
  if (dot == nullptr) {
    size_t length = strlen(name);
    if (length + 4 >= kNameSize) return nullptr;
    memcpy(name + length, ".zop", 5);
    return name + length + 1;
  }
  if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0) {
    if (size_t(dot - name) + 4 >= kNameSize) return nullptr;
    memcpy(dot + 1, "zop", 4);
  }
  return dot + 1;
}

// name.zop -> name.z00 -> name.z01 ... name.z99 -> name.{00; name.999 -> name.A00.
bool CountExtension(char* name, char* ext) {
  if (!IsDigit(ext[1]) || !IsDigit(ext[2])) {
    if (size_t(ext - name) + 3 >= kNameSize) return false;
    ext[1] = '0';
    ext[2] = '0';
    ext[3] = 0;
    return true;
  }
  for (char* p = ext + 2;; p--) {
    if (*p != '9') {
      (*p)++;  // a digit, or a letter in the first place
      return true;
    }
    if (p == ext) {
      *p = 'A';
      return true;
    }
    *p = '0';
  }
}

// name.part1.zop -> name.part2.zop; name.part9.zop -> name.part10.zop. The number must lie
// in the file-name part: a name without one there has no successor under this scheme.
bool CountNumber(char* name) {
  size_t length = strlen(name);
  char* namePart = NameOf(name);
  char* last = nullptr;
  for (char* p = name + length; p > name;) {
    if (IsDigit(*--p)) {
      last = p;
      break;
    }
  }
  if (last == nullptr || last < namePart) return false;

  // A number further left in the same dotted part wins when the file-name part has a dot
  // before it: name.part1_5.zop counts the 1.
  char* runStart = last;
  while (runStart > name && IsDigit(runStart[-1])) runStart--;
  for (char* p = runStart; p > name;) {
    --p;
    if (*p == '.') break;
    if (IsDigit(*p)) {
      for (char* q = namePart; q < p; q++) {
        if (*q == '.') {
          last = p;
          break;
        }
      }
      break;
    }
  }

  for (char* p = last;; p--) {
    if (*p != '9') {
      (*p)++;
      return true;
    }
    *p = '0';
    if (p == name || !IsDigit(p[-1])) {
      // The carry ran out of digits: a "1" goes in front, the rest moves right.
      if (length + 1 >= kNameSize) return false;
      memmove(p + 1, p, length - size_t(p - name) + 1);
      *p = '1';
      return true;
    }
  }
}

// Opens a volume by its narrow name. A folder of that name is no volume (posix systems
// would open it and fail at the first read).
bool TryOpen(ArchiveReader& reader, const char* name) {
  if (name[0] == 0 || IsDirectoryAttr(GetAttributes(name, nullptr))) return false;
  return reader.Open(name, nullptr);
}

// Reopens the volume that was left, at the position the reader had there.
void ReturnTo(ArchiveReader& reader, const char* name, const wchar* wideName, int64 position) {
  if (reader.Open(name, wideName[0] != 0 ? wideName : nullptr)) reader.Seek(position, SeekFrom::Start);
}

}  // namespace

bool MakeNextVolumeName(char* name, bool oldNumbering) {
  char work[kNameSize];
  CopyText(work, name, sizeof(work));
  char* ext = PrepareExtension(work);
  if (ext == nullptr) return false;
  if (!(oldNumbering ? CountExtension(work, ext) : CountNumber(work))) return false;
  memcpy(name, work, strlen(work) + 1);
  return true;
}

void LocateArchiveOrExit(ArchiveReader& reader) {
  if (reader.LocateArchive(true)) return;
  ReportError(LoadText(MSG_UNKNOWN_FORMAT));
  EndRun(RC_FATAL);
}

bool OpenNextVolume(ArchiveReader& reader, UnpackStream* stream, char command) {
  (void)command;
  // 1. The header whose data may go on in the next volume.
  const int type = reader.CurrentType;
  const EntryHeader& current =
      type == BLOCK_SUB ? static_cast<const EntryHeader&>(reader.SubHead) : reader.FileHead;
  const bool split = (type == BLOCK_FILE || type == BLOCK_SUB) && (current.Flags & FILE_TO_NEXT);

  // 2. The part just read carries the CRC of its packed data; a mismatch is reported only.
  if (stream != nullptr && split && current.UnpackVersion >= 20 && current.DataCrc != 0xFFFFFFFF &&
      current.DataCrc != ~stream->PackedCrc)
    ReportError(LoadText(MSG_PACKED_CRC_FAILED), current.Name);

  // 3. Leave the current volume, remembering how to come back.
  const int64 position = reader.Tell();
  char previousName[kNameSize];
  wchar previousWide[kNameSize];
  CopyText(previousName, reader.FileName, sizeof(previousName));
  WCopyN(previousWide, reader.WideFileName, kNameSize - 1);
  reader.Close();

  // 4-5. The next name; the old-numbering name is tried once without asking, then the user
  // is asked until a volume opens or the question is cancelled.
  const bool oldNumbering = (reader.MainHead.Flags & MAIN_NEW_NUMBERING) == 0;
  char nextName[kNameSize];
  CopyText(nextName, previousName, sizeof(nextName));
  const bool named = MakeNextVolumeName(nextName, oldNumbering);
  char oldName[kNameSize];
  CopyText(oldName, previousName, sizeof(oldName));
  const bool oldNamed = MakeNextVolumeName(oldName, true);
  if (!named) CopyText(nextName, oldNamed ? oldName : previousName, sizeof(nextName));

  bool opened = named && TryOpen(reader, nextName);
  bool triedOld = false;
  while (!opened) {
    if (!triedOld) {
      triedOld = true;
      if (oldNamed && strcmp(oldName, nextName) != 0 && TryOpen(reader, oldName)) break;
      if (!named && oldNamed && TryOpen(reader, nextName)) break;
    }
    if (!AskNextVolume(nextName)) {
      // 6. Give up: back to the previous volume, where the reader was.
      ReportError(LoadText(MSG_VOLUME_ABSENT));
      ReturnTo(reader, previousName, previousWide, position);
      return false;
    }
    opened = TryOpen(reader, nextName);
  }

  // 7. The new volume must be an archive.
  LocateArchiveOrExit(reader);
  {
    char line[kNameSize + 128];
    snprintf(line, sizeof(line), LoadText(MSG_EXTRACTING_FROM), NameOf(reader.FileName));
    ReportMessage(line);
  }

  // 8. The continuation of the split file or sub-block, else the volume's first block.
  int32 size = split ? reader.FindBlockOfType(type) : reader.ReadNextHeader();
  if (split && size <= 0) {
    // This volume does not continue the data (a wrong or damaged file): reading from it
    // would hand another entry's bytes, or a stale header, to the caller.
    ReportError(LoadText(MSG_UNEXPECTED_END));
    ReturnTo(reader, previousName, previousWide, position);
    return false;
  }

  // 9. Position at the packed data of the header now read.
  const EntryHeader& next =
      reader.CurrentType == BLOCK_SUB ? static_cast<const EntryHeader&>(reader.SubHead) : reader.FileHead;
  if (size > 0 && reader.CurrentType == BLOCK_FILE) reader.NormalizeAttributes();
  if (size > 0 && (reader.CurrentType == BLOCK_FILE || reader.CurrentType == BLOCK_SUB))
    reader.Seek(reader.NextBlockStart - next.FullPackedSize, SeekFrom::Start);

  // 10. The stream goes on with the new part.
  if (stream != nullptr) {
    stream->ContinuesInNextVolume = size > 0 && (next.Flags & FILE_TO_NEXT) != 0;
    stream->PackedLeft = size > 0 ? next.FullPackedSize : 0;
    stream->VolumeLength = reader.Length();
    stream->PackedRead = 0;
    stream->PackedCrc = 0xFFFFFFFF;
  }
  return true;
}
