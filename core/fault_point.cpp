// The countdown behind FaultHere (test builds only; see core/fault_point.h).
#include "core/fault_point.h"

namespace {
// Indexed by FaultKind, so the order must follow the enum. The KIND of ZOP_FAULT is matched
// against these names, and they are written to the log.
const char* const kKindNames[] = {"open",  "read",       "write",    "seek",  "close",
                                  "rename", "makefolder", "setmeta", "alloc", "random"};
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == size_t(FaultKind::Count),
              "a name for every kind");
}  // namespace

// FaultKind::Count or any larger value gives "?" rather than reading past the table.
const char* FaultKindName(FaultKind kind) {
  return kind < FaultKind::Count ? kKindNames[size_t(kind)] : "?";
}

#if defined(ZOP_FAULTS)
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct Countdown {
  bool ready = false;
  bool counting = false;      // no fault asked for: count the points reached
  int kind = -1;              // -1: every kind counts
  // Stays 0 when N is missing or not a number. Since reached counts from 1, no point then fails.
  unsigned long long target = 0;
  unsigned long long reached = 0;
  const char* log = nullptr;
};
Countdown gCountdown;

void AppendToLog(const char* line) {
  if (gCountdown.log == nullptr) return;
  FILE* f = fopen(gCountdown.log, "ab");
  if (f == nullptr) return;
  fputs(line, f);
  fclose(f);
}

void WritePointCount() {
  char line[64];
  snprintf(line, sizeof line, "points %llu\n", gCountdown.reached);
  AppendToLog(line);
}

void Configure() {
  gCountdown.ready = true;
  gCountdown.log = getenv("ZOP_FAULT_LOG");
  const char* setting = getenv("ZOP_FAULT");
  // Without ZOP_FAULT nothing fails. The points are only counted, and only when a log file is
  // named to receive the total at exit.
  if (setting == nullptr || setting[0] == 0) {
    gCountdown.counting = gCountdown.log != nullptr;
    if (gCountdown.counting) atexit(WritePointCount);
    return;
  }
  const char* colon = strchr(setting, ':');
  if (colon != nullptr) {
    // The length check makes the match exact, so "re:3" selects no kind. An unknown name leaves
    // kind at -1, and every kind then counts.
    for (size_t k = 0; k < size_t(FaultKind::Count); k++)
      if (strlen(kKindNames[k]) == size_t(colon - setting) &&
          strncmp(setting, kKindNames[k], colon - setting) == 0)
        gCountdown.kind = int(k);
    setting = colon + 1;
  }
  gCountdown.target = strtoull(setting, nullptr, 10);
}

// The error a failing call of this kind gives, as the system would.
void SetSystemError(FaultKind kind) {
#if defined(_WIN32)
  DWORD code = ERROR_ACCESS_DENIED;
  if (kind == FaultKind::Read || kind == FaultKind::Seek || kind == FaultKind::Close) code = ERROR_READ_FAULT;
  if (kind == FaultKind::Write) code = ERROR_DISK_FULL;
  if (kind == FaultKind::Alloc) code = ERROR_NOT_ENOUGH_MEMORY;
  SetLastError(code);
#else
  // Kinds without a case (open, rename, makefolder, setmeta) report access denied.
  int code = EACCES;
  if (kind == FaultKind::Read || kind == FaultKind::Seek || kind == FaultKind::Close) code = EIO;
  if (kind == FaultKind::Write) code = ENOSPC;
  if (kind == FaultKind::Alloc) code = ENOMEM;
  if (kind == FaultKind::Random) code = ENOSYS;
  errno = code;
#endif
}

}  // namespace

bool FaultHere(FaultKind kind, const char* name) {
  if (!gCountdown.ready) Configure();
  // A point of another kind returns before the counter moves, so with KIND:N only that kind's
  // points are numbered.
  if (gCountdown.kind >= 0 && gCountdown.kind != int(kind)) return false;
  // Points may be reached on several threads (packing): each number is reached once.
  const unsigned long long reached = __atomic_add_fetch(&gCountdown.reached, 1, __ATOMIC_SEQ_CST);
  // The counter keeps rising past the target, so at most one point fails per process.
  if (gCountdown.counting || reached != gCountdown.target) return false;
  char line[kNameSize + 64];
  snprintf(line, sizeof line, "hit %s %s\n", FaultKindName(kind), name != nullptr ? name : "-");
  AppendToLog(line);
  // Set after the log is written, because fopen and fclose there may change the system's error
  // value.
  SetSystemError(kind);
  return true;
}
#endif
