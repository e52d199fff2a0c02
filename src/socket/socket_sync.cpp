/*
 * Builds JSON descriptions of the device's audio outputs, channels and players, and hands them to
 * post_event or send_both with a route and an event name. A pool report reads the settings
 * document once, turns its outputs or players into entries, wraps them with counts and a status,
 * and sends the result. Channel ids are recomputed from output id and channel numbers each time,
 * so the device and player documents agree on them without shared state. Player changes skip the
 * settings read: they become a small payload that a background task sends through
 * send_region_and_player_column_update.
 */
#include "socket/socket_sync.h"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <xxhash.h>

#include "common/log.h"
#include "common/path_text.h"
#include "common/text.h"
#include "outputs/device_identity.h"
#include "socket/report_task.h"
#include "socket/socket_event.h"
#include "store/document_store.h"

namespace velmar {

namespace {

constexpr std::string_view kAudioDevicesPath = "/audio-devices/audio-device-create-or-update";
constexpr std::string_view kRegionsAndPlayersPath = "/regions-and-players/region-player-create-or-update";
constexpr std::string_view kAppDevicePath = "/app-devices/syncAppDeviceSaveOrUpdate";
constexpr std::string_view kBlackListPath = "/black-lists/create";
constexpr std::string_view kRemoveManyPath = "/regions-and-players/remove-many-by-device";
constexpr std::string_view kUpdateDynamicPath = "/regions-and-players/update-dynamic";

// Continues searching after the inserted text, so a replacement is never matched again, and one
// call makes one pass. The search text must not be empty: an empty one matches everywhere and the
// loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The first output wins when several share a key. The pointer refers into the caller's vector and
// is valid only while that vector is left unchanged.
const AudioOutput* find_output(const std::vector<AudioOutput>& outputs, std::string_view device_key) {
  for (const auto& output : outputs) {
    if (output.device_key == device_key) return &output;
  }
  return nullptr;
}

// Only a failure to get the path becomes an error. A missing or unparsable file reads as the empty
// default document, so the pools built from it have counts of zero.
Result<AudioOutputsConfig> read_stored_document(const AppHandle& app) {
  auto path = audio_outputs_path(app);
  if (!path.ok()) return fail(path.error());
  return read_audio_outputs(*path);
}

}  // namespace

// The id is a pure function of its three arguments: output 12 with channels 3 and 0 hashes the
// text "12-out-3-0". The remainder plus 10000 keeps it between 10000 and 99999. Any change to the
// text format or the arithmetic gives existing channels new ids.
uint64_t make_channel_id(int64_t output_id, int16_t left, int16_t right) {
  const std::string text = fmt::format("{}-out-{}-{}", output_id, left, right);
  return XXH3_64bits(text.data(), text.size()) % 90000 + 10000;
}

// The order of the steps shapes the result. "1. Ch - 2. Ch" is lower-cased, becomes
// "1.-ch---2.-ch" once spaces are dashes, "1-ch---2-ch" without dots, and "1-ch--2-ch" at the end.
// Dots go before dashes are collapsed, so dashes that a dot kept apart are collapsed too.
std::string make_sef(std::string_view text) {
  std::string slug = to_lower_unicode(text);
  replace_all(slug, " ", "-");
  replace_all(slug, "/", "-");
  replace_all(slug, "\\", "-");
  replace_all(slug, ".", "");
  // One pass only: "---" becomes "--".
  replace_all(slug, "--", "-");
  return slug;
}

int64_t get_player_app_region_and_player_id(const std::vector<AudioOutput>& outputs,
                                            std::string_view device_key,
                                            std::string_view channel_mode) {
  const AudioOutput* output = find_output(outputs, device_key);
  return output ? player_id(output->id, channel_mode) : 0;
}

// The flags go out as the numbers 1 and 0, not as JSON booleans. The slug field carries the device
// key unchanged, the same key that links a player to its output, whereas channel entries run their
// names through make_sef.
nlohmann::json audio_device_pool_entry(const AudioOutput& output) {
  return nlohmann::json{
      {"id", output.id},
      {"device_id", output.id},
      {"device_name", output.name},
      {"original_device_name", output.name},
      {"device_name_sef", output.device_key},
      {"max_input_channels", 0},
      {"max_output_channels", output.channels},
      {"default_sample_rate", output.sample_rate},
      {"device_type", 1},
      {"is_connected", output.is_connected ? 1 : 0},
      {"constant_volume_level", 0},
      {"stereo_supported", output.channels > 1 ? 1 : 0},
      {"volume_mode", "single"},
      {"left_volume_level", 0},
      {"right_volume_level", 0},
      {"watcher_label1", nullptr},
      {"watcher_label2", nullptr},
  };
}

// A right channel of 0 means that the left one stands alone: 3 and 0 give "3. Ch", while 1 and 2
// give "1. Ch - 2. Ch". The same two numbers go into the id, so a lone channel must be passed as 0
// here and wherever its id is recomputed.
nlohmann::json audio_device_channel_entry(const AudioOutput& output, int16_t left, int16_t right) {
  const std::string channel_name =
      right == 0 ? fmt::format("{}. Ch", left) : fmt::format("{}. Ch - {}. Ch", left, right);
  return nlohmann::json{
      {"id", make_channel_id(output.id, left, right)},
      {"audio_device_id", output.id},
      {"device_id", output.id},
      {"channel_direction", "output"},
      {"channel_name", channel_name},
      {"channel_name_sef", make_sef(channel_name)},
      {"device_channel_name", fmt::format("{} - {}", output.name, channel_name)},
      {"device_channel_name_sef", make_sef(fmt::format("{} {}", output.name, channel_name))},
      {"left_channel_number", left},
      {"right_channel_number", right},
  };
}

nlohmann::json region_and_player_pool_entry(const PlayerOutput& player,
                                            const std::vector<AudioOutput>& outputs) {
  // A stored id counts only from 1 upwards; a missing, zero or negative one is replaced by the id
  // derived from the output's key and the channel mode. The result is still 0 when no output has
  // that key.
  const int64_t player_id =
      player.app_region_and_player_id && *player.app_region_and_player_id >= 1
          ? *player.app_region_and_player_id
          : get_player_app_region_and_player_id(outputs, player.device_key, player.channel_mode);
  // Stays 0 for a player whose output is not in the list. Otherwise the arguments match the first
  // pair made in audio_device_pools_document, (1, 0) for one channel and (1, 2) for two or more,
  // so the id equals that of an entry there.
  uint64_t channel_id = 0;
  if (const AudioOutput* output = find_output(outputs, player.device_key)) {
    // Every player of an output reports the output's first channel pair.
    channel_id = make_channel_id(output->id, 1, output->channels < 2 ? 0 : 2);
  }
  return nlohmann::json{
      {"id", 0},
      {"app_region_and_player_id", player_id},
      {"region_name", "x"},
      {"player_name", player.player_name},
      {"audio_device_channel_id", channel_id},
      {"output_audio_device_channel_id", channel_id},
      {"channel_mode", player.channel_mode},
      {"output_channel_mode", player.channel_mode},
      {"input_source_audio_device_channel_id", 0},
      {"input_source_channel_mode", ""},
      {"volume_level", player.volume_level},
      {"is_playing", player.is_playing},
      {"is_played_active", player.is_played_active},
      {"is_active", 1},
      {"shoutcast_name", player.shoutcast_name},
      {"shoutcast_link", player.shoutcast_link},
      {"player_mode", player.player_mode},
      {"monday_open", player.monday_open},
      {"monday_close", player.monday_close},
      {"tuesday_open", player.tuesday_open},
      {"tuesday_close", player.tuesday_close},
      {"wednesday_open", player.wednesday_open},
      {"wednesday_close", player.wednesday_close},
      {"thursday_open", player.thursday_open},
      {"thursday_close", player.thursday_close},
      {"friday_open", player.friday_open},
      {"friday_close", player.friday_close},
      {"saturday_open", player.saturday_open},
      {"saturday_close", player.saturday_close},
      {"sunday_open", player.sunday_open},
      {"sunday_close", player.sunday_close},
  };
}

nlohmann::json audio_device_pools_document(const AudioOutputsConfig& config) {
  auto devices = nlohmann::json::array();
  auto channels = nlohmann::json::array();
  for (const auto& output : config.audio_outputs) {
    devices.push_back(audio_device_pool_entry(output));
    // Walks the channels in pairs and gives an odd last one the right number 0: five channels make
    // (1, 2), (3, 4) and (5, 0). An output with no channels still gets a device entry but no
    // channel entries.
    for (int left = 1; left <= output.channels; left += 2) {
      const int right = left + 1 <= output.channels ? left + 1 : 0;
      channels.push_back(
          audio_device_channel_entry(output, static_cast<int16_t>(left), static_cast<int16_t>(right)));
    }
  }
  nlohmann::json document;
  // The counts are taken before the arrays are moved into the pools below; after the move the
  // arrays would report no elements.
  document["counts"] = {{"audioDeviceChannels", channels.size()}, {"audioDevices", devices.size()}};
  document["message"] = "Audio device havuzları getirildi.";
  document["pools"] = {{"audioDeviceChannels", std::move(channels)}, {"audioDevices", std::move(devices)}};
  document["status"] = true;
  return document;
}

nlohmann::json region_and_player_pools_document(const AudioOutputsConfig& config,
                                                const nlohmann::json& extra) {
  auto players = nlohmann::json::array();
  for (const auto& player : config.players) {
    // Players are resolved against the outputs of the same config, so one read supplies both sides
    // of the link.
    players.push_back(region_and_player_pool_entry(player, config.audio_outputs));
  }
  nlohmann::json document;
  // As in the device document, the size must be read before the array is moved away.
  document["counts"] = {{"regionAndPlayers", players.size()}};
  document["extra"] = extra;
  document["message"] = "Region and player havuzları getirildi.";
  document["pools"] = {{"regionAndPlayers", std::move(players)}};
  document["status"] = true;
  return document;
}

Result<nlohmann::json> build_audio_device_pools_payload(const AppHandle& app) {
  auto config = read_stored_document(app);
  if (!config.ok()) return fail(config.error());
  return audio_device_pools_document(*config);
}

Result<nlohmann::json> build_region_and_player_pools_payload(const AppHandle& app,
                                                             const nlohmann::json& extra) {
  auto config = read_stored_document(app);
  if (!config.ok()) return fail(config.error());
  return region_and_player_pools_document(*config, extra);
}

// Goes through post_event alone; send_audio_device_pools hands the same document, route and event
// name to send_both.
Result<nlohmann::json> sync_audio_device_pools(const AppHandle& app) {
  auto document = build_audio_device_pools_payload(app);
  if (!document.ok()) return fail(document.error());
  return post_event(app, kAudioDevicesPath, "audio_device_pools_sync", *document);
}

Result<nlohmann::json> send_audio_device_pools(const AppHandle& app) {
  auto document = build_audio_device_pools_payload(app);
  if (!document.ok()) return fail(document.error());
  return send_both(app, kAudioDevicesPath, "audio_device_pools_sync", *document);
}

Result<nlohmann::json> sync_region_and_player_pools(const AppHandle& app, const nlohmann::json& extra) {
  auto document = build_region_and_player_pools_payload(app, extra);
  if (!document.ok()) return fail(document.error());
  return send_both(app, kRegionsAndPlayersPath, "region_and_player_pools_sync", *document);
}

Result<nlohmann::json> sync_app_device_save_or_update(const AppHandle& app, const nlohmann::json& extra) {
  // Starts from the caller's fields; anything that is not an object, null included, is replaced by
  // an empty object so that keys can be added.
  nlohmann::json payload = extra.is_object() ? extra : nlohmann::json::object();
  // Held in a local because begin and end must come from the same object. Its values are copied
  // last, so they override fields of the same name in extra.
  const nlohmann::json runtime = build_device_runtime_payload(app);
  for (auto it = runtime.begin(); it != runtime.end(); ++it) payload[it.key()] = it.value();
  return post_event(app, kAppDevicePath, "app_device_save_or_update", payload);
}

Result<nlohmann::json> sync_black_list_save(const AppHandle& app, const nlohmann::json& payload) {
  return post_event(app, kBlackListPath, "black_list_create", payload);
}

nlohmann::json send_region_and_player_delete(const AppHandle& app, int64_t region_and_player_id) {
  // The single id is wrapped in an array: 122 is sent as {"rawIds": [122]}.
  const nlohmann::json payload{{"rawIds", nlohmann::json::array({region_and_player_id})}};
  return send_both(app, kRemoveManyPath, "region_and_player_delete", payload);
}

// Every column update leaves under the same event name, whichever columns it carries.
nlohmann::json send_region_and_player_column_update(const AppHandle& app, const nlohmann::json& payload) {
  nlohmann::json update = payload.is_object() ? payload : nlohmann::json::object();
  // The id is sent under both names, each filled from the other when absent. If both are present
  // they stay as given, even when they differ; if neither is, none is added. A key holding null
  // counts as present.
  if (!update.contains("region_and_player_id") && update.contains("app_region_and_player_id")) {
    update["region_and_player_id"] = update["app_region_and_player_id"];
  }
  if (!update.contains("app_region_and_player_id") && update.contains("region_and_player_id")) {
    update["app_region_and_player_id"] = update["region_and_player_id"];
  }
  return send_both(app, kUpdateDynamicPath, "player_track_start_stable", update);
}

// The payload is taken by value and moved into the task, which owns it after the caller has
// returned; the app handle is captured by reference only.
void send_player_column_update(const AppHandle& app, nlohmann::json payload) {
  spawn_report_task([&app, payload = std::move(payload)] {
    (void)send_region_and_player_column_update(app, payload);
  });
}

void send_player_is_playing_update(const AppHandle& app, const PlayerOutput& player, uint8_t is_playing) {
  // Uses the stored id only, with no fallback to one derived from the output as in the pool entry.
  if (!player.app_region_and_player_id || *player.app_region_and_player_id < 1) return;
  send_player_column_update(app, nlohmann::json{{"region_and_player_id", *player.app_region_and_player_id},
                                                {"is_playing", is_playing}});
}

void send_player_track_start_update(const AppHandle& app, const PlayerOutput& player,
                                    const std::string& file_path) {
  // A missing id becomes 0, so one test covers missing, zero and negative ids. Unlike the playing
  // update, this one logs the skipped report.
  const int64_t region_id = player.app_region_and_player_id.value_or(0);
  if (region_id <= 0) {
    log_err("[region_player_column_update] region_and_player_id boş: player_id={}", player.id);
    return;
  }
  const auto name = path_file_name(file_path);
  const auto extension = path_extension(file_path);
  // The JSON library throws by default when it serialises invalid UTF-8, and a file path may hold
  // arbitrary bytes. A name or extension that is missing or not valid UTF-8 is therefore sent as
  // an empty string, while the full path goes through utf8_lossy.
  const std::string file_name = name && is_valid_utf8(*name) ? std::string(*name) : "";
  const std::string file_type =
      extension && is_valid_utf8(*extension) ? to_lower_unicode(*extension) : "";
  // The track fields and the playing flag travel in one update. All values are copied into the
  // payload here, so the player and the path may change once this returns.
  send_player_column_update(app, nlohmann::json{
                                     {"region_and_player_id", region_id},
                                     {"file_name", file_name},
                                     {"file_path", utf8_lossy(file_path)},
                                     {"file_type", file_type},
                                     {"is_playing", 1},
                                 });
}

}  // namespace velmar
