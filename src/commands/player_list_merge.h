#pragma once
// How a saved player list meets the stored players. The list screen sends, for every row, the
// whole player as it read it when it opened; by the time the operator saves, the engine, the
// server and the player's settings window may have changed the stored player. A save changes
// only what the list edits (name, output, channel mode, which rows exist): every other field of
// a player that is still stored keeps its stored value.
//
// A row names the stored player it was read from by the id it carries (the stored `id` when the
// list opened, which the save itself replaces when the row's output or channel mode changed), or
// else by a player id above 0. A row that names no stored player is a new player and is stored
// as sent.

#include <cstddef>
#include <string>
#include <vector>

#include "store/records.h"

namespace velmar {

struct PlayerListMerge {
  // The players to store, in row order, each with its id from its output and channel
  // (`device_key` and the channel digit) when it has an output.
  std::vector<PlayerOutput> players;
  // Ids under which a stored player's runtime may still run although no saved player of that
  // id is that player any more: dropped players, and players saved under another id.
  std::vector<std::string> stale_runtime_ids;
  // Places in `players` of stored players that the save gave another id.
  std::vector<std::size_t> moved;
};

// Inside the store cycle: the stored players and the rows as sent.
PlayerListMerge merge_player_list(const std::vector<PlayerOutput>& stored, std::vector<PlayerOutput> rows);

}  // namespace velmar
