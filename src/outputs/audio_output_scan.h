#pragma once
// The sound card outputs in the settings document: scanning and merging them, binding every
// player to its output, and the two commands that scan and read them.

#include <vector>

#include "audio/audio_host.h"
#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// The outputs that can play now, in the host's order, with their identity filled in and both
// flags set as a scan sees them.
Result<std::vector<AudioOutput>> find_playable_outputs(audio::AudioHost& host);

// Clears both flags of every stored output, then merges each found output into the first entry
// with its device_key or its name (in place), or appends it.
void merge_found_outputs(AudioOutputsConfig& config, const std::vector<AudioOutput>& found);

// Copies each player's bound output (by device_key) into the player and sets its player id;
// a player without an output gets is_connected false and player id 0.
void sync_player_device_info(AudioOutputsConfig& config);

// Scans, merges, binds and writes the document in one cycle; the document as written.
Result<AudioOutputsConfig> scan_audio_outputs_inner(const AppHandle& app);
Result<AudioOutputsConfig> scan_audio_outputs_inner(const AppHandle& app, audio::AudioHost& host);

// The start-up scan: a failure is printed as "Audio scan error: {}" and start-up goes on.
void scan_audio_outputs_at_startup(const AppHandle& app);

// Command scan_and_save_audio_outputs.
Result<AudioOutputsConfig> scan_and_save_audio_outputs(const AppHandle& app);

// Command get_audio_outputs: the stored document, changing nothing.
Result<AudioOutputsConfig> get_audio_outputs(const AppHandle& app);

}  // namespace velmar
