import { useEffect, useReducer } from 'react';
import { invoke } from '../../bridge.js';
import { COMMANDS } from '../../commands.js';
import { RowCheckError, isBlank } from '../shared/appSettings.js';
import { useOneAtATime } from '../shared/oneAtATime.js';
import { blankDirectory, directoriesToSave, removeDirectory, rowsOf } from './DirectoriesScreen.rules.js';

// busy: true while a save or a deletion runs; the lines cannot be edited then, so that its
// answer overwrites no edit.
export const initialDirectoriesState = { rows: [], error: null, success: null, busy: false };

export function directoriesReducer(state, action) {
  switch (action.type) {
    case 'clear-texts':
      return { ...state, error: null, success: null };
    case 'clear-error':
      return { ...state, error: null };
    case 'rows':
      return { ...state, rows: action.rows, success: action.success ?? state.success };
    case 'busy':
      return { ...state, busy: action.busy };
    case 'edit':
      if (state.busy) return state;
      return {
        ...state,
        error: null,
        success: null,
        rows: state.rows.map((row, index) => (index === action.index ? { ...row, [action.field]: action.value } : row)),
      };
    case 'append':
      if (state.busy) return state;
      return { ...state, rows: [...state.rows, blankDirectory()] };
    case 'failed':
      return { ...state, error: action.text };
    default:
      return state;
  }
}

export function useDirectories() {
  const [state, dispatch] = useReducer(directoriesReducer, initialDirectoriesState);
  const oneAtATime = useOneAtATime();

  useEffect(() => {
    dispatch({ type: 'clear-error' });
    invoke(COMMANDS.get_directories_config).then(
      (answer) => dispatch({ type: 'rows', rows: rowsOf(answer) }),
      () => dispatch({ type: 'failed', text: 'Dizinler alınamadı.' }),
    );
  }, []);

  const edit = (index, field, value) => dispatch({ type: 'edit', index, field, value });

  const choose = async (index) => {
    let chosen = null;
    try {
      chosen = await invoke(COMMANDS.select_directory);
    } catch {
      return;
    }
    if (typeof chosen === 'string') edit(index, 'path', chosen);
  };

  const show = (row) => {
    if (isBlank(row.path)) return;
    invoke(COMMANDS.open_directory, { path: row.path }).catch(() => {});
  };

  // A save or a deletion, with the lines held while it runs.
  const holding = (action) =>
    oneAtATime(async () => {
      dispatch({ type: 'busy', busy: true });
      try {
        await action();
      } finally {
        dispatch({ type: 'busy', busy: false });
      }
    });

  const save = () =>
    holding(async () => {
      dispatch({ type: 'clear-texts' });
      try {
        const directories = directoriesToSave(state.rows);
        const answer = await invoke(COMMANDS.save_directories, { directories });
        dispatch({ type: 'rows', rows: rowsOf(answer), success: 'Kayıt başarılı' });
      } catch (error) {
        dispatch({ type: 'failed', text: error instanceof RowCheckError ? error.message : 'Kayıt sırasında hata oluştu.' });
      }
    });

  const remove = (index) =>
    holding(async () => {
      dispatch({ type: 'clear-texts' });
      const { remaining, toSave } = removeDirectory(state.rows, index);
      try {
        await invoke(COMMANDS.save_directories, { directories: toSave });
        dispatch({ type: 'rows', rows: remaining, success: 'Dizin kaydı silindi.' });
      } catch {
        dispatch({ type: 'failed', text: 'Silme sırasında hata oluştu.' });
      }
    });

  return { state, edit, choose, show, append: () => dispatch({ type: 'append' }), save, remove };
}
