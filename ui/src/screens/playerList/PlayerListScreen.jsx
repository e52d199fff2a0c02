import { Button, Group, NativeSelect, Text, TextInput, Title } from '@mantine/core';
import { memo } from 'react';
import { IconDeviceFloppy, IconRefresh, IconTrash } from '@tabler/icons-react';
import { ConfirmDialog, PageAlerts } from '../shared/PageParts.jsx';
import { canDeleteRow, channelModeOptions, connectedCount, findOutput } from './PlayerListScreen.rules.js';
import { usePlayerList } from './PlayerListScreen.state.js';

const outputChoices = (outputs) => [
  { value: '', label: 'Ses kartı seçiniz' },
  ...outputs.map((output) => ({
    value: output.device_key,
    label: output.is_connected ? output.name : `${output.name} - Bağlı değil`,
  })),
];

// One line; drawn again only when its row, the outputs or the busy state change. While the
// screen is busy the line is held: the answer of a save, scan or deletion rebuilds every line.
const PlayerRow = memo(function PlayerRow({ row, index, outputs, busy, onEdit, onDelete }) {
  const number = index + 1;
  const output = findOutput(outputs, row.device_key);
  const modes = [{ value: '', label: 'Channel mode seçiniz' }, ...channelModeOptions(output).map((mode) => ({ value: mode, label: mode }))];
  return (
    <div className="player-table-row" role="row" data-faded={(output && !output.is_connected) || undefined}>
      <span className="player-table-number" role="cell">
        {number}
      </span>
      <TextInput
        aria-label={`Player adı ${number}`}
        placeholder="Player adı"
        value={row.player_name}
        readOnly={busy}
        onChange={(event) => onEdit(index, 'player_name', event.currentTarget.value)}
      />
      <NativeSelect
        aria-label={`Ses kartı ${number}`}
        data={outputChoices(outputs)}
        value={row.device_key}
        disabled={busy}
        onChange={(event) => onEdit(index, 'device_key', event.currentTarget.value)}
      />
      <NativeSelect
        aria-label={`Channel mode ${number}`}
        data={modes}
        value={row.channel_mode}
        disabled={busy}
        onChange={(event) => onEdit(index, 'channel_mode', event.currentTarget.value)}
      />
      <span role="cell" className="player-table-action">
        {canDeleteRow(row) ? (
          <Button color="red" variant="light" size="xs" leftSection={<IconTrash size={14} />} disabled={busy} onClick={() => onDelete(row)}>
            Sil
          </Button>
        ) : (
          '-'
        )}
      </span>
    </div>
  );
});

// Binds players to sound card outputs and channel modes.
export function PlayerListScreen() {
  const { state, edit, scan, save, askDelete, cancelDelete, confirmDelete, clearError, clearSuccess } = usePlayerList();
  const outputs = state.config.audio_outputs;
  const busy = state.loading || state.saving;

  return (
    <div className="page-screen player-list-screen">
      <header className="page-header">
        <div>
          <Title order={2} className="page-title">
            Player Listesi
          </Title>
          <Text className="page-subtitle" data-testid="output-count">
            Bulunan ses kartı: <b>{connectedCount(outputs)}</b> / {outputs.length}
          </Text>
        </div>
        <Group gap="sm">
          <Button variant="default" leftSection={<IconRefresh size={16} />} disabled={busy} onClick={scan}>
            {state.loading ? 'Taranıyor...' : 'Ses Kartlarını Tara'}
          </Button>
          <Button leftSection={<IconDeviceFloppy size={16} />} disabled={busy} onClick={save}>
            {state.saving ? 'Kaydediliyor...' : 'Kaydet'}
          </Button>
        </Group>
      </header>
      <PageAlerts titled error={state.error} success={state.success} onCloseError={clearError} onCloseSuccess={clearSuccess} />
      <div className="player-table" role="table">
        <div className="player-table-row player-table-head" role="row">
          {['#', 'Player Adı', 'Ses Kartı Çıkışları', 'Channel Mode', 'Seçenekler'].map((title) => (
            <span key={title} role="columnheader">
              {title}
            </span>
          ))}
        </div>
        {state.rows.length === 0 ? (
          <Text className="table-empty">Ses kartı bulunamadı.</Text>
        ) : (
          state.rows.map((row, index) => (
            <PlayerRow key={row.id + index} row={row} index={index} outputs={outputs} busy={busy} onEdit={edit} onDelete={askDelete} />
          ))
        )}
      </div>
      <ConfirmDialog
        opened={state.rowToDelete !== null}
        title="Ses Kartını Sil"
        text="Ses kartını silmek istediğinize emin misiniz?"
        busy={state.loading}
        onClose={cancelDelete}
        onConfirm={confirmDelete}
      />
    </div>
  );
}
