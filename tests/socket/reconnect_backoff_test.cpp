#include "socket/reconnect_backoff.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using namespace std::chrono_literals;

TEST(ReconnectBackoff, DoublesFromOneToThirtySecondsWithinHalfEitherSide) {
  std::mt19937 random(12345);  // fixed: the same draws on every run
  const std::chrono::milliseconds bases[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s};
  for (int round = 0; round < 200; ++round) {
    ReconnectBackoff backoff(1s, 30s);
    if (round % 2) {
      (void)backoff.next(random);
      backoff.reset();  // a success starts the doubling over
    }
    for (const auto base : bases) {
      const auto wait = backoff.next(random);
      EXPECT_GE(wait, base / 2);
      EXPECT_LE(wait, base * 3 / 2);
    }
  }
}

TEST(ReconnectBackoff, WaitsSpreadAcrossTheWindow) {
  std::mt19937 random(777);
  std::chrono::milliseconds lowest = 2s, highest = 0s;
  for (int i = 0; i < 500; ++i) {
    ReconnectBackoff backoff(1s, 30s);
    const auto wait = backoff.next(random);
    lowest = std::min(lowest, wait);
    highest = std::max(highest, wait);
  }
  // Devices that lost the server together do not all come back together.
  EXPECT_LT(lowest, 600ms);
  EXPECT_GT(highest, 1400ms);
}

// Which of a run of attempts' lines are printed: the first three whatever they say, then only
// a line that differs from the one before it.
TEST(RepeatedLineFilter, PrintsTheFirstFewThenOnlyChanges) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<bool> printed;
  };
  const Case cases[] = {
      {{"a", "a", "a", "a", "a", "a"}, {true, true, true, false, false, false}},
      {{"a", "b", "a", "a", "b", "b", "b", "a"}, {true, true, true, false, true, false, false, true}},
      {{"a", "a", "a", "a", "b", "a", "a"}, {true, true, true, false, true, true, false}},
      {{"", "", "", "", "x"}, {true, true, true, false, true}},
  };
  for (const auto& c : cases) {
    RepeatedLineFilter filter;
    std::vector<bool> printed;
    for (const auto& line : c.lines) printed.push_back(filter.should_print(line));
    EXPECT_EQ(printed, c.printed) << ::testing::PrintToString(c.lines);
  }
}

}  // namespace
}  // namespace velmar
