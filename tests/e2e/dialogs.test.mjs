// The native file and folder dialogs and the desktop opener in the real window: a dialog that
// the operator cancels answers null, and "Data Göster" opens the data folder through the opener
// (a fake xdg-open first on PATH records what it was asked) without leaving a zombie.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver, until } from './driver.mjs';
import { Page } from './page.mjs';
import { childrenOf, commOf, stateOf } from './proc.mjs';

// The fake programs come with the test build (tests/support/fake_program.cpp).
const fakes =
  process.env.VELMAR_FAKE_PROGRAM_DIR ??
  path.resolve(path.dirname(process.env.VELMAR_PLAYER_BINARY ?? '.'), '../../tests/outputs/fake_programs');

// Top-level X windows as ids, from xwininfo.
function topWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return tree
    .split('\n')
    .map((line) => line.match(/^\s*(0x[0-9a-f]+) (.*): \(.*\)\s+(\d+)x(\d+)\+/))
    .filter(Boolean)
    .map(([, id, name, width, height]) => ({ id, name, width: Number(width), height: Number(height) }));
}

const isViewable = (id) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }));

describe('file dialogs and the opener', () => {
  let driver;
  let session;
  let page;
  let log;
  let logDir;

  before(async () => {
    assert.ok(existsSync(path.join(fakes, 'xdg-open')), `no fake opener in ${fakes}`);
    // The program inherits the driver's environment: the fakes come first, so that neither a real
    // opener nor a real reboot can run.
    process.env.PATH = `${fakes}:${process.env.PATH}`;
    logDir = mkdtempSync(path.join(os.tmpdir(), 'velmar-e2e-opener-'));
    log = path.join(logDir, 'calls.log');
    process.env.VELMAR_FAKE_LOG = log;
    driver = await Driver.start();
    session = await driver.newSession();
    await session.waitForBridge();
    page = new Page(session);
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
    if (logDir) rmSync(logDir, { recursive: true, force: true });
  });

  // Calls the command, waits for its dialog to show, types the keys in it, and gives the answer;
  // `untilAnswered` is typed again every second until the command has answered.
  async function answerDialog(command, keys, untilAnswered = null) {
    const before = new Set(topWindows().map((w) => w.id));
    const answer = session.invoke(command, {});
    const dialog = await until(
      () => topWindows().find((w) => !before.has(w.id) && w.width > 200 && w.height > 200 && isViewable(w.id)),
      { timeoutMs: 15000, what: `the dialog of ${command}` },
    );
    // No window manager gives it the focus: take it, then type.
    await until(
      () => {
        try {
          execFileSync('xdotool', ['windowfocus', '--sync', dialog.id], { timeout: 5000 });
          return true;
        } catch {
          return false;
        }
      },
      { what: 'the dialog to take the focus' },
    );
    for (const step of keys) execFileSync('xdotool', step, { timeout: 10000 });
    let settled = false;
    const settle = () => {
      settled = true;
    };
    answer.then(settle, settle);
    if (untilAnswered) {
      await until(
        () => {
          if (!settled) execFileSync('xdotool', untilAnswered, { timeout: 10000 });
          return settled;
        },
        { timeoutMs: 20000, intervalMs: 1000, what: `an answer to ${command}` },
      );
    }
    return { answer: await answer, dialog };
  }

  const cancelDialog = (command) => answerDialog(command, [['key', 'Escape']]);
  // Types a path into the dialog's location field and accepts it (the field may still be busy
  // completing the path when the first Return comes).
  const choose = (command, chosen) =>
    answerDialog(command, [['key', 'ctrl+l'], ['type', '--delay', '20', chosen]], ['key', 'Return']);

  it('select_file answers null when its dialog is cancelled', async () => {
    const { answer, dialog } = await cancelDialog('select_file');
    assert.deepEqual(answer, { ok: true, value: null });
    await until(() => !topWindows().some((w) => w.id === dialog.id && isViewable(w.id)), { what: 'the dialog to close' });
  });

  it('select_directory answers null when its dialog is cancelled', async () => {
    const { answer } = await cancelDialog('select_directory');
    assert.deepEqual(answer, { ok: true, value: null });
  });

  it('select_file answers the chosen path', async () => {
    const folder = path.join(driver.home, 'Müzik');
    mkdirSync(folder);
    writeFileSync(path.join(folder, 'Şarkı.MP3'), '');
    assert.deepEqual((await choose('select_file', path.join(folder, 'Şarkı.MP3'))).answer, {
      ok: true,
      value: path.join(folder, 'Şarkı.MP3'),
    });
  });

  it('"Data Göster" opens the data folder through the opener and leaves no zombie', async () => {
    await page.clickButton('Data Göster');
    const dataDir = path.join(driver.home, 'data', 'com.velmar.player');
    await until(() => existsSync(log), { what: 'the opener to run' });
    const calls = readFileSync(log, 'utf8').trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(calls, [['xdg-open', dataDir]]);
    // The settings document was made on the way.
    assert.ok(existsSync(path.join(dataDir, 'config_data.json')));
    const program = childrenOf(driver.child.pid).find((pid) => commOf(pid).startsWith('velmar-player'));
    assert.ok(program, 'the program runs');
    await until(() => childrenOf(program).every((pid) => stateOf(pid) !== 'Z'), { what: 'no zombie child' });
  });
});
