// SourceWalk: the paths to the entries to store (pack/source_walk.h).
#include "pack/source_walk.h"

#include <algorithm>

#include "core/error_state.h"
#include "pack/unicode_name.h"

bool SourceWalk::IsExcluded(const PathInfo& info) const {
  for (const PathInfo& excluded : excluded_)
    if (excluded.SameFile(info)) return true;
  return false;
}

void SourceWalk::AddEntry(SourceList& list, Seen* seen, const std::string& path,
                          const std::string& stored, const PathInfo& info) {
  auto it = seen ? seen->find(stored) : Seen::iterator();
  if (seen && it != seen->end()) {
    if (it->second != std::make_pair(info.device, info.inode))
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
  if (seen) (*seen)[stored] = std::make_pair(info.device, info.inode);
  list.Add(path, info, clampTime_);
}

// `stored` is the name inside the archive; empty for the contents of "/".
void SourceWalk::Walk(SourceList& list, Seen* seen, const std::string& path,
                      const std::string& stored, const PathInfo& info, int depth) {
  if (IsExcluded(info)) return;
  if (info.kind == PathInfo::File) {
    AddEntry(list, seen, path, stored, info);
    return;
  }
  if (info.kind != PathInfo::Folder) {
    report_(RC_WARNING, "Not a regular file or folder, skipped: " + path);
    return;
  }
  if (!stored.empty()) AddEntry(list, seen, path, stored, info);
  if (depth > 256) {
    report_(RC_WARNING, "Folders nested too deep, skipped: " + path);
    return;
  }
  std::vector<std::string> names;
  if (!ListFolder(path, names)) {
    report_(RC_OPEN, "Cannot open " + path);
    return;
  }
  std::sort(names.begin(), names.end());
  std::string prefix = path == "/" ? "/" : path + "/";
  for (const std::string& name : names) {
    std::string childPath = prefix + name;
    if (name.find('\\') != std::string::npos) {
      // "\" separates folders inside archives: such a name would change the tree.
      report_(RC_WARNING, "Name holds a backslash, skipped: " + childPath);
      continue;
    }
    PathInfo child;
    if (!ReadPathInfo(childPath, false, child)) {
      report_(RC_OPEN, "Cannot open " + childPath);
      continue;
    }
    if (child.kind == PathInfo::Link) {
      // Links to files are stored as the file; links to folders are not followed, so
      // that a link cannot make the walk loop or leave the tree.
      if (!ReadPathInfo(childPath, true, child)) {
        report_(RC_WARNING, "Broken symbolic link, skipped: " + childPath);
        continue;
      }
      if (child.kind == PathInfo::Folder) {
        report_(RC_WARNING, "Symbolic link to a folder, skipped: " + childPath);
        continue;
      }
    }
    std::string childStored = stored.empty() ? name : stored + "\\" + name;
    Walk(list, seen, childPath, childStored, child, depth + 1);
  }
}

SourceList SourceWalk::Collect(const std::vector<std::string>& paths) {
  SourceList list;
  // Names can only meet when more than one path is given (one folder's names differ): a
  // single path's walk keeps no map of them (about 140 bytes an entry).
  Seen names;
  Seen* seen = paths.size() > 1 ? &names : nullptr;
  for (const std::string& given : paths) {
    std::string path = StripTrailingSlashes(given);
    PathInfo info;
    if (path.empty() || !ReadPathInfo(path, true, info)) {
      report_(RC_OPEN, "Cannot open " + given);
      continue;
    }
    // The stored name starts with the last component of the path; ".", ".." and "/"
    // have none, so their real folder's name is used ("/" stores its contents).
    std::string base = BaseName(path);
    if (base == "." || base == ".." || base.empty() || path == "/") {
      std::string real;
      if (!RealPath(path, real)) {
        report_(RC_OPEN, "Cannot open " + given);
        continue;
      }
      base = real == "/" ? "" : BaseName(real);
    }
    if (base.find('\\') != std::string::npos) {
      report_(RC_WARNING, "Name holds a backslash, skipped: " + given);
      continue;
    }
    if (IsExcluded(info)) {
      report_(RC_WARNING, "The archive cannot hold itself, skipped: " + given);
      continue;
    }
    list.AddRoot(path, base);
    Walk(list, seen, path, base, info, 0);
  }
  list.Compact();
  return list;
}

void SourceList::AddRoot(const std::string& path, const std::string& stored) {
  // Below "/" the paths go on without a separator of their own: "/etc".
  roots_.push_back(Root{path == "/" ? "" : path, stored});
}

void SourceList::Add(const std::string& path, const PathInfo& info, int64_t clampTime) {
  const Root& root = roots_.back();
  Item item;
  item.isDirectory = info.kind == PathInfo::Folder;
  item.size = item.isDirectory ? 0 : info.size;
  item.mode = info.mode;
  item.mtimeSec = info.mtimeSec;
  item.mtimeNsec = uint32_t(info.mtimeNsec);
  if (clampTime >= 0 && item.mtimeSec >= clampTime) {
    item.mtimeSec = clampTime;
    item.mtimeNsec = 0;
  }
  item.root = uint32_t(roots_.size() - 1);
  item.textAt = text_.size();
  item.textLength = uint32_t(path.size() - root.path.size());
  text_.append(path, root.path.size(), std::string::npos);
  items_.push_back(item);
}

void SourceList::Compact() {
  items_.shrink_to_fit();
  text_.shrink_to_fit();
}

uint64_t SourceList::TotalBytes() const {
  uint64_t total = 0;
  for (const Item& item : items_) total += item.size;
  return total;
}

SourceEntry SourceList::Entry(size_t i) const {
  const Item& item = items_[i];
  const Root& root = roots_[item.root];
  SourceEntry entry;
  std::string below = text_.substr(item.textAt, item.textLength);
  entry.Path = root.path + below;
  // "/a/b" below a root stored as "dir" is "dir\a\b"; below "/" (stored as "") "a\b".
  std::string stored = below;
  for (char& c : stored)
    if (c == '/') c = '\\';
  if (root.stored.empty() && !stored.empty() && stored[0] == '\\') stored.erase(0, 1);
  entry.StoredName = root.stored + stored;
  entry.IsDirectory = item.isDirectory;
  entry.Size = item.size;
  entry.Mode = item.mode;
  entry.MTimeSec = item.mtimeSec;
  entry.MTimeNsec = item.mtimeNsec;
  return entry;
}
