#pragma once
// Waits between attempts at something that may stay unavailable for a while (the server, a
// station): the first wait is short, each next one doubles up to a cap, and a success starts
// the doubling over. The callers add what is theirs: jitter, or what counts as a success.

#include <algorithm>
#include <chrono>

namespace velmar {

class DoublingBackoff {
 public:
  DoublingBackoff(std::chrono::milliseconds first, std::chrono::milliseconds last)
      : first_(first), last_(last), next_(first) {}

  // The wait before the next attempt; the one after it doubles.
  std::chrono::milliseconds next() {
    const auto wait = next_;
    next_ = std::min(next_ * 2, last_);
    return wait;
  }

  void reset() { next_ = first_; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds last_;
  std::chrono::milliseconds next_;
};

}  // namespace velmar
