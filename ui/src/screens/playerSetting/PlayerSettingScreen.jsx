import { Alert, Button, Text, Title, UnstyledButton } from '@mantine/core';
import { IconAlertCircle, IconDeviceFloppy } from '@tabler/icons-react';
import { useParams } from 'react-router';
import { PageAlerts } from '../shared/PageParts.jsx';
import { routePlayerId } from './PlayerSettingScreen.rules.js';
import { TABS, usePlayerSetting } from './PlayerSettingScreen.state.js';
import { AdvertisementTab, AnnouncementTab, PlayerTab, ScheduleTab } from './PlayerSettingScreen.tabs.jsx';

// One player's week, advertisements, announcements and mode, saved together.
export function PlayerSettingScreen() {
  const { playerId } = useParams();
  const s = usePlayerSetting(routePlayerId(playerId));
  const { state } = s;

  if (state.loading) {
    return (
      <div className="page-screen player-setting-screen">
        <Text>Yükleniyor...</Text>
      </div>
    );
  }
  if (!state.player) {
    return (
      <div className="page-screen player-setting-screen">
        {state.error && (
          <Alert color="red" variant="light" title="Hata" icon={<IconAlertCircle size={18} />} data-testid="error-alert">
            {state.error}
          </Alert>
        )}
      </div>
    );
  }

  const { form, player } = state;
  return (
    <div className="page-screen player-setting-screen">
      <header className="page-header">
        <div className="page-heading">
          <Title order={2} className="page-title">
            {player.player_name}
          </Title>
          <Text className="page-subtitle">{`${player.name} - ${player.channel_mode}`}</Text>
        </div>
        <Button leftSection={<IconDeviceFloppy size={16} />} disabled={state.saving} onClick={s.save}>
          {state.saving ? 'Kaydediliyor...' : 'Kaydet'}
        </Button>
      </header>
      <PageAlerts titled error={state.error} success={state.success} onCloseError={s.clearError} onCloseSuccess={s.clearSuccess} />
      <div className="page-card">
        <div className="tab-strip" role="tablist">
          {TABS.map((tab) => (
            <UnstyledButton
              key={tab.key}
              role="tab"
              className="tab-button"
              aria-selected={state.tab === tab.key}
              data-active={state.tab === tab.key || undefined}
              onClick={() => s.setTab(tab.key)}
            >
              {tab.title}
            </UnstyledButton>
          ))}
        </div>
        {state.tab === 'schedule' && <ScheduleTab form={form} edit={s.edit} />}
        {state.tab === 'advertisement' && (
          <AdvertisementTab form={form} edit={s.edit} onPickFolder={s.pickAdvertisementFolder} onShowFolder={s.openFolder} />
        )}
        {state.tab === 'announcement' && (
          <AnnouncementTab form={form} edit={s.edit} onPickFile={s.pickAnnouncementFile} onShowFile={s.showFile} />
        )}
        {state.tab === 'player' && <PlayerTab form={form} directories={state.directories} edit={s.edit} />}
      </div>
    </div>
  );
}
