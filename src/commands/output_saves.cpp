/*
 * Stores a whole document that a caller sends, in one of two ways. save_audio_outputs merges it
 * into the stored one within a single store cycle, emits its events and queues the server reports.
 * save_audio_outputs_and_restart_player overwrites the file and then applies or stops one player.
 * In both, a failed write ends the command before any event goes out, while a failed emit is
 * returned as an error although the document is already stored.
 */
#include "commands/output_saves.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/screen_events.h"
#include "common/text.h"
#include "engine/player_reporter.h"
#include "engine/player_runtime.h"
#include "outputs/audio_output_scan.h"
#include "socket/report_task.h"
#include "socket/socket_sync.h"
#include "store/document_store.h"
#include "store/record_operations.h"

namespace velmar {

namespace {

// A blank text reads as not sent, so a caller cannot clear a stored text through the merge.
void keep_stored_if_blank(std::string& incoming, const std::string& stored) {
  if (is_blank(incoming)) incoming = stored;
}

// An empty list reads as not sent, so the merge cannot remove the last item. A list with one item
// replaces three stored ones whole; items are not matched to each other.
template <class T>
void keep_stored_if_empty(std::vector<T>& incoming, const std::vector<T>& stored) {
  if (incoming.empty()) incoming = stored;
}

// The error text starts with the event's name, which tells the caller which of several emits
// failed.
Status emit_or_say(AppHandle& app, const char* event, const nlohmann::json& payload) {
  if (auto sent = app.emit(event, payload); !sent) {
    return fail(fmt::format("{} emit hatası: {}", event, sent.error()));
  }
  return {};
}

// Applies the player when it is to run, else stops it; then tells the screens.
Status apply_or_stop(AppHandle& app, const std::filesystem::path& path, const PlayerOutput& player) {
  if (player.is_played_active == 1) {
    apply_player_runtime_by_current_schedule(app, path, player);
  } else {
    stop_player_runtime(player.id);
  }
  return emit_or_say(app, screen_events::kPlayerRuntimeChanged, player.id);
}

}  // namespace

AudioOutputsConfig merge_audio_outputs(const AudioOutputsConfig& stored, AudioOutputsConfig incoming) {
  keep_stored_if_empty(incoming.audio_outputs, stored.audio_outputs);
  keep_stored_if_empty(incoming.players, stored.players);
  keep_stored_if_empty(incoming.directories, stored.directories);
  incoming.black_lists = stored.black_lists;

  AppSettings& settings = incoming.settings;
  const AppSettings& kept = stored.settings;
  keep_stored_if_blank(settings.branch_name, kept.branch_name);
  keep_stored_if_blank(settings.branch_connection_code, kept.branch_connection_code);
  keep_stored_if_blank(settings.app_name, kept.app_name);
  keep_stored_if_blank(settings.app_connection_code, kept.app_connection_code);
  keep_stored_if_blank(settings.device_uid, kept.device_uid);
  keep_stored_if_blank(settings.device_secret, kept.device_secret);
  keep_stored_if_blank(settings.restart_time, kept.restart_time);
  // So this save can switch the daily restart on, never off.
  if (settings.restart_status == 0) settings.restart_status = kept.restart_status;

  // Runs once both lists are settled, because stored players may now meet newly sent outputs, or
  // the reverse.
  sync_player_device_info(incoming);
  return incoming;
}

Result<AudioOutputsConfig> save_audio_outputs(AppHandle& app, AudioOutputsConfig config) {
  const auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());

  auto cycle = modify_audio_outputs(*path, [&](AudioOutputsConfig& stored) {
    // This consumes config, so the answer below comes from cycle.value, the copy of the merged
    // document.
    stored = merge_audio_outputs(stored, std::move(config));
    return Change{stored, true};
  });
  if (auto written = cycle.status(); !written) return fail(written.error());

  if (auto sent = emit_or_say(app, screen_events::kPlayersConfigUpdated, nullptr); !sent) return fail(sent.error());
  if (auto sent = emit_or_say(app, screen_events::kRestartSettingsUpdated, nullptr); !sent) return fail(sent.error());
  // Reached only when the write and both emits have succeeded; an earlier return queues no report.
  save_audio_outputs_sync_task(app);
  return std::move(cycle.value);
}

void save_audio_outputs_sync_task(const AppHandle& app) {
  // The task holds app by reference and may run after this function has returned, so the handle
  // must outlive it.
  spawn_report_task([&app] {
    const nlohmann::json empty = nlohmann::json::object();
    // Each waits for the one before; a failure does not stop the next.
    (void)sync_app_device_save_or_update(app, empty);
    (void)sync_audio_device_pools(app);
    (void)sync_region_and_player_pools(app, empty);
  });
}

Result<AudioOutputsConfig> save_audio_outputs_and_restart_player(AppHandle& app, AudioOutputsConfig config,
                                                                 int64_t app_region_and_player_id) {
  // Comes before both the write and the search, so that the file and the lookup by player id see
  // the same recomputed ids.
  sync_player_device_info(config);
  const auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());
  // A wholesale replacement, black list and settings included: nothing is merged.
  if (auto written = write_json(*path, config); !written) return fail(written.error());

  // An id that names no player is no error: the document stays saved and the screens are still
  // told.
  if (const PlayerOutput* player = find_player_by_region_id(config, app_region_and_player_id)) {
    // An unset id counts as 0 and is not reported; the apply or stop below runs either way.
    if (player->app_region_and_player_id.value_or(0) >= 1) {
      player_reporter()->send_player_column_update(app, nlohmann::json{
                                                     {"app_region_and_player_id", app_region_and_player_id},
                                                     {"player_mode", player->player_mode},
                                                     {"region_and_player_id", app_region_and_player_id},
                                                 });
    }
    if (auto done = apply_or_stop(app, *path, *player); !done) return fail(done.error());
  }

  // Read back because the engine may write the document itself while it applies a player; the
  // answer then carries those changes too.
  AudioOutputsConfig stored = read_audio_outputs(*path);
  if (const PlayerOutput* player = find_player_by_region_id(stored, app_region_and_player_id)) {
    if (auto done = apply_or_stop(app, *path, *player); !done) return fail(done.error());
  }

  if (auto sent = emit_or_say(app, screen_events::kPlayersConfigUpdated, nullptr); !sent) return fail(sent.error());
  return stored;
}

}  // namespace velmar
