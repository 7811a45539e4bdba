// ArchiveWriter: walks the given paths and writes the archive (signature, main header,
// comment sub-block, file and folder entries with their data, end block), in one file or
// split into volumes.
#include "pack/archive_writer.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "archive/volume.h"
#include "core/error_state.h"
#include "fsys/crc32.h"
#include "fsys/filesys.h"
#include "fsys/filetime.h"
#include "encode/filter_encoder.h"
#include "encode/lz_encoder.h"
#include "encode/ppm_mixed_encoder.h"
#include "pack/unicode_name.h"

namespace {

constexpr size_t kChunk = 1 << 20;            // read size while copying file data
constexpr uint8_t kStoredVersion = 20;        // UnpackVersion of stored data
constexpr uint8_t kPackedVersion = 29;        // UnpackVersion of compressed data
constexpr int64_t kFileTimeUnixOffset = 11644473600LL;  // seconds from 1601 to 1970

// The temporary files being written, for signal handlers: zero-terminated paths one after
// the other, the first volume's first. Paths that do not fit are not tracked.
char gPartialPaths[1 << 18];
size_t gPartialUsed = 0;

void TrackPartial(const std::string& path) {
  if (gPartialUsed + path.size() + 1 > sizeof(gPartialPaths)) return;
  memcpy(gPartialPaths + gPartialUsed, path.c_str(), path.size() + 1);
  gPartialUsed += path.size() + 1;
}

void ForgetPartials() {
  gPartialUsed = 0;
  gPartialPaths[0] = 0;
}

// The error state's priority rule: warnings and user breaks only replace success, fatal
// errors only success and warnings, the specific codes always win.
void Note(int& code, int next) {
  if (next == RC_WARNING || next == RC_USER_BREAK) {
    if (code == RC_SUCCESS) code = next;
  } else if (next == RC_FATAL) {
    if (code == RC_SUCCESS || code == RC_WARNING) code = next;
  } else {
    code = next;
  }
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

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

std::string FirstVolumeName(const std::string& archive, bool newNumbering) {
  if (!newNumbering || archive.size() >= kNameSize) return archive;
  char probe[kNameSize];
  memcpy(probe, archive.c_str(), archive.size() + 1);
  if (MakeNextVolumeName(probe, false)) return archive;
  size_t slash = archive.find_last_of('/');
  size_t dot = archive.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return archive + ".part1.zop";
  return archive.substr(0, dot) + ".part1" + archive.substr(dot);
}

const char* ArchiveWriter::PartialArchivePath() { return gPartialUsed > 0 ? gPartialPaths : ""; }

void ArchiveWriter::RemovePartialArchive() {
  for (size_t at = 0; at < gPartialUsed;) {
    const char* path = gPartialPaths + at;
    unlink(path);
    at += strlen(path) + 1;
  }
}

struct ArchiveWriter::Impl {
  WriterOptions options;
  WriterEvents* events;
  WriterEvents quiet;
  int code = RC_SUCCESS;

  // Files that must not be stored: the archive being replaced and the temporary one.
  std::vector<std::pair<dev_t, ino_t>> excluded;
  std::map<std::string, std::pair<dev_t, ino_t>> seen;  // stored name -> source

  // Output: the current volume (the whole archive when it is not split).
  FILE* out = nullptr;
  std::string tempPath;
  bool failed = false;  // a fatal error: stop and remove the temporary files

  // Volumes, each written under a temporary name and renamed when all are complete.
  struct Volume {
    std::string temp;
    std::string name;
  };
  std::vector<Volume> volumes;
  std::vector<std::string> written;  // final names, after a successful Write
  Bytes mainHeader;                  // repeated at the start of every volume
  uint64_t dataLimit = 0;            // with VolumeSize: where the current volume's blocks end
  size_t endReserve = 0;             // room kept for the end block
  bool volumeHasBlocks = false;      // a block follows the main header in this volume

  // The entry whose packed data is being written: the header of its current part, where it
  // lies, and the packed bytes of this part with their CRC register. Parts in volumes
  // already finished are remembered so that their unpacked size can be corrected.
  struct Part {
    EntrySpec spec;
    Bytes header;  // as last written (before any header encryption)
    size_t volume = 0;
    off_t headerAt = 0;
  };
  Part part;
  uint64_t partPacked = 0;
  uint32_t partCrc = 0xFFFFFFFFu;
  std::vector<Part> earlierParts;

  // Compression state.
  std::unique_ptr<MixedEncoder> encoder;
  bool packedBefore = false;  // a compressed file was written already (solid chain)

  uint64_t totalBytes = 0, doneBytes = 0;

  Impl(const WriterOptions& o, WriterEvents* e) : options(o), events(e ? e : &quiet) {}

  void Fail(int rc, const std::string& text) {
    events->Message(text);
    Note(code, rc);
  }

  // --- walking --------------------------------------------------------------------------

  bool IsExcluded(const struct stat& st) const {
    for (const auto& id : excluded)
      if (id.first == st.st_dev && id.second == st.st_ino) return true;
    return false;
  }

  void AddEntry(std::vector<SourceEntry>& list, const std::string& path, const std::string& stored,
                const struct stat& st) {
    auto it = seen.find(stored);
    if (it != seen.end()) {
      if (it->second != std::make_pair(st.st_dev, st.st_ino))
        Fail(RC_WARNING, "Two files would be stored as " + stored + "; skipped " + path);
      return;  // the same file named twice on the command line is stored once
    }
    StoredName name;
    NameError error = MakeStoredName(stored, name);
    if (error == NameError::NotUtf8) {
      Fail(RC_WARNING, "Name is not valid UTF-8, skipped: " + path);
      return;
    }
    if (error == NameError::TooLong) {
      Fail(RC_WARNING, "Name is too long for an archive, skipped: " + path);
      return;
    }
    seen[stored] = std::make_pair(st.st_dev, st.st_ino);
    SourceEntry entry;
    entry.Path = path;
    entry.StoredName = stored;
    entry.IsDirectory = S_ISDIR(st.st_mode);
    entry.Size = entry.IsDirectory ? 0 : (uint64_t)st.st_size;
    entry.Mode = st.st_mode;
    entry.MTimeSec = st.st_mtim.tv_sec;
    entry.MTimeNsec = st.st_mtim.tv_nsec;
    if (options.ClampTime >= 0 && entry.MTimeSec >= options.ClampTime) {
      entry.MTimeSec = options.ClampTime;
      entry.MTimeNsec = 0;
    }
    entry.Dev = st.st_dev;
    entry.Ino = st.st_ino;
    list.push_back(entry);
  }

  // `stored` is the name inside the archive; empty for the contents of "/".
  void Walk(std::vector<SourceEntry>& list, const std::string& path, const std::string& stored,
            const struct stat& st, int depth) {
    if (IsExcluded(st)) return;
    if (S_ISREG(st.st_mode)) {
      AddEntry(list, path, stored, st);
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      Fail(RC_WARNING, "Not a regular file or folder, skipped: " + path);
      return;
    }
    if (!stored.empty()) AddEntry(list, path, stored, st);
    if (depth > 256) {
      Fail(RC_WARNING, "Folders nested too deep, skipped: " + path);
      return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) {
      Fail(RC_OPEN, "Cannot open " + path);
      return;
    }
    std::vector<std::string> names;
    while (struct dirent* d = readdir(dir)) {
      if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
      names.push_back(d->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::string prefix = path == "/" ? "/" : path + "/";
    for (const std::string& name : names) {
      std::string childPath = prefix + name;
      if (name.find('\\') != std::string::npos) {
        // "\" separates folders inside archives: such a name would change the tree.
        Fail(RC_WARNING, "Name holds a backslash, skipped: " + childPath);
        continue;
      }
      struct stat child;
      if (lstat(childPath.c_str(), &child) != 0) {
        Fail(RC_OPEN, "Cannot open " + childPath);
        continue;
      }
      if (S_ISLNK(child.st_mode)) {
        // Links to files are stored as the file; links to folders are not followed, so
        // that a link cannot make the walk loop or leave the tree.
        if (stat(childPath.c_str(), &child) != 0) {
          Fail(RC_WARNING, "Broken symbolic link, skipped: " + childPath);
          continue;
        }
        if (S_ISDIR(child.st_mode)) {
          Fail(RC_WARNING, "Symbolic link to a folder, skipped: " + childPath);
          continue;
        }
      }
      std::string childStored = stored.empty() ? name : stored + "\\" + name;
      Walk(list, childPath, childStored, child, depth + 1);
    }
  }

  std::vector<SourceEntry> Collect(const std::vector<std::string>& paths) {
    std::vector<SourceEntry> list;
    for (const std::string& given : paths) {
      std::string path = StripTrailingSlashes(given);
      struct stat st;
      if (path.empty() || stat(path.c_str(), &st) != 0) {
        Fail(RC_OPEN, "Cannot open " + given);
        continue;
      }
      // The stored name starts with the last component of the path; ".", ".." and "/"
      // have none, so their real folder's name is used ("/" stores its contents).
      std::string base = BaseName(path);
      if (base == "." || base == ".." || base.empty() || path == "/") {
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real)) {
          Fail(RC_OPEN, "Cannot open " + given);
          continue;
        }
        base = strcmp(real, "/") == 0 ? "" : BaseName(real);
      }
      if (base.find('\\') != std::string::npos) {
        Fail(RC_WARNING, "Name holds a backslash, skipped: " + given);
        continue;
      }
      if (IsExcluded(st)) {
        Fail(RC_WARNING, "The archive cannot hold itself, skipped: " + given);
        continue;
      }
      Walk(list, path, base, st, 0);
    }
    return list;
  }

  // --- output ---------------------------------------------------------------------------

  bool Put(const void* data, size_t size) {
    if (failed) return false;
    if (size != 0 && fwrite(data, 1, size, out) != size) {
      Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
      failed = true;
      return false;
    }
    return true;
  }
  bool Put(const Bytes& bytes) { return Put(bytes.data(), bytes.size()); }

  bool PutHeader(const Bytes& header) {
    if (options.Cipher && options.Cipher->EncryptsHeaders())
      return Put(options.Cipher->EncryptHeader(header));
    return Put(header);
  }

  Bytes HeaderOnDisk(const Bytes& header) {
    if (options.Cipher && options.Cipher->EncryptsHeaders()) return options.Cipher->EncryptHeader(header);
    return header;
  }

  bool Splitting() const { return options.VolumeSize != 0; }

  uint64_t Position() {
    off_t at = failed ? -1 : ftello(out);
    return at < 0 ? 0 : (uint64_t)at;
  }

  // Bytes of packed data that still fit into the current volume.
  uint64_t Room() {
    if (!Splitting()) return UINT64_MAX;
    uint64_t at = Position();
    uint64_t room = at < dataLimit ? dataLimit - at : 0;
    // A header that alone fills an empty volume still gets some data behind it, so that
    // every volume moves the archive on.
    if (room == 0 && partPacked == 0 && firstBlockIsPart) room = 1;
    return room;
  }
  bool firstBlockIsPart = false;  // the current part's header is the volume's first block

  // Closes the current volume file, its data on the disk.
  bool CloseVolume() {
    if (!failed && (fflush(out) != 0 || fsync(fileno(out)) != 0)) {
      Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
      failed = true;
    }
    if (!failed) {
      int rc = fclose(out);
      out = nullptr;
      if (rc != 0) {
        Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
        failed = true;
      }
    }
    return !failed;
  }

  // Ends the current volume with an end block that announces the next one, and starts the
  // next volume with the signature and the main header.
  bool NextVolume() {
    if (failed) return false;
    EndSpec end;
    end.Flags = END_NEXT_VOLUME;
    if (!PutHeader(end.Build()) || !CloseVolume()) return false;
    char name[kNameSize];
    const std::string& last = volumes.back().name;
    bool named = last.size() < kNameSize;
    if (named) {
      memcpy(name, last.c_str(), last.size() + 1);
      named = MakeNextVolumeName(name, !options.NewNumbering);
    }
    if (named && !options.NewNumbering) {
      // Old numbering counts the extension's characters; past name.z99 (or a letter's 99)
      // they would leave the letters and digits.
      const char* ext = strrchr(name, '.');
      for (const char* c = ext ? ext + 1 : ""; *c != 0; c++)
        if (!isalnum((unsigned char)*c)) named = false;
    }
    if (!named) {
      Fail(RC_CREATE, "Too many volumes for the names after " + last +
                          "; use a larger volume size or the new numbering (-vn)");
      failed = true;
      return false;
    }
    if (!OpenTemp(name)) {
      failed = true;
      return false;
    }
    Put(ArchiveSignature());
    Put(mainHeader);
    SetDataLimit();
    volumeHasBlocks = false;
    return !failed;
  }

  void SetDataLimit() {
    if (!Splitting()) return;
    uint64_t base = volumes.size() == 1 ? options.Prefix.size() : 0;
    uint64_t end = base + options.VolumeSize;
    dataLimit = end > endReserve ? end - endReserve : 0;
  }

  // A block header that is written once (folders): moved to the next volume when it does
  // not fit into this one.
  bool PutBlockHeader(const Bytes& header) {
    Bytes disk = HeaderOnDisk(header);
    if (Splitting() && volumeHasBlocks && Position() + disk.size() > dataLimit && !NextVolume())
      return false;
    volumeHasBlocks = true;
    return Put(disk);
  }

  // Starts an entry with packed data: its header goes where at least one byte of data
  // fits after it (else into the next volume).
  bool BeginPart(const EntrySpec& spec, bool hasData) {
    Bytes header = spec.Build();
    Bytes disk = HeaderOnDisk(header);
    if (Splitting() && volumeHasBlocks &&
        Position() + disk.size() + (hasData ? 1 : 0) > dataLimit && !NextVolume())
      return false;
    firstBlockIsPart = !volumeHasBlocks;
    volumeHasBlocks = true;
    part.spec = spec;
    part.header = header;
    part.volume = volumes.size() - 1;
    part.headerAt = (off_t)Position();
    partPacked = 0;
    partCrc = 0xFFFFFFFFu;
    earlierParts.clear();
    return Put(disk);
  }

  // Writes a part's header again over its first version (same size: only sizes, CRC and
  // the volume flags change).
  bool RewriteHeader(Part& p) {
    Bytes header = p.spec.Build();
    if (header == p.header) return true;
    p.header = header;
    Bytes disk = HeaderOnDisk(header);
    if (p.volume + 1 == volumes.size()) {
      off_t endAt = (off_t)Position();
      return SeekTo(p.headerAt) && Put(disk) && SeekTo(endAt);
    }
    // A volume finished already.
    const std::string& path = volumes[p.volume].temp;
    FILE* file = fopen(path.c_str(), "r+b");
    bool ok = file && fseeko(file, p.headerAt, SEEK_SET) == 0 &&
              fwrite(disk.data(), 1, disk.size(), file) == disk.size() && fflush(file) == 0 &&
              fsync(fileno(file)) == 0;
    if (file && fclose(file) != 0) ok = false;
    if (!ok) {
      Fail(RC_WRITE, "Write error in the file " + path + ": " + strerror(errno));
      failed = true;
    }
    return ok;
  }

  // Packed data of the current entry; split over volumes where the current one is full.
  bool PutData(const uint8_t* data, size_t size) {
    while (size > 0) {
      uint64_t room = Room();
      if (room == 0) {
        if (!SplitPart()) return false;
        continue;
      }
      size_t n = room < size ? (size_t)room : size;
      if (Splitting()) partCrc = CrcUpdate(partCrc, data, n);
      partPacked += n;
      if (!Put(data, n)) return false;
      data += n;
      size -= n;
    }
    return true;
  }
  bool PutData(const Bytes& bytes) { return PutData(bytes.data(), bytes.size()); }

  // The current volume is full: this part goes on in the next volume. Its header gets
  // FILE_TO_NEXT and, as DataCrc, the CRC of its own packed data.
  bool SplitPart() {
    part.spec.Flags |= FILE_TO_NEXT;
    part.spec.PackedSize = partPacked;
    part.spec.DataCrc = ~partCrc;
    if (!RewriteHeader(part)) return false;
    earlierParts.push_back(part);
    if (!NextVolume()) return false;
    EntrySpec next = part.spec;
    next.Flags |= FILE_FROM_PREV;
    next.Flags &= (uint16_t)~FILE_TO_NEXT;
    Bytes header = next.Build();
    firstBlockIsPart = true;
    volumeHasBlocks = true;
    part.spec = next;
    part.header = header;
    part.volume = volumes.size() - 1;
    part.headerAt = (off_t)Position();
    partPacked = 0;
    partCrc = 0xFFFFFFFFu;
    return Put(HeaderOnDisk(header));
  }

  // The entry is complete: the last part's header gets the packed size of that part and
  // the whole file's CRC; every part carries the file's final unpacked size.
  bool EndPart(uint64_t unpacked, uint32_t dataCrc) {
    for (Part& earlier : earlierParts) {
      if (earlier.spec.UnpackedSize == unpacked) continue;
      earlier.spec.UnpackedSize = unpacked;
      if (!RewriteHeader(earlier)) return false;
    }
    part.spec.PackedSize = partPacked;
    part.spec.UnpackedSize = unpacked;
    part.spec.DataCrc = dataCrc;
    bool ok = RewriteHeader(part);
    earlierParts.clear();
    return ok;
  }

  bool SeekTo(off_t position) {
    if (failed) return false;
    if (fseeko(out, position, SEEK_SET) != 0) {
      Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
      failed = true;
      return false;
    }
    return true;
  }

  // Packed bytes of an entry pass the cipher when it encrypts this entry.
  bool PutPacked(bool encrypt, const uint8_t* data, size_t size, bool last) {
    if (!encrypt) return PutData(data, size);
    Bytes sealed;
    options.Cipher->EncryptData(data, size, last, sealed);
    return PutData(sealed);
  }

  EntrySpec BaseSpec(const SourceEntry& entry) {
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

  void WriteDirectory(const SourceEntry& entry) {
    EntrySpec spec = BaseSpec(entry);
    spec.Flags |= FILE_DIRECTORY;
    PutBlockHeader(spec.Build());
  }

  // Reads exactly up to `want` bytes (fewer at the end of the file). -1 on a read error.
  static ssize_t ReadFull(int fd, uint8_t* buffer, size_t want) {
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

  void WriteFile(const SourceEntry& entry) {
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
  void WriteStoredFile(const SourceEntry& entry, int fd, uint64_t expected) {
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

  // Compressed data: the encoder takes the whole file; the packed result is written after
  // the header. A file that does not shrink is stored instead, except in a solid chain.
  void WritePackedFile(const SourceEntry& entry, int fd, uint64_t expected) {
    if (expected > (uint64_t)SIZE_MAX / 2) {
      Fail(RC_WARNING, "File too large to compress here, stored: " + entry.Path);
      WriteStoredFile(entry, fd, expected);
      return;
    }
    std::vector<uint8_t> data((size_t)expected);
    ssize_t got = ReadFull(fd, data.data(), data.size());
    if (got < 0) {
      Fail(RC_FATAL, "Read error in the file " + entry.Path + ": " + strerror(errno));
      failed = true;
      return;
    }
    uint8_t probe;
    if ((uint64_t)got < expected || ReadFull(fd, &probe, 1) > 0)
      Fail(RC_WARNING, "File changed while being read, stored " + std::to_string(got) +
                           " bytes: " + entry.Path);
    data.resize((size_t)got);
    uint32_t crc = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());

    if (!encoder) {
      PpmSettings ppm;
      ppm.order = options.PpmOrder;
      ppm.megabytes = options.PpmMegabytes;
      encoder.reset(new MixedEncoder(options.Level, Coding(options.Coding), ppm));
    }
    bool solid = options.Solid && packedBefore;
    Bytes packed;
    std::vector<FilterBlock> filters;
    if (options.Filters && Coding(options.Coding) != Coding::Ppm)
      filters = PlanFilters(data.data(), data.size());
    bool coded = true;
    if (!filters.empty()) {
      Bytes filtered = ApplyFilters(filters, data.data(), data.size());
      coded = encoder->EncodeFiltered(filtered.data(), filtered.size(), solid, filters, packed);
    } else if (!data.empty()) {
      coded = encoder->EncodeFile(data.data(), data.size(), solid, packed);
    }
    if (!coded) {
      Fail(RC_FATAL, "Internal error: the PPM model could not code " + entry.Path);
      failed = true;
      return;
    }
    // A file that does not shrink leaves the encoder as it is: outside a solid chain every
    // file starts afresh inside EncodeFile, so the (large) encoder is made once per run.
    bool keepPacked = options.Solid || packed.size() < data.size();
    if (keepPacked) packedBefore = true;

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
    doneBytes += expected;
    events->Progress(entry.StoredName, doneBytes, totalBytes);
  }

  // The comment: plain ASCII and text that is not UTF-8 are stored as they are; other
  // UTF-8 text is stored as UTF-16LE (SubFlags bit 0), which the module converts to its
  // own ANSI code page.
  void WriteComment() {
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
  void WriteSubBlocks(const SourceEntry& entry) {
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

  // Creates the temporary file of the next volume (or of the whole archive) that becomes
  // `archive` at the end, and makes it the current output.
  bool OpenTemp(const std::string& archive) {
    std::string pattern = DirName(archive) + "/." + BaseName(archive) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      Fail(RC_CREATE, "Cannot create " + archive + ": " + strerror(errno));
      return false;
    }
    tempPath = name.data();
    volumes.push_back(Volume{tempPath, archive});
    TrackPartial(tempPath);
    // mkstemp makes the file private; give it the mode a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out = fdopen(fd, "w+b");
    if (!out) {
      close(fd);
      Fail(RC_CREATE, "Cannot create " + archive + ": " + strerror(errno));
      RemoveTemp();
      return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0) excluded.emplace_back(st.st_dev, st.st_ino);
    return true;
  }

  // Removes every temporary volume file not renamed yet.
  void RemoveTemp() {
    if (out) fclose(out);
    out = nullptr;
    for (const Volume& volume : volumes) unlink(volume.temp.c_str());
    volumes.clear();
    tempPath.clear();
    ForgetPartials();
  }

  int Write(const std::string& archive, const std::vector<std::string>& paths) {
    written.clear();
    struct stat st;
    if (stat(archive.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) {
        Fail(RC_CREATE, "Cannot create " + archive + ": not a regular file");
        return code;
      }
      excluded.emplace_back(st.st_dev, st.st_ino);
    }
    // A path named on the command line that is not there is most likely a mistake: the
    // existing archive is kept and nothing is written.
    for (const std::string& path : paths) {
      struct stat given;
      if (stat(StripTrailingSlashes(path).c_str(), &given) != 0) {
        Fail(RC_OPEN, "Cannot open " + path + ": " + strerror(errno));
        return code;
      }
    }
    if (Splitting() && archive.size() >= kNameSize) {
      Fail(RC_CREATE, "Cannot create " + archive + ": the name is too long for volumes");
      return code;
    }
    if (!OpenTemp(archive)) return code;
    std::vector<SourceEntry> entries = Collect(paths);
    for (const SourceEntry& entry : entries) totalBytes += entry.Size;

    Put(options.Prefix);
    Put(ArchiveSignature());
    MainHeaderSpec main;
    if (options.Solid) main.Flags |= MAIN_SOLID;
    if (Splitting() && options.NewNumbering) main.Flags |= MAIN_NEW_NUMBERING;
    if (options.Cipher && options.Cipher->EncryptsHeaders()) {
      main.Flags |= MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
      main.EncryptVersion = options.Cipher->EncryptVersion();
    }
    mainHeader = main.Build();
    Put(mainHeader);
    if (Splitting()) {
      EndSpec end;
      end.Flags = END_NEXT_VOLUME;
      endReserve = HeaderOnDisk(end.Build()).size();
      SetDataLimit();
    }
    if (options.HasComment) WriteComment();
    for (const SourceEntry& entry : entries) {
      if (failed) break;
      if (entry.IsDirectory)
        WriteDirectory(entry);
      else
        WriteFile(entry);
      WriteSubBlocks(entry);
    }
    PutHeader(EndSpec().Build());
    CloseVolume();

    // All volumes are complete: they take their names, the first one last, so that an
    // interrupted rename does not leave a new first volume with old later ones.
    for (size_t i = volumes.size(); !failed && i-- > 0;) {
      if (rename(volumes[i].temp.c_str(), volumes[i].name.c_str()) != 0) {
        Fail(RC_CREATE, "Cannot create " + volumes[i].name + ": " + strerror(errno));
        failed = true;
        break;
      }
      written.insert(written.begin(), volumes[i].name);
      volumes.pop_back();
    }
    if (failed) {
      RemoveTemp();
      written.clear();
    } else {
      tempPath.clear();
      ForgetPartials();
    }
    return code;
  }
};

ArchiveWriter::ArchiveWriter(const WriterOptions& options, WriterEvents* events)
    : impl_(new Impl(options, events)) {}

ArchiveWriter::~ArchiveWriter() {
  impl_->RemoveTemp();
  delete impl_;
}

int ArchiveWriter::Write(const std::string& archive, const std::vector<std::string>& paths) {
  return impl_->Write(archive, paths);
}

std::vector<SourceEntry> ArchiveWriter::Collect(const std::vector<std::string>& paths) {
  return impl_->Collect(paths);
}

const std::vector<std::string>& ArchiveWriter::WrittenFiles() const { return impl_->written; }
