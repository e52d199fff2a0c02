import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { AppRoot } from './App.jsx';
import { invoke } from '../bridge.js';

afterEach(() => {
  cleanup();
  delete window.velmar;
});

describe('AppRoot', () => {
  it.each([
    ['/no-such-screen', 'bridge missing', undefined],
    ['/another/unknown', 'bridge ready', { invoke: () => Promise.resolve(null) }],
  ])('opens %s and reports %s', (path, state, bridge) => {
    if (bridge) window.velmar = bridge;
    render(<AppRoot router={MemoryRouter} routerProps={{ initialEntries: [path] }} />);
    expect(screen.getByTestId('route').textContent).toBe(path);
    expect(screen.getByTestId('bridge').textContent).toBe(state);
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe('dark');
  });
});

describe('route /', () => {
  it('shows the main screen', () => {
    window.velmar = { invoke: () => new Promise(() => {}), listen: () => () => {} };
    render(<AppRoot router={MemoryRouter} routerProps={{ initialEntries: ['/'] }} />);
    expect(screen.getByText('Velmar Player Raspberry App')).toBeTruthy();
    expect(screen.queryByTestId('route')).toBeNull();
  });
});

describe('page routes', () => {
  it.each([
    ['/playerList', 'Player Listesi'],
    ['/directories', 'Dizin Yönetimi'],
    ['/settings', 'Yükleniyor...'],
    ['/black-list', 'Black Lists'],
    ['/player-setting/123451', 'Yükleniyor...'],
    ['/player-setting/0', 'app_region_and_player_id geçersiz.'],
    ['/player-setting', 'app_region_and_player_id geçersiz.'],
  ])('%s shows its screen', (path, text) => {
    window.velmar = { invoke: () => new Promise(() => {}), listen: () => () => {} };
    render(<AppRoot router={MemoryRouter} routerProps={{ initialEntries: [path] }} />);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByTestId('route')).toBeNull();
  });
});

describe('invoke', () => {
  it('passes a rejection text through unchanged', async () => {
    window.velmar = { invoke: (name, args) => Promise.reject(`${name}:${args.appRegionAndPlayerId}`) };
    await expect(invoke('get_player_progress', { appRegionAndPlayerId: 5 })).rejects.toBe('get_player_progress:5');
  });

  it('throws without the bridge', () => {
    expect(() => invoke('get_audio_outputs')).toThrow('velmar bridge is not available');
  });
});
