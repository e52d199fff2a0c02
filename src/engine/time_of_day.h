#pragma once
// Times of day as operators type them, and the device's local clock (UTC plus a fixed offset,
// no time zone database).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace velmar {

inline constexpr int64_t LOCAL_UTC_OFFSET_SECS = 10800;

struct LocalTime {
  uint64_t day = 0;            // whole local days since 1970-01-01
  uint32_t second_of_day = 0;  // 0 to 86399
  uint32_t weekday = 0;        // 0 Sunday ... 6 Saturday

  uint32_t minute_of_day() const { return second_of_day / 60; }
  uint32_t hour() const { return second_of_day / 3600; }
  uint32_t minute_of_hour() const { return (second_of_day % 3600) / 60; }
  uint32_t second_of_minute() const { return second_of_day % 60; }

  bool operator==(const LocalTime&) const = default;
};

// "HH:MM" (further fields ignored) to the minute of the day.
std::optional<uint32_t> parse_hh_mm(std::string_view text);
// "HH:MM:SS" (exactly three fields) to the second of the day.
std::optional<uint32_t> parse_hh_mm_ss(std::string_view text);

// The local reading of a UTC instant.
LocalTime local_time_at(std::chrono::system_clock::time_point utc);
// The local reading of the clock now (the system clock unless a test replaced it).
LocalTime local_time_now();

// Replaces the clock that local_time_now reads; an empty function restores the system clock.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;
void set_utc_clock(UtcClock clock);

}  // namespace velmar
