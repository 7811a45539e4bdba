// Files and folders as the host tool reads and writes them: by path ("/" separates folders),
// with the identity, mode and times of the file system, and failures as results (the
// system's reason in LastErrorText). Used by the writer, the installer builder and the
// command line; the module has its own file layer (diskfile, filesys, sysfile).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct PathInfo {
  enum Kind { Missing, File, Folder, Link, Other };
  Kind kind = Missing;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission and type bits
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool SameFile(const PathInfo& other) const { return device == other.device && inode == other.inode; }
};

// Reads what path is; a link is followed unless followLinks is false (then Link).
bool ReadPathInfo(const std::string& path, bool followLinks, PathInfo& info);
// The names in a folder, without "." and "..", in no particular order.
bool ListFolder(const std::string& path, std::vector<std::string>& names);
// The absolute path without links, "." or "..".
bool RealPath(const std::string& path, std::string& out);
bool RenamePath(const std::string& from, const std::string& to);
bool RemovePath(const std::string& path);
// A folder with everything in it (links are removed, not followed).
bool RemoveFolderTree(const std::string& path);
bool MakeFolder(const std::string& path);
// A new private folder under the system's temporary folder; its path goes to path.
bool MakeTempFolder(const std::string& prefix, std::string& path);
bool CurrentFolder(std::string& path);
// The running program's own file.
bool OwnProgramPath(std::string& path);
// Adds execute permission where the file has read permission.
bool MakeExecutable(const std::string& path);
bool ChangeFolder(const std::string& path);
// The reason of the last failure, as the system words it.
std::string LastErrorText();
// Whole files.
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// One open file. Writes are buffered; Position counts them.
class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  bool OpenRead(const std::string& path);
  bool OpenUpdate(const std::string& path);  // an existing file, to read and write
  bool Create(const std::string& path);      // a new or emptied file, to write
  // A new file ".NAME.XXXXXX" beside `beside` (its folder, its name), with the mode a new
  // file would get; Path() tells its name.
  bool CreateTemp(const std::string& beside);
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  bool Info(PathInfo& info);
  // Reads up to size bytes, fewer only at the file's end; -1 on a read error.
  int64_t Read(void* to, size_t size);
  bool Write(const void* data, size_t size);
  bool Seek(uint64_t at);
  uint64_t Position() const { return position_; }
  // The data on the disk.
  bool Sync();
  bool Close();

 private:
  bool Flush();
  int fd_ = -1;
  std::string path_;
  uint64_t position_ = 0;
  std::vector<uint8_t> pending_;  // written, not yet passed to the system
};
