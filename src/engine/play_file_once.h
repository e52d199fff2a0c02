#pragma once
// Plays one audio file on the player's own output, through the player's channel and volume.

#include <memory>
#include <string>

#include "audio/playback_output.h"
#include "common/result.h"
#include "engine/runtime_parts.h"
#include "store/records.h"

namespace velmar {

// How the player's output stood when an output was opened on it.
enum class OutputState {
  Ready,    // opened
  Missing,  // no playable device has the player's name
  Busy,     // the device is there, but another stream holds it
  Failed,   // the device is there and free, but no output could be prepared or opened on it
};

// The player's output, opened for one file, or why not: the error is the text that
// play_file_once returns for it.
struct OpenedOutput {
  OutputState state = OutputState::Ready;
  std::string error;
  std::unique_ptr<audio::PlaybackOutput> output;  // only when Ready
};

// Finds the player's output device and opens an output on it.
OpenedOutput open_player_output(const PlayerOutput& player);

// Plays the file on an output that open_player_output opened, then releases the output.
Status play_file_on_output(std::unique_ptr<audio::PlaybackOutput> output, const PlayerOutput& player,
                           const std::string& path, const SharedFlag& stop_flag, const SharedFlag& skip_flag,
                           const SinkSlot& current_sink, const SharedVolume& runtime_volume,
                           const ProgressSlot& progress, const SharedFlag& announcement_interrupt);

// Returns when the file has ended, or when stop_flag, skip_flag or announcement_interrupt is
// set, or the sink in current_sink is stopped from another thread (seen within 200 ms). While
// the file plays its sink sits in current_sink and progress describes it; afterwards progress
// keeps the frozen position. Fails before anything starts when the device, the output or the
// file cannot be had, and after the file when the device fails while playing it.
Status play_file_once(PlayerOutput player, const std::string& path, const SharedFlag& stop_flag,
                      const SharedFlag& skip_flag, const SinkSlot& current_sink,
                      const SharedVolume& runtime_volume, const ProgressSlot& progress,
                      const SharedFlag& announcement_interrupt);

}  // namespace velmar
