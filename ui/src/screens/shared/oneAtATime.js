import { useCallback, useRef } from 'react';

// Runs a screen's saves and deletes one at a time. The flag is set within the click itself: a
// second click that arrives before React has drawn the disabled buttons finds it set and does
// nothing, so a double click cannot send the same save or delete twice.
export function useOneAtATime() {
  const running = useRef(false);
  return useCallback(async (action) => {
    if (running.current) return;
    running.current = true;
    try {
      await action();
    } finally {
      running.current = false;
    }
  }, []);
}

// The second (or later) click of a double click. A button that deletes at once ignores it: the
// first click's deletion may already have moved the next line's button under the pointer.
export const isRepeatClick = (event) => (event?.detail ?? 0) > 1;
