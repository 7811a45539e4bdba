// PeImage: the layout of a Windows program file as far as installers need it: the headers,
// the section table, the resource section and the image checksum. It rewrites the
// resource section of our own module, which keeps that section last (only the base
// relocations may follow it; they move along unchanged).
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "core/bytes.h"

struct PeSection {
  std::string Name;
  uint32_t HeaderOffset = 0;  // of its 40-byte entry in the section table
  uint32_t VirtualSize = 0;
  uint32_t VirtualAddress = 0;
  uint32_t RawSize = 0;
  uint32_t RawOffset = 0;
};

class PeImage {
 public:
  // Data directory slots used here.
  static constexpr int kDirResources = 2;
  static constexpr int kDirSecurity = 4;
  static constexpr int kDirRelocations = 5;

  // Reads the headers of `file`. False (with Error() set) when it is no PE file or its
  // headers run outside the file.
  bool Parse(const Bytes& file);
  const std::string& Error() const { return error_; }

  // Checks that the resource section can be rewritten: it exists, the resource directory
  // points at its start, only the base relocations follow it (in the file and in memory),
  // no other directory points into or past it, the file is not signed, holds no symbol
  // table and ends with the last section. False with Error() set otherwise.
  bool CheckResourceLayout();

  // The resource section's bytes and its address (valid after CheckResourceLayout).
  Bytes ResourceBytes() const;
  uint32_t ResourceAddress() const { return sections_[rsrc_].VirtualAddress; }

  // The file with `resources` (built for ResourceAddress()) as its resource section: the
  // sections behind it move, sizes, directories and checksum are set; every other byte is
  // as before. Only after CheckResourceLayout.
  Bytes WithResources(const Bytes& resources) const;

  const std::vector<PeSection>& Sections() const { return sections_; }
  uint32_t ChecksumOffset() const { return optional_ + 64; }
  bool Is64() const { return is64_; }
  uint32_t Directory(int index, uint32_t* size = nullptr) const;

 private:
  bool Fail(const std::string& text);
  uint32_t DirectoryOffset(int index) const;

  Bytes file_;
  std::string error_;
  bool is64_ = false;
  uint32_t coff_ = 0;      // the COFF file header, after "PE\0\0"
  uint32_t optional_ = 0;  // the optional header
  uint32_t directories_ = 0;
  uint32_t fileAlign_ = 0;
  uint32_t sectionAlign_ = 0;
  std::vector<PeSection> sections_;
  size_t rsrc_ = 0;  // index of the resource section
};

// The image checksum of a PE file as Windows computes it: 16-bit one's-complement style
// sum of the file with the checksum field (4 bytes at checksumOffset) counted as zero,
// plus the file length.
class PeChecksum {
 public:
  explicit PeChecksum(uint32_t checksumOffset) : skip_(checksumOffset) {}
  void Add(const uint8_t* data, size_t size);  // the file's bytes, in order
  uint32_t Finish();

 private:
  void AddByte(uint8_t byte);
  uint32_t skip_;
  uint64_t position_ = 0;
  uint32_t sum_ = 0;
  int low_ = -1;  // the first byte of a pending 16-bit word
};
uint32_t ComputePeChecksum(const Bytes& file, uint32_t checksumOffset);

// Rewrites the checksum of the PE file at `path` (an installer: module and archive) over
// the whole file. A file without PE headers in its first 4 KB is left alone. False when
// the file cannot be read or written.
bool UpdateFileChecksum(const std::string& path);
