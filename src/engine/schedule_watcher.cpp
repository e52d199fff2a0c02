/*
 * Opens and closes players at the weekly times in their records, from one detached thread that
 * scans every two seconds. A scan compares each player's times for today with the current local
 * minute, collects what is due, then updates the record, starts or stops the runtime and tells the
 * screens. Remembered keys stop later scans in the same minute from repeating an action. A minute
 * that passes without a scan is not made up for.
 */
#include "engine/schedule_watcher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "engine/player_runtime.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

// Must stay well below a minute, since an action is due only while the clock shows its exact
// minute.
constexpr auto kScheduleScanInterval = std::chrono::seconds(2);

const char* action_word(ScheduleAction action) {
  return action == ScheduleAction::Open ? "open" : "close";
}

}  // namespace

DayTimes day_times(const PlayerOutput& player, uint32_t weekday) {
  switch (weekday) {
    case 0: return {player.sunday_open, player.sunday_close};
    case 1: return {player.monday_open, player.monday_close};
    case 2: return {player.tuesday_open, player.tuesday_close};
    case 3: return {player.wednesday_open, player.wednesday_close};
    case 4: return {player.thursday_open, player.thursday_close};
    case 5: return {player.friday_open, player.friday_close};
    default: return {player.saturday_open, player.saturday_close};
  }
}

// A time that does not parse counts as minute 0, and two zeros mean no schedule that day. With
// 09:00 and 18:00 the result is Open at minute 540 and Close at 1080; equal times give Open.
std::optional<ScheduleAction> schedule_action_due(const PlayerOutput& player, uint32_t weekday,
                                                  uint32_t minute_of_day) {
  const DayTimes times = day_times(player, weekday);
  const uint32_t open = parse_hh_mm(times.open).value_or(0);
  const uint32_t close = parse_hh_mm(times.close).value_or(0);
  if (open == 0 && close == 0) return std::nullopt;
  if (minute_of_day == open) return ScheduleAction::Open;
  if (minute_of_day == close) return ScheduleAction::Close;
  return std::nullopt;
}

// The day lets the same time act again later: "p1" opening at 09:00 on day 20000 gives
// "p1:open:20000:540".
std::string schedule_key(std::string_view id, ScheduleAction action, uint64_t day,
                         uint32_t minute_of_day) {
  return fmt::format("{}:{}:{}:{}", id, action_word(action), day, minute_of_day);
}

bool RecentScheduleKeys::remember(std::string key) {
  if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
  // The oldest key goes first; one dropped within its own minute would let its action run again.
  keys_.push_back(std::move(key));
  while (keys_.size() > kLimit) keys_.pop_front();
  return true;
}

void schedule_watcher_scan(AppHandle& app, const std::filesystem::path& config_path,
                           RecentScheduleKeys& recent_schedule_keys, CachedDocument& document) {
  struct Due {
    std::string id;
    ScheduleAction action;
  };
  // The document is read, without a write, in a cycle only for the cache: an unchanged file is
  // not read and parsed again every two seconds.
  const auto cycle = modify_audio_outputs(config_path, document, [&](AudioOutputsConfig& config) {
    // One clock reading serves all players, so weekday, day and minute agree throughout the scan.
    const LocalTime now = local_time_now();
    const uint32_t minute = now.minute_of_day();
    std::vector<Due> due;
    for (const PlayerOutput& player : config.players) {
      const std::optional<ScheduleAction> action = schedule_action_due(player, now.weekday, minute);
      if (!action) continue;
      if (!recent_schedule_keys.remember(schedule_key(player.id, *action, now.day, minute))) continue;
      due.push_back({player.id, *action});
    }
    return Change{std::move(due), false};
  });
  for (const Due& due : cycle.value) {
    if (due.action == ScheduleAction::Open) {
      update_player_field(config_path, due.id, uint8_t{0}, uint8_t{1}, std::nullopt, std::nullopt);
      // Replaces a runtime that is already going, so an opening time restarts a playing player.
      start_player_runtime(app, config_path, due.id);
    } else {
      stop_player_runtime(due.id);
      update_player_field(config_path, due.id, uint8_t{0}, uint8_t{0}, std::nullopt, std::string());
    }
    emit_player_events(app, due.id);
  }
}

void schedule_watcher_loop(AppHandle& app) {
  RecentScheduleKeys recent_schedule_keys;
  CachedDocument document;
  while (true) {
    try {
      if (auto path = audio_outputs_path(app)) {
        schedule_watcher_scan(app, *path, recent_schedule_keys, document);
      }
    } catch (const std::exception& e) {
      // One failed scan must not end the schedule for good.
      log_err("[schedule] {}", e.what());
    }
    // Outside the try block, so a failing scan also waits before the next.
    std::this_thread::sleep_for(kScheduleScanInterval);
  }
}

// Call once: a second watcher would have its own keys and repeat each action. `app` must outlive
// the thread.
void start_schedule_watcher(AppHandle& app) {
  std::thread([&app] { schedule_watcher_loop(app); }).detach();
}

}  // namespace velmar
