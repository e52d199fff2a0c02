// The link to the server as a device after a power cut meets it: the program is up before the
// server (or the network), and the server reaches it all the same once it is there.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ServerPeer, originPort, originReason, writeIdentityDocument } from './server_peer.mjs';
import { programEnvironment } from './test_home.mjs';

describe('link to the server', () => {
  const port = originPort();
  const home = mkdtempSync(path.join(os.tmpdir(), 'velmar-link-'));
  let peer;
  let child;

  after(async () => {
    if (child && child.exitCode === null) child.kill('SIGKILL');
    await peer?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('reaches a server that comes up 10 s after the program', async (t) => {
    if (port === null) return t.skip(originReason);
    const uid = 'late-server-e2e';
    writeIdentityDocument(path.join(home, 'data'), uid);
    const log = path.join(home, 'program.log');
    const out = openSync(log, 'w');
    child = spawn(process.env.VELMAR_PLAYER_BINARY, [], {
      env: programEnvironment(home),
      stdio: ['ignore', out, out],
    });
    closeSync(out);

    await sleep(10000);
    assert.equal(child.exitCode, null);
    assert.match(readFileSync(log, 'utf8'), /\[socket\] ilk bağlantı hatası: /);
    peer = await ServerPeer.start(port);
    const up = Date.now();
    await peer.takeSocket('connect', uid, 40000);
    peer.command({ action: 'player_prev', request_id: 'late' });
    const reply = await peer.reply(uid, 'late', Math.max(0, up + 40000 - Date.now()));
    assert.equal(reply.message, 'Bu Raspberry sürümünde player_prev yok.');
  });
});
