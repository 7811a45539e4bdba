// The archive writer's entries: folders, files (stored, or through the encoders and filters),
// their sub-blocks, and the archive comment, each as its block header and data.
#include <sys/stat.h>  // the mode bits of AttributesFromMode

#include <algorithm>

#include "encode/lz_encoder.h"
#include "fsys/crc32.h"
#include "fsys/filesys.h"
#include "fsys/filetime.h"
#include "pack/packed_group.h"
#include "pack/unicode_name.h"
#include "pack/writer_impl.h"

namespace {

constexpr size_t kChunk = 1 << 20;            // read size while copying file data
constexpr uint8_t kStoredVersion = 20;        // UnpackVersion of stored data
constexpr uint8_t kPackedVersion = 29;        // UnpackVersion of compressed data
constexpr int64_t kFileTimeUnixOffset = 11644473600LL;  // seconds from 1601 to 1970

}  // namespace

StoredTime MakeStoredTime(int64_t sec, int64_t nsec) {
  StoredTime out;
  if (nsec < 0 || nsec >= 1000000000) nsec = 0;
  TimeRecord record{};
  if (sec >= -kFileTimeUnixOffset) {
    SystemTime64 fileTime = (SystemTime64)(sec + kFileTimeUnixOffset) * 10000000u + (uint64)nsec / 100;
    record = ToTimeRecord(fileTime);
  }
  if (record.Year < 1980) {
    out.DosTime = MakeDosTime(1980, 1, 1, 0, 0, 0);
    return out;
  }
  if (record.Year > 2107) {
    out.DosTime = MakeDosTime(2107, 12, 31, 23, 59, 58);
    return out;
  }
  record.Remainder = (uint32_t)(nsec / 100);
  out.DosTime = ToDosTime(record);
  out.ExtTime = EncodeModTimeExt((int)record.Second, record.Remainder);
  return out;
}

uint32_t AttributesFromMode(uint32_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  uint32_t attributes = kAttrArchive;
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

EntrySpec ArchiveWriter::Impl::BaseSpec(const SourceEntry& entry) {
  EntrySpec spec;
  StoredName name;
  MakeStoredName(entry.StoredName, name);  // checked while walking
  spec.NameField = name.Field;
  if (name.Unicode) spec.Flags |= FILE_UNICODE_NAME;
  spec.HostSystem = HOST_WIN32;
  spec.Attributes = AttributesFromMode(entry.Mode);
  StoredTime time = MakeStoredTime(entry.MTimeSec, entry.MTimeNsec);
  spec.ModTime = time.DosTime;
  if (!time.ExtTime.empty()) {
    spec.Flags |= FILE_EXT_TIME;
    spec.ExtTime = time.ExtTime;
  }
  spec.UnpackVersion = kStoredVersion;
  spec.Method = METHOD_STORED;
  return spec;
}

void ArchiveWriter::Impl::WriteDirectory(const SourceEntry& entry) {
  EntrySpec spec = BaseSpec(entry);
  spec.Flags |= FILE_DIRECTORY;
  output.PutBlockHeader(spec.Build());
}

void ArchiveWriter::Impl::WriteFile(const SourceEntry& entry) {
  auto ahead = packedAhead.find(entryIndex);
  if (ahead != packedAhead.end()) {
    HeldFile held = std::move(ahead->second);
    packedAhead.erase(ahead);
    EntrySpec spec = BaseSpec(entry);
    WholeEntry(spec, nullptr, held.size, held.packed, held.crc);
    doneBytes += held.size;
    events->Progress(entry.StoredName, doneBytes, totalBytes);
    return;
  }
  HostFile file;
  if (!file.OpenRead(entry.Path)) {
    Fail(RC_OPEN, "Cannot open " + entry.Path + ": " + LastErrorText());
    return;
  }
  PathInfo info;
  if (!file.Info(info) || info.kind != PathInfo::File) {
    Fail(RC_OPEN, "Cannot open " + entry.Path);
    return;
  }
  if (options.Level > 0 && info.size > 0)
    WritePackedFile(entry, file, info.size);
  else
    WriteStoredFile(entry, file, info.size);
}

// An entry's data, whatever it holds: the header goes first with the sizes expected and is
// written again when they differ at the end; the bytes pass the cipher when it takes the
// entry and are split over volumes where one is full.
bool ArchiveWriter::Impl::BeginBody(EntrySpec& spec, uint64_t packedSize, bool hasData, bool whole) {
  bodyEncrypted = options.Cipher && options.Cipher->BeginEntry(spec);
  uint64_t growth = bodyEncrypted ? options.Cipher->MaxGrowth() : 0;
  // An UnpackedSize of 0xFFFFFFFF without FILE_LARGE means "unknown": sizes from that
  // value on take the 64-bit fields.
  if (spec.UnpackedSize >= 0xFFFFFFFFu || packedSize + growth > 0xFFFFFFFFu) spec.Flags |= FILE_LARGE;
  spec.PackedSize = bodyEncrypted ? options.Cipher->SealedSize(packedSize) : packedSize;
  return output.BeginPart(spec, hasData, whole);
}

bool ArchiveWriter::Impl::PutBody(const uint8_t* data, size_t size, bool last) {
  if (!bodyEncrypted) return output.PutData(data, size);
  Bytes sealed;
  options.Cipher->EncryptData(data, size, last, sealed);
  return output.PutData(sealed.data(), sealed.size());
}

bool ArchiveWriter::Impl::EndBody(uint64_t unpacked, uint32_t crc) {
  if (bodyEncrypted && !PutBody(nullptr, 0, true)) return false;
  return output.EndPart(unpacked, crc);
}

// Reads one piece of a file: at most want bytes, fewer only at its end. Sets last when the
// file ends with them, and changed when it ended before its size said or goes on past it.
bool ArchiveWriter::Impl::ReadPiece(const SourceEntry& entry, HostFile& file, uint8_t* buffer,
                                    size_t want, uint64_t done, uint64_t expected, FilePiece& piece) {
  int64_t got = file.Read(buffer, want);
  if (got < 0) {
    Fail(RC_FATAL, "Read error in the file " + entry.Path + ": " + LastErrorText());
    failed = true;
    return false;
  }
  piece.size = (size_t)got;
  piece.last = piece.size < want || done + piece.size >= expected;
  uint8_t probe;
  if (piece.last) piece.changed = piece.size < want || file.Read(&probe, 1) > 0;
  return true;
}

void ArchiveWriter::Impl::WarnChanged(const SourceEntry& entry, uint64_t stored) {
  Fail(RC_WARNING, "File changed while being read, stored " + std::to_string(stored) +
                       " bytes: " + entry.Path);
}

// Stored data streams through a fixed buffer.
void ArchiveWriter::Impl::WriteStoredFile(const SourceEntry& entry, HostFile& file, uint64_t expected) {
  EntrySpec spec = BaseSpec(entry);
  spec.UnpackedSize = expected;
  if (!BeginBody(spec, expected, expected > 0)) return;
  std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(expected, kChunk));
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t done = 0;
  FilePiece piece;
  uint8_t probe;
  if (expected == 0) piece.changed = file.Read(&probe, 1) > 0;
  while (!piece.last && expected > 0) {
    size_t want = (size_t)std::min<uint64_t>(kChunk, expected - done);
    if (!ReadPiece(entry, file, buffer.data(), want, done, expected, piece)) return;
    crc = CrcUpdate(crc, buffer.data(), piece.size);
    done += piece.size;
    if (!PutBody(buffer.data(), piece.size)) return;
    doneBytes += piece.size;
    events->Progress(entry.StoredName, doneBytes, totalBytes);
  }
  if (piece.changed) WarnChanged(entry, done);
  doneBytes += expected - done;
  EndBody(done, ~crc);
}

void ArchiveWriter::Impl::MakeCoder() {
  if (coder) return;
  FileCoderOptions o;
  o.level = options.Level;
  o.coding = Coding(options.Coding);
  o.ppmOrder = options.PpmOrder;
  o.ppmMegabytes = options.PpmMegabytes;
  o.ppmMemoryCap = options.PpmMemoryCap;
  o.filters = options.Filters;
  o.solid = options.Solid;
  o.threads = options.Threads;
  coder.reset(new FileCoder(o));
}

// Compressed data, read and coded a segment at a time. A file of one segment is coded
// whole and stored instead when it does not shrink (except in a solid chain); a longer one
// goes out packed as its segments are coded, behind a header that is completed at its end.
void ArchiveWriter::Impl::WritePackedFile(const SourceEntry& entry, HostFile& file, uint64_t expected) {
  MakeCoder();
  const bool solid = options.Solid && packedBefore;
  coder->BeginFile(expected, solid);
  std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(expected, FileCoder::kSegment));
  Bytes packed;
  EntrySpec spec = BaseSpec(entry);
  Followers followers(*this);
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t done = 0;
  bool streaming = false;
  FilePiece piece;
  while (!piece.last) {
    size_t want = (size_t)std::min<uint64_t>(FileCoder::kSegment, expected - done);
    if (!ReadPiece(entry, file, buffer.data(), want, done, expected, piece)) return;
    crc = CrcUpdate(crc, buffer.data(), piece.size);
    done += piece.size;
    if (!coder->Segment(buffer.data(), piece.size, piece.last, packed, &followers)) {
      Fail(RC_FATAL, "Internal error: the PPM model could not code " + entry.Path);
      failed = true;
      return;
    }
    if (!piece.last && !streaming) {
      streaming = true;
      packedBefore = true;
      MarkPacked(spec, solid);
      spec.UnpackedSize = expected;
      // Room for packed data larger than the file: its sizes are final only at its end.
      if (!BeginBody(spec, expected + expected / 4 + kChunk, true)) return;
    }
    if (streaming) {
      if (!PutBody(packed.data(), packed.size())) return;
      packed.clear();
      doneBytes += piece.size;
      events->Progress(entry.StoredName, doneBytes, totalBytes);
    }
  }
  if (piece.changed) WarnChanged(entry, done);
  if (streaming) {
    EndBody(done, ~crc);
    doneBytes += expected - done;
    return;
  }
  WholeEntry(spec, buffer.data(), done, packed, ~crc);
  doneBytes += expected;
  events->Progress(entry.StoredName, doneBytes, totalBytes);
}

void ArchiveWriter::Impl::MarkPacked(EntrySpec& spec, bool solid) {
  spec.UnpackVersion = kPackedVersion;
  spec.Method = (uint8_t)(METHOD_STORED + options.Level);
  if (solid) spec.Flags |= FILE_SOLID;
}

// A file coded whole: packed, or stored (data) when that is not smaller, outside a solid
// chain. A file that does not shrink leaves the encoder as it is: outside a solid chain
// every file starts afresh, so the (large) encoder is made once per run.
void ArchiveWriter::Impl::WholeEntry(EntrySpec& spec, const uint8_t* data, uint64_t size,
                                     const Bytes& packed, uint32_t crc) {
  bool solid = options.Solid && packedBefore;
  bool keepPacked = options.Solid || packed.size() < size || !data;
  if (keepPacked) {
    packedBefore = true;
    MarkPacked(spec, solid);
  }
  const uint8_t* payload = keepPacked ? packed.data() : data;
  uint64_t length = keepPacked ? packed.size() : size;
  spec.UnpackedSize = size;
  spec.DataCrc = crc;
  if (BeginBody(spec, length, length > 0) && PutBody(payload, (size_t)length)) EndBody(size, crc);
}

// The comment: plain ASCII and text that is not UTF-8 are stored as they are; other
// UTF-8 text is stored as UTF-16LE (SubFlags bit 0), which the module converts to its
// own ANSI code page.
void ArchiveWriter::Impl::WriteComment() {
  Bytes text;
  uint32_t subFlags = 0;
  std::u16string wide;
  bool ascii = std::all_of(options.Comment.begin(), options.Comment.end(),
                           [](char c) { return (uint8_t)c < 0x80; });
  if (!ascii && Utf8ToUtf16Strict(options.Comment, wide)) {
    for (char16_t unit : wide) PutU16(text, (uint16_t)unit);
    subFlags = SUB_TEXT_UTF16;
  } else {
    PutText(text, options.Comment);
  }
  EntrySpec spec = EntrySpec::SubBlock("CMT", subFlags);
  spec.UnpackedSize = text.size();
  spec.DataCrc = ~CrcUpdate(0xFFFFFFFFu, text.data(), text.size());
  Bytes packed;
  if (options.Level > 0 && !text.empty()) {
    LzEncoder commentEncoder(options.Level);
    commentEncoder.EncodeFile(text.data(), text.size(), false, packed);
    spec.UnpackVersion = kPackedVersion;
    spec.Method = (uint8_t)(METHOD_STORED + options.Level);
  } else {
    packed = text;
  }
  // The comment stays whole in the first volume, which the extractor reads first.
  if (BeginBody(spec, packed.size(), !packed.empty(), true) && PutBody(packed))
    EndBody(text.size(), spec.DataCrc);
}

// The sub-blocks given for an entry, stored, after it.
void ArchiveWriter::Impl::WriteSubBlocks(const SourceEntry& entry) {
  for (const WriterOptions::SubBlockSource& sub : options.SubBlocks) {
    if (failed || output.Failed() || sub.Entry != entry.StoredName) continue;
    EntrySpec spec = EntrySpec::SubBlock(sub.Type);
    for (char16_t unit : sub.StreamName) PutU16(spec.SubData, (uint16_t)unit);
    spec.UnpackVersion = kStoredVersion;
    spec.Method = METHOD_STORED;
    spec.UnpackedSize = sub.Data.size();
    uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, sub.Data.data(), sub.Data.size());
    spec.DataCrc = crc;
    if (!BeginBody(spec, sub.Data.size(), !sub.Data.empty()) ||
        !PutBody(sub.Data.data(), sub.Data.size()) || !EndBody(sub.Data.size(), crc))
      return;
  }
}
