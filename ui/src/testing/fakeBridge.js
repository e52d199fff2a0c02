import { vi } from 'vitest';
// The program's command table, shared with its C++ tests: the fake knows what the program knows.
import surface from '../../../src/commands/command_surface.json';

const commandArgs = new Map(surface.commands.map((command) => [command.name, command.args]));
const eventNames = new Set(surface.events.map((event) => event.name));

const rejection = (template, fields) =>
  Object.entries(fields).reduce((text, [field, value]) => text.replaceAll(`{${field}}`, value), template);

// How the program answers a call before any body runs: an unknown name, or the first argument
// key that is missing, rejects it with the dispatcher's own text; null lets the call through.
export function rejectionOf(command, args) {
  const keys = commandArgs.get(command);
  if (!keys) return rejection(surface.rejections.not_found, { command });
  const given = args && typeof args === 'object' ? args : {};
  const missing = keys.find((key) => !Object.hasOwn(given, key));
  return missing === undefined ? null : rejection(surface.rejections.missing_key, { command, key: missing });
}

// A stand-in for window.velmar: commands answered by the given handlers (a handler that
// throws a text rejects with it, as the program does), events the test emits, and a window
// registry that records every window operation. Only the program's commands and events exist:
// another command name is rejected as the program rejects it, and a handler, a listener or an
// emitted event of another name fails the test at once.
export function installFakeBridge(handlers = {}) {
  for (const command of Object.keys(handlers)) {
    if (!commandArgs.has(command)) throw new Error(`the program has no command ${command}`);
  }
  const calls = [];
  const listeners = new Map();
  const windows = new Map();
  const windowOps = [];

  const invoke = vi.fn(async (command, args = {}) => {
    calls.push({ command, args });
    const rejected = rejectionOf(command, args);
    if (rejected !== null) throw rejected;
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
      if (!eventNames.has(event)) throw new Error(`the program sends no event ${event}`);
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
      if (!eventNames.has(event)) throw new Error(`the program sends no event ${event}`);
      for (const callback of [...(listeners.get(event) ?? [])]) callback({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}

export function removeFakeBridge() {
  delete window.velmar;
}
