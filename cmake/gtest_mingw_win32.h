// Forced into GoogleTest and the tests when building with a mingw compiler of the "win32"
// thread model: its C++ library has no std::mutex, which GoogleTest's Notification needs.
// This supplies Notification with a Windows event instead.
#pragma once
#include <cstddef>  // the C++ library's configuration: _GLIBCXX_HAS_GTHREADS
#if defined(__MINGW32__) && !defined(_GLIBCXX_HAS_GTHREADS)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#define GTEST_HAS_NOTIFICATION_ 1
namespace testing {
namespace internal {
class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};
}  // namespace internal
}  // namespace testing
#endif
