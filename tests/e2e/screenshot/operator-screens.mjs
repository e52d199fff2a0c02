// Opens each page window of the program through its main window and takes its picture with
// `import` (WebDriver's own screenshot hangs without compositing). Run by operator-screens.sh.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, until } from '../driver.mjs';
import { Page } from '../page.mjs';

const out = process.argv[2];
const plugin = process.env.VELMAR_TEST_PCM_PLUGIN;

// A minute of the local day (UTC + 3 h) twelve hours from now.
function farMinute() {
  const minute = Math.floor((Date.now() / 1000 + 10800 + 12 * 3600) / 60) % 1440;
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

function prepare(root) {
  const home = path.join(root, 'home');
  const music = path.join(root, 'Müzik');
  const devices = ['zoneA', 'zoneB'].map(
    (zone) => `pcm.${zone} { type velmar_test capture "${root}/${zone}.raw" rate 48000 channels 2 hint { show on description "${zone}" } }`,
  );
  writeFileSync(path.join(home, '.asoundrc'), [`pcm_type.velmar_test { lib "${plugin}" }`, ...devices, 'pcm.!default { type plug slave.pcm "zoneA" }', ''].join('\n'));
  const folders = ['Akşam Listesi', 'Öğle Arası Çalma Listesi', 'Reklamlar/Şirket İçi'].map((name) => path.join(music, name));
  folders.forEach((folder) => mkdirSync(folder, { recursive: true }));
  execFileSync('sox', ['-q', '-n', '-r', '48000', '-c', '2', path.join(folders[0], '01 - Gökyüzü.flac'), 'synth', '200', 'sine', '440', 'vol', '0.05']);
  const days = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
  const week = Object.fromEntries(days.flatMap((day, i) => [[`${day}_open`, i < 5 ? '08:30' : '10:00'], [`${day}_close`, i < 5 ? '22:00' : '23:30']]));
  const player = (key, name, fields) => ({
    id: `${key}-0`, player_name: name, channel_mode: 'LR', device_key: key, name: key.startsWith('zonea') ? 'zoneA' : 'zoneB',
    channels: 2, sample_rate: 48000, is_default: false, is_connected: true, volume_level: 70, ...week, ...fields,
  });
  const data = path.join(root, 'data', 'com.velmar.player');
  mkdirSync(data, { recursive: true });
  writeFileSync(path.join(data, 'config_data.json'), JSON.stringify({
    audio_outputs: [],
    players: [
      player('zonea__2ch__48000hz', 'Kafe Üst Kat — Giriş', {
        player_mode: 0, player_formules: 'A,B,A', is_played_active: 1,
        advertisiment_active: true,
        advertisiment: [
          { id: 'adv-1', active: true, start_time: '09:00', end_time: '18:00', folder_path: folders[2], every_song_count: 4, play_ad_count: 2, song_counter: 3, ad_counter: 11 },
          { id: 'adv-2', active: false, start_time: '18:00', end_time: '22:00', folder_path: '', every_song_count: 6, play_ad_count: 1 },
        ],
        announcement_active: true,
        announcements: [
          { id: 'ann-1', active: true, announcement_type: 'single', play_mode: 'after_track', file_path: '/srv/anons/Açılış Duyurusu.mp3', exact_time: '08:30:00', fired_count: 14 },
          { id: 'ann-2', active: true, announcement_type: 'repeat', play_mode: 'immediate', file_path: '/srv/anons/Kampanya Şöleni.mp3', repeat_start_hour: 10, repeat_end_time: '21:15:00', fired_count: 102 },
        ],
      }),
      player('zoneb__2ch__48000hz', 'Bahçe Işıkları', { player_mode: 1, shoutcast_name: 'Radyo Zelvora', shoutcast_link: 'https://radyo.example/canlı', is_played_active: 0 }),
    ],
    directories: [
      { formula: 'A', path: folders[0] },
      { formula: 'B', path: folders[1] },
      { formula: 'R', path: folders[2] },
    ],
    black_lists: [
      ['01 - Gökyüzü.flac', folders[0]],
      ['Çok Uzun Bir Şarkı Adı — Canlı Kayıt (Akustik Versiyon, İstanbul Konseri 2019).mp3', folders[1]],
      ['Şarkı Söyle.wav', folders[1]],
      ['İğneada Rüzgârı.mp3', folders[0]],
    ].map(([name, folder]) => ({ file_name: name, file_path: path.join(folder, name) })),
    // The daily restart is on, at a minute twelve hours away: the program reboots at that minute.
    settings: { branch_name: 'Kadıköy Şube', branch_connection_code: 'KDK-01', app_name: 'Kasa Önü', app_connection_code: 'APP-9', restart_status: 1, restart_time: farMinute() },
  }));
}

// The X window of a title: `import` takes it with whatever lies on top of it.
function shoot(title, file) {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const line = tree.split('\n').find((l) => l.includes(`"${title}": (`));
  if (!line) throw new Error(`no window titled ${title}`);
  const id = line.trim().split(' ')[0];
  execFileSync('import', ['-window', id, path.join(out, file)]);
  console.log(path.join(out, file));
}

// Raises the window so that no other window covers it in the picture.
const raise = (title) => {
  try {
    execFileSync('xdotool', ['search', '--name', `^${title}$`, 'windowraise']);
  } catch {
    // No such window yet.
  }
};

const driver = await Driver.start();
try {
  prepare(driver.home);
  const session = await driver.newSession();
  const main = await session.handle();
  await session.waitForBridge();
  const page = new Page(session);
  const handles = new Map();
  // Opens a page window by its button in the main window (a second click raises it) and
  // switches to it.
  const open = async (button) => {
    const known = new Set(await session.handles());
    await session.switchTo(main);
    await page.clickButton(button);
    if (!handles.has(button)) {
      handles.set(button, await until(async () => (await session.handles()).find((h) => !known.has(h)), { what: button }));
    }
    await session.switchTo(handles.get(button));
    await session.waitForBridge();
  };
  const settle = () => sleep(600);

  await open('Player List');
  await until(async () => (await page.texts('.player-table-row')).length > 2, { what: 'the player lines' });
  await settle();
  raise('Player List');
  shoot('Player List', 'player-list.png');

  await open('My Folders');
  await until(async () => (await page.texts('.directory-line')).length === 3, { what: 'the folder lines' });
  await settle();
  raise('My Folders');
  shoot('My Folders', 'directories.png');

  await open('Ayarlar');
  await until(async () => (await page.texts('[role=tab]')).length === 4, { what: 'the player settings' });
  for (const [n, name] of [[1, 'schedule'], [2, 'advertisements'], [3, 'announcements'], [4, 'player']]) {
    await page.click(`[role=tab]:nth-child(${n})`);
    await settle();
    raise('Player Ayarları');
    shoot('Player Ayarları', `player-setting-${name}.png`);
  }

  await open('Settings');
  await until(async () => (await page.texts('.page-title')).includes('Genel Ayarlar'), { what: 'the settings' });
  await page.clickButton('Device UID Üret');
  await page.clickButton('Device Secret Üret');
  await settle();
  raise('Settings');
  shoot('Settings', 'settings.png');

  await open('Black List');
  await until(async () => (await page.texts('.black-list-name')).length === 4, { what: 'the black list' });
  await settle();
  raise('Black List');
  shoot('Black List', 'black-list.png');
  await page.clickButton('Sil');
  await settle();
  shoot('Black List', 'black-list-confirm.png');
  await page.clickButton('Hayır');

  // Narrower than the layouts' breakpoints: the lines stack into one column.
  await session.setRect({ width: 720, height: 650 });
  await settle();
  raise('Black List');
  shoot('Black List', 'black-list-narrow.png');
  await open('Settings');
  await session.setRect({ width: 720, height: 650 });
  await settle();
  raise('Settings');
  shoot('Settings', 'settings-narrow.png');
  await session.delete();
} finally {
  await driver.stop();
}
