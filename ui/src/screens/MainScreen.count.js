import { SECOND_MS } from './MainScreen.seconds.js';

const PERIODIC_POLL_BEATS = 3;
const END_OF_TRACK_SLACK_MS = 500;

// The selected track's elapsed time: read from the player now and then, and counted on once a
// second between readings while a track of known length plays. It lives outside React state
// so that its change each second re-renders only what shows it.
//
// A value from outside the count (a reading, a reset) that differs from the shown one starts
// the second over. Once the count reaches the length it stops and asks the player again: 500 ms
// later for the next track, then every three seconds until a reading moves it on.
export function createTrackCount(seconds) {
  let elapsed = 0;
  const listeners = new Set();
  // The running count: the track's length, how to read the player, and the beats since the
  // count reached the length (null while it still counts).
  let run = null;

  const publish = (next) => {
    if (next === elapsed) return false;
    elapsed = next;
    for (const listener of [...listeners]) listener();
    return true;
  };

  const reachEnd = () => {
    run.beatsAtEnd = 0;
    clearTimeout(run.endRefresh);
    run.endRefresh = setTimeout(run.reload, END_OF_TRACK_SLACK_MS);
  };

  const startOver = () => {
    run.beatsAtEnd = null;
    clearTimeout(run.endRefresh);
    run.endRefresh = null;
    if (elapsed === run.duration) reachEnd();
  };

  const onBeat = (restarted) => {
    if (restarted || !run) return;
    if (run.beatsAtEnd === null) {
      const next = Math.min(elapsed + SECOND_MS, run.duration);
      publish(next);
      if (next === run.duration) reachEnd();
      return;
    }
    run.beatsAtEnd += 1;
    if (run.beatsAtEnd % PERIODIC_POLL_BEATS === 0) run.reload();
  };

  return {
    get: () => elapsed,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(value) {
      if (!publish(value)) return;
      if (run) startOver();
      seconds.restart();
    },
    // Counts while a track of `duration` ms plays; `reload` reads the player anew. Returns the
    // function that stops the count.
    run(duration, reload) {
      const current = { duration, reload, beatsAtEnd: null, endRefresh: null };
      run = current;
      startOver();
      const stopBeats = seconds.subscribe(onBeat);
      seconds.restart();
      return () => {
        stopBeats();
        clearTimeout(current.endRefresh);
        if (run === current) run = null;
      };
    },
  };
}
