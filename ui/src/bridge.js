// The program's bridge (window.velmar) as the screens use it.

const bridge = () => {
  if (!window.velmar) throw new Error('velmar bridge is not available');
  return window.velmar;
};

export const hasBridge = () => Boolean(window.velmar);

// Resolves with the command's result; rejects with its error text (a plain string).
export const invoke = (command, args = {}) => bridge().invoke(command, args);

// handler receives { event, payload }; returns the function that stops listening.
export const listen = (event, handler) => bridge().listen(event, handler);

export const windows = () => bridge().windows;
