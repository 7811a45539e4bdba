// TempDir and whole-file helpers (posix and Windows).
#include "tests/support/temp_dir.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
// The separator operator/ puts between the folder and the relative part, and the character each
// '/' in that part is rewritten to.
static const char kSep = '\\';
#else
#include <dirent.h>
#include <unistd.h>
static const char kSep = '/';
#endif

// Names are built from the temp folder, the process id and a counter, and tried until
// CreateDirectoryA succeeds, so a name already taken just moves on to the next count.
TempDir::TempDir() {
#ifdef _WIN32
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  static unsigned counter = 0;
  for (;;) {
    char name[MAX_PATH + 64];
    snprintf(name, sizeof(name), "%szoptest_%lu_%u", base, GetCurrentProcessId(), counter++);
    if (CreateDirectoryA(name, nullptr)) {
      path_ = name;
      break;
    }
  }
#else
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place,
  // which is why the pattern is a writable std::string.
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zoptest_XXXXXX";
  char* made = mkdtemp(&pattern[0]);
  path_ = made ? made : "/tmp";
#endif
}

// The folder and everything in it go away when the TempDir goes out of scope.
TempDir::~TempDir() { RemoveTree(path_); }

// Example on Windows: with path_ C:\T\zoptest_1_0, "a/b.txt" becomes C:\T\zoptest_1_0\a\b.txt.
std::string TempDir::operator/(const std::string& relative) const {
  std::string r = relative;
  for (char& c : r)
    if (c == '/') c = kSep;
  return path_ + kSep + r;
}

// True only when every byte was written and fclose succeeded, since buffered data can still fail
// to reach the file at close.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// bytes is cleared only after the file opens, so a failed open leaves it unchanged; reading goes
// in 64 KiB pieces.
bool ReadFileBytes(const std::string& path, std::string& bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.append(buf, n);
  fclose(f);
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void RemoveTree(const std::string& path) {
#ifdef _WIN32
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..")) continue;
      std::string child = path + "\\" + fd.cFileName;
      // A read-only child would refuse deletion, so its attributes are reset first; folders are
      // emptied by recursion before the parent's RemoveDirectoryA.
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        DeleteFileA(child.c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryA(path.c_str());
#else
  struct stat st;
  // lstat does not follow symbolic links, so a link is unlinked instead of its target being
  // removed; a path that does not exist returns quietly.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Owner read, write and search rights let a folder that was left locked be listed and emptied.
    chmod(path.c_str(), 0700);
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        RemoveTree(path + "/" + e->d_name);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
#endif
}
