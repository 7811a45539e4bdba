// Byte-level builders of block headers and of whole archive images in memory. zop a builds
// its headers here; tests use the same builders for any header, well-formed or not.
#pragma once
#include <stdint.h>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "core/bytes.h"

// The header checksum: CRC-32 from 0xFFFFFFFF over header[2, size), complemented, low 16
// bits. Fewer than 3 bytes give 0.
uint16_t HeaderChecksum(const uint8_t* header, size_t size);

// MS-DOS date and time (local time; seconds are stored halved, so odd seconds round down).
uint32_t MakeDosTime(int year, int month, int day, int hour, int minute, int second);

// Overrides of the common part. Without them, HeaderSize is the number of header bytes
// built and HeaderCrc their checksum.
struct CommonOverrides {
  std::optional<uint16_t> HeaderCrc;   // stored instead of the computed checksum
  std::optional<uint16_t> HeaderSize;  // stored instead of the real size (any value, also < 7)
  // Checksum over the first N bytes only (FILE_CRC_PARSED_ONLY, MAIN_OLD_COMMENT headers
  // whose trailing bytes are not covered); 0 = all bytes.
  size_t CrcCoverage = 0;
};

// Writes the common part (HeaderCrc, BlockType, Flags, HeaderSize) in front of `body`, the
// bytes from offset 7 on.
Bytes FinishHeader(uint8_t blockType, uint16_t flags, const Bytes& body,
                   const CommonOverrides& common = CommonOverrides());

// One time of the extended-time area.
struct ExtTimeField {
  bool Present = false;
  uint32_t DosTime = 0;       // read for creation, access and archiving; unused for time 0
  bool AddSecond = false;     // nibble bit 0x4
  uint32_t Remainder = 0;     // 100 ns units beyond the second, 24 bits
  int RemainderBytes = -1;    // 0..3 forces the count (the low bytes are dropped); -1 = the
                              // fewest bytes that keep Remainder exact
};
// The extended-time area: ExtTimeFlags and, for each present time (modification, creation,
// access, archiving), its MS-DOS time (not for modification) and remainder bytes.
Bytes EncodeExtTime(const ExtTimeField times[4]);
// The area for a modification time alone: nothing when second and remainder are exact in
// MS-DOS form (even second, remainder 0); `second` is the full second of the time.
Bytes EncodeModTimeExt(int second, uint32_t remainder);

// ArchiveHeader (0x73).
struct MainHeaderSpec {
  uint16_t Flags = 0;
  uint16_t Reserved16 = 0;
  uint32_t Reserved32 = 0;
  uint8_t EncryptVersion = 0;  // written when Flags has MAIN_HAS_ENCRYPT_VERSION
  Bytes Extra;                 // raw bytes after the fixed part (an embedded old comment...)
  CommonOverrides Common;
  Bytes Build() const;
};

// EntryHeader (0x74) and NamedBlockHeader (0x7a).
struct EntrySpec {
  uint8_t BlockType = BLOCK_FILE;
  uint16_t Flags = 0;
  uint64_t PackedSize = 0;     // low 32 bits always; high 32 bits with FILE_LARGE
  uint64_t UnpackedSize = 0;   // likewise
  uint8_t HostSystem = HOST_WIN32;
  uint32_t DataCrc = 0;
  uint32_t ModTime = 0;
  uint8_t UnpackVersion = 20;
  uint8_t Method = METHOD_STORED;
  uint32_t Attributes = 0;     // SubFlags of a sub-block
  Bytes NameField;
  std::optional<uint16_t> NameLength;  // stored instead of NameField.size()
  Bytes SubData;               // sub-block bytes after the name (any block type)
  uint8_t Salt[8] = {};        // written with FILE_SALT
  Bytes ExtTime;               // written with FILE_EXT_TIME (see EncodeExtTime)
  Bytes Extra;                 // raw bytes at the end of the header
  CommonOverrides Common;

  // Name forms. Each sets NameField and sets or clears FILE_UNICODE_NAME.
  void SetNarrowName(const std::string& oem);                  // no flag
  void SetUtf8Name(const std::string& utf8);                   // whole field UTF-8
  void SetPackedName(const std::string& oem, const std::u16string& wide);  // oem, 0, packed
  // FILE_VERSIONED with the name "name;version".
  void SetVersionedName(const std::string& oem, int version);

  // Convenience starts: a file, a directory (FILE_DIRECTORY, attribute 0x10) or a named
  // sub-block (type 0x7a, narrow name, SubFlags).
  static EntrySpec File(const std::string& oemName);
  static EntrySpec Directory(const std::string& oemName);
  static EntrySpec SubBlock(const std::string& name, uint32_t subFlags = 0);

  Bytes Build() const;
};

// EndHeader (0x7b).
struct EndSpec {
  uint16_t Flags = 0;
  uint32_t ArchiveDataCrc = 0;  // written with END_DATA_CRC
  uint16_t VolumeNumber = 0;    // written with END_VOLUME_NUMBER
  Bytes Extra;
  CommonOverrides Common;
  Bytes Build() const;
};

// Any other block: the old comment block (0x75), 0x76, 0x79 and unknown types.
struct GenericSpec {
  uint8_t BlockType = 0x76;
  uint16_t Flags = 0;
  uint32_t AddedSize = 0;  // written at offset 7 with BLOCK_ADDED_SIZE
  Bytes Body;              // header bytes after the common part (and AddedSize)
  CommonOverrides Common;
  Bytes Build() const;
  // The old comment block: 6 bytes after the common part.
  static GenericSpec OldComment(const Bytes& sixBytes);
};

// A whole block: a file or sub-block header followed by stored data. Sets PackedSize,
// UnpackedSize and DataCrc from `data` (and Method 0x30) unless `keepFields` is set.
Bytes StoredBlock(EntrySpec spec, const Bytes& data, bool keepFields = false);

// The signature "Zop!" 0x1A 0x07 0x00.
Bytes ArchiveSignature();

// A whole archive in memory: prefix (an SFX stub, any bytes), signature, main header,
// the blocks as given (each its header and its data), and an end block.
struct ArchiveImage {
  Bytes Prefix;
  bool WithSignature = true;
  MainHeaderSpec Main;
  std::vector<Bytes> Blocks;
  bool WithEnd = true;
  EndSpec End;
  Bytes Build() const;
};
