// The native file and folder dialogs and the desktop opener in the real window: a dialog that
// the operator cancels answers null, a dialog stands over the window that asked for it, and
// "Data Göster" opens the data folder through the opener (a fake xdg-open first on PATH records
// what it was asked) without leaving a zombie.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { answerDialog, chooseFileInDialog, isViewable, topWindows } from './dialog.mjs';
import { Driver, until } from './driver.mjs';
import { Page } from './page.mjs';
import { childrenOf, commOf, stateOf } from './proc.mjs';

// The fake programs come with the test build (tests/support/fake_program.cpp).
const fakes =
  process.env.VELMAR_FAKE_PROGRAM_DIR ??
  path.resolve(path.dirname(process.env.VELMAR_PLAYER_BINARY ?? '.'), '../../tests/outputs/fake_programs');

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

  // The dialog that a command shows, answered from the keyboard; the answer is the command's.
  const cancelDialog = (command) => answerDialog(() => session.invoke(command, {}), [['key', 'Escape']]);
  const choose = (command, chosen) => chooseFileInDialog(() => session.invoke(command, {}), chosen);

  // Opens the folder dialog from the folder window and checks the window it stands over.
  async function folderDialogOf() {
    await session.waitForBridge();
    await page.waitForText('.page-title', 'Dizin Yönetimi');
    const xId = (title) => topWindows().find((w) => w.name === `"${title}"` && isViewable(w.id))?.id;
    const asking = await until(() => xId('My Folders'), { what: 'the folder window on the display' });
    const { dialog } = await answerDialog(() => page.clickButton('Seç'), []);
    // Read while the dialog is open: the window it belongs to, as the window manager is told.
    const transientFor = execFileSync('xprop', ['-id', dialog.id, 'WM_TRANSIENT_FOR'], { encoding: 'utf8' });
    const parent = transientFor.match(/window id # (0x[0-9a-f]+)/)?.[1];
    const modal = execFileSync('xprop', ['-id', dialog.id, '_NET_WM_STATE'], { encoding: 'utf8' });
    execFileSync('xdotool', ['key', 'Escape'], { timeout: 10000 });
    await until(() => !isViewable(dialog.id), { what: 'the dialog to close' });
    assert.ok(parent, transientFor);
    assert.equal(Number(parent), Number(asking), `the dialog belongs to ${parent}; the folder window is ${asking}, the main window ${xId('Velmar Player')}`);
    assert.match(modal, /_NET_WM_STATE_MODAL/);
    // Cancelled: the line keeps its empty folder.
    assert.equal(await page.valueOf('Dizin 1'), '');
  }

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

  it("a page window's folder dialog is modal to that window, not to the main one", async () => {
    const main = await session.handle();
    const known = new Set(await session.handles());
    await page.clickButton('My Folders');
    const handle = await until(async () => (await session.handles()).find((h) => !known.has(h)), { what: 'the folder window' });
    await session.switchTo(handle);
    try {
      await folderDialogOf();
    } finally {
      await session.switchTo(main);
    }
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
