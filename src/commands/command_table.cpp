#include "commands/command_table.h"

#include "commands/shell_commands.h"

namespace velmar {

void register_all_commands(CommandRegistry& registry) {
  register_shell_commands(registry);
}

}  // namespace velmar
