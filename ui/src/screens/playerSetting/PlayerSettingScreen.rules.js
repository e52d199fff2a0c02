import { DAY_KEYS, isBlank } from '../shared/appSettings.js';

const HH_MM = /^\d{2}:\d{2}$/;
const HH_MM_SS = /^\d{2}:\d{2}:\d{2}$/;

export function toHHMM(value) {
  if (typeof value !== 'string') return '00:00';
  if (HH_MM.test(value)) return value;
  if (HH_MM_SS.test(value)) return value.slice(0, 5);
  return '00:00';
}

export function toHHMMSS(value) {
  if (typeof value !== 'string') return '00:00:00';
  if (HH_MM_SS.test(value)) return value;
  if (HH_MM.test(value)) return `${value}:00`;
  return '00:00:00';
}

// The weekday lines in screen order.
export const WEEKDAYS = Object.freeze([
  { label: 'Pazartesi', open: 'monday_open', close: 'monday_close' },
  { label: 'Salı', open: 'tuesday_open', close: 'tuesday_close' },
  { label: 'Çarşamba', open: 'wednesday_open', close: 'wednesday_close' },
  { label: 'Perşembe', open: 'thursday_open', close: 'thursday_close' },
  { label: 'Cuma', open: 'friday_open', close: 'friday_close' },
  { label: 'Cumartesi', open: 'saturday_open', close: 'saturday_close' },
  { label: 'Pazar', open: 'sunday_open', close: 'sunday_close' },
]);

// A rule without an id gets one that the back end keeps.
const ruleId = (prefix) => `${prefix}-${Date.now()}-${Math.floor(Math.random() * 100000)}`;

const numberOr = (value, fallback) => {
  const number = Number(value ?? fallback);
  return Number.isNaN(number) ? fallback : number;
};
// A count of songs or advertisements: 0, absent or below gives 1.
const count = (value) => Math.max(1, numberOr(value, 1) || 1);
const counter = (value) => Math.max(0, numberOr(value, 0));

export function normalizeAdvertisement(rule) {
  return {
    id: rule.id ? rule.id : ruleId('adv'),
    active: Boolean(rule.active),
    start_time: toHHMM(rule.start_time),
    end_time: toHHMM(rule.end_time),
    folder_path: rule.folder_path ?? '',
    every_song_count: count(rule.every_song_count),
    play_ad_count: count(rule.play_ad_count),
    song_counter: counter(rule.song_counter),
    ad_counter: counter(rule.ad_counter),
    follow_index: counter(rule.follow_index),
  };
}

export const newAdvertisement = () => ({
  id: ruleId('adv'),
  active: true,
  start_time: '00:00',
  end_time: '00:00',
  folder_path: '',
  every_song_count: 1,
  play_ad_count: 1,
  song_counter: 0,
  ad_counter: 0,
  follow_index: 0,
});

export function normalizeAnnouncement(rule) {
  return {
    id: rule.id ? rule.id : ruleId('ann'),
    active: Boolean(rule.active),
    announcement_type: rule.announcement_type === 'repeat' ? 'repeat' : 'single',
    play_mode: rule.play_mode === 'immediate' ? 'immediate' : 'after_track',
    file_path: rule.file_path ?? '',
    exact_time: toHHMMSS(rule.exact_time),
    repeat_start_hour: Math.min(23, Math.max(0, numberOr(rule.repeat_start_hour, 0))),
    repeat_end_time: toHHMMSS(rule.repeat_end_time),
    fired_count: counter(rule.fired_count),
  };
}

export const newAnnouncement = () => ({
  id: ruleId('ann'),
  active: true,
  announcement_type: 'single',
  play_mode: 'after_track',
  file_path: '',
  exact_time: '00:00:00',
  repeat_start_hour: 10,
  repeat_end_time: '00:00:00',
  fired_count: 0,
});

const asList = (value) => (Array.isArray(value) ? value : []);
const dayTimes = (source) => Object.fromEntries(DAY_KEYS.map((key) => [key, toHHMM(source[key])]));

// The form holds exactly the keys of the save command's form.
export const emptyForm = () => ({
  player_mode: 1,
  player_formules: '',
  shoutcast_name: '',
  shoutcast_link: '',
  advertisiment_active: false,
  advertisiment: [],
  announcement_active: false,
  announcements: [],
  ...Object.fromEntries(DAY_KEYS.map((key) => [key, '00:00'])),
});

export function normalizePlayer(player) {
  return {
    ...player,
    advertisiment_active: Boolean(player.advertisiment_active),
    announcement_active: Boolean(player.announcement_active),
    advertisiment: asList(player.advertisiment).map(normalizeAdvertisement),
    announcements: asList(player.announcements).map(normalizeAnnouncement),
    ...dayTimes(player),
  };
}

export function formFromPlayer(player) {
  return {
    ...emptyForm(),
    player_mode: player.player_mode ?? 1,
    player_formules: player.player_formules ?? '',
    shoutcast_name: player.shoutcast_name ?? '',
    shoutcast_link: player.shoutcast_link ?? '',
    advertisiment_active: Boolean(player.advertisiment_active),
    advertisiment: asList(player.advertisiment).map(normalizeAdvertisement),
    announcement_active: Boolean(player.announcement_active),
    announcements: asList(player.announcements).map(normalizeAnnouncement),
    ...dayTimes(player),
  };
}

// The first check that fails gives its text; null when the form may be saved.
export function validatePlayerForm(form) {
  if (form.player_mode === 0 && isBlank(form.player_formules)) return 'Dizin modunda player formülü zorunludur.';
  if (form.player_mode === 1 && isBlank(form.shoutcast_name)) return 'Shoutcast modunda shoutcast adı zorunludur.';
  if (form.player_mode === 1 && isBlank(form.shoutcast_link)) return 'Shoutcast modunda shoutcast linki zorunludur.';
  if (form.advertisiment_active && form.advertisiment.some((rule) => rule.active && isBlank(rule.folder_path))) {
    return 'Aktif reklam alanlarında klasör yolu zorunludur.';
  }
  return null;
}

// What "Kaydet" sends; the day times go as they stand, an emptied one as an empty text.
export function formToSave(form) {
  return {
    player_mode: form.player_mode,
    player_formules: form.player_formules.trim(),
    shoutcast_name: form.shoutcast_name.trim(),
    shoutcast_link: form.shoutcast_link.trim(),
    advertisiment_active: form.advertisiment_active,
    advertisiment: form.advertisiment.map(normalizeAdvertisement),
    announcement_active: form.announcement_active,
    announcements: form.announcements.map(normalizeAnnouncement),
    ...Object.fromEntries(DAY_KEYS.map((key) => [key, form[key]])),
  };
}

export function appendFormula(formules, formula) {
  const label = String(formula ?? '').trim();
  if (!label) return formules;
  return isBlank(formules) ? label : `${formules.trim()},${label}`;
}

export function applyMondayToAll(form) {
  const next = { ...form };
  for (const day of WEEKDAYS.slice(1)) {
    next[day.open] = form.monday_open;
    next[day.close] = form.monday_close;
  }
  return next;
}

// The route's player id; only a positive number names a player.
export const routePlayerId = (param) => (param === undefined ? 0 : Number(param));
export const isValidPlayerId = (id) => typeof id === 'number' && !Number.isNaN(id) && id > 0;
