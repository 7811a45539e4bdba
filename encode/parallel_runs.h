// Work side by side for the coders: a few independent runs on up to n threads (the calling
// one among them). Each run keeps to its own state; an exception in any of them comes back
// to the caller once every run has ended, so no thread outlives the call.
#pragma once
#include <stddef.h>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

// Calls run(k) for k = 0 .. count-1, on up to threads threads at once.
template <class Run>
void RunSideBySide(size_t count, int threads, Run&& run) {
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> failures(count);
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < count;) {
      try {
        run(k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads && size_t(t) < count; t++) {
    try {
      helpers.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had: the runs go on on those there are
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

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
