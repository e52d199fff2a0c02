/*
 * Serves the screens' reads and saves of the settings document. A read takes a fresh copy; a save
 * makes its changes inside one modify_audio_outputs cycle and returns early if that cycle fails.
 * The screens' events follow the write, and so does the engine's work, except in a deletion, which
 * stops the runtime first. Server reports come last, after the events, so an event that cannot be
 * queued ends the command with the document already stored and no report sent.
 */
#include "commands/settings_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "commands/command_args.h"
#include "commands/player_list_merge.h"
#include "commands/player_setting_commands.h"
#include "commands/report_lines.h"
#include "common/log.h"
#include "common/screen_events.h"
#include "common/text.h"
#include "library/black_list.h"
#include "library/player_engine.h"
#include "outputs/audio_output_scan.h"
#include "socket/socket_sync.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

constexpr std::string_view kSaved = "kayıt yapıldı";

// Reads the whole document and hands back the one member that `part` points to, so the small
// readers differ only in that pointer. The one error passed on is that of the path.
template <class T>
Result<T> read_part(AppHandle& app, T AudioOutputsConfig::*part) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  AudioOutputsConfig config = read_audio_outputs(*config_path);
  // The explicit move matters: a member of a local is not moved implicitly on return, so without
  // it the whole list would be copied.
  return std::move(config.*part);
}

// Puts the event name in front of the error, so that a command which emits several events shows
// which one failed.
Status emit_or_fail(AppHandle& app, std::string_view event, const nlohmann::json& payload) {
  Status sent = app.emit(event, payload);
  if (!sent) return fail(fmt::format("{} emit hatası: {}", event, sent.error()));
  return {};
}

// Formula labels of a folder list, trimmed, empty ones dropped, in list order.
std::vector<std::string> formula_labels(const std::vector<DirectoryItem>& directories) {
  // Trimmed here so that the exact comparisons in save_directories and drop_labels don't take a
  // change of outer spaces for another label.
  std::vector<std::string> labels;
  for (const auto& item : directories) {
    std::string label(trim_unicode_whitespace(item.formula));
    if (!label.empty()) labels.push_back(std::move(label));
  }
  return labels;
}

// Rebuilds the formula text from the tokens that stay: tokens a, b and c without b give "a,c", and
// losing all of them gives an empty text. The follow entries of the same labels go too, and the
// sync comes last so that it works on both reduced parts.
void drop_labels(PlayerOutput& player, const std::vector<std::string>& removed) {
  auto is_removed = [&](const std::string& label) {
    return std::find(removed.begin(), removed.end(), label) != removed.end();
  };
  std::string formules;
  for (const auto& token : split_formula_tokens(player.player_formules)) {
    if (is_removed(token)) continue;
    if (!formules.empty()) formules += ',';
    formules += token;
  }
  player.player_formules = std::move(formules);
  std::erase_if(player.player_formules_follow, [&](const auto& entry) { return is_removed(entry.first); });
  sync_player_formules_follow(player);
}

// After labels were removed: every active player moves on, or is stopped when it has nothing
// left to play. Each engine call and state write comes after the cycle, one at a time.
void hand_over_active_players(AppHandle& app, const std::filesystem::path& config_path) {
  const auto engine = player_engine();
  // Read again after the cycle, so the decisions below rest on the formulas as stored, without the
  // removed labels.
  AudioOutputsConfig config = read_audio_outputs(config_path);
  for (auto& player : config.players) {
    if (player.is_played_active != 1) continue;
    // Blank formulas stop a player only in mode 0; in any other mode it counts as having something
    // to play. When the engine does not move on to a next track, the player is applied by its
    // current schedule instead.
    if (player.player_mode != 0 || !is_blank(player.player_formules)) {
      if (!engine->next_player_track_internal(player.id)) {
        engine->apply_player_runtime_by_current_schedule(app, config_path, player);
      }
    } else {
      // The runtime stops first, then the stored state changes, and the screens hear of it last,
      // so a screen that reads on the event finds the new state. A failed emit is ignored, and the
      // loop goes on with the next player.
      engine->stop_player_runtime(player.id);
      update_player_field(config_path, player.id, uint8_t{0}, std::nullopt, std::nullopt, std::string());
      (void)app.emit(screen_events::kPlayerRuntimeChanged, player.id);
    }
  }
}

}  // namespace

Result<std::vector<BlackListItem>> get_black_lists(AppHandle& app) {
  return read_part(app, &AudioOutputsConfig::black_lists);
}

Result<AppSettings> get_app_settings(AppHandle& app) { return read_part(app, &AudioOutputsConfig::settings); }

Result<std::vector<DirectoryItem>> get_directories_config(AppHandle& app) {
  return read_part(app, &AudioOutputsConfig::directories);
}

Result<AudioOutputsConfig> get_player_list_config(AppHandle& app) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());
  AudioOutputsConfig config = read_audio_outputs(*config_path);
  // Only this copy is emptied; nothing is written back. The folders and settings have their own
  // readers.
  config.directories.clear();
  config.settings = AppSettings{};
  return config;
}

Result<std::vector<DirectoryItem>> save_directories(AppHandle& app, std::vector<DirectoryItem> directories) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    // Must run before config.directories is replaced, since the removed labels are the stored ones
    // absent from the sent list. Stored "x" and "y" against a sent "y" gives "x" as removed. A
    // renamed label counts as removed under its old name, while one that another folder still
    // carries is kept.
    const auto kept = formula_labels(directories);
    std::vector<std::string> removed;
    for (auto& label : formula_labels(config.directories)) {
      if (std::find(kept.begin(), kept.end(), label) == kept.end()) removed.push_back(std::move(label));
    }
    if (!removed.empty()) {
      for (auto& player : config.players) drop_labels(player, removed);
    }
    // Copied, not moved: the same list is the command's answer at the end.
    config.directories = directories;
    return Change{!removed.empty(), true};
  });
  if (Status written = outcome.status(); !written) return fail(written.error());

  // The value carried out of the cycle says whether a label disappeared. A save that only adds
  // folders, or changes other fields, leaves the playing players alone.
  if (outcome.value) hand_over_active_players(app, *config_path);
  if (Status sent = emit_or_fail(app, screen_events::kPlayersConfigUpdated, nullptr); !sent) return fail(sent.error());
  return directories;
}

Result<AudioOutputsConfig> save_player_list(AppHandle& app, std::vector<PlayerOutput> players) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());

  // What the engine is to do once the cycle has ended.
  struct Handover {
    std::vector<std::string> stale_runtime_ids;
    std::vector<PlayerOutput> moved_playing;
  };
  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    // Merged with the players as stored now, not as the screen read them: what the engine, the
    // server or a settings window wrote since then stays.
    PlayerListMerge merge = merge_player_list(config.players, std::move(players));
    config.players = std::move(merge.players);
    // Comes before the moved players are copied out, so the engine gets them with the output data
    // that this step has set.
    sync_player_device_info(config);
    Handover handover{std::move(merge.stale_runtime_ids), {}};
    for (const std::size_t place : merge.moved) {
      // Whole copies, because the engine is called after the cycle, when this config is out of
      // reach. Only players stored as playing are taken; a moved player at rest needs no start.
      if (config.players[place].is_playing == 1) handover.moved_playing.push_back(config.players[place]);
    }
    return Change{std::move(handover), true};
  });
  if (Status written = outcome.status(); !written) return fail(written.error());

  // A runtime keyed by an id that no longer names its player would keep playing out of every
  // operation's reach, or answer for another player that took the id. A player that played
  // goes on under its new id, on its new output.
  const auto engine = player_engine();
  // All stops come before any start. If one player leaves id "a" for "b" while another gives up
  // "b", starting first would let the later stop of "b" silence the player just started.
  for (const auto& id : outcome.value.stale_runtime_ids) engine->stop_player_runtime(id);
  for (const auto& player : outcome.value.moved_playing) {
    engine->apply_player_runtime_by_current_schedule(app, *config_path, player);
  }

  if (Status sent = emit_or_fail(app, screen_events::kPlayersConfigUpdated, nullptr); !sent) return fail(sent.error());
  // Both reports are waited for, one after the other, and a failure is only printed: the list is
  // stored by now, so the command still succeeds.
  print_report_outcome("[audio_device_pools_sync]", kSaved, send_audio_device_pools(app));
  print_report_outcome("[region_and_player_pools_sync]", kSaved,
                       sync_region_and_player_pools(app, nlohmann::json::object()));
  return read_audio_outputs(*config_path);
}

Result<AudioOutputsConfig> delete_player_by_region_id(AppHandle& app, int64_t app_region_and_player_id) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());

  std::optional<std::string> id;
  for (const auto& player : read_audio_outputs(*config_path).players) {
    // A player without a player id counts as 0. The first match in list order decides.
    if (player.app_region_and_player_id.value_or(0) == app_region_and_player_id) {
      id = player.id;
      break;
    }
  }
  if (!id) {
    return fail(fmt::format("Silinecek player bulunamadı. app_region_and_player_id={}", app_region_and_player_id));
  }
  player_engine()->stop_player_runtime(*id);

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    // Removal goes by the record's own id, not by the player id looked up above, so another player
    // that shares only the player id stays.
    std::erase_if(config.players, [&](const PlayerOutput& player) { return player.id == *id; });
    return true;
  });
  if (Status written = outcome.status(); !written) return fail(written.error());

  if (Status sent = emit_or_fail(app, screen_events::kPlayersConfigUpdated, nullptr); !sent) return fail(sent.error());
  if (Status sent = emit_or_fail(app, screen_events::kPlayerRuntimeChanged, *id); !sent) return fail(sent.error());
  print_report_outcome("[region_and_player_delete]", "player cihazdan silindi",
                       send_region_and_player_delete(app, app_region_and_player_id));
  return read_audio_outputs(*config_path);
}

Result<AppSettings> save_app_settings(AppHandle& app, AppSettings settings) {
  const auto config_path = audio_outputs_path(app);
  if (!config_path) return fail(config_path.error());

  auto outcome = modify_audio_outputs(*config_path, [&](AudioOutputsConfig& config) {
    // Copied because the settings are also the answer.
    config.settings = settings;
    return true;
  });
  if (Status written = outcome.status(); !written) return fail(written.error());
  if (Status sent = emit_or_fail(app, screen_events::kRestartSettingsUpdated, nullptr); !sent) return fail(sent.error());

  // Unlike the list saves, this one returns the report's error to the screen. The event has gone
  // out before, so open windows learn of the stored settings either way.
  const auto report = sync_app_device_save_or_update(app, nlohmann::json::object());
  if (!report) {
    log_err("[app_device_save_or_update] sync hatası: {}", report.error());
    return fail(report.error());
  }
  log_out("[app_device_save_or_update] sync başarılı: {}", log_json(*report));
  return settings;
}

// The strings are the names the commands are called by, and the args types stand in the order of
// each function's parameters after the handle. Commands that wait for a server report run as
// tasks, which keeps that wait off the main thread.
void register_settings_commands(CommandRegistry& registry) {
  registry.add(make_command<>("get_player_list_config", RunsOn::main, &get_player_list_config));
  registry.add(make_command<args::Players>("save_player_list", RunsOn::task, &save_player_list));
  registry.add(make_command<args::AppRegionAndPlayerId>("delete_player_by_region_id", RunsOn::task,
                                                        &delete_player_by_region_id));
  registry.add(make_command<>("get_directories_config", RunsOn::main, &get_directories_config));
  registry.add(make_command<args::Directories>("save_directories", RunsOn::main, &save_directories));
  registry.add(make_command<args::AppRegionAndPlayerId>("get_player_setting_config", RunsOn::main,
                                                        &get_player_setting_config));
  registry.add(make_command<args::AppRegionAndPlayerId, args::Form, args::PlayerKey>(
      "save_player_setting", RunsOn::main, &save_player_setting));
  registry.add(make_command<>("get_app_settings", RunsOn::main, &get_app_settings));
  registry.add(make_command<args::Settings>("save_app_settings", RunsOn::task, &save_app_settings));
  registry.add(make_command<args::AppRegionAndPlayerId>("black_list_current_track", RunsOn::main,
                                                        &black_list_current_track));
  registry.add(make_command<>("get_black_lists", RunsOn::main, &get_black_lists));
  registry.add(make_command<args::FileName>("remove_black_list_item", RunsOn::main, &remove_black_list_item));
  registry.add(make_command<args::FileName>("delete_black_list_item", RunsOn::main, &delete_black_list_item));
}

}  // namespace velmar
