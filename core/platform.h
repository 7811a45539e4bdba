// Process-level platform services: ticks, last-error value, process end, OS version,
// random bytes.
#pragma once
#include "core/base.h"

// Milliseconds since some fixed point (wraps like GetTickCount).
uint32 TickCount();
// The thread's last system error value, saved and restored around user prompts.
uint32 LastSystemError();
void SetLastSystemError(uint32 value);
// Ends the process at once with the given exit code.
[[noreturn]] void EndProcess(int code);
// Major version of an NT-family system, 0 elsewhere (the posix backend always says 0).
// Queried once and cached.
int NtMajorVersion();
// Test hook: NtMajorVersion() answers `version` from now on (the posix backend then takes
// the NT-family roads: streams become files named "host:stream").
void SetNtMajorVersionForTest(int version);
// Fills out with size bytes from the system's random source (for salts); false when none
// is available.
bool SystemRandom(uint8* out, size_t size);
