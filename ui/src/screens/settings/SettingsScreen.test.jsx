import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge.js';
import { renderPage, settle } from '../shared/renderPage.jsx';
import { isIdentityLocked, mergeSettings, settingsToSave } from './SettingsScreen.rules.js';

const SECRET = '5f1c0a9e6b7d4c3a2f1e0d9c8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a_Kq7Wz2Lm9PxR';
const stored = {
  branch_name: 'Kadıköy Şube',
  branch_connection_code: 'KDK-01',
  app_name: 'Kasa Önü',
  app_connection_code: 'APP-9',
  device_uid: '0123456789abcdef0123456789abcdef',
  device_secret: SECRET,
  restart_status: 1,
  restart_time: '03:30',
};

let fake;
let consoleCalls;
const open = async (handlers = {}) => {
  fake = installFakeBridge({ get_app_settings: () => stored, save_app_settings: ({ settings }) => settings, ...handlers });
  await renderPage('/settings');
};
const field = (label) => screen.getByLabelText(label);
const type = (label, value) => fireEvent.change(field(label), { target: { value } });
const click = async (name) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
};
const alertText = (testId) => screen.queryByTestId(testId)?.textContent ?? null;
const sent = () => fake.argsOf('save_app_settings').at(-1).settings;
// The types of the fields whose value holds the text (the page's text never holds a value).
const fieldsHolding = (text) =>
  [...document.querySelectorAll('input, textarea, select')].filter((e) => e.value.includes(text)).map((e) => e.type);

// An answer that the test gives when it wants to.
function later() {
  let give;
  const promise = new Promise((resolve) => {
    give = resolve;
  });
  return { handler: () => promise, give };
}

beforeEach(() => {
  consoleCalls = [];
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    vi.spyOn(console, level).mockImplementation((...args) => consoleCalls.push(args.map(String).join(' ')));
  }
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('settings rules', () => {
  it('merges an answer over the defaults', () => {
    expect(mergeSettings({ branch_name: 'X' })).toEqual({
      branch_name: 'X',
      branch_connection_code: '',
      app_name: '',
      app_connection_code: '',
      device_uid: '',
      device_secret: '',
      restart_status: 0,
      restart_time: '',
    });
    expect(mergeSettings(null).restart_status).toBe(0);
  });

  it.each([
    ['both stored', 'u', 's', true],
    ['a blank secret', 'u', '  ', false],
    ['a blank uid', '', 's', false],
  ])('identity with %s locked: %s', (_, uid, secret, locked) => {
    expect(isIdentityLocked({ device_uid: uid, device_secret: secret })).toBe(locked);
  });

  it('sends the stored identity while locked, whatever the form holds', () => {
    const form = { ...stored, device_uid: 'other', device_secret: 'other', branch_name: '  Yeni  ', restart_time: ' 04:00 ' };
    expect(settingsToSave(form, stored, true)).toEqual({
      ...stored,
      branch_name: 'Yeni',
      restart_time: '04:00',
    });
  });

  it('takes the identity from the form, trimmed, when it is not locked', () => {
    const form = { ...stored, device_uid: ' new-uid ', device_secret: ' new-secret ' };
    expect(settingsToSave(form, { ...stored, device_secret: '' }, false)).toMatchObject({ device_uid: 'new-uid', device_secret: 'new-secret' });
  });

  it.each([
    [1, 1],
    ['1', 1],
    [0, 0],
    [2, 0],
    ['Aktif', 0],
  ])('restart status %j sends %i', (value, expected) => {
    expect(settingsToSave({ ...stored, restart_status: value }, stored, true).restart_status).toBe(expected);
  });
});

describe('settings screen', () => {
  it('hides a stored identity and sends it unchanged', async () => {
    await open();
    expect(screen.getByText('Genel Ayarlar')).toBeTruthy();
    expect(field('Şube Adı').value).toBe('Kadıköy Şube');
    expect(screen.queryByLabelText('Device UID')).toBeNull();
    expect(screen.queryByLabelText('Device Secret')).toBeNull();
    expect(fieldsHolding(stored.device_uid)).toEqual([]);
    expect(fieldsHolding(SECRET)).toEqual([]);
    expect(field('Cihaz Restart Durumu').value).toBe('1');
    type('Uygulama Adı', '  Kasa Arka  ');
    type('Cihaz Restart Durumu', '0');
    await click('Kaydet');
    expect(sent()).toEqual({ ...stored, app_name: 'Kasa Arka', restart_status: 0 });
    expect(alertText('success-alert')).toContain('Ayarlar kaydedildi.');
  });

  it('shows both identity fields when the secret is missing, the secret masked', async () => {
    await open({ get_app_settings: () => ({ ...stored, device_secret: '' }) });
    expect(field('Device UID').value).toBe(stored.device_uid);
    expect(field('Device Secret').getAttribute('type')).toBe('password');
    type('Device Secret', '  elle-girilen  ');
    await click('Kaydet');
    expect(sent()).toMatchObject({ device_uid: stored.device_uid, device_secret: 'elle-girilen' });
    // Stored now: the fields go.
    expect(screen.queryByLabelText('Device Secret')).toBeNull();
  });

  it('refuses to generate without the branch fields and leaves the field alone', async () => {
    await open({ get_app_settings: () => ({ branch_name: 'Kadıköy', branch_connection_code: ' ' }) });
    type('Device UID', 'elle');
    await click('Device UID Üret');
    expect(alertText('error-alert')).toContain('Önce Şube Adı ve Şube Bağlantı Kodu alanlarını doldurun.');
    expect(field('Device UID').value).toBe('elle');
  });

  it('generates an identity and never shows or logs the secret', async () => {
    await open({ get_app_settings: () => ({ branch_name: 'Kadıköy', branch_connection_code: 'KDK-01' }) });
    // The digest is computed off the page's task queue: wait for each value.
    await click('Device UID Üret');
    await waitFor(() => expect(field('Device UID').value).not.toBe(''));
    await click('Device Secret Üret');
    await waitFor(() => expect(field('Device Secret').value).not.toBe(''));
    const uid = field('Device UID').value;
    const secret = field('Device Secret').value;
    expect(uid).toMatch(/^[0-9a-f]{32}$/);
    expect(secret).toMatch(/^[0-9a-f]{64}_[A-HJ-NP-Za-km-z2-9]{12}$/);
    expect(fieldsHolding(secret)).toEqual(['password']);
    expect(document.body.textContent).not.toContain(secret);
    await click('Kaydet');
    expect(sent()).toMatchObject({ device_uid: uid, device_secret: secret });
    expect(consoleCalls.some((line) => line.includes(secret))).toBe(false);
  });

  it('shows a fixed text when loading fails', async () => {
    await open({ get_app_settings: () => { throw 'okunamadı'; } });
    expect(alertText('error-alert')).toBe('HataAyarlar alınamadı.');
  });

  // A save whose command fails: the settings are read back to learn whether they were stored.
  const failingSave = (readBack) => {
    let reads = 0;
    return {
      get_app_settings: () => (reads++ === 0 ? { ...stored, device_secret: '' } : readBack()),
      save_app_settings: () => {
        throw 'device_uid boş. Önce settings/config_data.json içinde cihaz bilgilerini kaydet.';
      },
    };
  };

  it.each([
    ['other settings are stored', () => stored],
    ['they cannot be read back', () => { throw 'okunamadı'; }],
  ])('shows the fixed failure text when the save fails and %s', async (_, readBack) => {
    await open(failingSave(readBack));
    type('Device Secret', 'yeni-secret');
    await click('Kaydet');
    expect(alertText('error-alert')).toBe('HataKayıt sırasında hata oluştu.');
    expect(alertText('warning-alert')).toBeNull();
    expect(alertText('error-alert')).not.toMatch(/okunamadı|device_uid/);
    // Not stored: the identity stays open and the form keeps what was typed.
    expect(field('Device Secret').value).toBe('yeni-secret');
  });

  it('says that stored settings did not reach the server, takes them and locks the identity', async () => {
    const readBack = { ...stored, device_secret: 'yeni-secret', app_name: 'Kasa Arka' };
    await open(failingSave(() => readBack));
    type('Device Secret', ' yeni-secret ');
    type('Uygulama Adı', 'Kasa Arka');
    await click('Kaydet');
    expect(fake.commands()).toEqual(['get_app_settings', 'save_app_settings', 'get_app_settings']);
    expect(alertText('warning-alert')).toBe(
      'UyarıAyarlar kaydedildi, ancak sunucuya bildirilemedi: device_uid boş. Önce settings/config_data.json içinde cihaz bilgilerini kaydet.',
    );
    expect(alertText('error-alert')).toBeNull();
    expect(alertText('success-alert')).toBeNull();
    // Locked as after a save that the server heard of: no field and no "Üret" to replace it.
    expect(screen.queryByLabelText('Device Secret')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Device UID Üret' })).toBeNull();
    expect(fieldsHolding('yeni-secret')).toEqual([]);
    fireEvent.click(within(screen.getByTestId('warning-alert')).getByRole('button', { name: 'Kapat' }));
    expect(alertText('warning-alert')).toBeNull();
    // The stored copy is what the next save sends, whatever the form held.
    await click('Kaydet');
    expect(sent()).toEqual(readBack);
  });

  it('holds the form while a save runs and sends one save for a double click', async () => {
    const answer = later();
    await open({ get_app_settings: () => ({ ...stored, device_uid: '' }), save_app_settings: answer.handler });
    const kaydet = screen.getByRole('button', { name: 'Kaydet' });
    // Both clicks before React draws the disabled button: the button cannot refuse the second.
    act(() => {
      kaydet.click();
      kaydet.click();
    });
    await settle();
    expect(fake.count('save_app_settings')).toBe(1);
    expect(screen.getByRole('button', { name: 'Kaydediliyor...' }).disabled).toBe(true);
    for (const label of ['Şube Adı', 'Uygulama Adı', 'Device UID', 'Device Secret', 'Cihaz Restart Saati']) {
      expect(field(label).readOnly).toBe(true);
    }
    expect(field('Cihaz Restart Durumu').disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Device UID Üret' }).disabled).toBe(true);
    // An edit that reaches the form anyway is refused: the answer replaces the form.
    type('Şube Adı', 'Moda Şube');
    expect(field('Şube Adı').value).toBe(stored.branch_name);

    answer.give({ ...stored, device_uid: '' });
    await settle();
    expect(alertText('success-alert')).toBe('BaşarılıAyarlar kaydedildi.');
    expect(field('Şube Adı').readOnly).toBe(false);
    type('Şube Adı', 'Moda Şube');
    expect(field('Şube Adı').value).toBe('Moda Şube');
  });

  it('shows only the loading text while loading', async () => {
    fake = installFakeBridge({ get_app_settings: () => new Promise(() => {}) });
    await renderPage('/settings');
    expect(screen.getByText('Yükleniyor...')).toBeTruthy();
    expect(screen.queryByText('Genel Ayarlar')).toBeNull();
  });
});
