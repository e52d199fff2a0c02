#pragma once

#include "commands/dispatcher.h"

namespace velmar {

// get_audio_outputs, scan_and_save_audio_outputs, save_audio_outputs and
// save_audio_outputs_and_restart_player.
void register_output_commands(CommandRegistry& registry);

}  // namespace velmar
