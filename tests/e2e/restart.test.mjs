// Restarting the program: the same process starts over with a new web view and window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { Driver, until, xWindows } from './driver.mjs';
import { childrenOf, commOf, stateOf, webProcessOf } from './proc.mjs';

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
