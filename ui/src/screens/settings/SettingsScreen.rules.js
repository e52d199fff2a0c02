import { DEFAULT_SETTINGS, isBlank } from '../shared/appSettings.js';

// An answer over the defaults: a key the answer lacks keeps its default.
export function mergeSettings(answer) {
  const merged = { ...DEFAULT_SETTINGS };
  if (answer && typeof answer === 'object') {
    for (const key of Object.keys(answer)) if (answer[key] !== undefined) merged[key] = answer[key];
  }
  return merged;
}

// A stored identity is kept: the screen neither shows nor changes it.
export const isIdentityLocked = (stored) => !isBlank(stored.device_uid) && !isBlank(stored.device_secret);

export function settingsToSave(form, stored, locked) {
  const fromForm = !locked || !isIdentityLocked(stored);
  const text = (value) => String(value ?? '').trim();
  return {
    branch_name: text(form.branch_name),
    branch_connection_code: text(form.branch_connection_code),
    app_name: text(form.app_name),
    app_connection_code: text(form.app_connection_code),
    device_uid: fromForm ? text(form.device_uid) : stored.device_uid,
    device_secret: fromForm ? text(form.device_secret) : stored.device_secret,
    restart_status: String(form.restart_status) === '1' ? 1 : 0,
    restart_time: text(form.restart_time),
  };
}

// Whether the stored settings are those a save sent, key by key.
export const holdsSettings = (stored, sent) =>
  Object.keys(DEFAULT_SETTINGS).every((key) => mergeSettings(stored)[key] === sent[key]);

// The settings were written but the server was not told of them (its report failed).
export const storedNotReportedText = (reason) => `Ayarlar kaydedildi, ancak sunucuya bildirilemedi: ${reason}`;

export const MISSING_BRANCH_TEXT = 'Önce Şube Adı ve Şube Bağlantı Kodu alanlarını doldurun.';

export const canGenerate = (form) => !isBlank(form.branch_name) && !isBlank(form.branch_connection_code);
