// The archive writer's output: the temporary files that become the archive or its volumes,
// blocks and packed data written into them, and the parts of an entry whose data runs on
// into the next volume.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "archive/volume.h"
#include "core/run_end.h"
#include "fsys/crc32.h"
#include "pack/writer_impl.h"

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
    unlink(path);
    at += strlen(path) + 1;
  }
}

bool ArchiveWriter::Impl::Put(const void* data, size_t size) {
  if (failed) return false;
  if (size != 0 && fwrite(data, 1, size, out) != size) {
    Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
    failed = true;
    return false;
  }
  return true;
}

bool ArchiveWriter::Impl::PutHeader(const Bytes& header) {
  if (options.Cipher && options.Cipher->EncryptsHeaders())
    return Put(options.Cipher->EncryptHeader(header));
  return Put(header);
}

Bytes ArchiveWriter::Impl::HeaderOnDisk(const Bytes& header) {
  if (options.Cipher && options.Cipher->EncryptsHeaders()) return options.Cipher->EncryptHeader(header);
  return header;
}

uint64_t ArchiveWriter::Impl::Position() {
  off_t at = failed ? -1 : ftello(out);
  return at < 0 ? 0 : (uint64_t)at;
}

// Bytes of packed data that still fit into the current volume.
uint64_t ArchiveWriter::Impl::Room() {
  if (!Splitting()) return UINT64_MAX;
  uint64_t at = Position();
  uint64_t room = at < dataLimit ? dataLimit - at : 0;
  // A header that alone fills an empty volume still gets some data behind it, so that
  // every volume moves the archive on.
  if (room == 0 && partPacked == 0 && firstBlockIsPart) room = 1;
  return room;
}

// Closes the current volume file, its data on the disk.
bool ArchiveWriter::Impl::CloseVolume() {
  if (!failed && (fflush(out) != 0 || fsync(fileno(out)) != 0)) {
    Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
    failed = true;
  }
  if (!failed) {
    int rc = fclose(out);
    out = nullptr;
    if (rc != 0) {
      Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
      failed = true;
    }
  }
  return !failed;
}

// Ends the current volume with an end block that announces the next one, and starts the
// next volume with the signature and the main header.
bool ArchiveWriter::Impl::NextVolume() {
  if (failed) return false;
  EndSpec end;
  end.Flags = END_NEXT_VOLUME;
  if (!PutHeader(end.Build()) || !CloseVolume()) return false;
  char name[kNameSize];
  const std::string& last = volumes.back().name;
  bool named = last.size() < kNameSize;
  if (named) {
    memcpy(name, last.c_str(), last.size() + 1);
    named = MakeNextVolumeName(name, !options.NewNumbering);
  }
  if (named && !options.NewNumbering) {
    // Old numbering counts the extension's characters; past name.z99 (or a letter's 99)
    // they would leave the letters and digits.
    const char* ext = strrchr(name, '.');
    for (const char* c = ext ? ext + 1 : ""; *c != 0; c++)
      if (!isalnum((unsigned char)*c)) named = false;
  }
  if (!named) {
    Fail(RC_CREATE, "Too many volumes for the names after " + last +
                        "; use a larger volume size or the new numbering (-vn)");
    failed = true;
    return false;
  }
  if (!OpenTemp(name)) {
    failed = true;
    return false;
  }
  Put(ArchiveSignature());
  Put(mainHeader);
  SetDataLimit();
  volumeHasBlocks = false;
  return !failed;
}

void ArchiveWriter::Impl::SetDataLimit() {
  if (!Splitting()) return;
  uint64_t base = volumes.size() == 1 ? options.Prefix.size() : 0;
  uint64_t end = base + options.VolumeSize;
  dataLimit = end > endReserve ? end - endReserve : 0;
}

// A block header that is written once (folders): moved to the next volume when it does
// not fit into this one.
bool ArchiveWriter::Impl::PutBlockHeader(const Bytes& header) {
  Bytes disk = HeaderOnDisk(header);
  if (Splitting() && volumeHasBlocks && Position() + disk.size() > dataLimit && !NextVolume())
    return false;
  volumeHasBlocks = true;
  return Put(disk);
}

// Starts an entry with packed data: its header goes where at least one byte of data
// fits after it (else into the next volume).
bool ArchiveWriter::Impl::BeginPart(const EntrySpec& spec, bool hasData) {
  Bytes header = spec.Build();
  Bytes disk = HeaderOnDisk(header);
  if (Splitting() && volumeHasBlocks &&
      Position() + disk.size() + (hasData ? 1 : 0) > dataLimit && !NextVolume())
    return false;
  earlierParts.clear();
  return OpenPart(spec, header, disk);
}

// The part's header goes out at the current position of the current volume, which it
// opens when nothing came before it there; its data counts from 0.
bool ArchiveWriter::Impl::OpenPart(const EntrySpec& spec, const Bytes& header,
                                   const Bytes& disk) {
  firstBlockIsPart = !volumeHasBlocks;
  volumeHasBlocks = true;
  part.spec = spec;
  part.header = header;
  part.volume = volumes.size() - 1;
  part.headerAt = (off_t)Position();
  partPacked = 0;
  partCrc = 0xFFFFFFFFu;
  return Put(disk);
}

// Writes a part's header again over its first version (same size: only sizes, CRC and
// the volume flags change).
bool ArchiveWriter::Impl::RewriteHeader(Part& p) {
  Bytes header = p.spec.Build();
  if (header == p.header) return true;
  p.header = header;
  Bytes disk = HeaderOnDisk(header);
  if (p.volume + 1 == volumes.size()) {
    off_t endAt = (off_t)Position();
    return SeekTo(p.headerAt) && Put(disk) && SeekTo(endAt);
  }
  // A volume finished already.
  const std::string& path = volumes[p.volume].temp;
  FILE* file = fopen(path.c_str(), "r+b");
  bool ok = file && fseeko(file, p.headerAt, SEEK_SET) == 0 &&
            fwrite(disk.data(), 1, disk.size(), file) == disk.size() && fflush(file) == 0 &&
            fsync(fileno(file)) == 0;
  if (file && fclose(file) != 0) ok = false;
  if (!ok) {
    Fail(RC_WRITE, "Write error in the file " + path + ": " + strerror(errno));
    failed = true;
  }
  return ok;
}

// Packed data of the current entry; split over volumes where the current one is full.
bool ArchiveWriter::Impl::PutData(const uint8_t* data, size_t size) {
  while (size > 0) {
    uint64_t room = Room();
    if (room == 0) {
      if (!SplitPart()) return false;
      continue;
    }
    size_t n = room < size ? (size_t)room : size;
    if (Splitting()) partCrc = CrcUpdate(partCrc, data, n);
    partPacked += n;
    if (!Put(data, n)) return false;
    data += n;
    size -= n;
  }
  return true;
}

// The current volume is full: this part goes on in the next volume. Its header gets
// FILE_TO_NEXT and, as DataCrc, the CRC of its own packed data.
bool ArchiveWriter::Impl::SplitPart() {
  part.spec.Flags |= FILE_TO_NEXT;
  part.spec.PackedSize = partPacked;
  part.spec.DataCrc = ~partCrc;
  if (!RewriteHeader(part)) return false;
  earlierParts.push_back(part);
  if (!NextVolume()) return false;
  EntrySpec next = part.spec;
  next.Flags |= FILE_FROM_PREV;
  next.Flags &= (uint16_t)~FILE_TO_NEXT;
  Bytes header = next.Build();
  return OpenPart(next, header, HeaderOnDisk(header));
}

// The entry is complete: the last part's header gets the packed size of that part and
// the whole file's CRC; every part carries the file's final unpacked size.
bool ArchiveWriter::Impl::EndPart(uint64_t unpacked, uint32_t dataCrc) {
  for (Part& earlier : earlierParts) {
    if (earlier.spec.UnpackedSize == unpacked) continue;
    earlier.spec.UnpackedSize = unpacked;
    if (!RewriteHeader(earlier)) return false;
  }
  part.spec.PackedSize = partPacked;
  part.spec.UnpackedSize = unpacked;
  part.spec.DataCrc = dataCrc;
  bool ok = RewriteHeader(part);
  earlierParts.clear();
  return ok;
}

bool ArchiveWriter::Impl::SeekTo(off_t position) {
  if (failed) return false;
  if (fseeko(out, position, SEEK_SET) != 0) {
    Fail(RC_WRITE, "Write error in the file " + tempPath + ": " + strerror(errno));
    failed = true;
    return false;
  }
  return true;
}

// Packed bytes of an entry pass the cipher when it encrypts this entry.
bool ArchiveWriter::Impl::PutPacked(bool encrypt, const uint8_t* data, size_t size, bool last) {
  if (!encrypt) return PutData(data, size);
  Bytes sealed;
  options.Cipher->EncryptData(data, size, last, sealed);
  return PutData(sealed);
}

// Creates the temporary file of the next volume (or of the whole archive) that becomes
// `archive` at the end, and makes it the current output.
bool ArchiveWriter::Impl::OpenTemp(const std::string& archive) {
  std::string pattern = DirName(archive) + "/." + BaseName(archive) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail(RC_CREATE, "Cannot create " + archive + ": " + strerror(errno));
    return false;
  }
  tempPath = name.data();
  volumes.push_back(Volume{tempPath, archive});
  TrackPartial(tempPath);
  // A run ended from below (the PPM model's memory) leaves no half archive either.
  AtRunEnd(&ArchiveWriter::RemovePartialArchive);
  // mkstemp makes the file private; give it the mode a new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out = fdopen(fd, "w+b");
  if (!out) {
    close(fd);
    Fail(RC_CREATE, "Cannot create " + archive + ": " + strerror(errno));
    RemoveTemp();
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0) excluded.emplace_back(st.st_dev, st.st_ino);
  return true;
}

// Removes every temporary volume file not renamed yet.
void ArchiveWriter::Impl::RemoveTemp() {
  if (out) fclose(out);
  out = nullptr;
  for (const Volume& volume : volumes) unlink(volume.temp.c_str());
  volumes.clear();
  tempPath.clear();
  ForgetPartials();
}

// Renames the finished volumes to their names, or removes them all after a failure.
bool ArchiveWriter::Impl::PublishVolumes() {
  // All volumes are complete: they take their names, the first one last, so that an
  // interrupted rename does not leave a new first volume with old later ones.
  for (size_t i = volumes.size(); !failed && i-- > 0;) {
    if (rename(volumes[i].temp.c_str(), volumes[i].name.c_str()) != 0) {
      Fail(RC_CREATE, "Cannot create " + volumes[i].name + ": " + strerror(errno));
      failed = true;
      break;
    }
    written.insert(written.begin(), volumes[i].name);
    volumes.pop_back();
  }
  if (failed) {
    RemoveTemp();
    written.clear();
  } else {
    tempPath.clear();
    ForgetPartials();
  }
  return !failed;
}
