// FindModule: the default module of zop sfx, looked up relative to zop's own file.
#include "console/module_location.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string OwnFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  *slash = 0;
  return path;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ModuleLocation FindModule(bool win64) {
  std::string folder = OwnFolder();
  const char* name = win64 ? "zopsfx64.exe" : "zopsfx32.exe";
  const ModuleLocation candidates[] = {
      {folder + "/" + name, "next to zop", true},
      {folder + "/../share/zopkit/" + name, "installed", true},
      {folder + (win64 ? "/../win64/zopsfx.exe" : "/../win32/zopsfx.exe"), "build tree", true},
  };
  for (const ModuleLocation& c : candidates) {
    if (!IsRegularFile(c.Path)) continue;
    ModuleLocation found = c;
    char resolved[PATH_MAX];
    if (realpath(c.Path.c_str(), resolved) != nullptr) found.Path = resolved;
    return found;
  }
  return {candidates[0].Path, "not found", false};
}
