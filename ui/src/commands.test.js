import { afterEach, describe, expect, it } from 'vitest';
import { COMMAND_NAMES, COMMANDS, EVENTS } from './commands.js';
import { installFakeBridge, removeFakeBridge } from './testing/fakeBridge.js';
import { invoke } from './bridge.js';

afterEach(removeFakeBridge);

describe('names', () => {
  it('holds the 33 commands once each and the five events', () => {
    expect(new Set(COMMAND_NAMES).size).toBe(33);
    expect(Object.values(COMMANDS)).toEqual(COMMAND_NAMES);
    expect(Object.values(EVENTS)).toEqual([
      'players-config-updated',
      'player-runtime-changed',
      'black-list-updated',
      'restart-settings-updated',
      'device-restart-triggered',
    ]);
  });

  it.each(['Stop_player', 'get_settings', ''])('the test bridge refuses %j as the program does', async (name) => {
    const fake = installFakeBridge({ [name]: () => 'answered' });
    await expect(invoke(name)).rejects.toBe(`command ${name} not found`);
    expect(fake.commands()).toEqual([name]);
  });
});
