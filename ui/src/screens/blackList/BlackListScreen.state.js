import { useCallback, useEffect, useReducer } from 'react';
import { invoke } from '../../bridge.js';
import { COMMANDS } from '../../commands.js';
import { failureText } from '../shared/appSettings.js';
import { useOneAtATime } from '../shared/oneAtATime.js';
import { CONFIRMATIONS } from './BlackListScreen.rules.js';

export const initialBlackListState = {
  entries: [],
  loading: false,
  confirm: null, // { entry, action: 'remove' | 'delete' }
  success: null,
  error: null,
};

const asEntries = (answer) => (Array.isArray(answer) ? answer : []);

export function blackListReducer(state, action) {
  switch (action.type) {
    case 'load-start':
      return { ...state, loading: true, error: null };
    case 'load-done':
      return { ...state, loading: false, entries: asEntries(action.answer) };
    case 'failed':
      return { ...state, loading: false, error: action.text };
    case 'confirm':
      return { ...state, confirm: { entry: action.entry, action: action.action } };
    case 'confirm-close':
      return { ...state, confirm: null };
    case 'confirm-start':
      return { ...state, loading: true, error: null, success: null };
    case 'confirm-done':
      return { ...state, loading: false, entries: asEntries(action.answer), confirm: null, success: action.success };
    case 'show-failed':
      return { ...state, error: action.text };
    default:
      return state;
  }
}

export function useBlackList() {
  const [state, dispatch] = useReducer(blackListReducer, initialBlackListState);
  const oneAtATime = useOneAtATime();

  const load = useCallback(async () => {
    dispatch({ type: 'load-start' });
    try {
      dispatch({ type: 'load-done', answer: await invoke(COMMANDS.get_black_lists) });
    } catch (error) {
      dispatch({ type: 'failed', text: failureText(error) });
    }
  }, []);

  useEffect(() => {
    load();
  }, [load]);

  // "Evet": the dialog stays open on a failure, with the back end's text. One at a time, so that
  // a double click sends the removal or deletion once.
  const confirm = () =>
    oneAtATime(async () => {
      if (!state.confirm) return;
      const { entry, action } = state.confirm;
      const { command, success } = CONFIRMATIONS[action];
      dispatch({ type: 'confirm-start' });
      try {
        const answer = await invoke(command, { fileName: entry.file_name });
        dispatch({ type: 'confirm-done', answer, success });
      } catch (error) {
        dispatch({ type: 'failed', text: failureText(error) });
      }
    });

  // Stable, so that the lines of a long list are not drawn again while the operator types.
  const showFile = useCallback(async (entry) => {
    try {
      await invoke(COMMANDS.show_file_in_folder, { filePath: entry.file_path });
    } catch (error) {
      dispatch({ type: 'show-failed', text: failureText(error) });
    }
  }, []);
  const ask = useCallback((entry, action) => dispatch({ type: 'confirm', entry, action }), []);

  return {
    state,
    load,
    ask,
    close: () => dispatch({ type: 'confirm-close' }),
    confirm,
    showFile,
  };
}
