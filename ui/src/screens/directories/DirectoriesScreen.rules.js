import { RowCheckError, isBlank } from '../shared/appSettings.js';

export const blankDirectory = () => ({ formula: '', path: '' });

// The rows shown for a folder list: never none, so there is always a line to fill in.
export const rowsOf = (list) => (Array.isArray(list) && list.length > 0 ? list : [blankDirectory()]);

const trimmed = (row) => ({ formula: row.formula.trim(), path: row.path.trim() });

// The folders "Kaydet" sends: empty lines dropped, half-filled ones refused with their number.
export function directoriesToSave(rows) {
  const list = [];
  rows.forEach((row, index) => {
    const hasFormula = !isBlank(row.formula);
    const hasPath = !isBlank(row.path);
    if (!hasFormula && !hasPath) return;
    if (!hasFormula || !hasPath) throw new RowCheckError(`Satır ${index + 1}: Formül ve dizin zorunlu.`);
    list.push(trimmed(row));
  });
  return list;
}

// "Sil" of a line: what stays on screen, and the complete lines of it that are saved.
export function removeDirectory(rows, index) {
  const remaining = rowsOf(rows.filter((_, at) => at !== index));
  const toSave = remaining.filter((row) => !isBlank(row.formula) && !isBlank(row.path)).map(trimmed);
  return { remaining, toSave };
}
