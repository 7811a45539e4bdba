// The archive writer's state and steps, shared by its files: archive_writer.cpp (the run
// from start to end), source_walk.cpp (the paths to the entries to store), volume_set.cpp
// (the output: temporary files, volumes and the parts of entries split over them) and
// entry_writer.cpp (folders, files, sub-blocks and the comment as blocks).
#pragma once
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_state.h"
#include "encode/file_coder.h"
#include "pack/archive_writer.h"

// Paths on disk.
inline std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
inline std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
inline std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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
  bool firstBlockIsPart = false;     // the current part's header is the volume's first block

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

  // Compression: the coder (made on the first packed file) and whether a compressed file
  // was written already (the solid chain).
  std::unique_ptr<FileCoder> coder;
  bool packedBefore = false;
  // Automatic coding: the entries being written and the files packed ahead of their turn
  // with an earlier one (pack/packed_group.cpp).
  struct HeldFile {
    uint64_t size = 0;
    uint32_t crc = 0;
    Bytes packed;
  };
  const std::vector<SourceEntry>* entryList = nullptr;
  std::map<const SourceEntry*, HeldFile> packedAhead;
  class Followers;
  // The entry whose data is being written passes the cipher.
  bool bodyEncrypted = false;

  uint64_t totalBytes = 0, doneBytes = 0;

  Impl(const WriterOptions& o, WriterEvents* e) : options(o), events(e ? e : &quiet) {}

  void Fail(int rc, const std::string& text);

  // The run (archive_writer.cpp).
  int Write(const std::string& archive, const std::vector<std::string>& paths);
  int WriteArchive(const std::string& archive, const std::vector<std::string>& paths);
  bool CheckTargets(const std::string& archive, const std::vector<std::string>& paths);
  void WriteArchiveStart();

  // The source walk (source_walk.cpp).
  bool IsExcluded(const struct stat& st) const;
  void AddEntry(std::vector<SourceEntry>& list, const std::string& path, const std::string& stored,
                const struct stat& st);
  void Walk(std::vector<SourceEntry>& list, const std::string& path, const std::string& stored,
            const struct stat& st, int depth);
  std::vector<SourceEntry> Collect(const std::vector<std::string>& paths);

  // The output (volume_set.cpp).
  bool Put(const void* data, size_t size);
  bool PutHeader(const Bytes& header);
  Bytes HeaderOnDisk(const Bytes& header);
  uint64_t Position();
  uint64_t Room();
  bool CloseVolume();
  bool NextVolume();
  void SetDataLimit();
  bool PutBlockHeader(const Bytes& header);
  bool BeginPart(const EntrySpec& spec, bool hasData);
  bool OpenPart(const EntrySpec& spec, const Bytes& header, const Bytes& disk);
  bool RewriteHeader(Part& p);
  bool PutData(const uint8_t* data, size_t size);
  bool SplitPart();
  bool EndPart(uint64_t unpacked, uint32_t dataCrc);
  bool SeekTo(off_t position);
  bool PutPacked(bool encrypt, const uint8_t* data, size_t size, bool last);
  bool OpenTemp(const std::string& archive);
  void RemoveTemp();
  bool PublishVolumes();
  bool Put(const Bytes& bytes) { return Put(bytes.data(), bytes.size()); }
  bool Splitting() const { return options.VolumeSize != 0; }
  bool PutData(const Bytes& bytes) { return PutData(bytes.data(), bytes.size()); }

  // Entries (entry_writer.cpp).
  EntrySpec BaseSpec(const SourceEntry& entry);
  void WriteDirectory(const SourceEntry& entry);
  static ssize_t ReadFull(int fd, uint8_t* buffer, size_t want);
  struct FilePiece {
    size_t size = 0;
    bool last = false;
    bool changed = false;
  };
  bool ReadPiece(const SourceEntry& entry, int fd, uint8_t* buffer, size_t want, uint64_t done,
                 uint64_t expected, FilePiece& piece);
  void WarnChanged(const SourceEntry& entry, uint64_t stored);
  void WriteFile(const SourceEntry& entry);
  void WriteStoredFile(const SourceEntry& entry, int fd, uint64_t expected);
  void WritePackedFile(const SourceEntry& entry, int fd, uint64_t expected);
  void MakeCoder();
  void MarkPacked(EntrySpec& spec, bool solid);
  void WholeEntry(const SourceEntry& entry, EntrySpec& spec, const uint8_t* data, uint64_t size,
                  const Bytes& packed, uint32_t crc);
  bool BeginBody(EntrySpec& spec, uint64_t packedSize, bool hasData);
  bool PutBody(const uint8_t* data, size_t size);
  bool PutBody(const Bytes& bytes) { return PutBody(bytes.data(), bytes.size()); }
  bool EndBody(uint64_t unpacked, uint32_t crc);
  void WriteComment();
  void WriteSubBlocks(const SourceEntry& entry);
};
