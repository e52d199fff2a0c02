import { describe, expect, it } from 'vitest';
import {
  buildPlayerRows,
  buildSavedPlayers,
  canDeleteRow,
  channelModeOptions,
  editRow,
  normalizeConfig,
} from './PlayerListScreen.rules.js';
import { DEFAULT_SETTINGS } from '../shared/appSettings.js';

const stereo = { id: 84211, device_key: 'zonea__2ch__48000hz', name: 'Zone A', channels: 2, sample_rate: 48000, is_default: true, is_connected: true };
const mono = { id: 51337, device_key: 'usb-mono__1ch__44100hz', name: 'USB Mono', channels: 1, sample_rate: 44100, is_default: false, is_connected: false };

const advertisement = { id: 'adv-1', active: true, start_time: '09:00', end_time: '18:00', folder_path: '/reklam', every_song_count: 3, play_ad_count: 2, song_counter: 2, ad_counter: 7, follow_index: 4 };
const announcement = { id: 'ann-1', active: true, announcement_type: 'repeat', play_mode: 'immediate', file_path: '/anons/kapanış.mp3', exact_time: '00:00:00', repeat_start_hour: 9, repeat_end_time: '21:30:00', fired_count: 12 };

const storedKafe = {
  id: 'zonea__2ch__48000hz-1',
  app_region_and_player_id: 842111,
  player_name: 'Kafe Üst Kat',
  channel_mode: 'L',
  device_key: 'zonea__2ch__48000hz',
  name: 'Zone A',
  channels: 2,
  sample_rate: 48000,
  is_default: true,
  is_connected: true,
  player_formules: 'A,B,A',
  player_formules_follow: { A: 3, B: 1 },
  is_playing: 1,
  is_played_active: 0,
  volume_level: 35,
  shoutcast_name: 'Radyo Ege',
  shoutcast_link: 'http://radyo.example/stream',
  advertisiment_active: true,
  advertisiment: [advertisement],
  announcement_active: true,
  announcements: [announcement],
  player_mode: 0,
  current_file: '/müzik/A/01.mp3',
  monday_open: '09:00',
  monday_close: '22:00',
  input_source_audio_device_channel_id: 7,
  input_source_channel_mode: 'R',
};

const config = (outputs, players) => normalizeConfig({ audio_outputs: outputs, players });

describe('normalizeConfig', () => {
  it.each([
    ['null', null],
    ['non-lists', { audio_outputs: 'x', players: null, directories: {}, settings: undefined }],
  ])('gives empty lists and the default settings for %s', (_, answer) => {
    const normalized = normalizeConfig(answer);
    expect(normalized).toMatchObject({ audio_outputs: [], players: [], directories: [], settings: DEFAULT_SETTINGS });
  });

  it('keeps stored settings', () => {
    expect(normalizeConfig({ settings: { branch_name: 'Merkez' } }).settings).toEqual({ branch_name: 'Merkez' });
  });
});

describe('buildPlayerRows', () => {
  it('pads with blank rows to twice the outputs', () => {
    const rows = buildPlayerRows(config([stereo, mono], [storedKafe]), 1700000000000);
    expect(rows.map((row) => row.id)).toEqual([
      'zonea__2ch__48000hz-1',
      'empty-0-1700000000000',
      'empty-1-1700000000000',
      'empty-2-1700000000000',
    ]);
    expect(rows[0]).toEqual({
      id: 'zonea__2ch__48000hz-1',
      app_region_and_player_id: 842111,
      player_name: 'Kafe Üst Kat',
      device_key: 'zonea__2ch__48000hz',
      channel_mode: 'L',
    });
    expect(rows[3]).toEqual({ id: 'empty-2-1700000000000', app_region_and_player_id: 0, player_name: '', device_key: '', channel_mode: '' });
  });

  it('adds no blank row when the players already fill it', () => {
    const players = [storedKafe, { ...storedKafe, id: 'b' }, { ...storedKafe, id: 'c' }];
    expect(buildPlayerRows(config([stereo], players))).toHaveLength(3);
  });

  it('names players without id by index and fills absent fields', () => {
    const rows = buildPlayerRows(config([], [{ id: 'x', player_name: 'Bir' }, { id: '', app_region_and_player_id: null }]));
    expect(rows).toEqual([
      { id: 'x', app_region_and_player_id: 0, player_name: 'Bir', device_key: '', channel_mode: '' },
      { id: 'saved-1', app_region_and_player_id: 0, player_name: '', device_key: '', channel_mode: '' },
    ]);
  });
});

describe('channel modes', () => {
  it.each([
    ['no output', undefined, []],
    ['stereo', stereo, ['L', 'R', 'LR']],
    ['six channels', { ...stereo, channels: 6 }, ['L', 'R', 'LR']],
    ['mono', mono, ['LR']],
    ['no channel count', { device_key: 'k' }, ['LR']],
  ])('%s offers %j', (_, output, options) => {
    expect(channelModeOptions(output)).toEqual(options);
  });

  it.each([
    ['L on a mono output is dropped', 'L', mono.device_key, ''],
    ['LR on a stereo output stays', 'LR', stereo.device_key, 'LR'],
    ['R on a stereo output stays', 'R', stereo.device_key, 'R'],
    ['no output empties it', 'LR', '', ''],
    ['an unknown output empties it', 'LR', 'gone__2ch__48000hz', ''],
  ])('%s', (_, mode, key, expected) => {
    const row = { id: 'r', app_region_and_player_id: 0, player_name: 'x', device_key: stereo.device_key, channel_mode: mode };
    expect(editRow(row, 'device_key', key, [stereo, mono])).toMatchObject({ device_key: key, channel_mode: expected });
  });

  it('other fields leave the channel mode alone', () => {
    const row = { id: 'r', player_name: 'x', device_key: 'gone', channel_mode: 'L' };
    expect(editRow(row, 'player_name', 'y', [stereo]).channel_mode).toBe('L');
  });

  it.each([
    [{ device_key: 'k', app_region_and_player_id: 5 }, true],
    [{ device_key: '', app_region_and_player_id: 5 }, false],
    [{ device_key: 'k', app_region_and_player_id: 0 }, false],
  ])('delete offered for %j: %s', (row, expected) => {
    expect(canDeleteRow(row)).toBe(expected);
  });
});

const row = (fields) => ({ id: 'empty-0-1', app_region_and_player_id: 0, player_name: '', device_key: '', channel_mode: '', ...fields });

describe('buildSavedPlayers', () => {
  it.each([
    ['a name only', { player_name: 'Bahçe' }, 'Satır 2: Player adı, ses kartı ve channel mode zorunludur.'],
    ['no channel mode', { player_name: 'Bahçe', device_key: stereo.device_key }, 'Satır 2: Player adı, ses kartı ve channel mode zorunludur.'],
    ['a blank name', { player_name: '   ', device_key: stereo.device_key, channel_mode: 'L' }, 'Satır 2: Player adı, ses kartı ve channel mode zorunludur.'],
    ['a vanished output', { player_name: 'Bahçe', device_key: 'gone__2ch__48000hz', channel_mode: 'L' }, 'Satır 2: Seçilen ses kartı bulunamadı.'],
  ])('refuses a row with %s, by its number', (_, fields, message) => {
    const rows = [row({}), row(fields)];
    expect(() => buildSavedPlayers(rows, [stereo], [])).toThrow(message);
  });

  it('skips blank rows and carries every setting of the stored player', () => {
    const rows = [row({}), { ...buildPlayerRows(config([stereo], [storedKafe]))[0], player_name: '  Kafe Üst Kat  ' }];
    const [saved, ...rest] = buildSavedPlayers(rows, [stereo], [storedKafe]);
    expect(rest).toEqual([]);
    expect(saved).toEqual({
      id: 'zonea__2ch__48000hz-1',
      app_region_and_player_id: 842111,
      region_name: '',
      player_name: 'Kafe Üst Kat',
      channel_mode: 'L',
      output_channel_mode: 'L',
      audio_device_channel_id: 84211,
      output_audio_device_channel_id: 84211,
      input_source_audio_device_channel_id: 7,
      input_source_channel_mode: 'R',
      device_key: 'zonea__2ch__48000hz',
      name: 'Zone A',
      channels: 2,
      sample_rate: 48000,
      is_default: true,
      is_connected: true,
      player_formules: 'A,B,A',
      player_formules_follow: { A: 3, B: 1 },
      is_playing: 1,
      is_played_active: 0,
      volume_level: 35,
      shoutcast_name: 'Radyo Ege',
      shoutcast_link: 'http://radyo.example/stream',
      player_mode: 0,
      current_file: '/müzik/A/01.mp3',
      advertisiment_active: true,
      advertisiment: [advertisement],
      announcement_active: true,
      announcements: [announcement],
      monday_open: '09:00',
      monday_close: '22:00',
      tuesday_open: '00:00',
      tuesday_close: '00:00',
      wednesday_open: '00:00',
      wednesday_close: '00:00',
      thursday_open: '00:00',
      thursday_close: '00:00',
      friday_open: '00:00',
      friday_close: '00:00',
      saturday_open: '00:00',
      saturday_close: '00:00',
      sunday_open: '00:00',
      sunday_close: '00:00',
    });
  });

  it('gives a new row the defaults, even beside a stored player without player id', () => {
    const unbound = { ...storedKafe, id: 'old', app_region_and_player_id: 0, volume_level: 10, player_mode: 1 };
    const [saved] = buildSavedPlayers(
      [row({ player_name: 'Yeni', device_key: mono.device_key, channel_mode: 'LR' })],
      [stereo, mono],
      [unbound],
    );
    expect(saved).toMatchObject({
      id: 'empty-0-1',
      app_region_and_player_id: 0,
      is_played_active: 1,
      volume_level: 50,
      player_mode: 0,
      player_formules: '',
      player_formules_follow: {},
      advertisiment: [],
      announcements: [],
      name: 'USB Mono',
      channels: 1,
      is_default: false,
      is_connected: false,
      audio_device_channel_id: 51337,
      sunday_close: '00:00',
    });
  });

  it('keeps two unbound players apart by their ids', () => {
    const first = { ...storedKafe, id: 'one', app_region_and_player_id: 0, volume_level: 11 };
    const second = { ...storedKafe, id: 'two', app_region_and_player_id: 0, volume_level: 22 };
    const rows = buildPlayerRows(config([stereo], [first, second]));
    const saved = buildSavedPlayers(rows, [stereo], [first, second]);
    expect(saved.map((player) => [player.id, player.volume_level])).toEqual([
      ['one', 11],
      ['two', 22],
    ]);
  });

  it('finds the stored player by player id and keeps the stored one', () => {
    const rows = [row({ id: 'renamed', app_region_and_player_id: 842111, player_name: 'K', device_key: stereo.device_key, channel_mode: 'L' })];
    const [saved] = buildSavedPlayers(rows, [stereo], [storedKafe]);
    expect(saved).toMatchObject({ id: 'renamed', app_region_and_player_id: 842111, volume_level: 35 });
  });

  it('sends 0 for an output without id', () => {
    const output = { ...stereo, id: undefined };
    const [saved] = buildSavedPlayers([row({ player_name: 'x', device_key: stereo.device_key, channel_mode: 'R' })], [output], []);
    expect(saved).toMatchObject({ audio_device_channel_id: 0, output_audio_device_channel_id: 0 });
  });
});
