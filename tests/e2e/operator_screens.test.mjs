// The operator screens on the real program with real-time test sound devices: a fresh device set
// up through the screens alone until it plays, and the saves of a configured device reaching
// its settings document and its sound.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, until } from './driver.mjs';
import { Page } from './page.mjs';
import { captureSize, lastSeconds, peak, toneFrequency } from './capture.mjs';
import { chooseFolderInDialog } from './dialog.mjs';
import { testPcmPlugin as plugin, writeTestDevices } from './test_home.mjs';

// Each folder's tracks are steady tones of its own pitch.
const FOLDERS = { A: 330, B: 550 };
const TONES = Object.values(FOLDERS);
const ZONE_A_KEY = 'zonea__2ch__48000hz';
const ZONE_B_KEY = 'zoneb__2ch__48000hz';

// Two real-time stereo devices, and the music folders. The folder names are ASCII: xdotool types
// other letters through a key it remaps for a moment, which a busy dialog can read after the
// mapping is back (the file names carry the Turkish letters).
function prepareHome(root) {
  const home = path.join(root, 'home');
  const captures = path.join(root, 'captures');
  const music = path.join(root, 'Music');
  mkdirSync(captures, { recursive: true });
  writeTestDevices(home, captures, ['zoneA', 'zoneB']);
  const folders = {};
  for (const [formula, frequency] of Object.entries(FOLDERS)) {
    folders[formula] = path.join(music, `Folder ${formula}`);
    mkdirSync(folders[formula], { recursive: true });
    for (const n of [1, 2]) {
      execFileSync('sox', ['-q', '-n', '-r', '48000', '-c', '2', path.join(folders[formula], `0${n} - Şarkı ${formula}${n}.flac`), 'synth', '90', 'sine', String(frequency), 'vol', '0.5']);
    }
  }
  return {
    capture: path.join(captures, 'zoneA.raw'),
    folders,
    documentPath: path.join(root, 'data', 'com.velmar.player', 'config_data.json'),
  };
}

const readDocument = (file) => JSON.parse(readFileSync(file, 'utf8'));
const nearest = (frequency) => TONES.reduce((best, tone) => (Math.abs(tone - frequency) < Math.abs(best - frequency) ? tone : best));

// What the device received over the last 0.2 s, once the device buffer has passed.
async function heard(capture) {
  await sleep(700);
  const samples = lastSeconds(capture, 0.2);
  return { peak: peak(samples), tone: nearest(toneFrequency(samples)) };
}

// A minute of the local day (UTC + 3 h) twelve hours away: opening and closing at that minute
// keeps a player open whenever the test runs, and the schedule acts at no minute near it.
function farMinute() {
  const minute = Math.floor((Date.now() / 1000 + 10800 + 12 * 3600) / 60) % 1440;
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

// The operator's windows: the main window and the page windows it opens from its sidebar.
class Windows {
  constructor(session) {
    this.session = session;
    this.page = new Page(session);
    this.handles = new Map();
  }

  async start() {
    this.handles.set('main', await this.session.handle());
    await this.session.waitForBridge();
  }

  async toMain() {
    await this.session.switchTo(this.handles.get('main'));
    return this.page;
  }

  // Opens (or raises) a page window by a click in the main window and switches to it.
  async open(name, click) {
    const known = new Set(await this.session.handles());
    await this.toMain();
    await click(this.page);
    if (!this.handles.has(name)) {
      const handle = await until(async () => (await this.session.handles()).find((h) => !known.has(h)), { what: `the window ${name}` });
      this.handles.set(name, handle);
    }
    await this.session.switchTo(this.handles.get(name));
    await this.session.waitForBridge();
    return this.page;
  }

  async to(name) {
    await this.session.switchTo(this.handles.get(name));
    return this.page;
  }
}

const alertOf = (page, kind) => page.text(`[data-testid=${kind}-alert] .mantine-Alert-message`);

// The types of the page's fields whose value holds the text: a secret may sit in a masked field
// only (the page's text never holds a field's value).
const fieldsHolding = (page, text) =>
  page.session.execute('return [...document.querySelectorAll("input, textarea")].filter((e) => e.value.includes(arguments[0])).map((e) => e.type);', text);

// Saving the general settings on a device whose server cannot be reached: the settings are
// stored, and the screen says that the server was not told, and why.
const STORED_NOT_REPORTED = /^Ayarlar kaydedildi, ancak sunucuya bildirilemedi: \S/;
const waitForAlert = (page, kind, text) =>
  until(async () => (await alertOf(page, kind)) === text, { timeoutMs: 40000, what: `the ${kind} text ${text}` });

describe('first run through the screens alone', () => {
  let driver;
  let session;
  let windows;
  let home;

  before(async () => {
    assert.ok(existsSync(plugin), `no test sound device at ${plugin}`);
    driver = await Driver.start();
    home = prepareHome(driver.home);
    assert.equal(existsSync(home.documentPath), false);
    session = await driver.newSession();
    windows = new Windows(session);
    await windows.start();
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  it('scans the outputs and adds a player on an output and channel', async () => {
    const page = await windows.open('playerList', (p) => p.clickButton('Player List'));
    await page.waitForText('.page-title', 'Player Listesi');
    await page.clickButton('Ses Kartlarını Tara');
    await until(async () => (await page.valueOf('Ses kartı 1')) === '' && (await page.texts('[role=row]')).length > 2, {
      what: 'the lines of the scanned outputs',
    });
    assert.match(await page.text('[data-testid=output-count]'), /^Bulunan ses kartı: \d+ \/ \d+$/);
    await page.type('Player adı 1', 'Kafe Üst Kat');
    await page.pick('Ses kartı 1', ZONE_A_KEY);
    await page.pick('Channel mode 1', 'LR');
    await page.clickButton('Kaydet');
    await waitForAlert(page, 'success', 'Kayıt başarıyla yapıldı.');
    const [player] = readDocument(home.documentPath).players;
    assert.equal(player.id, `${ZONE_A_KEY}-0`);
    assert.equal(player.player_name, 'Kafe Üst Kat');
    assert.equal(player.is_played_active, 1);
    assert.ok(player.app_region_and_player_id > 100000, `player id ${player.app_region_and_player_id}`);
  });

  it('adds a music folder with its formula label through the folder dialog', async () => {
    const page = await windows.open('folders', (p) => p.clickButton('My Folders'));
    await page.waitForText('.page-title', 'Dizin Yönetimi');
    await chooseFolderInDialog(() => page.clickButton('Seç'), home.folders.A);
    await until(async () => (await page.valueOf('Dizin 1')) === home.folders.A, { what: 'the chosen folder' });
    await page.type('Formül 1', 'A');
    await page.clickButton('Kaydet');
    await waitForAlert(page, 'success', 'Kayıt başarılı');
    assert.deepEqual(readDocument(home.documentPath).directories, [{ formula: 'A', path: home.folders.A }]);
  });

  it("sets the player's formula and opening hours, and it plays its files", async () => {
    const main = await windows.toMain();
    await main.waitForText('[data-testid=header-title]', '[LR] Kafe Üst Kat');
    const page = await windows.open('playerSetting', (p) => p.clickButton('Ayarlar'));
    await page.waitForText('.page-title', 'Kafe Üst Kat');
    await page.click('[role=tab]:nth-child(4)');
    await page.pick('Player Modu', '0');
    await page.doubleClick('.formula-entry');
    assert.equal(await page.valueOf('Player Formülleri'), 'A');
    await page.click('[role=tab]:nth-child(1)');
    const minute = farMinute();
    await page.pick('Pazartesi Açılış', minute);
    await page.pick('Pazartesi Kapanış', minute);
    await page.clickButton('Pazartesiyi Tüm Günlere Uygula');
    assert.equal(await page.valueOf('Pazar Kapanış'), minute);
    await page.clickButton('Kaydet');
    await waitForAlert(page, 'success', 'Player ayarları kaydedildi.');

    const [player] = readDocument(home.documentPath).players;
    assert.equal(player.player_mode, 0);
    assert.equal(player.player_formules, 'A');
    assert.equal(player.sunday_open, minute);
    assert.equal(player.sunday_close, minute);

    // A new player is active: saving its settings starts it.
    const shown = await windows.toMain();
    await shown.waitForText('[data-testid=play-state]', 'Çalıyor');
    await until(() => captureSize(home.capture) > 48000 * 8, { what: 'sound on zoneA' });
    // Tones at half scale, played at a new player's volume of 50.
    const sound = await heard(home.capture);
    assert.ok(Math.abs(sound.peak - 0.25) < 0.03, `peak ${sound.peak}`);
    assert.equal(sound.tone, FOLDERS.A);
    assert.match(await shown.text('[data-testid=track-title]'), /^0\d - Şarkı A\d\.flac$/);
  });

  it("generates the device identity with the web view's crypto and stores it", async () => {
    const page = await windows.open('settings', (p) => p.clickButton('Settings'));
    await page.waitForText('.page-title', 'Genel Ayarlar');
    await page.type('Şube Adı', 'Kadıköy Şube');
    await page.type('Şube Bağlantı Kodu', 'KDK-01');
    await page.clickButton('Device UID Üret');
    await page.clickButton('Device Secret Üret');
    const uid = await until(async () => (await page.valueOf('Device UID')) || null, { what: 'a generated uid' });
    const secret = await until(async () => (await page.valueOf('Device Secret')) || null, { what: 'a generated secret' });
    assert.match(uid, /^[0-9a-f]{32}$/);
    assert.match(secret, /^[0-9a-f]{64}_[A-HJ-NP-Za-km-z2-9]{12}$/);
    assert.deepEqual(await fieldsHolding(page, secret), ['password']);
    await page.clickButton('Kaydet');
    // The device report goes to the build's fixed test origin, where no server listens while
    // this suite runs: the settings are stored, the report fails, and the screen says both.
    await until(async () => STORED_NOT_REPORTED.test((await alertOf(page, 'warning')) ?? ''), {
      timeoutMs: 40000,
      what: 'the warning of a save the server did not hear of',
    });
    assert.equal(await alertOf(page, 'error'), null);
    const stored = {
      branch_name: 'Kadıköy Şube',
      branch_connection_code: 'KDK-01',
      app_name: '',
      app_connection_code: '',
      device_uid: uid,
      device_secret: secret,
      restart_status: 0,
      restart_time: '',
    };
    assert.deepEqual(readDocument(home.documentPath).settings, stored);
    // Stored, so locked: the identity fields and their "Üret" are gone, and the next save
    // sends the stored identity.
    assert.equal(await page.valueOf('Device UID'), null);
    assert.equal(await page.valueOf('Device Secret'), null);
    assert.deepEqual(await fieldsHolding(page, secret), []);
    await page.type('Uygulama Adı', 'Kasa');
    await page.clickButton('Kaydet');
    await until(async () => STORED_NOT_REPORTED.test((await alertOf(page, 'warning')) ?? ''), {
      timeoutMs: 40000,
      what: 'the warning of the second save',
    });
    assert.deepEqual(readDocument(home.documentPath).settings, { ...stored, app_name: 'Kasa' });
  });
});

const DAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
const allDay = (minute) => Object.fromEntries(DAYS.flatMap((day) => [[`${day}_open`, minute], [`${day}_close`, minute]]));

// A stored player with rules, counters and a follow map; its rules stay switched off, so that
// nothing but the saves changes them.
function storedPlayer(zoneKey, name, fields) {
  return {
    id: `${zoneKey}-0`,
    player_name: name,
    channel_mode: 'LR',
    device_key: zoneKey,
    name: zoneKey.startsWith('zonea') ? 'zoneA' : 'zoneB',
    channels: 2,
    sample_rate: 48000,
    is_default: false,
    is_connected: true,
    player_mode: 0,
    volume_level: 80,
    advertisiment_active: false,
    advertisiment: [
      { id: 'adv-1', active: true, start_time: '09:00', end_time: '18:00', folder_path: '/reklam', every_song_count: 4, play_ad_count: 2, song_counter: 3, ad_counter: 11, follow_index: 5 },
    ],
    announcement_active: false,
    announcements: [
      { id: 'ann-1', active: true, announcement_type: 'repeat', play_mode: 'immediate', file_path: '/anons/kapanış.mp3', exact_time: '00:00:00', repeat_start_hour: 9, repeat_end_time: '21:30:00', fired_count: 7 },
    ],
    ...allDay(farMinute()),
    ...fields,
  };
}

const SECRET = '9b8f0c2d4e6a8b0c2d4e6f8a0b2c4d6e8f0a2b4c6d8e0f2a4b6c8d0e2f4a6b8c_Xk7Wz2Lm9PqR';

describe('a configured device', () => {
  let driver;
  let session;
  let windows;
  let home;

  before(async () => {
    assert.ok(existsSync(plugin), `no test sound device at ${plugin}`);
    driver = await Driver.start();
    home = prepareHome(driver.home);
    mkdirSync(path.dirname(home.documentPath), { recursive: true });
    writeFileSync(
      home.documentPath,
      JSON.stringify({
        audio_outputs: [],
        players: [
          storedPlayer(ZONE_A_KEY, 'Kafe Üst Kat', { is_played_active: 1, player_formules: 'A' }),
          storedPlayer(ZONE_B_KEY, 'Bahçe Işıkları', { is_played_active: 0, player_formules: 'A,B,A', player_formules_follow: { A: 2, B: 1 }, current_file: '' }),
        ],
        // C and D name no player's folder; the folder screen's test deletes C.
        directories: [
          { formula: 'A', path: home.folders.A },
          { formula: 'B', path: home.folders.B },
          { formula: 'C', path: home.folders.A },
          { formula: 'D', path: home.folders.B },
        ],
        black_lists: [
          { file_name: '03 - Eski Şarkı.mp3', file_path: path.join(home.folders.A, '03 - Eski Şarkı.mp3') },
          { file_name: '04 - Gürültü.flac', file_path: path.join(home.folders.B, '04 - Gürültü.flac') },
        ],
        settings: {
          branch_name: 'Kadıköy Şube',
          branch_connection_code: 'KDK-01',
          app_name: 'Kasa Önü',
          app_connection_code: 'APP-9',
          device_uid: '0123456789abcdef0123456789abcdef',
          device_secret: SECRET,
          // The test switches the daily restart on: its minute is far from now, as the program
          // reboots the machine at that minute.
          restart_status: 0,
          restart_time: farMinute(),
        },
      }),
    );
    session = await driver.newSession();
    windows = new Windows(session);
    await windows.start();
    const main = await windows.toMain();
    await main.waitForText('[data-testid=play-state]', 'Çalıyor');
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  it('saving the player list unchanged keeps every rule, counter and follow map', async () => {
    const before = readDocument(home.documentPath).players;
    const page = await windows.open('playerList', (p) => p.clickButton('Player List'));
    await until(async () => (await page.valueOf('Player adı 2')) === 'Bahçe Işıkları', { what: 'the stored players' });
    await page.clickButton('Kaydet');
    await waitForAlert(page, 'success', 'Kayıt başarıyla yapıldı.');
    const saved = readDocument(home.documentPath).players;
    assert.deepEqual(saved.map((player) => player.id), before.map((player) => player.id));
    const kept = ['advertisiment_active', 'advertisiment', 'announcement_active', 'announcements', 'player_formules', 'player_mode', 'volume_level', 'is_played_active', ...Object.keys(allDay(''))];
    for (const [index, player] of saved.entries()) {
      for (const key of kept) assert.deepEqual(player[key], before[index][key], `${player.player_name}: ${key}`);
    }
    // The zone that does not play keeps its follow indices exactly.
    assert.deepEqual(saved[1].player_formules_follow, { A: 2, B: 1 });
  });

  it("a player's settings saved on its screen change what it plays", async () => {
    assert.equal((await heard(home.capture)).tone, FOLDERS.A);
    const page = await windows.open('playerSetting', (p) => p.clickButton('Ayarlar'));
    await page.waitForText('.page-title', 'Kafe Üst Kat');
    await page.click('[role=tab]:nth-child(4)');
    await page.type('Player Formülleri', 'B');
    await page.clickButton('Kaydet');
    await waitForAlert(page, 'success', 'Player ayarları kaydedildi.');
    assert.equal(readDocument(home.documentPath).players[0].player_formules, 'B');
    await until(async () => (await heard(home.capture)).tone === FOLDERS.B, { timeoutMs: 15000, what: 'the tone of folder B' });
    assert.ok((await heard(home.capture)).peak > 0.3);
  });

  it('a black-list removal on its screen reaches the document', async () => {
    const page = await windows.open('blacklists', (p) => p.clickButton('Black List'));
    await until(async () => (await page.texts('.black-list-name')).length === 2, { what: 'the black list' });
    assert.deepEqual(await page.texts('.black-list-name'), ['03 - Eski Şarkı.mp3', '04 - Gürültü.flac']);
    await page.clickButton('Black Listten Çıkar');
    await page.waitForText('.mantine-Modal-title', 'Black Listten Çıkar');
    await page.clickButton('Evet');
    await page.waitForText('[data-testid=success-alert] .mantine-Alert-message', 'Dosya kara listeden çıkarıldı.');
    assert.deepEqual(await page.texts('.black-list-name'), ['04 - Gürültü.flac']);
    assert.deepEqual(readDocument(home.documentPath).black_lists.map((entry) => entry.file_name), ['04 - Gürültü.flac']);
  });

  it('the general settings keep a stored identity and never show the secret', async () => {
    const page = await windows.open('settings', (p) => p.clickButton('Settings'));
    await page.waitForText('.page-title', 'Genel Ayarlar');
    assert.equal(await page.valueOf('Uygulama Adı'), 'Kasa Önü');
    assert.deepEqual(await fieldsHolding(page, SECRET), []);
    assert.deepEqual(await fieldsHolding(page, '0123456789abcdef0123456789abcdef'), []);
    await page.type('Uygulama Adı', 'Kasa Arka');
    await page.pick('Cihaz Restart Durumu', '1');
    await page.clickButton('Kaydet');
    // No server listens at the build's test origin: the device report fails after the save.
    await until(async () => STORED_NOT_REPORTED.test((await alertOf(page, 'warning')) ?? ''), {
      timeoutMs: 60000,
      what: 'the warning of a save the server did not hear of',
    });
    assert.equal(await alertOf(page, 'error'), null);
    assert.equal(await alertOf(page, 'success'), null);
    const { settings } = readDocument(home.documentPath);
    assert.equal(settings.app_name, 'Kasa Arka');
    assert.equal(settings.restart_status, 1);
    assert.equal(settings.device_uid, '0123456789abcdef0123456789abcdef');
    assert.equal(settings.device_secret, SECRET);
  });

  it('a double click on a folder\'s "Sil" deletes that folder alone', async () => {
    const page = await windows.open('folders', (p) => p.clickButton('My Folders'));
    await until(async () => (await page.valueOf('Formül 4')) === 'D', { what: 'the stored folders' });
    // 150 ms apart: the first click's deletion has been drawn when the second comes, and the
    // next folder's "Sil" is under the pointer.
    await page.doubleClick('.directory-line:nth-child(3) .directory-path > button:nth-of-type(3)', 150);
    await page.waitForText('[data-testid=success-alert] .mantine-Alert-message', 'Dizin kaydı silindi.');
    // Commands of the main thread are served in their order: once this answers, every save
    // that the clicks sent has been served.
    const { value: stored } = await page.session.invoke('get_directories_config', {});
    assert.deepEqual(stored.map((folder) => folder.formula), ['A', 'B', 'D']);
    const formulas = await page.session.execute('return [...document.querySelectorAll(".directory-line")].map((line) => line.querySelector("input").value);');
    assert.deepEqual(formulas, ['A', 'B', 'D']);
  });
});
