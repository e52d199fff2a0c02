// The main screen's one-second beat, shared by the clock and the elapsed count so that both
// change in the same frame: every frame is painted in software. The interval runs while anyone
// listens and is armed again only by restart(), never by a beat.
export const SECOND_MS = 1000;

export function createSeconds() {
  const listeners = new Set();
  let handle = null;

  const notify = (restarted) => {
    for (const listener of [...listeners]) listener(restarted);
  };
  const arm = () => {
    clearInterval(handle);
    handle = listeners.size > 0 ? setInterval(() => notify(false), SECOND_MS) : null;
  };

  return {
    // `listener(restarted)` is called on each beat with false, and with true when the second
    // starts over.
    subscribe(listener) {
      listeners.add(listener);
      if (listeners.size === 1) arm();
      return () => {
        if (listeners.delete(listener) && listeners.size === 0) arm();
      };
    },
    // Starts the second over from now, e.g. at a fresh reading of the elapsed time.
    restart() {
      if (listeners.size === 0) return;
      arm();
      notify(true);
    },
  };
}
