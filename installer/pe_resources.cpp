// ResourceTable: reading and writing the resource tree of a PE file.
#include "installer/pe_resources.h"

#include <algorithm>

namespace {

constexpr uint32_t kSubdirectory = 0x80000000u;  // an entry's offset points at a directory
constexpr uint32_t kNamedEntry = 0x80000000u;    // an entry's name field points at a string
constexpr uint32_t kDirectoryHeader = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
// Many entries can point at the same directories, so counting every entry read bounds the total
// work.
constexpr size_t kMaxVisited = 65536;  // directory entries read before the tree is refused

// Only ASCII letters are folded; every other unit compares by value.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

}  // namespace

// Names order before ids, names compare case-insensitively in ASCII, and a prefix orders first.
// Example: "ABC" < "abcd" < id 5.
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

bool ResourceTable::Fail(const std::string& text) {
  error_ = text;
  return false;
}

// With the top bit clear, the low 16 bits are the id. With it set, the rest is the offset of a
// UTF-16 string prefixed by its unit count, and empty names are refused.
bool ResourceTable::ReadKey(const Bytes& section, uint32_t field, ResourceKey& key) {
  key = ResourceKey();
  if (!(field & kNamedEntry)) {
    key.Id = uint16_t(field);
    return true;
  }
  uint32_t at = field & ~kNamedEntry;
  if (uint64_t(at) + 2 > section.size()) return Fail("a resource name lies outside the section");
  uint16_t length = Get16(section, at);
  if (length == 0 || uint64_t(at) + 2 + 2u * length > section.size())
    return Fail("a resource name lies outside the section");
  for (uint16_t i = 0; i < length; i++) key.Name.push_back(char16_t(Get16(section, at + 2 + 2u * i)));
  return true;
}

bool ResourceTable::ParseDirectory(const Bytes& section, uint32_t sectionRva, uint32_t offset,
                                   int level, ResourceItem& path) {
  if (uint64_t(offset) + kDirectoryHeader > section.size())
    return Fail("a resource directory lies outside the section");
  // Named and id entries are counted separately in the header's 16-bit fields at 12 and 14; the
  // directory holds their sum.
  uint32_t count = uint32_t(Get16(section, offset + 12)) + Get16(section, offset + 14);
  if (uint64_t(offset) + kDirectoryHeader + uint64_t(count) * kEntrySize > section.size())
    return Fail("a resource directory lies outside the section");
  for (uint32_t i = 0; i < count; i++) {
    if (++visited_ > kMaxVisited) return Fail("the resource tree is too large or loops");
    uint32_t entry = offset + kDirectoryHeader + i * kEntrySize;
    ResourceKey key;
    if (!ReadKey(section, Get32(section, entry), key)) return false;
    uint32_t target = Get32(section, entry + 4);
    // path carries the type and name down from outer levels. Each level overwrites its own part
    // before recursing, so siblings do not inherit stale keys.
    if (level == 0) path.Type = key;
    if (level == 1) path.Name = key;
    if (level == 2) path.Language = key.Id;
    bool subdirectory = (target & kSubdirectory) != 0;
    // Exactly three levels are allowed: subdirectories at levels 0 and 1, and data entries only at
    // level 2.
    if (subdirectory != (level < 2)) return Fail("the resource tree is not type/name/language");
    if (subdirectory) {
      if (!ParseDirectory(section, sectionRva, target & ~kSubdirectory, level + 1, path)) return false;
      continue;
    }
    if (uint64_t(target) + kDataEntrySize > section.size())
      return Fail("a resource data entry lies outside the section");
    uint32_t rva = Get32(section, target);
    uint32_t size = Get32(section, target + 4);
    // The data entry holds an address, not an offset. Checking rva < sectionRva first keeps the
    // subtraction from wrapping.
    if (rva < sectionRva || uint64_t(rva - sectionRva) + size > section.size())
      return Fail("resource data lies outside the section");
    // Real trees give every item its own bytes; shared or overlapping data would let a
    // small section claim far more memory than it holds.
    dataBytes_ += size;
    // The sizes of all items together may not exceed the section.
    if (dataBytes_ > section.size()) return Fail("resource data items overlap");
    ResourceItem item = path;
    item.CodePage = Get32(section, target + 8);
    item.Data.assign(section.begin() + (rva - sectionRva), section.begin() + (rva - sectionRva) + size);
    items_.push_back(item);
  }
  return true;
}

bool ResourceTable::Parse(const Bytes& section, uint32_t sectionRva) {
  items_.clear();
  // The counters are reset so a second Parse starts fresh and is not refused by the previous
  // totals.
  visited_ = 0;
  dataBytes_ = 0;
  ResourceItem path;
  return ParseDirectory(section, sectionRva, 0, 0, path);
}

// This returns the first match in item order. The pointer points into items_, so RemoveType can
// invalidate it.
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

namespace {

// The items of one (type, name) pair: sorted[first, end), one per language.
struct NameRun {
  size_t first, end;
  uint32_t directory = 0;  // offset of its language directory
};
struct TypeRun {
  std::vector<NameRun> names;
  uint32_t directory = 0;  // offset of its name directory
};

// A directory is a 16-byte header plus 8 bytes per entry. Entry i lies at DirectorySize(i) from
// its start.
uint32_t DirectorySize(size_t entries) { return kDirectoryHeader + kEntrySize * uint32_t(entries); }

// Writes the directories and the data of a resource section. Layout: every directory (the
// types, then each type's names, then each name's languages), the data entries, the name
// strings, then the data, each item 8-aligned.
class TreeWriter {
 public:
  TreeWriter(const std::vector<const ResourceItem*>& sorted, uint32_t sectionRva)
      : sorted_(sorted), rva_(sectionRva) {}

  Bytes Write() {
    Group();
    // Example: one type with two names, one language each. The root takes 24 bytes, the type's
    // name directory is at 24 (32 bytes), the language directories are at 56 and 80, and the data
    // entries start at 104.
    uint32_t next = DirectorySize(types_.size());
    for (TypeRun& t : types_) {
      t.directory = next;
      next += DirectorySize(t.names.size());
    }
    for (TypeRun& t : types_)
      for (NameRun& n : t.names) {
        n.directory = next;
        next += DirectorySize(n.end - n.first);
      }
    dataEntries_ = next;
    // The zeroed buffer covers the directories and data entries. Name strings and data are
    // appended after it by KeyField and WriteData.
    out_.assign(dataEntries_ + kDataEntrySize * sorted_.size(), 0);
    WriteDirectories();
    WriteData();
    return out_;
  }

 private:
  void Group() {
    for (size_t i = 0; i < sorted_.size(); i++) {
      // This relies on the sort putting equal types and equal names next to each other.
      bool newType = i == 0 || !(sorted_[i]->Type == sorted_[i - 1]->Type);
      if (newType) types_.push_back(TypeRun());
      // A type change always opens a new name run, even when the name equals the previous item's.
      if (newType || !(sorted_[i]->Name == sorted_[i - 1]->Name)) types_.back().names.push_back({i, i});
      types_.back().names.back().end = i + 1;
    }
  }

  // Appends a name string; returns the entry's name field that points at it.
  uint32_t KeyField(const ResourceKey& key) {
    // Ids are written as they are, with the top bit clear.
    if (!key.IsName()) return key.Id;
    uint32_t at = uint32_t(out_.size());
    out_.resize(out_.size() + 2 + 2 * key.Name.size());
    Set16(out_, at, uint16_t(key.Name.size()));
    for (size_t i = 0; i < key.Name.size(); i++) Set16(out_, at + 2 + 2 * i, uint16_t(key.Name[i]));
    return at | kNamedEntry;
  }

  // Named entries are listed first. The sort's names-before-ids order makes the first `named`
  // entries the named ones.
  void Counts(uint32_t directory, uint32_t named, size_t total) {
    Set16(out_, directory + 12, uint16_t(named));
    Set16(out_, directory + 14, uint16_t(total - named));
  }

  void WriteDirectories() {
    uint32_t namedTypes = 0;
    for (size_t t = 0; t < types_.size(); t++) {
      const TypeRun& type = types_[t];
      const ResourceKey& typeKey = sorted_[type.names[0].first]->Type;
      namedTypes += typeKey.IsName();
      uint32_t entry = DirectorySize(t);
      Set32(out_, entry, KeyField(typeKey));
      Set32(out_, entry + 4, type.directory | kSubdirectory);
      uint32_t namedNames = 0;
      for (size_t n = 0; n < type.names.size(); n++) {
        const NameRun& name = type.names[n];
        const ResourceKey& nameKey = sorted_[name.first]->Name;
        namedNames += nameKey.IsName();
        uint32_t nameEntry = type.directory + DirectorySize(n);
        Set32(out_, nameEntry, KeyField(nameKey));
        Set32(out_, nameEntry + 4, name.directory | kSubdirectory);
        for (size_t l = name.first; l < name.end; l++) {
          uint32_t langEntry = name.directory + DirectorySize(l - name.first);
          Set32(out_, langEntry, sorted_[l]->Language);
          // Sorted item l's data entry is at dataEntries_ + 16 * l, matching the layout in
          // WriteData.
          Set32(out_, langEntry + 4, dataEntries_ + kDataEntrySize * uint32_t(l));
        }
        // Language entries are always numeric, so none is counted as named.
        Counts(name.directory, 0, name.end - name.first);
      }
      Counts(type.directory, namedNames, type.names.size());
    }
    Counts(0, namedTypes, types_.size());
  }

  void WriteData() {
    for (size_t l = 0; l < sorted_.size(); l++) {
      // Each item's data starts 8-aligned, and its address is the section address plus that
      // offset.
      out_.resize((out_.size() + 7) & ~size_t(7), 0);
      uint32_t at = dataEntries_ + kDataEntrySize * uint32_t(l);
      Set32(out_, at, rva_ + uint32_t(out_.size()));
      Set32(out_, at + 4, uint32_t(sorted_[l]->Data.size()));
      Set32(out_, at + 8, sorted_[l]->CodePage);
      out_.insert(out_.end(), sorted_[l]->Data.begin(), sorted_[l]->Data.end());
    }
    // The section's length is padded to a multiple of 8.
    out_.resize((out_.size() + 7) & ~size_t(7), 0);
  }

  const std::vector<const ResourceItem*>& sorted_;
  uint32_t rva_;
  std::vector<TypeRun> types_;
  uint32_t dataEntries_ = 0;
  Bytes out_;
};

}  // namespace

Bytes ResourceTable::Build(uint32_t sectionRva) const {
  std::vector<const ResourceItem*> sorted;
  for (const ResourceItem& item : items_) sorted.push_back(&item);
  // stable_sort keeps items with the same type, name and language in their original order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const ResourceItem* a, const ResourceItem* b) {
    if (!(a->Type == b->Type)) return a->Type < b->Type;
    if (!(a->Name == b->Name)) return a->Name < b->Name;
    return a->Language < b->Language;
  });
  return TreeWriter(sorted, sectionRva).Write();
}
