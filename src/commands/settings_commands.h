#pragma once
// The commands behind the player list, folders, general settings and black list screens: four
// readers of the settings document and the saves of the folder list, the player list, a player's
// removal and the general settings. The last three run on the task pool and answer only when
// their reports to the server have ended.
//
// They live above the engine and the remote link, which they call; the store below knows
// neither.

#include <cstdint>
#include <vector>

#include "commands/dispatcher.h"
#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

Result<std::vector<BlackListItem>> get_black_lists(AppHandle& app);
Result<AppSettings> get_app_settings(AppHandle& app);
Result<std::vector<DirectoryItem>> get_directories_config(AppHandle& app);
// The document without its folders and with default settings.
Result<AudioOutputsConfig> get_player_list_config(AppHandle& app);

// Replaces the folder list; formula labels that disappear are taken out of every player, and
// every active player is then moved on (or stopped when nothing is left for it to play). The
// list as sent.
Result<std::vector<DirectoryItem>> save_directories(AppHandle& app, std::vector<DirectoryItem> directories);

// Saves the player list: each row's name, output and channel mode, on the stored player it was
// read from (player_list_merge.h), and rows added and removed; everything else a stored player
// holds stays as stored. Binds every player to its output; stops the runtimes of players dropped
// or given another id, and hands a moved player that played to the engine under its new id.
// Reports outputs and players; the document as read afterwards.
Result<AudioOutputsConfig> save_player_list(AppHandle& app, std::vector<PlayerOutput> players);

// Stops and removes every player with the id of the first player with the player id, and
// reports the removal; the document as read afterwards.
Result<AudioOutputsConfig> delete_player_by_region_id(AppHandle& app, int64_t app_region_and_player_id);

// Replaces the general settings and reports the device; a failed report fails the command
// although the settings are stored.
Result<AppSettings> save_app_settings(AppHandle& app, AppSettings settings);

// The commands of this file, of the player settings screen and of the black list screens.
void register_settings_commands(CommandRegistry& registry);

}  // namespace velmar
