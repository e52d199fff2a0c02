// What the main screen shows, derived from its state.

export const STREAM_MODE = 1;

// Minutes and two-digit seconds; no hour field, so long tracks read e.g. 62:05.
export function formatPlayTime(ms) {
  const total = typeof ms === 'number' && ms > 0 ? ms : 0;
  const seconds = Math.floor(total / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// The text after the last slash or backslash.
export function lastPathComponent(path) {
  const text = String(path);
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  return text.slice(cut + 1);
}

export const isStreamMode = (player) => Boolean(player) && player.player_mode === STREAM_MODE;

export function headerTitle(player) {
  return player ? `[${player.channel_mode}] ${player.player_name}` : '-';
}

export function modeLabel(player) {
  if (!player) return '-';
  return isStreamMode(player) ? 'Shoutcast' : 'Dizin';
}

export function trackTitle(player, progressFile) {
  if (!player) return '-';
  if (isStreamMode(player)) return player.shoutcast_name || 'Shoutcast yayını';
  const source = [progressFile, player.current_file, player.player_formules].find((text) => text) ?? 'Dizin formülü yok';
  return lastPathComponent(source);
}

export function outputLine(player) {
  return player ? `${player.name} - ${player.channel_mode}` : '-';
}

// Elapsed as shown (never past a known duration) and the bar's fill in percent.
export function progressView(elapsed, duration) {
  const shown = duration > 0 ? Math.min(elapsed, duration) : elapsed;
  const percent = duration > 0 ? Math.min((shown / duration) * 100, 100) : 0;
  return {
    elapsedText: formatPlayTime(shown),
    durationText: duration > 0 ? formatPlayTime(duration) : '--:--',
    percent,
  };
}

export function filterPlayers(players, search) {
  const needle = search.toLowerCase();
  return players.filter((player) => String(player.player_name ?? '').toLowerCase().includes(needle));
}

// Two-digit hours, minutes and seconds as the Turkish locale writes them: 24 hours, colons.
// Written out rather than asked of the engine's locale formatter: building that formatter loads
// the locale's date patterns and costs the first screen tens of milliseconds.
const twoDigits = (n) => String(n).padStart(2, '0');
export function clockText(date) {
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
}
