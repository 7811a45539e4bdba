// Process-level services on Windows: ticks, the last-error value, process end, OS version.
// rand_s is declared only with this defined before the first C runtime header.
#define _CRT_RAND_S
#include "core/platform.h"

#include "core/fault_point.h"

#include <stdlib.h>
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

// rand_s of the C runtime draws from the system's random source.
bool SystemRandom(uint8* out, size_t size) {
  if (FaultHere(FaultKind::Random)) return false;
  for (size_t i = 0; i < size;) {
    unsigned int word;
    if (rand_s(&word) != 0) return false;
    for (int k = 0; k < 4 && i < size; k++, word >>= 8) out[i++] = (uint8)word;
  }
  return true;
}
