import { useEffect, useReducer } from 'react';
import { invoke } from '../../bridge.js';
import { COMMANDS } from '../../commands.js';
import { DEFAULT_SETTINGS, failureText } from '../shared/appSettings.js';
import { useOneAtATime } from '../shared/oneAtATime.js';
import { CREDENTIAL_TYPES, generateDeviceCredential } from './credential.js';
import {
  MISSING_BRANCH_TEXT,
  canGenerate,
  holdsSettings,
  isIdentityLocked,
  mergeSettings,
  settingsToSave,
  storedNotReportedText,
} from './SettingsScreen.rules.js';

export const initialSettingsState = {
  form: { ...DEFAULT_SETTINGS },
  stored: { ...DEFAULT_SETTINGS },
  loading: false,
  saving: false,
  error: null,
  warning: null,
  success: null,
  identityLocked: false,
};

const NO_TEXTS = { error: null, warning: null, success: null };

const withStored = (state, answer) => {
  const settings = mergeSettings(answer);
  return { ...state, stored: settings, form: settings, identityLocked: isIdentityLocked(settings) };
};

export function settingsReducer(state, action) {
  switch (action.type) {
    case 'load-start':
      return { ...state, ...NO_TEXTS, loading: true };
    case 'load-done':
      return { ...withStored(state, action.answer), loading: false };
    case 'load-failed':
      return { ...state, loading: false, error: 'Ayarlar alınamadı.' };
    case 'edit':
      // The form is held while a save runs: its answer replaces the form.
      if (state.saving) return state;
      return { ...state, ...NO_TEXTS, form: { ...state.form, [action.key]: action.value } };
    case 'save-start':
      return { ...state, ...NO_TEXTS, saving: true };
    case 'save-done':
      return { ...withStored(state, action.answer), saving: false, success: 'Ayarlar kaydedildi.' };
    case 'save-stored-not-reported':
      return { ...withStored(state, action.stored), saving: false, warning: storedNotReportedText(action.reason) };
    case 'save-failed':
      return { ...state, saving: false, error: 'Kayıt sırasında hata oluştu.' };
    case 'generate-refused':
      return { ...state, success: null, warning: null, error: MISSING_BRANCH_TEXT };
    case 'clear-error':
      return { ...state, error: null };
    case 'clear-warning':
      return { ...state, warning: null };
    case 'clear-success':
      return { ...state, success: null };
    default:
      return state;
  }
}

// What a failed save left behind. The command writes the settings before it reports them to the
// server, and fails when only the report failed: read them back to tell the two apart. Gives the
// stored settings when they are those sent, else null.
async function storedAfterFailure(sent) {
  try {
    const stored = await invoke(COMMANDS.get_app_settings);
    return holdsSettings(stored, sent) ? stored : null;
  } catch {
    return null;
  }
}

// The failures here show fixed texts only, and the identity stays off the screen and out of the
// console; the one back-end text shown is why the server was not told of stored settings.
export function useSettings() {
  const [state, dispatch] = useReducer(settingsReducer, initialSettingsState);
  const oneAtATime = useOneAtATime();

  useEffect(() => {
    dispatch({ type: 'load-start' });
    invoke(COMMANDS.get_app_settings).then(
      (answer) => dispatch({ type: 'load-done', answer }),
      () => dispatch({ type: 'load-failed' }),
    );
  }, []);

  const edit = (key, value) => dispatch({ type: 'edit', key, value });

  const save = () =>
    oneAtATime(async () => {
      dispatch({ type: 'save-start' });
      const settings = settingsToSave(state.form, state.stored, state.identityLocked);
      try {
        dispatch({ type: 'save-done', answer: await invoke(COMMANDS.save_app_settings, { settings }) });
      } catch (error) {
        const stored = await storedAfterFailure(settings);
        if (stored) dispatch({ type: 'save-stored-not-reported', stored, reason: failureText(error) });
        else dispatch({ type: 'save-failed' });
      }
    });

  const generate = async (type) => {
    const { form } = state;
    if (!canGenerate(form)) {
      dispatch({ type: 'generate-refused' });
      return;
    }
    const { key, minLength, maxLength } = CREDENTIAL_TYPES[type];
    const value = await generateDeviceCredential(
      form.branch_name,
      form.branch_connection_code,
      form.app_name,
      form.app_connection_code,
      type,
      minLength,
      maxLength,
    );
    edit(key, value);
  };

  return {
    state,
    edit,
    save,
    generate,
    clearError: () => dispatch({ type: 'clear-error' }),
    clearWarning: () => dispatch({ type: 'clear-warning' }),
    clearSuccess: () => dispatch({ type: 'clear-success' }),
  };
}
