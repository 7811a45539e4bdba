// SourceWalk: the paths given to the archive writer, folders recursively and sorted by
// name, to the list of entries to store, each under its stored name and checked once.
#pragma once
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fsys/host_files.h"
#include "pack/archive_writer.h"

// Paths on disk.
inline std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
inline std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The entries found, compact: a few numbers each and the path below its given path in one
// text (about 80 bytes an entry). Entry(i) makes the i-th as a SourceEntry.
class SourceList {
 public:
  size_t size() const { return items_.size(); }
  SourceEntry Entry(size_t i) const;
  bool IsDirectory(size_t i) const { return items_[i].isDirectory; }
  uint64_t TotalBytes() const;

  // A path given: the start of the paths below it and its stored name ("" for "/").
  void AddRoot(const std::string& path, const std::string& stored);
  // An entry below the last root; path starts with the root's path.
  void Add(const std::string& path, const PathInfo& info, int64_t clampTime);
  // Gives back the room that growing left over.
  void Compact();

 private:
  struct Item {
    uint64_t size;
    int64_t mtimeSec;
    uint64_t textAt;
    uint32_t textLength;
    uint32_t mtimeNsec;
    uint32_t mode;
    uint32_t root;
    bool isDirectory;
  };
  struct Root {
    std::string path;    // the given path, as far as its entries' paths share it
    std::string stored;  // its stored name
  };
  std::vector<Item> items_;
  std::string text_;  // each entry's path after its root's
  std::vector<Root> roots_;
};

class SourceWalk {
 public:
  // Where what is skipped is reported: an exit code and a complete message line.
  typedef std::function<void(int code, const std::string& text)> Report;
  // Modification times from clampTime on are stored as clampTime (-1: as they are).
  SourceWalk(int64_t clampTime, Report report) : clampTime_(clampTime), report_(std::move(report)) {}
  // A file that must not be stored (the archive being replaced, the temporary one).
  void Exclude(const PathInfo& file) { excluded_.push_back(file); }
  SourceList Collect(const std::vector<std::string>& paths);

 private:
  // Stored name -> source; none (null) where the names cannot meet.
  typedef std::map<std::string, std::pair<uint64_t, uint64_t>> Seen;
  bool IsExcluded(const PathInfo& info) const;
  void AddEntry(SourceList& list, Seen* seen, const std::string& path,
                const std::string& stored, const PathInfo& info);
  void Walk(SourceList& list, Seen* seen, const std::string& path,
            const std::string& stored, const PathInfo& info, int depth);

  int64_t clampTime_;
  Report report_;
  std::vector<PathInfo> excluded_;
};
