// ResourceTable: the resources of a PE file as a flat list (type, name, language, data),
// read from a resource section and written back as one. Types and names are numbers or
// UTF-16 strings; the written tree keeps the order Windows searches in (names before
// numbers, names ordered without regard to ASCII case, numbers ascending).
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "core/bytes.h"

struct ResourceKey {
  std::u16string Name;  // empty: the key is the number Id
  uint16_t Id = 0;

  static ResourceKey Number(uint16_t id) {
    ResourceKey k;
    k.Id = id;
    return k;
  }
  bool IsName() const { return !Name.empty(); }
  bool operator==(const ResourceKey& o) const { return Name == o.Name && Id == o.Id; }
  bool operator<(const ResourceKey& o) const;
};

// Standard resource types.
enum : uint16_t {
  kResIcon = 3,
  kResGroupIcon = 14,
  kResVersion = 16,
  kResManifest = 24,
};

struct ResourceItem {
  ResourceKey Type;
  ResourceKey Name;
  uint16_t Language = 0;
  uint32_t CodePage = 0;
  Bytes Data;
};

class ResourceTable {
 public:
  // Reads the tree of a resource section whose first byte has address `sectionRva`.
  // False (with Error() set) when the tree points outside the section, is not exactly
  // type/name/language deep, is too large, or its items' data overlap.
  bool Parse(const Bytes& section, uint32_t sectionRva);
  const std::string& Error() const { return error_; }

  // The section bytes for a section at `sectionRva`.
  Bytes Build(uint32_t sectionRva) const;

  std::vector<ResourceItem>& Items() { return items_; }
  const std::vector<ResourceItem>& Items() const { return items_; }
  // The first item of the type (and name, when given), or null.
  ResourceItem* Find(uint16_t type, const ResourceKey* name = nullptr);
  // Removes every item of the type.
  void RemoveType(uint16_t type);
  void Add(const ResourceItem& item) { items_.push_back(item); }

 private:
  bool ParseDirectory(const Bytes& section, uint32_t sectionRva, uint32_t offset, int level,
                      ResourceItem& path);
  bool ReadKey(const Bytes& section, uint32_t field, ResourceKey& key);
  bool Fail(const std::string& text);

  std::vector<ResourceItem> items_;
  std::string error_;
  size_t visited_ = 0;
  uint64_t dataBytes_ = 0;
};
