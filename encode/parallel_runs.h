// Work side by side for the coders: a run on a thread of its own beside the caller's. The
// run keeps to its own state; its exception comes back to the caller once it has ended, so
// no thread outlives its owner.
#pragma once
#include <stddef.h>

#include <exception>
#include <thread>

// Runs side(), on a thread of its own, while the caller goes on; Join (or the destructor,
// also when the caller's work throws) waits for it and hands on its exception.
class SideRun {
 public:
  template <class Side>
  explicit SideRun(Side&& side)
      : thread_([this, side]() mutable {
          try {
            side();
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  ~SideRun() {
    if (thread_.joinable()) thread_.join();
  }
  SideRun(const SideRun&) = delete;
  SideRun& operator=(const SideRun&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
  std::thread thread_;  // last: it starts once failure_ exists
};
