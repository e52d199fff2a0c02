#pragma once
// Waiting in a test for something that another thread or process brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace velmar::testing {

// Polls `done` every 5 ms for up to `timeout`; whether it came true.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velmar::testing
