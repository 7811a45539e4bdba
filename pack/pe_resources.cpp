// ResourceTable: reading and writing the resource tree of a PE file.
#include "pack/pe_resources.h"

#include <algorithm>

namespace {

constexpr uint32_t kSubdirectory = 0x80000000u;  // an entry's offset points at a directory
constexpr uint32_t kNamedEntry = 0x80000000u;    // an entry's name field points at a string
// A directory header is 16 bytes; the little-endian counts at offsets 12 and 14 hold the named
// entries and then the numbered entries, which follow the header at 8 bytes each.
constexpr uint32_t kDirectoryHeader = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
// The count runs over the whole parse, not one directory, so offsets that point back into the tree
// end the walk after this many entries.
constexpr size_t kMaxVisited = 65536;  // directory entries read before the tree is refused

// Reads little-endian with no bounds check, so callers check the range first; bytes 01 02 03 04
// give 0x04030201.
uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t Get16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void Set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void Set16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Only a-z is folded, so other units compare by their raw value.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

}  // namespace

// Named keys sort before numbered ones and compare without regard to ASCII case; when one name is
// a prefix of the other, the shorter comes first, so "ab" < "ABC".
bool ResourceKey::operator<(const ResourceKey& o) const {
  if (IsName() != o.IsName()) return IsName();  // names come first
  if (!IsName()) return Id < o.Id;
  size_t n = std::min(Name.size(), o.Name.size());
  for (size_t i = 0; i < n; i++) {
    char16_t a = UpperAscii(Name[i]), b = UpperAscii(o.Name[i]);
    if (a != b) return a < b;
  }
  return Name.size() < o.Name.size();
}

// Keeps the message and returns false, so a caller can write `return Fail(...)`.
bool ResourceTable::Fail(const std::string& text) {
  error_ = text;
  return false;
}

// With the top bit clear, the field's low 16 bits are the Id; with it set, the rest is a section
// offset to a 16-bit length followed by that many UTF-16 units. For example, 0x80000040 reads the
// string at 0x40. Empty names are refused.
bool ResourceTable::ReadKey(const Bytes& section, uint32_t field, ResourceKey& key) {
  key = ResourceKey();
  if (!(field & kNamedEntry)) {
    key.Id = uint16_t(field);
    return true;
  }
  uint32_t at = field & ~kNamedEntry;
  if (uint64_t(at) + 2 > section.size()) return Fail("a resource name lies outside the section");
  uint16_t length = Get16(section, at);
  // The sum is computed in 64 bits, so a large offset cannot wrap past the check.
  if (length == 0 || uint64_t(at) + 2 + 2u * length > section.size())
    return Fail("a resource name lies outside the section");
  for (uint16_t i = 0; i < length; i++) key.Name.push_back(char16_t(Get16(section, at + 2 + 2u * i)));
  return true;
}

// Level 0 holds types, level 1 names and level 2 languages. `path` collects the keys of the
// enclosing levels, and each data leaf pushes a copy of it.
bool ResourceTable::ParseDirectory(const Bytes& section, uint32_t sectionRva, uint32_t offset,
                                   int level, ResourceItem& path) {
  if (uint64_t(offset) + kDirectoryHeader > section.size())
    return Fail("a resource directory lies outside the section");
  // Two 16-bit counts, so at most 131070 entries, checked against the section before any entry is
  // read.
  uint32_t count = uint32_t(Get16(section, offset + 12)) + Get16(section, offset + 14);
  if (uint64_t(offset) + kDirectoryHeader + uint64_t(count) * kEntrySize > section.size())
    return Fail("a resource directory lies outside the section");
  for (uint32_t i = 0; i < count; i++) {
    if (++visited_ > kMaxVisited) return Fail("the resource tree is too large or loops");
    uint32_t entry = offset + kDirectoryHeader + i * kEntrySize;
    ResourceKey key;
    if (!ReadKey(section, Get32(section, entry), key)) return false;
    uint32_t target = Get32(section, entry + 4);
    // Each entry overwrites only its own level's key in `path`, so siblings reuse the keys set
    // above them.
    if (level == 0) path.Type = key;
    if (level == 1) path.Name = key;
    if (level == 2) path.Language = key.Id;
    bool subdirectory = (target & kSubdirectory) != 0;
    // Levels 0 and 1 must lead to directories and level 2 to data entries, which also caps the
    // recursion at three levels.
    if (subdirectory != (level < 2)) return Fail("the resource tree is not type/name/language");
    if (subdirectory) {
      if (!ParseDirectory(section, sectionRva, target & ~kSubdirectory, level + 1, path)) return false;
      continue;
    }
    if (uint64_t(target) + kDataEntrySize > section.size())
      return Fail("a resource data entry lies outside the section");
    uint32_t rva = Get32(section, target);
    uint32_t size = Get32(section, target + 4);
    // The data entry holds an image RVA; rva < sectionRva is tested first so the subtraction
    // cannot wrap. With sectionRva 0x5000, rva 0x5100 and size 0x20, the bytes copied are
    // 0x100..0x120 of the section.
    if (rva < sectionRva || uint64_t(rva - sectionRva) + size > section.size())
      return Fail("resource data lies outside the section");
    ResourceItem item = path;
    item.CodePage = Get32(section, target + 8);
    item.Data.assign(section.begin() + (rva - sectionRva), section.begin() + (rva - sectionRva) + size);
    items_.push_back(item);
  }
  return true;
}

// Clears the items and the visited count and starts at the root at offset 0; after a failure, the
// items read so far stay in items_.
bool ResourceTable::Parse(const Bytes& section, uint32_t sectionRva) {
  items_.clear();
  visited_ = 0;
  ResourceItem path;
  return ParseDirectory(section, sectionRva, 0, 0, path);
}

// Returns the first match in items_ order; the pointer is into items_, so erasing or adding items
// invalidates it.
ResourceItem* ResourceTable::Find(uint16_t type, const ResourceKey* name) {
  for (ResourceItem& item : items_)
    if (item.Type == ResourceKey::Number(type) && (name == nullptr || item.Name == *name)) return &item;
  return nullptr;
}

void ResourceTable::RemoveType(uint16_t type) {
  items_.erase(std::remove_if(items_.begin(), items_.end(),
                              [&](const ResourceItem& i) { return i.Type == ResourceKey::Number(type); }),
               items_.end());
}

// Layout: every directory (types, then each type's names, then each name's languages),
// then the data entries, then the name strings, then the data, each item 8-aligned.
Bytes ResourceTable::Build(uint32_t sectionRva) const {
  // Pointers are sorted with the key order, so named entries come before numbered ones in each
  // directory. The stable sort keeps duplicates in their items_ order.
  std::vector<const ResourceItem*> sorted;
  for (const ResourceItem& item : items_) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(), [](const ResourceItem* a, const ResourceItem* b) {
    if (!(a->Type == b->Type)) return a->Type < b->Type;
    if (!(a->Name == b->Name)) return a->Name < b->Name;
    return a->Language < b->Language;
  });
  // Group boundaries: the types, and the (type, name) pairs.
  std::vector<size_t> typeStarts, nameStarts;
  // For sorted items (3,"A",0), (3,"A",1033), (3,1,0), (14,1,0), typeStarts is {0,3} and
  // nameStarts is {0,2,3}.
  for (size_t i = 0; i < sorted.size(); i++) {
    if (i == 0 || !(sorted[i]->Type == sorted[i - 1]->Type)) typeStarts.push_back(i);
    if (i == 0 || !(sorted[i]->Type == sorted[i - 1]->Type) || !(sorted[i]->Name == sorted[i - 1]->Name))
      nameStarts.push_back(i);
  }
  // For the example above, the root takes 16+2*8=32 bytes, the name directories 2*16+3*8=56 and
  // the language directories 3*16+4*8=80. Data entries start at 168 and strings at 168+4*16=232.
  uint32_t directories = kDirectoryHeader + kEntrySize * uint32_t(typeStarts.size());
  directories += kDirectoryHeader * uint32_t(typeStarts.size()) + kEntrySize * uint32_t(nameStarts.size());
  directories += kDirectoryHeader * uint32_t(nameStarts.size()) + kEntrySize * uint32_t(sorted.size());
  uint32_t dataEntries = directories;
  uint32_t strings = dataEntries + kDataEntrySize * uint32_t(sorted.size());

  Bytes out(strings, 0);
  // Appends the length and the units at the end of out and returns that offset with the named bit
  // set. Writes go by index, so growing out leaves earlier offsets valid.
  auto putString = [&](const std::u16string& s) {
    uint32_t at = uint32_t(out.size());
    out.resize(out.size() + 2 + 2 * s.size());
    Set16(out, at, uint16_t(s.size()));
    for (size_t i = 0; i < s.size(); i++) Set16(out, at + 2 + 2 * i, uint16_t(s[i]));
    return at | kNamedEntry;
  };
  auto keyField = [&](const ResourceKey& k) { return k.IsName() ? putString(k.Name) : uint32_t(k.Id); };
  // Sets only the two counts; the other header fields stay zero.
  auto putDirectory = [&](uint32_t at, uint32_t named, uint32_t total) {
    Set16(out, at + 12, uint16_t(named));
    Set16(out, at + 14, uint16_t(total - named));
  };

  // The root directory, then per type its name directory, then per name its languages.
  uint32_t next = kDirectoryHeader + kEntrySize * uint32_t(typeStarts.size());
  uint32_t namedTypes = 0;
  std::vector<uint32_t> nameDirOf(typeStarts.size()), langDirOf(nameStarts.size());
  // Name directories are placed one after another right after the root, each sized by the
  // nameStarts inside its type's range.
  for (size_t t = 0; t < typeStarts.size(); t++) {
    size_t end = t + 1 < typeStarts.size() ? typeStarts[t + 1] : sorted.size();
    uint32_t names = 0;
    for (size_t n : nameStarts)
      if (n >= typeStarts[t] && n < end) names++;
    nameDirOf[t] = next;
    next += kDirectoryHeader + kEntrySize * names;
  }
  // Language directories follow all the name directories, one per (type, name) group.
  for (size_t n = 0; n < nameStarts.size(); n++) {
    size_t end = n + 1 < nameStarts.size() ? nameStarts[n + 1] : sorted.size();
    langDirOf[n] = next;
    next += kDirectoryHeader + kEntrySize * uint32_t(end - nameStarts[n]);
  }
  // nameIndex advances through nameStarts in step with the types, since both follow the sorted
  // order.
  size_t nameIndex = 0;
  for (size_t t = 0; t < typeStarts.size(); t++) {
    const ResourceItem& first = *sorted[typeStarts[t]];
    if (first.Type.IsName()) namedTypes++;
    uint32_t entry = kDirectoryHeader + kEntrySize * uint32_t(t);
    Set32(out, entry, keyField(first.Type));
    Set32(out, entry + 4, nameDirOf[t] | kSubdirectory);
    size_t end = t + 1 < typeStarts.size() ? typeStarts[t + 1] : sorted.size();
    uint32_t names = 0, namedNames = 0;
    for (; nameIndex < nameStarts.size() && nameStarts[nameIndex] < end; nameIndex++, names++) {
      size_t n = nameIndex;
      const ResourceItem& item = *sorted[nameStarts[n]];
      if (item.Name.IsName()) namedNames++;
      uint32_t nameEntry = nameDirOf[t] + kDirectoryHeader + kEntrySize * names;
      Set32(out, nameEntry, keyField(item.Name));
      Set32(out, nameEntry + 4, langDirOf[n] | kSubdirectory);
      size_t langEnd = n + 1 < nameStarts.size() ? nameStarts[n + 1] : sorted.size();
      for (size_t l = nameStarts[n]; l < langEnd; l++) {
        uint32_t langEntry = langDirOf[n] + kDirectoryHeader + kEntrySize * uint32_t(l - nameStarts[n]);
        Set32(out, langEntry, sorted[l]->Language);
        // The offset has no subdirectory bit, so it names the l-th data entry.
        Set32(out, langEntry + 4, dataEntries + kDataEntrySize * uint32_t(l));
      }
      // Language keys are written as numbers only, so the named count is 0.
      putDirectory(langDirOf[n], 0, uint32_t(langEnd - nameStarts[n]));
    }
    putDirectory(nameDirOf[t], namedNames, names);
  }
  putDirectory(0, namedTypes, uint32_t(typeStarts.size()));

  for (size_t l = 0; l < sorted.size(); l++) {
    // Each item's data starts 8-aligned; a size of 250 pads to 256, and its data entry records
    // sectionRva + 256.
    out.resize((out.size() + 7) & ~size_t(7), 0);
    uint32_t at = dataEntries + kDataEntrySize * uint32_t(l);
    Set32(out, at, sectionRva + uint32_t(out.size()));
    Set32(out, at + 4, uint32_t(sorted[l]->Data.size()));
    Set32(out, at + 8, sorted[l]->CodePage);
    out.insert(out.end(), sorted[l]->Data.begin(), sorted[l]->Data.end());
  }
  // Pads the end too, so the section's size is a multiple of 8.
  out.resize((out.size() + 7) & ~size_t(7), 0);
  return out;
}
