#pragma once

#include "commands/dispatcher.h"

namespace velmar {

// start_all_active_players, get_player_progress and the eight player commands.
void register_engine_commands(CommandRegistry& registry);

}  // namespace velmar
