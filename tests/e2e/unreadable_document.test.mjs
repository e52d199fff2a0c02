// A settings document that cannot be read at start: the program runs on the empty default
// document, never writes over the stored bytes (not at start-up, not on a save from the
// screens), and says why: the start-up line on standard error and the save's error text name the
// file and what is wrong with it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { Driver, until } from './driver.mjs';
import { testPlayer } from './test_home.mjs';

// A whole document with one player, cut or spoilt below.
const WHOLE = JSON.stringify(
  {
    audio_outputs: [],
    // No schedule keys: the cases' line and column numbers count on this layout.
    players: [testPlayer({ zone: 'zoneA', name: 'Kafe', volume: 80, schedule: {} })],
    directories: [{ formula: 'A', path: '/müzik/a' }],
    black_lists: [],
  },
  null,
  2,
);

const NOT_WRITTEN = 'JSON yazılamadı: kayıtlı config_data.json okunamadığı için değişiklik yazılmadı: ';

const CASES = [
  {
    name: 'an empty file',
    bytes: Buffer.alloc(0),
    why: "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1, column 1",
  },
  {
    name: 'a file cut short by a lost write',
    bytes: Buffer.from(WHOLE.slice(0, WHOLE.indexOf('"player_mode"') + 6)),
    why: 'syntax error while parsing object key - invalid string: missing closing quote; expected string literal at line 15, column 13',
  },
  {
    name: 'a record with a value out of range',
    bytes: Buffer.from(WHOLE.replace('"volume_level": 80', '"volume_level": 300')),
    why: 'players[0].volume_level: expected u8 (an integer from 0 to 255), found 300 at line 17, column 23',
  },
  {
    name: 'bytes that are not text',
    bytes: Buffer.from([0x7b, 0x0a, 0xff, 0xfe, 0x00, 0x81, 0x7d]),
    why: 'syntax error while parsing object key - invalid literal; expected string literal at line 2, column 1',
  },
];

// Runs the automation-enabled program with its standard error going to a file of its own.
async function startLogged(driver) {
  const log = path.join(driver.home, 'program.err');
  const wrapper = path.join(driver.home, 'bin', 'logged-program');
  writeFileSync(wrapper, `#!/bin/sh\nexec "${process.env.VELMAR_E2E_BINARY}" "$@" 2>>"${log}"\n`, { mode: 0o755 });
  const real = process.env.VELMAR_E2E_BINARY;
  process.env.VELMAR_E2E_BINARY = wrapper;
  try {
    const session = await driver.newSession();
    await session.waitForBridge();
    return { session, errors: () => readFileSync(log, 'utf8') };
  } finally {
    process.env.VELMAR_E2E_BINARY = real;
  }
}

describe('unreadable settings document at start', () => {
  for (const { name, bytes, why } of CASES) {
    it(`runs on defaults, keeps ${name} as it was and says why`, async () => {
      const driver = await Driver.start();
      let session;
      try {
        const data = path.join(driver.home, 'data', 'com.velmar.player');
        mkdirSync(data, { recursive: true });
        const document = path.join(data, 'config_data.json');
        writeFileSync(document, bytes);

        const started = await startLogged(driver);
        session = started.session;
        const { errors } = started;

        // Start-up tried to store the outputs it found and was refused, saying why.
        const line = `Audio scan error: ${NOT_WRITTEN}${why}\n`;
        await until(() => errors().includes(line), { timeoutMs: 15000, what: `"${line.trim()}" in ${errors()}` });

        // The screens see the empty default document.
        const players = await session.invoke('get_player_list_config', {});
        assert.equal(players.ok, true, JSON.stringify(players));
        assert.deepEqual(players.value.players, []);
        assert.deepEqual(players.value.audio_outputs, []);
        const folders = await session.invoke('get_directories_config', {});
        assert.deepEqual(folders, { ok: true, value: [] });

        // A save from the screens is refused with the same reason rather than replacing the file.
        const saved = await session.invoke('save_directories', { directories: [{ formula: 'B', path: '/müzik/b' }] });
        assert.deepEqual(saved, { ok: false, error: `${NOT_WRITTEN}${why}`, type: 'string' });

        assert.ok(readFileSync(document).equals(bytes), 'the stored bytes changed');
        assert.equal((await session.invoke('get_app_settings', {})).ok, true, 'the program still answers');
      } finally {
        await session?.delete();
        await driver.stop();
      }
    });
  }
});
