// The main screen on the program with real-time test sound devices: the players of the
// document, the controls, and changes made elsewhere arriving through the events.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, until } from './driver.mjs';
import { Page } from './page.mjs';
import { captureSize, lastSeconds, peak, toneFrequency } from './capture.mjs';
import { testPcmPlugin as plugin, testPlayer, writeTestDevices } from './test_home.mjs';

// Three tracks of steady tones, told apart by their pitch.
const TONES = [330, 550, 770];

function prepareHome(root) {
  const home = path.join(root, 'home');
  const captures = path.join(root, 'captures');
  const music = path.join(root, 'music', 'A');
  const data = path.join(root, 'data', 'com.velmar.player');
  for (const dir of [captures, music, data]) mkdirSync(dir, { recursive: true });
  writeTestDevices(home, captures, ['zoneA', 'zoneB']);
  TONES.forEach((frequency, index) => {
    execFileSync('sox', ['-q', '-n', '-r', '48000', '-c', '2', path.join(music, `0${index + 1} - Şarkı ${index + 1}.flac`), 'synth', '120', 'sine', String(frequency), 'vol', '0.5']);
  });
  writeFileSync(
    path.join(data, 'config_data.json'),
    JSON.stringify({
      audio_outputs: [],
      players: [
        testPlayer({ zone: 'zoneA', name: 'Kafe Üst Kat', active: 1, volume: 80 }),
        testPlayer({ zone: 'zoneB', name: 'Bahçe Işıkları', active: 0, volume: 35 }),
      ],
      directories: [{ formula: 'A', path: music }],
      black_lists: [],
    }),
  );
  return { zoneA: path.join(captures, 'zoneA.raw'), music };
}

// The tone of the track whose title is shown.
const toneOfTitle = (title) => {
  const match = /^0(\d) - Şarkı \d\.flac$/.exec(title);
  assert.ok(match, `title ${title}`);
  return TONES[Number(match[1]) - 1];
};

describe('main screen', () => {
  let driver;
  let session;
  let page;
  let capture;
  let music;
  let mainHandle;

  // What zoneA received over the last 0.2 s, once the device buffer has passed.
  const heard = async () => {
    await sleep(700);
    const samples = lastSeconds(capture, 0.2);
    return { peak: peak(samples), frequency: toneFrequency(samples) };
  };

  // The shown title's tone is what zoneA plays, as loud as the shown volume makes the tracks'
  // level of 0.5: silence or another track fails.
  const hearTheShownTitle = async () => {
    const title = await page.text('[data-testid=track-title]');
    const volume = Number((await page.text('[data-testid=volume]')).slice(1));
    assert.ok(volume > 0, `volume ${volume}`);
    const sound = await heard();
    assert.equal(await page.text('[data-testid=track-title]'), title, 'the track changed while listening');
    const level = (0.5 * volume) / 100;
    assert.ok(Math.abs(sound.peak - level) < level * 0.1, `peak ${sound.peak} at %${volume} while "${title}" is shown`);
    const tone = toneOfTitle(title);
    assert.ok(Math.abs(sound.frequency - tone) < tone * 0.02, `heard ${sound.frequency} Hz, "${title}" is ${tone} Hz`);
    return { title, ...sound };
  };

  before(async () => {
    assert.ok(existsSync(plugin), `no test sound device at ${plugin}`);
    driver = await Driver.start();
    ({ zoneA: capture, music } = prepareHome(driver.home));
    session = await driver.newSession();
    mainHandle = await session.handle();
    await session.waitForBridge();
    page = new Page(session);
  });

  after(async () => {
    await session?.delete();
    await driver?.stop();
  });

  it("lists the document's players and selects the first", async () => {
    await until(async () => (await page.texts('.player-entry')).length === 2, { what: 'the player list' });
    assert.deepEqual(await page.texts('.player-entry'), ['Kafe Üst Kat', 'Bahçe Işıkları']);
    await page.waitForText('[data-testid=header-title]', '[LR] Kafe Üst Kat');
    await page.waitForText('[data-testid=volume]', '%80');
  });

  it('plays the active player on its device once the screen has opened', async () => {
    await page.waitForText('[data-testid=play-state]', 'Çalıyor');
    await until(() => captureSize(capture) > 48000 * 8, { what: 'sound on zoneA' });
    await hearTheShownTitle();
  });

  it('pauses and plays again', async () => {
    await page.clickButton('Duraklat');
    await page.waitForText('[data-testid=play-state]', 'Bekliyor');
    assert.equal((await heard()).peak, 0);
    await page.clickButton('Çal');
    await page.waitForText('[data-testid=play-state]', 'Çalıyor');
    await hearTheShownTitle();
  });

  it('moves on to the next track', async () => {
    const before = await hearTheShownTitle();
    await page.clickButton('Değiştir');
    await until(async () => {
      const now = await page.text('[data-testid=track-title]');
      return now !== before.title && now !== '-' && /Şarkı/.test(now);
    }, { what: 'the next title' });
    const after = await hearTheShownTitle();
    assert.notEqual(toneOfTitle(after.title), toneOfTitle(before.title));
  });

  it('sets the volume when the slider is let go', async () => {
    const before = await hearTheShownTitle();
    await page.drag('.volume-slider .mantine-Slider-trackContainer', 0.8, 0.2);
    const shown = await until(async () => {
      const text = await page.text('[data-testid=volume]');
      return text !== '%80' ? Number(text.slice(1)) : null;
    }, { what: 'a new volume' });
    assert.ok(shown > 10 && shown < 35, `volume ${shown}`);
    const config = await session.invoke('get_audio_outputs', {});
    assert.equal(config.value.players[0].volume_level, shown);
    const after = await heard();
    assert.ok(Math.abs(after.peak / before.peak - shown / 80) < 0.05, `peak ${before.peak} -> ${after.peak} at %${shown}`);
  });

  it('puts the playing track on the black list and goes on to the next file', async () => {
    const before = await hearTheShownTitle();
    const { title } = before;
    await page.clickButton("Black List'e At");
    // The confirmation grows in: a click before it stands still may land beside its button.
    await until(
      () =>
        session.execute(`
          const button = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Evet');
          const box = button?.closest('.mantine-Modal-content');
          if (!box) return false;
          const style = getComputedStyle(box);
          return style.opacity === '1' && ['none', 'matrix(1, 0, 0, 1, 0, 0)'].includes(style.transform);`),
      { what: 'the confirmation' },
    );
    await page.clickButton('Evet');
    await until(async () => !(await page.texts('button')).some((text) => text.trim() === 'Evet'), {
      what: 'the confirmation to close',
    });
    await until(async () => {
      const now = await page.text('[data-testid=track-title]');
      return now !== title && now !== '-' && /Şarkı/.test(now);
    }, { what: 'the next title' });
    const listed = await session.invoke('get_black_lists', {});
    assert.deepEqual(listed, { ok: true, value: [{ file_name: title, file_path: path.join(music, title) }] });
    const after = await hearTheShownTitle();
    assert.notEqual(toneOfTitle(after.title), toneOfTitle(before.title));
  });

  it("shows a change made by another window's command without an operator action", async () => {
    await page.clickButton('Player List');
    const other = await until(async () => (await session.handles()).find((handle) => handle !== mainHandle), { what: 'a page window' });
    await session.switchTo(other);
    await session.waitForBridge();
    const config = await session.invoke('get_audio_outputs', {});
    const id = config.value.players[0].app_region_and_player_id;
    assert.deepEqual(await session.invoke('set_player_volume', { appRegionAndPlayerId: id, volumeLevel: 55 }), { ok: true, value: null });
    assert.deepEqual(await session.invoke('pause_player', { appRegionAndPlayerId: id }), { ok: true, value: null });
    await session.switchTo(mainHandle);
    await page.waitForText('[data-testid=volume]', '%55');
    await page.waitForText('[data-testid=play-state]', 'Bekliyor');
    assert.equal((await heard()).peak, 0);
  });
});
