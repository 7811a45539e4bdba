// File-system operations by name on posix: searches with opendir/readdir and the system's
// own mask matching, folders, attributes mapped to mode bits, deletion, times.
// Every "\" in a name is a folder separator on disk; there are no 8.3 short names.
#include "fsys/filesys.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fault_point.h"
#include "fsys/filetime.h"
#include "fsys/pathname.h"
#include "fsys/posix/native_name.h"
#include "fsys/textconv.h"
#include "fsys/wildcard.h"

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// lstat, and for a symbolic link the target's data when the target exists (a dangling
// link still counts as an existing name).
bool StatName(const char* path, struct stat* st) {
  if (lstat(path, st) != 0) return false;
  if (S_ISLNK(st->st_mode)) {
    struct stat target;
    if (stat(path, &target) == 0) *st = target;
  }
  return true;
}

// Folders report 0x10, everything else 0x20; no write bit at all means read-only. A folder
// is never reported read-only: its write bits decide whether files can be made inside.
uint32 AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  uint32 attributes = kAttrArchive;
  if ((st.st_mode & kWriteBits) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

// Length of the folder part of a mask or path: up to and including its last separator.
size_t FolderPartLength(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i] != 0; i++) {
    if (path[i] == '\\' || path[i] == '/') length = i + 1;
  }
  return length;
}

// Fills found for the file at path (the system's name), shown under name.
bool FillFound(const char* path, const char* name, FoundFile& found) {
  struct stat st;
  if (!StatName(path, &st)) return false;
  CopyText(found.Name, name, kNameSize);
  found.WideName[0] = 0;
  if (!IsPlainAscii(found.Name) && !AnsiToWide(found.Name, found.WideName, kNameSize))
    found.WideName[0] = 0;
  found.Size = S_ISREG(st.st_mode) ? static_cast<uint64>(st.st_size) : 0;
  found.Attributes = AttributesOf(st);
  found.IsDirectory = (found.Attributes & kAttrDirectory) != 0;
  found.WriteSys = TimespecToFileTime(st.st_mtim);
  found.AccessSys = TimespecToFileTime(st.st_atim);
  // No creation time is kept here; the modification time stands in for it.
  found.CreateSys = found.WriteSys;
  found.ModTime = ToTimeRecord(found.WriteSys);
  found.CreateTime = ToTimeRecord(found.CreateSys);
  found.AccessTime = ToTimeRecord(found.AccessSys);
  found.DosTime = ToDosTime(found.ModTime);
  found.ShortName[0] = 0;
  return true;
}

DIR* AsDir(intptr_t search) { return reinterpret_cast<DIR*>(search); }

}  // namespace

FileFinder::FileFinder() : firstCall_(true), search_(-1) {
  mask_[0] = 0;
  wideMask_[0] = 0;
}

FileFinder::~FileFinder() {
  if (search_ != -1) closedir(AsDir(search_));
}

void FileFinder::SetMask(const char* mask) {
  CopyText(mask_, mask, kNameSize);
  if (!AnsiToWide(mask_, wideMask_, kNameSize)) wideMask_[0] = 0;
  firstCall_ = true;
}

bool FileFinder::Next(FoundFile& found) {
  if (mask_[0] == 0) return false;
  size_t folderLength = FolderPartLength(mask_);
  if (firstCall_) {
    firstCall_ = false;
    if (search_ != -1) closedir(AsDir(search_));
    search_ = -1;
    char folder[kNameSize];
    if (folderLength == 0) {
      CopyText(folder, ".", sizeof folder);
    } else {
      memcpy(folder, mask_, folderLength);
      folder[folderLength] = 0;
      if (!NativeName(folder, nullptr, folder)) return false;
    }
    DIR* dir = opendir(folder);
    if (dir == nullptr) return false;
    search_ = reinterpret_cast<intptr_t>(dir);
  }
  if (search_ == -1) return false;
  const char* pattern = mask_ + folderLength;
  for (;;) {
    struct dirent* entry = readdir(AsDir(search_));
    if (entry == nullptr) {
      closedir(AsDir(search_));
      search_ = -1;
      return false;
    }
    const char* entryName = entry->d_name;
    if (strcmp(entryName, ".") == 0 || strcmp(entryName, "..") == 0) continue;
    if (!WildMatch(pattern, entryName)) continue;
    size_t nameLength = strlen(entryName);
    if (folderLength + nameLength >= kNameSize) continue;  // does not fit a name buffer
    char name[kNameSize];
    memcpy(name, mask_, folderLength);
    memcpy(name + folderLength, entryName, nameLength + 1);
    char path[kNameSize];
    if (!NativeName(name, nullptr, path)) continue;
    if (FillFound(path, name, found)) return true;  // else it vanished meanwhile
  }
}

bool FindOne(const char* name, const wchar* wideName, FoundFile& found) {
  if (HasWildcards(name, wideName)) return false;
  char path[kNameSize];
  if (!NativeName(name, wideName, path)) return false;
  char shown[kNameSize];
  if (name != nullptr && name[0] != 0)
    CopyText(shown, name, sizeof shown);
  else if (!WideToAnsi(wideName, shown, sizeof shown))
    return false;
  return FillFound(path, shown, found);
}

int MakeDir(const char* name, const wchar* wideName, uint32 attributes) {
  char path[kNameSize];
  if (!NativeName(name, wideName, path)) return kMakeDirFailed;
  if (FaultHere(FaultKind::MakeFolder, path)) return kMakeDirFailed;
  if (mkdir(path, 0777) == 0) {
    SetAttributesByName(path, nullptr, attributes);
    return kMakeDirDone;
  }
  return errno == ENOENT || errno == ENOTDIR ? kMakeDirPathNotFound : kMakeDirFailed;
}

// Both "\" and the native "/" separate folders here, so absolute paths work as given.
void MakePath(const char* path, const wchar* wideName, bool skipLast) {
  char native[kNameSize];
  if (!NativeName(path, wideName, native)) return;
  size_t length = strlen(native);
  for (size_t i = 1; i < length && i < kNameSize; i++) {
    if (native[i] != '/') continue;
    native[i] = 0;
    MakeDir(native, nullptr, 0);  // folders that exist already fail harmlessly
    native[i] = '/';
  }
  if (!skipLast && native[length - 1] != '/') MakeDir(native, nullptr, 0);
}

bool PathExists(const char* name, const wchar* wideName) {
  return GetAttributes(name, wideName) != kInvalidAttributes;
}

uint32 GetAttributes(const char* name, const wchar* wideName) {
  char path[kNameSize];
  struct stat st;
  if (!NativeName(name, wideName, path) || !StatName(path, &st)) return kInvalidAttributes;
  return AttributesOf(st);
}

// Only the read-only bit has a counterpart: it takes away every write bit of a file, and
// its absence gives the owner write access back. Folders keep their mode.
bool SetAttributesByName(const char* name, const wchar* wideName, uint32 attributes) {
  char path[kNameSize];
  struct stat st;
  if (!NativeName(name, wideName, path) || stat(path, &st) != 0) return false;
  if (FaultHere(FaultKind::SetMeta, path)) return false;
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= ~kWriteBits;
  else if ((mode & kWriteBits) == 0)
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return true;
  return chmod(path, mode) == 0;
}

bool DeleteByName(const char* name, const wchar* wideName) {
  char path[kNameSize];
  return NativeName(name, wideName, path) && !FaultHere(FaultKind::Rename, path) && unlink(path) == 0;
}

// Like the Windows move: an existing target is never replaced.
bool RenameByName(const char* from, const char* to) {
  char source[kNameSize], target[kNameSize];
  if (!NativeName(from, nullptr, source) || !NativeName(to, nullptr, target)) return false;
  if (FaultHere(FaultKind::Rename, target)) return false;
  struct stat st;
  if (lstat(target, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(source, target) == 0;
}

bool SetCurrentFolder(const char* name) {
  char path[kNameSize];
  return NativeName(name, nullptr, path) && chdir(path) == 0;
}

bool GetCurrentFolder(char* out, size_t size) {
  if (size == 0) return false;
  if (getcwd(out, size) != nullptr) return true;
  out[0] = 0;
  return false;
}

// Windows sets times by name only on NT-family systems, and NtMajorVersion() is 0 here.
// The host still needs it: extracted folders get their stored times through this call.
// So it always works here. The owner may set times on a read-only file, so the read-only
// state never has to be lifted; a symbolic link is not followed.
void SetTimesByName(const char* name, const TimeRecord* modified, const TimeRecord* created,
                    const TimeRecord* accessed) {
  bool haveMod = modified != nullptr && modified->IsSet();
  bool haveAccess = accessed != nullptr && accessed->IsSet();
  if (!haveMod && !haveAccess) return;  // no creation time to set here
  char path[kNameSize];
  if (!NativeName(name, nullptr, path) || FaultHere(FaultKind::SetMeta, path)) return;
  struct timespec times[2];
  times[0] = haveAccess ? FileTimeToTimespec(ToSystemTime(*accessed)) : OmitTimespec();
  times[1] = haveMod ? FileTimeToTimespec(ToSystemTime(*modified)) : OmitTimespec();
  utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);
}
