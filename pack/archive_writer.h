// ArchiveWriter: writes a Zop archive file from files and folders on disk (zop a).
// Seams: LzEncoder for compressed methods, PackCipher for encryption, Prefix for an SFX
// module in front of the archive (of the first volume when the archive is split).
#pragma once
#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

#include "pack/header_builder.h"

// Encryption seam. An implementation may encrypt the packed data of entries and, when
// EncryptsHeaders() is true, every block header after the main header.
class PackCipher {
 public:
  virtual ~PackCipher() {}
  // Called before an entry's (or the comment's) data is written. Returns true when the
  // data is to be encrypted; it then sets FILE_ENCRYPTED, FILE_SALT, Salt and the
  // UnpackVersion it needs in `spec`. Packed sizes are set by the writer afterwards.
  virtual bool BeginEntry(EntrySpec& spec) = 0;
  // Encrypts the next packed bytes of the current entry and appends the result to out;
  // `last` is set on the final call (which may add padding; it may come with size 0).
  virtual void EncryptData(const uint8_t* data, size_t size, bool last, Bytes& out) = 0;
  // Most bytes EncryptData adds to an entry's data (padding), to size FILE_LARGE safely.
  virtual size_t MaxGrowth() const { return 16; }
  // The bytes EncryptData makes of an entry's size bytes in all.
  virtual uint64_t SealedSize(uint64_t size) const { return size; }
  // Encrypted headers: the main header then gets MAIN_ENCRYPTED_HEADERS and, with
  // MAIN_HAS_ENCRYPT_VERSION, EncryptVersion().
  virtual bool EncryptsHeaders() const { return false; }
  virtual uint8_t EncryptVersion() const { return 0; }
  // Salt and encrypted, padded header. Must give the same length for headers of the same
  // size (the writer rewrites a file header in place once its data is written).
  virtual Bytes EncryptHeader(const Bytes& header) { return header; }
};

// Where the writer reports. Message lines are complete ("Cannot open x"), without prefix.
class WriterEvents {
 public:
  virtual ~WriterEvents() {}
  virtual void Message(const std::string& text) {}
  virtual void Progress(const std::string& name, uint64_t done, uint64_t total) {}
};

struct WriterOptions {
  int Level = 0;              // 0 = stored; 1..5 = LZ method levels (0x31..0x35)
  bool Filters = true;        // packed files: filter code, images, tables and samples where it pays
  bool Solid = false;         // MAIN_SOLID; FILE_SOLID on the second and later packed files
  // Coding of compressed files (levels 1..5): 0 LZ, 1 PPM, 2 each stretch of about 1 MB in
  // whichever of the two codes it smaller (values of Coding in encode/ppm_mixed_encoder.h);
  // the PPM model's order (2..64) and memory in MB (1..256). 0 chooses: at level 5 the
  // order by trial and the memory cap, else order 6 and 16 MB (at most the cap).
  int Coding = 0;
  uint32_t PpmOrder = 0;
  uint32_t PpmMegabytes = 0;
  uint32_t PpmMemoryCap = 64;  // MB; what extraction may need for the model
  // Threads for packing (1: one); the archive's bytes do not depend on it.
  int Threads = 1;
  bool HasComment = false;
  std::string Comment;        // archive comment as read from its file (ANSI/UTF-8 text)
  Bytes Prefix;               // bytes before the signature (an SFX module)
  PackCipher* Cipher = nullptr;
  // Volumes. VolumeSize 0 writes one file. Otherwise the archive is split into files of at
  // most VolumeSize bytes each (the first volume's Prefix comes on top; a volume grows
  // past the size only when a single header, or the comment, does not fit into an empty
  // one). The first volume is the archive name given; the others are named as the
  // extractor looks for them: old numbering name.z00, name.z01 ...; new numbering
  // (MAIN_NEW_NUMBERING) counts the number in the name: name.part1.zop, name.part2.zop.
  uint64_t VolumeSize = 0;
  bool NewNumbering = false;
  // Reproducible output: modification times later than ClampTime (seconds since 1970) are
  // stored as ClampTime; -1 stores every time as it is.
  int64_t ClampTime = -1;
  // Named sub-blocks written right after the entry stored under Entry ("\" separators):
  // a security descriptor ("ACL") or an alternate stream ("STM", its name as SubData).
  struct SubBlockSource {
    std::string Entry;
    std::string Type;
    std::u16string StreamName;
    Bytes Data;
  };
  std::vector<SubBlockSource> SubBlocks;
  // Called once every volume is complete, with the first volume's temporary file, before
  // any volume takes its name (zop sfx: the execute bit and the image checksum). False
  // ends the run with exit code 5 and the message set, and nothing is published.
  std::function<bool(const std::string& temp, std::string& message)> FinishFirstVolume;
};

// The first volume's name for `archive`: the name itself, except that new numbering needs a
// number in the file-name part, so ".part1" goes in front of the extension of a name
// without one (out.zop -> out.part1.zop; out -> out.part1.zop).
std::string FirstVolumeName(const std::string& archive, bool newNumbering);

// One entry to store, found while walking the paths.
struct SourceEntry {
  std::string Path;        // path on disk
  std::string StoredName;  // ANSI (UTF-8) name with "\" separators
  bool IsDirectory = false;
  uint64_t Size = 0;
  uint32_t Mode = 0;
  int64_t MTimeSec = 0;
  int64_t MTimeNsec = 0;
};

// The stored modification time: MS-DOS value and extended-time area (empty when the
// MS-DOS value is exact). Times outside 1980..2107 are clamped to that range.
struct StoredTime {
  uint32_t DosTime = 0;
  Bytes ExtTime;
};
StoredTime MakeStoredTime(int64_t sec, int64_t nsec);

// Windows attributes from a Linux mode: 0x10 for folders, 0x20 for files, plus 0x01
// (read-only) for files without any write bit.
uint32_t AttributesFromMode(uint32_t mode);

class ArchiveWriter {
 public:
  ArchiveWriter(const WriterOptions& options, WriterEvents* events);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Writes `archive` from `paths` and returns the exit code (0 success, 1 something was
  // skipped, 2 read error, 5 write error, 6 an input could not be opened, 9 the archive
  // could not be created). The archive is written under a temporary name in its folder
  // and renamed at the end; on 2, 5 and 9, and when a path given here does not exist,
  // nothing is written and an existing archive stays as it was.
  int Write(const std::string& archive, const std::vector<std::string>& paths);

  // Walks the paths as Write does (folders recursively, sorted by name) without writing.
  std::vector<SourceEntry> Collect(const std::vector<std::string>& paths);

  // The names of the files written by the last Write: the archive, or its volumes in order.
  const std::vector<std::string>& WrittenFiles() const;

  // The temporary file being written (the first volume's), or empty; for signal handlers.
  static const char* PartialArchivePath();
  // Removes every temporary file of the archive being written (all its volumes so far).
  // Safe to call from a signal handler.
  static void RemovePartialArchive();

 private:
  struct Impl;
  Impl* impl_;
};
