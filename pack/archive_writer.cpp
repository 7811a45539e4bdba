// ArchiveWriter: walks the given paths and writes the archive (signature, main header,
// comment sub-block, file and folder entries with their data, end block).
#include "pack/archive_writer.h"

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

#include "extract/error_state.h"
#include "fsys/crc32.h"
#include "fsys/filesys.h"
#include "fsys/filetime.h"
#include "pack/lz_encoder.h"
#include "pack/unicode_name.h"

namespace {

constexpr size_t kChunk = 1 << 20;            // read size while copying file data
constexpr uint8_t kStoredVersion = 20;        // UnpackVersion of stored data
constexpr uint8_t kPackedVersion = 29;        // UnpackVersion of compressed data
constexpr int64_t kFileTimeUnixOffset = 11644473600LL;  // seconds from 1601 to 1970

char gPartialPath[PATH_MAX + 32];             // the temporary archive, for signal handlers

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

const char* ArchiveWriter::PartialArchivePath() { return gPartialPath; }

struct ArchiveWriter::Impl {
  WriterOptions options;
  WriterEvents* events;
  WriterEvents quiet;
  int code = RC_SUCCESS;

  // Files that must not be stored: the archive being replaced and the temporary one.
  std::vector<std::pair<dev_t, ino_t>> excluded;
  std::map<std::string, std::pair<dev_t, ino_t>> seen;  // stored name -> source

  // Output.
  FILE* out = nullptr;
  std::string tempPath;
  bool failed = false;  // a fatal error: stop and remove the temporary file

  // Compression state.
  std::unique_ptr<LzEncoder> encoder;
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
  bool PutPacked(bool encrypt, const uint8_t* data, size_t size, bool last, uint64_t& packed) {
    if (!encrypt) {
      packed += size;
      return Put(data, size);
    }
    Bytes sealed;
    options.Cipher->EncryptData(data, size, last, sealed);
    packed += sealed.size();
    return Put(sealed);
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
    PutHeader(spec.Build());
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
    off_t headerAt = ftello(out);
    if (!PutHeader(spec.Build())) return;

    std::vector<uint8_t> buffer(kChunk);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t done = 0, packed = 0;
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
      if (!PutPacked(encrypt, buffer.data(), (size_t)got, false, packed)) return;
      doneBytes += (uint64_t)got;
      events->Progress(entry.StoredName, doneBytes, totalBytes);
    }
    if (encrypt && !PutPacked(true, nullptr, 0, true, packed)) return;
    uint8_t probe;
    if (done < expected || ReadFull(fd, &probe, 1) > 0)
      Fail(RC_WARNING, "File changed while being read, stored " + std::to_string(done) +
                           " bytes: " + entry.Path);
    doneBytes += expected - done;

    spec.UnpackedSize = done;
    spec.PackedSize = packed;
    spec.DataCrc = ~crc;
    off_t endAt = ftello(out);
    if (!SeekTo(headerAt) || !PutHeader(spec.Build()) || !SeekTo(endAt)) return;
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

    if (!encoder) encoder.reset(new LzEncoder(options.Level));
    bool solid = options.Solid && packedBefore;
    Bytes packed;
    if (!data.empty()) encoder->EncodeFile(data.data(), data.size(), solid, packed);
    bool keepPacked = options.Solid || packed.size() < data.size();
    if (!options.Solid && !keepPacked) {
      // A non-solid encoder starts afresh for every file; drop the state of this one.
      encoder.reset();
    }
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
    if (!PutHeader(spec.Build())) return;
    Put(body);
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
    if (PutHeader(spec.Build())) Put(body);
  }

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
    CopyName(tempPath);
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

  static void CopyName(const std::string& path) {
    size_t n = path.size() < sizeof(gPartialPath) - 1 ? path.size() : sizeof(gPartialPath) - 1;
    memcpy(gPartialPath, path.data(), n);
    gPartialPath[n] = 0;
  }

  void RemoveTemp() {
    if (out) fclose(out);
    out = nullptr;
    if (!tempPath.empty()) unlink(tempPath.c_str());
    tempPath.clear();
    gPartialPath[0] = 0;
  }

  int Write(const std::string& archive, const std::vector<std::string>& paths) {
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
    if (!OpenTemp(archive)) return code;
    std::vector<SourceEntry> entries = Collect(paths);
    for (const SourceEntry& entry : entries) totalBytes += entry.Size;

    Put(options.Prefix);
    Put(ArchiveSignature());
    MainHeaderSpec main;
    if (options.Solid) main.Flags |= MAIN_SOLID;
    if (options.Cipher && options.Cipher->EncryptsHeaders()) {
      main.Flags |= MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
      main.EncryptVersion = options.Cipher->EncryptVersion();
    }
    Put(main.Build());
    if (options.HasComment) WriteComment();
    for (const SourceEntry& entry : entries) {
      if (failed) break;
      if (entry.IsDirectory)
        WriteDirectory(entry);
      else
        WriteFile(entry);
    }
    PutHeader(EndSpec().Build());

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
    if (!failed && rename(tempPath.c_str(), archive.c_str()) != 0) {
      Fail(RC_CREATE, "Cannot create " + archive + ": " + strerror(errno));
      failed = true;
    }
    if (failed) {
      RemoveTemp();
    } else {
      tempPath.clear();
      gPartialPath[0] = 0;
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
