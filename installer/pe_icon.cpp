// Icon resources from a .ico file: one RT_ICON per image and an RT_GROUP_ICON directory
// that lists them (the .ico directory with resource ids instead of file offsets).
#include <algorithm>

#include "installer/pe_installer.h"

namespace {

constexpr size_t kIcoHeader = 6;
constexpr size_t kIcoEntry = 16;    // in the file: ... size, offset (32 bits)
constexpr size_t kGroupEntry = 14;  // in the resource: ... size, id (16 bits)
constexpr uint16_t kMaxImages = 64;


}  // namespace

bool SetIconResources(ResourceTable& table, const Bytes& ico, uint16_t group, std::string& error) {
  if (ico.size() < kIcoHeader || Get16(ico, 0) != 0 || Get16(ico, 2) != 1) {
    error = "not an icon file";
    return false;
  }
  uint16_t count = Get16(ico, 4);
  if (count == 0 || count > kMaxImages || ico.size() < kIcoHeader + kIcoEntry * count) {
    error = "the icon file holds no images or too many";
    return false;
  }
  // The language of the module's icons stays.
  uint16_t language = 0;
  if (ResourceItem* old = table.Find(kResGroupIcon)) language = old->Language;
  // The module has one icon group: all its images go, the new ones are numbered from 1.
  table.RemoveType(kResIcon);
  table.RemoveType(kResGroupIcon);
  Bytes directory(ico.begin(), ico.begin() + kIcoHeader);
  for (uint16_t i = 0; i < count; i++) {
    size_t entry = kIcoHeader + kIcoEntry * i;
    uint32_t size = Get32(ico, entry + 8);
    uint32_t offset = Get32(ico, entry + 12);
    if (size == 0 || offset > ico.size() || ico.size() - offset < size) {
      error = "an image of the icon file lies outside it";
      return false;
    }
    ResourceItem image;
    image.Type = ResourceKey::Number(kResIcon);
    image.Name = ResourceKey::Number(uint16_t(i + 1));
    image.Language = language;
    image.Data.assign(ico.begin() + offset, ico.begin() + offset + size);
    table.Add(image);
    directory.insert(directory.end(), ico.begin() + entry, ico.begin() + entry + 12);
    PutU16(directory, uint16_t(i + 1));
  }
  static_assert(kGroupEntry == 12 + 2, "group entry: the file entry's first 12 bytes and an id");
  ResourceItem groupItem;
  groupItem.Type = ResourceKey::Number(kResGroupIcon);
  groupItem.Name = ResourceKey::Number(group);
  groupItem.Language = language;
  groupItem.Data = directory;
  table.Add(groupItem);
  return true;
}
