import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { COMMANDS, EVENTS } from './commands.js';

// Every source file of the screens, tests left out.
function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return sources(file);
    return /\.jsx?$/.test(name) && !/\.test\.jsx?$/.test(name) ? [file] : [];
  });
}

describe('names', () => {
  it('gives the five events their program names', () => {
    expect(EVENTS).toEqual({
      playersConfigUpdated: 'players-config-updated',
      playerRuntimeChanged: 'player-runtime-changed',
      blackListUpdated: 'black-list-updated',
      restartSettingsUpdated: 'restart-settings-updated',
      deviceRestartTriggered: 'device-restart-triggered',
    });
  });

  // A misspelt COMMANDS.x is undefined at run time; here it fails before any screen runs.
  it('every name the screens use is one of the program', () => {
    const used = sources(path.resolve(__dirname)).flatMap((file) =>
      [...readFileSync(file, 'utf8').matchAll(/\b(COMMANDS|EVENTS)\.([A-Za-z_]+)/g)].map((match) => [file, match[1], match[2]]),
    );
    expect(used.length).toBeGreaterThan(20);
    const unknown = used.filter(([, table, name]) => (table === 'COMMANDS' ? COMMANDS : EVENTS)[name] === undefined);
    expect(unknown).toEqual([]);
  });

  it('plain command texts stay out of the screens', () => {
    const names = Object.keys(COMMANDS);
    const literal = sources(path.resolve(__dirname))
      .filter((file) => !file.endsWith('commands.js'))
      .flatMap((file) => names.filter((name) => readFileSync(file, 'utf8').includes(`'${name}'`)).map((name) => [path.basename(file), name]));
    expect(literal).toEqual([]);
  });
});
