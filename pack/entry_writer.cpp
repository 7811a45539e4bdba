// The archive writer's entries: folders, files (stored, or through the encoders and filters),
// their sub-blocks, and the archive comment, each as its block header and data.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "encode/filter_encoder.h"
#include "encode/lz_encoder.h"
#include "fsys/crc32.h"
#include "fsys/filesys.h"
#include "fsys/filetime.h"
#include "pack/unicode_name.h"
#include "pack/writer_impl.h"

namespace {

constexpr size_t kChunk = 1 << 20;            // read size while copying file data
constexpr uint8_t kStoredVersion = 20;        // UnpackVersion of stored data
constexpr uint8_t kPackedVersion = 29;        // UnpackVersion of compressed data
constexpr int64_t kFileTimeUnixOffset = 11644473600LL;  // seconds from 1601 to 1970
constexpr uint32_t kDefaultPpmOrder = 6;      // below the best level, unless given
constexpr uint32_t kDefaultPpmMegabytes = 16;
constexpr size_t kRecentBytes = size_t(2) << 20;  // history for measuring filters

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
  PutBlockHeader(spec.Build());
}

// Reads exactly up to `want` bytes (fewer at the end of the file). -1 on a read error.
ssize_t ArchiveWriter::Impl::ReadFull(int fd, uint8_t* buffer, size_t want) {
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, buffer + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += (size_t)n;
  }
  return (ssize_t)got;
}

void ArchiveWriter::Impl::WriteFile(const SourceEntry& entry) {
  auto ahead = packedAhead.find(&entry);
  if (ahead != packedAhead.end()) {
    PackedFile file = std::move(ahead->second);
    packedAhead.erase(ahead);
    WritePackedEntry(entry, file);
    return;
  }
  int fd = open(entry.Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(RC_OPEN, "Cannot open " + entry.Path + ": " + strerror(errno));
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    Fail(RC_OPEN, "Cannot open " + entry.Path);
    return;
  }
  if (options.Level > 0 && st.st_size > 0)
    WritePackedFile(entry, fd, (uint64_t)st.st_size);
  else
    WriteStoredFile(entry, fd, (uint64_t)st.st_size);
  close(fd);
}

// Stored data streams through a fixed buffer: the header goes first with the sizes
// expected from the file's size, and is written again once CRC and sizes are known.
void ArchiveWriter::Impl::WriteStoredFile(const SourceEntry& entry, int fd, uint64_t expected) {
  EntrySpec spec = BaseSpec(entry);
  bool encrypt = options.Cipher && options.Cipher->BeginEntry(spec);
  uint64_t growth = encrypt ? options.Cipher->MaxGrowth() : 0;
  // An UnpackedSize of 0xFFFFFFFF without FILE_LARGE means "unknown": sizes from that
  // value on take the 64-bit fields.
  if (expected >= 0xFFFFFFFFu || expected + growth > 0xFFFFFFFFu) spec.Flags |= FILE_LARGE;
  spec.UnpackedSize = expected;
  spec.PackedSize = expected;
  if (!BeginPart(spec, expected > 0)) return;

  std::vector<uint8_t> buffer(kChunk);
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t done = 0;
  while (done < expected) {
    size_t want = expected - done < kChunk ? (size_t)(expected - done) : kChunk;
    ssize_t got = ReadFull(fd, buffer.data(), want);
    if (got < 0) {
      Fail(RC_FATAL, "Read error in the file " + entry.Path + ": " + strerror(errno));
      failed = true;
      return;
    }
    if (got == 0) break;
    crc = CrcUpdate(crc, buffer.data(), (size_t)got);
    done += (uint64_t)got;
    if (!PutPacked(encrypt, buffer.data(), (size_t)got, false)) return;
    doneBytes += (uint64_t)got;
    events->Progress(entry.StoredName, doneBytes, totalBytes);
  }
  if (encrypt && !PutPacked(true, nullptr, 0, true)) return;
  uint8_t probe;
  if (done < expected || ReadFull(fd, &probe, 1) > 0)
    Fail(RC_WARNING, "File changed while being read, stored " + std::to_string(done) +
                         " bytes: " + entry.Path);
  doneBytes += expected - done;

  EndPart(done, ~crc);
}

// Reads the whole file (expected bytes by its size, fewer when it shrank since). False on a
// read error, which is reported.
bool ArchiveWriter::Impl::ReadPacked(const SourceEntry& entry, int fd, uint64_t expected,
                                     PackedFile& file) {
  file.expected = expected;
  file.data.resize((size_t)expected);
  ssize_t got = ReadFull(fd, file.data.data(), file.data.size());
  if (got < 0) {
    Fail(RC_FATAL, "Read error in the file " + entry.Path + ": " + strerror(errno));
    failed = true;
    return false;
  }
  uint8_t probe;
  file.changed = (uint64_t)got < expected || ReadFull(fd, &probe, 1) > 0;
  file.data.resize((size_t)got);
  return true;
}

void ArchiveWriter::Impl::MakeEncoder() {
  if (encoder) return;
  PpmSettings ppm;
  ppm.order = options.PpmOrder;
  ppm.megabytes = options.PpmMegabytes;
  // At the best level the model is chosen for size: the memory cap, and the order by trial.
  if (options.Level >= 5 && Coding(options.Coding) != Coding::Lz) {
    if (ppm.order == 0) ppm.chooseOrder = true;
    if (ppm.megabytes == 0) ppm.megabytes = options.PpmMemoryCap;
  }
  if (ppm.order == 0) ppm.order = kDefaultPpmOrder;
  if (ppm.megabytes == 0) ppm.megabytes = std::min(kDefaultPpmMegabytes, options.PpmMemoryCap);
  encoder.reset(new MixedEncoder(options.Level, Coding(options.Coding), ppm));
}

// Compressed data: the encoder takes the whole file; the packed result is written after
// the header. A file that does not shrink is stored instead, except in a solid chain.
// Automatic coding in a solid archive packs the following small files with it
// (PackGroup); their results wait in packedAhead.
void ArchiveWriter::Impl::WritePackedFile(const SourceEntry& entry, int fd, uint64_t expected) {
  if (expected > (uint64_t)SIZE_MAX / 2) {
    Fail(RC_WARNING, "File too large to compress here, stored: " + entry.Path);
    WriteStoredFile(entry, fd, expected);
    return;
  }
  PackedFile file;
  if (!ReadPacked(entry, fd, expected, file)) return;
  MakeEncoder();
  bool solid = options.Solid && packedBefore;
  std::vector<FilterBlock> filters;
  if (options.Filters && Coding(options.Coding) != Coding::Ppm) {
    size_t history = std::min(recent.size(), kRecentBytes);
    filters = ChooseFilters(file.data.data(), file.data.size(),
                            recent.data() + recent.size() - history, history);
  }
  bool coded = true;
  if (!filters.empty()) {
    Bytes filtered = ApplyFilters(filters, file.data.data(), file.data.size());
    coded = encoder->EncodeFiltered(filtered.data(), filtered.size(), solid, filters, file.packed);
  } else if (!file.data.empty() && Coding(options.Coding) == Coding::Auto && options.Solid) {
    coded = PackGroup(entry, file, solid);
  } else if (!file.data.empty()) {
    coded = encoder->EncodeFile(file.data.data(), file.data.size(), solid, file.packed);
  }
  if (!coded) {
    Fail(RC_FATAL, "Internal error: the PPM model could not code " + entry.Path);
    failed = true;
    return;
  }
  WritePackedEntry(entry, file);
}

void ArchiveWriter::Impl::WritePackedEntry(const SourceEntry& entry, const PackedFile& file) {
  const Bytes& data = file.data;
  const Bytes& packed = file.packed;
  if (file.changed)
    Fail(RC_WARNING, "File changed while being read, stored " + std::to_string(data.size()) +
                         " bytes: " + entry.Path);
  uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
  bool solid = options.Solid && packedBefore;
  // A file that does not shrink leaves the encoder as it is: outside a solid chain every
  // file starts afresh inside EncodeFile, so the (large) encoder is made once per run.
  bool keepPacked = options.Solid || packed.size() < data.size();
  if (keepPacked) packedBefore = true;
  if (options.Solid) {
    // Trimmed to its last kRecentBytes only once it holds twice that: trimming after each
    // small file would move 2 MB per file.
    recent.insert(recent.end(), data.begin(), data.end());
    if (recent.size() > 2 * kRecentBytes)
      recent.erase(recent.begin(), recent.end() - kRecentBytes);
  }

  EntrySpec spec = BaseSpec(entry);
  if (keepPacked) {
    spec.UnpackVersion = kPackedVersion;
    spec.Method = (uint8_t)(METHOD_STORED + options.Level);
    if (solid) spec.Flags |= FILE_SOLID;
  }
  const Bytes& payload = keepPacked ? packed : data;
  bool encrypt = options.Cipher && options.Cipher->BeginEntry(spec);
  Bytes sealed;
  if (encrypt) options.Cipher->EncryptData(payload.data(), payload.size(), true, sealed);
  const Bytes& body = encrypt ? sealed : payload;
  spec.UnpackedSize = data.size();
  spec.PackedSize = body.size();
  spec.DataCrc = crc;
  if (spec.UnpackedSize >= 0xFFFFFFFFu || spec.PackedSize > 0xFFFFFFFFu) spec.Flags |= FILE_LARGE;
  if (!BeginPart(spec, !body.empty()) || !PutData(body) || !EndPart(spec.UnpackedSize, crc)) return;
  doneBytes += file.expected;
  events->Progress(entry.StoredName, doneBytes, totalBytes);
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
  bool encrypt = options.Cipher && options.Cipher->BeginEntry(spec);
  Bytes sealed;
  if (encrypt) options.Cipher->EncryptData(packed.data(), packed.size(), true, sealed);
  const Bytes& body = encrypt ? sealed : packed;
  spec.PackedSize = body.size();
  // The comment stays whole in the first volume, which the extractor reads first.
  volumeHasBlocks = true;
  if (PutHeader(spec.Build())) Put(body);
}

// The sub-blocks given for an entry, stored, after it.
void ArchiveWriter::Impl::WriteSubBlocks(const SourceEntry& entry) {
  for (const WriterOptions::SubBlockSource& sub : options.SubBlocks) {
    if (failed || sub.Entry != entry.StoredName) continue;
    EntrySpec spec = EntrySpec::SubBlock(sub.Type);
    for (char16_t unit : sub.StreamName) PutU16(spec.SubData, (uint16_t)unit);
    spec.UnpackVersion = kStoredVersion;
    spec.Method = METHOD_STORED;
    spec.UnpackedSize = sub.Data.size();
    uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, sub.Data.data(), sub.Data.size());
    spec.DataCrc = crc;
    bool encrypt = options.Cipher && options.Cipher->BeginEntry(spec);
    Bytes sealed;
    if (encrypt) options.Cipher->EncryptData(sub.Data.data(), sub.Data.size(), true, sealed);
    const Bytes& body = encrypt ? sealed : sub.Data;
    spec.PackedSize = body.size();
    if (!BeginPart(spec, !body.empty()) || !PutData(body) || !EndPart(sub.Data.size(), crc)) return;
  }
}
