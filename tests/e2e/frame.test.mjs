// The screen frame in the program: the main screen in the window main, page windows opened from
// its sidebar, and the reload keys.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, until, xWindows } from './driver.mjs';
import { Page } from './page.mjs';

const KEY = { F5: '\uE035', CONTROL: '\uE009' };

describe('screen frame', () => {
  let driver;
  let session;
  let page;
  let mainHandle;

  before(async () => {
    driver = await Driver.start();
    session = await driver.newSession();
    mainHandle = await session.handle();
    await session.waitForBridge();
    page = new Page(session);
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  const pressKeys = (keys) =>
    session.request('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))],
        },
      ],
    });

  it('shows the main screen with its sidebar in the window main', async () => {
    await until(async () => (await page.texts('.sidebar-entry')).length === 5, { what: 'the sidebar' });
    assert.deepEqual(await page.texts('.sidebar-entry'), ['Data Göster', 'Settings', 'Player List', 'My Folders', 'Black List']);
    assert.equal(await page.text('.main-subtitle'), 'Velmar Player Raspberry App');
    assert.match(await page.text('[data-testid=clock]'), /^\d\d:\d\d:\d\d$/);
  });

  it('opens a sidebar page once: a second click raises the open window', async () => {
    await page.clickButton('Player List');
    const other = await until(async () => (await session.handles()).find((handle) => handle !== mainHandle), { what: 'the page window' });
    await until(() => xWindows('Player List').length === 1, { what: 'the Player List window' });
    assert.deepEqual(xWindows('Player List'), [{ width: 1000, height: 650 }]);
    await session.switchTo(other);
    await session.waitForBridge();
    assert.equal(await session.url(), 'app://localhost/playerList');
    await session.execute('window.__opened = true;');
    await session.switchTo(mainHandle);

    await page.clickButton('Player List');
    // The known last event: another page opened after the second click has its window; a
    // second Player List window would have come before it.
    await page.clickButton('My Folders');
    await until(() => xWindows('My Folders').length === 1, { what: 'the My Folders window' });
    assert.equal((await session.handles()).length, 3);
    assert.deepEqual(xWindows('Player List'), [{ width: 1000, height: 650 }]);
    // Raised, not loaded again.
    await session.switchTo(other);
    assert.equal(await session.execute('return window.__opened === true;'), true);
    await session.switchTo(mainHandle);
  });

  it('reloads the list, not the page, on F5 and Ctrl+5', async () => {
    // How long a reload of this page takes here: a refused one is looked for twice as long.
    const reloading = Date.now();
    await session.execute('window.__old = true; location.reload();');
    await until(() => session.execute('return window.__old === undefined && Boolean(window.velmar) && document.readyState === "complete";'), {
      what: 'the page to load again',
    });
    const lookFor = Math.max(1000, 2 * (Date.now() - reloading));
    await session.execute(`window.__kept = true; window.__prevented = [];
      window.addEventListener('keydown', (e) => setTimeout(() => window.__prevented.push([e.key, e.defaultPrevented])));`);
    for (const keys of [[KEY.F5], [KEY.CONTROL, '5']]) {
      const key = keys.at(-1) === KEY.F5 ? 'F5' : '5';
      await pressKeys(keys);
      // The page has handled the press; a reload it started would have loaded by the end of the look.
      await until(async () => (await session.execute('return window.__prevented ?? [];')).some(([k]) => k === key), { what: `the ${key} press` });
      await sleep(lookFor);
      assert.equal(await session.execute('return window.__kept === true;'), true, keys.join('+'));
    }
    // The screen took both presses as its own.
    const presses = await session.execute('return window.__prevented;');
    assert.deepEqual(presses.filter(([key]) => key === 'F5' || key === '5'), [['F5', true], ['5', true]]);
  });
});
