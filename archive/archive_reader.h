// ArchiveReader: opens a file as a Zop archive, finds it inside a self-extracting module,
// reads and checks block headers (plain or encrypted).
#pragma once
#include "archive/format.h"
#include "core/base.h"
#include "crypto/block_decryptor.h"
#include "fsys/diskfile.h"

// Size of the password buffer a reader works with.
constexpr size_t kPasswordSize = 128;

class HeaderBuffer;

class ArchiveReader : public DiskFile {
 public:
  // password: the run's password buffer (kPasswordSize bytes), used for encrypted headers
  // and filled when the user is asked for it. Without one the reader uses its own.
  explicit ArchiveReader(char* password = nullptr);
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
  // Seeks to a position taken from headers, at most to the end of the file.
  void SeekInside(int64 position);

  bool EntryIsDirectory() const { return FileHead.IsDirectory(); }
  bool EntryIsLabel() const;
  void NormalizeAttributes();

  char* Password;
  BlockDecryptor HeaderDecryptor;
  uint8 HeaderSalt[8];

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
  // The password question for encrypted headers was cancelled: the file is closed, and the
  // one that runs the work ends the run with 255 (a user break).
  bool HeaderPasswordCancelled = false;

 private:
  bool SignatureAt(const uint8* p) const;
  // The parts of ReadNextHeader.
  int32 EndOfFile();
  int32 HeaderTooShort();
  bool StartDecrypting(HeaderBuffer& buffer);
  bool ReadBlockFields(HeaderBuffer& buffer, const CommonHeader& common, bool decrypting,
                       uint64& next);
  void ReadMainFields(HeaderBuffer& buffer, const CommonHeader& common);
  void ReadEntrySizes(HeaderBuffer& buffer, EntryHeader& h);
  void ReadEntryName(HeaderBuffer& buffer, EntryHeader& h, bool isFile);
  bool ReadEntryFields(HeaderBuffer& buffer, const CommonHeader& common, bool decrypting,
                       uint64& next);
  void ReportBrokenEntry(EntryHeader& h, bool isFile);
  bool ZeroTailEnd(const CommonHeader& common);
  char ownPassword_[kPasswordSize];
};
