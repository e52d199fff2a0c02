#pragma once
// How the folder loop plays one file and opens the player's output for it. The audio pipeline's
// play_file_once and the device lookup are the real ones; tests of the loop's order and timing
// may put a recording player and an output of their own in their place.

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "engine/play_file_once.h"
#include "engine/player_runtime.h"
#include "store/records.h"

namespace velmar {

using FilePlayer =
    std::function<Status(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts)>;

// Plays the file on the player's output through the file player in use. An output that
// open_output opened is played on; a file player of a test lets it go first and opens its own.
Status play_file(const PlayerOutput& player, const std::string& path, const PlayerRuntimeHandle& parts,
                 std::unique_ptr<audio::PlaybackOutput> opened = nullptr);

// Replaces the file player; an empty function puts back the audio pipeline.
void set_file_player(FilePlayer player);

using OutputCheck = std::function<OpenedOutput(const PlayerOutput& player)>;

// Opens the player's output for the next file, before it is picked, or says why it cannot. The
// device lookup's output comes opened, to be held until the picked file plays on it; a test's
// check only says how the output stands.
OpenedOutput open_output(const PlayerOutput& player);

// Replaces the output check; an empty function puts back the device lookup.
void set_output_check(OutputCheck check);

}  // namespace velmar
