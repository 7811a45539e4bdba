// The installer's own resources, set on the copy of the module that zop sfx writes: its
// icon (from a .ico file), its version information and the execution level its manifest
// asks for.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "installer/pe_resources.h"

struct InstallerResources {
  Bytes Icon;  // the contents of a .ico file; empty keeps the module's icon
  std::vector<std::pair<std::string, std::string>> Version;  // key, value (UTF-8)
  bool Admin = false;  // the manifest asks for requireAdministrator instead of asInvoker

  bool Empty() const { return Icon.empty() && Version.empty() && !Admin; }
};

// The icon group the module shows (in its dialogs and as the file's icon).
constexpr uint16_t kModuleIconGroup = 100;

// The version keys accepted (the names Windows shows in a file's properties).
bool IsVersionKey(const std::string& key);

// Rewrites the resources of `module` (a copy of our module) as `resources` asks. False with
// `error` set when the module's layout does not allow it or an input is invalid; the
// module is then unchanged.
bool ApplyInstallerResources(Bytes& module, const InstallerResources& resources, std::string& error);

// The parts, for tests and reuse.
// Replaces every icon and icon group of `table` by the images of `ico` as group `group`.
bool SetIconResources(ResourceTable& table, const Bytes& ico, uint16_t group, std::string& error);
// A VS_VERSIONINFO block (U.S. English, Unicode strings) with the given strings; the
// numeric file and product versions come from FileVersion and ProductVersion ("1.2.3.4").
bool BuildVersionInfo(const std::vector<std::pair<std::string, std::string>>& strings, Bytes& out,
                      std::string& error);
// Sets the requested execution level in manifest text: requireAdministrator (admin) or
// asInvoker in place of the level it names; false when it names neither.
bool SetManifestLevel(Bytes& manifest, bool admin);
