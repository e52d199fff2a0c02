/*
 * Binds the commands that pick files and open folders to their functions, all on the main thread;
 * open_directory reads its text from the key path, show_file_in_folder from filePath.
 */
#include "commands/library_commands.h"

#include "commands/command_args.h"
#include "library/file_dialogs.h"
#include "library/openers.h"

namespace velmar {

void register_library_commands(CommandRegistry& registry) {
  registry.add(make_command<>("select_file", RunsOn::main, &select_file));
  registry.add(make_command<>("select_directory", RunsOn::main, &select_directory));
  registry.add(make_command<args::Path>("open_directory", RunsOn::main, &open_directory));
  registry.add(make_command<args::FilePath>("show_file_in_folder", RunsOn::main, &show_file_in_folder));
  registry.add(make_command<>("open_config_directory", RunsOn::main, &open_config_directory));
}

}  // namespace velmar
