// The page side of the command bridge (src/shell/bridge.js) against a stand-in for the web
// view's message handler: every failure reaches the screens as a rejected promise with a text,
// also for arguments that cannot be written as JSON at all.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const script = readFileSync(new URL('../../src/shell/bridge.js', import.meta.url), 'utf8');

// A page with the bridge in it; answer(text) gives the handler's answer text for a sent message.
function page(answer) {
  const sent = [];
  const window = {
    webkit: {
      messageHandlers: {
        velmar: {
          postMessage(text) {
            sent.push(text);
            return Promise.resolve(answer(JSON.parse(text)));
          },
        },
      },
    },
  };
  vm.runInNewContext(script, { window, console });
  return { velmar: window.velmar, sent };
}

test('answers arrive as values and error texts as rejections', async () => {
  const { velmar, sent } = page((message) =>
    message.command === 'get_app_settings'
      ? JSON.stringify({ ok: true, value: { branch_name: 'Ş' } })
      : JSON.stringify({ ok: false, error: 'Player bulunamadı. app_region_and_player_id=5' }),
  );
  // The value is an object of the page's realm: compared by its JSON form.
  assert.equal(JSON.stringify(await velmar.invoke('get_app_settings')), '{"branch_name":"Ş"}');
  await assert.rejects(velmar.invoke('stop_player', { appRegionAndPlayerId: 5 }), (error) => {
    assert.equal(error, 'Player bulunamadı. app_region_and_player_id=5');
    return true;
  });
  assert.deepEqual(JSON.parse(sent[1]), { kind: 'invoke', command: 'stop_player', args: { appRegionAndPlayerId: 5 } });
});

test('arguments that cannot be written as JSON reject with a text and send nothing', async () => {
  const { velmar, sent } = page(() => JSON.stringify({ ok: true, value: null }));
  const cyclic = { appRegionAndPlayerId: 1 };
  cyclic.self = cyclic;
  let deep = [];
  for (let i = 0; i < 1_000_000; i += 1) deep = [deep];
  const hostile = [cyclic, { appRegionAndPlayerId: deep }, { appRegionAndPlayerId: 10n }];
  for (const args of hostile) {
    let call;
    assert.doesNotThrow(() => {
      call = velmar.invoke('get_player_progress', args);
    });
    await assert.rejects(call, (error) => {
      assert.equal(typeof error, 'string');
      assert.notEqual(error, '');
      return true;
    });
  }
  assert.deepEqual(sent, []);

  // The bridge still serves the next call.
  assert.equal(await velmar.invoke('get_app_settings'), null);
});

test('a handler that fails rejects with its message as a text', async () => {
  const window = {
    webkit: { messageHandlers: { velmar: { postMessage: () => Promise.reject(new Error('view gone')) } } },
  };
  vm.runInNewContext(script, { window, console });
  await assert.rejects(window.velmar.invoke('get_app_settings'), (error) => error === 'view gone');
});
