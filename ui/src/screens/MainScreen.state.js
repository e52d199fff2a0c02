import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from '../bridge.js';
import { COMMANDS, EVENTS } from '../commands.js';

const INITIAL_POLL_MS = 500;
const INITIAL_POLL_COUNT = 10;
const TICK_MS = 1000;
const PERIODIC_POLL_MS = 3000;
const END_OF_TRACK_SLACK_MS = 500;
const AFTER_ACTION_MS = 500;
const AFTER_RUNTIME_EVENT_MS = 300;

// The elapsed time lives outside React state so that its once-a-second change re-renders only
// the progress row that shows it, not the whole screen.
function createElapsedStore() {
  let value = 0;
  const listeners = new Set();
  return {
    get: () => value,
    set(next) {
      if (next === value) return;
      value = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const isReloadKey = (event) => event.key === 'F5' || (event.key === '5' && (event.ctrlKey || event.metaKey));

// The main screen's state: the player list and selection, the selected player's progress and
// the timers that keep it current, the events and keys that reload it, and the operations.
export function useMainScreen() {
  const [activeMenu, setActiveMenu] = useState('players');
  const [players, setPlayers] = useState([]);
  const [selectedId, setSelectedId] = useState('');
  const [search, setSearch] = useState('');
  const [volume, setVolume] = useState(50);
  const [restarting, setRestarting] = useState(false);
  const [elapsedStore] = useState(createElapsedStore);
  const [duration, setDuration] = useState(0);
  const [progressFile, setProgressFile] = useState('');
  const [playing, setPlaying] = useState(false);
  const [blackListOpen, setBlackListOpen] = useState(false);
  const [blackListing, setBlackListing] = useState(false);

  // An empty id selects nothing, even when a player has an empty id.
  const selected = useMemo(
    () => (selectedId ? (players.find((player) => player.id === selectedId) ?? null) : null),
    [players, selectedId],
  );
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const timers = useRef({ initialPoll: null, tick: null, poll: null, endRefresh: null });
  // One-shot delays after actions and events; cleared only when the screen closes.
  const delays = useRef(new Set());

  const clearRunningTimers = () => {
    const t = timers.current;
    clearInterval(t.tick);
    clearInterval(t.poll);
    clearTimeout(t.endRefresh);
    t.tick = t.poll = t.endRefresh = null;
  };
  const clearAllTimers = () => {
    clearInterval(timers.current.initialPoll);
    timers.current.initialPoll = null;
    clearRunningTimers();
  };

  const later = useCallback((fn, ms) => {
    const handle = setTimeout(() => {
      delays.current.delete(handle);
      fn();
    }, ms);
    delays.current.add(handle);
  }, []);

  const loadPlayers = useCallback(async () => {
    try {
      const config = await invoke(COMMANDS.get_audio_outputs);
      const list = Array.isArray(config?.players) ? config.players : [];
      setPlayers(list);
      setSelectedId((current) =>
        current && list.some((player) => player.id === current) ? current : (list[0]?.id ?? ''),
      );
    } catch (error) {
      console.error('get_audio_outputs players error:', error);
      setPlayers([]);
      setSelectedId('');
    }
  }, []);

  const loadProgress = useCallback(async (playerId) => {
    try {
      const progress = await invoke(COMMANDS.get_player_progress, { appRegionAndPlayerId: playerId });
      setDuration(progress?.duration_ms ?? 0);
      setProgressFile(progress?.current_file ?? '');
      setPlaying(Boolean(progress?.is_playing));
      elapsedStore.set(progress?.elapsed_ms ?? 0);
    } catch (error) {
      console.error('get_player_progress error:', error);
    }
  }, [elapsedStore]);

  const resetProgress = () => {
    elapsedStore.set(0);
    setDuration(0);
    setProgressFile('');
    setPlaying(false);
  };

  // Reload the list, then the selected player's progress when it is bound to an output.
  const reloadAll = useCallback(async () => {
    await loadPlayers();
    const player = selectedRef.current;
    if (player && player.app_region_and_player_id !== 0) loadProgress(player.app_region_and_player_id);
  }, [loadPlayers, loadProgress]);

  // Once per page load: events, keys, then start the players and load the list.
  useEffect(() => {
    const stops = [
      listen(EVENTS.playersConfigUpdated, () => {
        console.log('players-config-updated geldi');
        loadPlayers();
      }),
      listen(EVENTS.playerRuntimeChanged, async ({ payload }) => {
        console.log('player-runtime-changed geldi', payload);
        await loadPlayers();
        const player = selectedRef.current;
        if (player && player.app_region_and_player_id !== 0) {
          const id = player.app_region_and_player_id;
          later(() => loadProgress(id), AFTER_RUNTIME_EVENT_MS);
        }
      }),
    ];
    const onKeyDown = (event) => {
      if (!isReloadKey(event)) return;
      event.preventDefault();
      reloadAll();
    };
    window.addEventListener('keydown', onKeyDown);

    (async () => {
      try {
        await invoke(COMMANDS.start_all_active_players);
      } catch (error) {
        console.error('start_all_active_players error:', error);
        return;
      }
      await loadPlayers();
    })();

    const pending = delays.current;
    return () => {
      for (const stop of stops) stop();
      window.removeEventListener('keydown', onKeyDown);
      clearAllTimers();
      for (const handle of pending) clearTimeout(handle);
      pending.clear();
    };
  }, []);

  // A new selection, or the selected record read anew: start its progress display over.
  useEffect(() => {
    setVolume(selected?.volume_level ?? 50);
    clearAllTimers();
    resetProgress();
    if (!selected) return;
    const id = selected.app_region_and_player_id;
    loadProgress(id);
    let polls = 0;
    timers.current.initialPoll = setInterval(() => {
      polls += 1;
      if (polls >= INITIAL_POLL_COUNT) {
        clearInterval(timers.current.initialPoll);
        timers.current.initialPoll = null;
      }
      loadProgress(id);
    }, INITIAL_POLL_MS);
  }, [selected]);

  // While a track with a known length plays: count the seconds, poll, and refresh at its end.
  // Every change of the elapsed time starts these over, as a fresh reading restarts the count.
  useEffect(() => {
    clearRunningTimers();
    if (!selected || !playing || !(duration > 0)) return undefined;
    const id = selected.app_region_and_player_id;
    const t = timers.current;
    const arm = () => {
      clearRunningTimers();
      t.tick = setInterval(() => elapsedStore.set(Math.min(elapsedStore.get() + TICK_MS, duration)), TICK_MS);
      t.poll = setInterval(() => loadProgress(id), PERIODIC_POLL_MS);
      t.endRefresh = setTimeout(() => loadProgress(id), Math.max(duration - elapsedStore.get(), 0) + END_OF_TRACK_SLACK_MS);
    };
    arm();
    return elapsedStore.subscribe(arm);
  }, [selected, playing, duration]);

  const afterAction = async (id) => {
    await loadPlayers();
    later(() => loadProgress(id), AFTER_ACTION_MS);
  };

  const togglePlay = async () => {
    const player = selected;
    if (!player) return;
    const id = player.app_region_and_player_id;
    const args = { appRegionAndPlayerId: id };
    try {
      if (playing) {
        setPlaying(false);
        await invoke(COMMANDS.pause_player, args);
      } else {
        setPlaying(true);
        const fresh = player.is_played_active !== 1 || !progressFile;
        await invoke(fresh ? COMMANDS.activate_player : COMMANDS.resume_player, args);
      }
    } catch (error) {
      setPlaying(false);
      console.error('toggle play/pause error:', error);
      try {
        await invoke(COMMANDS.activate_player, args);
        await afterAction(id);
      } catch (fallbackError) {
        console.error('activate fallback error:', fallbackError);
      }
      return;
    }
    await afterAction(id);
  };

  const nextTrack = async () => {
    if (!selected) return;
    const id = selected.app_region_and_player_id;
    resetProgress();
    try {
      await invoke(COMMANDS.next_player_track, { appRegionAndPlayerId: id });
      await afterAction(id);
    } catch (error) {
      console.error('next_player_track error:', error);
    }
  };

  const restart = async () => {
    if (!selected) return;
    const id = selected.app_region_and_player_id;
    setRestarting(true);
    resetProgress();
    try {
      await invoke(COMMANDS.restart_player, { appRegionAndPlayerId: id });
      await afterAction(id);
    } catch (error) {
      console.error('restart_player error:', error);
    } finally {
      setRestarting(false);
    }
  };

  const blackListCurrentTrack = async () => {
    if (!selected) return;
    const id = selected.app_region_and_player_id;
    setBlackListing(true);
    resetProgress();
    try {
      await invoke(COMMANDS.black_list_current_track, { appRegionAndPlayerId: id });
      setBlackListOpen(false);
      await afterAction(id);
    } catch (error) {
      console.error('black_list_current_track error:', error);
    } finally {
      setBlackListing(false);
    }
  };

  // The slider commits only when released.
  const commitVolume = async (value) => {
    if (!selected) return;
    try {
      await invoke(COMMANDS.set_player_volume, { appRegionAndPlayerId: selected.app_region_and_player_id, volumeLevel: value });
      await loadPlayers();
    } catch (error) {
      console.error('set_player_volume error:', error);
    }
  };

  return {
    activeMenu,
    setActiveMenu,
    players,
    selected,
    selectPlayer: setSelectedId,
    search,
    setSearch,
    volume,
    setVolume,
    commitVolume,
    restarting,
    elapsedStore,
    duration,
    progressFile,
    playing,
    blackListOpen,
    setBlackListOpen,
    blackListing,
    togglePlay,
    nextTrack,
    restart,
    blackListCurrentTrack,
  };
}
