/*
 * Splits an instant into a calendar date and a time of day, then prints both with the shortest of
 * three fraction widths that loses nothing.
 */
#include "common/time_text.h"

#include <fmt/format.h>

namespace velmar {

std::string utc_time_text(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(instant.time_since_epoch());
  // Rounding down, not toward zero, keeps in_day within 0 to 24 hours before 1970 too: -1 s
  // becomes day -1 plus 86399 s, 1969-12-31T23:59:59.
  const auto day = floor<days>(since_epoch);
  const auto in_day = since_epoch - day;
  const year_month_day date{sys_days{day}};
  const hh_mm_ss<nanoseconds> clock{in_day};
  const auto nanos = static_cast<uint32_t>(clock.subseconds().count());

  // 250'000'000 ns gives .250, 1'500'000 gives .001500 and 1 gives .000000001.
  std::string fraction;
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    fraction = fmt::format(".{:06}", nanos / 1'000);
  } else {
    fraction = fmt::format(".{:09}", nanos);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     fraction);
}

std::string utc_now_text() { return utc_time_text(std::chrono::system_clock::now()); }

}  // namespace velmar
