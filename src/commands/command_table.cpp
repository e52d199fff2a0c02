/*
 * Fills one registry by calling each module's registration in turn. A name that two modules both
 * add throws from here, so names must differ across modules.
 */
#include "commands/command_table.h"

#include "commands/engine_commands.h"
#include "commands/library_commands.h"
#include "commands/output_commands.h"
#include "commands/settings_commands.h"
#include "commands/shell_commands.h"

namespace velmar {

void register_all_commands(CommandRegistry& registry) {
  register_library_commands(registry);
  register_shell_commands(registry);
  register_output_commands(registry);
  register_engine_commands(registry);
  register_settings_commands(registry);
}

}  // namespace velmar
