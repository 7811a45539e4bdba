// VolumeSet: the archive writer's output (pack/volume_set.h).
#include "pack/volume_set.h"

#include <ctype.h>
#include <string.h>
#include <unistd.h>

#include "archive/volume.h"
#include "core/error_state.h"
#include "core/run_end.h"
#include "fsys/crc32.h"

namespace {

// The temporary files being written, for signal handlers: zero-terminated paths one after
// the other, the first volume's first. Paths that do not fit are not tracked.
char gPartialPaths[1 << 18];
size_t gPartialUsed = 0;

void TrackPartial(const std::string& path) {
  if (gPartialUsed + path.size() + 1 > sizeof(gPartialPaths)) return;
  memcpy(gPartialPaths + gPartialUsed, path.c_str(), path.size() + 1);
  gPartialUsed += path.size() + 1;
}

void ForgetPartials() {
  gPartialUsed = 0;
  gPartialPaths[0] = 0;
}

}  // namespace

std::string FirstVolumeName(const std::string& archive, bool newNumbering) {
  if (!newNumbering || archive.size() >= kNameSize) return archive;
  char probe[kNameSize];
  memcpy(probe, archive.c_str(), archive.size() + 1);
  if (MakeNextVolumeName(probe, false)) return archive;
  size_t slash = archive.find_last_of('/');
  size_t dot = archive.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return archive + ".part1.zop";
  return archive.substr(0, dot) + ".part1" + archive.substr(dot);
}

const char* ArchiveWriter::PartialArchivePath() { return gPartialUsed > 0 ? gPartialPaths : ""; }

void ArchiveWriter::RemovePartialArchive() {
  for (size_t at = 0; at < gPartialUsed;) {
    const char* path = gPartialPaths + at;
    unlink(path);  // the system call itself: this runs in signal handlers
    at += strlen(path) + 1;
  }
}

VolumeSet::VolumeSet(const Settings& settings, Report report)
    : settings_(settings), report_(std::move(report)) {}

VolumeSet::~VolumeSet() { Discard(); }

bool VolumeSet::Fail(int code, const std::string& text) {
  report_(code, text);
  failed_ = true;
  return false;
}

bool VolumeSet::Put(const void* data, size_t size) {
  if (failed_) return false;
  if (size != 0 && !out_.Write(data, size))
    return Fail(RC_WRITE, "Write error in the file " + tempPath_ + ": " + LastErrorText());
  return true;
}

Bytes VolumeSet::HeaderOnDisk(const Bytes& header) const {
  PackCipher* cipher = settings_.cipher;
  return cipher && cipher->EncryptsHeaders() ? cipher->EncryptHeader(header) : header;
}

uint64_t VolumeSet::Position() { return failed_ ? 0 : out_.Position(); }

// Bytes of packed data that still fit into the current volume.
uint64_t VolumeSet::Room() {
  if (!Splitting() || partWhole_) return UINT64_MAX;
  uint64_t at = Position();
  uint64_t room = at < dataLimit_ ? dataLimit_ - at : 0;
  // A header that alone fills an empty volume still gets some data behind it, so that
  // every volume moves the archive on.
  if (room == 0 && partPacked_ == 0 && firstBlockIsPart_) room = 1;
  return room;
}

bool VolumeSet::Open(const std::string& archive, PathInfo* id) {
  if (Splitting() && archive.size() >= kNameSize)
    return Fail(RC_CREATE, "Cannot create " + archive + ": the name is too long for volumes");
  return OpenTemp(archive, id);
}

bool VolumeSet::Start(const Bytes& prefix, const Bytes& mainHeader) {
  mainHeader_ = mainHeader;
  Put(prefix);
  Put(ArchiveSignature());
  Put(mainHeader_);
  if (Splitting()) {
    EndSpec end;
    end.Flags = END_NEXT_VOLUME;
    endReserve_ = HeaderOnDisk(end.Build()).size();
    SetDataLimit();
  }
  return !failed_;
}

// Closes the current volume file, its data on the disk.
bool VolumeSet::CloseVolume() {
  if (failed_) return false;
  if (!out_.Sync() || !out_.Close())
    return Fail(RC_WRITE, "Write error in the file " + tempPath_ + ": " + LastErrorText());
  return true;
}

// Ends the current volume with an end block that announces the next one, and starts the
// next volume with the signature and the main header.
bool VolumeSet::NextVolume() {
  if (failed_) return false;
  EndSpec end;
  end.Flags = END_NEXT_VOLUME;
  if (!Put(HeaderOnDisk(end.Build())) || !CloseVolume()) return false;
  char name[kNameSize];
  const std::string& last = volumes_.back().name;
  bool named = last.size() < kNameSize;
  if (named) {
    memcpy(name, last.c_str(), last.size() + 1);
    named = MakeNextVolumeName(name, !settings_.newNumbering);
  }
  if (named && !settings_.newNumbering) {
    // Old numbering counts the extension's characters; past name.z99 (or a letter's 99)
    // they would leave the letters and digits.
    const char* ext = strrchr(name, '.');
    for (const char* c = ext ? ext + 1 : ""; *c != 0; c++)
      if (!isalnum((unsigned char)*c)) named = false;
  }
  if (!named)
    return Fail(RC_CREATE, "Too many volumes for the names after " + last +
                               "; use a larger volume size or the new numbering (-vn)");
  if (!OpenTemp(name, nullptr)) return false;
  Put(ArchiveSignature());
  Put(mainHeader_);
  SetDataLimit();
  volumeHasBlocks_ = false;
  return !failed_;
}

void VolumeSet::SetDataLimit() {
  if (!Splitting()) return;
  uint64_t base = volumes_.size() == 1 ? settings_.prefixSize : 0;
  uint64_t end = base + settings_.volumeSize;
  dataLimit_ = end > endReserve_ ? end - endReserve_ : 0;
}

bool VolumeSet::PutBlockHeader(const Bytes& header) {
  Bytes disk = HeaderOnDisk(header);
  if (Splitting() && volumeHasBlocks_ && Position() + disk.size() > dataLimit_ && !NextVolume())
    return false;
  volumeHasBlocks_ = true;
  return Put(disk);
}

// Starts an entry with packed data: its header goes where at least one byte of data
// fits after it (else into the next volume).
bool VolumeSet::BeginPart(const EntrySpec& spec, bool hasData, bool whole) {
  Bytes header = spec.Build();
  Bytes disk = HeaderOnDisk(header);
  partWhole_ = whole;
  if (Splitting() && volumeHasBlocks_ && !whole &&
      Position() + disk.size() + (hasData ? 1 : 0) > dataLimit_ && !NextVolume())
    return false;
  earlierParts_.clear();
  return OpenPart(spec, header, disk);
}

// The part's header goes out at the current position of the current volume, which it
// opens when nothing came before it there; its data counts from 0.
bool VolumeSet::OpenPart(const EntrySpec& spec, const Bytes& header, const Bytes& disk) {
  firstBlockIsPart_ = !volumeHasBlocks_;
  volumeHasBlocks_ = true;
  part_.spec = spec;
  part_.header = header;
  part_.volume = volumes_.size() - 1;
  part_.headerAt = Position();
  partPacked_ = 0;
  partCrc_ = 0xFFFFFFFFu;
  return Put(disk);
}

// Writes a part's header again over its first version (same size: only sizes, CRC and
// the volume flags change).
bool VolumeSet::RewriteHeader(Part& p) {
  Bytes header = p.spec.Build();
  if (header == p.header) return true;
  p.header = header;
  Bytes disk = HeaderOnDisk(header);
  if (p.volume + 1 == volumes_.size()) {
    uint64_t endAt = Position();
    return SeekTo(p.headerAt) && Put(disk) && SeekTo(endAt);
  }
  // A volume finished already.
  const std::string& path = volumes_[p.volume].temp;
  HostFile file;
  bool ok = file.OpenUpdate(path) && file.Seek(p.headerAt) && file.Write(disk.data(), disk.size()) &&
            file.Sync() && file.Close();
  return ok || Fail(RC_WRITE, "Write error in the file " + path + ": " + LastErrorText());
}

// Packed data of the current entry; split over volumes where the current one is full.
bool VolumeSet::PutData(const uint8_t* data, size_t size) {
  while (size > 0) {
    uint64_t room = Room();
    if (room == 0) {
      if (!SplitPart()) return false;
      continue;
    }
    size_t n = room < size ? (size_t)room : size;
    if (Splitting()) partCrc_ = CrcUpdate(partCrc_, data, n);
    partPacked_ += n;
    if (!Put(data, n)) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The current volume is full: this part goes on in the next volume. Its header gets
// FILE_TO_NEXT and, as DataCrc, the CRC of its own packed data.
bool VolumeSet::SplitPart() {
  part_.spec.Flags |= FILE_TO_NEXT;
  part_.spec.PackedSize = partPacked_;
  part_.spec.DataCrc = ~partCrc_;
  if (!RewriteHeader(part_)) return false;
  earlierParts_.push_back(part_);
  if (!NextVolume()) return false;
  EntrySpec next = part_.spec;
  next.Flags |= FILE_FROM_PREV;
  next.Flags &= (uint16_t)~FILE_TO_NEXT;
  Bytes header = next.Build();
  return OpenPart(next, header, HeaderOnDisk(header));
}

// The entry is complete: the last part's header gets the packed size of that part and
// the whole file's CRC; every part carries the file's final unpacked size. Sizes that
// its header's fields cannot hold are a fault of ours, never written as they would be cut.
bool VolumeSet::EndPart(uint64_t unpacked, uint32_t dataCrc) {
  if (!(part_.spec.Flags & FILE_LARGE) && (unpacked >= 0xFFFFFFFFu || partPacked_ > 0xFFFFFFFFu))
    return Fail(RC_FATAL, "Internal error: the sizes of an entry do not fit its header");
  for (Part& earlier : earlierParts_) {
    if (earlier.spec.UnpackedSize == unpacked) continue;
    earlier.spec.UnpackedSize = unpacked;
    if (!RewriteHeader(earlier)) return false;
  }
  part_.spec.PackedSize = partPacked_;
  part_.spec.UnpackedSize = unpacked;
  part_.spec.DataCrc = dataCrc;
  bool ok = RewriteHeader(part_);
  earlierParts_.clear();
  return ok;
}

bool VolumeSet::SeekTo(uint64_t position) {
  if (failed_) return false;
  if (!out_.Seek(position))
    return Fail(RC_WRITE, "Write error in the file " + tempPath_ + ": " + LastErrorText());
  return true;
}

// Creates the temporary file of the next volume (or of the whole archive) that becomes
// `archive` at the end, and makes it the current output.
bool VolumeSet::OpenTemp(const std::string& archive, PathInfo* id) {
  if (!out_.CreateTemp(archive)) return Fail(RC_CREATE, "Cannot create " + archive + ": " + LastErrorText());
  tempPath_ = out_.Path();
  volumes_.push_back(Volume{tempPath_, archive});
  TrackPartial(tempPath_);
  // A run ended from below (the PPM model's memory) leaves no half archive either.
  AtRunEnd(&ArchiveWriter::RemovePartialArchive);
  if (id) out_.Info(*id);
  return true;
}

void VolumeSet::Discard() {
  out_.Close();
  for (const Volume& volume : volumes_) RemovePath(volume.temp);
  volumes_.clear();
  tempPath_.clear();
  written_.clear();
  ForgetPartials();
}

bool VolumeSet::Finish() {
  if (!failed_ && Put(HeaderOnDisk(EndSpec().Build()))) CloseVolume();
  std::string message;
  if (!failed_ && settings_.finishFirst && !settings_.finishFirst(volumes_.front().temp, message))
    Fail(RC_WRITE, message);
  // All volumes are complete: they take their names, the first one last, so that an
  // interrupted rename does not leave a new first volume with old later ones.
  for (size_t i = volumes_.size(); !failed_ && i-- > 0;) {
    if (!RenamePath(volumes_[i].temp, volumes_[i].name)) {
      Fail(RC_CREATE, "Cannot create " + volumes_[i].name + ": " + LastErrorText());
      break;
    }
    written_.insert(written_.begin(), volumes_[i].name);
    volumes_.pop_back();
  }
  if (failed_) {
    Discard();
    return false;
  }
  tempPath_.clear();
  ForgetPartials();
  return true;
}
