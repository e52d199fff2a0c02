import { Button, Text, TextInput, Title } from '@mantine/core';
import { IconBan, IconFolderOpen, IconRefresh, IconSearch, IconTrash } from '@tabler/icons-react';
import { memo, useMemo, useState } from 'react';
import { ConfirmDialog, PageAlerts } from '../shared/PageParts.jsx';
import { CONFIRMATIONS, emptyListText, filterEntries } from './BlackListScreen.rules.js';
import { useBlackList } from './BlackListScreen.state.js';
import { useFilterText } from './useFilterText.js';

// One line; drawn again only when its entry or number changes.
const EntryLine = memo(function EntryLine({ entry, number, onShow, onAsk }) {
  return (
    <div className="black-list-line" role="row">
      <span className="black-list-number">{number}</span>
      <div className="black-list-file">
        <Text className="black-list-name" fw={700} title={entry.file_name}>
          {entry.file_name}
        </Text>
        <Text className="black-list-path" size="xs" c="dimmed" title={entry.file_path}>
          {entry.file_path}
        </Text>
      </div>
      <div className="black-list-actions">
        <Button size="xs" variant="default" leftSection={<IconFolderOpen size={14} />} onClick={() => onShow(entry)}>
          Dosyayı Göster
        </Button>
        <Button size="xs" color="orange" variant="light" leftSection={<IconBan size={14} />} onClick={() => onAsk(entry, 'remove')}>
          Black Listten Çıkar
        </Button>
        <Button size="xs" color="red" variant="light" leftSection={<IconTrash size={14} />} onClick={() => onAsk(entry, 'delete')}>
          Sil
        </Button>
      </div>
    </div>
  );
});

// The black list: filter it, show a file in its folder, take entries off, delete files.
export function BlackListScreen() {
  const { state, load, ask, close, confirm, showFile } = useBlackList();
  const [search, setSearch] = useState('');
  const filter = useFilterText(search);
  const listed = useMemo(() => filterEntries(state.entries, filter), [state.entries, filter]);
  const dialog = state.confirm ? CONFIRMATIONS[state.confirm.action] : null;

  return (
    <div className="page-screen black-list-screen">
      <header className="page-header">
        <div className="page-heading">
          <Title order={2} className="page-title">
            Black Lists
          </Title>
          <Text className="page-subtitle">Kara listeye alınan şarkıları buradan yönetebilirsin.</Text>
        </div>
        <Button variant="default" leftSection={<IconRefresh size={16} />} disabled={state.loading} onClick={load}>
          Yenile
        </Button>
      </header>
      <PageAlerts error={state.error} success={state.success} />
      <div className="page-card black-list-card">
        <div className="black-list-search">
          <TextInput
            aria-label="Ara"
            placeholder="Şarkı, Dosya ismi ara..."
            leftSection={<IconSearch size={16} />}
            value={search}
            onChange={(event) => setSearch(event.currentTarget.value)}
          />
          {search !== '' && (
            <Button variant="default" onClick={() => setSearch('')}>
              Temizle
            </Button>
          )}
        </div>
        <div className="black-list-table" role="table">
          <div className="black-list-line black-list-head" role="row">
            <span>#</span>
            <span>Dosya Adı</span>
            <span>Seçenekler</span>
          </div>
          {listed.length === 0 ? (
            <Text className="table-empty">{emptyListText(filter)}</Text>
          ) : (
            listed.map((entry, index) => (
              <EntryLine key={`${entry.file_name}-${index}`} entry={entry} number={index + 1} onShow={showFile} onAsk={ask} />
            ))
          )}
        </div>
      </div>
      <ConfirmDialog
        opened={dialog !== null}
        title={dialog?.title}
        text={dialog?.text}
        confirmColor={dialog?.color}
        busy={state.loading}
        onClose={close}
        onConfirm={confirm}
      />
    </div>
  );
}
