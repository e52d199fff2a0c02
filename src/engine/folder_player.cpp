#include "engine/folder_player.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "common/log.h"
#include "common/path_text.h"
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
// How often a player whose output is missing or busy looks at it again.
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

  struct Picked {
    std::optional<std::string> file;
    // The stored player is no longer an active folder player: the runtime ends.
    bool refused = false;
  };

  // Picks the next music or advertisement file with `pick` and, in the same cycle, marks the
  // player as playing it. One cycle leaves no moment between the pick and the state write in
  // which a stop could land unseen; a stopped runtime picks nothing. Nor does one whose player
  // was closed, shut down or put in another mode after this turn read the document (a runtime
  // started just before a close that could not yet stop it): marking it active again would undo
  // the close.
  template <class Pick>
  Picked pick_and_mark(Pick&& pick) {
    return move_positions([&](AudioOutputsConfig& config) {
      if (stopped()) return Change{Picked{}, false};
      const PlayerOutput* stored = find_player(config);
      if (stored != nullptr && (stored->is_played_active != 1 || stored->player_mode != 0)) {
        return Change{Picked{std::nullopt, true}, false};
      }
      PickedFile picked = pick(config);
      bool write = picked.write;
      if (picked.file) {
        const auto name = path_file_name(*picked.file);
        std::string shown = name && is_valid_utf8(*name) ? std::string(*name) : std::string();
        write = set_state(config, uint8_t{1}, uint8_t{1}, shown) || write;
      }
      return Change{Picked{std::move(picked.file), false}, write};
    });
  }

  // A picked file starts: report and events. False, with nothing sent, when the runtime was
  // stopped meanwhile: the file would not be heard.
  bool announce_track(const PlayerOutput& player, const std::string& file) const {
    if (stopped()) return false;
    player_reporter()->send_player_track_start_update(app, player, file);
    emit_player_events(app, id);
    return true;
  }

  // An immediate announcement has cut the file that played: it is heard before anything else is
  // picked, so that no file is picked, counted and reported only to be cut at once.
  void play_announcements_if_interrupted(const PlayerOutput& player) const {
    if (interrupted()) play_pending_announcements(player, parts);
  }

  // The same with the player's output held: the announcement opens the output itself, so the
  // held one is let go (the file then opens its own). True when announcements were played.
  bool play_announcements_if_interrupted(const PlayerOutput& player,
                                         std::unique_ptr<audio::PlaybackOutput>& held) const {
    if (!interrupted()) return false;
    held.reset();
    play_pending_announcements(player, parts);
    return true;
  }

  // Opens the player's output for the file about to be picked, and holds it until that file
  // plays on it: a card that takes one stream at a time (the L and R zones of one card, or
  // another program on it) cannot be taken between the pick and the play, so no file is picked,
  // counted and reported only to find the card busy. None while the output is missing or busy:
  // the caller waits and looks again, and nothing is picked, written or reported meanwhile; the
  // player says once that it has gone or is busy and once that it is back. An output that is
  // there and free but cannot be opened is left to the play, which reports why.
  std::optional<std::unique_ptr<audio::PlaybackOutput>> take_output(const PlayerOutput& player) {
    OpenedOutput opened = open_output(player);
    if (opened.state == OutputState::Missing || opened.state == OutputState::Busy) {
      if (away != opened.state) {
        if (opened.state == OutputState::Busy) {
          log_err("OUTPUT BUSY: {}", opened.error);
        } else {
          log_err("OUTPUT GONE: {}", opened.error);
        }
        if (!away) {
          write_state(uint8_t{0}, std::nullopt, std::string());
          reset_progress();
        }
        away = opened.state;
      }
      return std::nullopt;
    }
    if (away) {
      away.reset();
      log_err("OUTPUT BACK: {}", player.name);
    }
    return std::move(opened.output);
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
  // Missing or busy, since the player last looked at its output.
  std::optional<OutputState> away;
  // Positions moved on but not yet stored; none while the document holds them.
  std::optional<Positions> unsaved;
  // Advertisement blocks counted as due and not yet played, in their order, each with the files
  // it still has to play: the output went away in the middle of them. Their song counters were
  // already started again, so they are kept here to be heard when it is back.
  std::deque<DueAdvertisement> due_ads;
};

// Plays the due advertisement blocks in their order. False when the runtime is to end: its player
// stopped being an active folder player before an advertisement was picked. An output that is
// missing or busy ends the plays with the rest still due; the loop then waits for it.
bool play_due_advertisements(FolderLoop& rt, const PlayerOutput& player) {
  while (!rt.due_ads.empty()) {
    DueAdvertisement& entry = rt.due_ads.front();
    if (entry.play_count == 0) {
      rt.due_ads.pop_front();
      continue;
    }
    rt.play_announcements_if_interrupted(player);
    if (rt.stopped()) return true;
    rt.clear_skip();
    std::optional<std::unique_ptr<audio::PlaybackOutput>> output = rt.take_output(player);
    if (!output) return true;
    FolderLoop::Picked picked = rt.pick_and_mark([&](AudioOutputsConfig& config) {
      return pick_advertisement_file(config, rt.id, entry.rule_id);
    });
    if (picked.refused) return false;
    // The rule is gone, switched off or without files: the rest of its block is dropped.
    if (!picked.file) {
      rt.due_ads.pop_front();
      continue;
    }
    // Counted at its pick: off the block, whatever becomes of its play.
    --entry.play_count;
    rt.play_announcements_if_interrupted(player, *output);
    if (!rt.announce_track(player, *picked.file)) return true;
    const Status played = play_file(player, *picked.file, rt.parts, std::move(*output));
    if (!played) {
      log_err("ADVERTISEMENT PLAY ERROR: {}", played.error());
      rt.due_ads.pop_front();
      continue;
    }
    rt.clear_skip();
  }
  return true;
}

// Counts the song that played for the advertisement rules and plays the blocks now due. False
// when the runtime is to end.
bool advertisement_pass(FolderLoop& rt, const PlayerOutput& player) {
  const uint32_t minute = local_time_now().minute_of_day();
  std::vector<DueAdvertisement> due = rt.move_positions([&](AudioOutputsConfig& config) {
    AdvertisementCount count = count_advertisement_songs(config, rt.id, minute);
    return Change{std::move(count.due), count.write};
  });
  if (due.empty()) return true;
  rt.due_ads.insert(rt.due_ads.end(), due.begin(), due.end());
  rt.clear_skip();
  return play_due_advertisements(rt, player);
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
    const std::optional<PlayerOutput> player = reread_player(config_path, id);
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
    // Read once for the turn: the player's record and the folder list its formula names.
    AudioOutputsConfig document = read_audio_outputs(config_path);
    const PlayerOutput* player = rt.find_player(document);
    if (player == nullptr || player->is_played_active != 1 || player->player_mode != 0) return rt.leave();

    if (player->volume_level == 0) {
      rt.write_state(uint8_t{0}, std::nullopt, std::nullopt);
      rt.wait(kMutedWait);
      if (rt.stopped()) return rt.leave();
      continue;
    }

    const std::vector<std::string> tokens = split_formula_tokens(player->player_formules);
    if (tokens.empty()) return rt.leave();

    // Advertisements still due when the output went away are heard once it is back, before the
    // next song; not when the player's advertisements were switched off meanwhile.
    if (!player->advertisiment_active) rt.due_ads.clear();
    if (!rt.due_ads.empty()) {
      if (!play_due_advertisements(rt, *player)) return rt.leave();
      if (rt.due_ads.empty()) {
        play_pending_announcements(*player, parts);
      } else {
        rt.wait(kOutputWait);
      }
      if (rt.stopped()) return rt.leave();
      continue;
    }
    const size_t index = position < tokens.size() ? position : 0;
    const std::string& token = tokens[index];

    // Nothing to play for this formula: the announcements queued meanwhile are still heard at
    // their time, not saved up for when music comes back; then the next formula.
    const auto without_a_file = [&] {
      play_pending_announcements(*player, parts);
      rt.wait(kNoFileWait);
      position = index + 1;
    };

    // Looked at before the output is opened: a player without music does not take its card
    // every turn.
    if (!formula_has_file(document, token)) {
      without_a_file();
      if (rt.stopped()) return rt.leave();
      continue;
    }

    std::optional<std::unique_ptr<audio::PlaybackOutput>> output = rt.take_output(*player);
    if (!output) {
      rt.wait(kOutputWait);
      if (rt.stopped()) return rt.leave();
      continue;
    }
    // An immediate announcement that cut the last file is heard on the output, let go for it,
    // and the turn starts again.
    if (rt.play_announcements_if_interrupted(*player, *output)) {
      if (rt.stopped()) return rt.leave();
      continue;
    }

    // A stopped runtime picks nothing: advancing the follow position would skip a file for the
    // next runtime.
    FolderLoop::Picked picked = rt.pick_and_mark(
        [&](AudioOutputsConfig& config) { return pick_formula_file(config, id, token); });
    if (picked.refused) return rt.leave();

    if (!picked.file) {
      output->reset();
      without_a_file();
      if (rt.stopped()) return rt.leave();
      continue;
    }
    const std::string& file = *picked.file;

    // One that came during the pick is heard first, and the picked file after it.
    rt.play_announcements_if_interrupted(*player, *output);
    if (!rt.announce_track(*player, file)) return rt.leave();
    const Status played = play_file(*player, file, parts, std::move(*output));
    if (!played) {
      log_err("PLAY ERROR: {}", played.error());
      rt.write_state(uint8_t{0}, std::nullopt, std::string());
      rt.reset_progress();
      rt.wait(kErrorWait);
    }

    play_pending_announcements(*player, parts);
    if (played && !rt.stopped()) {
      rt.clear_skip();
      if (!advertisement_pass(rt, *player)) return rt.leave();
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
