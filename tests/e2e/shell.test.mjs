// The window, the bridge, the events and the navigation rules of the program, end to end.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { Driver, until, xWindows } from './driver.mjs';

describe('desktop shell', () => {
  let driver;
  let session;
  let mainHandle;

  before(async () => {
    driver = await Driver.start();
    session = await driver.newSession();
    mainHandle = await session.handle();
    await session.waitForBridge();
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  it('opens the window main at / with its fixed size', async () => {
    assert.equal(await session.url(), 'app://localhost/');
    assert.equal(await session.execute('return document.title;'), 'Velmar Player');
    assert.deepEqual(xWindows('Velmar Player'), [{ width: 1000, height: 480 }]);
    const rect = await session.rect();
    assert.equal(rect.width, 1000);
    assert.equal(rect.height, 480);
  });

  it('serves embedded files with their types and index.html for every other path', async () => {
    const served = await session.executeAsync(
      `const out = {};
       for (const path of ['/assets/index.js', '/assets/style.css', '/settings', '/player-setting/123451']) {
         const response = await fetch(path);
         const body = await response.text();
         out[path] = [response.status, response.headers.get('content-type'), body.includes('<div id="root">')];
       }
       return out;`,
    );
    assert.deepEqual(served, {
      '/assets/index.js': [200, 'text/javascript; charset=utf-8', false],
      '/assets/style.css': [200, 'text/css; charset=utf-8', false],
      '/settings': [200, 'text/html; charset=utf-8', true],
      '/player-setting/123451': [200, 'text/html; charset=utf-8', true],
    });
  });

  it('refuses to resize the window main', async () => {
    try {
      await session.setRect({ width: 1400, height: 800 });
    } catch {
      // Refusing the request outright is as good as ignoring it.
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(xWindows('Velmar Player'), [{ width: 1000, height: 480 }]);
  });

  it('answers commands with results and plain-text rejections', async () => {
    const cases = [
      ['Stop_player', { appRegionAndPlayerId: 1 }, { ok: false, error: 'command Stop_player not found', type: 'string' }],
      ['open_window_devtools', { label: 'nowhere', app: 1 }, { ok: true, value: null }],
      ['open_window_devtools', {}, { ok: false, error: 'command open_window_devtools is missing the required key label', type: 'string' }],
      [
        'e2e_fail',
        { message: 'Player bulunamadı. app_region_and_player_id=12341' },
        { ok: false, error: 'Player bulunamadı. app_region_and_player_id=12341', type: 'string' },
      ],
      ['e2e_task_echo', { message: 'şarkı "1"' }, { ok: true, value: 'şarkı "1"' }],
      ['e2e_task_echo', { message: '' }, { ok: false, error: 'empty message', type: 'string' }],
      ['e2e_task_echo', { message: 5 }, { ok: false, error: 'invalid arguments for key message of command e2e_task_echo: expected a string, found number 5', type: 'string' }],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await session.invoke(command, args), expected, command);
    }
    // Task commands in flight together each get their own answer.
    const together = await session.executeAsync(
      `return Promise.all([0, 1, 2, 3, 4, 5].map((i) => window.velmar.invoke('e2e_task_echo', { message: 'm' + i })));`,
    );
    assert.deepEqual(together, ['m0', 'm1', 'm2', 'm3', 'm4', 'm5']);
  });

  it('opens a page window whose route is served by index.html', async () => {
    const created = await session.executeAsync(
      `const w = await window.velmar.windows.create('page-blacklists', {
         url: '/black-list', title: 'Black List', width: 1000, height: 650, x: 50, y: 50, resizable: true });
       return w.label;`,
    );
    assert.equal(created, 'page-blacklists');
    const duplicate = await session.executeAsync(
      `try { await window.velmar.windows.create('page-blacklists', { url: '/black-list' }); return 'created'; }
       catch (error) { return error; }`,
    );
    assert.match(duplicate, /already exists/);
    assert.equal(await session.executeAsync(`return (await window.velmar.windows.find('page-blacklists')).label;`), 'page-blacklists');
    assert.equal(await session.executeAsync(`return await window.velmar.windows.find('page-none');`), null);

    const page = await until(async () => (await session.handles()).find((h) => h !== mainHandle), { what: 'the page window' });
    await session.switchTo(page);
    await session.waitForBridge();
    assert.equal(await session.url(), 'app://localhost/black-list');
    await until(
      async () => (await session.execute('return document.querySelector(".page-title")?.textContent ?? null;')) === 'Black Lists',
      { what: 'the black list screen' },
    );
    assert.deepEqual(xWindows('Black List'), [{ width: 1000, height: 650 }]);
    // Commands work from any window; window operations only from main.
    assert.deepEqual(await session.invoke('open_window_devtools', { label: '' }), { ok: true, value: null });
    const refused = await session.executeAsync(
      `try { await window.velmar.windows.find('main'); return 'allowed'; } catch (error) { return error; }`,
    );
    assert.equal(refused, 'window operations are not permitted for the window page-blacklists');
    await session.switchTo(mainHandle);
  });

  it('delivers events sent from a background thread to every open window', async () => {
    const handles = await session.handles();
    assert.equal(handles.length, 2);
    for (const handle of handles) {
      await session.switchTo(handle);
      await session.execute(`window.__events = [];
        window.__stop = window.velmar.listen('player-runtime-changed', (e) => window.__events.push(e));
        window.velmar.listen('players-config-updated', (e) => window.__events.push(e));`);
    }
    await session.switchTo(mainHandle);
    assert.deepEqual(await session.invoke('e2e_emit_from_thread', { event: 'player-runtime-changed', payload: 'zone-a-1' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await session.invoke('e2e_emit_from_thread', { event: 'players-config-updated', payload: null }), {
      ok: true,
      value: null,
    });
    for (const handle of handles) {
      await session.switchTo(handle);
      const events = await until(
        async () => {
          const got = await session.execute('return window.__events;');
          return got.length >= 2 ? got : null;
        },
        { what: `events in ${handle}` },
      );
      assert.deepEqual(events, [
        { event: 'player-runtime-changed', payload: 'zone-a-1' },
        { event: 'players-config-updated', payload: null },
      ]);
    }
    // A stopped listener hears nothing more.
    await session.execute('window.__stop(); window.__events = [];');
    await session.invoke('e2e_emit_from_thread', { event: 'player-runtime-changed', payload: 'again' });
    await session.invoke('e2e_emit_from_thread', { event: 'players-config-updated', payload: null });
    const later = await until(async () => {
      const got = await session.execute('return window.__events;');
      return got.length >= 1 ? got : null;
    });
    assert.deepEqual(later, [{ event: 'players-config-updated', payload: null }]);
    await session.switchTo(mainHandle);
  });

  it('refuses navigation away from the program', async () => {
    // A page on loopback that would load at once if the navigation were let through; the server
    // tells which paths were asked for.
    const asked = [];
    const server = createServer((request, response) => {
      asked.push(request.url);
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><title>away</title><p>away</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const away = `http://127.0.0.1:${server.address().port}`;
    try {
      // The refused load never finishes; do not wait the whole page-load time for it.
      await session.request('POST', '/timeouts', { pageLoad: 1500 });
      try {
        await session.navigate(`${away}/by-driver`);
      } catch {
        // A refused load may be reported as an error.
      }
      await session.execute(`location.href = '${away}/by-page';`);

      // The known last event: the same server asked from the page after the refusals, as the
      // web view's network process takes requests in order. Then as long again, twice over
      // and one second at least, for a slower load to have shown.
      const asking = Date.now();
      await session.executeAsync(`await fetch('${away}/last', { mode: 'no-cors' }).catch(() => null);`);
      await until(() => asked.includes('/last'), { what: 'the last request' });
      await new Promise((resolve) => setTimeout(resolve, Math.max(1000, 2 * (Date.now() - asking))));

      assert.deepEqual(asked, ['/last']);
      assert.equal(await session.url(), 'app://localhost/');
      assert.equal(await session.execute('return typeof window.velmar;'), 'object');
    } finally {
      server.close();
    }
  });

  it('gives a page that is not the program\'s neither the bridge nor answers', async () => {
    const created = await session.request('POST', '/window/new', { type: 'window' });
    await session.switchTo(created.handle);
    assert.doesNotMatch(String(await session.url()), /^app:/);
    assert.equal(await session.execute('return typeof window.velmar;'), 'undefined');
    const raw = await session.executeAsync(
      `return JSON.parse(await window.webkit.messageHandlers.velmar.postMessage(JSON.stringify({ kind: 'invoke', command: 'open_window_devtools', args: { label: '' } })));`,
    );
    // The handler exists in every view, but answers only the program's pages.
    assert.deepEqual(raw, { ok: false, error: 'the bridge is not available here' });
    await session.closeWindow();
    await session.switchTo(mainHandle);
  });

  it('keeps running when main closes while a page window is open', async () => {
    await session.switchTo(mainHandle);
    await session.closeWindow();
    const handles = await until(async () => {
      const left = await session.handles();
      return left.length === 1 ? left : null;
    }, { what: 'main to close' });
    await session.switchTo(handles[0]);
    assert.deepEqual(await session.invoke('open_window_devtools', { label: 'main' }), { ok: true, value: null });
    assert.deepEqual(xWindows('Velmar Player'), []);
  });
});
