// ApplyInstallerResources: reads the module's resources, replaces icon, version information
// and manifest level as asked, and writes the module back with the new resource section.
#include "installer/pe_installer.h"

#include <string.h>

#include <algorithm>

#include "installer/pe_image.h"

namespace {

constexpr uint16_t kVersionId = 1;
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr char kInvoker[] = "level=\"asInvoker\"";
constexpr char kAdministrator[] = "level=\"requireAdministrator\"";

// The position of `text` in `data`, or data.end().
Bytes::iterator FindText(Bytes& data, const char* text) {
  return std::search(data.begin(), data.end(), text, text + strlen(text));
}

bool SetVersionResource(ResourceTable& table, const InstallerResources& resources, std::string& error) {
  ResourceItem item;
  item.Type = ResourceKey::Number(kResVersion);
  item.Name = ResourceKey::Number(kVersionId);
  item.Language = kLanguageUsEnglish;
  if (!BuildVersionInfo(resources.Version, item.Data, error)) return false;
  table.RemoveType(kResVersion);
  table.Add(item);
  return true;
}

}  // namespace

bool SetManifestLevel(Bytes& manifest, bool admin) {
  const char* wanted = admin ? kAdministrator : kInvoker;
  for (const char* level : {kInvoker, kAdministrator}) {
    auto at = FindText(manifest, level);
    if (at == manifest.end()) continue;
    size_t offset = size_t(at - manifest.begin());
    manifest.erase(at, at + strlen(level));
    manifest.insert(manifest.begin() + offset, wanted, wanted + strlen(wanted));
    return true;
  }
  return false;
}

bool ApplyInstallerResources(Bytes& module, const InstallerResources& resources, std::string& error) {
  PeImage image;
  if (!image.Parse(module) || !image.CheckResourceLayout()) {
    error = "the module's layout does not allow new resources: " + image.Error();
    return false;
  }
  ResourceTable table;
  if (!table.Parse(image.ResourceBytes(), image.ResourceAddress())) {
    error = "the module's resources cannot be read: " + table.Error();
    return false;
  }
  if (!resources.Icon.empty() && !SetIconResources(table, resources.Icon, kModuleIconGroup, error))
    return false;
  if (!resources.Version.empty() && !SetVersionResource(table, resources, error)) return false;
  // Without --admin a manifest that names a level gets asInvoker; one that names none is
  // left alone then, but cannot ask for elevation.
  ResourceItem* manifest = table.Find(kResManifest);
  bool levelSet = manifest != nullptr && SetManifestLevel(manifest->Data, resources.Admin);
  if (!levelSet && resources.Admin) {
    error = "the module's manifest names no execution level";
    return false;
  }
  module = image.WithResources(table.Build(image.ResourceAddress()));
  return true;
}
