// Restarting the program: the same process starts over with a new web view and window; from the
// server, the old session ends at once and the new program inherits nothing of the old one.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  copyFileSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Driver, until, xWindows } from './driver.mjs';
import { childrenOf, commOf, stateOf, webProcessOf } from './proc.mjs';
import { ServerPeer, originPort, originReason, writeIdentityDocument } from './server_peer.mjs';
import { programEnvironment } from './test_home.mjs';

describe('restart', () => {
  let driver;
  let session;

  before(async () => {
    driver = await Driver.start();
    session = await driver.newSession();
    await session.waitForBridge();
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  it('starts the program over in the same process', async () => {
    const program = childrenOf(driver.child.pid).find((pid) => commOf(pid).startsWith('velmar-player'));
    assert.ok(program, 'the program runs under the driver');
    const firstWebProcess = webProcessOf(program);
    assert.ok(firstWebProcess);

    // The page goes with the process image, so the driver may report the script as failed.
    await session.execute(`window.velmar.invoke('e2e_restart'); return null;`).catch(() => null);
    const secondWebProcess = await until(
      () => {
        const current = webProcessOf(program);
        return current && current !== firstWebProcess ? current : null;
      },
      { timeoutMs: 20000, what: 'a new web process' },
    );
    assert.notEqual(secondWebProcess, firstWebProcess);
    await until(() => xWindows('Velmar Player').length === 1, { what: 'the window main again' });
    assert.deepEqual(xWindows('Velmar Player'), [{ width: 1000, height: 480 }]);
    // The old image's children were ended and reaped, not left behind as zombies.
    assert.deepEqual(childrenOf(program).filter((pid) => stateOf(pid) === 'Z'), []);
    assert.equal(childrenOf(program).filter((pid) => commOf(pid).startsWith('WebKitWebProc')).length, 1);
  });
});

// The sockets and pipes a process holds, as kind:inode (each names one object of the kernel, so
// one seen before and after an exec was inherited).
function socketsAndPipes(pid) {
  const found = new Map();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^(socket|pipe):\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) found.set(`${match[1]}:${match[2]}`, Number(fd));
    } catch {
      // Closed meanwhile.
    }
  }
  return found;
}

// The descriptors of a process open on FILE: [{fd, closeOnExec}].
function descriptorsOn(pid, file) {
  const found = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`) !== file) continue;
      const flags = /^flags:\s*([0-7]+)$/m.exec(readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'utf8'))[1];
      found.push({ fd: Number(fd), closeOnExec: (parseInt(flags, 8) & 0o2000000) !== 0 });
    } catch {
      // Closed meanwhile.
    }
  }
  return found;
}

describe('remote restart', () => {
  const port = originPort();
  const home = mkdtempSync(path.join(os.tmpdir(), 'velmar-restart-'));
  let peer;
  let child;

  // The program on its own (no WebDriver), reaching the test peer with the identity `uid`. It
  // gets the file `passed` open as descriptor 3 without close-on-exec, as a parent may leave one.
  function startProgram(uid, binary = process.env.VELMAR_PLAYER_BINARY) {
    const root = realpathSync(mkdtempSync(path.join(home, `${uid}-`)));
    writeIdentityDocument(path.join(root, 'data'), uid);
    const log = openSync(path.join(root, 'program.log'), 'w');
    const passed = path.join(root, 'passed');
    const passedFd = openSync(passed, 'w');
    child = spawn(binary, [], {
      env: programEnvironment(root),
      stdio: ['ignore', log, log, passedFd],
    });
    closeSync(log);
    closeSync(passedFd);
    return { log: path.join(root, 'program.log'), passed };
  }

  before(async () => {
    // The server's own heartbeat is left as it is (25 s and 20 s), so that a session ended at
    // once tells itself from one that timed out.
    if (port !== null) peer = await ServerPeer.start(port);
  });

  after(async () => {
    if (child && child.exitCode === null) child.kill('SIGKILL');
    await peer?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('ends the old session at once and the new program holds nothing of the old one', async (t) => {
    if (port === null) return t.skip(originReason);
    const uid = 'restart-e2e';
    const { log, passed } = startProgram(uid);
    const first = await peer.takeSocket('connect', uid, 40000);
    const before = socketsAndPipes(child.pid);
    assert.ok([...before.keys()].some((id) => id.startsWith('socket:')), 'the link holds a socket');
    // What the parent left open, an exec would pass on unless the restart closes it.
    assert.deepEqual(descriptorsOn(child.pid, passed), [{ fd: 3, closeOnExec: false }]);

    peer.command({ action: 'restart_app', request_id: 'restart' });
    const asked = Date.now();
    const ended = await peer.takeSocket('disconnect', uid, 15000).catch(() => null);
    assert.ok(ended, `the old session did not end within 15 s\n${readFileSync(log, 'utf8')}`);
    // The connection closed under the server, well before a missing heartbeat (45 s) would show.
    assert.equal(ended.reason, 'transport close');
    assert.ok(Date.now() - asked < 15000);

    const second = await peer.takeSocket('connect', uid, 60000).catch(() => null);
    assert.ok(second, `the new program did not connect within 60 s\n${readFileSync(log, 'utf8')}`);
    assert.notEqual(second.id, first.id);
    // The same process, started over with its window, holding neither what its parent left open
    // nor the old image's sockets and pipes.
    await until(() => webProcessOf(child.pid), { timeoutMs: 20000, what: 'the new web process' });
    assert.equal(child.exitCode, null);
    assert.deepEqual(descriptorsOn(child.pid, passed), []);
    const afterRestart = socketsAndPipes(child.pid);
    const inherited = [...afterRestart.entries()].filter(([id]) => before.has(id)).map(([id, fd]) => `fd ${fd}: ${id}`);
    assert.deepEqual(inherited, []);
    // A restart that went ahead is not answered.
    await assert.rejects(peer.reply(uid, 'restart', 500));
    child.kill('SIGKILL');
  });

  it('answers a restart that cannot be done, and goes on as it was', async (t) => {
    if (port === null) return t.skip(originReason);
    // A copy of the program whose file then loses its execute bits: it runs, but cannot be
    // started again. Beside the build, where programs may run.
    const dir = mkdtempSync(path.join(path.dirname(process.env.VELMAR_PLAYER_BINARY), 'restart-copy-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const copy = path.join(dir, 'velmar-player');
    copyFileSync(process.env.VELMAR_PLAYER_BINARY, copy);
    chmodSync(copy, 0o755);
    const uid = 'restart-fails-e2e';
    startProgram(uid, copy);
    await peer.takeSocket('connect', uid, 40000);
    const webProcess = await until(() => webProcessOf(child.pid), { timeoutMs: 20000, what: 'the web process' });
    chmodSync(copy, 0o644);

    peer.command({ action: 'restart_app', request_id: 'restart' });
    const reply = await peer.reply(uid, 'restart');
    assert.equal(reply.status, false);
    assert.equal(reply.action, 'restart_app');
    assert.match(reply.message, /^Uygulama yeniden başlatılamadı: /);
    assert.equal(reply.result, null);

    // Same link, same window's web process; the next command is served.
    peer.command({ action: 'player_prev', request_id: 'after' });
    assert.equal((await peer.reply(uid, 'after')).message, 'Bu Raspberry sürümünde player_prev yok.');
    await assert.rejects(peer.takeSocket('disconnect', uid, 500));
    assert.equal(webProcessOf(child.pid), webProcess);
    child.kill('SIGKILL');
  });
});
