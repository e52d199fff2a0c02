#include "engine/folder_player.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "common/log.h"
#include "common/path_text.h"
#include "common/reporter.h"
#include "common/text.h"
#include "engine/file_player.h"
#include "engine/folder_rules.h"
#include "engine/stream_player.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"

namespace velmar {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kNoFileWait{300};
constexpr milliseconds kMutedWait{500};
constexpr milliseconds kErrorWait{2000};

// What one playback thread works with.
class Runtime {
 public:
  Runtime(AppHandle& app, const std::filesystem::path& config_path, const std::string& id,
          const PlayerRuntimeHandle& parts)
      : app(app), config_path(config_path), id(id), parts(parts) {}

  bool stopped() const { return parts.stop_flag->load(std::memory_order_acquire); }
  bool skipped() const { return parts.skip_flag->load(std::memory_order_acquire); }
  void clear_skip() const { parts.skip_flag->store(false, std::memory_order_release); }
  // Sleeps, or less when the runtime is stopped meanwhile.
  void wait(milliseconds duration) const { parts.stop_waiter->wait_for(*parts.stop_flag, duration); }

  // Still the latest runtime started for this player. Without a ticket (a handle made by hand)
  // it counts as the latest.
  bool is_latest() const { return !parts.ticket || parts.ticket->is_latest(); }

  // Sets the player's state fields in one cycle, unless a newer runtime of the player has
  // started meanwhile: its state must not be overwritten by this one's late writes. The test
  // runs inside the cycle, so a successor's own writes always come after it.
  void write_state(std::optional<uint8_t> is_playing, std::optional<uint8_t> is_played_active,
                   std::optional<std::string> current_file) const {
    try {
      (void)modify_audio_outputs(config_path, [&](AudioOutputsConfig& config) {
        if (!is_latest()) return false;
        for (auto& player : config.players) {
          if (player.id != id) continue;
          bool changed = false;
          const auto set = [&](auto& field, const auto& value) {
            if (value && field != *value) {
              field = *value;
              changed = true;
            }
          };
          set(player.is_playing, is_playing);
          set(player.is_played_active, is_played_active);
          set(player.current_file, current_file);
          return changed;
        }
        return false;
      });
    } catch (const std::exception&) {
      // Background writes of player state ignore their failures.
    }
  }

  void reset_progress() const {
    std::lock_guard lock(parts.progress->mutex);
    velmar::reset_progress(parts.progress->value);
  }

  void emit_player_events() const {
    (void)app.emit("players-config-updated", nullptr);
    (void)app.emit("player-runtime-changed", id);
  }

  // A music or advertisement file starts: state, report, events.
  void announce_track(const PlayerOutput& player, const std::string& file) const {
    const auto name = path_file_name(file);
    std::string shown = name && is_valid_utf8(*name) ? std::string(*name) : std::string();
    write_state(uint8_t{1}, uint8_t{1}, std::move(shown));
    reporter()->send_player_track_start_update(app, player, file);
    emit_player_events();
  }

  // The first player with this id in a fresh read of the document.
  std::optional<PlayerOutput> read_player() const {
    AudioOutputsConfig config = read_audio_outputs(config_path);
    for (auto& player : config.players) {
      if (player.id == id) return std::move(player);
    }
    return std::nullopt;
  }

  // The exit steps: not playing, no current file, progress cleared.
  void leave() const {
    write_state(uint8_t{0}, std::nullopt, std::string());
    reset_progress();
  }

  AppHandle& app;
  const std::filesystem::path& config_path;
  const std::string& id;
  const PlayerRuntimeHandle& parts;
};

void advertisement_pass(const Runtime& rt, const PlayerOutput& player) {
  const uint32_t minute = local_time_now().minute_of_day();
  std::vector<DueAdvertisement> due =
      modify_audio_outputs(rt.config_path, [&](AudioOutputsConfig& config) {
        AdvertisementCount count = count_advertisement_songs(config, rt.id, minute);
        return Change{std::move(count.due), count.write};
      }).value;
  if (due.empty()) return;

  rt.clear_skip();
  for (const auto& entry : due) {
    for (uint32_t repeat = 0; repeat < entry.play_count; ++repeat) {
      if (rt.stopped()) return;
      rt.clear_skip();
      std::optional<std::string> file =
          modify_audio_outputs(rt.config_path, [&](AudioOutputsConfig& config) {
            if (rt.stopped()) return Change{std::optional<std::string>(), false};
            PickedFile picked = pick_advertisement_file(config, rt.id, entry.rule_id);
            return Change{std::move(picked.file), picked.write};
          }).value;
      if (!file) break;
      rt.announce_track(player, *file);
      const Status played = play_file(player, *file, rt.parts);
      if (!played) {
        log_err("ADVERTISEMENT PLAY ERROR: {}", played.error());
        break;
      }
      rt.clear_skip();
    }
  }
}

}  // namespace

void play_pending_announcements(const PlayerOutput& player, const PlayerRuntimeHandle& parts) {
  const auto clear = [&] {
    parts.skip_flag->store(false, std::memory_order_release);
    parts.announcement_interrupt->store(false, std::memory_order_release);
  };
  clear();
  while (!parts.stop_flag->load(std::memory_order_acquire)) {
    std::string path;
    {
      std::lock_guard lock(parts.announcement_queue->mutex);
      if (parts.announcement_queue->value.empty()) return;
      path = std::move(parts.announcement_queue->value.front());
      parts.announcement_queue->value.pop_front();
    }
    const Status played = play_file(player, path, parts);
    if (!played) {
      log_err("ANNOUNCEMENT PLAY ERROR: {}", played.error());
      return;
    }
    clear();
  }
}

void run_player(AppHandle& app, const std::filesystem::path& config_path, const std::string& id,
                const PlayerRuntimeHandle& parts) {
  const Runtime rt(app, config_path, id, parts);
  const auto not_playing = [&] { rt.write_state(uint8_t{0}, std::nullopt, std::nullopt); };
  if (rt.stopped()) return not_playing();
  const std::optional<PlayerOutput> player = rt.read_player();
  if (!player || player->is_played_active != 1) return not_playing();
  if (player->player_mode == 1) {
    return run_shoutcast_player(app, config_path, id, *player,
                                StreamParts{parts.stop_flag, parts.runtime_volume, parts.progress},
                                [&rt] { return rt.is_latest(); });
  }
  run_directory_player_loop(app, config_path, id, parts);
}

void run_directory_player_loop(AppHandle& app, const std::filesystem::path& config_path,
                               const std::string& id, const PlayerRuntimeHandle& parts) {
  const Runtime rt(app, config_path, id, parts);
  size_t position = 0;
  if (rt.stopped()) return rt.leave();

  while (true) {
    rt.clear_skip();
    const std::optional<PlayerOutput> player = rt.read_player();
    if (!player || player->is_played_active != 1 || player->player_mode != 0) return rt.leave();

    if (player->volume_level == 0) {
      rt.write_state(uint8_t{0}, std::nullopt, std::nullopt);
      rt.wait(kMutedWait);
      if (rt.stopped()) return rt.leave();
      continue;
    }

    const std::vector<std::string> tokens = split_formula_tokens(player->player_formules);
    if (tokens.empty()) return rt.leave();
    const size_t index = position < tokens.size() ? position : 0;
    const std::string& token = tokens[index];

    std::optional<std::string> file = modify_audio_outputs(config_path, [&](AudioOutputsConfig& config) {
      // A stopped runtime plays nothing more: advancing the follow position would skip a file
      // for the next runtime.
      if (rt.stopped()) return Change{std::optional<std::string>(), false};
      PickedFile picked = pick_formula_file(config, id, token);
      return Change{std::move(picked.file), picked.write};
    }).value;

    if (!file) {
      rt.wait(kNoFileWait);
      position = index + 1;
      if (rt.stopped()) return rt.leave();
      continue;
    }

    rt.announce_track(*player, *file);
    const Status played = play_file(*player, *file, parts);
    if (!played) {
      log_err("PLAY ERROR: {}", played.error());
      rt.write_state(uint8_t{0}, std::nullopt, std::string());
      rt.reset_progress();
      rt.wait(kErrorWait);
    }

    play_pending_announcements(*player, parts);
    if (played && !rt.stopped()) {
      rt.clear_skip();
      advertisement_pass(rt, *player);
    }
    play_pending_announcements(*player, parts);
    if (rt.stopped()) return rt.leave();
    if (rt.skipped()) {
      rt.clear_skip();
      rt.reset_progress();
    }
    position = index + 1;
    if (rt.stopped()) return rt.leave();
  }
}

}  // namespace velmar
