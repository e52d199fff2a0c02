import { Button, Group, TextInput, Title } from '@mantine/core';
import { IconDeviceFloppy, IconPlus } from '@tabler/icons-react';
import { PageAlerts } from '../shared/PageParts.jsx';
import { isRepeatClick } from '../shared/oneAtATime.js';
import { useDirectories } from './DirectoriesScreen.state.js';

// The music folders and their formula labels. While a save or a deletion runs the lines are
// read-only and the buttons that change them are off.
export function DirectoriesScreen() {
  const { state, edit, choose, show, append, save, remove } = useDirectories();
  const { busy } = state;
  return (
    <div className="page-screen directories-screen">
      <header className="page-header">
        <Title order={2} className="page-title">
          Dizin Yönetimi
        </Title>
      </header>
      <PageAlerts error={state.error} success={state.success} />
      <div className="directory-lines">
        {state.rows.map((row, index) => {
          const number = index + 1;
          return (
            <div className="directory-line" role="row" key={index}>
              <span className="directory-number">{number}</span>
              <TextInput
                aria-label={`Formül ${number}`}
                placeholder="Formül"
                value={row.formula}
                readOnly={busy}
                onChange={(event) => edit(index, 'formula', event.currentTarget.value)}
              />
              <div className="directory-path">
                <TextInput aria-label={`Dizin ${number}`} value={row.path} readOnly title={row.path} />
                <Button variant="default" disabled={busy} onClick={() => choose(index)}>
                  Seç
                </Button>
                <Button variant="default" onClick={() => show(row)}>
                  Göster
                </Button>
                <Button color="red" variant="light" disabled={busy} onClick={(event) => isRepeatClick(event) || remove(index)}>
                  Sil
                </Button>
              </div>
            </div>
          );
        })}
      </div>
      <Group gap="sm" className="page-actions">
        <Button variant="default" leftSection={<IconPlus size={16} />} disabled={busy} onClick={append}>
          Satır Ekle
        </Button>
        <Button leftSection={<IconDeviceFloppy size={16} />} disabled={busy} onClick={save}>
          Kaydet
        </Button>
      </Group>
    </div>
  );
}
