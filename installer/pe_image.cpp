// PeImage: header parsing, the resource-section layout check, the rewrite and the checksum.
#include "installer/pe_image.h"

#include "fsys/host_files.h"

#include <string.h>

#include <algorithm>

namespace {

constexpr uint32_t kSectionEntrySize = 40;
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;
constexpr size_t kMaxSections = 96;

// The sum is taken in 64 bits so values near 4 GiB do not wrap before dividing; the result is cut
// to 32 bits. Example: AlignUp(0x1234, 0x200) gives (0x1433 / 0x200) * 0x200 = 10 * 0x200 =
// 0x1400.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
  return uint32_t((value + alignment - 1) / alignment * alignment);
}
// v & (v - 1) clears the lowest set bit, so it is zero only for a single set bit; zero itself is
// excluded separately.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool PeImage::Fail(const std::string& text) {
  error_ = text;
  return false;
}

uint32_t PeImage::DirectoryOffset(int index) const { return directories_ + 8 * uint32_t(index); }

// The entry count (NumberOfRvaAndSizes) sits in the 4 bytes just before the array. An index at or
// past it reads as an empty slot, with address 0 and size 0.
uint32_t PeImage::Directory(int index, uint32_t* size) const {
  uint32_t count = Get32(file_, directories_ - 4);
  if (uint32_t(index) >= count) {
    if (size) *size = 0;
    return 0;
  }
  if (size) *size = Get32(file_, DirectoryOffset(index) + 4);
  return Get32(file_, DirectoryOffset(index));
}

bool PeImage::Parse(const Bytes& file) {
  file_ = file;
  sections_.clear();
  // 64 bytes is the DOS header, whose field at 0x3c holds the offset of the PE signature.
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return Fail("no MZ header");
  uint32_t pe = Get32(file, 0x3c);
  // Testing pe > size first keeps size - pe from underflowing. The 24 bytes are the signature plus
  // the 20-byte COFF header.
  if (pe > file.size() || file.size() - pe < 24 || memcmp(&file[pe], "PE\0\0", 4) != 0)
    return Fail("no PE header");
  coff_ = pe + 4;
  uint16_t sectionCount = Get16(file, coff_ + 2);
  uint16_t optionalSize = Get16(file, coff_ + 16);
  optional_ = coff_ + 20;
  // optional_ is at most the file size after the check above, so the subtraction cannot wrap. At
  // least 2 bytes are needed to read the magic.
  if (file.size() - optional_ < optionalSize || optionalSize < 2) return Fail("optional header cut short");
  uint16_t magic = Get16(file, optional_);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return Fail("unknown optional header");
  is64_ = magic == kMagicPe32Plus;
  // The directory array starts 96 bytes into a PE32 optional header and 112 into PE32+, whose
  // image base and stack and heap sizes are 64-bit.
  directories_ = optional_ + (is64_ ? 112 : 96);
  uint32_t directoryEnd = optional_ + optionalSize;
  if (directories_ > directoryEnd) return Fail("optional header too short");
  uint32_t directoryCount = Get32(file, directories_ - 4);
  if (directoryCount > 16 || directories_ + 8 * directoryCount > directoryEnd)
    return Fail("data directories do not fit the optional header");
  sectionAlign_ = Get32(file, optional_ + 32);
  fileAlign_ = Get32(file, optional_ + 36);
  if (!PowerOfTwo(sectionAlign_) || !PowerOfTwo(fileAlign_) || fileAlign_ > sectionAlign_)
    return Fail("bad alignments");
  if (sectionCount == 0 || sectionCount > kMaxSections) return Fail("bad section count");
  // The section table follows the optional header's declared size, not the end of the directory
  // array.
  uint32_t table = directoryEnd;
  if (uint64_t(table) + sectionCount * kSectionEntrySize > file.size())
    return Fail("section table cut short");
  for (uint32_t i = 0; i < sectionCount; i++) {
    uint32_t at = table + i * kSectionEntrySize;
    PeSection s;
    s.HeaderOffset = at;
    // Section names are 8 bytes, zero-padded but unterminated when all 8 are used, so strnlen caps
    // the length.
    s.Name.assign(reinterpret_cast<const char*>(&file[at]), strnlen(reinterpret_cast<const char*>(&file[at]), 8));
    s.VirtualSize = Get32(file, at + 8);
    s.VirtualAddress = Get32(file, at + 12);
    s.RawSize = Get32(file, at + 16);
    s.RawOffset = Get32(file, at + 20);
    if (uint64_t(s.RawOffset) + s.RawSize > file.size()) return Fail("section " + s.Name + " runs past the file");
    sections_.push_back(s);
  }
  return true;
}

bool PeImage::CheckResourceLayout() {
  uint32_t size = 0;
  uint32_t rva = Directory(kDirResources, &size);
  if (rva == 0) return Fail("the module has no resources");
  // sections_.size() marks "not found"; if several sections start at the address, the last one
  // wins.
  rsrc_ = sections_.size();
  for (size_t i = 0; i < sections_.size(); i++)
    if (sections_[i].VirtualAddress == rva) rsrc_ = i;
  if (rsrc_ == sections_.size()) return Fail("the resource directory does not start a section");
  const PeSection& rsrc = sections_[rsrc_];
  // Sections after the resources, in memory and in the file: the base relocations only.
  size_t following = 0;
  for (size_t i = 0; i < sections_.size(); i++) {
    const PeSection& s = sections_[i];
    if (i == rsrc_) continue;
    bool after = s.VirtualAddress > rsrc.VirtualAddress;
    // Sections with no file bytes are exempt from the file-order test.
    if (s.RawSize != 0 && (s.RawOffset > rsrc.RawOffset) != after)
      return Fail("the sections are not in the same order in the file and in memory");
    if (!after) continue;
    // At most one section may follow the resources. It must come later in the table, be named
    // .reloc, and start in the file at or past the resources' raw end.
    if (++following > 1 || i < rsrc_ || s.Name != ".reloc" || s.RawOffset < rsrc.RawOffset + rsrc.RawSize)
      return Fail("section " + s.Name + " follows the resources");
    uint32_t relocSize = 0;
    uint32_t reloc = Directory(kDirRelocations, &relocSize);
    // The relocation directory must lie wholly inside that section, so moving the section and
    // shifting the directory address keeps it valid.
    if (reloc < s.VirtualAddress || uint64_t(reloc) + relocSize > uint64_t(s.VirtualAddress) + s.VirtualSize)
      return Fail("section " + s.Name + " after the resources holds more than base relocations");
  }
  uint32_t count = Get32(file_, directories_ - 4);
  for (uint32_t d = 0; d < count; d++) {
    uint32_t dirSize = 0;
    uint32_t dirRva = Directory(int(d), &dirSize);
    if (dirRva == 0 && dirSize == 0) continue;
    if (d == uint32_t(kDirSecurity)) return Fail("the module is signed (sign the installer instead)");
    if (d == uint32_t(kDirResources) || d == uint32_t(kDirRelocations)) continue;
    // WithResources adjusts no other directory, so each must end at or before the resource
    // section's start.
    if (uint64_t(dirRva) + dirSize > rsrc.VirtualAddress)
      return Fail("a data directory points into or past the resources");
  }
  // PointerToSymbolTable must be zero, because a file offset past the resources would not follow
  // the moved bytes.
  if (Get32(file_, coff_ + 8) != 0) return Fail("the module has a symbol table");
  uint64_t end = 0;
  for (const PeSection& s : sections_) end = std::max<uint64_t>(end, uint64_t(s.RawOffset) + s.RawSize);
  // The file must end exactly where the furthest section ends, so appended data is refused.
  if (end != file_.size()) return Fail("data follows the last section (is it an installer already?)");
  if (rsrc.RawOffset % fileAlign_ != 0 || rsrc.VirtualAddress % sectionAlign_ != 0)
    return Fail("the resource section is not aligned");
  return true;
}

Bytes PeImage::ResourceBytes() const {
  const PeSection& s = sections_[rsrc_];
  Bytes out(file_.begin() + s.RawOffset, file_.begin() + s.RawOffset + s.RawSize);
  // RawSize is padded to the file alignment. Example: with RawSize 0x400 and VirtualSize 0x2E8,
  // only 0x2E8 bytes are returned.
  if (s.VirtualSize < out.size()) out.resize(s.VirtualSize);
  return out;
}

Bytes PeImage::WithResources(const Bytes& resources) const {
  const PeSection& rsrc = sections_[rsrc_];
  Bytes out(file_.begin(), file_.begin() + rsrc.RawOffset);
  out.insert(out.end(), resources.begin(), resources.end());
  out.resize(AlignUp(out.size(), fileAlign_), 0);
  uint32_t newRawSize = uint32_t(out.size()) - rsrc.RawOffset;
  // VirtualSize gets the exact length and RawSize the padded one. Example: 0x2E8 bytes at
  // RawOffset 0x1000 with 0x200 alignment pad out to 0x1400, so the raw size is 0x400.
  Set32(out, rsrc.HeaderOffset + 8, uint32_t(resources.size()));
  Set32(out, rsrc.HeaderOffset + 16, newRawSize);
  Set32(out, DirectoryOffset(kDirResources), rsrc.VirtualAddress);
  Set32(out, DirectoryOffset(kDirResources) + 4, uint32_t(resources.size()));
  // Initialized data counts the raw sizes of such sections.
  uint32_t initialized = Get32(out, optional_ + 8);
  // SizeOfInitializedData is changed by the difference in raw size, using unsigned 32-bit
  // arithmetic.
  Set32(out, optional_ + 8, initialized - rsrc.RawSize + newRawSize);

  uint32_t nextAddress = AlignUp(uint64_t(rsrc.VirtualAddress) + resources.size(), sectionAlign_);
  for (const PeSection& s : sections_) {
    // After CheckResourceLayout only the .reloc section passes this filter.
    if (s.VirtualAddress <= rsrc.VirtualAddress) continue;
    // The base relocations: their bytes describe other sections, so they move unchanged.
    uint32_t offset = uint32_t(out.size());
    out.insert(out.end(), file_.begin() + s.RawOffset, file_.begin() + s.RawOffset + s.RawSize);
    out.resize(AlignUp(out.size(), fileAlign_), 0);
    // The shift is unsigned and wraps when the section moves down. Example: reloc at 0x8000 with
    // nextAddress 0x6000 gives shift 0xFFFFE000, and 0x8000 + shift = 0x6000.
    uint32_t shift = nextAddress - s.VirtualAddress;
    Set32(out, s.HeaderOffset + 12, nextAddress);
    Set32(out, s.HeaderOffset + 20, s.RawSize ? offset : 0);
    uint32_t relocSize = 0;
    uint32_t reloc = Directory(kDirRelocations, &relocSize);
    Set32(out, DirectoryOffset(kDirRelocations), reloc + shift);
    nextAddress = AlignUp(uint64_t(nextAddress) + s.VirtualSize, sectionAlign_);
  }
  // SizeOfImage is the aligned end of the last section placed, which is the resources themselves
  // when nothing follows.
  Set32(out, optional_ + 56, nextAddress);  // SizeOfImage
  // The checksum is computed last, over the finished bytes, with its own field counted as zero.
  Set32(out, ChecksumOffset(), ComputePeChecksum(out, ChecksumOffset()));
  return out;
}

void PeChecksum::AddByte(uint8_t byte) {
  uint64_t at = position_++;
  // The 4 bytes of the checksum field are summed as zeros, so their old value never matters.
  if (at >= skip_ && at < uint64_t(skip_) + 4) byte = 0;
  // Bytes pair little-endian into 16-bit words: the first is held in low_, and the second
  // completes the word.
  if (low_ < 0) {
    low_ = byte;
    return;
  }
  sum_ += uint32_t(low_) | uint32_t(byte) << 8;
  // The carry is folded back each time. Example: 0xFFFF + 0x0003 = 0x10002, which becomes 0x0002 +
  // 1 = 0x0003.
  sum_ = (sum_ & 0xffff) + (sum_ >> 16);
  low_ = -1;
}

void PeChecksum::Add(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) AddByte(data[i]);
}

uint32_t PeChecksum::Finish() {
  // For an odd-length file, the last byte counts as a word whose high byte is zero.
  if (low_ >= 0) {
    sum_ += uint32_t(low_);
    sum_ = (sum_ & 0xffff) + (sum_ >> 16);
    low_ = -1;
  }
  sum_ = (sum_ & 0xffff) + (sum_ >> 16);
  // position_ counts every byte, including the skipped ones, so this adds the file length.
  return uint32_t((sum_ & 0xffff) + position_);
}

uint32_t ComputePeChecksum(const Bytes& file, uint32_t checksumOffset) {
  PeChecksum sum(checksumOffset);
  sum.Add(file.data(), file.size());
  return sum.Finish();
}

bool UpdateFileChecksum(const std::string& path) {
  HostFile f;
  if (!f.OpenUpdate(path)) return false;
  // Only the first 4096 bytes are examined to find the headers.
  Bytes head(4096);
  int64_t got = f.Read(head.data(), head.size());
  bool ok = got >= 0;
  head.resize(ok ? size_t(got) : 0);
  // The checksum field sits 64 bytes into the optional header, after "PE\0\0" and the
  // 20-byte file header.
  bool isPe = head.size() >= 64 && head[0] == 'M' && head[1] == 'Z';
  uint32_t pe = isPe ? Get32(head, 0x3c) : 0;
  // The offset is the signature (4 bytes), the COFF header (20) and the field's offset of 64
  // within the optional header.
  uint64_t offset = uint64_t(pe) + 24 + 64;
  // offset + 4 <= size also keeps both the signature at pe and the checksum field inside head.
  isPe = isPe && offset + 4 <= head.size() && memcmp(&head[pe], "PE\0\0", 4) == 0;
  if (ok && isPe) {
    PeChecksum sum{uint32_t(offset)};
    // The whole file is read again in 64 KB chunks, so it never has to fit in memory.
    ok = f.Seek(0);
    uint8_t buffer[65536];
    int64_t n;
    while (ok && (n = f.Read(buffer, sizeof buffer)) > 0) sum.Add(buffer, size_t(n));
    // A read returning 0 means the end was reached; a negative result fails.
    ok = ok && n == 0;
    uint8_t value[4];
    uint32_t checksum = sum.Finish();
    // The checksum is stored little-endian.
    for (int i = 0; i < 4; i++) value[i] = uint8_t(checksum >> (8 * i));
    ok = ok && f.Seek(offset) && f.Write(value, 4);
  }
  // The file is closed on every path, and a failed close also makes the result false.
  if (!f.Close()) ok = false;
  return ok;
}
