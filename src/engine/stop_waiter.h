#pragma once
// Sleeps of a playback thread that a stop cuts short: the thread waits on the runtime's stop
// flag, or on any condition that ends its wait, through this waiter, and whoever makes that
// condition true calls wake().

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmar {

class StopWaiter {
 public:
  // Waits up to `duration`; returns early, with true, once `ended()` holds and wake() is called.
  template <class Ended>
  bool wait_unless(Ended ended, std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, duration, ended);
  }

  // Waits up to `duration`; returns early, with true, once `stop_flag` is set and wake() called.
  bool wait_for(const std::atomic<bool>& stop_flag, std::chrono::milliseconds duration) {
    return wait_unless([&] { return stop_flag.load(std::memory_order_acquire); }, duration);
  }

  // Call after making the condition true. Taking the mutex orders it before a waiter's test, so
  // no wake-up is lost between its test and its sleep.
  void wake() {
    { std::lock_guard lock(mutex_); }
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
};

}  // namespace velmar
