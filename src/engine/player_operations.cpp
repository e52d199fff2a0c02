/*
 * Carries out the player commands addressed by region id: stop, pause, resume, restart, activate,
 * shutdown, next track and volume. Most resolve the id to a player and the document path, then act
 * on the runtime, write the new state to the document, report it and emit events. Where locks
 * nest, the order is registry, sink, progress, and code added here must keep it. The player
 * resolved at the start is a snapshot, so decisions that depend on current settings read the
 * document again.
 */
#include "engine/player_operations.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/player_reporter.h"
#include "engine/player_runtime.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

constexpr const char* kNoActiveSource = "Aktif çalan kaynak yok.";

// The player and the document path every operation starts from.
struct Target {
  PlayerOutput player;
  std::filesystem::path config_path;
};

// Fails with the first error, before anything has been changed.
Result<Target> resolve_target(AppHandle& app, int64_t app_region_and_player_id) {
  auto player = resolve_player_by_region_id(app, app_region_and_player_id);
  if (!player) return fail(player.error());
  auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());
  return Target{std::move(*player), std::move(*path)};
}

// Sends the player as it was resolved at the start, so the playing state travels separately as
// is_playing.
void report_playing(AppHandle& app, const Target& target, uint8_t is_playing) {
  player_reporter()->send_player_is_playing_update(app, target.player, is_playing);
}

}  // namespace

Status stop_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  auto target = resolve_target(app, app_region_and_player_id);
  if (!target) return fail(target.error());
  const std::string& id = target->player.id;
  stop_player_runtime(id);
  update_player_playing_flag(target->config_path, id, 0);
  report_playing(app, *target, 0);
  emit_player_events(app, id);
  return {};
}

// Holds a folder track in place by pausing its sink, so resume can continue it. A player in mode 1
// is not held: its runtime is stopped, and resume starts a new one. Without a sink, the child
// process is taken from its slot and ended instead.
Status pause_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  auto target = resolve_target(app, app_region_and_player_id);
  if (!target) return fail(target.error());
  const std::string& id = target->player.id;

  // The mode is taken from the document as it is now. A player no longer there gives no value and
  // goes on to the runtime path, which needs only the id.
  const std::optional<PlayerOutput> fresh = reread_player(target->config_path, id);
  if (fresh && fresh->player_mode == 1) {
    stop_player_runtime(id);
    update_player_field(target->config_path, id, uint8_t{0}, std::nullopt, std::nullopt, std::string());
    report_playing(app, *target, 0);
    emit_player_events(app, id);
    return {};
  }

  // Declared outside the block so that the process taken inside it outlives the locks.
  std::optional<Subprocess> child;
  {
    // Held for the whole block, since handle refers to an entry inside the map.
    std::lock_guard registry_lock(PLAYER_RUNTIMES.mutex);
    auto entry = PLAYER_RUNTIMES.runtimes.find(id);
    if (entry == PLAYER_RUNTIMES.runtimes.end()) return fail(kPlayerNotRunning);
    const PlayerRuntimeHandle& handle = entry->second;

    // Held until the events are out, so that a resume cannot slip in between.
    std::unique_lock sink_lock(handle.current_sink->mutex);
    if (handle.current_sink->value) {
      handle.current_sink->value->pause();
    } else {
      // The sink lock is released before the child slot is touched. The registry lock stays, and
      // since resume needs it too, resume still has to wait until the events are out.
      sink_lock.unlock();
      child = take_child(handle.child_slot);
      // Neither a sink nor a child: fails with the document and progress unchanged.
      if (!child) return fail(kNoActiveSource);
    }
    {
      std::lock_guard progress_lock(handle.progress->mutex);
      freeze_progress(handle.progress->value, std::chrono::steady_clock::now());
    }
    update_player_field(target->config_path, id, uint8_t{0}, std::nullopt, std::nullopt, std::nullopt);
    report_playing(app, *target, 0);
    emit_player_events(app, id);
  }
  // Killed and reaped once no lock is held.
  child.reset();
  return {};
}

Status resume_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  auto target = resolve_target(app, app_region_and_player_id);
  if (!target) return fail(target.error());
  const std::string& id = target->player.id;

  const std::optional<PlayerOutput> fresh = reread_player(target->config_path, id);
  if (fresh && fresh->player_mode == 1) {
    // Written before start_player_runtime, which receives only the path and the id, not a player
    // record.
    update_player_field(target->config_path, id, uint8_t{1}, uint8_t{1}, std::nullopt, std::nullopt);
    report_playing(app, *target, 1);
    start_player_runtime(app, target->config_path, id);
    emit_player_events(app, id);
    return {};
  }

  std::lock_guard registry_lock(PLAYER_RUNTIMES.mutex);
  auto entry = PLAYER_RUNTIMES.runtimes.find(id);
  if (entry == PLAYER_RUNTIMES.runtimes.end()) return fail(kPlayerNotRunning);
  const PlayerRuntimeHandle& handle = entry->second;
  std::lock_guard sink_lock(handle.current_sink->mutex);
  // Only a sink still in its slot can be continued; otherwise the call fails before progress or
  // document changes.
  if (!handle.current_sink->value) return fail(kNoActiveSource);
  handle.current_sink->value->play();
  {
    std::lock_guard progress_lock(handle.progress->mutex);
    // The start time is moved back by the frozen position. Paused at 30000 ms and resumed at T,
    // the run counts as begun 30 seconds before T, so elapsed time goes on from 30000.
    resume_progress(handle.progress->value, std::chrono::steady_clock::now());
  }
  update_player_field(target->config_path, id, uint8_t{1}, uint8_t{1}, std::nullopt, std::nullopt);
  report_playing(app, *target, 1);
  emit_player_events(app, id);
  return {};
}

namespace {

// Marks the player active and hands a fresh copy of it to the engine. When it has left the
// document meanwhile, `when_gone` runs instead.
template <class WhenGone>
Status reapply(AppHandle& app, int64_t app_region_and_player_id, WhenGone when_gone) {
  auto target = resolve_target(app, app_region_and_player_id);
  if (!target) return fail(target.error());
  const std::string& id = target->player.id;
  update_player_field(target->config_path, id, uint8_t{0}, uint8_t{1}, std::nullopt, std::nullopt);
  // Read after the update, because the player in target predates it and would hand the engine the
  // old active state.
  std::optional<PlayerOutput> fresh = reread_player(target->config_path, id);
  if (fresh) {
    apply_player_runtime_by_current_schedule(app, target->config_path, std::move(*fresh));
  } else {
    when_gone(id);
  }
  return {};
}

}  // namespace

// If the player has left the document, its runtime is stopped, as no record remains to apply.
Status restart_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  return reapply(app, app_region_and_player_id, [](const std::string& id) { stop_player_runtime(id); });
}

// Differs from restart only when the player has left the document: any runtime is then left as it
// is.
Status activate_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  return reapply(app, app_region_and_player_id, [](const std::string&) {});
}

// Goes further than stop by also clearing the active state. is_playable requires that to be 1, so
// the player stays unplayable until a resume, restart or activate sets it again.
Status shutdown_player_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  auto target = resolve_target(app, app_region_and_player_id);
  if (!target) return fail(target.error());
  const std::string& id = target->player.id;
  stop_player_runtime(id);
  update_player_field(target->config_path, id, uint8_t{0}, uint8_t{0}, std::nullopt, std::string());
  report_playing(app, *target, 0);
  emit_player_events(app, id);
  return {};
}

Status next_player_track_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id) {
  auto player = resolve_player_by_region_id(app, app_region_and_player_id);
  if (!player) return fail(player.error());
  return next_player_track_internal(player->id);
}

Status set_player_volume_by_region_id_internal(AppHandle& app, int64_t app_region_and_player_id,
                                               uint8_t volume) {
  auto target = resolve_target(app, app_region_and_player_id);
  if (!target) return fail(target.error());
  const std::string& id = target->player.id;
  // Values above 100 are lowered, so 130 is stored, reported and applied as 100.
  const uint8_t clamped = std::min<uint8_t>(volume, 100);
  update_player_field(target->config_path, id, std::nullopt, std::nullopt, clamped, std::nullopt);

  if (auto path = audio_outputs_path(app)) {
    const std::optional<PlayerOutput> fresh = reread_player(*path, id);
    const int64_t region_id = fresh ? fresh->app_region_and_player_id.value_or(0) : 0;
    // A missing id reads as 0 and is not reported. The test also keeps a negative id from turning
    // into a huge number in the unsigned cast below.
    if (region_id >= 1) {
      player_reporter()->send_player_column_update(
          app, nlohmann::json{{"region_and_player_id", static_cast<uint64_t>(region_id)},
                              {"volume_level", static_cast<uint64_t>(clamped)}});
    }
  }

  std::lock_guard registry_lock(PLAYER_RUNTIMES.mutex);
  auto entry = PLAYER_RUNTIMES.runtimes.find(id);
  // A player that is not running is no error: the new volume is already in the document.
  if (entry != PLAYER_RUNTIMES.runtimes.end()) {
    // Relaxed order is enough, because the volume is a single value and no other data is published
    // through it.
    entry->second.runtime_volume->store(clamped, std::memory_order_relaxed);
  }
  emit_player_events(app, id);
  return {};
}

}  // namespace velmar
