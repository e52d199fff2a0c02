/*
 * Binds the commands that read, scan and save the audio outputs, all on the main thread. Both
 * saves take a whole document under config; the restarting one reads it before the player id, so a
 * refused document is reported first.
 */
#include "commands/output_commands.h"

#include "commands/command_args.h"
#include "commands/output_saves.h"
#include "outputs/audio_output_scan.h"

namespace velmar {

void register_output_commands(CommandRegistry& registry) {
  registry.add(make_command<>("get_audio_outputs", RunsOn::main,
                              [](AppHandle& app) { return get_audio_outputs(app); }));
  registry.add(make_command<>("scan_and_save_audio_outputs", RunsOn::main,
                              [](AppHandle& app) { return scan_and_save_audio_outputs(app); }));
  registry.add(make_command<args::Config>("save_audio_outputs", RunsOn::main, &save_audio_outputs));
  registry.add(make_command<args::Config, args::AppRegionAndPlayerId>(
      "save_audio_outputs_and_restart_player", RunsOn::main, &save_audio_outputs_and_restart_player));
}

}  // namespace velmar
