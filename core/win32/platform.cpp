// Process-level services on Windows: ticks, the last-error value, process end, OS version.
#include "core/platform.h"

#include <windows.h>

uint32 TickCount() { return GetTickCount(); }

uint32 LastSystemError() { return GetLastError(); }

void SetLastSystemError(uint32 value) { SetLastError(value); }

void EndProcess(int code) {
  ExitProcess(static_cast<UINT>(code));
  __builtin_unreachable();
}

namespace {
int cached = -1;
}

void SetNtMajorVersionForTest(int version) { cached = version; }

int NtMajorVersion() {
  if (cached < 0) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    cached = 0;
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT)
      cached = static_cast<int>(info.dwMajorVersion);
  }
  return cached;
}
