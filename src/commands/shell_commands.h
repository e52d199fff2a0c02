#pragma once
// Commands that belong to the shell itself.

#include <string>

#include "commands/dispatcher.h"
#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

// Kept for the screens' command set; the inspector is not offered, whatever the label.
Status open_window_devtools(AppHandle& app, const std::string& label);

void register_shell_commands(CommandRegistry& registry);

}  // namespace velmar
