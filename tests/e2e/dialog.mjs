// Answering the program's native file and folder dialogs from a test: wait for the dialog's
// X window, give it the focus (Xvfb runs no window manager) and type into it with xdotool.
import { execFileSync } from 'node:child_process';
import { until } from './driver.mjs';

// Top-level X windows: id, name and size, from xwininfo.
export function topWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return tree
    .split('\n')
    .map((line) => line.match(/^\s*(0x[0-9a-f]+) (.*): \(.*\)\s+(\d+)x(\d+)\+/))
    .filter(Boolean)
    .map(([, id, name, width, height]) => ({ id, name, width: Number(width), height: Number(height) }));
}

export const isViewable = (id) => /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' }));

// Runs `open` (which makes the program show a dialog), then types `keys` (xdotool argument
// lists) into the dialog; gives back what `open` resolved to and the dialog's window.
export async function answerDialog(open, keys) {
  const before = new Set(topWindows().map((w) => w.id));
  const opened = open();
  const dialog = await until(
    () => topWindows().find((w) => !before.has(w.id) && w.width > 200 && w.height > 200 && isViewable(w.id)),
    { timeoutMs: 15000, what: 'the dialog' },
  );
  await until(
    () => {
      try {
        execFileSync('xdotool', ['windowfocus', '--sync', dialog.id]);
        return true;
      } catch {
        return false;
      }
    },
    { what: 'the dialog to take the focus' },
  );
  for (const step of keys) execFileSync('xdotool', step);
  return { answer: await opened, dialog };
}

// Types a path into the dialog's location field and accepts it.
const typePath = (chosen) => [['key', 'ctrl+l'], ['type', '--delay', '20', chosen], ['sleep', '1.5'], ['key', 'Return'], ['sleep', '1']];

export const chooseFileInDialog = (open, chosen) => answerDialog(open, typePath(chosen));

// A folder dialog opens on the recent files, where a typed folder is not accepted: go to the
// home folder first (its key binding), then type the folder without a final slash.
export const chooseFolderInDialog = (open, chosen) => answerDialog(open, [['key', 'alt+Home'], ['sleep', '1'], ...typePath(chosen)]);
