// The archive writer's run and its entries: archive_writer.cpp (the run from start to end)
// and entry_writer.cpp (folders, files, sub-blocks and the comment as blocks, their data
// through one body path). The paths to the entries are SourceWalk's (source_walk.h), the
// output files VolumeSet's (volume_set.h), how file bytes are coded FileCoder's
// (encode/file_coder.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_state.h"
#include "encode/file_coder.h"
#include "pack/archive_writer.h"
#include "pack/source_walk.h"
#include "pack/volume_set.h"

struct ArchiveWriter::Impl {
  WriterOptions options;
  WriterEvents* events;
  WriterEvents quiet;
  int code = RC_SUCCESS;
  bool failed = false;  // a fatal error: stop, and remove what was written

  SourceWalk walk;
  VolumeSet output;
  std::vector<std::string> written;  // the volumes' names, after a successful Write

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
  const SourceList* entryList = nullptr;
  size_t entryIndex = 0;  // the entry being written
  std::map<size_t, HeldFile> packedAhead;
  class Followers;
  // The entry whose data is being written passes the cipher.
  bool bodyEncrypted = false;

  uint64_t totalBytes = 0, doneBytes = 0;

  Impl(const WriterOptions& o, WriterEvents* e);

  void Fail(int rc, const std::string& text);

  // The run (archive_writer.cpp).
  int Write(const std::string& archive, const std::vector<std::string>& paths);
  int WriteArchive(const std::string& archive, const std::vector<std::string>& paths);
  bool CheckTargets(const std::string& archive, const std::vector<std::string>& paths);
  void WriteArchiveStart();

  // Entries (entry_writer.cpp).
  EntrySpec BaseSpec(const SourceEntry& entry);
  void WriteDirectory(const SourceEntry& entry);
  struct FilePiece {
    size_t size = 0;
    bool last = false;
    bool changed = false;
  };
  bool ReadPiece(const SourceEntry& entry, HostFile& file, uint8_t* buffer, size_t want,
                 uint64_t done, uint64_t expected, FilePiece& piece);
  void WarnChanged(const SourceEntry& entry, uint64_t stored);
  void WriteFile(const SourceEntry& entry);
  void WriteStoredFile(const SourceEntry& entry, HostFile& file, uint64_t expected);
  void WritePackedFile(const SourceEntry& entry, HostFile& file, uint64_t expected);
  void MakeCoder();
  void MarkPacked(EntrySpec& spec, bool solid);
  void WholeEntry(EntrySpec& spec, const uint8_t* data, uint64_t size, const Bytes& packed,
                  uint32_t crc);
  // whole: the data stays in the current volume (the comment).
  bool BeginBody(EntrySpec& spec, uint64_t packedSize, bool hasData, bool whole = false);
  // last: the cipher's final call (its padding).
  bool PutBody(const uint8_t* data, size_t size, bool last = false);
  bool PutBody(const Bytes& bytes) { return PutBody(bytes.data(), bytes.size()); }
  bool EndBody(uint64_t unpacked, uint32_t crc);
  void WriteComment();
  void WriteSubBlocks(const SourceEntry& entry);
};
