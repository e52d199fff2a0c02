import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { AppRoot } from '../frame/App.jsx';
import { installFakeBridge, removeFakeBridge } from '../testing/fakeBridge.js';

// Counts the renders of a part of the screen that the seconds do not change.
const renders = vi.hoisted(() => ({ sidebar: 0 }));
vi.mock('../frame/Sidebar.jsx', async (importOriginal) => {
  const actual = await importOriginal();
  return {
    ...actual,
    Sidebar: (props) => {
      renders.sidebar += 1;
      return actual.Sidebar(props);
    },
  };
});

const zoneA = {
  id: 'zone-a__2ch__48000hz-1',
  player_name: 'Kafe Üst Kat',
  channel_mode: 'L',
  name: 'Zone A',
  app_region_and_player_id: 842111,
  is_played_active: 1,
  player_mode: 0,
  volume_level: 70,
  current_file: '/müzik/A/eski.mp3',
  player_formules: 'A,B',
  shoutcast_name: '',
};
const zoneB = {
  id: 'zone-b__2ch__44100hz-2',
  player_name: 'Bahçe Işıkları',
  channel_mode: 'R',
  name: 'Zone B',
  app_region_and_player_id: 513372,
  is_played_active: 0,
  player_mode: 1,
  volume_level: 30,
  current_file: '',
  player_formules: '',
  shoutcast_name: 'Radyo Ege',
};

const idle = { elapsed_ms: 0, duration_ms: 0, current_file: '', is_playing: false };

let fake;
let errors;

// Lets pending answers and the timers due within `ms` run. React renders only when an act
// scope ends, so time moves in small steps, as a browser renders between its tasks.
const STEP_MS = 10;
async function advance(ms = 0) {
  let left = ms;
  do {
    const step = Math.min(left, STEP_MS);
    await act(() => vi.advanceTimersByTimeAsync(step));
    left -= step;
  } while (left > 0);
}

async function openMain(handlers = {}) {
  fake = installFakeBridge({
    get_audio_outputs: () => ({ players: [zoneA, zoneB] }),
    get_player_progress: () => idle,
    ...handlers,
  });
  render(<AppRoot router={MemoryRouter} routerProps={{ initialEntries: ['/'] }} />);
  await advance();
  return fake;
}

const text = (testId) => screen.getByTestId(testId).textContent;
const button = (name) => screen.getByRole('button', { name });

beforeEach(() => {
  vi.useFakeTimers();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('opening the main screen', () => {
  it('starts the players, then lists them and selects the first', async () => {
    await openMain();
    expect(fake.commands().slice(0, 3)).toEqual(['start_all_active_players', 'get_audio_outputs', 'get_player_progress']);
    expect(fake.argsOf('get_player_progress')[0]).toEqual({ appRegionAndPlayerId: 842111 });
    const names = screen.getAllByRole('listitem').map((item) => item.textContent);
    expect(names).toEqual(['Kafe Üst Kat', 'Bahçe Işıkları']);
    expect(text('header-title')).toBe('[L] Kafe Üst Kat');
    expect(text('volume')).toBe('%70');
    expect(text('mode')).toBe('Dizin');
    expect(text('track-title')).toBe('eski.mp3');
    expect(text('output-line')).toBe('Zone A - L');
    expect(fake.listenerCount('players-config-updated')).toBe(1);
    expect(fake.listenerCount('player-runtime-changed')).toBe(1);
  });

  it('loads no list when starting the players fails', async () => {
    await openMain({
      start_all_active_players: () => {
        throw 'Ayar dosyası yolu bulunamadı';
      },
    });
    await advance(6000);
    expect(fake.commands()).toEqual(['start_all_active_players']);
    expect(errors).toHaveBeenCalledWith('start_all_active_players error:', 'Ayar dosyası yolu bulunamadı');
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
    expect(text('header-title')).toBe('-');
    expect(text('track-title')).toBe('-');
    expect(text('volume')).toBe('%50');
    for (const name of ['Çal', 'Değiştir', 'Ayarlar', 'Restart']) expect(button(name).disabled).toBe(true);
    // An event still brings the list.
    fake.emit('players-config-updated');
    await advance();
    expect(screen.getAllByRole('listitem')).toHaveLength(2);
  });

  it('empties the list and the selection when the list cannot be read', async () => {
    await openMain({
      get_audio_outputs: () => {
        throw 'okunamadı';
      },
    });
    expect(errors).toHaveBeenCalledWith('get_audio_outputs players error:', 'okunamadı');
    expect(text('header-title')).toBe('-');
    expect(fake.count('get_player_progress')).toBe(0);
  });

  it('ends its subscriptions and timers when it closes', async () => {
    await openMain({ get_player_progress: () => ({ elapsed_ms: 1000, duration_ms: 60000, current_file: '/a.mp3', is_playing: true }) });
    cleanup();
    const before = fake.calls.length;
    await advance(20000);
    expect(fake.calls.length).toBe(before);
    expect(fake.listenerCount('players-config-updated')).toBe(0);
    expect(fake.listenerCount('player-runtime-changed')).toBe(0);
  });
});

describe('progress of the selected player', () => {
  it('polls eleven times over the first five seconds of a selection, then stops while idle', async () => {
    await openMain();
    expect(fake.count('get_player_progress')).toBe(1);
    await advance(5000);
    expect(fake.count('get_player_progress')).toBe(11);
    await advance(30000);
    expect(fake.count('get_player_progress')).toBe(11);
  });

  it('counts the seconds and asks again 500 ms after the count reaches the length', async () => {
    // The device's side: a.mp3 plays 8 s from time 0, then b.mp3 starts.
    const start = Date.now();
    const progress = () => {
      const at = Date.now() - start;
      return at < 8000
        ? { elapsed_ms: at, duration_ms: 8000, current_file: '/m/a.mp3', is_playing: true }
        : { elapsed_ms: at - 8000, duration_ms: 9000, current_file: '/m/b.mp3', is_playing: true };
    };
    await openMain({ get_player_progress: progress });
    await advance(5000);
    const polls = fake.count('get_player_progress');
    expect(polls).toBe(11);
    await advance(2000);
    expect(text('elapsed')).toBe('0:07');
    await advance(1000);
    expect(text('elapsed')).toBe('0:08');
    expect(text('duration')).toBe('0:08');
    await advance(400);
    expect(text('track-title')).toBe('a.mp3');
    expect(fake.count('get_player_progress')).toBe(polls);
    await advance(200);
    expect(fake.count('get_player_progress')).toBe(polls + 1);
    expect(text('track-title')).toBe('b.mp3');
    expect(text('duration')).toBe('0:09');
  });

  it('polls every three seconds once the count has stopped at the length', async () => {
    const stuck = { elapsed_ms: 8000, duration_ms: 8000, current_file: '/m/a.mp3', is_playing: true };
    await openMain({ get_player_progress: () => stuck });
    // The first five seconds: the initial poll, the end-of-track refresh at 0.5 s, the poll at 3 s.
    await advance(5000);
    expect(fake.count('get_player_progress')).toBe(13);
    await advance(10000);
    expect(fake.count('get_player_progress')).toBe(13 + 4);
    expect(text('elapsed')).toBe('0:08');
  });

  it('moves the clock, the count and the bar each second without rendering the rest of the screen', async () => {
    await openMain({ get_player_progress: () => ({ elapsed_ms: 1000, duration_ms: 60000, current_file: '/m/a.mp3', is_playing: true }) });
    await advance(6000);
    // The bar's fill is scaled, never resized.
    const fill = () => {
      const style = screen.getByRole('progressbar').firstChild.style;
      expect(style.width).toBe('');
      return Number(/^scaleX\(([^)]+)\)$/.exec(style.transform)[1]);
    };
    const before = { sidebar: renders.sidebar, clock: text('clock') };
    expect(text('elapsed')).toBe('0:02');
    expect(fill()).toBeCloseTo(2 / 60, 9);
    await advance(3000);
    expect(text('elapsed')).toBe('0:05');
    expect(fill()).toBeCloseTo(5 / 60, 9);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('8');
    expect(text('clock')).not.toBe(before.clock);
    expect(renders.sidebar).toBe(before.sidebar);
  });

  it('changes the clock in the same render as the count', async () => {
    let answer = idle;
    await openMain({ get_player_progress: () => answer });
    // The clock started at the screen's opening; the count starts 550 ms into a second.
    await advance(250);
    answer = { elapsed_ms: 1000, duration_ms: 60000, current_file: '/m/a.mp3', is_playing: true };
    fake.emit('player-runtime-changed', {});
    await advance(6000);
    const shown = () => ({ clock: text('clock'), elapsed: text('elapsed') });
    let last = shown();
    let clockChanges = 0;
    for (let ms = 0; ms < 3000; ms += 10) {
      await advance(10);
      const now = shown();
      if (now.clock !== last.clock) {
        clockChanges += 1;
        expect(now.elapsed).not.toBe(last.elapsed);
      }
      last = now;
    }
    expect(clockChanges).toBe(3);
  });

  it('neither counts nor fills the bar without a length', async () => {
    await openMain({ get_player_progress: () => ({ elapsed_ms: 42000, duration_ms: 0, current_file: '/m/c.mp3', is_playing: true }) });
    await advance(8000);
    expect(text('elapsed')).toBe('0:42');
    expect(text('duration')).toBe('--:--');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('0');
    expect(text('play-state')).toBe('Çalıyor');
  });
});

describe('events and keys', () => {
  it('reloads the list on players-config-updated', async () => {
    await openMain();
    const loads = fake.count('get_audio_outputs');
    fake.emit('players-config-updated');
    await advance();
    expect(fake.count('get_audio_outputs')).toBe(loads + 1);
  });

  it('reloads the list and restarts the progress display on player-runtime-changed', async () => {
    let playing = true;
    await openMain({
      get_player_progress: () => ({ elapsed_ms: 3000, duration_ms: 60000, current_file: '/m/a.mp3', is_playing: playing }),
    });
    await advance(6000);
    const polls = fake.count('get_player_progress');
    playing = false;
    fake.emit('player-runtime-changed', 'zone-b__2ch__44100hz-2');
    await advance();
    expect(fake.count('get_audio_outputs')).toBe(2);
    // The reloaded record restarts the initial poll: one at once, then every 500 ms...
    expect(fake.count('get_player_progress')).toBe(polls + 1);
    await advance(300);
    // ...plus the event's own request 300 ms later.
    expect(fake.count('get_player_progress')).toBe(polls + 2);
    expect(text('play-state')).toBe('Bekliyor');
  });

  it.each([
    ['F5', { key: 'F5' }],
    ['Ctrl+5', { key: '5', ctrlKey: true }],
    ['Meta+5', { key: '5', metaKey: true }],
  ])('%s reloads the list instead of the page', async (_, keys) => {
    await openMain();
    const loads = fake.count('get_audio_outputs');
    const notPrevented = fireEvent.keyDown(window, keys);
    await advance();
    expect(notPrevented).toBe(false);
    expect(fake.count('get_audio_outputs')).toBe(loads + 1);
  });

  it('leaves other keys alone', async () => {
    await openMain();
    expect(fireEvent.keyDown(window, { key: '5' })).toBe(true);
    expect(fireEvent.keyDown(window, { key: 'F4' })).toBe(true);
    await advance();
    expect(fake.count('get_audio_outputs')).toBe(1);
  });
});

describe('selection and search', () => {
  it('selects on click and shows a stream player without progress, next or black list', async () => {
    await openMain();
    fireEvent.click(screen.getByText('Bahçe Işıkları'));
    await advance();
    expect(text('header-title')).toBe('[R] Bahçe Işıkları');
    expect(text('mode')).toBe('Shoutcast');
    expect(text('track-title')).toBe('Radyo Ege');
    expect(text('volume')).toBe('%30');
    expect(screen.queryByRole('button', { name: 'Değiştir' })).toBeNull();
    expect(screen.queryByRole('button', { name: "Black List'e At" })).toBeNull();
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(fake.argsOf('get_player_progress').at(-1)).toEqual({ appRegionAndPlayerId: 513372 });
  });

  it('filters by name, ignoring case', async () => {
    await openMain();
    fireEvent.change(screen.getByPlaceholderText('Player arayın...'), { target: { value: 'KAFE' } });
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Kafe Üst Kat']);
  });

  it('cannot select a player whose id is empty', async () => {
    const unnamed = { ...zoneA, id: '', player_name: 'Bağlanmamış' };
    await openMain({ get_audio_outputs: () => ({ players: [unnamed, zoneB] }) });
    expect(text('header-title')).toBe('-');
    fireEvent.click(screen.getByText('Bahçe Işıkları'));
    await advance();
    fireEvent.click(screen.getByText('Bağlanmamış'));
    await advance();
    expect(text('header-title')).toBe('-');
    expect(button('Çal').disabled).toBe(true);
  });
});

describe('controls', () => {
  it.each([
    ['an inactive player is activated', { is_played_active: 0 }, '/m/a.mp3', 'activate_player'],
    ['an active player without a track is activated', { is_played_active: 1 }, '', 'activate_player'],
    ['an active player with a track is resumed', { is_played_active: 1 }, '/m/a.mp3', 'resume_player'],
  ])('play: %s', async (_, record, file, command) => {
    await openMain({
      get_audio_outputs: () => ({ players: [{ ...zoneA, ...record }] }),
      get_player_progress: () => ({ ...idle, current_file: file }),
    });
    await advance(6000);
    fireEvent.click(button('Çal'));
    await advance();
    const after = fake.commands().slice(fake.commands().lastIndexOf(command));
    expect(after.slice(0, 2)).toEqual([command, 'get_audio_outputs']);
    expect(fake.argsOf(command)).toEqual([{ appRegionAndPlayerId: 842111 }]);
  });

  it('play: falls back to activating the player when pausing fails', async () => {
    await openMain({
      get_player_progress: () => ({ elapsed_ms: 1000, duration_ms: 60000, current_file: '/m/a.mp3', is_playing: true }),
      pause_player: () => {
        throw 'Player çalışmıyor';
      },
    });
    await advance(6000);
    fireEvent.click(button('Duraklat'));
    await advance();
    const tail = fake.commands().slice(fake.commands().indexOf('pause_player'));
    expect(tail.slice(0, 3)).toEqual(['pause_player', 'activate_player', 'get_audio_outputs']);
    expect(errors).toHaveBeenCalledWith('toggle play/pause error:', 'Player çalışmıyor');
  });

  it('play: logs a failing fall-back', async () => {
    await openMain({
      resume_player: () => {
        throw 'r';
      },
      activate_player: () => {
        throw 'a';
      },
      get_player_progress: () => ({ ...idle, current_file: '/m/a.mp3' }),
    });
    await advance(6000);
    fireEvent.click(button('Çal'));
    await advance();
    expect(errors).toHaveBeenCalledWith('toggle play/pause error:', 'r');
    expect(errors).toHaveBeenCalledWith('activate fallback error:', 'a');
    expect(text('play-state')).toBe('Bekliyor');
  });

  it('next and restart call their command, reload and ask for progress 500 ms later', async () => {
    await openMain();
    await advance(6000);
    for (const [label, command] of [
      ['Değiştir', 'next_player_track'],
      ['Restart', 'restart_player'],
    ]) {
      fireEvent.click(button(label));
      await advance();
      const tail = fake.commands().slice(fake.commands().lastIndexOf(command));
      expect(tail.slice(0, 2)).toEqual([command, 'get_audio_outputs']);
      const polls = fake.count('get_player_progress');
      await advance(6000);
      // The reload restarts the initial poll; the action adds one request of its own.
      expect(fake.count('get_player_progress')).toBe(polls + 11);
    }
  });

  it('restart reads Başlıyor... while it runs', async () => {
    let finish;
    await openMain({ restart_player: () => new Promise((resolve) => (finish = resolve)) });
    fireEvent.click(button('Restart'));
    await advance();
    expect(button('Başlıyor...').disabled).toBe(true);
    finish(null);
    await advance();
    expect(button('Restart').disabled).toBe(false);
  });

  it('the volume slider shows its value while dragged and commits it on release', async () => {
    await openMain();
    const track = document.querySelector('.volume-slider .mantine-Slider-trackContainer');
    track.getBoundingClientRect = () => ({ left: 0, top: 0, right: 200, bottom: 20, width: 200, height: 20, x: 0, y: 0 });
    fireEvent.mouseDown(track, { clientX: 50, clientY: 10 });
    await advance(20);
    fireEvent.mouseMove(document, { clientX: 90, clientY: 10 });
    await advance(20);
    expect(text('volume')).toBe('%45');
    expect(fake.count('set_player_volume')).toBe(0);
    fireEvent.mouseUp(document);
    await advance(20);
    expect(fake.argsOf('set_player_volume')).toEqual([{ appRegionAndPlayerId: 842111, volumeLevel: 45 }]);
    const tail = fake.commands().slice(fake.commands().indexOf('set_player_volume'));
    expect(tail.slice(0, 2)).toEqual(['set_player_volume', 'get_audio_outputs']);
  });

  it('a key on the volume slider commits at once', async () => {
    await openMain();
    fireEvent.keyDown(screen.getByRole('slider'), { key: 'ArrowRight' });
    await advance();
    expect(fake.argsOf('set_player_volume')).toEqual([{ appRegionAndPlayerId: 842111, volumeLevel: 71 }]);
  });
});

describe('black list dialog', () => {
  const openDialog = async (handlers) => {
    await openMain({ get_player_progress: () => ({ ...idle, current_file: '/m/a.mp3' }), ...handlers });
    fireEvent.click(button("Black List'e At"));
    await advance(500);
    return screen.getByRole('dialog');
  };

  it('keeps the dialog open when black-listing fails', async () => {
    const dialog = await openDialog({
      black_list_current_track: () => {
        throw 'Çalan şarkı yok';
      },
    });
    expect(within(dialog).getByText('Bu şarkıyı Kara Listeye atmak istediğine emin misin?')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Evet' }));
    await advance(500);
    expect(errors).toHaveBeenCalledWith('black_list_current_track error:', 'Çalan şarkı yok');
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('closes the dialog and reloads after black-listing', async () => {
    const dialog = await openDialog();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Evet' }));
    await advance(1000);
    expect(fake.argsOf('black_list_current_track')).toEqual([{ appRegionAndPlayerId: 842111 }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.count('get_audio_outputs')).toBe(2);
  });

  it('is disabled when neither the progress nor the record names a track', async () => {
    await openMain({ get_audio_outputs: () => ({ players: [{ ...zoneA, current_file: '' }] }) });
    expect(button("Black List'e At").disabled).toBe(true);
  });
});

describe('windows', () => {
  it('opens a sidebar page once; a second click raises it', async () => {
    await openMain();
    fireEvent.click(button('Player List'));
    await advance();
    fireEvent.click(button('Player List'));
    await advance();
    expect(fake.bridge.windows.create).toHaveBeenCalledTimes(1);
    expect(fake.bridge.windows.create).toHaveBeenCalledWith('page-playerList', {
      url: '/playerList',
      title: 'Player List',
      width: 1000,
      height: 650,
      x: 50,
      y: 50,
      resizable: true,
    });
    expect(fake.windowOps).toEqual([
      ['create', 'page-playerList'],
      ['show', 'page-playerList'],
      ['unminimize', 'page-playerList'],
      ['focus', 'page-playerList'],
      ['show', 'page-playerList'],
      ['unminimize', 'page-playerList'],
      ['focus', 'page-playerList'],
    ]);
    expect(button('Player List').hasAttribute('data-active')).toBe(true);
  });

  it('Data Göster opens the data folder and no window', async () => {
    await openMain();
    fireEvent.click(button('Data Göster'));
    await advance();
    expect(fake.count('open_config_directory')).toBe(1);
    expect(fake.bridge.windows.create).not.toHaveBeenCalled();
  });

  it.each([
    ['a double click', (player) => fireEvent.doubleClick(screen.getByText(player.player_name)), zoneA, 'page-player-setting-842111', '/player-setting/842111'],
    ['Ayarlar', () => fireEvent.click(button('Ayarlar')), zoneA, 'page-player-setting-842111', '/player-setting/842111'],
    ['a double click on an unbound player', (player) => fireEvent.doubleClick(screen.getByText(player.player_name)), { ...zoneA, app_region_and_player_id: 0 }, 'page-player-setting-0', '/player-setting/0'],
  ])("%s opens the player's settings window", async (_, act_, player, label, url) => {
    await openMain({ get_audio_outputs: () => ({ players: [player] }) });
    act_(player);
    await advance();
    expect(fake.bridge.windows.create).toHaveBeenCalledWith(label, expect.objectContaining({ url, title: 'Player Ayarları', width: 1000, height: 600 }));
  });
});
