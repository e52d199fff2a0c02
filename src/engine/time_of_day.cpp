/*
 * Turns clock texts into minutes or seconds since midnight, and a UTC instant into local day,
 * weekday and second of day. Both parsers build on split_fields and parse_field and give nullopt
 * for a malformed or out-of-range field. local_time_now takes its instant from a replaceable clock
 * guarded by clock_mutex and leaves the arithmetic to local_time_at.
 */
#include "engine/time_of_day.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace velmar {

namespace {

// One optional '+' then ASCII digits whose value fits 32 bits.
std::optional<uint32_t> parse_field(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so value stays small enough that the next multiplication cannot
    // overflow 64 bits, however long the text.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The views point into the caller's text, which must outlive them. Empty fields are kept: "8::5"
// gives "8", "" and "5", and parse_field then refuses the empty one.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  text = trim_unicode_whitespace(text);
  size_t start = 0;
  while (true) {
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

std::mutex clock_mutex;
// Heap-allocated and never freed so that detached threads can read it during exit.
auto* injected_clock = new std::shared_ptr<const UtcClock>();

}  // namespace

std::optional<uint32_t> parse_hh_mm(std::string_view text) {
  const auto fields = split_fields(text);
  // Fields after the second are ignored unread: "08:30:xx" gives 510.
  if (fields.size() < 2) return std::nullopt;
  const auto hours = parse_field(fields[0]);
  const auto minutes = parse_field(fields[1]);
  if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
  return *hours * 60 + *minutes;
}

std::optional<uint32_t> parse_hh_mm_ss(std::string_view text) {
  const auto fields = split_fields(text);
  if (fields.size() != 3) return std::nullopt;
  const auto hours = parse_field(fields[0]);
  const auto minutes = parse_field(fields[1]);
  const auto seconds = parse_field(fields[2]);
  if (!hours || !minutes || !seconds || *hours >= 24 || *minutes >= 60 || *seconds >= 60) {
    return std::nullopt;
  }
  return *hours * 3600 + *minutes * 60 + *seconds;
}

LocalTime local_time_at(std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  const int64_t unix_seconds = floor<seconds>(utc.time_since_epoch()).count();
  // A clock before the epoch reads as the epoch itself.
  const uint64_t local = static_cast<uint64_t>(unix_seconds < 0 ? 0 : unix_seconds) +
                         static_cast<uint64_t>(LOCAL_UTC_OFFSET_SECS);
  LocalTime time;
  time.day = local / 86400;
  time.second_of_day = static_cast<uint32_t>(local % 86400);
  // Day 0, 1 January 1970, was a Thursday, which is 4 when Sunday is 0; day 3 gives 7 % 7 = 0, a
  // Sunday.
  time.weekday = static_cast<uint32_t>((time.day + 4) % 7);
  return time;
}

LocalTime local_time_now() {
  // This copy keeps the clock alive if it is replaced meanwhile, and lets it run without the mutex
  // held.
  std::shared_ptr<const UtcClock> clock;
  {
    std::lock_guard lock(clock_mutex);
    clock = *injected_clock;
  }
  return local_time_at(clock ? (*clock)() : std::chrono::system_clock::now());
}

void set_utc_clock(UtcClock clock) {
  // An empty function becomes a null pointer, which returns local_time_now to the system clock.
  auto replacement = clock ? std::make_shared<const UtcClock>(std::move(clock)) : nullptr;
  std::lock_guard lock(clock_mutex);
  *injected_clock = std::move(replacement);
}

}  // namespace velmar
