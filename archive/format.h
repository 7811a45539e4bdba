// The Zop archive format: signature, block types, flag bits and the header records.
#pragma once
#include "core/base.h"
#include "fsys/timerec.h"

// Signature "Zop!" 0x1A 0x07 0x00. Kept out of the module's data as one contiguous run:
// the reader compares byte by byte against these constants.
constexpr uint8 kSig0 = 'Z', kSig1 = 'o', kSig2 = 'p', kSig3 = '!', kSig4 = 0x1A, kSig5 = 0x07,
                kSig6 = 0x00;
constexpr int kSignatureSize = 7;
constexpr int kCommonHeaderSize = 7;
constexpr int kMainHeaderSize = 13;        // fixed part; 14 with EncryptVersion
constexpr int kEntryHeaderFixedSize = 32;  // up to the name (40 with FILE_LARGE)
constexpr int kMaxNameField = 4095;        // name bytes read at most
constexpr int kEncryptedHeadersFrom = 20;  // blocks from ArchiveStart + 20 are encrypted
constexpr int kMaxSfxSearch = 524272;      // bytes scanned after the first 7

// Block types.
constexpr uint8 BLOCK_MAIN = 0x73;
constexpr uint8 BLOCK_FILE = 0x74;
constexpr uint8 BLOCK_OLD_COMMENT = 0x75;
constexpr uint8 BLOCK_OLD_76 = 0x76;
constexpr uint8 BLOCK_OLD_79 = 0x79;
constexpr uint8 BLOCK_SUB = 0x7a;
constexpr uint8 BLOCK_END = 0x7b;

// Common flag of generic blocks.
constexpr uint16 BLOCK_ADDED_SIZE = 0x8000;

// Main-header flags.
constexpr uint16 MAIN_OLD_COMMENT = 0x0002;
constexpr uint16 MAIN_SOLID = 0x0008;
constexpr uint16 MAIN_NEW_NUMBERING = 0x0010;
constexpr uint16 MAIN_ENCRYPTED_HEADERS = 0x0080;
constexpr uint16 MAIN_HAS_ENCRYPT_VERSION = 0x0200;

// File and sub-block flags.
constexpr uint16 FILE_FROM_PREV = 0x0001;
constexpr uint16 FILE_TO_NEXT = 0x0002;
constexpr uint16 FILE_ENCRYPTED = 0x0004;
constexpr uint16 FILE_CRC_PARSED_ONLY = 0x0008;
constexpr uint16 FILE_SOLID = 0x0010;
constexpr uint16 FILE_DIRECTORY = 0x00E0;  // value of the three-bit field 0x00E0
constexpr uint16 FILE_DIRECTORY_MASK = 0x00E0;
constexpr uint16 FILE_LARGE = 0x0100;
constexpr uint16 FILE_UNICODE_NAME = 0x0200;
constexpr uint16 FILE_SALT = 0x0400;
constexpr uint16 FILE_VERSIONED = 0x0800;
constexpr uint16 FILE_EXT_TIME = 0x1000;

// End-block flags.
constexpr uint16 END_NEXT_VOLUME = 0x0001;
constexpr uint16 END_DATA_CRC = 0x0002;
constexpr uint16 END_ZERO_TAIL = 0x0004;
constexpr uint16 END_VOLUME_NUMBER = 0x0008;

// Methods.
constexpr uint8 METHOD_STORED = 0x30;
constexpr uint8 METHOD_FASTEST = 0x31;
constexpr uint8 METHOD_BEST = 0x35;

// Sub-block SubFlags bit 0: the sub-block's text is UTF-16.
constexpr uint32 SUB_TEXT_UTF16 = 0x0001;

// The unknown unpacked size (UnpackedSize 0xFFFFFFFF without FILE_LARGE).
constexpr int64 kUnknownUnpackedSize = 0x7FFFFFFF00000000LL;

// Host systems.
constexpr uint8 HOST_MSDOS = 0, HOST_OS2 = 1, HOST_WIN32 = 2, HOST_UNIX = 3, HOST_MACOS = 4,
                HOST_BEOS = 5;

struct CommonHeader {
  uint16 HeaderCrc;
  uint8 BlockType;
  uint16 Flags;
  uint16 HeaderSize;
};

struct ArchiveHeader : CommonHeader {
  uint16 Reserved16;
  uint32 Reserved32;
  uint8 EncryptVersion;
};

// File header (0x74); a named sub-block (0x7a) shares its layout.
struct EntryHeader : CommonHeader {
  uint32 PackedSize;
  uint32 UnpackedSize;
  uint8 HostSystem;
  uint32 DataCrc;
  uint32 ModTime;
  uint8 UnpackVersion;
  uint8 Method;
  uint16 NameLength;
  uint32 Attributes;  // SubFlags in a sub-block
  uint32 PackedSizeHigh;
  uint32 UnpackedSizeHigh;
  char Name[kNameSize];
  wchar WideName[kNameSize];
  uint8 Salt[8];
  TimeRecord MTime, CTime, ATime, ArcTime;
  int64 FullPackedSize;
  int64 FullUnpackedSize;

  bool IsDirectory() const { return (Flags & FILE_DIRECTORY_MASK) == FILE_DIRECTORY; }
};

struct NamedBlockHeader : EntryHeader {
  uint8* SubData = nullptr;  // owned by the reader
  uint32 SubDataSize = 0;
  uint32 SubFlags() const { return Attributes; }
};

struct EndHeader : CommonHeader {
  uint32 ArchiveDataCrc;
  uint16 VolumeNumber;
};
