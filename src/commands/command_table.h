#pragma once
// Every command of the screens, gathered from the modules that own their bodies.

#include "commands/dispatcher.h"

namespace velmar {

// Fills the registry with the commands of every module. A command whose body is not built
// is absent and answers as an unknown command.
void register_all_commands(CommandRegistry& registry);

}  // namespace velmar
