#include "engine/folder_player.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "common/log.h"
#include "common/path_text.h"
#include "common/screen_events.h"
#include "common/text.h"
#include "engine/file_player.h"
#include "engine/folder_rules.h"
#include "engine/player_reporter.h"
#include "engine/stream_player.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kNoFileWait{300};
constexpr milliseconds kMutedWait{500};
constexpr milliseconds kErrorWait{2000};
// How often a player whose output is missing looks for it again.
constexpr milliseconds kOutputWait{1000};

// Where the loop stands in the player's folders and advertisement rules, as the document keeps
// it. A copy stays in memory while the document cannot be written (a full or read-only disk), so
// that playback moves on through the folders instead of starting the same file again.
struct Positions {
  struct Advertisement {
    std::string id;
    uint32_t song_counter = 0;
    uint32_t ad_counter = 0;
    uint64_t follow_index = 0;
  };
  std::map<std::string, uint64_t> formules_follow;
  std::vector<Advertisement> advertisements;

  static Positions of(const PlayerOutput& player) {
    Positions positions{player.player_formules_follow, {}};
    for (const auto& rule : player.advertisiment) {
      positions.advertisements.push_back(
          {rule.id, rule.song_counter, rule.ad_counter, rule.follow_index});
    }
    return positions;
  }

  // Lays the kept positions over a freshly read record: only for formula labels still listed
  // and rules still there, so that an operator's change of them is not undone.
  void lay_over(PlayerOutput& player) const {
    for (const auto& token : split_formula_tokens(player.player_formules)) {
      const auto kept = formules_follow.find(token);
      if (kept != formules_follow.end()) player.player_formules_follow[token] = kept->second;
    }
    for (const auto& kept : advertisements) {
      for (auto& rule : player.advertisiment) {
        if (rule.id != kept.id) continue;
        rule.song_counter = kept.song_counter;
        rule.ad_counter = kept.ad_counter;
        rule.follow_index = kept.follow_index;
        break;
      }
    }
  }
};

// What one playback thread works with.
class FolderLoop {
 public:
  FolderLoop(AppHandle& app, const std::filesystem::path& config_path, const std::string& id,
             const PlayerRuntimeHandle& parts)
      : app(app), config_path(config_path), id(id), parts(parts) {}

  bool stopped() const { return parts.stop_flag->load(std::memory_order_acquire); }
  bool interrupted() const { return parts.announcement_interrupt->load(std::memory_order_acquire); }
  bool skipped() const { return parts.skip_flag->load(std::memory_order_acquire); }
  void clear_skip() const { parts.skip_flag->store(false, std::memory_order_release); }
  // Sleeps, or less when the runtime is stopped meanwhile.
  void wait(milliseconds duration) const { parts.stop_waiter->wait_for(*parts.stop_flag, duration); }

  // Still the latest runtime started for this player. Without a ticket (a handle made by hand)
  // it counts as the latest.
  bool is_latest() const { return !parts.ticket || parts.ticket->is_latest(); }

  // This runtime's writes of the player's state: nothing once a newer runtime has started,
  // never playing or active once this one is stopped.
  RuntimeWriteChecks write_checks() const {
    return {[this] { return is_latest(); }, [this] { return stopped(); }};
  }

  // Sets the player's state fields inside a document cycle; true when it changed.
  bool set_state(AudioOutputsConfig& config, std::optional<uint8_t> is_playing,
                 std::optional<uint8_t> is_played_active,
                 const std::optional<std::string>& current_file) const {
    return set_player_state(config, id, {is_playing, is_played_active, std::nullopt, current_file},
                            write_checks());
  }

  // set_state in a cycle of its own; failures are dropped.
  void write_state(std::optional<uint8_t> is_playing, std::optional<uint8_t> is_played_active,
                   std::optional<std::string> current_file) const {
    write_player_state(config_path, id,
                       {is_playing, is_played_active, std::nullopt, std::move(current_file)},
                       write_checks());
  }

  void reset_progress() const {
    std::lock_guard lock(parts.progress->mutex);
    velmar::reset_progress(parts.progress->value);
  }

  void emit_player_events() const {
    (void)app.emit(screen_events::kPlayersConfigUpdated, nullptr);
    (void)app.emit(screen_events::kPlayerRuntimeChanged, id);
  }

  // One cycle of `change` (which returns a Change) over the player's positions: those that an
  // earlier write could not store are laid over the document first, and kept in memory again
  // when this write fails too. The first failure and the first success after it are logged.
  template <class F>
  auto move_positions(F&& change) {
    std::optional<Positions> moved;
    auto outcome = modify_audio_outputs(config_path, [&](AudioOutputsConfig& config) {
      PlayerOutput* player = find_player(config);
      if (player != nullptr && unsaved) unsaved->lay_over(*player);
      auto returned = change(config);
      if (player != nullptr) moved = Positions::of(*player);
      return returned;
    });
    if (outcome.write && !outcome.write->ok()) {
      if (moved) {
        if (!unsaved) log_err("POSITIONS NOT SAVED: {}: {}", id, outcome.write->error());
        unsaved = std::move(moved);
      }
    } else if (outcome.write && unsaved) {
      unsaved.reset();
      log_err("POSITIONS SAVED: {}", id);
    }
    return std::move(outcome.value);
  }

  // Picks the next music or advertisement file with `pick` and, in the same cycle, marks the
  // player as playing it. One cycle leaves no moment between the pick and the state write in
  // which a stop could land unseen; a stopped runtime picks nothing.
  template <class Pick>
  std::optional<std::string> pick_and_mark(Pick&& pick) {
    return move_positions([&](AudioOutputsConfig& config) {
      if (stopped()) return Change{std::optional<std::string>(), false};
      PickedFile picked = pick(config);
      bool write = picked.write;
      if (picked.file) {
        const auto name = path_file_name(*picked.file);
        std::string shown = name && is_valid_utf8(*name) ? std::string(*name) : std::string();
        write = set_state(config, uint8_t{1}, uint8_t{1}, shown) || write;
      }
      return Change{std::move(picked.file), write};
    });
  }

  // A picked file starts: report and events. False, with nothing sent, when the runtime was
  // stopped meanwhile: the file would not be heard.
  bool announce_track(const PlayerOutput& player, const std::string& file) const {
    if (stopped()) return false;
    player_reporter()->send_player_track_start_update(app, player, file);
    emit_player_events();
    return true;
  }

  // An immediate announcement has cut the file that played: it is heard before anything else is
  // picked, so that no file is picked, counted and reported only to be cut at once.
  void play_announcements_if_interrupted(const PlayerOutput& player) const {
    if (interrupted()) play_pending_announcements(player, parts);
  }

  // Whether the player's output is there. The player says once that it has gone and once that
  // it is back; while it is gone nothing is picked, written or reported.
  bool output_present(const PlayerOutput& player) {
    const Status present = check_output(player);
    if (!present) {
      if (!output_gone) {
        output_gone = true;
        log_err("OUTPUT GONE: {}", present.error());
        write_state(uint8_t{0}, std::nullopt, std::string());
        reset_progress();
      }
      return false;
    }
    if (output_gone) {
      output_gone = false;
      log_err("OUTPUT BACK: {}", player.name);
    }
    return true;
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

  PlayerOutput* find_player(AudioOutputsConfig& config) const { return find_player_by_id(config, id); }

  AppHandle& app;
  const std::filesystem::path& config_path;
  const std::string& id;
  const PlayerRuntimeHandle& parts;
  bool output_gone = false;
  // Positions moved on but not yet stored; none while the document holds them.
  std::optional<Positions> unsaved;
};

void advertisement_pass(FolderLoop& rt, const PlayerOutput& player) {
  const uint32_t minute = local_time_now().minute_of_day();
  std::vector<DueAdvertisement> due = rt.move_positions([&](AudioOutputsConfig& config) {
    AdvertisementCount count = count_advertisement_songs(config, rt.id, minute);
    return Change{std::move(count.due), count.write};
  });
  if (due.empty()) return;

  rt.clear_skip();
  for (const auto& entry : due) {
    for (uint32_t repeat = 0; repeat < entry.play_count; ++repeat) {
      rt.play_announcements_if_interrupted(player);
      if (rt.stopped()) return;
      rt.clear_skip();
      std::optional<std::string> file = rt.pick_and_mark([&](AudioOutputsConfig& config) {
        return pick_advertisement_file(config, rt.id, entry.rule_id);
      });
      if (!file) break;
      rt.play_announcements_if_interrupted(player);
      if (!rt.announce_track(player, *file)) return;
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
  const FolderLoop rt(app, config_path, id, parts);
  // An unexpected failure still takes the exit steps: a player left marked as playing would go
  // on taking announcements that no one plays.
  const auto failed = [&](const char* what) {
    {
      std::lock_guard lock(parts.current_sink->mutex);
      parts.current_sink->value.reset();
    }
    rt.leave();
    log_err("PLAY ERROR: {}", what);
  };
  try {
    const auto not_playing = [&] { rt.write_state(uint8_t{0}, std::nullopt, std::nullopt); };
    if (rt.stopped()) return not_playing();
    const std::optional<PlayerOutput> player = rt.read_player();
    if (!player || player->is_played_active != 1) return not_playing();
    if (player->player_mode == 1) {
      return run_shoutcast_player(app, config_path, id, *player,
                                  StreamParts{parts.stop_flag, parts.runtime_volume, parts.progress,
                                              parts.child_slot, parts.stop_waiter},
                                  [&rt] { return rt.is_latest(); });
    }
    run_directory_player_loop(app, config_path, id, parts);
  } catch (const std::exception& error) {
    failed(error.what());
  } catch (...) {
    failed("unknown failure");
  }
}

void run_directory_player_loop(AppHandle& app, const std::filesystem::path& config_path,
                               const std::string& id, const PlayerRuntimeHandle& parts) {
  FolderLoop rt(app, config_path, id, parts);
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

    if (!rt.output_present(*player)) {
      rt.wait(kOutputWait);
      if (rt.stopped()) return rt.leave();
      continue;
    }
    rt.play_announcements_if_interrupted(*player);
    if (rt.stopped()) return rt.leave();

    // A stopped runtime picks nothing: advancing the follow position would skip a file for the
    // next runtime.
    std::optional<std::string> file = rt.pick_and_mark(
        [&](AudioOutputsConfig& config) { return pick_formula_file(config, id, token); });

    if (!file) {
      rt.wait(kNoFileWait);
      position = index + 1;
      if (rt.stopped()) return rt.leave();
      continue;
    }

    // One that came during the pick is heard first, and the picked file after it.
    rt.play_announcements_if_interrupted(*player);
    if (!rt.announce_track(*player, *file)) return rt.leave();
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
