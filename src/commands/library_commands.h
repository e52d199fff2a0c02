#pragma once

#include "commands/dispatcher.h"

namespace velmar {

// select_file, select_directory, open_directory, show_file_in_folder and open_config_directory.
void register_library_commands(CommandRegistry& registry);

}  // namespace velmar
