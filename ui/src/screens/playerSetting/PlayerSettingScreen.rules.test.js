import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appendFormula,
  applyMondayToAll,
  emptyForm,
  formFromPlayer,
  formToSave,
  isValidPlayerId,
  newAdvertisement,
  newAnnouncement,
  normalizeAdvertisement,
  normalizeAnnouncement,
  normalizePlayer,
  routePlayerId,
  toHHMM,
  toHHMMSS,
  validatePlayerForm,
} from './PlayerSettingScreen.rules.js';

const DAY_KEYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'].flatMap((d) => [`${d}_open`, `${d}_close`]);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1765432100123);
  vi.spyOn(Math, 'random').mockReturnValue(0.4242429);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('time normalisers', () => {
  it.each([
    ['07:30', '07:30', '07:30:00'],
    ['07:30:15', '07:30', '07:30:15'],
    ['7:30', '00:00', '00:00:00'],
    ['07:30 ', '00:00', '00:00:00'],
    ['25:99', '25:99', '25:99:00'],
    ['07:30:15:00', '00:00', '00:00:00'],
    ['٠٧:٣٠', '00:00', '00:00:00'],
    ['', '00:00', '00:00:00'],
    [null, '00:00', '00:00:00'],
    [730, '00:00', '00:00:00'],
  ])('%j gives %j and %j', (value, hhmm, hhmmss) => {
    expect(toHHMM(value)).toBe(hhmm);
    expect(toHHMMSS(value)).toBe(hhmmss);
  });
});

describe('rule normalisers', () => {
  it.each([
    ['absent counts', {}, { every_song_count: 1, play_ad_count: 1, song_counter: 0, ad_counter: 0, follow_index: 0 }],
    ['zero counts', { every_song_count: 0, play_ad_count: 0 }, { every_song_count: 1, play_ad_count: 1 }],
    ['emptied fields', { every_song_count: '', play_ad_count: '' }, { every_song_count: 1, play_ad_count: 1 }],
    ['negative values', { every_song_count: -4, song_counter: -2, follow_index: -1 }, { every_song_count: 1, song_counter: 0, follow_index: 0 }],
    ['kept values', { every_song_count: 5, play_ad_count: 3, song_counter: 2, ad_counter: 9, follow_index: 4 }, { every_song_count: 5, play_ad_count: 3, song_counter: 2, ad_counter: 9, follow_index: 4 }],
    ['times', { start_time: '07:30:15', end_time: '' }, { start_time: '07:30', end_time: '00:00' }],
    ['flags and path', { active: 1 }, { active: true, folder_path: '' }],
  ])('advertisement: %s', (_, rule, expected) => {
    expect(normalizeAdvertisement(rule)).toMatchObject(expected);
  });

  it.each([
    ['absent fields', {}, { active: false, announcement_type: 'single', play_mode: 'after_track', file_path: '', exact_time: '00:00:00', repeat_start_hour: 0, repeat_end_time: '00:00:00', fired_count: 0 }],
    ['kept choices', { announcement_type: 'repeat', play_mode: 'immediate' }, { announcement_type: 'repeat', play_mode: 'immediate' }],
    ['other case', { announcement_type: 'Repeat', play_mode: 'Immediate' }, { announcement_type: 'single', play_mode: 'after_track' }],
    ['hour above 23', { repeat_start_hour: 30 }, { repeat_start_hour: 23 }],
    ['hour below 0', { repeat_start_hour: -3, fired_count: -1 }, { repeat_start_hour: 0, fired_count: 0 }],
    ['times', { exact_time: '07:30', repeat_end_time: '21:00:05' }, { exact_time: '07:30:00', repeat_end_time: '21:00:05' }],
  ])('announcement: %s', (_, rule, expected) => {
    expect(normalizeAnnouncement(rule)).toMatchObject(expected);
  });

  it('gives rules without id one from the time and a random number, and keeps an id', () => {
    expect(normalizeAdvertisement({ id: '' }).id).toBe('adv-1765432100123-42424');
    expect(normalizeAnnouncement({}).id).toBe('ann-1765432100123-42424');
    expect(normalizeAdvertisement({ id: ' x ' }).id).toBe(' x ');
  });

  it('new rules', () => {
    expect(newAdvertisement()).toEqual({
      id: 'adv-1765432100123-42424',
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
    expect(newAnnouncement()).toEqual({
      id: 'ann-1765432100123-42424',
      active: true,
      announcement_type: 'single',
      play_mode: 'after_track',
      file_path: '',
      exact_time: '00:00:00',
      repeat_start_hour: 10,
      repeat_end_time: '00:00:00',
      fired_count: 0,
    });
  });
});

describe('the form', () => {
  it('has exactly the 22 keys of the save', () => {
    const keys = [
      'player_mode',
      'player_formules',
      'shoutcast_name',
      'shoutcast_link',
      'advertisiment_active',
      'advertisiment',
      'announcement_active',
      'announcements',
      ...DAY_KEYS,
    ];
    expect(Object.keys(emptyForm())).toEqual(keys);
    expect(Object.keys(formFromPlayer({ id: 'x', player_name: 'y', volume_level: 3, monday_open: '07:00' }))).toEqual(keys);
    expect(Object.keys(formToSave(emptyForm()))).toEqual(keys);
  });

  it('starts in stream mode with empty texts and midnight days', () => {
    expect(emptyForm()).toMatchObject({ player_mode: 1, player_formules: '', advertisiment: [], announcements: [], monday_open: '00:00', sunday_close: '00:00' });
  });

  it.each([
    ['absent', undefined, 1],
    ['null', null, 1],
    ['folders', 0, 0],
  ])('takes a %s player mode as %i', (_, mode, expected) => {
    expect(formFromPlayer({ player_mode: mode }).player_mode).toBe(expected);
  });

  it('normalises the loaded player and keeps its other keys', () => {
    const player = normalizePlayer({
      id: 'p',
      volume_level: 40,
      advertisiment_active: 0,
      announcement_active: 1,
      advertisiment: [{ id: 'a', every_song_count: 0 }],
      monday_open: '07:30:15',
      tuesday_close: 'bozuk',
    });
    expect(player).toMatchObject({
      id: 'p',
      volume_level: 40,
      advertisiment_active: false,
      announcement_active: true,
      announcements: [],
      monday_open: '07:30',
      tuesday_close: '00:00',
      wednesday_open: '00:00',
    });
    expect(player.advertisiment[0].every_song_count).toBe(1);
  });

  it('sends texts trimmed, rules normalised and days as they stand', () => {
    const form = {
      ...emptyForm(),
      player_formules: ' A,B ',
      shoutcast_name: ' Radyo ',
      shoutcast_link: ' https://r ',
      advertisiment: [{ id: 'a', every_song_count: 0 }],
      announcements: [{ id: 'n', exact_time: '07:30' }],
      monday_open: '',
    };
    expect(formToSave(form)).toMatchObject({
      player_formules: 'A,B',
      shoutcast_name: 'Radyo',
      shoutcast_link: 'https://r',
      advertisiment: [{ id: 'a', every_song_count: 1 }],
      announcements: [{ id: 'n', exact_time: '07:30:00', repeat_start_hour: 0 }],
      monday_open: '',
    });
  });
});

describe('validatePlayerForm', () => {
  const valid = { ...emptyForm(), player_mode: 1, shoutcast_name: 'Radyo', shoutcast_link: 'https://r', player_formules: 'A' };
  it.each([
    ['folder mode without formulas', { player_mode: 0, player_formules: '  ' }, 'Dizin modunda player formülü zorunludur.'],
    ['stream mode without name, before the link', { shoutcast_name: ' ', shoutcast_link: '' }, 'Shoutcast modunda shoutcast adı zorunludur.'],
    ['stream mode without link', { shoutcast_link: ' ' }, 'Shoutcast modunda shoutcast linki zorunludur.'],
    ['an active rule without folder', { advertisiment_active: true, advertisiment: [{ active: true, folder_path: ' ' }] }, 'Aktif reklam alanlarında klasör yolu zorunludur.'],
    ['the mode before the rules', { shoutcast_link: '', advertisiment_active: true, advertisiment: [{ active: true, folder_path: '' }] }, 'Shoutcast modunda shoutcast linki zorunludur.'],
  ])('refuses %s', (_, change, message) => {
    expect(validatePlayerForm({ ...valid, ...change })).toBe(message);
  });

  it.each([
    ['a valid stream', {}],
    ['folder mode without stream', { player_mode: 0, shoutcast_name: '', shoutcast_link: '' }],
    ['rules off', { advertisiment_active: false, advertisiment: [{ active: true, folder_path: '' }] }],
    ['an inactive rule without folder', { advertisiment_active: true, advertisiment: [{ active: false, folder_path: '' }] }],
    ['an active announcement without file', { announcement_active: true, announcements: [{ active: true, file_path: '' }] }],
  ])('accepts %s', (_, change) => {
    expect(validatePlayerForm({ ...valid, ...change })).toBeNull();
  });
});

describe('formula and week helpers', () => {
  it.each([
    ['A,C', 'B', 'A,C,B'],
    [' A,C ', ' B ', 'A,C,B'],
    [' ', 'B', 'B'],
    ['A', '  ', 'A'],
  ])('%j and %j give %j', (formules, formula, expected) => {
    expect(appendFormula(formules, formula)).toBe(expected);
  });

  it('copies Monday to every day', () => {
    const form = applyMondayToAll({ ...emptyForm(), monday_open: '09:00', monday_close: '21:30', sunday_open: '12:00' });
    for (const key of DAY_KEYS) expect(form[key]).toBe(key.endsWith('_open') ? '09:00' : '21:30');
  });

  it.each([
    [undefined, 0, false],
    ['0', 0, false],
    ['-5', -5, false],
    ['abc', NaN, false],
    ['842111', 842111, true],
  ])('route id %j reads as %j (valid: %s)', (param, id, valid) => {
    expect(routePlayerId(param)).toBe(id);
    expect(isValidPlayerId(routePlayerId(param))).toBe(valid);
  });
});
