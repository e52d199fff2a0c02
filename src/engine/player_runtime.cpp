#include "engine/player_runtime.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "common/log.h"
#include "common/screen_events.h"
#include "engine/folder_player.h"
#include "engine/folder_rules.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

PlayerRuntimes& PLAYER_RUNTIMES = *new PlayerRuntimes;

namespace {

// Live playback threads per player id; a leaf lock, never held while another is taken.
struct LiveThreads {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<std::string, int, std::less<>> by_id;
  int total = 0;
};
LiveThreads& live_threads() {
  static LiveThreads* const instance = new LiveThreads;
  return *instance;
}

void count_thread(const std::string& id, int delta) {
  LiveThreads& live = live_threads();
  {
    std::lock_guard lock(live.mutex);
    live.total += delta;
    const int now = live.by_id[id] += delta;
    if (now == 0) live.by_id.erase(id);
  }
  if (delta < 0) live.ended.notify_all();
}

// Holds a new playback thread back until the threads of the runtimes it replaced have ended:
// a stopped thread may still be finishing its file (up to one poll and the device buffer), and
// two runtimes of one player must never sound at once. Every older thread has been told to stop,
// so this lasts moments; a stop of this runtime ends the wait within one 20 ms look.
void wait_for_predecessors(const std::string& id, const PlayerRuntimeHandle& parts) {
  LiveThreads& live = live_threads();
  std::unique_lock lock(live.mutex);
  while (!parts.stop_flag->load(std::memory_order_acquire)) {
    const auto found = live.by_id.find(id);
    if (found == live.by_id.end() || found->second <= 1) return;
    // The time-out notices this runtime's own stop, which does not signal `ended`.
    live.ended.wait_for(lock, std::chrono::milliseconds(20));
  }
}

PlayerRuntimeHandle make_handle(uint32_t volume) {
  PlayerRuntimeHandle handle;
  handle.stop_flag = make_flag();
  handle.skip_flag = make_flag();
  handle.current_sink = make_sink_slot();
  handle.child_slot = make_child_slot();
  handle.runtime_volume = make_volume(volume);
  handle.progress = make_progress_slot();
  handle.announcement_queue = std::make_shared<Guarded<std::deque<std::string>>>();
  handle.announcement_interrupt = make_flag();
  handle.stop_waiter = make_stop_waiter();
  return handle;
}

// Removes the id's entry and tells its runtime to stop. Runs under the registry lock; returns the
// child that was in its slot, which the caller lets go (killed and reaped) after releasing the lock.
std::optional<Subprocess> stop_entry_locked(std::string_view id) {
  auto entry = PLAYER_RUNTIMES.runtimes.find(id);
  if (entry == PLAYER_RUNTIMES.runtimes.end()) return std::nullopt;
  PlayerRuntimeHandle handle = std::move(entry->second);
  PLAYER_RUNTIMES.runtimes.erase(entry);

  // The child is taken before the flag is set: a playback thread that sees the stop finds the
  // slot empty, so it is always this stop that ends the child, once its caller lets it go.
  std::optional<Subprocess> child = take_child(handle.child_slot);
  handle.stop_flag->store(true, std::memory_order_release);
  handle.stop_waiter->wake();
  {
    std::lock_guard sink_lock(handle.current_sink->mutex);
    if (handle.current_sink->value) handle.current_sink->value->stop();
  }
  return child;
}

}  // namespace

void emit_player_events(AppHandle& app, const std::string& id) {
  (void)app.emit(screen_events::kPlayersConfigUpdated, nullptr);
  (void)app.emit(screen_events::kPlayerRuntimeChanged, id);
}

void start_player_runtime(AppHandle& app, const std::filesystem::path& config_path,
                          const std::string& id) {
  uint32_t volume = 50;
  {
    const AudioOutputsConfig config = read_audio_outputs(config_path);
    for (const auto& player : config.players) {
      if (player.id == id) {
        volume = std::min<uint32_t>(player.volume_level, 100);
        break;
      }
    }
  }
  PlayerRuntimeHandle handle = make_handle(volume);

  std::optional<Subprocess> replaced_child;
  {
    // One lock period for the removal of the old runtime and the insertion of the new one, so
    // two starts at the same moment never leave two playback threads.
    std::lock_guard lock(PLAYER_RUNTIMES.mutex);
    auto& latest = PLAYER_RUNTIMES.latest_start[id];
    if (!latest) latest = std::make_shared<std::atomic<uint64_t>>(0);
    const uint64_t generation = latest->load(std::memory_order_relaxed) + 1;
    latest->store(generation, std::memory_order_release);
    handle.ticket = std::make_shared<const RuntimeTicket>(latest, generation);

    replaced_child = stop_entry_locked(id);
    PLAYER_RUNTIMES.runtimes.insert_or_assign(id, handle);

    count_thread(id, +1);
    try {
      std::thread(player_thread_entry, std::ref(app), config_path, id, handle).detach();
    } catch (const std::exception& error) {
      // The handle stays registered without a thread, as after a thread that ended.
      count_thread(id, -1);
      log_err("Player thread could not start: {}", error.what());
    }
  }
  // Killed and reaped here, once the registry lock is released.
  replaced_child.reset();
}

void stop_player_runtime(std::string_view id) {
  std::optional<Subprocess> child;
  {
    std::lock_guard lock(PLAYER_RUNTIMES.mutex);
    child = stop_entry_locked(id);
  }
  // Reaped outside the registry lock: waiting on a child never holds up the other players.
  child.reset();
}

void apply_player_runtime_by_current_schedule(AppHandle& app,
                                              const std::filesystem::path& config_path,
                                              PlayerOutput player) {
  stop_player_runtime(player.id);
  if (is_playable(player)) {
    start_player_runtime(app, config_path, player.id);
  } else {
    update_player_field(config_path, player.id, uint8_t{0}, std::nullopt, std::nullopt,
                        std::string());
  }
  emit_player_events(app, player.id);
}

Status start_all_active_players(AppHandle& app) {
  auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());
  const AudioOutputsConfig config = read_audio_outputs(*path);
  for (const auto& player : config.players) {
    // The start replaces any runtime of the player under one registry lock period.
    if (is_playable(player)) start_player_runtime(app, *path, player.id);
  }
  return {};
}

Status next_player_track_internal(std::string_view id) {
  std::lock_guard lock(PLAYER_RUNTIMES.mutex);
  auto entry = PLAYER_RUNTIMES.runtimes.find(id);
  if (entry == PLAYER_RUNTIMES.runtimes.end()) return fail(kPlayerNotRunning);
  const PlayerRuntimeHandle& handle = entry->second;
  handle.skip_flag->store(true, std::memory_order_release);
  std::lock_guard sink_lock(handle.current_sink->mutex);
  if (handle.current_sink->value) handle.current_sink->value->stop();
  std::lock_guard progress_lock(handle.progress->mutex);
  PlaybackProgress& progress = handle.progress->value;
  progress.started_at.reset();
  progress.running = false;
  progress.position_ms = 0;
  return {};
}

Result<PlayerProgressResponse> get_player_progress(AppHandle& app, int64_t app_region_and_player_id) {
  auto player = resolve_player_by_region_id(app, app_region_and_player_id);
  if (!player) return fail(player.error());

  PlayerProgressResponse response;
  response.player_id = player->id;
  std::lock_guard lock(PLAYER_RUNTIMES.mutex);
  auto entry = PLAYER_RUNTIMES.runtimes.find(player->id);
  if (entry == PLAYER_RUNTIMES.runtimes.end()) return response;
  std::lock_guard progress_lock(entry->second.progress->mutex);
  const PlaybackProgress& progress = entry->second.progress->value;
  response.current_file = progress.title;
  response.duration_ms = progress.duration_ms;
  response.elapsed_ms = reported_elapsed_ms(progress, std::chrono::steady_clock::now());
  response.is_playing = progress.running;
  return response;
}

void player_thread_entry(AppHandle& app, std::filesystem::path config_path, std::string id,
                         PlayerRuntimeHandle parts) {
  try {
    wait_for_predecessors(id, parts);
    run_player(app, config_path, id, parts);
  } catch (const std::exception& error) {
    log_err("PLAY ERROR: {}", error.what());
  } catch (...) {
    log_err("PLAY ERROR: unknown failure");
  }
  count_thread(id, -1);
}

void reset_progress(PlaybackProgress& progress) { progress = PlaybackProgress{}; }

void freeze_progress(PlaybackProgress& progress, MonotonicInstant now) {
  progress.position_ms = reported_elapsed_ms(progress, now);
  progress.started_at.reset();
  progress.running = false;
}

void resume_progress(PlaybackProgress& progress, MonotonicInstant now) {
  progress.started_at = now - std::chrono::milliseconds(progress.position_ms);
  progress.running = true;
}

int live_playback_threads(std::string_view id) {
  LiveThreads& live = live_threads();
  std::lock_guard lock(live.mutex);
  auto found = live.by_id.find(id);
  return found == live.by_id.end() ? 0 : found->second;
}

int live_playback_threads() {
  LiveThreads& live = live_threads();
  std::lock_guard lock(live.mutex);
  return live.total;
}

}  // namespace velmar
