#pragma once
// What the server keeps of this device: its outputs with their channels, its players, and the
// reports that keep that copy current. Documents are built from a fresh read of the settings;
// nothing here writes them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// Ids and slugs the server uses for channels.
uint64_t make_channel_id(int64_t output_id, int16_t left, int16_t right);
std::string make_sef(std::string_view text);

// The player id of an output's channel selection: the output id followed by 1 for "L", 2 for
// "R", else 0; 0 when no output has the key or the digits do not fit.
int64_t get_player_app_region_and_player_id(const std::vector<AudioOutput>& outputs,
                                            std::string_view device_key,
                                            std::string_view channel_mode);

// The entries and documents, from a document already read.
nlohmann::json audio_device_pool_entry(const AudioOutput& output);
nlohmann::json audio_device_channel_entry(const AudioOutput& output, int16_t left, int16_t right);
nlohmann::json region_and_player_pool_entry(const PlayerOutput& player,
                                            const std::vector<AudioOutput>& outputs);
nlohmann::json audio_device_pools_document(const AudioOutputsConfig& config);
nlohmann::json region_and_player_pools_document(const AudioOutputsConfig& config,
                                                const nlohmann::json& extra);

// The same from the stored document; fail only when the data directory cannot be resolved.
Result<nlohmann::json> build_audio_device_pools_payload(const AppHandle& app);
Result<nlohmann::json> build_region_and_player_pools_payload(const AppHandle& app,
                                                             const nlohmann::json& extra);

// Sync operations: each runs in its caller's task and gives the transport's result object or
// an error text; none retries.
Result<nlohmann::json> sync_audio_device_pools(const AppHandle& app);
Result<nlohmann::json> send_audio_device_pools(const AppHandle& app);
Result<nlohmann::json> sync_region_and_player_pools(const AppHandle& app, const nlohmann::json& extra);
Result<nlohmann::json> sync_app_device_save_or_update(const AppHandle& app, const nlohmann::json& extra);
Result<nlohmann::json> sync_black_list_save(const AppHandle& app, const nlohmann::json& payload);
nlohmann::json send_region_and_player_delete(const AppHandle& app, int64_t region_and_player_id);
nlohmann::json send_region_and_player_column_update(const AppHandle& app, const nlohmann::json& payload);

// Reporters: each returns at once; the report runs as a detached task whose outcome is dropped.
// The app handle must outlive the task (the application's own handle does).
void send_player_column_update(const AppHandle& app, nlohmann::json payload);
// Nothing is sent for a player without a region id.
void send_player_is_playing_update(const AppHandle& app, const PlayerOutput& player, uint8_t is_playing);
void send_player_track_start_update(const AppHandle& app, const PlayerOutput& player,
                                    const std::string& file_path);

}  // namespace velmar
