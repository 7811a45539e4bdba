// The host tool's files and folders on posix systems (fsys/host_files.h).
#include "fsys/host_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fault_point.h"

namespace {

// Capacity of HostFile's write buffer, 64 KiB; Write also sends any single piece of at least this
// size straight to the descriptor instead of buffering it.
constexpr size_t kWriteBuffer = size_t(1) << 16;

// Shared by ReadPathInfo and HostFile::Info. Size is kept only for regular files, so folders,
// links and others report 0; the Link kind can only appear when the stat came from lstat.
void FromStat(const struct stat& st, PathInfo& info) {
  if (S_ISREG(st.st_mode)) info.kind = PathInfo::File;
  else if (S_ISDIR(st.st_mode)) info.kind = PathInfo::Folder;
  else if (S_ISLNK(st.st_mode)) info.kind = PathInfo::Link;
  else info.kind = PathInfo::Other;
  info.size = info.kind == PathInfo::File ? uint64_t(st.st_size) : 0;
  info.mode = uint32_t(st.st_mode);
  info.mtimeSec = st.st_mtim.tv_sec;
  info.mtimeNsec = st.st_mtim.tv_nsec;
  info.device = uint64_t(st.st_dev);
  info.inode = uint64_t(st.st_ino);
}

}  // namespace

bool ReadPathInfo(const std::string& path, bool followLinks, PathInfo& info) {
  struct stat st;
  // Reset first, so on failure the caller gets a default PathInfo instead of stale fields.
  info = PathInfo();
  // With followLinks false, lstat describes a symbolic link itself rather than its target.
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  FromStat(st, info);
  return true;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  if (FaultHere(FaultKind::Open, path.c_str())) return false;
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  // readdir returns null both at the end and on error, so errno is cleared before every call and
  // only a nonzero errno afterwards means failure. Names are appended to whatever the vector
  // already holds.
  errno = 0;
  while (struct dirent* d = readdir(dir)) {
    if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) names.push_back(d->d_name);
    errno = 0;
  }
  bool ok = errno == 0;
  closedir(dir);
  return ok;
}

bool RealPath(const std::string& path, std::string& out) {
  // With a null buffer realpath allocates the result, which is copied and then freed.
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return false;
  out = real;
  free(real);
  return true;
}

bool RenamePath(const std::string& from, const std::string& to) {
  if (FaultHere(FaultKind::Rename, to.c_str())) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

bool RemovePath(const std::string& path) {
  if (FaultHere(FaultKind::Rename, path.c_str())) return false;
  return unlink(path.c_str()) == 0;
}

bool RemoveFolderTree(const std::string& path) {
  auto removeOne = [](const char* name, const struct stat*, int, struct FTW*) { return remove(name); };
  // FTW_DEPTH visits a folder's contents before the folder, so remove always meets an emptied
  // folder; FTW_PHYS removes links instead of following them. The walk stops at the first nonzero
  // return, and nftw keeps at most 16 descriptors open.
  return nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool MakeFolder(const std::string& path) {
  if (FaultHere(FaultKind::MakeFolder, path.c_str())) return false;
  return mkdir(path.c_str(), 0777) == 0;
}

bool MakeTempFolder(const std::string& prefix, std::string& path) {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. With prefix "job" and no TMPDIR the pattern is
  // "/tmp/jobXXXXXX".
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (FaultHere(FaultKind::MakeFolder, prefix.c_str()) || !mkdtemp(name.data())) return false;
  path = name.data();
  return true;
}

bool CurrentFolder(std::string& path) {
  char* here = getcwd(nullptr, 0);
  if (!here) return false;
  path = here;
  free(here);
  return true;
}

bool OwnProgramPath(std::string& path) {
  std::vector<char> buffer(PATH_MAX + 1);
  // readlink writes no terminator; n is the length used, and 0 or an error fails.
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return false;
  path.assign(buffer.data(), size_t(n));
  return true;
}

bool MakeExecutable(const std::string& path) {
  struct stat st;
  if (FaultHere(FaultKind::SetMeta, path.c_str()) || stat(path.c_str(), &st) != 0) return false;
  // Shifting the read bits right by two turns them into the execute bits of the same classes: 0644
  // keeps 0444, shifted gives 0111, giving 0755. Bits already set stay.
  mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  return chmod(path.c_str(), st.st_mode | (read >> 2)) == 0;
}

bool ChangeFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string LastErrorText() { return strerror(errno); }

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  HostFile file;
  if (!file.OpenRead(path)) return false;
  char buffer[65536];
  for (;;) {
    // Read returns fewer bytes only at end of file, so 0 means done; data is appended to bytes.
    int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, size_t(n));
  }
}

namespace {
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (FaultHere(FaultKind::Write)) return false;
  // Loops over partial writes and retries EINTR; a zero return counts as failure so the loop
  // cannot spin.
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}
}  // namespace

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HostFile file;
  // Close runs even when Create or Write failed, so the descriptor is released and buffered bytes
  // flushed; any failure gives false.
  bool ok = file.Create(path) && file.Write(bytes.data(), bytes.size());
  return file.Close() && ok;
}

HostFile::~HostFile() {
  if (fd_ >= 0) close(fd_);
}

bool HostFile::OpenRead(const std::string& path) {
  // path_ is kept for the fault points of later Read, Seek, Sync and Close calls.
  fd_ = FaultHere(FaultKind::Open, path.c_str()) ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  path_ = path;
  position_ = 0;
  return fd_ >= 0;
}

bool HostFile::OpenUpdate(const std::string& path) {
  fd_ = FaultHere(FaultKind::Open, path.c_str()) ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC);
  path_ = path;
  position_ = 0;
  return fd_ >= 0;
}

bool HostFile::Create(const std::string& path) {
  fd_ = FaultHere(FaultKind::Open, path.c_str()) ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  path_ = path;
  position_ = 0;
  return fd_ >= 0;
}

bool HostFile::CreateTemp(const std::string& beside) {
  size_t slash = beside.find_last_of('/');
  // "out/data.bin" gives pattern "out/.data.bin.XXXXXX"; a name without a slash gives
  // "./.name.XXXXXX", in the current folder.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : beside.substr(0, slash);
  std::string base = slash == std::string::npos ? beside : beside.substr(slash + 1);
  std::string pattern = dir + "/." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = FaultHere(FaultKind::Open, beside.c_str()) ? -1 : mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  path_ = name.data();
  position_ = 0;
  // mkstemp makes the file private; give it the mode a new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool HostFile::Info(PathInfo& info) {
  struct stat st;
  info = PathInfo();
  if (fstat(fd_, &st) != 0) return false;
  FromStat(st, info);
  return true;
}

int64_t HostFile::Read(void* to, size_t size) {
  if (FaultHere(FaultKind::Read, path_.c_str())) return -1;
  size_t got = 0;
  // Keeps reading until size bytes or end of file, retrying EINTR, so a short count means the end
  // was reached.
  while (got < size) {
    ssize_t n = read(fd_, static_cast<uint8_t*>(to) + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  position_ += got;
  return int64_t(got);
}

bool HostFile::Flush() {
  if (fd_ < 0) return false;
  bool ok = WriteAll(fd_, pending_.data(), pending_.size());
  // Pending bytes are dropped even when writing them failed.
  pending_.clear();
  return ok;
}

bool HostFile::Write(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Pending 60000 plus 10000 exceeds 65536, so the 60000 are written first and the 10000 buffered.
  // position_ counts buffered bytes too, giving the logical position.
  if (pending_.size() + size > kWriteBuffer && !Flush()) return false;
  if (size >= kWriteBuffer) {
    if (!WriteAll(fd_, bytes, size)) return false;
  } else {
    pending_.insert(pending_.end(), bytes, bytes + size);
  }
  position_ += size;
  return true;
}

bool HostFile::Seek(uint64_t at) {
  // Flushing first puts buffered bytes at the old position before the move.
  if (!Flush() || FaultHere(FaultKind::Seek, path_.c_str()) || lseek(fd_, off_t(at), SEEK_SET) < 0)
    return false;
  position_ = at;
  return true;
}

bool HostFile::Sync() {
  // Flush precedes fsync so buffered bytes are part of what reaches the disk.
  return Flush() && !FaultHere(FaultKind::Close, path_.c_str()) && fsync(fd_) == 0;
}

bool HostFile::Close() {
  // Already closed counts as success; fd_ = -1 below makes a second Close or the destructor do
  // nothing.
  if (fd_ < 0) return true;
  bool ok = Flush();
  if (fd_ >= 0 && close(fd_) != 0) ok = false;
  // Checked after close, so a simulated failure still releases the descriptor.
  if (FaultHere(FaultKind::Close, path_.c_str())) ok = false;
  fd_ = -1;
  return ok;
}
