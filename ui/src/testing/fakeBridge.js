import { vi } from 'vitest';
import { isCommandName } from '../commands.js';

// A stand-in for window.velmar: commands answered by the given handlers (a handler that
// throws a text rejects with it, as the program does), events the test emits, and a window
// registry that records every window operation.
export function installFakeBridge(handlers = {}) {
  const calls = [];
  const listeners = new Map();
  const windows = new Map();
  const windowOps = [];

  const invoke = vi.fn(async (command, args = {}) => {
    calls.push({ command, args });
    // The program knows only its own command names; it rejects any other with this text.
    if (!isCommandName(command)) throw `command ${command} not found`;
    const handler = handlers[command];
    // Answers cross the bridge as JSON: every answer is a fresh copy.
    const result = handler ? await handler(args) : null;
    return result === undefined ? null : JSON.parse(JSON.stringify(result));
  });

  const op = (name) => async (label) => {
    if (!windows.has(label)) throw `window not found: ${label}`;
    windowOps.push([name, label]);
  };

  const bridge = {
    invoke,
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    windows: {
      find: vi.fn(async (label) => (windows.has(label) ? handleOf(label) : null)),
      create: vi.fn(async (label, options) => {
        if (windows.has(label)) throw `a window labelled ${label} already exists`;
        windows.set(label, options);
        windowOps.push(['create', label]);
        return handleOf(label);
      }),
      show: op('show'),
      unminimize: op('unminimize'),
      focus: op('focus'),
    },
  };

  function handleOf(label) {
    return {
      label,
      show: () => bridge.windows.show(label),
      unminimize: () => bridge.windows.unminimize(label),
      setFocus: () => bridge.windows.focus(label),
    };
  }

  window.velmar = bridge;

  return {
    bridge,
    calls,
    windows,
    windowOps,
    // The names of the commands called so far, in order.
    commands: () => calls.map((call) => call.command),
    count: (command) => calls.filter((call) => call.command === command).length,
    argsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    emit(event, payload = null) {
      for (const callback of [...(listeners.get(event) ?? [])]) callback({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}

export function removeFakeBridge() {
  delete window.velmar;
}
