// Helpers of the Windows backend: when the wide calls are used, and the cast between our
// UTF-16 unit and the system's.
#pragma once
#include <windows.h>

#include "core/base.h"
#include "core/platform.h"

// The wide form of a system call is used on NT-family systems when a wide name is given
// and not empty; otherwise the narrow form with the narrow name.
inline bool UseWide(const wchar* wideName) {
  return wideName != nullptr && wideName[0] != 0 && NtMajorVersion() != 0;
}

inline LPCWSTR Sys(const wchar* text) { return reinterpret_cast<LPCWSTR>(text); }
inline LPWSTR Sys(wchar* text) { return reinterpret_cast<LPWSTR>(text); }
inline HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

inline FILETIME ToFiletime(uint64 value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

inline uint64 FromFiletime(const FILETIME& ft) {
  return static_cast<uint64>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}
