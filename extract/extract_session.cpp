// The extraction driver: walks the archive's blocks, decides for every entry, creates
// output files and folders, moves the data through the stream and checks it.
#include "extract/extract_session.h"

#include <new>
#include <string.h>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "extract/copy_stored.h"
#include "extract/error_state.h"
#include "extract/metadata.h"
#include "fsys/diskfile.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "fsys/wildcard.h"
#include "shell/callbacks.h"
#include "shell/messages.h"
#include "unpack/unpacker.h"

namespace {
// Output files larger than this are pre-allocated only when the archive is longer than
// their packed data (so a damaged size cannot make us reserve a huge file for nothing).
constexpr int64 kPreallocateAlways = 100000000;

bool AnyMaskMatches(ExtractOptions& options, const char* name) {
  const char* mask;
  const wchar* wideMask;
  options.FileMasks.Rewind();
  while (options.FileMasks.Next(&mask, &wideMask))
    if (MatchesMask(mask, name)) return true;
  return false;
}

void Wipe(void* data, size_t size) {
  volatile uint8* p = static_cast<volatile uint8*>(data);
  for (size_t i = 0; i < size; i++) p[i] = 0;
}
}  // namespace

ExtractSession::ExtractSession()
    : Decoder(nullptr),
      FileCount(0),
      PasswordCancelled(false),
      StopAtNextFile(false),
      LastEntryDone(false) {
  memset(Password, 0, sizeof(Password));
  DestName[0] = 0;
  DestWideName[0] = 0;
  Decoder = new (std::nothrow) Unpacker(this, this);
  if (Decoder == nullptr) MemoryError();
  Decoder->init();
}

ExtractSession::~ExtractSession() {
  delete Decoder;
  Wipe(Password, sizeof(Password));
}

void ExtractSession::ExtractAll(ExtractOptions& options) {
  Command = options.Command;
  char name[kNameSize];
  wchar wideName[kNameSize];
  options.ArchiveNames.Rewind();
  while (options.ArchiveNames.NextInto(name, wideName)) ProcessArchive(options, name, wideName);
  if (FileCount == 0) {
    if (!PasswordCancelled) LogError(LoadText(MSG_NOTHING_EXTRACTED));
    NoteError(RC_WARNING);
  }
}

void ExtractSession::ProcessArchive(ExtractOptions& options, const char* name,
                                    const wchar* wideName) {
  ArchiveReader archive(&options);
  if (!archive.OpenOrReport(name, wideName)) {
    NoteError(RC_OPEN);
    return;
  }
  if (!archive.LocateArchive(true)) {
    if (HasExtension(name, "zop")) NoteError(RC_WARNING);
    return;
  }
  if (!archive.IsOpen()) return;
  StartArchive(options, archive);
  while (ProcessBlock(options, archive, archive.ReadNextHeader())) {
  }
}

void ExtractSession::StartArchive(ExtractOptions& options, ArchiveReader& archive) {
  VolumeLength = archive.Length();
  if (options.Password[0] != 0) CopyText(Password, options.Password, sizeof(Password));
  ContinuesInNextVolume = false;
  LastEntryDone = false;
  StopAtNextFile = false;
}

bool ExtractSession::ProcessBlock(ExtractOptions& options, ArchiveReader& archive,
                                  int64 headerSize) {
  // 1. No block: the end of the archive, unless the last entry goes on in the next volume.
  if (headerSize <= 0) {
    if (!ContinuesInNextVolume) return false;
    if (!OpenNextVolume(archive, nullptr, Command)) {
      NoteError(RC_WARNING);
      return false;
    }
    StopAtNextFile = false;
  }

  // 2. Blocks other than file entries.
  switch (archive.CurrentType) {
    case BLOCK_FILE:
      break;
    case BLOCK_OLD_76:
    case BLOCK_OLD_79:
      StopAtNextFile = true;
      archive.SkipToNextBlock();
      return true;
    case BLOCK_SUB:
      if (strcmp(archive.SubHead.Name, "AV") == 0) StopAtNextFile = true;
      if (LastEntryDone && !TestOnly)
        ApplySubBlock(options, archive, DestName, DestWideName[0] != 0 ? DestWideName : nullptr);
      archive.SkipToNextBlock();
      return true;
    case BLOCK_END:
      if ((archive.EndHead.Flags & END_NEXT_VOLUME) == 0) return false;
      if (!OpenNextVolume(archive, nullptr, Command)) {
        NoteError(RC_WARNING);
        return false;
      }
      StopAtNextFile = false;
      archive.Seek(archive.BlockStart, SeekFrom::Start);
      return true;
    default:
      archive.SkipToNextBlock();
      return true;
  }

  // 3. A file or folder entry.
  EntryHeader& entry = archive.FileHead;
  LastEntryDone = false;
  if (StopAtNextFile) return false;

  // 4-5. Names arrive in the OEM code page; selection works on the ANSI name.
  OemToAnsi(entry.Name, entry.Name);
  bool selected = AnyMaskMatches(options, entry.Name);

  // 6. The display name: the safe Unicode name when it converts to a valid name, else the
  // safe narrow name.
  char displayName[kNameSize];
  wchar safeWide[kNameSize];
  safeWide[0] = 0;
  CopyText(displayName, entry.Name, sizeof(displayName));
  bool unicode = (entry.Flags & FILE_UNICODE_NAME) != 0;
  if (unicode) {
    SafeRelativePath(entry.WideName, safeWide);
    char converted[kNameSize];
    if (WideToAnsi(safeWide, converted, sizeof(converted)) && IsValidName(converted))
      CopyText(displayName, converted, sizeof(displayName));
  }
  {
    char safe[kNameSize];
    SafeRelativePath(displayName, safe);
    CopyText(displayName, safe, sizeof(displayName));
  }

  // 7. Volume labels are ignored (their packed data, if any, is skipped).
  if (archive.EntryIsLabel()) {
    archive.SkipToNextBlock();
    return true;
  }
  // 8-9.
  if (entry.Flags & FILE_VERSIONED) selected = false;
  archive.NormalizeAttributes();

  // 10. Position at the entry's packed data.
  ContinuesInNextVolume = (entry.Flags & FILE_TO_NEXT) != 0;
  NextVolumeMissing = false;
  archive.Seek(archive.NextBlockStart - entry.FullPackedSize, SeekFrom::Start);

  bool skipSolid = false;
  bool extract = false;
  DiskFile output;
  // 11. An entry that is not selected is passed over, or decoded without output in a
  // solid archive to keep the decoder in step.
  if (!selected) {
    skipSolid = archive.SolidArchive;
    if (!skipSolid) goto finish;
  }

  // 12. Report the entry.
  if (!ReportFile(displayName, skipSolid)) return false;

  // 13. Password for encrypted data, asked once per run.
  if ((entry.Flags & FILE_ENCRYPTED) && Password[0] == 0) {
    if (!AskPassword(kPasswordForFile, displayName, Password)) {
      LogError(LoadText(MSG_WRONG_PASSWORD), displayName);
      PasswordCancelled = true;
      return false;
    }
  }

  // 14-16. Output names, what to do, and the method check.
  CopyText(DestName, displayName, sizeof(DestName));
  if (unicode)
    WCopyN(DestWideName, safeWide, kNameSize - 1);
  else
    DestWideName[0] = 0;
  extract = !skipSolid && (entry.Flags & FILE_FROM_PREV) == 0;
  if (!(entry.UnpackVersion == 29 || entry.UnpackVersion == 36 || entry.Method == METHOD_STORED)) {
    ReportError(LoadText(MSG_UNKNOWN_METHOD), displayName);
    extract = false;
    NoteError(RC_WARNING);
  }

  // 17. Folders.
  if (archive.EntryIsDirectory()) {
    if (!extract || skipSolid) {
      archive.SkipToNextBlock();
      return true;
    }
    FileCount++;
    if (TestOnly) {
      archive.SkipToNextBlock();
      return true;
    }
    wchar* wide = DestWideName[0] != 0 ? DestWideName : nullptr;
    int made = MakeDir(DestName, wide, entry.Attributes);
    bool existed = false;
    if (made != kMakeDirDone) {
      uint32 attributes = GetAttributes(DestName, wide);
      existed = attributes != kInvalidAttributes;
      if (existed && !IsDirectoryAttr(attributes)) {
        bool userSkipped;
        CreateOutputFile(options, nullptr, DestName, entry.ModTime, entry.FullUnpackedSize,
                         userSkipped, DestWideName);
        existed = false;
      }
      wide = DestWideName[0] != 0 ? DestWideName : nullptr;
      MakePath(DestName, wide, true);
      made = MakeDir(DestName, wide, entry.Attributes);
    }
    if (made == kMakeDirDone) {
      LastEntryDone = true;
    } else if (existed && IsDirectoryAttr(GetAttributes(DestName, wide))) {
      SetAttributesByName(DestName, wide, entry.Attributes);
      LastEntryDone = true;
    } else {
      ReportError(LoadText(MSG_CANNOT_CREATE_FOLDER), DestName);
      NoteError(RC_CREATE);
    }
    if (LastEntryDone && entry.MTime.IsSet()) SetTimesByName(DestName, &entry.MTime, nullptr, nullptr);
    archive.SkipToNextBlock();
    return true;
  }

  // 18. Create the output file.
  if (extract && !TestOnly) {
    bool userSkipped = false;
    if (!CreateOutputFile(options, &output, DestName, entry.ModTime, entry.FullUnpackedSize,
                          userSkipped, DestWideName)) {
      extract = false;
      if (!userSkipped) {
        ReportError(LoadText(MSG_CANNOT_CREATE), DestName);
        NoteError(RC_CREATE);
        if (!IsValidName(DestName)) {
          ReportError(LoadText(MSG_INVALID_NAME));
          MakeNameValid(DestName, true);
          MakePath(DestName, nullptr, true);
          wchar noWide[1] = {0};
          if (CreateOutputFile(options, &output, DestName, entry.ModTime, entry.FullUnpackedSize,
                               userSkipped, noWide))
            extract = true;
          else
            ReportError(LoadText(MSG_CANNOT_CREATE), DestName);
        }
      }
    }
  }

  // 19. In a solid archive, an entry that is not written is still decoded.
  if (!extract && archive.SolidArchive) {
    skipSolid = true;
    extract = true;
  }
  if (!extract) goto discard;

  // 20. The data path.
  if (!skipSolid) {
    if (!TestOnly && output.IsDeviceOrPipe()) {
      ReportError(LoadText(MSG_OUTPUT_IS_DEVICE), DestName);
      WriteError(DestName);
    }
    FileCount++;
  }
  PackedRead = 0;
  UnpackedWritten = 0;
  UnpackedCrc = 0xFFFFFFFF;
  PackedCrc = 0xFFFFFFFF;
  ToMemory = false;
  SubHeader = nullptr;
  ShowProgress = true;
  SetDecryption((entry.Flags & FILE_ENCRYPTED) ? entry.UnpackVersion : 0, Password,
                (entry.Flags & FILE_SALT) ? entry.Salt : nullptr, entry.UnpackVersion >= 36);
  PackedLeft = entry.FullPackedSize;
  SetFiles(&archive, &output);
  NoWrite = skipSolid || TestOnly;
  NoDataCrc = skipSolid;
  if (!skipSolid && !TestOnly && !archive.BrokenHeader &&
      entry.FullPackedSize > entry.FullUnpackedSize / 2048 &&  // packed * 2048 > unpacked
      (entry.FullUnpackedSize < kPreallocateAlways || archive.Length() > entry.FullPackedSize))
    output.Preallocate(entry.FullUnpackedSize);
  if ((entry.Flags & FILE_FROM_PREV) == 0) {
    if (entry.Method == METHOD_STORED) {
      CopyStored(*this, entry.FullUnpackedSize);
    } else {
      Decoder->setTargetSize(entry.FullUnpackedSize);
      Decoder->unpack(entry.UnpackVersion, (entry.Flags & FILE_SOLID) != 0);
    }
  }
  if (archive.IsOpen()) archive.SkipToNextBlock();

  // 21. Check and finish. After a volume switch FileHead is the last part's header.
  if (!skipSolid) {
    const EntryHeader& last = archive.FileHead;
    bool broken = UnpackedCrc != ~last.DataCrc;
    if (broken) {
      ReportError(LoadText((last.Flags & FILE_ENCRYPTED) ? MSG_CRC_FAILED_ENCRYPTED : MSG_CRC_FAILED),
                  displayName);
      NoteError(RC_CRC);
    } else if (!TestOnly) {
      if (entry.MTime.IsSet()) output.SetTimes(&entry.MTime, nullptr, nullptr);
      output.Close();
      SetAttributesByName(output.FileName, output.WideFileName[0] ? output.WideFileName : nullptr,
                          entry.Attributes);
      LastEntryDone = true;
    } else {
      LastEntryDone = true;
    }
  }

discard:
  // 22. A broken or unfinished output file is still open and is deleted here.
  if (output.IsOpen()) {
    if (output.Created)
      output.CloseAndDelete();
    else
      output.Close();
  }

finish:
  // 23.
  if (NextVolumeMissing || !archive.IsOpen()) return false;
  if (!extract) {
    if (!archive.SolidArchive) {
      archive.SkipToNextBlock();
      return true;
    }
    return false;
  }
  return true;
}

bool ExtractSession::CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name,
                                      uint32 modTime, int64 size, bool& userSkipped,
                                      wchar* wideName) {
  userSkipped = false;
  bool firstPass = true;
  auto wide = [&]() -> const wchar* { return wideName != nullptr && wideName[0] ? wideName : nullptr; };
  while (PathExists(name, wide())) {
    if (firstPass) {
      firstPass = false;
      if (ClearShortNameClash(name, wide())) continue;
    }
    char answerName[kNameSize];
    CopyText(answerName, name, sizeof(answerName));
    char answer = AskReplace(answerName, modTime, static_cast<uint32>(size));
    if (answer == kReplaceYes) break;
    if (answer == kReplaceNo) {
      userSkipped = true;
      return false;
    }
    if (answer == kReplaceRename) {
      if (NameOf(answerName) == answerName) {
        // A bare name replaces only the file-name part.
        char* namePart = NameOf(name);
        size_t room = kNameSize - static_cast<size_t>(namePart - name);
        CopyText(namePart, answerName, room);
      } else {
        CopyText(name, answerName, kNameSize);
      }
      if (wideName != nullptr) wideName[0] = 0;
      continue;
    }
    // "C" or anything else: stop the run.
    EndRun(RC_USER_BREAK);
  }
  if (file != nullptr && file->Create(name, wide())) return true;
  SetAttributesByName(name, wide(), 0);
  MakePath(name, wide(), true);
  if (file != nullptr) return file->Create(name, wide());
  return DeleteByName(name, wide());
}
