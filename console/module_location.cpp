// FindModule: the default module of zop sfx, looked up relative to zop's own file.
#include "console/module_location.h"

#include "fsys/host_files.h"

namespace {

// The folder is the program path up to its last '/'; it is "." when the path is unknown or has no
// slash.
std::string OwnFolder() {
  std::string path;
  if (!OwnProgramPath(path)) return ".";
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  PathInfo info;
  return ReadPathInfo(path, true, info) && info.kind == PathInfo::File;
}

}  // namespace

ModuleLocation FindModule(bool win64) {
  std::string folder = OwnFolder();
  const char* name = win64 ? "zopsfx64.exe" : "zopsfx32.exe";
  // The candidates are tried in order, and the first that is a regular file wins. Its path is
  // resolved by RealPath when possible, else kept as built.
  const ModuleLocation candidates[] = {
      {folder + "/" + name, "next to zop", true},
      {folder + "/../share/zopkit/" + name, "installed", true},
      {folder + (win64 ? "/../win64/zopsfx.exe" : "/../win32/zopsfx.exe"), "build tree", true},
  };
  for (const ModuleLocation& c : candidates) {
    if (!IsRegularFile(c.Path)) continue;
    ModuleLocation found = c;
    std::string resolved;
    if (RealPath(c.Path, resolved)) found.Path = resolved;
    return found;
  }
  // When no candidate exists, the first candidate's path is returned with Found false.
  return {candidates[0].Path, "not found", false};
}
