import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openWindow } from './openWindow.js';
import { installFakeBridge, removeFakeBridge } from '../testing/fakeBridge.js';

let logs;
let errors;

beforeEach(() => {
  logs = vi.spyOn(console, 'log').mockImplementation(() => {});
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('openWindow', () => {
  it('creates a page window at 50,50 with the default size, then shows and focuses it', async () => {
    const fake = installFakeBridge();
    const win = await openWindow('folders', 'My Folders', { url: '/directories' });
    expect(win.label).toBe('page-folders');
    expect(fake.bridge.windows.create).toHaveBeenCalledWith('page-folders', {
      url: '/directories',
      title: 'My Folders',
      width: 900,
      height: 560,
      x: 50,
      y: 50,
      resizable: true,
    });
    await settle();
    expect(logs).toHaveBeenCalledWith('Pencere oluşturuldu:', 'page-folders', '/directories');
    expect(fake.windowOps.map(([op]) => op)).toEqual(['create', 'show', 'unminimize', 'focus']);
  });

  it('logs a window that could not be created and still answers the caller', async () => {
    const fake = installFakeBridge();
    fake.bridge.windows.create.mockImplementation(async () => {
      throw 'window address outside the program refused';
    });
    const win = await openWindow('settings', 'Settings', { url: '/settings' });
    expect(win.label).toBe('page-settings');
    await settle();
    expect(errors).toHaveBeenCalledWith('Pencere oluşturma hatası:', 'page-settings', 'window address outside the program refused');
  });

  it('logs a failed raise of a new window, which stays open', async () => {
    const fake = installFakeBridge();
    fake.bridge.windows.focus = async () => {
      throw 'no focus';
    };
    await openWindow('blacklists', 'Black List', { url: '/black-list' });
    await settle();
    expect(errors).toHaveBeenCalledWith('Pencere show/focus hatası:', 'no focus');
    expect(fake.windows.has('page-blacklists')).toBe(true);
  });

  it('passes a failed look-up on to the caller', async () => {
    const fake = installFakeBridge();
    fake.bridge.windows.find.mockImplementation(async () => {
      throw 'window operations are not permitted';
    });
    await expect(openWindow('playerList', 'Player List', {})).rejects.toBe('window operations are not permitted');
    expect(errors).toHaveBeenCalledWith('openWindow genel hata:', 'window operations are not permitted');
    expect(fake.bridge.windows.create).not.toHaveBeenCalled();
  });
});
