#pragma once
// The waits between attempts to get a lost link back: the base doubles from the first wait up
// to the last, and each wait is drawn within ±50 % of it, so that many devices that lost the
// server at the same moment do not all come back at the same moment.

#include <algorithm>
#include <chrono>
#include <random>

namespace velmar {

class ReconnectBackoff {
 public:
  ReconnectBackoff(std::chrono::milliseconds first, std::chrono::milliseconds last) : first_(first), last_(last), base_(first) {}

  // The wait before the next attempt; the base of the one after it doubles.
  template <class Random>
  std::chrono::milliseconds next(Random& random) {
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(base_ * jitter(random));
    base_ = std::min(base_ * 2, last_);
    return wait;
  }

  // After a connection succeeded the next loss starts from the first wait again.
  void reset() { base_ = first_; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds last_;
  std::chrono::milliseconds base_;
};

}  // namespace velmar
