import { useCallback, useEffect, useReducer } from 'react';
import { invoke } from '../../bridge.js';
import { COMMANDS } from '../../commands.js';
import { RowCheckError, failureText } from '../shared/appSettings.js';
import { useOneAtATime } from '../shared/oneAtATime.js';
import { buildPlayerRows, buildSavedPlayers, editRow, normalizeConfig } from './PlayerListScreen.rules.js';

export const initialPlayerListState = {
  config: normalizeConfig(null),
  rows: [],
  loading: false,
  saving: false,
  error: null,
  success: null,
  rowToDelete: null,
};

const withConfig = (state, answer) => {
  const config = normalizeConfig(answer);
  return { ...state, config, rows: buildPlayerRows(config) };
};

export function playerListReducer(state, action) {
  switch (action.type) {
    case 'load-start':
      return { ...state, loading: true, error: null };
    case 'load-done':
      return { ...withConfig(state, action.answer), loading: false };
    case 'load-failed':
      return { ...state, loading: false, error: action.text };
    case 'edit':
      return {
        ...state,
        error: null,
        rows: state.rows.map((row, index) =>
          index === action.index ? editRow(row, action.field, action.value, state.config.audio_outputs) : row,
        ),
      };
    case 'save-start':
      return { ...state, saving: true, error: null, success: null };
    case 'save-done':
      return { ...withConfig(state, action.answer), saving: false, success: 'Kayıt başarıyla yapıldı.' };
    case 'save-failed':
      return { ...state, saving: false, error: action.text };
    case 'delete-ask':
      return { ...state, rowToDelete: action.row };
    case 'delete-cancel':
      return { ...state, rowToDelete: null };
    case 'delete-start':
      return { ...state, loading: true, error: null, success: null };
    case 'delete-done':
      return { ...withConfig(state, action.answer), loading: false, rowToDelete: null, success: 'Ses kartı tanımı silindi.' };
    case 'delete-failed':
      return { ...state, loading: false, error: action.text };
    case 'clear-error':
      return { ...state, error: null };
    case 'clear-success':
      return { ...state, success: null };
    default:
      return state;
  }
}

// Loading and scanning share their steps; only the command and the texts differ.
const FETCHES = {
  load: {
    command: COMMANDS.get_player_list_config,
    text: 'Ses kartı verileri alınamadı.',
    log: 'get_audio_outputs error:',
  },
  scan: {
    command: COMMANDS.scan_and_save_audio_outputs,
    text: 'Ses kartları taranırken hata oluştu.',
    log: 'scan_and_save_audio_outputs error:',
  },
};

// A scan, a save and a deletion run one at a time: a second click that comes before the
// buttons are drawn disabled does nothing.
export function usePlayerList() {
  const [state, dispatch] = useReducer(playerListReducer, initialPlayerListState);
  const oneAtATime = useOneAtATime();

  const fetchConfig = useCallback(async (kind) => {
    const { command, text, log } = FETCHES[kind];
    dispatch({ type: 'load-start' });
    try {
      dispatch({ type: 'load-done', answer: await invoke(command) });
    } catch (error) {
      console.error(log, error);
      dispatch({ type: 'load-failed', text });
    }
  }, []);

  useEffect(() => {
    fetchConfig('load');
  }, [fetchConfig]);

  const save = () =>
    oneAtATime(async () => {
      dispatch({ type: 'save-start' });
      try {
        const players = buildSavedPlayers(state.rows, state.config.audio_outputs, state.config.players);
        dispatch({ type: 'save-done', answer: await invoke(COMMANDS.save_player_list, { players }) });
      } catch (error) {
        console.error('save_player_list error:', error);
        // The back end's text, a line's own message, or the fixed text for anything else.
        const text =
          typeof error === 'string' ? error : error instanceof RowCheckError ? error.message : 'Kayıt sırasında hata oluştu.';
        dispatch({ type: 'save-failed', text });
      }
    });

  const confirmDelete = () =>
    oneAtATime(async () => {
      const row = state.rowToDelete;
      if (!row || row.app_region_and_player_id === 0) return;
      dispatch({ type: 'delete-start' });
      try {
        const answer = await invoke(COMMANDS.delete_player_by_region_id, {
          appRegionAndPlayerId: row.app_region_and_player_id,
        });
        dispatch({ type: 'delete-done', answer });
      } catch (error) {
        dispatch({ type: 'delete-failed', text: failureText(error) });
      }
    });

  // Stable, so that a keystroke draws only the line it changes.
  const edit = useCallback((index, field, value) => dispatch({ type: 'edit', index, field, value }), []);
  const askDelete = useCallback((row) => dispatch({ type: 'delete-ask', row }), []);

  return {
    state,
    edit,
    scan: () => oneAtATime(() => fetchConfig('scan')),
    save,
    askDelete,
    cancelDelete: () => dispatch({ type: 'delete-cancel' }),
    confirmDelete,
    clearError: () => dispatch({ type: 'clear-error' }),
    clearSuccess: () => dispatch({ type: 'clear-success' }),
  };
}
