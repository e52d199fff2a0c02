import { useState } from 'react';
import { Text } from '@mantine/core';
import { Sidebar } from '../frame/Sidebar.jsx';
import { openWindow, playerSettingWindow } from '../frame/openWindow.js';
import {
  filterPlayers,
  headerTitle,
  isStreamMode,
  modeLabel,
  outputLine,
  trackTitle,
} from './MainScreen.display.js';
import { BlackListDialog, Clock, Controls, NowPlaying, PlayerList, ProgressRow, VolumeRow } from './MainScreen.parts.jsx';
import { useLater, usePlayerActions, usePlayers, useProgress, useScreenEvents, useVolume } from './MainScreen.state.js';

const openPlayerSettings = (player) => {
  const { key, title, options } = playerSettingWindow(player.app_region_and_player_id);
  // openWindow reports its own failures on the console.
  openWindow(key, title, options).catch(() => {});
};

// The window main: the players, what the selected one plays, and its controls.
export function MainScreen() {
  const [activeMenu, setActiveMenu] = useState('players');
  const [search, setSearch] = useState('');
  const later = useLater();
  const { players, selected: player, selectedRef, select, loadPlayers } = usePlayers();
  const progress = useProgress(player);
  useScreenEvents({ loadPlayers, loadProgress: progress.loadProgress, selectedRef, later });
  const volume = useVolume(player, loadPlayers);
  const actions = usePlayerActions({ selected: player, progress, loadPlayers, later });
  const stream = isStreamMode(player);

  return (
    <div className="main-screen">
      <Sidebar activeKey={activeMenu} onActivate={setActiveMenu} />
      <main className="main-area">
        <header className="main-header">
          <div className="main-heading">
            <Text className="main-title" data-testid="header-title" truncate="end">
              {headerTitle(player)}
            </Text>
            <Text className="main-subtitle" c="dimmed">
              Velmar Player Raspberry App
            </Text>
          </div>
          <Clock seconds={progress.seconds} />
        </header>
        <div className="main-content">
          <PlayerList
            players={filterPlayers(players, search)}
            selected={player}
            search={search}
            onSearch={setSearch}
            onSelect={select}
            onOpenSettings={openPlayerSettings}
          />
          <section className="player-detail">
            <NowPlaying
              modeLabel={modeLabel(player)}
              title={trackTitle(player, progress.file)}
              outputLine={outputLine(player)}
              playing={progress.playing}
              showBlackList={Boolean(player) && !stream}
              blackListDisabled={!progress.file && !player?.current_file}
              onBlackList={() => actions.blackList.setOpen(true)}
            />
            <div className="main-footer">
              {!stream && <ProgressRow count={progress.count} duration={progress.duration} />}
              <VolumeRow value={volume.volume} onChange={volume.setVolume} onCommit={volume.commitVolume} />
              <Controls
                hasPlayer={Boolean(player)}
                playing={progress.playing}
                streamMode={stream}
                restarting={actions.restarting}
                onPlay={actions.togglePlay}
                onNext={actions.nextTrack}
                onSettings={() => player && openPlayerSettings(player)}
                onRestart={actions.restart}
              />
            </div>
          </section>
        </div>
      </main>
      <BlackListDialog
        opened={actions.blackList.open}
        busy={actions.blackList.busy}
        onClose={() => actions.blackList.setOpen(false)}
        onConfirm={actions.blackList.confirm}
      />
    </div>
  );
}
