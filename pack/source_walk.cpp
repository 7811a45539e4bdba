// SourceWalk: the paths to the entries to store (pack/source_walk.h).
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "pack/source_walk.h"

#include "core/error_state.h"
#include "pack/unicode_name.h"

bool SourceWalk::IsExcluded(const struct stat& st) const {
  for (const auto& id : excluded_)
    if (id.first == st.st_dev && id.second == st.st_ino) return true;
  return false;
}

void SourceWalk::AddEntry(std::vector<SourceEntry>& list, Seen& seen, const std::string& path,
                          const std::string& stored, const struct stat& st) {
  auto it = seen.find(stored);
  if (it != seen.end()) {
    if (it->second != std::make_pair(st.st_dev, st.st_ino))
      report_(RC_WARNING, "Two files would be stored as " + stored + "; skipped " + path);
    return;  // the same file named twice on the command line is stored once
  }
  StoredName name;
  NameError error = MakeStoredName(stored, name);
  if (error == NameError::NotUtf8) {
    report_(RC_WARNING, "Name is not valid UTF-8, skipped: " + path);
    return;
  }
  if (error == NameError::TooLong) {
    report_(RC_WARNING, "Name is too long for an archive, skipped: " + path);
    return;
  }
  seen[stored] = std::make_pair(st.st_dev, st.st_ino);
  SourceEntry entry;
  entry.Path = path;
  entry.StoredName = stored;
  entry.IsDirectory = S_ISDIR(st.st_mode);
  entry.Size = entry.IsDirectory ? 0 : (uint64_t)st.st_size;
  entry.Mode = st.st_mode;
  entry.MTimeSec = st.st_mtim.tv_sec;
  entry.MTimeNsec = st.st_mtim.tv_nsec;
  if (clampTime_ >= 0 && entry.MTimeSec >= clampTime_) {
    entry.MTimeSec = clampTime_;
    entry.MTimeNsec = 0;
  }
  entry.Dev = st.st_dev;
  entry.Ino = st.st_ino;
  list.push_back(entry);
}

// `stored` is the name inside the archive; empty for the contents of "/".
void SourceWalk::Walk(std::vector<SourceEntry>& list, Seen& seen, const std::string& path,
                      const std::string& stored, const struct stat& st, int depth) {
  if (IsExcluded(st)) return;
  if (S_ISREG(st.st_mode)) {
    AddEntry(list, seen, path, stored, st);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    report_(RC_WARNING, "Not a regular file or folder, skipped: " + path);
    return;
  }
  if (!stored.empty()) AddEntry(list, seen, path, stored, st);
  if (depth > 256) {
    report_(RC_WARNING, "Folders nested too deep, skipped: " + path);
    return;
  }
  DIR* dir = opendir(path.c_str());
  if (!dir) {
    report_(RC_OPEN, "Cannot open " + path);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* d = readdir(dir)) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
    names.push_back(d->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  std::string prefix = path == "/" ? "/" : path + "/";
  for (const std::string& name : names) {
    std::string childPath = prefix + name;
    if (name.find('\\') != std::string::npos) {
      // "\" separates folders inside archives: such a name would change the tree.
      report_(RC_WARNING, "Name holds a backslash, skipped: " + childPath);
      continue;
    }
    struct stat child;
    if (lstat(childPath.c_str(), &child) != 0) {
      report_(RC_OPEN, "Cannot open " + childPath);
      continue;
    }
    if (S_ISLNK(child.st_mode)) {
      // Links to files are stored as the file; links to folders are not followed, so
      // that a link cannot make the walk loop or leave the tree.
      if (stat(childPath.c_str(), &child) != 0) {
        report_(RC_WARNING, "Broken symbolic link, skipped: " + childPath);
        continue;
      }
      if (S_ISDIR(child.st_mode)) {
        report_(RC_WARNING, "Symbolic link to a folder, skipped: " + childPath);
        continue;
      }
    }
    std::string childStored = stored.empty() ? name : stored + "\\" + name;
    Walk(list, seen, childPath, childStored, child, depth + 1);
  }
}

std::vector<SourceEntry> SourceWalk::Collect(const std::vector<std::string>& paths) {
  std::vector<SourceEntry> list;
  Seen seen;  // only while walking
  for (const std::string& given : paths) {
    std::string path = StripTrailingSlashes(given);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) {
      report_(RC_OPEN, "Cannot open " + given);
      continue;
    }
    // The stored name starts with the last component of the path; ".", ".." and "/"
    // have none, so their real folder's name is used ("/" stores its contents).
    std::string base = BaseName(path);
    if (base == "." || base == ".." || base.empty() || path == "/") {
      char real[PATH_MAX];
      if (!realpath(path.c_str(), real)) {
        report_(RC_OPEN, "Cannot open " + given);
        continue;
      }
      base = strcmp(real, "/") == 0 ? "" : BaseName(real);
    }
    if (base.find('\\') != std::string::npos) {
      report_(RC_WARNING, "Name holds a backslash, skipped: " + given);
      continue;
    }
    if (IsExcluded(st)) {
      report_(RC_WARNING, "The archive cannot hold itself, skipped: " + given);
      continue;
    }
    Walk(list, seen, path, base, st, 0);
  }
  return list;
}
