// The data folder stops taking writes while a player plays: full, or mounted read-only. The
// program keeps playing through the folder in order instead of starting the same file again,
// never changes or half-writes the document meanwhile, says once that it cannot store where it
// is, and stores it at the first write that works again.
//
// The data folder is a small tmpfs in a mount namespace of the program's own (unshare, nsenter):
// the suite runs as root, as CI does, and fails without that.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { until } from './driver.mjs';
import { RATE } from './capture.mjs';
import { programEnvironment, testPcmPlugin as plugin, testPlayer, writeTestDevices } from './test_home.mjs';

const program = process.env.VELMAR_PLAYER_BINARY;

const KEY = 'zonea__2ch__48000hz';
const PLAYER_ID = `${KEY}-0`;
// One second each, told apart by a steady level.
const LEVELS = [0.2, 0.4, 0.6];
const FILES = LEVELS.map((_, index) => `${index + 1}.flac`);

// A home with one active player on a real-time test device, formula A over the three files.
function prepareHome(root) {
  const home = path.join(root, 'home');
  const captures = path.join(root, 'captures');
  const music = path.join(root, 'music', 'A');
  const data = path.join(root, 'data', 'com.velmar.player');
  for (const dir of [home, captures, music, data]) mkdirSync(dir, { recursive: true });
  writeTestDevices(home, captures, ['zoneA']);
  LEVELS.forEach((level, index) => {
    execFileSync('sox', ['-q', '-n', '-r', '48000', '-c', '2', path.join(music, FILES[index]), 'synth', '1', 'sine', '0', 'dcshift', String(level)]);
  });
  const document = path.join(root, 'config_data.json');
  writeFileSync(
    document,
    JSON.stringify({
      audio_outputs: [],
      players: [testPlayer({ zone: 'zoneA', name: 'Kafe' })],
      directories: [{ formula: 'A', path: music }],
      black_lists: [],
    }),
  );
  return { home, data, document, capture: path.join(captures, 'zoneA.raw') };
}

// The files heard so far, in order: the capture cut into runs of one level, each run one file
// per second of it (the same file twice in a row makes one run twice as long).
function filesHeard(capture) {
  let bytes;
  try {
    bytes = readFileSync(capture);
  } catch {
    return [];
  }
  const heard = [];
  let current = -1;
  let frames = 0;
  const close = () => {
    if (current >= 0) for (let n = Math.round(frames / RATE); n > 0; n -= 1) heard.push(FILES[current]);
  };
  for (let at = 0; at + 8 <= bytes.length; at += 8) {
    const value = bytes.readFloatLE(at);
    const level = LEVELS.findIndex((l) => Math.abs(value - l) < 0.02);
    if (level !== current) {
      close();
      current = level;
      frames = 0;
    }
    frames += 1;
  }
  // The file still playing counts once it has been heard whole.
  if (current >= 0 && frames >= RATE) close();
  return heard;
}

// Runs a command inside the program's mount namespace.
const inside = (pid, ...command) => execFileSync('nsenter', ['--target', String(pid), '--mount', '--', ...command], { encoding: 'utf8' });

const FAULTS = [
  {
    name: 'full',
    error: 'No space left on device',
    breakIt: (pid, data) => inside(pid, 'sh', '-c', 'cat /dev/zero > "$0/filler" 2>/dev/null; true', data),
    mendIt: (pid, data) => inside(pid, 'rm', '-f', path.join(data, 'filler')),
  },
  {
    name: 'read-only',
    error: 'Read-only file system',
    breakIt: (pid, data) => inside(pid, 'mount', '-o', 'remount,ro', data),
    mendIt: (pid, data) => inside(pid, 'mount', '-o', 'remount,rw', data),
  },
];

describe('data folder that stops taking writes', () => {
  const roots = [];
  const children = [];
  after(() => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  });

  for (const fault of FAULTS) {
    it(`keeps playing through the folder while the data folder is ${fault.name}`, async () => {
      assert.ok(existsSync(plugin), `no test sound device at ${plugin}`);
      const root = mkdtempSync(path.join(os.tmpdir(), 'velmar-disk-'));
      roots.push(root);
      const { home, data, document, capture } = prepareHome(root);
      // The data folder becomes a 256 KiB tmpfs seen by the program alone.
      const child = spawn(
        'unshare',
        ['--mount', '--propagation', 'private', '--', 'sh', '-c',
          'mount -t tmpfs -o size=256k,mode=0700 tmpfs "$0" && cp "$1" "$0/config_data.json" && exec "$2"',
          data, document, program],
        {
          env: programEnvironment(root, { home }),
          stdio: ['ignore', 'ignore', 'pipe'],
        },
      );
      children.push(child);
      let errors = '';
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (text) => {
        errors += text;
      });
      const alive = () => {
        assert.equal(child.exitCode, null, `the program ended with ${child.exitCode}: ${errors}`);
        assert.equal(child.signalCode, null, `the program ended with ${child.signalCode}: ${errors}`);
      };
      const stored = () => inside(child.pid, 'cat', path.join(data, 'config_data.json'));
      const leftovers = () => inside(child.pid, 'ls', '-A', data).split('\n').filter((name) => name && name !== 'config_data.json' && name !== 'filler');

      await until(() => (alive(), filesHeard(capture).length >= 1), { timeoutMs: 30000, intervalMs: 100, what: 'the first file heard' });
      fault.breakIt(child.pid, data);
      const heardAtBreak = filesHeard(capture).length;
      const inOrder = (heard) =>
        heard.forEach((file, index) => {
          if (index > 0) assert.equal(file, FILES[(FILES.indexOf(heard[index - 1]) + 1) % FILES.length], `files heard: ${heard.join(' ')}`);
        });
      // The file after the one playing at the break was picked after it, and its write refused;
      // every write before the break has ended by then.
      await until(() => (alive(), filesHeard(capture).length >= heardAtBreak + 2), { timeoutMs: 30000, intervalMs: 100, what: 'a file picked after the break' });
      const whileBroken = stored();
      await until(() => (alive(), filesHeard(capture).length >= heardAtBreak + 6), { timeoutMs: 30000, intervalMs: 100, what: 'four more files' });
      // In folder order, never the same file twice in a row.
      inOrder(filesHeard(capture));
      assert.equal(stored(), whileBroken, 'the document changed while it could not be written');
      JSON.parse(whileBroken);
      assert.deepEqual(leftovers(), []);
      const refused = `POSITIONS NOT SAVED: ${PLAYER_ID}: JSON yazılamadı: ${fault.error}\n`;
      assert.ok(errors.includes(refused), errors);

      fault.mendIt(child.pid, data);
      // The next pick's write lands. (The lines may also say that the document held the
      // positions for a moment while broken: the same file and position come round again.)
      await until(() => (alive(), stored() !== whileBroken), { timeoutMs: 15000, intervalMs: 100, what: 'a write after the mend' });
      alive();

      // In folder order all along.
      inOrder(filesHeard(capture));
      // The first write that worked stored the file it started, where playback had got to.
      const player = JSON.parse(stored()).players[0];
      assert.equal(player.player_formules_follow.A, FILES.indexOf(player.current_file) + 1, JSON.stringify(player));
      await until(() => errors.endsWith(`POSITIONS SAVED: ${PLAYER_ID}\n`), { timeoutMs: 5000, what: `the line after the stored write in ${errors}` });
      assert.deepEqual(leftovers(), []);
      child.kill('SIGKILL');
    });
  }
});
