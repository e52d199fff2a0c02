import { afterEach, describe, expect, it } from 'vitest';
import surface from '../../../src/commands/command_surface.json';
import { installFakeBridge, rejectionOf, removeFakeBridge } from './fakeBridge.js';

afterEach(removeFakeBridge);

describe('the fake bridge knows only the program’s commands and events', () => {
  it('holds the 33 commands once each', () => {
    const names = surface.commands.map((command) => command.name);
    expect(names).toHaveLength(33);
    expect(new Set(names).size).toBe(33);
  });

  it.each([
    ['Stop_player', { appRegionAndPlayerId: 1 }, 'command Stop_player not found'],
    ['black_list_current', { appRegionAndPlayerId: 1 }, 'command black_list_current not found'],
    ['save_player_setting', {}, 'command save_player_setting is missing the required key appRegionAndPlayerId'],
    ['save_player_setting', { appRegionAndPlayerId: 1 }, 'command save_player_setting is missing the required key form'],
    ['set_player_volume', { appRegionAndPlayerId: 1, volume: 5 }, 'command set_player_volume is missing the required key volumeLevel'],
  ])('rejects %s %j as the program does', async (command, args, text) => {
    installFakeBridge();
    await expect(window.velmar.invoke(command, args)).rejects.toBe(text);
    expect(rejectionOf(command, args)).toBe(text);
  });

  it('answers the program’s commands from the handlers, or with null', async () => {
    const fake = installFakeBridge({ get_player_progress: ({ appRegionAndPlayerId }) => ({ id: appRegionAndPlayerId }) });
    await expect(window.velmar.invoke('get_player_progress', { appRegionAndPlayerId: 7, extra: 1 })).resolves.toEqual({ id: 7 });
    await expect(window.velmar.invoke('select_file')).resolves.toBeNull();
    expect(fake.commands()).toEqual(['get_player_progress', 'select_file']);
  });

  it('refuses handlers, listeners and events the program does not have', () => {
    expect(() => installFakeBridge({ open_config_dir: () => null })).toThrow('open_config_dir');
    const fake = installFakeBridge();
    expect(() => fake.emit('player-runtime-change', '1')).toThrow('player-runtime-change');
    expect(() => fake.emit('player-runtime-changed', '1')).not.toThrow();
    expect(() => window.velmar.listen('players-config-update', () => {})).toThrow('players-config-update');
  });
});
