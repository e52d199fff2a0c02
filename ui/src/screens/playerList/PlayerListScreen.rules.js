import { DAY_KEYS, DEFAULT_SETTINGS, RowCheckError } from '../shared/appSettings.js';

const asList = (value) => (Array.isArray(value) ? value : []);

// An answer of the player list commands, with every list a list and the settings present.
export function normalizeConfig(answer) {
  const config = answer && typeof answer === 'object' ? answer : {};
  return {
    ...config,
    audio_outputs: asList(config.audio_outputs),
    players: asList(config.players),
    directories: asList(config.directories),
    settings: config.settings ?? { ...DEFAULT_SETTINGS },
  };
}

export function channelModeOptions(output) {
  if (!output) return [];
  return Number(output.channels) >= 2 ? ['L', 'R', 'LR'] : ['LR'];
}

export const findOutput = (outputs, deviceKey) => outputs.find((output) => output.device_key === deviceKey);

export const connectedCount = (outputs) => outputs.filter((output) => output.is_connected === true).length;

export const blankRow = (index, now) => ({
  id: `empty-${index}-${now}`,
  app_region_and_player_id: 0,
  player_name: '',
  device_key: '',
  channel_mode: '',
});

// One row per stored player, then blank rows up to two per output.
export function buildPlayerRows(config, now = Date.now()) {
  const rows = config.players.map((player, index) => ({
    id: player.id ? player.id : `saved-${index}`,
    app_region_and_player_id: player.app_region_and_player_id ?? 0,
    player_name: player.player_name ?? '',
    device_key: player.device_key ?? '',
    channel_mode: player.channel_mode ?? '',
  }));
  const wanted = config.audio_outputs.length * 2;
  for (let index = 0; rows.length < wanted; index += 1) rows.push(blankRow(index, now));
  return rows;
}

// A changed output keeps the channel mode only when the new output offers it.
export function editRow(row, field, value, outputs) {
  const next = { ...row, [field]: value };
  if (field === 'device_key' && !channelModeOptions(findOutput(outputs, value)).includes(next.channel_mode)) {
    next.channel_mode = '';
  }
  return next;
}

export const canDeleteRow = (row) => Boolean(row.device_key) && row.app_region_and_player_id !== 0;

const findStoredPlayer = (storedPlayers, row) =>
  storedPlayers.find(
    (player) =>
      player.id === row.id ||
      (row.app_region_and_player_id > 0 && player.app_region_and_player_id === row.app_region_and_player_id),
  );

const number = (value) => Number(value ?? 0) || 0;

// The players to save, one per filled row, each with every setting of its stored player as read.
// The back end takes from a row that names a stored player only the list's own fields and keeps
// the rest as stored at the save; a new row is stored as sent, with the defaults below. Throws
// the row's message when a row is half filled or its output is gone.
export function buildSavedPlayers(rows, outputs, storedPlayers) {
  const players = [];
  rows.forEach((row, index) => {
    const rowNumber = index + 1;
    const filled = [row.player_name.trim() !== '', row.device_key.trim() !== '', row.channel_mode !== ''];
    if (!filled.some(Boolean)) return;
    if (!filled.every(Boolean)) {
      throw new RowCheckError(`Satır ${rowNumber}: Player adı, ses kartı ve channel mode zorunludur.`);
    }
    const output = findOutput(outputs, row.device_key);
    if (!output) throw new RowCheckError(`Satır ${rowNumber}: Seçilen ses kartı bulunamadı.`);
    const stored = findStoredPlayer(storedPlayers, row) ?? {};
    const outputId = number(output.id);
    players.push({
      id: row.id,
      app_region_and_player_id:
        stored.app_region_and_player_id > 0 ? stored.app_region_and_player_id : row.app_region_and_player_id,
      region_name: stored.region_name ?? '',
      player_name: row.player_name.trim(),
      channel_mode: row.channel_mode,
      output_channel_mode: row.channel_mode,
      audio_device_channel_id: outputId,
      output_audio_device_channel_id: outputId,
      input_source_audio_device_channel_id: stored.input_source_audio_device_channel_id ?? 0,
      input_source_channel_mode: stored.input_source_channel_mode ?? '',
      device_key: output.device_key,
      name: output.name ?? '',
      channels: number(output.channels),
      sample_rate: number(output.sample_rate),
      is_default: Boolean(output.is_default),
      is_connected: Boolean(output.is_connected),
      player_formules: stored.player_formules ?? '',
      player_formules_follow: stored.player_formules_follow ?? {},
      is_playing: stored.is_playing ?? 0,
      is_played_active: stored.is_played_active ?? 1,
      volume_level: stored.volume_level ?? 50,
      shoutcast_name: stored.shoutcast_name ?? '',
      shoutcast_link: stored.shoutcast_link ?? '',
      player_mode: stored.player_mode ?? 0,
      current_file: stored.current_file ?? '',
      advertisiment_active: stored.advertisiment_active ?? false,
      advertisiment: stored.advertisiment ?? [],
      announcement_active: stored.announcement_active ?? false,
      announcements: stored.announcements ?? [],
      ...Object.fromEntries(DAY_KEYS.map((key) => [key, stored[key] ?? '00:00'])),
    });
  });
  return players;
}
