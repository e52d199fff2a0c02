/*
 * Turns the passing of local time into queued announcement files. Each pass of the loop asks the
 * scan window for the seconds not yet looked at and matches them against the players'
 * announcements inside one document cycle. Once that cycle has returned, the files go onto the
 * players' runtime queues and the screens are told. The window and the cached document live as
 * long as the loop; the fired keys and the runtimes are process-wide, each behind a mutex.
 */
#include "engine/announcement_watcher.h"

#include <chrono>
#include <exception>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "common/screen_events.h"
#include "common/text.h"
#include "engine/player_runtime.h"
#include "store/document_store.h"

namespace velmar {

namespace {

constexpr auto kAnnouncementScanInterval = std::chrono::seconds(1);

}  // namespace

AnnouncementFiredKeys& ANNOUNCEMENT_FIRED_KEYS = *new AnnouncementFiredKeys;

bool remember_fired_announcement(std::string key) {
  // The look-up and the insert share one lock, so two callers with the same key cannot both be
  // told that it is new.
  std::lock_guard lock(ANNOUNCEMENT_FIRED_KEYS.mutex);
  auto& keys = ANNOUNCEMENT_FIRED_KEYS.keys;
  if (keys.contains(key)) return false;
  keys.insert(std::move(key));
  if (keys.size() >= AnnouncementFiredKeys::kLimit) keys.clear();
  return true;
}

std::string announcement_key(uint64_t day, std::string_view player_id, std::string_view announcement_id,
                             uint32_t second_of_day) {
  return fmt::format("{}:{}:{}:{}", day, player_id, announcement_id, second_of_day);
}

bool announcement_due(const AnnouncementArea& announcement, const LocalTime& now) {
  const uint32_t second = now.second_of_day;
  if (announcement.announcement_type == "single") {
    const std::optional<uint32_t> exact = parse_hh_mm_ss(announcement.exact_time);
    return exact && *exact == second;
  }
  const uint32_t end = parse_hh_mm_ss(announcement.repeat_end_time).value_or(0);
  // With a start hour of 9 and an end time of 17:30:15 (63015), this is true at 09:30:15, 10:30:15
  // and so on through 17:30:15.
  return announcement.repeat_start_hour <= now.hour() && now.hour() <= end / 3600 &&
         now.minute_of_hour() == (end % 3600) / 60 && now.second_of_minute() == end % 60 &&
         second <= end;
}

std::vector<LocalTime> AnnouncementScanWindow::next(const LocalTime& now) {
  uint32_t first = now.second_of_day;
  if (last_ && last_->day == now.day && last_->second_of_day == now.second_of_day) {
    return {};
  }
  if (last_ && last_->day == now.day && last_->second_of_day < now.second_of_day) {
    // After a scan at second 100, one at 103 starts from 101. One at 500 would too, but the cap
    // below moves the start up to 441, which leaves 60 moments.
    first = last_->second_of_day + 1;
  } else if (last_ && last_->day < now.day) {
    first = 0;  // the new day's seconds so far
  }
  // A clock set back, and the first scan, look at `now` alone (first is still now's second).
  if (now.second_of_day - first >= kMaxSeconds) first = now.second_of_day - (kMaxSeconds - 1);
  last_ = now;
  std::vector<LocalTime> moments;
  moments.reserve(now.second_of_day - first + 1);
  for (uint32_t second = first; second <= now.second_of_day; ++second)
    moments.push_back(LocalTime{now.day, second, now.weekday});
  return moments;
}

std::vector<AnnouncementFiring> collect_due_announcements(AudioOutputsConfig& config,
                                                          const std::vector<LocalTime>& moments) {
  std::vector<AnnouncementFiring> firings;
  for (const LocalTime& now : moments) {
    for (PlayerOutput& player : config.players) {
      if (player.player_mode != 0 || player.is_playing != 1 || !player.announcement_active) continue;
      for (AnnouncementArea& announcement : player.announcements) {
        if (!announcement.active || is_blank(announcement.file_path)) continue;
        if (!announcement_due(announcement, now)) continue;
        // Asked last, because asking also records the key: an announcement that is inactive,
        // without a file or not due must not use up its firing.
        if (!remember_fired_announcement(
                announcement_key(now.day, player.id, announcement.id, now.second_of_day)))
          continue;
        // Stays at the maximum instead of wrapping round to 0.
        if (announcement.fired_count < std::numeric_limits<uint32_t>::max()) ++announcement.fired_count;
        firings.push_back({player.id, announcement.file_path, announcement.play_mode == "immediate"});
      }
    }
  }
  return firings;
}

void enqueue_announcement_for_player(std::string_view id, const std::string& file_path, bool immediate) {
  // Held to the end of the function, since `handle` refers to an entry inside the map.
  std::lock_guard registry_lock(PLAYER_RUNTIMES.mutex);
  const auto entry = PLAYER_RUNTIMES.runtimes.find(id);
  if (entry == PLAYER_RUNTIMES.runtimes.end()) return;
  const PlayerRuntimeHandle& handle = entry->second;
  {
    std::lock_guard lock(handle.announcement_queue->mutex);
    handle.announcement_queue->value.push_back(file_path);
  }
  if (!immediate) return;
  // Raised only after the file is queued: the folder loop reacts to the flag by clearing it and
  // draining the queue, so with the opposite order it could find the queue empty and go on to its
  // next song.
  handle.announcement_interrupt->store(true, std::memory_order_release);
  std::lock_guard lock(handle.current_sink->mutex);
  // The slot may hold no sink; the flag alone then tells the folder loop.
  if (handle.current_sink->value) handle.current_sink->value->stop();
}

void announcement_watcher_scan(AppHandle& app, const std::filesystem::path& config_path,
                               AnnouncementScanWindow& window, CachedDocument& document) {
  auto cycle = modify_audio_outputs(config_path, document, [&](AudioOutputsConfig& config) {
    std::vector<AnnouncementFiring> firings =
        collect_due_announcements(config, window.next(local_time_now()));
    // The raised counts are the only change made to the document, so a scan without firings has
    // nothing to store.
    const bool write = !firings.empty();
    return Change{std::move(firings), write};
  });
  // A failed write of the counts is ignored: the announcements still play.
  for (const AnnouncementFiring& firing : cycle.value)
    enqueue_announcement_for_player(firing.player_id, firing.file_path, firing.immediate);
  // Sent once per scan, however many announcements fired.
  if (!cycle.value.empty()) (void)app.emit(screen_events::kPlayersConfigUpdated, nullptr);
}

void announcement_watcher_loop(AppHandle& app) {
  AnnouncementScanWindow window;
  CachedDocument document;
  while (true) {
    try {
      if (auto path = audio_outputs_path(app)) announcement_watcher_scan(app, *path, window, document);
    } catch (const std::exception& e) {
      // One failed scan must not end the announcements for good.
      log_err("[announcement] {}", e.what());
    }
    // The scan's own duration comes on top of this pause, so a pass may skip a whole second; the
    // window then returns that second together with the current one.
    std::this_thread::sleep_for(kAnnouncementScanInterval);
  }
}

void start_announcement_watcher(AppHandle& app) {
  std::thread([&app] { announcement_watcher_loop(app); }).detach();
}

}  // namespace velmar
