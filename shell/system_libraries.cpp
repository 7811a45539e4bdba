// System libraries, loaded from the system folder only. The module's import table names
// only KERNEL32 and the C runtime; every other system library is loaded through
// LoadSystemLibrary, by the binding of the module's system functions
// (system_functions.cpp) and by the views that load their controls. A library planted next
// to the installer (the Downloads folder, say) is thus never loaded, neither for the
// module's own calls nor for the libraries that system libraries pull in.
#include "shell/sfx_state.h"

#include <string.h>

#include "fsys/textconv.h"

namespace {
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// 1: the system searches only the system folder for every load of the process.
// 2: the system cannot restrict the search that way; libraries go by their full path.
int gSearch = 0;

// comctl32 is named by the manifest (version 6 of the common controls), so a load by its
// name alone is redirected to the side-by-side copy before any folder is searched. A load
// by full path would bypass that and bring the old controls.
bool RedirectedByManifest(const char* name) { return lstrcmpiA(name, "comctl32.dll") == 0; }

// Libraries that system libraries load later by their name alone, some of them through
// loads that do not keep to the restricted search (the drawing library of the themed
// controls, for one; and on systems without the restriction every such load searches the
// program's folder first). Loaded here from the system folder, they are already in the
// process when asked for. A library the system does not have is passed over.
const char* const kPreloaded[] = {
    "uxtheme.dll", "msimg32.dll", "dwmapi.dll",  "version.dll", "userenv.dll",  "setupapi.dll",
    "propsys.dll", "cryptbase.dll", "oleacc.dll", "clbcatq.dll", "apphelp.dll",
};
}  // namespace

void RestrictLibrarySearch() {
  if (gSearch != 0) return;
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  typedef BOOL(WINAPI * SetDirsFn)(DWORD);
  SetDirsFn setDirs = nullptr;
  typedef BOOL(WINAPI * SetDirFn)(const char*);
  SetDirFn setDir = nullptr;
  if (kernel != nullptr) {
    setDirs = reinterpret_cast<SetDirsFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    setDir = reinterpret_cast<SetDirFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  }
  if (setDirs != nullptr && setDirs(kSearchSystem32)) {
    gSearch = 1;
  } else {
    // Older systems: the current folder leaves the search, and LoadSystemLibrary names
    // every library by its full path.
    if (setDir != nullptr) setDir("");
    gSearch = 2;
  }
  for (const char* name : kPreloaded) LoadSystemLibrary(name);
}

HMODULE LoadSystemLibrary(const char* name) {
  RestrictLibrarySearch();
  if (RedirectedByManifest(name)) return LoadLibraryA(name);
  if (gSearch == 1) return LoadLibraryExA(name, nullptr, kSearchSystem32);
  char path[MAX_PATH + 32];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || strlen(name) >= 32) return nullptr;
  if (path[n - 1] != '\\') path[n++] = '\\';
  CopyText(path + n, name, sizeof(path) - n);
  return LoadLibraryA(path);
}
