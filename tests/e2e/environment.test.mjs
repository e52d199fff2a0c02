// The program's environment as its web view sees it: the rendering variables replace what the
// caller set, a scan of the outputs cannot start a JACK server, and the inspector's server
// variables are gone. Read from the web process, which inherits the program's environment.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { until } from './driver.mjs';
import { environOf, webProcessOf } from './proc.mjs';
import { programEnvironment } from './test_home.mjs';

describe('program environment', () => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'velmar-env-'));
  const program = process.env.VELMAR_PLAYER_BINARY;
  let child;

  after(() => {
    if (child && child.exitCode === null) child.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  });

  it('replaces the rendering variables, keeps JACK from starting and drops the inspector server', async () => {
    child = spawn(program, [], {
      env: programEnvironment(home, {
        GDK_GL: 'disable',
        WEBKIT_DISABLE_COMPOSITING_MODE: '0',
        LIBGL_ALWAYS_SOFTWARE: '1',
        JACK_NO_START_SERVER: '',
        WEBKIT_INSPECTOR_SERVER: '127.0.0.1:9',
        WEBKIT_INSPECTOR_HTTP_SERVER: '127.0.0.1:9',
      }),
      stdio: 'ignore',
    });
    const webProcess = await until(
      () => webProcessOf(child.pid),
      { timeoutMs: 20000, what: 'the web process' },
    );
    const environ = environOf(webProcess);
    assert.equal(environ.GDK_GL, 'gles');
    assert.equal(environ.WEBKIT_DISABLE_COMPOSITING_MODE, '1');
    assert.equal(environ.LIBGL_ALWAYS_SOFTWARE, '0');
    // libjack starts no server when the variable is set at all; "1" says so plainly.
    assert.equal(environ.JACK_NO_START_SERVER, '1');
    assert.equal(environ.WEBKIT_INSPECTOR_SERVER, undefined);
    assert.equal(environ.WEBKIT_INSPECTOR_HTTP_SERVER, undefined);
  });

  it('exits with 101 when there is no display', () => {
    const env = { ...process.env, HOME: home };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = spawnSync(program, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(result.status, 101);
    assert.match(result.stderr, /running the application failed/);
  });
});
