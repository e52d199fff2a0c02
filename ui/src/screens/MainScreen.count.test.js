import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTrackCount } from './MainScreen.count.js';
import { createSeconds } from './MainScreen.seconds.js';

// The count alone, on fake time: what it shows each second and when it asks the player again.
let seconds;
let count;
let reloads;
let stop;

function start(elapsed, duration) {
  count.set(elapsed);
  stop = count.run(duration, () => reloads.push(Date.now()));
}

// The shown value at each of the next `n` whole seconds.
function shownEachSecond(n) {
  const shown = [];
  for (let i = 0; i < n; i += 1) {
    vi.advanceTimersByTime(1000);
    shown.push(count.get());
  }
  return shown;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  seconds = createSeconds();
  count = createTrackCount(seconds);
  reloads = [];
  stop = null;
});

afterEach(() => {
  stop?.();
  vi.useRealTimers();
});

describe('the elapsed count', () => {
  it.each([
    // reading, length, shown at each second, times of the reloads within those seconds
    ['counts up to the length, then asks 500 ms later and every 3 s', 5000, 8000, [6000, 7000, 8000, 8000, 8000, 8000, 8000, 8000, 8000], [3500, 6000, 9000]],
    ['stops at a length that is not a whole count away', 6500, 8000, [7500, 8000, 8000, 8000, 8000, 8000], [2500, 5000]],
    ['a reading at the length asks 500 ms later and every 3 s', 8000, 8000, [8000, 8000, 8000, 8000, 8000, 8000], [500, 3000, 6000]],
    ['a reading past the length shows the length a second later', 9500, 8000, [8000, 8000, 8000, 8000, 8000], [1500, 4000]],
  ])('%s', (_, elapsed, duration, shown, reloadTimes) => {
    start(elapsed, duration);
    expect(shownEachSecond(shown.length)).toEqual(shown);
    expect(reloads).toEqual(reloadTimes);
  });

  it('a fresh reading starts the second over and the count again', () => {
    start(8000, 8000);
    vi.advanceTimersByTime(2600);
    expect(reloads).toEqual([500]);
    // A new track: read 600 ms into a second, counted a whole second after the reading.
    count.set(0);
    vi.advanceTimersByTime(999);
    expect(count.get()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(count.get()).toBe(1000);
    // The poll that was due at 3 s does not come while the count moves.
    vi.advanceTimersByTime(5000);
    expect(count.get()).toBe(6000);
    expect(reloads).toEqual([500]);
  });

  it('a reading equal to the shown value keeps the second and the beats', () => {
    const beats = [];
    seconds.subscribe((restarted) => beats.push([Date.now(), restarted]));
    start(2000, 60000);
    vi.advanceTimersByTime(1500);
    count.set(3000);
    vi.advanceTimersByTime(1000);
    expect(count.get()).toBe(4000);
    expect(beats).toEqual([
      [0, true],
      [0, true],
      [1000, false],
      [2000, false],
    ]);
  });

  it('stops counting, polling and refreshing when stopped', () => {
    start(7000, 8000);
    stop();
    stop = null;
    vi.advanceTimersByTime(20000);
    expect(count.get()).toBe(7000);
    expect(reloads).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
