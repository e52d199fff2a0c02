#include "commands/output_commands.h"

#include "outputs/audio_output_scan.h"

namespace velmar {

void register_output_commands(CommandRegistry& registry) {
  registry.add(make_command<>("get_audio_outputs", RunsOn::main,
                              [](AppHandle& app) { return get_audio_outputs(app); }));
  registry.add(make_command<>("scan_and_save_audio_outputs", RunsOn::main,
                              [](AppHandle& app) { return scan_and_save_audio_outputs(app); }));
}

}  // namespace velmar
