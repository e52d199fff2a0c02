#include "commands/player_list_merge.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "commands/stored_pairing.h"
#include "common/text.h"
#include "outputs/device_identity.h"

namespace velmar {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What the list screen edits: the name and the binding to an output and channel, with the
// output's copies and channel ids that go with the binding.
void take_list_fields(PlayerOutput& player, PlayerOutput& row) {
  player.id = std::move(row.id);
  player.player_name = std::move(row.player_name);
  player.channel_mode = std::move(row.channel_mode);
  player.device_key = std::move(row.device_key);
  player.name = std::move(row.name);
  player.channels = row.channels;
  player.sample_rate = row.sample_rate;
  player.is_default = row.is_default;
  player.is_connected = row.is_connected;
  player.app_region_and_player_id = row.app_region_and_player_id;
  player.audio_device_channel_id = row.audio_device_channel_id;
  player.output_audio_device_channel_id = row.output_audio_device_channel_id;
  player.output_channel_mode = std::move(row.output_channel_mode);
}

// For each row, the stored player it was read from, or kNone. Each stored player answers one
// row: rows that carry the same id (two players on one output and channel) take the stored
// players of that id in order. Ids first, so that a row's player id cannot take a player that
// a later row names by its id.
std::vector<std::size_t> pair_rows(const std::vector<PlayerOutput>& stored, const std::vector<PlayerOutput>& rows) {
  std::vector<std::size_t> pairs(rows.size(), kNone);
  StoredPairing pairing(stored.size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::string& id = rows[row].id;
    if (id.empty()) continue;
    pairs[row] = pairing.take_first([&](std::size_t at) { return stored[at].id == id; }).value_or(kNone);
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const int64_t region_id = rows[row].app_region_and_player_id.value_or(0);
    // A player id of 0 names no one: every unbound player and every new row has it.
    if (pairs[row] != kNone || region_id <= 0) continue;
    pairs[row] = pairing
                     .take_first([&](std::size_t at) {
                       return stored[at].app_region_and_player_id.value_or(0) == region_id;
                     })
                     .value_or(kNone);
  }
  return pairs;
}

}  // namespace

PlayerListMerge merge_player_list(const std::vector<PlayerOutput>& stored, std::vector<PlayerOutput> rows) {
  const std::vector<std::size_t> pairs = pair_rows(stored, rows);
  PlayerListMerge merge;
  merge.players.reserve(rows.size());
  // Ids under which a stored player is saved again: its runtime is still its own.
  std::set<std::string> kept_ids;

  for (std::size_t at = 0; at < rows.size(); ++at) {
    PlayerOutput& row = rows[at];
    if (!is_blank(row.device_key)) {
      row.id = fmt::format("{}-{}", row.device_key, channel_digit(row.channel_mode));
      row.output_channel_mode = row.channel_mode;
    }
    if (pairs[at] == kNone) {
      merge.players.push_back(std::move(row));
      continue;
    }
    PlayerOutput player = stored[pairs[at]];
    take_list_fields(player, row);
    if (player.id == stored[pairs[at]].id) {
      kept_ids.insert(player.id);
    } else {
      merge.moved.push_back(merge.players.size());
    }
    merge.players.push_back(std::move(player));
  }

  // Every other stored player was dropped or saved under another id.
  for (const PlayerOutput& player : stored) {
    if (kept_ids.count(player.id)) continue;
    const auto& stale = merge.stale_runtime_ids;
    if (std::find(stale.begin(), stale.end(), player.id) == stale.end()) merge.stale_runtime_ids.push_back(player.id);
  }
  return merge;
}

}  // namespace velmar
