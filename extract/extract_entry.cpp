// File and folder entries: names, selection, the password, the output file or folder, the
// data through the stream and the decoder, the CRC check and what is left behind.
#include <string.h>

#include "archive/archive_reader.h"
#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/messages.h"
#include "extract/copy_stored.h"
#include "extract/extract_session.h"
#include "fsys/diskfile.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "fsys/wildcard.h"
#include "unpack/unpacker.h"

namespace {
// Output files larger than this are pre-allocated only when the archive is longer than
// their packed data (so a damaged size cannot make us reserve a huge file for nothing).
constexpr int64 kPreallocateAlways = 100000000;

// The message that names a fault of the decoder.
static_assert(MSG_FAULT_LAST - MSG_FAULT_FIRST + 1 == int(DataFault::Count) - 1,
              "one message per fault");
int FaultMessage(DataFault fault) { return MSG_FAULT_FIRST + int(fault) - 1; }

bool AnyMaskMatches(ExtractOptions& options, const char* name) {
  const char* mask;
  const wchar* wideMask;
  options.FileMasks.Rewind();
  while (options.FileMasks.Next(&mask, &wideMask))
    if (MatchesMask(mask, name)) return true;
  return false;
}

// A broken or unfinished output file is still open: it is deleted (or closed, when it was
// not created by us).
void DiscardOutput(DiskFile& output) {
  if (!output.IsOpen()) return;
  if (output.Created)
    output.CloseAndDelete();
  else
    output.Close();
}
}  // namespace

bool ExtractSession::ProcessFileBlock(ExtractOptions& options, ArchiveReader& archive) {
  EntryHeader& entry = archive.FileHead;
  LastEntryDone = false;
  if (StopAtNextFile) return false;
  EntryState state;
  NameEntry(options, entry, state);
  // Volume labels are ignored (their packed data, if any, is skipped).
  if (archive.EntryIsLabel()) {
    archive.SkipToNextBlock();
    return true;
  }
  if (entry.Flags & FILE_VERSIONED) state.selected = false;
  archive.NormalizeAttributes();
  ContinuesInNextVolume = (entry.Flags & FILE_TO_NEXT) != 0;

  // An entry that is not selected is passed over, or decoded without output in a solid
  // archive to keep the decoder in step.
  if (!state.selected) {
    state.skipSolid = archive.SolidArchive;
    if (!state.skipSolid) return AfterEntry(archive, state);
  }
  if (!ReportFile(state.displayName, state.skipSolid)) return false;
  if (!HavePassword(entry, state)) return false;
  DecideEntry(entry, state);
  if (archive.EntryIsDirectory()) return ProcessFolder(options, archive, state);

  DiskFile output;
  if (state.extract && !TestOnly) state.extract = CreateEntryOutput(options, entry, output);
  if (ReplaceCancelled) return Stop(RC_USER_BREAK);
  // In a solid archive, an entry that is not written is still decoded.
  if (!state.extract && archive.SolidArchive) {
    state.skipSolid = true;
    state.extract = true;
  }
  if (state.extract) {
    UnpackResult decoded = DecodeEntry(archive, state, output);
    // After a volume switch FileHead is the last part's header.
    ContinuesInNextVolume = (archive.FileHead.Flags & FILE_TO_NEXT) != 0;
    if (int code = DataFailure(archive, output)) {
      DiscardOutput(output);
      return Stop(code);
    }
    if (decoded.stop == UnpackStop::Refused) {
      // Only the host tool sets a limit; its text is not one of the module's.
      LogError("%s: %s asks for %d MB of PPM model memory, more than the %d MB allowed",
               archive.FileName, state.displayName, int(decoded.ppmMegabytes),
               int(options.PpmMemoryLimit));
      NoteError(RC_CRC);
      DiscardOutput(output);
      return false;
    }
    if (!CheckEntry(archive, state, output, decoded)) return Stop(output.ReportFault());
  }
  DiscardOutput(output);
  return AfterEntry(archive, state);
}

// Names arrive in the OEM code page; selection works on the ANSI name. The display name is
// the safe Unicode name when it converts to a valid name, else the safe narrow name.
void ExtractSession::NameEntry(ExtractOptions& options, EntryHeader& entry, EntryState& state) {
  OemToAnsi(entry.Name, entry.Name);
  state.selected = AnyMaskMatches(options, entry.Name);
  state.skipSolid = false;
  state.extract = false;
  state.safeWide[0] = 0;
  CopyText(state.displayName, entry.Name, sizeof(state.displayName));
  state.unicode = (entry.Flags & FILE_UNICODE_NAME) != 0;
  if (state.unicode) {
    SafeRelativePath(entry.WideName, state.safeWide);
    char converted[kNameSize];
    if (WideToAnsi(state.safeWide, converted, sizeof(converted)) && IsValidName(converted))
      CopyText(state.displayName, converted, sizeof(state.displayName));
  }
  char safe[kNameSize];
  SafeRelativePath(state.displayName, safe);
  CopyText(state.displayName, safe, sizeof(state.displayName));
}

// The password for encrypted data, asked once per run. False when the user cancelled.
bool ExtractSession::HavePassword(const EntryHeader& entry, const EntryState& state) {
  if ((entry.Flags & FILE_ENCRYPTED) == 0 || Password[0] != 0) return true;
  if (AskPassword(kPasswordForFile, state.displayName, Password)) return true;
  LogError(LoadText(MSG_WRONG_PASSWORD), state.displayName);
  PasswordCancelled = true;
  return false;
}

// Output names, whether the data is to be decoded, and the method check.
void ExtractSession::DecideEntry(const EntryHeader& entry, EntryState& state) {
  CopyText(DestName, state.displayName, sizeof(DestName));
  if (state.unicode)
    WCopyN(DestWideName, state.safeWide, kNameSize - 1);
  else
    DestWideName[0] = 0;
  state.extract = !state.skipSolid && (entry.Flags & FILE_FROM_PREV) == 0;
  if (!(entry.UnpackVersion == 29 || entry.UnpackVersion == 36 || entry.Method == METHOD_STORED)) {
    ReportError(LoadText(MSG_UNKNOWN_METHOD), state.displayName);
    state.extract = false;
    NoteError(RC_WARNING);
  }
}

bool ExtractSession::ProcessFolder(ExtractOptions& options, ArchiveReader& archive,
                                   EntryState& state) {
  const EntryHeader& entry = archive.FileHead;
  if (!state.extract || state.skipSolid) {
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
      // A file of that name: the replace question decides whether it goes.
      bool userSkipped;
      CreateOutputFile(options, nullptr, DestName, entry.ModTime, entry.FullUnpackedSize,
                       userSkipped, DestWideName);
      if (ReplaceCancelled) return Stop(RC_USER_BREAK);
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

// Creates the output file; a name that cannot be created is made valid and tried once more.
// False when there is no output (the user skipped it, or it cannot be created).
bool ExtractSession::CreateEntryOutput(ExtractOptions& options, const EntryHeader& entry,
                                       DiskFile& output) {
  bool userSkipped = false;
  if (CreateOutputFile(options, &output, DestName, entry.ModTime, entry.FullUnpackedSize,
                       userSkipped, DestWideName))
    return true;
  if (userSkipped) return false;
  ReportError(LoadText(MSG_CANNOT_CREATE), DestName);
  NoteError(RC_CREATE);
  if (IsValidName(DestName)) return false;
  ReportError(LoadText(MSG_INVALID_NAME));
  MakeNameValid(DestName, true);
  MakePath(DestName, nullptr, true);
  wchar noWide[1] = {0};
  if (CreateOutputFile(options, &output, DestName, entry.ModTime, entry.FullUnpackedSize,
                       userSkipped, noWide))
    return true;
  ReportError(LoadText(MSG_CANNOT_CREATE), DestName);
  return false;
}

// The data path: the source and sink set up for this entry, then stored copy or the
// decoder, whose result it gives (NotDecoded for stored data, for no data and for an
// output that is a device).
UnpackResult ExtractSession::DecodeEntry(ArchiveReader& archive, const EntryState& state,
                                         DiskFile& output) {
  const EntryHeader& entry = archive.FileHead;
  UnpackResult decoded;
  if (!state.skipSolid) {
    if (!TestOnly && output.IsDeviceOrPipe()) {
      ReportError(LoadText(MSG_OUTPUT_IS_DEVICE), DestName);
      Stop(WriteError(DestName));
      return decoded;
    }
    FileCount++;
  }
  Source.Open(entry, Password);
  const bool store = !state.skipSolid && !TestOnly;
  Sink.ToFile(store ? &output : nullptr, !state.skipSolid);
  if (store && !archive.BrokenHeader &&
      entry.FullPackedSize > entry.FullUnpackedSize / 2048 &&  // packed * 2048 > unpacked
      (entry.FullUnpackedSize < kPreallocateAlways || archive.Length() > entry.FullPackedSize))
    output.Preallocate(entry.FullUnpackedSize);
  if ((entry.Flags & FILE_FROM_PREV) == 0) {
    if (entry.Method == METHOD_STORED) {
      CopyStored(Source, Sink, entry.FullUnpackedSize);
    } else {
      Decoder->setTargetSize(entry.FullUnpackedSize);
      decoded = Decoder->unpack(entry.UnpackVersion, (entry.Flags & FILE_SOLID) != 0);
    }
  }
  if (archive.IsOpen()) archive.SkipToNextBlock();
  return decoded;
}

// A failure of the entry's data that ends the run, reported naming its file (the archive
// or the output), with its code; 0 when there is none. A missing next volume is not one:
// the file then fails its CRC check.
int ExtractSession::DataFailure(ArchiveReader& archive, DiskFile& output) {
  if (FatalCode != 0) return FatalCode;  // the output is a device
  if (Sink.OutputFailed() || output.Fault != FileFault::None) return output.ReportFault();
  if (archive.Fault != FileFault::None) return archive.ReportFault();
  if (Source.Fault() == SourceFault::VolumeFatal) return RC_FATAL;  // reported by the switch
  return 0;
}

// The CRC check, then times and attributes of a good file. After a volume switch FileHead
// is the last part's header. A file that fails and that the decoder found damaged gets a
// second line with the fault; not an encrypted one, whose data a wrong password turns into
// faults of every kind. False when the finished file could not be closed (its Fault).
bool ExtractSession::CheckEntry(ArchiveReader& archive, const EntryState& state,
                                DiskFile& output, const UnpackResult& decoded) {
  if (state.skipSolid) return true;
  const EntryHeader& last = archive.FileHead;
  if (Sink.Crc() != ~last.DataCrc) {
    const bool encrypted = (last.Flags & FILE_ENCRYPTED) != 0;
    ReportError(LoadText(encrypted ? MSG_CRC_FAILED_ENCRYPTED : MSG_CRC_FAILED), state.displayName);
    if (decoded.damaged() && !encrypted)
      ReportError(LoadText(MSG_DAMAGED_DATA), state.displayName,
                  LoadText(FaultMessage(decoded.fault)));
    NoteError(RC_CRC);
    return true;
  }
  LastEntryDone = true;
  if (TestOnly) return true;
  if (last.MTime.IsSet()) output.SetTimes(&last.MTime, nullptr, nullptr);
  if (!output.Close()) return false;
  SetAttributesByName(output.FileName, output.WideFileName[0] ? output.WideFileName : nullptr,
                      last.Attributes);
  return true;
}

// Whether the archive goes on after this entry.
bool ExtractSession::AfterEntry(ArchiveReader& archive, const EntryState& state) {
  if ((state.extract && Source.Fault() == SourceFault::VolumeMissing) || !archive.IsOpen())
    return false;
  if (state.extract) return true;
  if (archive.SolidArchive) return false;
  archive.SkipToNextBlock();
  return true;
}
