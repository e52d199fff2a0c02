#pragma once
// Attempts to get the link (back): the waits between them, whose base doubles from the first
// wait up to the last, each drawn within ±50 % of it, so that many devices that lost the
// server at the same moment do not all come back at the same moment; and which of their
// failures are worth a line.

#include <chrono>
#include <random>
#include <string>
#include <string_view>

#include "common/doubling_backoff.h"

namespace velmar {

class ReconnectBackoff {
 public:
  ReconnectBackoff(std::chrono::milliseconds first, std::chrono::milliseconds last) : doubling_(first, last) {}

  // The wait before the next attempt; the base of the one after it doubles.
  template <class Random>
  std::chrono::milliseconds next(Random& random) {
    std::uniform_real_distribution<double> jitter(0.5, 1.5);
    return std::chrono::duration_cast<std::chrono::milliseconds>(doubling_.next() * jitter(random));
  }

  // After a connection succeeded the next loss starts from the first wait again.
  void reset() { doubling_.reset(); }

 private:
  DoublingBackoff doubling_;
};

// The lines of repeated attempts: the first few are printed whatever they say, later ones only
// when they differ from the one before, so that a device left without its server for days
// prints a handful of lines, not one every 30 s, and still shows when the reason changes.
class RepeatedLineFilter {
 public:
  static constexpr int kAlwaysPrinted = 3;

  // Whether this attempt's line is to be printed; remembers it as the one before the next.
  bool should_print(std::string_view line) {
    const bool print = seen_ < kAlwaysPrinted || line != last_;
    if (seen_ < kAlwaysPrinted) ++seen_;
    last_.assign(line);
    return print;
  }

 private:
  int seen_ = 0;
  std::string last_;
};

}  // namespace velmar
