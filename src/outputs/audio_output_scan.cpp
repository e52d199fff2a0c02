/*
 * Probes the sound devices, folds what it finds into the stored outputs and copies each output's
 * data to the players bound to it. A scan asks the host for its devices before it enters the
 * document's modify cycle. Within the cycle the merge runs first and the player sync second,
 * because the sync reads the ids and flags that the merge has just set. The start-up scan and the
 * scan command share this path, while the plain read never touches the host.
 */
#include "outputs/audio_output_scan.h"

#include <fmt/format.h>


#include "common/log.h"
#include "outputs/device_identity.h"
#include "store/document_store.h"

namespace velmar {

namespace {
// Used when a device can play but its name or default format cannot be read, so that it is still
// listed and still gets a key.
constexpr const char* kUnknownOutput = "Unknown Output";
constexpr uint16_t kFallbackChannels = 2;
constexpr uint32_t kFallbackRate = 48000;
}  // namespace

Result<std::vector<AudioOutput>> find_playable_outputs(audio::AudioHost& host) {
  std::optional<std::string> default_name;
  if (auto device = host.default_output_device()) {
    if (auto name = device->name()) default_name = *name;
  }
  auto devices = host.output_devices();
  if (!devices) return fail(fmt::format("Ses çıkışları alınamadı: {}", devices.error()));

  std::vector<AudioOutput> found;
  for (const auto& device : *devices) {
    if (!device->can_play()) continue;
    AudioOutput output;
    auto name = device->name();
    output.name = name ? *name : kUnknownOutput;
    auto config = device->default_output_config();
    output.channels = config ? config->channels : kFallbackChannels;
    output.sample_rate = config ? config->sample_rate : kFallbackRate;
    // The default device is recognised by name alone; when its name cannot be read, no output is
    // marked as default.
    output.is_default = default_name.has_value() && *default_name == output.name;
    output.is_connected = true;
    output.device_key = device_key(output.name, output.channels, output.sample_rate);
    output.id = output_id(output.device_key);
    found.push_back(std::move(output));
  }
  return found;
}

void merge_found_outputs(AudioOutputsConfig& config, const std::vector<AudioOutput>& found) {
  for (auto& stored : config.audio_outputs) {
    stored.is_default = false;
    stored.is_connected = false;
  }
  for (const auto& output : found) {
    AudioOutput* match = nullptr;
    for (auto& stored : config.audio_outputs) {
      // Either match is enough, and the first stored entry that has one wins. A device that went
      // from 44100 to 48000 Hz has a new key but its old name, so it updates its entry instead of
      // adding a second one.
      if (stored.device_key == output.device_key || stored.name == output.name) {
        match = &stored;
        break;
      }
    }
    if (match == nullptr) {
      // Later found outputs search the grown list too, so a second one with the same name is
      // merged into this entry.
      config.audio_outputs.push_back(output);
      config.audio_outputs.back().is_connected = true;
      continue;
    }
    match->id = output.id;
    match->device_key = output.device_key;
    match->name = output.name;
    match->channels = output.channels;
    match->sample_rate = output.sample_rate;
    match->is_default = output.is_default;
    match->is_connected = true;
  }
}

void sync_player_device_info(AudioOutputsConfig& config) {
  for (auto& player : config.players) {
    const AudioOutput* bound = nullptr;
    for (const auto& output : config.audio_outputs) {
      if (output.device_key == player.device_key) {
        bound = &output;
        break;
      }
    }
    // Name, channels, rate and the default flag keep their last values here; only the connection
    // flag and the id are reset.
    if (bound == nullptr) {
      player.is_connected = false;
      player.app_region_and_player_id = 0;
      continue;
    }
    player.name = bound->name;
    player.channels = bound->channels;
    player.sample_rate = bound->sample_rate;
    player.is_default = bound->is_default;
    player.is_connected = bound->is_connected;
    player.app_region_and_player_id = player_id(bound->id, player.channel_mode);
  }
}

Result<AudioOutputsConfig> scan_audio_outputs_inner(const AppHandle& app) {
  auto host = audio::default_audio_host();
  return scan_audio_outputs_inner(app, *host);
}

Result<AudioOutputsConfig> scan_audio_outputs_inner(const AppHandle& app, audio::AudioHost& host) {
  auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());
  // The devices are probed before the cycle, outside the document's lock.
  auto found = find_playable_outputs(host);
  if (!found) return fail(found.error());
  auto outcome = modify_audio_outputs(*path, [&](AudioOutputsConfig& config) {
    merge_found_outputs(config, *found);
    sync_player_device_info(config);
    return Change{config, true};
  });
  if (auto written = outcome.status(); !written) return fail(written.error());
  return std::move(outcome.value);
}

void scan_audio_outputs_at_startup(const AppHandle& app) {
  auto scanned = scan_audio_outputs_inner(app);
  if (!scanned) log_err("Audio scan error: {}", scanned.error());
}

Result<AudioOutputsConfig> scan_and_save_audio_outputs(const AppHandle& app) {
  return scan_audio_outputs_inner(app);
}

Result<AudioOutputsConfig> get_audio_outputs(const AppHandle& app) {
  auto path = audio_outputs_path(app);
  if (!path) return fail(path.error());
  return read_audio_outputs(*path);
}

}  // namespace velmar
