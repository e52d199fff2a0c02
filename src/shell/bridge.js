// window.velmar: how the operator screens reach the program. Injected into the program's own
// pages only; every call goes through one script message handler that answers with a JSON
// text {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
(() => {
  'use strict';
  if (window.velmar) return;
  const handler = window.webkit?.messageHandlers?.velmar;
  if (!handler) return;

  // A message that cannot be written as JSON (a cycle, nesting too deep for the script's stack)
  // rejects like every other failure instead of throwing at the caller.
  const send = (message) => {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (error) {
      return Promise.reject(String(error?.message ?? error));
    }
    return handler.postMessage(text).then(
      (answerText) => {
        const answer = JSON.parse(answerText);
        if (answer.ok) return answer.value;
        throw answer.error;
      },
      (error) => {
        throw String(error?.message ?? error);
      },
    );
  };

  const windowOp = (op, label) => send({ kind: 'window', op, label: String(label) }).then(() => undefined);

  const windowHandle = (label) =>
    Object.freeze({
      label,
      show: () => windowOp('show', label),
      unminimize: () => windowOp('unminimize', label),
      setFocus: () => windowOp('focus', label),
    });

  const listeners = new Map();

  const velmar = {
    // Resolves with the command's JSON result; rejects with its error text (a plain string).
    invoke(command, args = {}) {
      return send({ kind: 'invoke', command: String(command), args: args ?? {} });
    },
    // handler receives { event, payload }; the returned function stops listening.
    listen(event, callback) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (message) => callback(message);
      listeners.get(name).add(entry);
      return () => {
        listeners.get(name)?.delete(entry);
      };
    },
    windows: Object.freeze({
      find: (label) =>
        send({ kind: 'window', op: 'find', label: String(label) }).then((found) =>
          found ? windowHandle(found.label) : null,
        ),
      // options: url (a path of the program), title, width, height, x, y, resizable
      create: (label, options = {}) =>
        send({ kind: 'window', op: 'create', label: String(label), options }).then((created) =>
          windowHandle(created.label),
        ),
      show: (label) => windowOp('show', label),
      unminimize: (label) => windowOp('unminimize', label),
      focus: (label) => windowOp('focus', label),
    }),
  };

  const deliver = (event, payload) => {
    const callbacks = listeners.get(event);
    if (!callbacks) return;
    for (const callback of [...callbacks]) {
      try {
        callback({ event, payload });
      } catch (error) {
        console.error(`listener of ${event} failed:`, error);
      }
    }
  };

  Object.defineProperty(window, 'velmar', { value: Object.freeze(velmar) });
  Object.defineProperty(window, '__velmarDeliver', { value: deliver });
})();
