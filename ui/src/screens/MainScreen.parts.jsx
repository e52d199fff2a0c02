import { useEffect, useRef, useState } from 'react';
import { ActionIcon, Button, Group, Modal, Slider, Text, TextInput, UnstyledButton } from '@mantine/core';
import {
  IconBan,
  IconDisc,
  IconPlayerPauseFilled,
  IconPlayerPlayFilled,
  IconPlayerSkipForwardFilled,
  IconRefresh,
  IconSearch,
  IconSettings,
} from '@tabler/icons-react';
import { clockText, progressView } from './MainScreen.display.js';

// Rendered once; on the screen's shared beat it writes the new time into its own text node, so
// that a second runs no render at all and changes the clock in the same frame as the elapsed
// count. Every frame is painted in software, and a render each second would also leave garbage
// for the script engine to collect.
export function Clock({ seconds }) {
  const [initial] = useState(() => clockText(new Date()));
  const textRef = useRef(null);
  useEffect(
    () =>
      seconds.subscribe(() => {
        const text = clockText(new Date());
        const node = textRef.current;
        if (node && node.textContent !== text) node.textContent = text;
      }),
    [seconds],
  );
  return (
    <span className="main-clock" data-testid="clock" ref={textRef}>
      {initial}
    </span>
  );
}

export function PlayerList({ players, selected, search, onSearch, onSelect, onOpenSettings }) {
  return (
    <section className="player-panel">
      <TextInput
        size="sm"
        placeholder="Player arayın..."
        value={search}
        onChange={(event) => onSearch(event.currentTarget.value)}
        leftSection={<IconSearch size={16} aria-hidden />}
      />
      <div className="player-list" role="list">
        {players.map((player, index) => (
          <UnstyledButton
            key={`${player.id}-${index}`}
            role="listitem"
            className="player-entry"
            data-selected={(selected && player.id === selected.id) || undefined}
            onClick={() => onSelect(player.id)}
            onDoubleClick={() => onOpenSettings(player)}
          >
            <span
              className="player-status"
              data-active={player.is_played_active === 1 || undefined}
              aria-label={player.is_played_active === 1 ? 'aktif' : 'pasif'}
            />
            <span className="player-name">{player.player_name}</span>
          </UnstyledButton>
        ))}
      </div>
    </section>
  );
}

export function NowPlaying({ modeLabel, title, outputLine, playing, showBlackList, blackListDisabled, onBlackList }) {
  return (
    <section className="now-playing">
      <div className="now-playing-head">
        <span className="now-playing-heading">
          <IconDisc size={16} aria-hidden /> Şu An Çalan
        </span>
        <span className="now-playing-state" data-playing={playing || undefined} data-testid="play-state">
          {playing ? 'Çalıyor' : 'Bekliyor'}
        </span>
      </div>
      <Text className="now-playing-mode" data-testid="mode">
        {modeLabel}
      </Text>
      <Text className="now-playing-title" data-testid="track-title" title={title} lineClamp={2}>
        {title}
      </Text>
      <Text className="now-playing-output" data-testid="output-line" truncate="end">
        {outputLine}
      </Text>
      {showBlackList && (
        <Button
          className="now-playing-blacklist"
          size="xs"
          variant="light"
          color="red"
          leftSection={<IconBan size={14} aria-hidden />}
          disabled={blackListDisabled}
          onClick={onBlackList}
        >
          Black List'e At
        </Button>
      )}
    </section>
  );
}

// Rendered when the track's length changes; each second the count writes the elapsed time, the
// bar's value and its fill into the nodes themselves and runs no render (see Clock). The fill is
// scaled rather than resized, so a step repaints the bar alone and lays out nothing.
export function ProgressRow({ count, duration }) {
  const elapsedRef = useRef(null);
  const barRef = useRef(null);
  const fillRef = useRef(null);
  const view = progressView(count.get(), duration);
  useEffect(() => {
    const show = () => {
      const now = progressView(count.get(), duration);
      const value = String(Math.round(now.percent));
      const transform = fillTransform(now.percent);
      if (elapsedRef.current.textContent !== now.elapsedText) elapsedRef.current.textContent = now.elapsedText;
      if (barRef.current.getAttribute('aria-valuenow') !== value) barRef.current.setAttribute('aria-valuenow', value);
      if (fillRef.current.style.transform !== transform) fillRef.current.style.transform = transform;
    };
    // A change between the render and this subscription is shown at once.
    show();
    return count.subscribe(show);
  }, [count, duration]);
  return (
    <div className="progress-row">
      <span className="progress-time progress-elapsed" data-testid="elapsed">
        <span ref={elapsedRef}>{view.elapsedText}</span>
      </span>
      <div
        className="progress-bar"
        role="progressbar"
        ref={barRef}
        aria-valuenow={Math.round(view.percent)}
        aria-valuemin={0}
        aria-valuemax={100}
      >
        <div className="progress-fill" ref={fillRef} style={{ transform: fillTransform(view.percent) }} />
      </div>
      <span className="progress-time" data-testid="duration">
        {view.durationText}
      </span>
    </div>
  );
}

const fillTransform = (percent) => `scaleX(${percent / 100})`;

export function VolumeRow({ value, onChange, onCommit }) {
  return (
    <div className="volume-row">
      <span className="volume-label">Ses</span>
      <Slider
        className="volume-slider"
        min={0}
        max={100}
        step={1}
        value={value}
        onChange={onChange}
        onChangeEnd={onCommit}
        label={null}
        thumbLabel="Ses"
        size="md"
      />
      <span className="volume-value" data-testid="volume">
        %{value}
      </span>
    </div>
  );
}

export function Controls({ hasPlayer, playing, streamMode, restarting, onPlay, onNext, onSettings, onRestart }) {
  return (
    <Group className="controls" justify="space-between" wrap="nowrap">
      <Group gap="sm" wrap="nowrap">
        <ActionIcon
          className="play-button"
          size={44}
          radius="xl"
          variant="filled"
          disabled={!hasPlayer}
          onClick={onPlay}
          aria-label={playing ? 'Duraklat' : 'Çal'}
        >
          {playing ? <IconPlayerPauseFilled size={22} /> : <IconPlayerPlayFilled size={22} />}
        </ActionIcon>
        {!streamMode && (
          <Button variant="light" disabled={!hasPlayer} leftSection={<IconPlayerSkipForwardFilled size={16} aria-hidden />} onClick={onNext}>
            Değiştir
          </Button>
        )}
      </Group>
      <Group gap="sm" wrap="nowrap">
        <Button variant="default" disabled={!hasPlayer} leftSection={<IconSettings size={16} aria-hidden />} onClick={onSettings}>
          Ayarlar
        </Button>
        <Button
          variant="light"
          disabled={!hasPlayer || restarting}
          leftSection={<IconRefresh size={16} aria-hidden />}
          onClick={onRestart}
        >
          {restarting ? 'Başlıyor...' : 'Restart'}
        </Button>
      </Group>
    </Group>
  );
}

export function BlackListDialog({ opened, busy, onClose, onConfirm }) {
  return (
    <Modal opened={opened} onClose={busy ? () => {} : onClose} title="Kara Liste" centered size="md">
      <Text size="sm">Bu şarkıyı Kara Listeye atmak istediğine emin misin?</Text>
      <Group justify="flex-end" mt="lg">
        <Button variant="default" onClick={onClose} disabled={busy}>
          Hayır
        </Button>
        <Button color="red" onClick={onConfirm} loading={busy}>
          Evet
        </Button>
      </Group>
    </Modal>
  );
}

