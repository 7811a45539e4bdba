// The extraction driver: walks each archive's blocks and hands every kind of block to its
// handler: file entries, sub-blocks (metadata of the entry before them), the end block
// (and the switch to the next volume), old blocks that end the run.
#include "extract/extract_session.h"

#include <string.h>

#include <new>

#include "archive/archive_reader.h"
#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/messages.h"
#include "extract/metadata.h"
#include "extract/volume_switch.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "unpack/unpacker.h"
#include "core/bytes.h"

static_assert(sizeof(ExtractOptions::Password) == kPasswordSize,
              "the reader asks for header passwords into the options' buffer");

ExtractSession::ExtractSession(Unpacker* borrowedDecoder)
    : Decoder(borrowedDecoder),
      FileCount(0),
      PasswordCancelled(false),
      StopAtNextFile(false),
      LastEntryDone(false),
      OwnsDecoder(borrowedDecoder == nullptr) {
  memset(Password, 0, sizeof(Password));
  DestName[0] = 0;
  DestWideName[0] = 0;
  if (OwnsDecoder) {
    Decoder = new (std::nothrow) Unpacker(&Source, &Sink);
    if (Decoder == nullptr) MemoryError();
  } else {
    Decoder->attach(&Source, &Sink);
  }
  // A borrowed decoder starts as a new one would: nothing of its last stream carries over.
  Decoder->init();
}

ExtractSession::~ExtractSession() {
  if (OwnsDecoder) delete Decoder;
  WipeSecret(Password, sizeof(Password));
}

void ExtractSession::ExtractAll(ExtractOptions& options) {
  Decoder->setPpmMemoryLimit(options.PpmMemoryLimit);
  char name[kNameSize];
  wchar wideName[kNameSize];
  options.ArchiveNames.Rewind();
  while (FatalCode == 0 && options.ArchiveNames.NextInto(name, wideName))
    ProcessArchive(options, name, wideName);
  if (FatalCode != 0) return;
  if (FileCount == 0) {
    if (!PasswordCancelled) LogError(LoadText(MSG_NOTHING_EXTRACTED));
    NoteError(RC_WARNING);
  }
}

void ExtractSession::ProcessArchive(ExtractOptions& options, const char* name,
                                    const wchar* wideName) {
  ArchiveReader archive(options.Password);
  if (!archive.OpenOrReport(name, wideName)) {
    NoteError(RC_OPEN);
    return;
  }
  const bool located = archive.LocateArchive(true);
  if (archive.Fault != FileFault::None || archive.HeaderPasswordCancelled) {
    StopForArchive(archive);
    return;
  }
  if (!located) {
    if (HasExtension(name, "zop")) NoteError(RC_WARNING);
    return;
  }
  if (!archive.IsOpen()) return;
  StartArchive(options, archive);
  while (ProcessBlock(options, archive, archive.ReadNextHeader())) {
  }
}

void ExtractSession::StartArchive(ExtractOptions& options, ArchiveReader& archive) {
  Source.Attach(archive, true);
  if (options.Password[0] != 0) CopyText(Password, options.Password, sizeof(Password));
  ContinuesInNextVolume = false;
  LastEntryDone = false;
  StopAtNextFile = false;
}

bool ExtractSession::ProcessBlock(ExtractOptions& options, ArchiveReader& archive,
                                  int64 headerSize) {
  if (archive.Fault != FileFault::None || archive.HeaderPasswordCancelled)
    return StopForArchive(archive);
  if (headerSize <= 0 && !ContinueAfterLastBlock(archive)) {
    if (options.RequireEndBlock) CheckArchiveEnd(archive);
    return false;
  }
  switch (archive.CurrentType) {
    case BLOCK_FILE:
      return ProcessFileBlock(options, archive);
    case BLOCK_SUB:
      return ProcessSubBlock(options, archive);
    case BLOCK_END:
      return ProcessEndBlock(archive);
    case BLOCK_OLD_76:
    case BLOCK_OLD_79:
      StopAtNextFile = true;
      archive.SkipToNextBlock();
      return true;
    default:
      archive.SkipToNextBlock();
      return true;
  }
}

// No block: the end of the archive, unless the last entry goes on in the next volume.
bool ExtractSession::ContinueAfterLastBlock(ArchiveReader& archive) {
  if (!ContinuesInNextVolume) return false;
  return NextVolumeAtEnd(archive);
}

// No block where the end block should be: the file was cut at a block boundary (or inside
// the salt of an encrypted header). Other ends have been reported where they were found: a
// broken or cut header, a block announced beyond the end of the file, a volume not found,
// an archive closed after a wrong password.
void ExtractSession::CheckArchiveEnd(ArchiveReader& archive) {
  if (ContinuesInNextVolume || !archive.IsOpen() || archive.BrokenHeader) return;
  int64 length = archive.Length();
  if (archive.BlockStart > length || archive.NextBlockStart > length) return;
  ReportError(LoadText(MSG_UNEXPECTED_END));
  NoteError(RC_WARNING);
}

// A named sub-block: metadata of the entry just written; "AV" ends the run at the next file.
bool ExtractSession::ProcessSubBlock(ExtractOptions& options, ArchiveReader& archive) {
  if (strcmp(archive.SubHead.Name, "AV") == 0) StopAtNextFile = true;
  if (LastEntryDone && !TestOnly) {
    int code = ApplySubBlock(options, archive, DestName, DestWideName[0] != 0 ? DestWideName : nullptr);
    if (code != 0) return Stop(code);
    if (archive.Fault != FileFault::None) return StopForArchive(archive);
  }
  archive.SkipToNextBlock();
  return true;
}

// The end block: the end of the archive, or of a volume that another one follows.
bool ExtractSession::ProcessEndBlock(ArchiveReader& archive) {
  if ((archive.EndHead.Flags & END_NEXT_VOLUME) == 0) return false;
  if (!NextVolumeAtEnd(archive)) return false;
  archive.Seek(archive.BlockStart, SeekFrom::Start);
  return true;
}

// The switch at the end of a volume, between entries. False to stop reading the archive.
bool ExtractSession::NextVolumeAtEnd(ArchiveReader& archive) {
  switch (OpenNextVolume(archive)) {
    case VolumeSwitch::Done:
      StopAtNextFile = false;
      return true;
    case VolumeSwitch::Missing:
      NoteError(RC_WARNING);
      return false;
    default:
      return archive.Fault != FileFault::None ? StopForArchive(archive) : Stop(RC_FATAL);
  }
}

bool ExtractSession::Stop(int code) {
  if (FatalCode == 0) FatalCode = code;
  return false;
}

bool ExtractSession::StopForArchive(ArchiveReader& archive) {
  if (archive.HeaderPasswordCancelled) return Stop(RC_USER_BREAK);
  return Stop(archive.ReportFault());
}
