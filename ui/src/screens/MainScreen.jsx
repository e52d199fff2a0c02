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
import { useMainScreen } from './MainScreen.state.js';

const openPlayerSettings = (player) => {
  const { key, title, options } = playerSettingWindow(player.app_region_and_player_id);
  // openWindow reports its own failures on the console.
  openWindow(key, title, options).catch(() => {});
};

// The window main: the players, what the selected one plays, and its controls.
export function MainScreen() {
  const s = useMainScreen();
  const player = s.selected;
  const stream = isStreamMode(player);

  return (
    <div className="main-screen">
      <Sidebar activeKey={s.activeMenu} onActivate={s.setActiveMenu} />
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
          <Clock pulse={s.elapsedStore} />
        </header>
        <div className="main-content">
          <PlayerList
            players={filterPlayers(s.players, s.search)}
            selected={player}
            search={s.search}
            onSearch={s.setSearch}
            onSelect={s.selectPlayer}
            onOpenSettings={openPlayerSettings}
          />
          <section className="player-detail">
            <NowPlaying
              modeLabel={modeLabel(player)}
              title={trackTitle(player, s.progressFile)}
              outputLine={outputLine(player)}
              playing={s.playing}
              showBlackList={Boolean(player) && !stream}
              blackListDisabled={!s.progressFile && !player?.current_file}
              onBlackList={() => s.setBlackListOpen(true)}
            />
            <div className="main-footer">
              {!stream && <ProgressRow elapsedStore={s.elapsedStore} duration={s.duration} />}
              <VolumeRow value={s.volume} onChange={s.setVolume} onCommit={s.commitVolume} />
              <Controls
                hasPlayer={Boolean(player)}
                playing={s.playing}
                streamMode={stream}
                restarting={s.restarting}
                onPlay={s.togglePlay}
                onNext={s.nextTrack}
                onSettings={() => player && openPlayerSettings(player)}
                onRestart={s.restart}
              />
            </div>
          </section>
        </div>
      </main>
      <BlackListDialog
        opened={s.blackListOpen}
        busy={s.blackListing}
        onClose={() => s.setBlackListOpen(false)}
        onConfirm={s.blackListCurrentTrack}
      />
    </div>
  );
}
