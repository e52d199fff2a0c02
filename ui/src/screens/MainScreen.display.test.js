import { describe, expect, it } from 'vitest';
import { clockText, filterPlayers, formatPlayTime, lastPathComponent, progressView, trackTitle } from './MainScreen.display.js';

describe('formatPlayTime', () => {
  it.each([
    [3725000, '62:05'],
    [0, '0:00'],
    [999, '0:00'],
    [59999, '0:59'],
    [60000, '1:00'],
    [-5000, '0:00'],
    [undefined, '0:00'],
    [null, '0:00'],
  ])('%s ms reads %s', (ms, text) => {
    expect(formatPlayTime(ms)).toBe(text);
  });
});

describe('clockText', () => {
  // The Turkish locale's own formatter is the reference: midnight, single digits, the day's end.
  const turkish = new Intl.DateTimeFormat('tr-TR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  it.each([
    [0, 0, 0, '00:00:00'],
    [4, 5, 9, '04:05:09'],
    [12, 0, 30, '12:00:30'],
    [14, 5, 9, '14:05:09'],
    [23, 59, 59, '23:59:59'],
  ])('%s:%s:%s reads %s', (hours, minutes, seconds, text) => {
    const date = new Date(2026, 0, 15, hours, minutes, seconds);
    expect(clockText(date)).toBe(text);
    expect(clockText(date)).toBe(turkish.format(date));
  });
});

describe('progressView', () => {
  it.each([
    ['a known length', 30000, 120000, { elapsedText: '0:30', durationText: '2:00', percent: 25 }],
    ['no length', 42000, 0, { elapsedText: '0:42', durationText: '--:--', percent: 0 }],
    ['elapsed past the length', 130000, 120000, { elapsedText: '2:00', durationText: '2:00', percent: 100 }],
  ])('%s', (_, elapsed, duration, view) => {
    expect(progressView(elapsed, duration)).toEqual(view);
  });
});

describe('trackTitle', () => {
  const folder = { player_mode: 0, current_file: '', player_formules: '' };
  it.each([
    ['no player', null, '', '-'],
    ['the progress file first', { ...folder, current_file: '/m/B/eski.mp3' }, '/m/A/şarkı.mp3', 'şarkı.mp3'],
    ['the record when progress has none', { ...folder, current_file: 'C:\\müzik\\Ölmez.flac' }, '', 'Ölmez.flac'],
    ['the formula list', { ...folder, player_formules: 'A,B,C' }, '', 'A,B,C'],
    ['the fixed text last', folder, '', 'Dizin formülü yok'],
    ['a stream name', { player_mode: 1, shoutcast_name: 'Radyo Ege', current_file: '/x.mp3' }, '/x.mp3', 'Radyo Ege'],
    ['a stream without a name', { player_mode: 1, shoutcast_name: '' }, '', 'Shoutcast yayını'],
  ])('%s', (_, player, progressFile, title) => {
    expect(trackTitle(player, progressFile)).toBe(title);
  });

  it('cuts at the last slash or backslash, whichever comes later', () => {
    expect(lastPathComponent('a\\b/c\\d.mp3')).toBe('d.mp3');
    expect(lastPathComponent('dir/')).toBe('');
  });
});

describe('filterPlayers', () => {
  it('matches names ignoring case and keeps list order', () => {
    const players = [{ player_name: 'Kafe Üst' }, { player_name: 'Bahçe' }, { player_name: 'kafe alt' }];
    expect(filterPlayers(players, 'KAFE').map((p) => p.player_name)).toEqual(['Kafe Üst', 'kafe alt']);
    expect(filterPlayers(players, '')).toHaveLength(3);
  });
});
