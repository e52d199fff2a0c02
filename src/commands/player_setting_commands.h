#pragma once
// The player settings screen's two commands and the normalisers of a player's rules. A save
// changes the stored player in one store cycle, then hands the player to the engine (a running
// one picks up its new settings at once, an inactive one is stopped), tells the screens and
// reports the players to the server in the background.
//
// They live above the engine and the remote link, which they call; the store below knows
// neither.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// Empty ids get "adv-{milliseconds since 1970}", unreadable times "00:00", counts of 0 become 1;
// same length and order.
std::vector<AdvertisementArea> normalize_advertisement_areas(std::vector<AdvertisementArea> areas);

// Empty ids get "ann-{milliseconds}", a type other than "repeat" becomes "single", a mode other
// than "immediate" becomes "after_track", unreadable times "00:00:00", hours above 23 become 23.
std::vector<AnnouncementArea> normalize_announcements(std::vector<AnnouncementArea> announcements);

// Command: a copy of the first player with the player id, and the folder list.
Result<PlayerSettingConfig> get_player_setting_config(AppHandle& app, int64_t app_region_and_player_id);

// Command: stores the form into the player with the player id, or, when `player_key` is given,
// into the first player with that id: a save can change the player's player id (its output is
// gone, say), and its settings window must reach the same player again where the new player id
// is 0 or another player's too. The player as stored, with its player id after the save, and
// the folder list.
Result<PlayerSettingConfig> save_player_setting(AppHandle& app, int64_t app_region_and_player_id,
                                                const PlayerSettingUpdate& form,
                                                const std::optional<std::string>& player_key = std::nullopt);

// Reports the players to the server in a detached task and prints the outcome. The handle must
// outlive the task (the application's own handle does).
void save_player_setting_sync_task(const AppHandle& app);

}  // namespace velmar
