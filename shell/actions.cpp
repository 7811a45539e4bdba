// What the script does around the extraction: running programs, deleting, shortcuts,
// the remembered destination and the temporary folder.
#include "shell/sfx_state.h"

#include <shellapi.h>
#include <shlobj.h>
#include <string.h>

#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "core/platform.h"
#include "fsys/textconv.h"
#include "script/script.h"

namespace {
// The shell-link object and its interfaces (kept here instead of the system's GUID library).
const GUID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const char kSavedKey[] = "Software\\Zopkit SFX";
constexpr size_t kCommandSize = 2048;  // a command of up to 1013 characters and the tail

bool NameExists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

bool IsFile(const char* name) {
  DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ExtensionIs(const char* name, const char* ext) {
  const char* dot = strrchr(NameOf(name), '.');
  return dot != nullptr && lstrcmpiA(dot, ext) == 0;
}

// Deletes a folder with its contents. The wide name, when there is one, keeps a name that
// the ANSI code page cannot spell from turning into a pattern ("?" stands for such
// characters in narrow names, and the shell expands wildcards in the names it deletes).
void DeleteTree(const char* name, const wchar* wide) {
  if (wide != nullptr && wide[0] != 0 && NtMajorVersion() != 0) {
    WCHAR list[kNameSize + 2];
    size_t len = WLen(wide);
    if (len >= kNameSize) return;
    memcpy(list, wide, (len + 1) * sizeof(WCHAR));
    list[len + 1] = 0;  // a list of one name: two terminating zeros
    SHFILEOPSTRUCTW op;
    memset(&op, 0, sizeof(op));
    op.wFunc = FO_DELETE;
    op.pFrom = list;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    SHFileOperationW(&op);
    return;
  }
  if (strpbrk(name, "*?") != nullptr) return;  // never a pattern
  char list[kNameSize + 2];
  CopyText(list, name, kNameSize);
  list[strlen(list) + 1] = 0;  // a list of one name: two terminating zeros
  SHFILEOPSTRUCTA op;
  memset(&op, 0, sizeof(op));
  op.wFunc = FO_DELETE;
  op.pFrom = list;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  SHFileOperationA(&op);
}

// The matches of a Delete mask: per match a kind byte ('D' folder, 'F' file), the narrow
// full name and the wide one, each with its terminating zero.
class MatchList {
 public:
  ~MatchList() { MemFree(data_); }
  bool Add(bool isFolder, const char* name, const wchar* wide) {
    size_t narrowLen = strlen(name) + 1, wideBytes = (WLen(wide) + 1) * sizeof(wchar);
    size_t needed = used_ + 1 + narrowLen + wideBytes;
    if (needed > capacity_) {
      size_t grown = GrownCapacity(capacity_, needed);
      char* p = static_cast<char*>(MemResize(data_, grown));
      if (p == nullptr) return false;
      data_ = p;
      capacity_ = grown;
    }
    data_[used_++] = isFolder ? 'D' : 'F';
    memcpy(data_ + used_, name, narrowLen);
    used_ += narrowLen;
    memcpy(data_ + used_, wide, wideBytes);
    used_ += wideBytes;
    return true;
  }
  // The match at pos; pos moves to the next one. False at the end.
  bool Take(size_t& pos, bool* isFolder, char* name, wchar* wide) const {
    if (pos >= used_) return false;
    *isFolder = data_[pos++] == 'D';
    size_t narrowLen = strlen(data_ + pos) + 1;
    memcpy(name, data_ + pos, narrowLen);
    pos += narrowLen;
    size_t units = 0;
    for (;; units++) {
      wchar unit;
      memcpy(&unit, data_ + pos + units * sizeof(wchar), sizeof(wchar));
      wide[units] = unit;
      if (unit == 0) break;
    }
    pos += (units + 1) * sizeof(wchar);
    return true;
  }

 private:
  char* data_ = nullptr;
  size_t used_ = 0, capacity_ = 0;
};

// One match of Delete: its attributes cleared, a folder removed with its contents, a file
// that cannot be deleted moved aside and deleted at the next restart.
void DeleteMatch(bool isFolder, const char* name, const wchar* wide) {
  SetAttributesByName(name, wide, 0);
  if (isFolder && NtMajorVersion() != 4) DeleteTree(name, wide);
  if (!PathExists(name, wide)) return;
  if (DeleteByName(name, wide)) return;
  char moved[kNameSize + 32];
  for (int n = 0; n < 100000; n++) {
    wsprintfA(moved, "%s.%d.tmp", name, n);
    if (!NameExists(moved)) break;
  }
  if (MoveFileA(name, moved) && NtMajorVersion() != 0)
    MoveFileExA(moved, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
}  // namespace

void MakeFolderPath(const char* path) {
  char part[kNameSize];
  CopyText(part, path, sizeof(part));
  for (char* p = part; *p != 0; p = NextChar(p)) {
    if ((*p == '\\' || *p == '/') && p > part && p[-1] != ':' && p[-1] != '\\') {
      char saved = *p;
      *p = 0;
      if (!NameExists(part)) CreateDirectoryA(part, nullptr);
      *p = saved;
    }
  }
  if (part[0] != 0 && !NameExists(part)) CreateDirectoryA(part, nullptr);
}

void RunProgram(char* command, bool isPresetup) {
  if (strlen(command) >= 1014) return;
  char full[kCommandSize];
  CopyText(full, command, sizeof(full));
  AppendCommandTail(full, sizeof(full), gSfx.commandTail);
  CopyText(command, full, kScriptLineSize);
  char program[kNameSize], params[kCommandSize];
  if (!SplitProgramCommand(full, program, params, sizeof(params))) return;
  char file[kNameSize];
  CopyText(file, program, sizeof(file));
  if (isPresetup && !IsFile(file)) {
    if (strlen(file) + 4 >= sizeof(file)) return;
    strcat(file, ".exe");
    if (!IsFile(file)) return;
  }
  if (IsFile(file)) {
    char path[kNameSize];
    if (GetFullPathNameA(file, sizeof(path), path, nullptr) != 0) CopyText(file, path, sizeof(file));
  }
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT |
               SEE_MASK_FLAG_NO_UI;
  info.nShow = SW_SHOWNORMAL;
  info.lpVerb = ExtensionIs(file, ".inf") ? "Install" : nullptr;
  info.lpFile = file;
  info.lpParameters = params[0] != 0 ? params : nullptr;
  if (!ShellExecuteExA(&info)) {
    // Once more as written, letting the system report why it cannot be started.
    info.fMask &= ~SEE_MASK_FLAG_NO_UI;
    info.lpFile = program;
    if (!ShellExecuteExA(&info)) return;
  }
  bool wait = gSfx.tempMode || isPresetup;
  if (wait && info.hProcess != nullptr) {
    HWND dialog = gSfx.mainWindow;
    bool hidden = dialog != nullptr && IsWindowVisible(dialog);
    if (hidden) ShowWindow(dialog, SW_HIDE);
    WaitForInputIdle(info.hProcess, 2000);
    while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);  // discarded, not dispatched
    }
    if (hidden) ShowWindow(dialog, SW_SHOWNORMAL);
  }
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  if (ExtensionIs(file, ".exe")) return;
  Sleep(isPresetup ? 200 : gSfx.tempMode ? 7000 : 1000);
}

void DeleteMatches(const char* mask) {
  char folder[kNameSize];
  if (GetCurrentDirectoryA(sizeof(folder), folder) == 0) return;
  char pattern[kNameSize * 2];
  CopyText(pattern, folder, sizeof(pattern));
  if (*LastCharOf(pattern) != '\\') strcat(pattern, "\\");
  if (strlen(pattern) + strlen(mask) >= kNameSize) return;
  strcat(pattern, mask);
  // A wildcard mask in the root of a drive or share is refused as a whole, before anything
  // is deleted: stopping only at the first folder met would leave the files listed before
  // it deleted, in an order the file system chooses.
  if (IsRootFolder(folder) && strpbrk(mask, "*?") != nullptr) return;
  // Delete acts on the destination's contents only: a mask that climbs out of it (or names
  // another drive) deletes nothing.
  if (DeleteMaskLeavesFolder(mask)) return;

  // The matches are collected first, so that files moved aside below are not met again.
  // The finder gives full names: a mask such as sub\*.old names entries of sub.
  MatchList matches;
  FileFinder finder;
  finder.SetMask(pattern);
  FoundFile found;
  while (finder.Next(found)) {
    if (!matches.Add(found.IsDirectory, found.Name, found.WideName)) break;
  }
  bool isFolder;
  char name[kNameSize];
  wchar wide[kNameSize];
  for (size_t pos = 0; matches.Take(pos, &isFolder, name, wide);) DeleteMatch(isFolder, name, wide);
}

bool CreateShortcut(const char* target, const char* linkFile, const char* description,
                    const char* arguments, const char* icon) {
  OleInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA,
                              reinterpret_cast<void**>(&link)))) {
    OleUninitialize();
    return false;
  }
  link->SetPath(target);
  link->SetDescription(description != nullptr ? description : "");
  if (icon != nullptr) link->SetIconLocation(icon, 0);
  if (arguments != nullptr) link->SetArguments(arguments);
  char folder[kNameSize];
  CopyText(folder, target, sizeof(folder));
  char* name = NameOf(folder);
  if (name > folder) {
    // Keep the backslash of a drive's root ("C:\app.exe" works in "C:\").
    if (name - folder == 3 && folder[1] == ':')
      *name = 0;
    else
      name[-1] = 0;
  } else {
    folder[0] = 0;
  }
  if (folder[0] != 0) link->SetWorkingDirectory(folder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wide[MAX_PATH + 1];
    int n = MultiByteToWideChar(CP_ACP, 0, linkFile, -1, wide, MAX_PATH);
    if (n > 0) {
      wide[MAX_PATH] = 0;
      saved = SUCCEEDED(file->Save(wide, TRUE));
    }
    file->Release();
  }
  link->Release();
  OleUninitialize();
  return saved;
}

void GetSpecialFolderPath(int kind, char* path) {
  path[0] = 0;
  LPITEMIDLIST pidl = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, kind, &pidl) != S_OK || pidl == nullptr) return;
  if (!SHGetPathFromIDListA(pidl, path)) path[0] = 0;
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator != nullptr) {
    allocator->Free(pidl);
    allocator->Release();
  }
}

IMalloc* ShellAllocator() {
  IMalloc* allocator = nullptr;
  return SHGetMalloc(&allocator) == S_OK ? allocator : nullptr;
}

void SaveDestination(const char* folder) {
  if (!gSfx.savePath || gSfx.scriptPath[0] == 0) return;
  char valueName[kNameSize];
  DestinationValueName(gSfx.scriptPath, valueName, sizeof(valueName));
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                 static_cast<DWORD>(strlen(folder) + 1));
  RegCloseKey(key);
}

void LoadSavedDestination(char* folder) {
  if (!gSfx.savePath) return;
  char valueName[kNameSize];
  DestinationValueName(folder, valueName, sizeof(valueName));
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return;
  char stored[kNameSize + 1];
  DWORD size = kNameSize, type = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    stored[size < kNameSize ? size : kNameSize - 1] = 0;
    CopyText(folder, stored, kNameSize);
  }
  RegCloseKey(key);
}

void RemoveTempFolder() {
  char folder[kNameSize];
  if (GetCurrentDirectoryA(sizeof(folder), folder) == 0) return;
  if (gSfx.tempDeclined) return;
  char* last = folder + strlen(folder);
  while (last > folder && (last[-1] == '\\' || last[-1] == '/')) *--last = 0;
  const char* name = NameOf(folder);
  if (CompareNoCaseN(name, "ZopSFX", 6) != 0) return;
  SetCurrentDirectoryA("..");
  // A program that has just ended may still hold the folder for a moment (its current
  // folder): try again briefly before leaving the folder behind.
  for (int attempt = 0; attempt < 20; attempt++) {
    DeleteTree(folder, nullptr);
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
}
