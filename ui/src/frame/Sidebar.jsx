import { UnstyledButton } from '@mantine/core';
import { IconBan, IconDatabase, IconFolders, IconPlaylist, IconSettings } from '@tabler/icons-react';
import { invoke } from '../bridge.js';
import { COMMANDS } from '../commands.js';
import { openWindow } from './openWindow.js';

export const SIDEBAR_ENTRIES = [
  { key: 'configFile', title: 'Data Göster', icon: IconDatabase },
  { key: 'settings', title: 'Settings', url: '/settings', icon: IconSettings },
  { key: 'playerList', title: 'Player List', url: '/playerList', icon: IconPlaylist },
  { key: 'folders', title: 'My Folders', url: '/directories', icon: IconFolders },
  { key: 'blacklists', title: 'Black List', url: '/black-list', icon: IconBan },
];

const runEntry = (entry) => {
  if (entry.key === 'configFile') {
    // The data folder opens in the file manager; a failure there is not shown.
    invoke(COMMANDS.open_config_directory).catch(() => {});
    return;
  }
  if (entry.url) {
    // openWindow reports its own failures on the console.
    openWindow(entry.key, entry.title, { url: entry.url, width: 1000, height: 650 }).catch(() => {});
  }
};

export function Sidebar({ activeKey, onActivate }) {
  return (
    <nav className="sidebar" aria-label="Menü">
      {SIDEBAR_ENTRIES.map((entry) => {
        const Icon = entry.icon;
        return (
          <UnstyledButton
            key={entry.key}
            className="sidebar-entry"
            data-active={entry.key === activeKey || undefined}
            onClick={() => {
              onActivate(entry.key);
              runEntry(entry);
            }}
          >
            <Icon size={26} stroke={1.6} aria-hidden />
            <span className="sidebar-title">{entry.title}</span>
          </UnstyledButton>
        );
      })}
    </nav>
  );
}
