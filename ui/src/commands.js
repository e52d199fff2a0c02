// The names the screens and the program share, read from the program's own table of the
// screens' commands and events (the C++ tests and the test bridge check against it too).
import surface from '../../src/commands/command_surface.json';

export const COMMAND_NAMES = Object.freeze(surface.commands.map((command) => command.name));

// COMMANDS.get_app_settings === 'get_app_settings'; a name the program lacks is undefined.
export const COMMANDS = Object.freeze(Object.fromEntries(COMMAND_NAMES.map((name) => [name, name])));

const camelCase = (name) => name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());

// EVENTS.playersConfigUpdated === 'players-config-updated'.
export const EVENTS = Object.freeze(Object.fromEntries(surface.events.map((event) => [camelCase(event.name), event.name])));
