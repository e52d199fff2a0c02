#pragma once
// How the folder loop plays one file. The audio pipeline's play_file_once is the player; tests of
// the loop's order and timing may put a recording player in its place.

#include <functional>
#include <string>

#include "common/result.h"
#include "engine/player_runtime.h"
#include "store/records.h"

namespace velmar {

using FilePlayer =
    std::function<Status(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts)>;

// Plays the file on the player's output through the file player in use.
Status play_file(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts);

// Replaces the file player; an empty function puts back the audio pipeline.
void set_file_player(FilePlayer player);

}  // namespace velmar
