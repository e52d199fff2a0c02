// Answering the program's native file and folder dialogs from a test: wait for the dialog's
// X window, give it the focus (Xvfb runs no window manager) and type into it with xdotool.
import { execFileSync } from 'node:child_process';
import { until } from './driver.mjs';

const xdotool = (args) => execFileSync('xdotool', args, { timeout: 10000 });

// Top-level X windows: id, name and size, from xwininfo.
export function topWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return tree
    .split('\n')
    .map((line) => line.match(/^\s*(0x[0-9a-f]+) (.*): \(.*\)\s+(\d+)x(\d+)\+/))
    .filter(Boolean)
    .map(([, id, name, width, height]) => ({ id, name, width: Number(width), height: Number(height) }));
}

export const isViewable = (id) => {
  try {
    const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return /Map State: IsViewable/.test(info);
  } catch {
    return false;
  }
};

// Runs `open` (which makes the program show a dialog), types `keys` (xdotool argument lists)
// into the dialog, then types `untilClosed` again every second until the dialog has gone (the
// location field may still be busy completing a path when the first Return comes). Gives back
// what `open` resolved to and the dialog's window.
export async function answerDialog(open, keys, untilClosed = null) {
  const before = new Set(topWindows().map((w) => w.id));
  const opened = open();
  const dialog = await until(
    () => topWindows().find((w) => !before.has(w.id) && w.width > 200 && w.height > 200 && isViewable(w.id)),
    { timeoutMs: 15000, what: 'the dialog' },
  );
  await until(
    () => {
      try {
        xdotool(['windowfocus', '--sync', dialog.id]);
        return true;
      } catch {
        return false;
      }
    },
    { what: 'the dialog to take the focus' },
  );
  for (const step of keys) xdotool(step);
  if (untilClosed) {
    await until(
      () => {
        if (!isViewable(dialog.id)) return true;
        xdotool(untilClosed);
        return false;
      },
      { timeoutMs: 20000, intervalMs: 1000, what: 'the dialog to close' },
    );
  }
  return { answer: await opened, dialog };
}

const typePath = (chosen) => [['key', 'ctrl+l'], ['type', '--delay', '20', chosen]];

// Types a path into the dialog's location field and accepts it.
export const chooseFileInDialog = (open, chosen) => answerDialog(open, typePath(chosen), ['key', 'Return']);

// A folder dialog opens on the recent files, where a typed folder is not accepted: go to the
// home folder first (its key binding), then type the folder without a final slash.
export const chooseFolderInDialog = (open, chosen) =>
  answerDialog(open, [['key', 'alt+Home'], ['sleep', '1'], ...typePath(chosen)], ['key', 'Return']);
