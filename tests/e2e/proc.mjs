// Looking at processes through /proc: children of a process, their names and environments.
import { readdirSync, readFileSync } from 'node:fs';

const read = (file) => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};

export const commOf = (pid) => read(`/proc/${pid}/comm`).trim();

// The one-letter state of /proc/PID/stat: R, S, Z (a zombie), ...
export const stateOf = (pid) => {
  const stat = read(`/proc/${pid}/stat`);
  return stat === '' ? '' : stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
};

export const childrenOf = (pid) =>
  readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((name) => {
      const stat = read(`/proc/${name}/stat`);
      return stat !== '' && Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    })
    .map(Number);

export const environOf = (pid) =>
  Object.fromEntries(
    read(`/proc/${pid}/environ`)
      .split('\0')
      .filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
  );

export const webProcessOf = (pid) =>
  childrenOf(pid).find((child) => commOf(child).startsWith('WebKitWebProc') && stateOf(child) !== 'Z');
