/*
 * Binds the playback command names to engine functions, all on the main thread. Most take a player
 * id alone and return a Status, so one helper builds their entries, while the others are
 * registered directly with their own keys.
 */
#include "commands/engine_commands.h"

#include "commands/command_args.h"
#include "engine/player_operations.h"
#include "engine/player_runtime.h"

namespace velmar {

namespace {

using PlayerOperation = Status (*)(AppHandle&, int64_t);

// A successful operation answers null and a failed one rejects the call with its error text, as
// call_body does for a Status.
void add_player_operation(CommandRegistry& registry, std::string name, PlayerOperation operation) {
  registry.add(make_command<args::AppRegionAndPlayerId>(std::move(name), RunsOn::main, operation));
}

}  // namespace

void register_engine_commands(CommandRegistry& registry) {
  registry.add(make_command<>("start_all_active_players", RunsOn::main, &start_all_active_players));
  registry.add(make_command<args::AppRegionAndPlayerId>("get_player_progress", RunsOn::main,
                                                        &get_player_progress));
  add_player_operation(registry, "stop_player", &stop_player_by_region_id_internal);
  add_player_operation(registry, "pause_player", &pause_player_by_region_id_internal);
  add_player_operation(registry, "resume_player", &resume_player_by_region_id_internal);
  add_player_operation(registry, "shutdown_player", &shutdown_player_by_region_id_internal);
  add_player_operation(registry, "restart_player", &restart_player_by_region_id_internal);
  add_player_operation(registry, "activate_player", &activate_player_by_region_id_internal);
  add_player_operation(registry, "next_player_track", &next_player_track_by_region_id_internal);
  // Keys are read in this order, so a call with a text as player id and a volume of 300 is
  // rejected for the player id.
  registry.add(make_command<args::AppRegionAndPlayerId, args::VolumeLevel>(
      "set_player_volume", RunsOn::main, &set_player_volume_by_region_id_internal));
}

}  // namespace velmar
