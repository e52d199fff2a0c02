#pragma once
// Finding a player's sound card output among the devices that can play now.

#include <memory>

#include "audio/audio_host.h"
#include "common/result.h"
#include "store/records.h"

namespace velmar {

// The first playable device whose name equals the player's `name` byte for byte; a device whose
// name cannot be read counts as the empty name. Uses a fresh handle on the default host.
Result<std::shared_ptr<audio::AudioDevice>> find_output_device(const PlayerOutput& player);
Result<std::shared_ptr<audio::AudioDevice>> find_output_device(const PlayerOutput& player,
                                                               audio::AudioHost& host);

}  // namespace velmar
