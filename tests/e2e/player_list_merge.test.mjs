// The player list window left open while the document changes behind its back: a player's
// settings saved in its own window, volumes and a shutdown sent as commands, tracks played. A
// name change saved from the list window afterwards keeps every one of those.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Driver, until } from './driver.mjs';
import { Page } from './page.mjs';
import { testPcmPlugin as plugin, testPlayer, weekSchedule, writeTestDevices } from './test_home.mjs';

const readDocument = (file) => JSON.parse(readFileSync(file, 'utf8'));

// Short tracks, so that a player gets through several of them within seconds.
function writeFolders(music) {
  const folders = {};
  for (const [formula, frequency] of [['A', 330], ['B', 550]]) {
    folders[formula] = path.join(music, `Folder ${formula}`);
    mkdirSync(folders[formula], { recursive: true });
    for (let n = 1; n <= 6; n += 1) {
      execFileSync('sox', ['-q', '-n', '-r', '48000', '-c', '2', path.join(folders[formula], `0${n} - Şarkı ${formula}${n}.flac`), 'synth', '1', 'sine', String(frequency), 'vol', '0.5']);
    }
  }
  return folders;
}

// A minute of the local day (UTC + 3 h) `hours` away from now: no schedule acts near it.
function minuteAway(hours) {
  const minute = Math.floor((Date.now() / 1000 + 10800 + hours * 3600) / 60) % 1440;
  return `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
}

// The fields the list screen edits; every other field of a stored player is not the list's.
const LIST_FIELDS = new Set([
  'id', 'player_name', 'channel_mode', 'output_channel_mode', 'device_key', 'name', 'channels', 'sample_rate', 'is_default',
  'is_connected', 'app_region_and_player_id', 'audio_device_channel_id', 'output_audio_device_channel_id',
]);
const notTheLists = (player) => Object.fromEntries(Object.entries(player).filter(([key]) => !LIST_FIELDS.has(key)));

describe('a player list window left open', () => {
  let driver;
  let session;
  let page;
  let documentPath;
  const windows = new Map();

  // Opens a page window by a click in the main window and switches to it.
  async function open(name, button) {
    const known = new Set(await session.handles());
    await session.switchTo(windows.get('main'));
    await page.clickButton(button);
    const handle = await until(async () => (await session.handles()).find((h) => !known.has(h)), { what: `the window ${name}` });
    windows.set(name, handle);
    await session.switchTo(handle);
    await session.waitForBridge();
  }

  async function command(name, args) {
    const answer = await session.invoke(name, args);
    assert.ok(answer.ok, `${name}: ${answer.error}`);
    return answer.value;
  }

  const alertText = (kind) => page.text(`[data-testid=${kind}-alert] .mantine-Alert-message`);
  const waitForSuccess = (text) =>
    until(async () => (await alertText('success')) === text, { timeoutMs: 40000, what: `the success text ${text}` });

  before(async () => {
    assert.ok(existsSync(plugin), `no test sound device at ${plugin}`);
    driver = await Driver.start();
    const home = path.join(driver.home, 'home');
    writeTestDevices(home, path.join(driver.home, 'captures'), ['zoneA', 'zoneB']);
    mkdirSync(path.join(driver.home, 'captures'), { recursive: true });
    const folders = writeFolders(path.join(driver.home, 'Music'));
    documentPath = path.join(driver.home, 'data', 'com.velmar.player', 'config_data.json');
    mkdirSync(path.dirname(documentPath), { recursive: true });
    const schedule = weekSchedule(minuteAway(12), minuteAway(12));
    writeFileSync(
      documentPath,
      JSON.stringify({
        players: [
          testPlayer({ zone: 'zoneA', name: 'Kafe Üst Kat', formulas: 'A', volume: 80, schedule }),
          testPlayer({ zone: 'zoneB', name: 'Bahçe', active: 0, formulas: 'B', volume: 80, schedule }),
        ],
        directories: [
          { formula: 'A', path: folders.A },
          { formula: 'B', path: folders.B },
        ],
      }),
    );
    session = await driver.newSession();
    page = new Page(session);
    windows.set('main', await session.handle());
    await session.waitForBridge();
    await page.waitForText('[data-testid=play-state]', 'Çalıyor');
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  it('keeps settings, rules, volumes, state flags and follow positions when it saves a name', async () => {
    await open('playerList', 'Player List');
    await until(async () => (await page.valueOf('Player adı 2')) === 'Bahçe', { what: 'the stored players' });
    const opened = readDocument(documentPath).players;

    // The first player's settings window saves a formula over both folders, an announcement rule
    // (announcements stay switched off) and another Monday.
    await open('playerSetting', 'Ayarlar');
    await page.waitForText('.page-title', 'Kafe Üst Kat');
    await page.click('[role=tab]:nth-child(4)');
    await page.type('Player Formülleri', 'A,B');
    await page.click('[role=tab]:nth-child(3)');
    await page.clickButton('Anons Alanı Ekle');
    await page.click('[role=tab]:nth-child(1)');
    const monday = minuteAway(11);
    await page.pick('Pazartesi Açılış', monday);
    await page.clickButton('Kaydet');
    await waitForSuccess('Player ayarları kaydedildi.');

    // Volumes as the server or the main screen would set them, then tracks of both folders.
    const [first, second] = opened.map((player) => player.app_region_and_player_id);
    await command('set_player_volume', { appRegionAndPlayerId: first, volumeLevel: 35 });
    await command('set_player_volume', { appRegionAndPlayerId: second, volumeLevel: 20 });
    await until(
      () => {
        const follow = readDocument(documentPath).players[0].player_formules_follow;
        return follow.A >= 3 && follow.B >= 2;
      },
      { timeoutMs: 60000, what: 'tracks of both folders on the first player' },
    );
    // Shut down, the player writes nothing more: what stands now is what the save must keep.
    await command('shutdown_player', { appRegionAndPlayerId: first });
    await until(() => readDocument(documentPath).players[0].is_playing === 0, { what: 'the first player to stop' });
    const behind = readDocument(documentPath).players;
    assert.equal(behind[0].is_played_active, 0);

    // The list window, as it was left, saves a new name for the second player.
    await session.switchTo(windows.get('playerList'));
    await page.type('Player adı 2', 'Bahçe Işıkları');
    await page.clickButton('Kaydet');
    await waitForSuccess('Kayıt başarıyla yapıldı.');

    const saved = readDocument(documentPath).players;
    assert.deepEqual(saved.map((player) => player.player_name), ['Kafe Üst Kat', 'Bahçe Işıkları']);
    assert.deepEqual(saved.map((player) => player.id), opened.map((player) => player.id));
    for (const [index, player] of saved.entries()) {
      assert.deepEqual(notTheLists(player), notTheLists(behind[index]), player.player_name);
    }
    // Spelled out: none of it is what the window read when it opened.
    assert.equal(saved[0].player_formules, 'A,B');
    assert.equal(saved[0].announcements.length, 1);
    assert.equal(saved[0].monday_open, monday);
    assert.equal(saved[0].volume_level, 35);
    assert.equal(saved[0].is_played_active, 0);
    assert.ok(saved[0].player_formules_follow.A >= 3, JSON.stringify(saved[0].player_formules_follow));
    assert.equal(saved[1].volume_level, 20);
  });
});
