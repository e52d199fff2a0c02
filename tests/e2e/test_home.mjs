// What the end-to-end suites put into a program's home: its environment, the real-time test sound
// devices and the player records of a settings document.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// The real-time device comes with the test build, beside the program.
export const testPcmPlugin =
  process.env.VELMAR_TEST_PCM_PLUGIN ??
  path.resolve(path.dirname(process.env.VELMAR_PLAYER_BINARY ?? '.'), '../../tests/audio/libasound_module_pcm_velmar_test.so');

// ALSA's configuration for the tests (the C++ suites' test homes use it too): the system's
// alsa.conf and HOME/.asoundrc, without the machine's plugin folders, so that the program's output
// scan sees the same devices on every machine and starts no sound server.
export const testAlsaConfig = fileURLToPath(new URL('../support/test_alsa.conf', import.meta.url));

// The environment of a program whose data, configuration and cache folders lie under ROOT; its
// home is HOME (ROOT unless given), and EXTRA adds or replaces variables.
export function programEnvironment(root, { home = root, ...extra } = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    ALSA_CONFIG_PATH: testAlsaConfig,
    ...extra,
  };
}

// Writes HOME/.asoundrc with one real-time stereo 48000 Hz device per zone, each capturing into
// CAPTURES/<zone>.raw; the first zone is the default device.
export function writeTestDevices(home, captures, zones) {
  const devices = zones.map(
    (zone) =>
      `pcm.${zone} { type velmar_test capture "${captures}/${zone}.raw" format "FLOAT_LE" rate 48000 channels 2 hint { show on description "${zone}" } }`,
  );
  writeFileSync(
    path.join(home, '.asoundrc'),
    [`pcm_type.velmar_test { lib "${testPcmPlugin}" }`, ...devices, `pcm.!default { type plug slave.pcm "${zones[0]}" }`, ''].join('\n'),
  );
}

// The same opening and closing time on every day. With both at 00:00 there is no schedule: the
// real schedule watcher runs, and no opening or closing minute can fall into a run.
export function weekSchedule(open, close) {
  const days = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
  return Object.fromEntries(days.flatMap((day) => [[`${day}_open`, open], [`${day}_close`, close]]));
}

// A folder player of ZONE (a device of writeTestDevices) as the settings document stores it.
export function testPlayer({ zone, name, active = 1, volume = 100, formulas = 'A', schedule = weekSchedule('00:00', '00:00') }) {
  const key = `${zone.toLowerCase()}__2ch__48000hz`;
  return {
    id: `${key}-0`,
    player_name: name,
    channel_mode: 'LR',
    device_key: key,
    name: zone,
    channels: 2,
    sample_rate: 48000,
    is_default: false,
    is_connected: true,
    player_formules: formulas,
    player_mode: 0,
    is_played_active: active,
    volume_level: volume,
    ...schedule,
  };
}
