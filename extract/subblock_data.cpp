// Sub-block data and the archive comment: checks of the sub-block header, then the data
// through a source and sink of its own (stored or LZ-packed, possibly encrypted, possibly
// split across volumes) into memory or a file.
#include "extract/subblock_data.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "archive/byte_array.h"
#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/messages.h"
#include "extract/copy_stored.h"
#include "extract/entry_sink.h"
#include "extract/entry_source.h"
#include "fsys/textconv.h"
#include "unpack/unpacker.h"

namespace {

// The header checks before any data is read: false (reported) when the data is not to be
// read at all.
bool SubBlockReadable(const ArchiveReader& reader, bool toMemory) {
  const NamedBlockHeader& h = reader.SubHead;
  if (reader.LastHeaderCrc != h.HeaderCrc) {
    ReportError(LoadText(MSG_SUBBLOCK_1135));
    NoteError(RC_CRC);
    return false;
  }
  if (h.Method < METHOD_STORED || h.Method > METHOD_BEST || h.UnpackVersion > 36) {
    ReportError(LoadText(MSG_SUBBLOCK_1136));
    return false;
  }
  if (toMemory) {
    // A size that the data cannot have is damage, not a reason to allocate gigabytes:
    // stored data is never longer than its packed form, and sub-blocks held in memory
    // (comments, security data) are small.
    bool stored = h.Method == METHOD_STORED;
    if (h.UnpackedSize > kMaxSubBlockInMemory ||
        (stored && (h.Flags & FILE_TO_NEXT) == 0 && h.UnpackedSize > h.PackedSize)) {
      ReportError(LoadText(MSG_SUBBLOCK_1137));
      NoteError(RC_CRC);
      return false;
    }
  }
  return true;
}

// Moves the data of the current sub-block from the source to the sink; the sink's CRC is
// then that of the unpacked data.
void UnpackSubBlock(const NamedBlockHeader& h, EntrySource& source, EntrySink& sink) {
  if (h.Method == METHOD_STORED) {
    CopyStored(source, sink, h.FullUnpackedSize);
    return;
  }
  Unpacker decoder(&source, &sink);
  decoder.init();
  decoder.setTargetSize(h.FullUnpackedSize);
  decoder.unpack(h.UnpackVersion, false);
}

bool ReadSubBlockDataTo(ArchiveReader& reader, ByteArray* memory, DiskFile* file) {
  NamedBlockHeader& h = reader.SubHead;
  if (!SubBlockReadable(reader, memory != nullptr)) return false;
  if (h.PackedSize == 0 && (h.Flags & FILE_TO_NEXT) == 0) return true;
  if (!reader.IsOpen()) return false;
  if ((h.Flags & FILE_ENCRYPTED) && reader.Password[0] == 0) return false;

  EntrySink sink;
  if (memory) {
    memory->Resize(h.UnpackedSize);
    sink.ToMemory(memory->Data(), h.UnpackedSize);
  } else {
    sink.ToFile(file, true);
  }
  EntrySource source;
  source.Attach(reader, false);
  source.Open(h, reader.Password);
  UnpackSubBlock(h, source, sink);

  // A failed read or write is the caller's to report (the reader's or the file's Fault).
  if (source.Fault() != SourceFault::None || sink.OutputFailed() || ~sink.Crc() != h.DataCrc) {
    if (source.Fault() == SourceFault::None && !sink.OutputFailed()) NoteError(RC_CRC);
    if (memory) memory->Free();
    return false;
  }
  return true;
}

// A UTF-16 comment as narrow text in the ANSI code page.
void NarrowUtf16Comment(ByteArray& text) {
  size_t units = text.Size() / 2;
  wchar* wide = static_cast<wchar*>(AllocOrDie((units + 1) * sizeof(wchar)));
  for (size_t i = 0; i < units; i++) wide[i] = wchar(text.Data()[2 * i] | (text.Data()[2 * i + 1] << 8));
  wide[units] = 0;
  size_t room = units * 4 + 1;
  char* narrow = static_cast<char*>(AllocOrDie(room));
  if (!WideToAnsi(wide, narrow, room)) narrow[0] = 0;
  narrow[room - 1] = 0;
  size_t length = strlen(narrow);
  text.Resize(0);
  text.Append(narrow, length);
  MemFree(narrow);
  MemFree(wide);
}

}  // namespace

bool ReadSubBlockData(ArchiveReader& reader, ByteArray& destination) {
  return ReadSubBlockDataTo(reader, &destination, nullptr);
}

bool ReadSubBlockData(ArchiveReader& reader, DiskFile& destination) {
  return ReadSubBlockDataTo(reader, nullptr, &destination);
}

bool LoadComment(ArchiveReader& reader, ByteArray& text) {
  if (!reader.HasComment || !reader.IsOpen()) return false;
  PositionGuard guard(reader);
  if (reader.MainHead.Flags & MAIN_OLD_COMMENT) {
    // Comments stored the old way are not decoded: the archive shows none.
    reader.Seek(reader.ArchiveStart + kSignatureSize + kMainHeaderSize, SeekFrom::Start);
    reader.ReadNextHeader();
    return false;
  }
  reader.Seek(reader.ArchiveStart + kSignatureSize + reader.MainHead.HeaderSize, SeekFrom::Start);
  if (reader.FindSubBlock("CMT") <= 0) return false;
  if (!ReadSubBlockData(reader, text)) return false;
  // A narrow comment is the text as stored, up to the end of the data.
  if (reader.SubHead.SubFlags() & SUB_TEXT_UTF16) NarrowUtf16Comment(text);
  return text.Size() > 0;
}
