// ArchiveReader: opens a file as a Zop archive, finds it inside a self-extracting module,
// reads and checks block headers (plain or encrypted), the comment and sub-block data.
#pragma once
#include "fsys/base.h"
#include "fsys/diskfile.h"
#include "archive/format.h"
#include "archive/byte_array.h"
#include "extract/crypto/block_decryptor.h"
#include "extract/unpack_stream.h"

struct ExtractOptions;

class ArchiveReader : public DiskFile {
 public:
  // Without options the reader uses default options of its own.
  explicit ArchiveReader(ExtractOptions* options = nullptr);
  ~ArchiveReader() override;

  // OpenOrReport, then LocateArchive(false); message 120 and a closed file on failure.
  bool OpenArchiveFile(const char* name, const wchar* wideName = nullptr);
  // Finds the signature (at 0, or between 7 and 524272), reads the main header and scans
  // the sub-blocks that follow it. Leaves the file at the first block after the main header.
  bool LocateArchive(bool allowBrokenMain);
  // Reads the block header at the current position: header bytes read, 0 at the end of the
  // archive or on a fatal header error.
  int32 ReadNextHeader();
  void SkipToNextBlock();
  // Header size of the first block of that type, or 0 (end block, end of archive, error).
  int32 FindBlockOfType(int type);
  // Header size of the first sub-block of exactly that name, or 0.
  int32 FindSubBlock(const char* name);
  // The archive comment as narrow text (UTF-16 comments converted); false when none.
  bool LoadComment(ByteArray& text);
  // Unpacks the current sub-block's data into memory or into an open file.
  bool ReadSubBlockData(ByteArray& destination);
  bool ReadSubBlockData(DiskFile& destination);

  bool EntryIsDirectory() const { return FileHead.IsDirectory(); }
  bool EntryIsLabel() const;
  void NormalizeAttributes();

  ExtractOptions& Options;
  BlockDecryptor HeaderDecryptor;
  uint8 HeaderSalt[8];
  UnpackStream DataStream;

  ArchiveHeader MainHead;     // last main header (defaults: type 0x73, size 13)
  EntryHeader FileHead;       // last file header
  NamedBlockHeader SubHead;   // last sub-block header, with its SubData
  EndHeader EndHead;          // last end block

  int CurrentType = 0;
  int64 BlockStart = 0;
  int64 NextBlockStart = 0;
  int64 ArchiveStart = 0;
  uint16 LastHeaderCrc = 0;
  bool BrokenHeader = false;
  bool HasComment = false;
  bool SolidArchive = false;
  bool EncryptedHeaders = false;
  bool MainHeaderBroken = false;  // the last LocateArchive found the main header's checksum wrong

 private:
  bool ReadSubBlockDataTo(ByteArray* memory, DiskFile* file);
  bool SignatureAt(const uint8* p) const;
  // Seeks to a position taken from headers, at most to the end of the file.
  void SeekInside(int64 position);
  ExtractOptions* ownOptions_;
};

// Largest sub-block that is unpacked into memory; a header that claims more is damaged.
constexpr uint32 kMaxSubBlockInMemory = 64u << 20;
