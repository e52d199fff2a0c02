import { useCallback, useEffect, useReducer } from 'react';
import { invoke } from '../../bridge.js';
import { COMMANDS } from '../../commands.js';
import {
  emptyForm,
  formFromPlayer,
  formToSave,
  isValidPlayerId,
  normalizeAdvertisement,
  normalizeAnnouncement,
  normalizePlayer,
  validatePlayerForm,
} from './PlayerSettingScreen.rules.js';
import { isBlank } from '../shared/appSettings.js';

export const TABS = Object.freeze([
  { key: 'schedule', title: 'Günlük Saatler' },
  { key: 'advertisement', title: 'Reklamlar' },
  { key: 'announcement', title: 'Anonslar' },
  { key: 'player', title: 'Player Ayarları' },
]);

export const initialPlayerSettingState = {
  directories: [],
  player: null,
  form: emptyForm(),
  loading: false,
  saving: false,
  error: null,
  success: null,
  tab: 'schedule',
};

const fromAnswer = (state, answer) => {
  const player = normalizePlayer(answer?.player ?? {});
  return {
    ...state,
    player,
    directories: Array.isArray(answer?.directories) ? answer.directories : [],
    form: formFromPlayer(player),
  };
};

export function playerSettingReducer(state, action) {
  switch (action.type) {
    case 'load-start':
      return { ...state, loading: true, error: null, success: null };
    case 'load-done':
      return { ...fromAnswer(state, action.answer), loading: false };
    case 'load-failed':
      return { ...state, loading: false, player: null, error: action.text };
    // change(form) gives the new form; `keepTexts` for the two changes that leave the alerts.
    case 'edit':
      return {
        ...state,
        form: action.change(state.form),
        ...(action.keepTexts ? {} : { error: null, success: null }),
      };
    case 'save-start':
      return { ...state, saving: true, error: null, success: null };
    case 'save-done':
      return { ...fromAnswer(state, action.answer), saving: false, success: 'Player ayarları kaydedildi.' };
    case 'save-failed':
      return { ...state, saving: false, error: action.text };
    case 'tab':
      return { ...state, tab: action.tab };
    case 'clear-error':
      return { ...state, error: null };
    case 'clear-success':
      return { ...state, success: null };
    default:
      return state;
  }
}

export function usePlayerSetting(playerId) {
  const [state, dispatch] = useReducer(playerSettingReducer, initialPlayerSettingState);

  useEffect(() => {
    let current = true;
    dispatch({ type: 'load-start' });
    if (!isValidPlayerId(playerId)) {
      dispatch({ type: 'load-failed', text: 'app_region_and_player_id geçersiz.' });
      return undefined;
    }
    invoke(COMMANDS.get_player_setting_config, { appRegionAndPlayerId: playerId }).then(
      (answer) => current && dispatch({ type: 'load-done', answer }),
      () => current && dispatch({ type: 'load-failed', text: 'Veri alınamadı.' }),
    );
    // An answer for a player id the route has left is dropped.
    return () => {
      current = false;
    };
  }, [playerId]);

  const edit = useCallback((change, keepTexts = false) => dispatch({ type: 'edit', change, keepTexts }), []);

  const save = async () => {
    if (!state.player) return;
    dispatch({ type: 'save-start' });
    const invalid = validatePlayerForm(state.form);
    if (invalid) {
      dispatch({ type: 'save-failed', text: invalid });
      return;
    }
    try {
      // The player's id names it also where a save has given it a player id of 0 or one that
      // another player has too; each answer brings both as they are now.
      const answer = await invoke(COMMANDS.save_player_setting, {
        appRegionAndPlayerId: Number(state.player.app_region_and_player_id),
        form: formToSave(state.form),
        playerKey: String(state.player.id ?? ''),
      });
      dispatch({ type: 'save-done', answer });
    } catch {
      dispatch({ type: 'save-failed', text: 'Kayıt sırasında hata oluştu.' });
    }
  };

  // "Seç" of a rule: a chosen path replaces the rule's; a cancelled dialog changes nothing.
  const pick = async (command, listKey, field, normalize, index) => {
    let chosen = null;
    try {
      chosen = await invoke(command);
    } catch {
      return;
    }
    if (typeof chosen !== 'string') return;
    edit((form) => ({
      ...form,
      [listKey]: form[listKey].map((rule, at) => (at === index ? normalize({ ...rule, [field]: chosen }) : rule)),
    }));
  };

  return {
    state,
    edit,
    save,
    pickAdvertisementFolder: (index) =>
      pick(COMMANDS.select_directory, 'advertisiment', 'folder_path', normalizeAdvertisement, index),
    pickAnnouncementFile: (index) =>
      pick(COMMANDS.select_file, 'announcements', 'file_path', normalizeAnnouncement, index),
    // "Göster" reports nothing when it fails.
    openFolder: (path) => {
      if (!isBlank(path)) invoke(COMMANDS.open_directory, { path }).catch(() => {});
    },
    showFile: (filePath) => {
      if (!isBlank(filePath)) invoke(COMMANDS.show_file_in_folder, { filePath }).catch(() => {});
    },
    setTab: (tab) => dispatch({ type: 'tab', tab }),
    clearError: () => dispatch({ type: 'clear-error' }),
    clearSuccess: () => dispatch({ type: 'clear-success' }),
  };
}
