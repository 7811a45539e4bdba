// The system calls behind DiskFile on posix: file descriptors, with "\" in names taken as a
// folder separator.
#include "fsys/sysfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fault_point.h"
#include "fsys/posix/native_name.h"

namespace {

// Opens without blocking on a FIFO or device; regular files go back to blocking mode.
// Folders are refused, as the Windows call refuses them.
FileHandle OpenNative(const char* name, const wchar* wideName, int flags) {
  char path[kNameSize];
  if (!NativeName(name, wideName, path)) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  errno = 0;
  if (FaultHere(FaultKind::Open, name)) return kInvalidHandle;
  int fd;
  do {
    fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = errno;
    if (err == 0 || S_ISDIR(st.st_mode)) err = EISDIR;
    close(fd);
    errno = err;
    return kInvalidHandle;
  }
  if (S_ISREG(st.st_mode)) {
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

FileHandle SysOpen(const char* name, const wchar* wideName, bool forWriting, bool shared) {
  return OpenNative(name, wideName, forWriting ? O_RDWR : O_RDONLY);
}

// O_NOFOLLOW: output is never written through a symbolic link planted at the final name.
FileHandle SysCreate(const char* name, const wchar* wideName) {
  return OpenNative(name, wideName, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
}

int32 SysRead(FileHandle handle, void* buffer, int32 count) {
  if (count < 0) {
    errno = EINVAL;
    return -1;
  }
  if (FaultHere(FaultKind::Read)) return -1;
  ssize_t done;
  do {
    done = read(static_cast<int>(handle), buffer, static_cast<size_t>(count));
  } while (done < 0 && errno == EINTR);
  return done < 0 ? -1 : static_cast<int32>(done);
}

// write() may store less than asked (a disk filling up stores what fits, and the next call
// fails), so keep writing until everything is out or the system reports an error.
bool SysWrite(FileHandle handle, const void* data, size_t count, size_t* written) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  if (FaultHere(FaultKind::Write)) {
    *written = 0;
    return false;
  }
  while (done < count) {
    ssize_t n = write(static_cast<int>(handle), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      *written = done;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  *written = done;
  return true;
}

bool SysSeek(FileHandle handle, int64 offset, SeekFrom origin, int64* newPosition) {
  if (FaultHere(FaultKind::Seek)) return false;
  int whence = origin == SeekFrom::Start ? SEEK_SET : origin == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  off_t pos = lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
  if (pos == static_cast<off_t>(-1)) return false;
  if (newPosition != nullptr) *newPosition = pos;
  return true;
}

bool SysClose(FileHandle handle) {
  // After EINTR the descriptor is gone on Linux; calling close again could hit another file.
  bool closed = close(static_cast<int>(handle)) == 0 || errno == EINTR;
  return !FaultHere(FaultKind::Close) && closed;
}

bool SysTruncate(FileHandle handle) {
  if (FaultHere(FaultKind::SetMeta)) return false;
  int fd = static_cast<int>(handle);
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos == static_cast<off_t>(-1)) return false;
  int rc;
  do {
    rc = ftruncate(fd, pos);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool SysSetFileTimes(FileHandle handle, const SystemTime64* created, const SystemTime64* accessed,
                     const SystemTime64* modified) {
  // There is no settable creation time here; access and modification times are set.
  struct timespec times[2];
  times[0] = accessed != nullptr ? FileTimeToTimespec(*accessed) : OmitTimespec();
  times[1] = modified != nullptr ? FileTimeToTimespec(*modified) : OmitTimespec();
  if (accessed == nullptr && modified == nullptr) return true;
  if (FaultHere(FaultKind::SetMeta)) return false;
  return futimens(static_cast<int>(handle), times) == 0;
}

bool SysIsCharDeviceOrPipe(FileHandle handle) {
  struct stat st;
  if (fstat(static_cast<int>(handle), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}
