#pragma once
// How the folder loop plays one file and finds out whether the player's output is there. The
// audio pipeline's play_file_once and the device lookup are the real ones; tests of the loop's
// order and timing may put a recording player and an output of their own in their place.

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

using OutputCheck = std::function<Status(const PlayerOutput& player)>;

// Whether the player's output can be played on now; the error says why not.
Status check_output(const PlayerOutput& player);

// Replaces the output check; an empty function puts back the device lookup.
void set_output_check(OutputCheck check);

}  // namespace velmar
