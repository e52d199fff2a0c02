#pragma once
// The playback thread's body: its entry checks and the folder loop (formula turns, advertisement
// blocks, queued announcements).

#include <filesystem>
#include <string>

#include "common/app_handle.h"
#include "engine/player_runtime.h"
#include "store/records.h"

namespace velmar {

void run_player(AppHandle& app, const std::filesystem::path& config_path, const std::string& id,
                const PlayerRuntimeHandle& parts);

void run_directory_player_loop(AppHandle& app, const std::filesystem::path& config_path,
                               const std::string& id, const PlayerRuntimeHandle& parts);

// Plays the queued announcements, oldest first, until the queue is empty, a stop, or an error.
void play_pending_announcements(const PlayerOutput& player, const PlayerRuntimeHandle& parts);

}  // namespace velmar
