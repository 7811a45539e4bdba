// Process-level services on posix: ticks, errno as the last-error value, process end.
#include "core/platform.h"

#include "core/fault_point.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

uint32 TickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32>(static_cast<uint64>(now.tv_sec) * 1000 +
                             static_cast<uint64>(now.tv_nsec) / 1000000);
}

uint32 LastSystemError() { return static_cast<uint32>(errno); }

void SetLastSystemError(uint32 value) { errno = static_cast<int>(value); }

// Output written through stdio reaches its destination; nothing else runs on the way out.
void EndProcess(int code) {
  fflush(nullptr);
  _exit(code);
}

// Not a system of the NT family: no security descriptors, no streams, no wide calls.
namespace {
int gNtMajorVersion = 0;
}
int NtMajorVersion() { return gNtMajorVersion; }
void SetNtMajorVersionForTest(int version) { gNtMajorVersion = version; }

namespace {
bool ReadUrandom(uint8* out, size_t size) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fd);
  return got == size;
}
}  // namespace

bool SystemRandom(uint8* out, size_t size) {
  if (FaultHere(FaultKind::Random)) return false;
#if defined(__linux__)
  size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
  }
  if (got == size) return true;
#endif
  return ReadUrandom(out, size);
}
