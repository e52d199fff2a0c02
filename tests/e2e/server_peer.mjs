// The test server (tests/peers/server/peer.mjs) on the build's own server origin, so that the
// program under test connects to it: its lines in arrival order, and commands to it.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const peerScript = fileURLToPath(new URL('../peers/server/peer.mjs', import.meta.url));

const origin = process.env.VELMAR_SERVER_ORIGIN ?? '';
const certDir = process.env.VELMAR_TEST_CERT_DIR ?? '';
const caFile = process.env.VELMAR_SERVER_CA_FILE ?? '';

// The origin's port when the build talks to the test peer, else null (with why in `reason`).
export function originPort() {
  const match = /^https:\/\/localhost:(\d+)$/.exec(origin);
  if (!match || certDir === '' || caFile !== path.join(certDir, 'ca.pem')) return null;
  return Number(match[1]);
}
export const originReason = `the build's server is ${origin} (CA '${caFile}'), not the test peer`;

// The device identity of a settings document, as the program sends it in its auth object.
export function identity(uid) {
  return {
    branch_name: 'Şube E2E',
    branch_connection_code: 'branch-ws',
    app_name: 'E2E',
    app_connection_code: 'device-ws',
    device_uid: uid,
    device_secret: 'e2e-secret',
  };
}

// Writes a settings document holding only the identity into the program's data folder.
export function writeIdentityDocument(dataHome, uid) {
  const folder = path.join(dataHome, 'com.velmar.player');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const document = {
    audio_outputs: [],
    players: [],
    directories: [],
    black_lists: [],
    settings: { ...identity(uid), restart_status: 0, restart_time: '' },
  };
  writeFileSync(path.join(folder, 'config_data.json'), JSON.stringify(document, null, 2));
}

export class ServerPeer {
  static async start(port, extraArgs = []) {
    const child = spawn(
      process.execPath,
      [
        peerScript,
        '--cert', path.join(certDir, 'server.pem'),
        '--key', path.join(certDir, 'server.key'),
        '--port', String(port),
        ...extraArgs,
      ],
      { stdio: ['pipe', 'pipe', 'inherit'] },
    );
    const peer = new ServerPeer(child);
    await peer.take((line) => 'listening' in line, 30000, 'the test peer to listen');
    return peer;
  }

  constructor(child) {
    this.child = child;
    this.lines = [];
    this.ended = false;
    createInterface({ input: child.stdout }).on('line', (text) => {
      try {
        this.lines.push(JSON.parse(text));
      } catch {
        // Not a line of the peer's.
      }
    });
    child.once('exit', () => {
      this.ended = true;
    });
  }

  // The first line that matches, taken out; throws after the time.
  async take(matches, timeoutMs = 20000, what = 'a line of the test peer') {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const index = this.lines.findIndex(matches);
      if (index >= 0) return this.lines.splice(index, 1)[0];
      if (Date.now() > deadline || this.ended) throw new Error(`timed out waiting for ${what}`);
      await sleep(20);
    }
  }

  // The next Socket.IO line of the kind ("connect", "event", "disconnect") from the device.
  takeSocket(kind, uid, timeoutMs = 20000) {
    return this.take((line) => line.socket === kind && line.uid === uid, timeoutMs, `a socket ${kind} of ${uid}`);
  }

  // The device's answer to the command with this request id.
  reply(uid, requestId, timeoutMs = 20000) {
    return this.take(
      (line) =>
        line.socket === 'event' &&
        line.uid === uid &&
        line.name === 'device:commandResponse' &&
        line.args?.[0]?.request_id === requestId,
      timeoutMs,
      `the reply to ${requestId}`,
    ).then((line) => line.args[0]);
  }

  send(command) {
    this.child.stdin.write(`${JSON.stringify(command)}\n`);
  }

  command(message) {
    this.send({ cmd: 'emit', event: 'device:command', args: [message] });
  }

  async stop() {
    if (this.ended) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    this.child.stdin.end();
    this.child.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
  }
}
