// A small WebDriver client for the end-to-end suites: starts WebKitWebDriver on loopback with a
// private HOME, opens sessions on the automation-enabled program, and speaks plain fetch.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { programEnvironment } from './test_home.mjs';

const REQUEST_TIMEOUT_MS = 20000;

// The port that the process listens on, read from the kernel: its sockets' inodes matched with
// the listening entries of /proc/net/tcp. None while it has not bound yet.
function listeningPort(pid) {
  let inodes;
  try {
    inodes = new Set(
      readdirSync(`/proc/${pid}/fd`)
        .map((fd) => {
          try {
            return /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
          } catch {
            return undefined;
          }
        })
        .filter(Boolean),
    );
  } catch {
    return null;
  }
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    // local address, state 0A (listening), inode
    if (fields.length > 9 && fields[3] === '0A' && inodes.has(fields[9])) return parseInt(fields[1].split(':')[1], 16);
  }
  return null;
}

export async function until(check, { timeoutMs = 10000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

export class Driver {
  static async start() {
    const home = mkdtempSync(path.join(os.tmpdir(), 'velmar-e2e-'));
    for (const dir of ['home', 'data', 'config', 'cache', 'bin']) mkdirSync(path.join(home, dir));
    // The program reboots the machine through sudo at the daily restart minute; these runs are
    // root and a seeded document may name any minute, so a stand-in that only records the call
    // comes first on PATH.
    writeFileSync(path.join(home, 'bin', 'sudo'), '#!/bin/sh\necho "$@" >> "$HOME/sudo-calls"\n', { mode: 0o755 });
    const env = programEnvironment(home, {
      home: path.join(home, 'home'),
      PATH: `${path.join(home, 'bin')}:${process.env.PATH}`,
    });
    // Port 0: the kernel picks a free port as the driver binds, so two runs cannot collide.
    const child = spawn(process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver', ['--port=0', '--host=127.0.0.1'], {
      env,
      // A group of its own, so that stopping it also ends the program it started.
      detached: true,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const port = await until(() => listeningPort(child.pid), { timeoutMs: 15000, what: 'WebKitWebDriver to listen' });
    const driver = new Driver(`http://127.0.0.1:${port}`, child, home);
    await until(
      async () => {
        try {
          const response = await fetch(`${driver.base}/status`, { signal: AbortSignal.timeout(1000) });
          return response.ok;
        } catch {
          return false;
        }
      },
      { timeoutMs: 15000, what: 'WebKitWebDriver' },
    );
    return driver;
  }

  constructor(base, child, home) {
    this.base = base;
    this.child = child;
    this.home = home;
  }

  async request(method, route, body) {
    const response = await fetch(`${this.base}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
    const answer = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
      error.webdriver = answer.value?.error;
      throw error;
    }
    return answer.value;
  }

  async newSession(args = ['--automation']) {
    const value = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: process.env.VELMAR_E2E_BINARY, args },
          timeouts: { script: 15000, pageLoad: 15000 },
        },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    try {
      process.kill(-this.child.pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
    await Promise.race([exited, sleep(5000)]);
    try {
      process.kill(-this.child.pid, 'SIGKILL');
    } catch {
      // Gone.
    }
    rmSync(this.home, { recursive: true, force: true });
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  request(method, route, body) {
    return this.driver.request(method, `/session/${this.id}${route}`, body);
  }

  url() {
    return this.request('GET', '/url');
  }

  navigate(url) {
    return this.request('POST', '/url', { url });
  }

  handles() {
    return this.request('GET', '/window/handles');
  }

  handle() {
    return this.request('GET', '/window');
  }

  switchTo(handle) {
    return this.request('POST', '/window', { handle });
  }

  rect() {
    return this.request('GET', '/window/rect');
  }

  setRect(rect) {
    return this.request('POST', '/window/rect', rect);
  }

  closeWindow() {
    return this.request('DELETE', '/window');
  }

  execute(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  // Runs an async function body in the page; resolves with what it returns.
  executeAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;
    return this.request('POST', '/execute/async', { script, args }).then((answer) => {
      if (!answer.ok) throw new Error(`page script failed: ${answer.error}`);
      return answer.value;
    });
  }

  // Calls a command through the bridge; gives { ok, value } or { ok: false, error, type }.
  invoke(command, args) {
    return this.executeAsync(
      `try { return { ok: true, value: await window.velmar.invoke(args[0], args[1]) }; }
       catch (error) { return { ok: false, error, type: typeof error }; }`,
      command,
      args,
    );
  }

  async waitForBridge() {
    return until(() => this.execute('return Boolean(window.velmar) && document.readyState === "complete";'), {
      what: 'the bridge',
    });
  }

  async delete() {
    try {
      await this.request('DELETE', '');
    } catch {
      // The program may already have ended with its last window.
    }
  }
}

// The X windows with the given name: their sizes as xwininfo reports them.
export function xWindows(name) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const found = [];
  for (const line of tree.split('\n')) {
    const match = line.match(/^\s*0x[0-9a-f]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+/);
    if (match && match[1] === name) found.push({ width: Number(match[2]), height: Number(match[3]) });
  }
  return found;
}
