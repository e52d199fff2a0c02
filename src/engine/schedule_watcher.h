#pragma once
// The weekly schedule: a background thread that opens each player at its opening minute and
// closes it at its closing minute of the local weekday.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "store/document_store.h"
#include "store/records.h"

namespace velmar {

enum class ScheduleAction { Open, Close };

// The player's opening and closing texts for a weekday (0 Sunday ... 6 Saturday).
struct DayTimes {
  std::string_view open;
  std::string_view close;
};
DayTimes day_times(const PlayerOutput& player, uint32_t weekday);

// What is due for the player at this minute of this weekday. A time that does not parse counts
// as 00:00; a day whose two times are both 00:00 has no schedule; opening wins over closing.
std::optional<ScheduleAction> schedule_action_due(const PlayerOutput& player, uint32_t weekday,
                                                  uint32_t minute_of_day);

// "{id}:{open|close}:{day}:{minute}".
std::string schedule_key(std::string_view id, ScheduleAction action, uint64_t day,
                         uint32_t minute_of_day);

// The keys of the latest actions (at most 200): the watcher looks at a minute about 30 times and
// must act on it once.
class RecentScheduleKeys {
 public:
  static constexpr size_t kLimit = 200;
  // False when the key is remembered already; otherwise remembers it, forgetting the oldest.
  bool remember(std::string key);

 private:
  std::deque<std::string> keys_;
};

// One look at the document and the clock, acting on what is due. `document` keeps the parsed
// document between scans; the file is read again only when it changed.
void schedule_watcher_scan(AppHandle& app, const std::filesystem::path& config_path,
                           RecentScheduleKeys& recent_schedule_keys, CachedDocument& document);

// Scans every 2 s, forever.
[[noreturn]] void schedule_watcher_loop(AppHandle& app);

// Starts schedule_watcher_loop on a detached thread; `app` must outlive the process's work.
void start_schedule_watcher(AppHandle& app);

}  // namespace velmar
