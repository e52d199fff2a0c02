#pragma once
// The store's shared operations on player records: setting a player's state fields (inside a
// cycle of the document store or in one of their own), finding a player by its region id, and the
// formula helpers. The document itself (reading, writing, the locked cycle) is document_store's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// The state fields of a player that one write sets; a field left empty stays as stored.
struct PlayerStateChange {
  std::optional<uint8_t> is_playing;
  std::optional<uint8_t> is_played_active;
  std::optional<uint8_t> volume_level;  // lowered to 100
  std::optional<std::string> current_file;
};

// What a player runtime's own write checks inside the cycle, so that the checks are ordered with
// the other writers'. A runtime that is no longer the latest one of its player writes nothing: the
// newer runtime's state must not be overwritten by this one's late writes. A stopped runtime never
// sets playing or active: whoever stopped it writes the player's state after the stop, and a
// thread told to stop must not undo a shutdown. An empty check passes (a write that is no
// runtime's own).
struct RuntimeWriteChecks {
  std::function<bool()> is_latest;
  std::function<bool()> stopped;
};

// Inside a cycle's change: sets the fields on the first player with this id, when the checks let
// it. True when a field changed.
bool set_player_state(AudioOutputsConfig& config, std::string_view id, const PlayerStateChange& change,
                      const RuntimeWriteChecks& checks = {});

// set_player_state in a cycle of its own. Writes only when a value changes; failures are dropped,
// as for every background write of player state.
void write_player_state(const std::filesystem::path& path, std::string_view id,
                        const PlayerStateChange& change, const RuntimeWriteChecks& checks = {});

// Sets the given state fields of the first player with this id (volume lowered to 100). Writes
// only when a value changes; failures are dropped.
void update_player_field(const std::filesystem::path& path, std::string_view id,
                         std::optional<uint8_t> is_playing, std::optional<uint8_t> is_played_active,
                         std::optional<uint8_t> volume_level,
                         std::optional<std::string> current_file);

void update_player_playing_flag(const std::filesystem::path& path, std::string_view id,
                                uint8_t is_playing);

// The first player with this id, or null.
PlayerOutput* find_player_by_id(AudioOutputsConfig& config, std::string_view id);

// The first player with this id in a fresh read of the document, or none.
std::optional<PlayerOutput> reread_player(const std::filesystem::path& path, std::string_view id);
// The first player with this app_region_and_player_id (a missing one counts as 0), or null.
PlayerOutput* find_player_by_region_id(AudioOutputsConfig& config, int64_t app_region_and_player_id);
const PlayerOutput* find_player_by_region_id(const AudioOutputsConfig& config,
                                             int64_t app_region_and_player_id);

// A copy of the first player with this app_region_and_player_id (a missing one counts as 0).
Result<PlayerOutput> resolve_player_by_region_id(const AppHandle& app, int64_t region_and_player_id);

// The formula list cut at commas, parts trimmed of Unicode white space, empty parts dropped,
// order and repeats kept.
std::vector<std::string> split_formula_tokens(std::string_view formules);

// Rebuilds player_formules_follow from player_formules: each token keeps its old index or gets 0;
// formulas no longer listed are dropped.
void sync_player_formules_follow(PlayerOutput& player);

}  // namespace velmar
