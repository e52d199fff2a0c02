import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from '../bridge.js';
import { COMMANDS, EVENTS } from '../commands.js';
import { createTrackCount } from './MainScreen.count.js';
import { createSeconds } from './MainScreen.seconds.js';

const INITIAL_POLL_MS = 500;
const INITIAL_POLL_COUNT = 10;
const AFTER_ACTION_MS = 500;
const AFTER_RUNTIME_EVENT_MS = 300;
const DEFAULT_VOLUME = 50;

const isReloadKey = (event) => event.key === 'F5' || (event.key === '5' && (event.ctrlKey || event.metaKey));
const isBound = (player) => Boolean(player) && player.app_region_and_player_id !== 0;

// One-shot delays after actions and events; cleared only when the screen closes.
export function useLater() {
  const [delays] = useState(() => new Set());
  useEffect(
    () => () => {
      for (const handle of delays) clearTimeout(handle);
      delays.clear();
    },
    [delays],
  );
  return useCallback(
    (fn, ms) => {
      const handle = setTimeout(() => {
        delays.delete(handle);
        fn();
      }, ms);
      delays.add(handle);
    },
    [delays],
  );
}

// The player list and the selection. An empty id selects nothing, even when a player has an
// empty id. `selectedRef` gives handlers of long-lived subscriptions the current selection.
export function usePlayers() {
  const [players, setPlayers] = useState([]);
  const [selectedId, setSelectedId] = useState('');
  const selected = useMemo(
    () => (selectedId ? (players.find((player) => player.id === selectedId) ?? null) : null),
    [players, selectedId],
  );
  const selectedRef = useRef(selected);
  useEffect(() => {
    selectedRef.current = selected;
  }, [selected]);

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

  return { players, selected, selectedRef, select: setSelectedId, loadPlayers };
}

// The selected player's progress: its readings, the first five seconds of polls after each
// selection (or each new reading of the selected record), and the count between readings.
export function useProgress(selected) {
  const [seconds] = useState(createSeconds);
  const [count] = useState(() => createTrackCount(seconds));
  const [duration, setDuration] = useState(0);
  const [file, setFile] = useState('');
  const [playing, setPlaying] = useState(false);

  const loadProgress = useCallback(
    async (playerId) => {
      try {
        const progress = await invoke(COMMANDS.get_player_progress, { appRegionAndPlayerId: playerId });
        setDuration(progress?.duration_ms ?? 0);
        setFile(progress?.current_file ?? '');
        setPlaying(Boolean(progress?.is_playing));
        count.set(progress?.elapsed_ms ?? 0);
      } catch (error) {
        console.error('get_player_progress error:', error);
      }
    },
    [count],
  );

  const reset = useCallback(() => {
    count.set(0);
    setDuration(0);
    setFile('');
    setPlaying(false);
  }, [count]);

  // A new selection, or the selected record read anew: start its progress display over.
  useEffect(() => {
    reset();
    if (!selected) return undefined;
    const id = selected.app_region_and_player_id;
    loadProgress(id);
    let polls = 0;
    const handle = setInterval(() => {
      polls += 1;
      if (polls >= INITIAL_POLL_COUNT) clearInterval(handle);
      loadProgress(id);
    }, INITIAL_POLL_MS);
    return () => clearInterval(handle);
  }, [selected, reset, loadProgress]);

  // While a track with a known length plays, count its seconds.
  useEffect(() => {
    if (!selected || !playing || !(duration > 0)) return undefined;
    const id = selected.app_region_and_player_id;
    return count.run(duration, () => loadProgress(id));
  }, [selected, playing, duration, count, loadProgress]);

  return { seconds, count, duration, file, playing, setPlaying, loadProgress, reset };
}

// Once per page load: the events and keys that reload the screen, then start the players and
// load the list.
export function useScreenEvents({ loadPlayers, loadProgress, selectedRef, later }) {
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
        if (isBound(player)) {
          const id = player.app_region_and_player_id;
          later(() => loadProgress(id), AFTER_RUNTIME_EVENT_MS);
        }
      }),
    ];
    // Reload the list, then the selected player's progress when it is bound to an output.
    const onKeyDown = async (event) => {
      if (!isReloadKey(event)) return;
      event.preventDefault();
      await loadPlayers();
      const player = selectedRef.current;
      if (isBound(player)) loadProgress(player.app_region_and_player_id);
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

    return () => {
      for (const stop of stops) stop();
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [loadPlayers, loadProgress, selectedRef, later]);
}

// The slider's value follows the selected record; it commits only when released.
export function useVolume(selected, loadPlayers) {
  const [volume, setVolume] = useState(DEFAULT_VOLUME);
  useEffect(() => {
    setVolume(selected?.volume_level ?? DEFAULT_VOLUME);
  }, [selected]);

  const commitVolume = async (value) => {
    if (!selected) return;
    try {
      await invoke(COMMANDS.set_player_volume, { appRegionAndPlayerId: selected.app_region_and_player_id, volumeLevel: value });
      await loadPlayers();
    } catch (error) {
      console.error('set_player_volume error:', error);
    }
  };

  return { volume, setVolume, commitVolume };
}

// The operations on the selected player. Each reloads the list and asks for the progress again
// shortly after.
export function usePlayerActions({ selected, progress, loadPlayers, later }) {
  const [restarting, setRestarting] = useState(false);
  const [blackListOpen, setBlackListOpen] = useState(false);
  const [blackListing, setBlackListing] = useState(false);
  const { playing, file, setPlaying, loadProgress, reset } = progress;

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
        const fresh = player.is_played_active !== 1 || !file;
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
    reset();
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
    reset();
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
    reset();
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

  return {
    restarting,
    togglePlay,
    nextTrack,
    restart,
    blackList: { open: blackListOpen, setOpen: setBlackListOpen, busy: blackListing, confirm: blackListCurrentTrack },
  };
}
