#pragma once
// UTC instants as RFC 3339 text with the offset +00:00, the form the server receives.

#include <chrono>
#include <string>

namespace velmar {

// YYYY-MM-DDTHH:MM:SS, then a fraction only when it is not zero (3 digits for whole
// milliseconds, 6 for whole microseconds, else 9), then +00:00.
std::string utc_time_text(std::chrono::system_clock::time_point instant);

// The system clock read now, as utc_time_text.
std::string utc_now_text();

}  // namespace velmar
