// The names the screens and the program share: the 33 commands and the five screen events.
// Screens and the test bridge take names from here only, so a misspelt name fails at once.

export const COMMAND_NAMES = Object.freeze([
  'select_file',
  'select_directory',
  'open_directory',
  'show_file_in_folder',
  'open_config_directory',
  'open_window_devtools',
  'get_audio_outputs',
  'save_audio_outputs',
  'scan_and_save_audio_outputs',
  'save_audio_outputs_and_restart_player',
  'get_player_list_config',
  'save_player_list',
  'delete_player_by_region_id',
  'get_directories_config',
  'save_directories',
  'get_player_setting_config',
  'save_player_setting',
  'get_app_settings',
  'save_app_settings',
  'start_all_active_players',
  'stop_player',
  'pause_player',
  'resume_player',
  'shutdown_player',
  'restart_player',
  'activate_player',
  'next_player_track',
  'set_player_volume',
  'get_player_progress',
  'black_list_current_track',
  'get_black_lists',
  'remove_black_list_item',
  'delete_black_list_item',
]);

// COMMANDS.get_app_settings === 'get_app_settings'; an unknown key is undefined.
export const COMMANDS = Object.freeze(Object.fromEntries(COMMAND_NAMES.map((name) => [name, name])));

export const EVENTS = Object.freeze({
  playersConfigUpdated: 'players-config-updated',
  playerRuntimeChanged: 'player-runtime-changed',
  blackListUpdated: 'black-list-updated',
  restartSettingsUpdated: 'restart-settings-updated',
  deviceRestartTriggered: 'device-restart-triggered',
});

export const isCommandName = (name) => COMMAND_NAMES.includes(name);
