// File-system operations by name on Windows: searches, folders, attributes, deletion, times.
// Wide calls on NT-family systems when a wide name is given and not empty.
#include "fsys/filesys.h"

#include <string.h>

#include "core/fault_point.h"
#include "fsys/filetime.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "fsys/win32/wide_rule.h"

namespace {

// Size, attributes and times of a search result; the names are filled by the caller.
template <typename FindData>
void FillDetails(const FindData& data, FoundFile& found) {
  // The size is joined from two 32-bit halves. High 1 and low 0 give 4 GiB.
  found.Size = static_cast<uint64>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  found.Attributes = data.dwFileAttributes;
  found.IsDirectory = (data.dwFileAttributes & kAttrDirectory) != 0;
  found.CreateSys = FromFiletime(data.ftCreationTime);
  found.AccessSys = FromFiletime(data.ftLastAccessTime);
  found.WriteSys = FromFiletime(data.ftLastWriteTime);
  // The three broken-down times and the DOS time are all derived from the system times just
  // stored. The DOS time comes from the write time.
  found.ModTime = ToTimeRecord(found.WriteSys);
  found.CreateTime = ToTimeRecord(found.CreateSys);
  found.AccessTime = ToTimeRecord(found.AccessSys);
  found.DosTime = ToDosTime(found.ModTime);
  // An all-ASCII name leaves WideName empty. Later calls given this entry then take the narrow
  // path, as the wide rule needs a wide name that is not empty.
  if (IsPlainAscii(found.WideName)) found.WideName[0] = 0;
}

// Puts a found name after the folder part of the searched name. False when it does not fit.
bool JoinWide(const wchar* searched, const wchar* foundName, wchar* out) {
  // out first gets the searched mask's folder part, and the found name goes after it. The check
  // keeps folder, name and terminator within kNameSize units.
  FolderPartOf(searched, out);
  size_t folder = WLen(out), name = WLen(foundName);
  if (folder + name >= kNameSize) return false;
  WCopy(out + folder, foundName);
  return true;
}

bool JoinNarrow(const char* searched, const char* foundName, char* out) {
  FolderPartOf(searched, out);
  size_t folder = strlen(out), name = strlen(foundName);
  if (folder + name >= kNameSize) return false;
  memcpy(out + folder, foundName, name + 1);
  return true;
}

bool IsDotEntry(const char* name) {
  // True only for "." and ".."; ".x" and "..." are real names.
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

bool IsDotEntry(const wchar* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// One search step: starts a search when *search is invalid, else continues it. Skips "."
// and ".." and names too long for the buffers. When no entry is left the search is closed.
bool SearchStep(const char* name, const wchar* wideName, HANDLE* search, FoundFile& found) {
  if (UseWide(wideName)) {
    WIN32_FIND_DATAW data;
    for (;;) {
      // The first step opens the search and reads its first entry. If FindFirstFileW fails,
      // *search stays invalid and there is nothing to close.
      if (*search == INVALID_HANDLE_VALUE) {
        *search = FindFirstFileW(Sys(wideName), &data);
        if (*search == INVALID_HANDLE_VALUE) return false;
      } else if (!FindNextFileW(*search, &data)) {
        FindClose(*search);
        *search = INVALID_HANDLE_VALUE;
        return false;
      }
      const wchar* foundName = reinterpret_cast<const wchar*>(data.cFileName);
      // Skipped entries go on to the next one with the same open handle.
      if (IsDotEntry(foundName)) continue;
      // A joined name too long for the buffer is skipped rather than cut short.
      if (!JoinWide(wideName, foundName, found.WideName)) continue;
      // If conversion fails, Name is left empty rather than holding a partial name. The same holds
      // for ShortName below.
      if (!WideToAnsi(found.WideName, found.Name, kNameSize)) found.Name[0] = 0;
      if (!WideToAnsi(reinterpret_cast<const wchar*>(data.cAlternateFileName), found.ShortName,
                      sizeof found.ShortName))
        found.ShortName[0] = 0;
      FillDetails(data, found);
      return true;
    }
  }
  // This narrow search is reached when the wide rule refuses the wide name, for example when that
  // name is null or empty.
  WIN32_FIND_DATAA data;
  for (;;) {
    if (*search == INVALID_HANDLE_VALUE) {
      *search = FindFirstFileA(name, &data);
      if (*search == INVALID_HANDLE_VALUE) return false;
    } else if (!FindNextFileA(*search, &data)) {
      FindClose(*search);
      *search = INVALID_HANDLE_VALUE;
      return false;
    }
    if (IsDotEntry(data.cFileName)) continue;
    if (!JoinNarrow(name, data.cFileName, found.Name)) continue;
    // WideName is derived from the narrow name here, and FillDetails may clear it again for an
    // all-ASCII name.
    if (!AnsiToWide(found.Name, found.WideName, kNameSize)) found.WideName[0] = 0;
    CopyText(found.ShortName, data.cAlternateFileName, sizeof found.ShortName);
    FillDetails(data, found);
    return true;
  }
}

}  // namespace

// search_ holds the search handle as an integer; -1 marks that no search is open.
FileFinder::FileFinder() : firstCall_(true), search_(-1) {
  mask_[0] = 0;
  wideMask_[0] = 0;
}

FileFinder::~FileFinder() {
  if (search_ != -1) FindClose(AsHandle(search_));
}

void FileFinder::SetMask(const char* mask) {
  CopyText(mask_, mask, kNameSize);
  if (!AnsiToWide(mask_, wideMask_, kNameSize)) wideMask_[0] = 0;
  // The new mask takes effect at the next call to Next, which closes any search still open.
  firstCall_ = true;
}

bool FileFinder::Next(FoundFile& found) {
  // With an empty mask Next finds nothing and opens no search.
  if (mask_[0] == 0) return false;
  if (firstCall_) {
    firstCall_ = false;
    if (search_ != -1) FindClose(AsHandle(search_));
    search_ = -1;
  } else if (search_ == -1) {
    return false;  // the search has ended
  }
  HANDLE search = AsHandle(search_);
  bool ok = SearchStep(mask_, wideMask_, &search, found);
  // INVALID_HANDLE_VALUE converts to -1, so a search closed by SearchStep reads as ended here.
  search_ = reinterpret_cast<intptr_t>(search);
  return ok;
}

bool FindOne(const char* name, const wchar* wideName, FoundFile& found) {
  // Only a name without wildcards is looked up, and only its first entry is read.
  if (HasWildcards(name, wideName)) return false;
  char narrow[kNameSize];
  if (name == nullptr) {
    // The narrow branch of SearchStep needs a narrow name, so one is made from the wide name when
    // only that is given.
    if (wideName == nullptr || !WideToAnsi(wideName, narrow, kNameSize)) return false;
    name = narrow;
  }
  HANDLE search = INVALID_HANDLE_VALUE;
  bool ok = SearchStep(name, wideName, &search, found);
  // A successful step leaves the search open, so it is closed here. After a failure SearchStep has
  // already closed it or never opened it.
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  return ok;
}

int MakeDir(const char* name, const wchar* wideName, uint32 attributes) {
  // When FaultHere reports a fault, the call fails without touching the disk.
  if (FaultHere(FaultKind::MakeFolder, name)) return kMakeDirFailed;
  bool wide = UseWide(wideName);
  BOOL ok = wide ? CreateDirectoryW(Sys(wideName), nullptr) : CreateDirectoryA(name, nullptr);
  if (ok) {
    // Attributes are applied after creation. Their result is not checked and does not change
    // kMakeDirDone.
    SetAttributesByName(name, wideName, attributes);
    return kMakeDirDone;
  }
  DWORD error = GetLastError();
  // A missing parent is told apart from other failures; a folder that already exists gives
  // kMakeDirFailed.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kMakeDirPathNotFound
                                                                        : kMakeDirFailed;
}

// Only "\" separates folders here. The path scanned is the one the calls will use: the
// wide one under the wide rule, else the narrow one (stepping over double-byte characters).
void MakePath(const char* path, const wchar* wideName, bool skipLast) {
  if (UseWide(wideName)) {
    wchar wide[kNameSize];
    char narrow[kNameSize];
    // The copy is cut to kNameSize - 1 units.
    WCopyN(wide, wideName, kNameSize - 1);
    size_t length = WLen(wide);
    // Starting at 1 skips a leading "\". Each prefix before a "\" is made in turn, parents first:
    // "a\b\c" makes "a", then "a\b", then "a\b\c" unless skipLast is set.
    for (size_t i = 1; i < length; i++) {
      if (wide[i] != '\\') continue;
      wide[i] = 0;
      if (!WideToAnsi(wide, narrow, kNameSize)) narrow[0] = 0;
      MakeDir(narrow, wide, 0);  // existing folders and a drive fail harmlessly
      wide[i] = '\\';
    }
    // The whole path is made last, unless skipLast is set or the path ends in "\".
    if (!skipLast && length > 0 && wide[length - 1] != '\\') {
      if (!WideToAnsi(wide, narrow, kNameSize)) narrow[0] = 0;
      MakeDir(narrow, wide, 0);
    }
    return;
  }
  if (path == nullptr) return;
  char narrow[kNameSize];
  CopyText(narrow, path, kNameSize);
  size_t length = strlen(narrow);
  bool lastWasSeparator = false;
  for (size_t i = 0; i < length; i++) {
    // The flag is reset at each step, so it stays true only when the last byte is a separator.
    lastWasSeparator = false;
    // The trail byte of a double-byte pair is stepped over, so a trail byte with the value of "\"
    // is not taken for a separator.
    if (IsLeadByte(static_cast<uint8>(narrow[i])) && narrow[i + 1] != 0) {
      i++;
      continue;
    }
    if (narrow[i] != '\\') continue;
    lastWasSeparator = true;
    if (i == 0) continue;
    narrow[i] = 0;
    MakeDir(narrow, nullptr, 0);
    narrow[i] = '\\';
  }
  if (!skipLast && length > 0 && !lastWasSeparator) MakeDir(narrow, nullptr, 0);
}

bool PathExists(const char* name, const wchar* wideName) {
  return GetAttributes(name, wideName) != kInvalidAttributes;
}

// A null narrow name with no usable wide name gives kInvalidAttributes, which PathExists reads as
// absent.
uint32 GetAttributes(const char* name, const wchar* wideName) {
  if (UseWide(wideName)) return GetFileAttributesW(Sys(wideName));
  return name != nullptr ? GetFileAttributesA(name) : kInvalidAttributes;
}

bool SetAttributesByName(const char* name, const wchar* wideName, uint32 attributes) {
  if (FaultHere(FaultKind::SetMeta, name)) return false;
  if (UseWide(wideName)) return SetFileAttributesW(Sys(wideName), attributes) != 0;
  return name != nullptr && SetFileAttributesA(name, attributes) != 0;
}

bool DeleteByName(const char* name, const wchar* wideName) {
  if (FaultHere(FaultKind::Rename, name)) return false;
  if (UseWide(wideName)) return DeleteFileW(Sys(wideName)) != 0;
  return name != nullptr && DeleteFileA(name) != 0;
}

bool RenameByName(const char* from, const char* to) {
  // Narrow names only. The fault check is on the target name.
  return !FaultHere(FaultKind::Rename, to) && MoveFileA(from, to) != 0;
}

bool SetCurrentFolder(const char* name) { return SetCurrentDirectoryA(name) != 0; }

bool GetCurrentFolder(char* out, size_t size) {
  if (size == 0) return false;
  DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), out);
  // GetCurrentDirectoryA returns the size it needs when out is too small, and otherwise the length
  // without the terminator. So length >= size means the folder did not fit.
  if (length == 0 || length >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

// NT-family systems only. A read-only file loses its read-only bit for the moment of the
// change; it gets its attributes back whether or not the file could be opened.
void SetTimesByName(const char* name, const TimeRecord* modified, const TimeRecord* created,
                    const TimeRecord* accessed) {
  // Nothing happens when NtMajorVersion reports 0.
  if (NtMajorVersion() == 0 || FaultHere(FaultKind::SetMeta, name)) return;
  bool haveMod = modified != nullptr && modified->IsSet();
  bool haveCreate = created != nullptr && created->IsSet();
  bool haveAccess = accessed != nullptr && accessed->IsSet();
  // Absent times are passed as null below, so SetFileTime leaves them as they are.
  FILETIME m = {}, c = {}, a = {};
  if (haveMod) m = ToFiletime(ToSystemTime(*modified));
  if (haveCreate) c = ToFiletime(ToSystemTime(*created));
  if (haveAccess) a = ToFiletime(ToSystemTime(*accessed));
  DWORD attributes = GetFileAttributesA(name);
  bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  // Clearing the attributes lets the GENERIC_WRITE open below succeed on a read-only file.
  if (readOnly) SetFileAttributesA(name, 0);
  HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    SetFileTime(handle, haveCreate ? &c : nullptr, haveAccess ? &a : nullptr, haveMod ? &m : nullptr);
    CloseHandle(handle);
  }
  // The saved attributes are put back even when the open failed.
  if (readOnly) SetFileAttributesA(name, attributes);
}
