#pragma once

#include "commands/dispatcher.h"

namespace velmar {

// get_audio_outputs and scan_and_save_audio_outputs.
void register_output_commands(CommandRegistry& registry);

}  // namespace velmar
