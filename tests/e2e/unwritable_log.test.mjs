// The program keeps playing when its standard output and error cannot be written: on a full
// disk, and on a pipe whose reader has gone. Its player's folder holds files that cannot be read,
// so every turn of that folder prints an error into the void; the good files are still heard.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { until } from './driver.mjs';
import { RATE } from './capture.mjs';
import { programEnvironment, testPcmPlugin as plugin, testPlayer, weekSchedule, writeTestDevices } from './test_home.mjs';

const program = process.env.VELMAR_PLAYER_BINARY;

// A home with one active player on a real-time test device; its formula alternates between a
// folder of unreadable files and a folder with one second of tone.
function prepareHome(root) {
  const home = path.join(root, 'home');
  const captures = path.join(root, 'captures');
  const bad = path.join(root, 'music', 'X');
  const good = path.join(root, 'music', 'A');
  const data = path.join(root, 'data', 'com.velmar.player');
  for (const dir of [home, captures, bad, good, data]) mkdirSync(dir, { recursive: true });
  writeTestDevices(home, captures, ['zoneA']);
  // Unreadable whoever runs the test: a link to nothing, and bytes that are no audio.
  symlinkSync(path.join(root, 'nowhere.mp3'), path.join(bad, 'a_gone.mp3'));
  writeFileSync(path.join(bad, 'b_broken.wav'), 'RIFF? not audio at all');
  execFileSync('sox', ['-q', '-n', '-r', '48000', '-c', '2', path.join(good, 'tone.flac'), 'synth', '1', 'sine', '440', 'vol', '0.5']);
  writeFileSync(
    path.join(data, 'config_data.json'),
    JSON.stringify({
      audio_outputs: [],
      players: [testPlayer({ zone: 'zoneA', name: 'Kafe', formulas: 'X,A', schedule: weekSchedule('00:00', '23:59') })],
      directories: [
        { formula: 'X', path: bad },
        { formula: 'A', path: good },
      ],
      black_lists: [],
    }),
  );
  return path.join(captures, 'zoneA.raw');
}

// Seconds of sound (frames whose first channel is not silent) on the device so far.
function secondsHeard(capture) {
  let bytes;
  try {
    bytes = readFileSync(capture);
  } catch {
    return 0;
  }
  let frames = 0;
  for (let at = 0; at + 8 <= bytes.length; at += 8) if (bytes.readFloatLE(at) !== 0) frames += 1;
  return frames / RATE;
}

describe('output that cannot be written', () => {
  const roots = [];
  const children = [];

  after(() => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  });

  const cases = [
    ['a full disk', () => {
      const full = openSync('/dev/full', 'w');
      return { stdio: ['ignore', full, full], started: () => closeSync(full) };
    }],
    ['a pipe whose reader has gone', () => ({
      stdio: ['ignore', 'pipe', 'pipe'],
      started: (child) => {
        child.stdout.destroy();
        child.stderr.destroy();
      },
    })],
  ];

  for (const [name, output] of cases) {
    it(`keeps playing the good files with its output on ${name}`, async () => {
      assert.ok(existsSync(plugin), `no test sound device at ${plugin}`);
      const root = mkdtempSync(path.join(os.tmpdir(), 'velmar-log-'));
      roots.push(root);
      const capture = prepareHome(root);
      const { stdio, started } = output();
      const child = spawn(program, [], {
        env: programEnvironment(root, { home: path.join(root, 'home') }),
        stdio,
      });
      children.push(child);
      started(child);
      // Each turn of X fails one file and waits 2 s; each turn of A is one second of tone. Three
      // seconds of tone mean both unreadable files were tried and reported on the way.
      await until(() => {
        assert.equal(child.exitCode, null, `the program ended with ${child.exitCode ?? child.signalCode}`);
        assert.equal(child.signalCode, null, `the program ended with ${child.signalCode}`);
        return secondsHeard(capture) >= 2.9;
      }, { timeoutMs: 40000, intervalMs: 250, what: 'three seconds of the good file' });
      assert.equal(child.exitCode, null);
      assert.equal(child.signalCode, null);
      child.kill('SIGKILL');
    });
  }
});
