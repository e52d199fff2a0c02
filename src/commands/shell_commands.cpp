/*
 * Registers one command that takes a window label, ignores it and answers with success without
 * opening anything.
 */
#include "commands/shell_commands.h"

#include "commands/command_args.h"

namespace velmar {

Status open_window_devtools(AppHandle&, const std::string&) { return {}; }

void register_shell_commands(CommandRegistry& registry) {
  registry.add(make_command<args::Label>("open_window_devtools", RunsOn::main,
                                         &open_window_devtools));
}

}  // namespace velmar
