// ArchiveReader: locating the archive, reading and checking block headers.
#include "archive/archive_reader.h"

#include <string.h>

#include "archive/header_buffer.h"
#include "archive/header_fields.h"
#include "core/error_state.h"
#include "fsys/crc32.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"
#include "core/messages.h"
#include "core/bytes.h"

namespace {

constexpr uint32 kSearchBufferSize = 0x80000;  // the SFX search reads 0x80000 - 16 bytes

void ClearEntry(EntryHeader& header) { memset(static_cast<void*>(&header), 0, sizeof(EntryHeader)); }

}  // namespace

ArchiveReader::ArchiveReader(char* password) : Password(password ? password : ownPassword_) {
  memset(ownPassword_, 0, sizeof ownPassword_);
  memset(HeaderSalt, 0, sizeof HeaderSalt);
  memset(static_cast<void*>(&MainHead), 0, sizeof MainHead);
  MainHead.BlockType = BLOCK_MAIN;
  MainHead.HeaderSize = kMainHeaderSize;
  ClearEntry(FileHead);
  ClearEntry(SubHead);
  SubHead.SubData = nullptr;
  SubHead.SubDataSize = 0;
  memset(static_cast<void*>(&EndHead), 0, sizeof EndHead);
}

ArchiveReader::~ArchiveReader() {
  MemFree(SubHead.SubData);
  SubHead.SubData = nullptr;
  Close();
  WipeSecret(ownPassword_, sizeof ownPassword_);
}

bool ArchiveReader::OpenArchiveFile(const char* name, const wchar* wideName) {
  if (!OpenOrReport(name, wideName)) return false;
  if (!LocateArchive(false)) {
    // A failed read or a cancelled password is the caller's to report.
    if (Fault == FileFault::None && !HeaderPasswordCancelled)
      ReportError(LoadText(MSG_UNKNOWN_FORMAT));
    Close();
    return false;
  }
  // Still open unless a wrong header password closed it (message 112 says so already).
  return IsOpen();
}

bool ArchiveReader::SignatureAt(const uint8* p) const {
  return p[0] == kSig0 && p[1] == kSig1 && p[2] == kSig2 && p[3] == kSig3 && p[4] == kSig4 &&
         p[5] == kSig5 && p[6] == kSig6;
}

bool ArchiveReader::LocateArchive(bool allowBrokenMain) {
  EncryptedHeaders = false;
  MainHeaderBroken = false;
  uint8 mark[kSignatureSize];
  if (Read(mark, kSignatureSize) != kSignatureSize) return false;
  ArchiveStart = 0;
  if (!SignatureAt(mark)) {
    uint8* buffer = static_cast<uint8*>(AllocOrDie(kSearchBufferSize));
    int64 base = Tell();
    int32 got = Read(buffer, int32(kSearchBufferSize - 16));
    bool found = false;
    for (int32 i = 0; got >= kSignatureSize && i <= got - kSignatureSize; i++) {
      if (buffer[i] == kSig0 && SignatureAt(buffer + i)) {
        ArchiveStart = base + i;
        Seek(ArchiveStart, SeekFrom::Start);
        Read(mark, kSignatureSize);
        found = true;
        break;
      }
    }
    MemFree(buffer);
    if (!found) return false;
  }

  // A file that ends right after the signature (or whose main header cannot be read at
  // all) is not taken for an archive.
  if (ReadNextHeader() <= 0 || !IsOpen()) return false;
  SeekInside(NextBlockStart);
  MainHeaderBroken = LastHeaderCrc != MainHead.HeaderCrc;
  if (MainHeaderBroken) {
    ReportError(LoadText(MSG_ARCHIVE_HEADER_CORRUPT));
    if (!allowBrokenMain) return false;
  }
  HasComment = (MainHead.Flags & MAIN_OLD_COMMENT) != 0;
  SolidArchive = (MainHead.Flags & MAIN_SOLID) != 0;
  EncryptedHeaders = (MainHead.Flags & MAIN_ENCRYPTED_HEADERS) != 0;
  if (MainHead.EncryptVersion > 36) {
    NoteError(RC_WARNING);
    return false;
  }

  // Sub-blocks right after the main header: a "CMT" among them is the comment.
  {
    PositionGuard guard(*this);
    int64 savedBlockStart = BlockStart, savedNextBlockStart = NextBlockStart;
    while (ReadNextHeader() > 0 && CurrentType == BLOCK_SUB) {
      if (strcmp(SubHead.Name, "CMT") == 0) HasComment = true;
      SkipToNextBlock();
    }
    BlockStart = savedBlockStart;
    NextBlockStart = savedNextBlockStart;
  }
  // A wrong password for encrypted headers has closed the file by now; callers check.
  return true;
}

int32 ArchiveReader::ReadNextHeader() {
  if (!IsOpen()) return 0;
  BlockStart = Tell();
  HeaderBuffer buffer(this);
  bool decrypting = EncryptedHeaders && BlockStart >= ArchiveStart + kEncryptedHeadersFrom;
  // A missing salt is the end of the file, checked as for a plain header, so that an
  // archive cut inside its last entry is reported whether its headers are encrypted or not.
  if (decrypting && !StartDecrypting(buffer))
    return HeaderPasswordCancelled || Fault != FileFault::None ? 0 : EndOfFile();

  buffer.Fill(kCommonHeaderSize);
  // A read that failed is no end of the archive and no broken header: the caller reports it.
  if (Fault != FileFault::None) return 0;
  if (buffer.DataSize == 0) return EndOfFile();
  CommonHeader common;
  common.HeaderCrc = buffer.TakeU16();
  common.BlockType = buffer.TakeU8();
  common.Flags = buffer.TakeU16();
  common.HeaderSize = buffer.TakeU16();
  if (common.HeaderSize < kCommonHeaderSize) return HeaderTooShort();
  uint32 rest = common.HeaderSize - kCommonHeaderSize;
  if (common.BlockType == BLOCK_OLD_COMMENT ||
      (common.BlockType == BLOCK_MAIN && (common.Flags & MAIN_OLD_COMMENT)))
    rest = 6;
  buffer.Fill(rest);
  if (Fault != FileFault::None) return 0;
  // An end block cut short by the end of the file is no end block: the archive was cut.
  // (Other headers cut short fail their fields or checksum, or announce a next block
  // beyond the file, which the next read reports.)
  if (!decrypting && common.BlockType == BLOCK_END &&
      buffer.DataSize < kCommonHeaderSize + rest) {
    ReportError(LoadText(MSG_UNEXPECTED_END));
    BrokenHeader = true;
    NoteError(RC_WARNING);
    return 0;
  }

  // Positions are added as unsigned numbers: a huge packed size wraps to a position that
  // the check below rejects instead of overflowing.
  uint64 next = uint64(BlockStart) + common.HeaderSize;
  if (!ReadBlockFields(buffer, common, decrypting, next)) return HeaderTooShort();
  CurrentType = common.BlockType;
  if (decrypting) {
    next += uint64(buffer.Length() - buffer.DataSize) + 8;
    if (LastHeaderCrc != common.HeaderCrc && !ZeroTailEnd(common)) {
      ReportError(LoadText(MSG_CRC_FAILED_ENCRYPTED), FileName);
      Close();
      BrokenHeader = true;
      NoteError(RC_CRC);
      return 0;
    }
  }
  NextBlockStart = int64(next);
  if (NextBlockStart <= BlockStart) return HeaderTooShort();
  return int32(buffer.DataSize);
}

// The file has ended: an error when the previous header announced more.
int32 ArchiveReader::EndOfFile() {
  int64 length = Length();
  if (BlockStart > length || NextBlockStart > length) {
    ReportError(LoadText(MSG_UNEXPECTED_END));
    NoteError(RC_WARNING);
  }
  return 0;
}

// A header that cannot be a header, or whose fields do not fit in it: reported without a
// name, and reading stops.
int32 ArchiveReader::HeaderTooShort() {
  ReportError(LoadText(MSG_FILE_HEADER_CORRUPT), "???");
  BrokenHeader = true;
  NoteError(RC_CRC);
  return 0;
}

// Encrypted headers: the salt before the header, the password (asked once) and the key.
// False when the file ends before the salt.
bool ArchiveReader::StartDecrypting(HeaderBuffer& buffer) {
  if (Read(HeaderSalt, 8) != 8) return false;
  if (Password[0] == 0) {
    if (!AskPassword(kPasswordForHeaders, FileName, Password) || Password[0] == 0) {
      Close();
      HeaderPasswordCancelled = true;
      NoteError(RC_USER_BREAK);
      return false;
    }
  }
  PrepareKey(HeaderDecryptor, Password, HeaderSalt, MainHead.EncryptVersion >= 36, false);
  buffer.SetDecryptor(&HeaderDecryptor);
  return true;
}

// The fields of the block's type, and LastHeaderCrc. False when a file header's fields run
// past its size (or leave it without a name).
bool ArchiveReader::ReadBlockFields(HeaderBuffer& buffer, const CommonHeader& common,
                                    bool decrypting, uint64& next) {
  switch (common.BlockType) {
    case BLOCK_MAIN:
      ReadMainFields(buffer, common);
      break;
    case BLOCK_END:
      static_cast<CommonHeader&>(EndHead) = common;
      EndHead.ArchiveDataCrc = (common.Flags & END_DATA_CRC) ? buffer.TakeU32() : 0;
      EndHead.VolumeNumber = (common.Flags & END_VOLUME_NUMBER) ? buffer.TakeU16() : 0;
      break;
    case BLOCK_FILE:
    case BLOCK_SUB:
      return ReadEntryFields(buffer, common, decrypting, next);
    case BLOCK_OLD_COMMENT:
      // Its six bytes (comment sizes, method, CRC) are not decoded. It carries its text
      // inside its header, so BLOCK_ADDED_SIZE means nothing here: it is no generic block.
      break;
    default:
      if (common.Flags & BLOCK_ADDED_SIZE) next += buffer.TakeU32();
      break;
  }
  LastHeaderCrc = uint16(~buffer.Checksum(false));
  if (buffer.Overrun) LastHeaderCrc = uint16(~common.HeaderCrc);
  return true;
}

void ArchiveReader::ReadMainFields(HeaderBuffer& buffer, const CommonHeader& common) {
  static_cast<CommonHeader&>(MainHead) = common;
  MainHead.Reserved16 = buffer.TakeU16();
  MainHead.Reserved32 = buffer.TakeU32();
  // With an embedded old comment only the fixed part is read: the byte after it belongs
  // to the comment block, and no version is taken from it.
  MainHead.EncryptVersion =
      (common.Flags & MAIN_HAS_ENCRYPT_VERSION) && (common.Flags & MAIN_OLD_COMMENT) == 0
          ? buffer.TakeU8()
          : 0;
}

// The fixed fields of a file or sub-block header, up to the name.
void ArchiveReader::ReadEntrySizes(HeaderBuffer& buffer, EntryHeader& h) {
  h.PackedSize = buffer.TakeU32();
  h.UnpackedSize = buffer.TakeU32();
  h.HostSystem = buffer.TakeU8();
  h.DataCrc = buffer.TakeU32();
  h.ModTime = buffer.TakeU32();
  h.UnpackVersion = buffer.TakeU8();
  h.Method = buffer.TakeU8();
  h.NameLength = buffer.TakeU16();
  h.Attributes = buffer.TakeU32();
  if (h.Flags & FILE_LARGE) {
    h.PackedSizeHigh = buffer.TakeU32();
    h.UnpackedSizeHigh = buffer.TakeU32();
  } else {
    h.PackedSizeHigh = 0;
    h.UnpackedSizeHigh = 0;
    if (h.UnpackedSize == 0xFFFFFFFF) {  // unknown size
      h.UnpackedSize = 0;
      h.UnpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  h.FullPackedSize = int64((uint64(h.PackedSizeHigh) << 32) | h.PackedSize);
  h.FullUnpackedSize = int64((uint64(h.UnpackedSizeHigh) << 32) | h.UnpackedSize);
}

// The name field (at most kMaxNameField bytes are taken; a longer field is stepped over),
// and for a sub-block its SubData: the bytes after the name up to the salt or the end.
void ArchiveReader::ReadEntryName(HeaderBuffer& buffer, EntryHeader& h, bool isFile) {
  uint8 field[kMaxNameField];
  uint32 fieldSize = h.NameLength < kMaxNameField ? h.NameLength : kMaxNameField;
  buffer.TakeBytes(field, fieldSize);
  if (h.NameLength > fieldSize) buffer.SkipBytes(h.NameLength - fieldSize);
  if (buffer.Overrun) fieldSize = 0;  // the field is not all there: no name from it
  if (isFile) {
    uint16 flags = h.Flags;
    DecodeEntryName(field, fieldSize, flags, h.Name, h.WideName);
    h.Flags = flags;
    if (h.UnpackVersion < 20 && (h.Attributes & 0x10)) h.Flags |= FILE_DIRECTORY;
    if (h.HostSystem >= 6) h.Attributes = h.IsDirectory() ? 0x10 : 0x20;
    return;
  }
  DecodeNarrowName(field, fieldSize, h.Name);
  h.WideName[0] = 0;
  MemFree(SubHead.SubData);
  SubHead.SubData = nullptr;
  SubHead.SubDataSize = 0;
  int32 count = int32(h.HeaderSize) - int32(buffer.ReadPos) - ((h.Flags & FILE_SALT) ? 8 : 0);
  if (count > 0) {
    SubHead.SubData = static_cast<uint8*>(AllocOrDie(uint32(count)));
    SubHead.SubDataSize = uint32(count);
    buffer.TakeBytes(SubHead.SubData, uint32(count));
  }
}

bool ArchiveReader::ReadEntryFields(HeaderBuffer& buffer, const CommonHeader& common,
                                    bool decrypting, uint64& next) {
  bool isFile = common.BlockType == BLOCK_FILE;
  EntryHeader& h = isFile ? FileHead : static_cast<EntryHeader&>(SubHead);
  static_cast<CommonHeader&>(h) = common;
  ReadEntrySizes(buffer, h);
  ReadEntryName(buffer, h, isFile);
  if (h.Flags & FILE_SALT)
    buffer.TakeBytes(h.Salt, 8);
  else
    memset(h.Salt, 0, sizeof h.Salt);
  h.MTime = TimeFromDos(h.ModTime);
  memset(&h.CTime, 0, sizeof h.CTime);
  memset(&h.ATime, 0, sizeof h.ATime);
  memset(&h.ArcTime, 0, sizeof h.ArcTime);
  // Sub-blocks carry no extended times: their SubData runs to the salt or the end.
  if (isFile && (h.Flags & FILE_EXT_TIME)) DecodeExtendedTimes(buffer, h);
  // A plain file header whose fields do not fit in its size is no entry: handing it on
  // would make an output file of an empty or partial name. (An encrypted one fails its
  // check below and ends the reading with the archive's name.)
  bool nameless = h.Name[0] == 0 && h.WideName[0] == 0;
  if (isFile && !decrypting && (buffer.Overrun || nameless)) return false;

  next += uint64(h.FullPackedSize);
  LastHeaderCrc = uint16(~buffer.Checksum((h.Flags & FILE_CRC_PARSED_ONLY) != 0));
  // Fields that did not fit in the bytes read make the header corrupt, whatever its
  // checksum says.
  if (buffer.Overrun) LastHeaderCrc = uint16(~h.HeaderCrc);
  // An encrypted header that fails its check is reported once by the caller, with the
  // archive's name: its decrypted name would only be noise (a wrong password).
  if (LastHeaderCrc != h.HeaderCrc && !decrypting) ReportBrokenEntry(h, isFile);
  return true;
}

void ArchiveReader::ReportBrokenEntry(EntryHeader& h, bool isFile) {
  if (!isFile) {
    size_t length = strlen(h.Name);
    if (length > kNameSize - 6) length = kNameSize - 6;
    memcpy(h.Name + length, "- ???", 6);
  }
  BrokenHeader = true;
  NoteError(RC_WARNING);
  ReportError(LoadText(MSG_FILE_HEADER_CORRUPT), OemToAnsiShared(h.Name));
}

// An end block whose header fails its check under encryption is still taken as the end when
// the seven bytes before the current position are zero (a zero-filled tail).
bool ArchiveReader::ZeroTailEnd(const CommonHeader& common) {
  if (common.BlockType != BLOCK_END || (common.Flags & END_ZERO_TAIL) == 0) return false;
  int64 here = Tell();
  if (here < 7) return false;
  uint8 tail[7];
  Seek(here - 7, SeekFrom::Start);
  bool zeroTail = Read(tail, 7) == 7;
  Seek(here, SeekFrom::Start);
  for (int i = 0; zeroTail && i < 7; i++) zeroTail = tail[i] == 0;
  return zeroTail;
}

void ArchiveReader::SkipToNextBlock() {
  if (IsOpen()) SeekInside(NextBlockStart);
}

void ArchiveReader::SeekInside(int64 position) {
  // A position past the end of the file (a damaged size) reads like the end of the file;
  // the file's end is used instead, since systems refuse seeks far beyond it. The next
  // header read still sees NextBlockStart beyond the end and reports the unexpected end.
  if (position < 0) return;
  int64 length = Length();
  Seek(position > length ? length : position, SeekFrom::Start);
}

int32 ArchiveReader::FindBlockOfType(int type) {
  int32 size;
  for (uint32 count = 1;; count++) {
    size = ReadNextHeader();
    if (size <= 0) return 0;
    if (count % 128 == 0) KeepResponsive();
    if (CurrentType == type) return size;
    if (CurrentType == BLOCK_END) return 0;
    SkipToNextBlock();
  }
}

int32 ArchiveReader::FindSubBlock(const char* name) {
  for (;;) {
    int32 size = ReadNextHeader();
    if (size <= 0) return 0;
    if (CurrentType == BLOCK_SUB && strcmp(SubHead.Name, name) == 0) return size;
    if (CurrentType == BLOCK_END) return 0;
    SkipToNextBlock();
  }
}

bool ArchiveReader::EntryIsLabel() const {
  return FileHead.HostSystem <= HOST_WIN32 && (FileHead.Attributes & 0x08) != 0;
}

void ArchiveReader::NormalizeAttributes() {
  if (FileHead.HostSystem >= HOST_UNIX) FileHead.Attributes = FileHead.IsDirectory() ? 0x10 : 0x20;
}
