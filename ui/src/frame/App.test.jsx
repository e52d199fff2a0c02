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
    ['/', 'bridge missing', undefined],
    ['/black-list', 'bridge ready', { invoke: () => Promise.resolve(null) }],
    ['/player-setting/123451', 'bridge ready', { invoke: () => Promise.resolve(null) }],
  ])('opens %s and reports %s', (path, state, bridge) => {
    if (bridge) window.velmar = bridge;
    render(<AppRoot router={MemoryRouter} routerProps={{ initialEntries: [path] }} />);
    expect(screen.getByTestId('route').textContent).toBe(path);
    expect(screen.getByTestId('bridge').textContent).toBe(state);
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe('dark');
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
