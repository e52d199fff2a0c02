import { useEffect, useReducer } from 'react';
import { invoke } from '../../bridge.js';
import { COMMANDS } from '../../commands.js';
import { DEFAULT_SETTINGS } from '../shared/appSettings.js';
import { CREDENTIAL_TYPES, generateDeviceCredential } from './credential.js';
import { MISSING_BRANCH_TEXT, canGenerate, isIdentityLocked, mergeSettings, settingsToSave } from './SettingsScreen.rules.js';

export const initialSettingsState = {
  form: { ...DEFAULT_SETTINGS },
  stored: { ...DEFAULT_SETTINGS },
  loading: false,
  saving: false,
  error: null,
  success: null,
  identityLocked: false,
};

const withStored = (state, answer) => {
  const settings = mergeSettings(answer);
  return { ...state, stored: settings, form: settings, identityLocked: isIdentityLocked(settings) };
};

export function settingsReducer(state, action) {
  switch (action.type) {
    case 'load-start':
      return { ...state, loading: true, error: null, success: null };
    case 'load-done':
      return { ...withStored(state, action.answer), loading: false };
    case 'load-failed':
      return { ...state, loading: false, error: 'Ayarlar alınamadı.' };
    case 'edit':
      return { ...state, error: null, success: null, form: { ...state.form, [action.key]: action.value } };
    case 'save-start':
      return { ...state, saving: true, error: null, success: null };
    case 'save-done':
      return { ...withStored(state, action.answer), saving: false, success: 'Ayarlar kaydedildi.' };
    case 'save-failed':
      return { ...state, saving: false, error: 'Kayıt sırasında hata oluştu.' };
    case 'generate-refused':
      return { ...state, success: null, error: MISSING_BRANCH_TEXT };
    case 'clear-error':
      return { ...state, error: null };
    case 'clear-success':
      return { ...state, success: null };
    default:
      return state;
  }
}

// The failures here show fixed texts only; the back end's text and the identity stay off the
// screen and out of the console.
export function useSettings() {
  const [state, dispatch] = useReducer(settingsReducer, initialSettingsState);

  useEffect(() => {
    dispatch({ type: 'load-start' });
    invoke(COMMANDS.get_app_settings).then(
      (answer) => dispatch({ type: 'load-done', answer }),
      () => dispatch({ type: 'load-failed' }),
    );
  }, []);

  const edit = (key, value) => dispatch({ type: 'edit', key, value });

  const save = async () => {
    dispatch({ type: 'save-start' });
    try {
      const settings = settingsToSave(state.form, state.stored, state.identityLocked);
      dispatch({ type: 'save-done', answer: await invoke(COMMANDS.save_app_settings, { settings }) });
    } catch {
      dispatch({ type: 'save-failed' });
    }
  };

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
    clearSuccess: () => dispatch({ type: 'clear-success' }),
  };
}
