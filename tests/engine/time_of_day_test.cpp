/*
 * Checks how clock text becomes a minute or second of the day, and how a UTC instant becomes a
 * local day, second of day and weekday at a fixed three-hour offset. The parsing tests run tables
 * of texts, where an empty optional means the text is rejected. The tests of the current time swap
 * in a fixed clock through set_utc_clock and must hand back nullptr at the end, or later readers
 * would stay at the fixed instant.
 */
#include "engine/time_of_day.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace velmar {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

struct ParseCase {
  std::string text;
  std::optional<uint32_t> expected;
};

TEST(ParseHhMm, AcceptsAndRejectsByTheFieldRules) {
  // Results are minutes: 8 * 60 + 30 = 510. One plus sign, extra leading zeros and outer white
  // space, Unicode included, are accepted, and a third field is ignored. 4294967296 is 2^32, which
  // would pass as hour 0 if it wrapped to 32 bits.
  const ParseCase cases[] = {
      {"08:30", 510},         {"8:30", 510},         {"00008:030", 510},
      {" 08:30 ", 510},       {"8:5", 485},          {"+8:30", 510},
      {"8:+30", 510},         {"08:30:15", 510},     {"08:30:", 510},
      {"08:30:xx", 510},      {"00:00", 0},          {"23:59", 1439},
      {"\t08:30\n", 510},     {"08:30\u00a0", 510},  {"\u3000" "08:30", 510},
      {"0830", std::nullopt}, {":30", std::nullopt}, {"08:", std::nullopt},
      {"+:30", std::nullopt}, {"-8:30", std::nullopt}, {"8:-30", std::nullopt},
      {"08 :30", std::nullopt}, {"08: 30", std::nullopt}, {"24:00", std::nullopt},
      {"23:60", std::nullopt}, {"4294967296:00", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt},  {"++8:30", std::nullopt}, {"０8:30", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hh_mm(c.text), c.expected) << "text: [" << c.text << "]";
  }
}

TEST(ParseHhMmSs, NeedsExactlyThreeFields) {
  // Results are seconds: 8 * 3600 + 30 * 60 + 15 = 30615.
  const ParseCase cases[] = {
      {"08:30:15", 30615},      {"00:00:00", 0},             {"23:59:59", 86399},
      {" +8:30:15\u00a0", 30615}, {"08:30", std::nullopt},     {"08:30:15:00", std::nullopt},
      {"08:30:", std::nullopt}, {"12:00:60", std::nullopt}, {"24:00:00", std::nullopt},
      {"12:60:00", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hh_mm_ss(c.text), c.expected) << "text: [" << c.text << "]";
  }
}

system_clock::time_point utc(int64_t unix_seconds) {
  return system_clock::time_point(seconds(unix_seconds));
}

TEST(LocalTime, ShiftsUtcByThreeHoursAcrossMidnightAndWeekday) {
  // 2024-01-07 21:00:00 UTC is Monday 00:00:00 local.
  EXPECT_EQ(local_time_at(utc(1704661200)), (LocalTime{19730, 0, 1}));
  // One second earlier is still Sunday (weekday 0), at the last second of the previous local day.
  EXPECT_EQ(local_time_at(utc(1704661199)), (LocalTime{19729, 86399, 0}));
  const auto lt = local_time_at(utc(1704661200 + 9 * 3600 + 30 * 60 + 15));
  EXPECT_EQ(lt.hour(), 9u);
  EXPECT_EQ(lt.minute_of_hour(), 30u);
  EXPECT_EQ(lt.second_of_minute(), 15u);
  EXPECT_EQ(lt.minute_of_day(), 570u);
}

TEST(LocalTime, ClockBeforeEpochReadsAsEpoch) {
  for (int64_t before : {-1LL, -86400LL * 400}) {
    const auto lt = local_time_at(utc(before));
    // Clamping happens in UTC, before the shift: the epoch is 03:00 local, second 10800, on a
    // Thursday.
    EXPECT_EQ(lt, (LocalTime{0, 10800, 4}));
    EXPECT_EQ(lt.minute_of_day(), 180u);
  }
  // Half a second before the epoch is still before it.
  EXPECT_EQ(local_time_at(utc(0) - std::chrono::milliseconds(500)), (LocalTime{0, 10800, 4}));
}

TEST(LocalTime, InjectedClockIsReadAndCanBeRemoved) {
  set_utc_clock([] { return utc(1704661200); });
  EXPECT_EQ(local_time_now(), (LocalTime{19730, 0, 1}));
  set_utc_clock(nullptr);
  // With the injected clock gone the real date is read, which has to be later than 2024-01-08.
  EXPECT_GT(local_time_now().day, 19730u);
}

TEST(LocalTime, TimeZoneSettingDoesNotMatter) {
  set_utc_clock([] { return utc(1704661200); });
  // This zone is 14 hours ahead of UTC, so using it would give 11:00 instead of midnight.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  EXPECT_EQ(local_time_now(), (LocalTime{19730, 0, 1}));
  set_utc_clock(nullptr);
}

}  // namespace
}  // namespace velmar
