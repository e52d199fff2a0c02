#pragma once
// Plays one audio file on the player's own output, through the player's channel and volume.

#include <string>

#include "common/result.h"
#include "engine/runtime_parts.h"
#include "store/records.h"

namespace velmar {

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
