import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge.js';
import { renderPage, settle } from '../shared/renderPage.jsx';

const player = {
  id: 'zonea__2ch__48000hz-1',
  app_region_and_player_id: 842111,
  player_name: 'Kafe Üst Kat',
  name: 'Zone A',
  channel_mode: 'L',
  device_key: 'zonea__2ch__48000hz',
  player_mode: 0,
  player_formules: 'A,C',
  shoutcast_name: '',
  shoutcast_link: '',
  advertisiment_active: true,
  advertisiment: [{ id: 'adv-1', active: true, start_time: '09:00:30', end_time: '18:00', folder_path: '/reklam/Şirket', every_song_count: 3, play_ad_count: 2, song_counter: 2, ad_counter: 5, follow_index: 1 }],
  announcement_active: false,
  announcements: [{ id: 'ann-1', active: true, announcement_type: 'single', play_mode: 'after_track', file_path: '/anons/açılış.mp3', exact_time: '07:30', repeat_start_hour: 0, repeat_end_time: '00:00:00', fired_count: 4 }],
  monday_open: '07:30:15',
  monday_close: '22:00',
};
const directories = [
  { formula: 'A', path: '/müzik/Akşam' },
  { formula: 'B', path: '/müzik/Öğle' },
];

let fake;
const open = async (handlers = {}, path = '/player-setting/842111') => {
  fake = installFakeBridge({
    get_player_setting_config: () => ({ player, directories }),
    save_player_setting: ({ form }) => ({ player: { ...player, ...form }, directories }),
    ...handlers,
  });
  await renderPage(path);
};
const button = (name) => screen.getByRole('button', { name });
const tab = (name) => fireEvent.click(screen.getByRole('tab', { name }));
const alertText = (testId) => screen.queryByTestId(testId)?.textContent ?? null;
const save = async () => {
  fireEvent.click(button('Kaydet'));
  await settle();
};
const lastForm = () => fake.argsOf('save_player_setting').at(-1).form;

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('loading', () => {
  it.each([
    ['/player-setting/0', 'app_region_and_player_id geçersiz.', 0],
    ['/player-setting/-4', 'app_region_and_player_id geçersiz.', 0],
    ['/player-setting/abc', 'app_region_and_player_id geçersiz.', 0],
    ['/player-setting/99999', 'Veri alınamadı.', 1],
  ])('%s shows only "%s"', async (path, text, calls) => {
    await open({ get_player_setting_config: () => { throw 'Player bulunamadı. app_region_and_player_id=99999'; } }, path);
    expect(alertText('error-alert')).toContain(text);
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Kaydet' })).toBeNull();
    expect(fake.count('get_player_setting_config')).toBe(calls);
  });

  it('reads the route id, shows the header and the schedule normalised', async () => {
    await open({}, '/player-setting/%38%34%32%31%31%31');
    expect(fake.argsOf('get_player_setting_config')).toEqual([{ appRegionAndPlayerId: 842111 }]);
    expect(screen.getByRole('heading', { name: 'Kafe Üst Kat' })).toBeTruthy();
    expect(screen.getByText('Zone A - L')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Günlük Saatler' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByLabelText('Pazartesi Açılış').value).toBe('07:30');
    expect(screen.getByLabelText('Pazar Kapanış').value).toBe('00:00');
  });

  it('opens a player without a mode in stream mode', async () => {
    const { player_mode: _, ...withoutMode } = player;
    await open({ get_player_setting_config: () => ({ player: withoutMode, directories: null }) });
    tab('Player Ayarları');
    expect(screen.getByLabelText('Player Modu').value).toBe('1');
    expect(screen.getByText('Kayıtlı dizin formülü yok.')).toBeTruthy();
  });
});

describe('saving', () => {
  it('sends the whole form of all tabs and shows the answer', async () => {
    await open();
    fireEvent.change(screen.getByLabelText('Pazartesi Kapanış'), { target: { value: '23:00' } });
    fireEvent.click(button('Pazartesiyi Tüm Günlere Uygula'));
    tab('Player Ayarları');
    fireEvent.change(screen.getByLabelText('Player Formülleri'), { target: { value: '  A,C,A ' } });
    await save();
    expect(fake.argsOf('save_player_setting')).toHaveLength(1);
    const [{ appRegionAndPlayerId, form }] = fake.argsOf('save_player_setting');
    expect(appRegionAndPlayerId).toBe(842111);
    expect(form).toMatchObject({
      player_mode: 0,
      player_formules: 'A,C,A',
      advertisiment_active: true,
      announcement_active: false,
      monday_open: '07:30',
      monday_close: '23:00',
      sunday_open: '07:30',
      sunday_close: '23:00',
    });
    expect(form.advertisiment).toEqual([{ ...player.advertisiment[0], start_time: '09:00' }]);
    expect(form.announcements[0]).toMatchObject({ exact_time: '07:30:00', fired_count: 4 });
    expect(alertText('success-alert')).toContain('Player ayarları kaydedildi.');
    // Switching tabs kept the form.
    expect(screen.getByLabelText('Player Formülleri').value).toBe('A,C,A');
  });

  it('stops at the first failing check and sends nothing', async () => {
    await open();
    tab('Player Ayarları');
    fireEvent.change(screen.getByLabelText('Player Modu'), { target: { value: '1' } });
    fireEvent.change(screen.getByLabelText('Shoutcast Adı'), { target: { value: 'Radyo Zelvora' } });
    await save();
    expect(alertText('error-alert')).toContain('Shoutcast modunda shoutcast linki zorunludur.');
    expect(fake.count('save_player_setting')).toBe(0);
    // The form stays as edited; an edit clears the alert.
    fireEvent.change(screen.getByLabelText('Shoutcast Linki'), { target: { value: 'https://radyo.example/canlı' } });
    expect(alertText('error-alert')).toBeNull();
    await save();
    expect(lastForm()).toMatchObject({ player_mode: 1, shoutcast_name: 'Radyo Zelvora', shoutcast_link: 'https://radyo.example/canlı' });
  });

  it('a second save reaches the player the first one saved, also when that gave it another player id', async () => {
    // The first save found the player's output gone: it answers the player with the player id 0,
    // which the first player without an output has as well.
    const saved = [];
    await open({
      save_player_setting: ({ appRegionAndPlayerId, playerKey, form }) => {
        saved.push({ appRegionAndPlayerId, playerKey });
        return { player: { ...player, ...form, app_region_and_player_id: 0, is_connected: false }, directories };
      },
    });
    await save();
    tab('Player Ayarları');
    fireEvent.change(screen.getByLabelText('Player Formülleri'), { target: { value: 'B' } });
    await save();
    expect(saved).toEqual([
      { appRegionAndPlayerId: 842111, playerKey: player.id },
      { appRegionAndPlayerId: 0, playerKey: player.id },
    ]);
    expect(alertText('success-alert')).toContain('Player ayarları kaydedildi.');
  });

  it('shows the fixed text when the command fails and keeps the edits', async () => {
    await open({ save_player_setting: () => { throw 'Player kayıt sonrası bulunamadı.'; } });
    fireEvent.change(screen.getByLabelText('Salı Açılış'), { target: { value: '' } });
    await save();
    expect(alertText('error-alert')).toContain('Kayıt sırasında hata oluştu.');
    expect(alertText('error-alert')).not.toContain('bulunamadı');
    expect(lastForm().tuesday_open).toBe('');
    expect(screen.getByLabelText('Salı Açılış').value).toBe('');
  });
});

describe('player tab', () => {
  it('appends a folder formula on a double click without clearing the alerts', async () => {
    await open();
    await save();
    tab('Player Ayarları');
    const folder = screen.getByTitle('/müzik/Öğle');
    expect(folder.textContent).toBe('B/müzik/Öğle');
    fireEvent.doubleClick(folder);
    expect(screen.getByLabelText('Player Formülleri').value).toBe('A,C,B');
    expect(alertText('success-alert')).toContain('Player ayarları kaydedildi.');
    fireEvent.change(screen.getByLabelText('Player Formülleri'), { target: { value: ' ' } });
    fireEvent.doubleClick(folder);
    expect(screen.getByLabelText('Player Formülleri').value).toBe('B');
  });
});

describe('advertisement tab', () => {
  const openAdvertisements = async (handlers = {}) => {
    await open(handlers);
    tab('Reklamlar');
    return screen.getByRole('region', { name: 'Reklam Alanı #1' });
  };

  it('shows each field through the normaliser at once', async () => {
    const card = await openAdvertisements();
    expect(screen.getByText('Sayaç: 2 şarkı / 5 reklam çaldı')).toBeTruthy();
    fireEvent.change(within(card).getByLabelText('Şarkı sayısı'), { target: { value: '0' } });
    expect(within(card).getByLabelText('Şarkı sayısı').value).toBe('1');
    fireEvent.change(within(card).getByLabelText('Başlangıç'), { target: { value: '' } });
    expect(within(card).getByLabelText('Başlangıç').value).toBe('00:00');
    await save();
    expect(lastForm().advertisiment[0]).toMatchObject({ every_song_count: 1, start_time: '00:00', song_counter: 2, ad_counter: 5 });
  });

  it('chooses a folder, keeps it when the dialog is cancelled, and shows it', async () => {
    const card = await openAdvertisements({ select_directory: vi.fn().mockReturnValueOnce('/reklam/Yeni').mockReturnValueOnce(null) });
    fireEvent.click(within(card).getByRole('button', { name: 'Seç' }));
    await settle();
    expect(within(card).getByLabelText('Klasör').value).toBe('/reklam/Yeni');
    fireEvent.click(within(card).getByRole('button', { name: 'Seç' }));
    await settle();
    expect(within(card).getByLabelText('Klasör').value).toBe('/reklam/Yeni');
    fireEvent.click(within(card).getByRole('button', { name: 'Göster' }));
    await settle();
    expect(fake.argsOf('open_directory')).toEqual([{ path: '/reklam/Yeni' }]);
  });

  it('a new active rule without a folder blocks the save only while advertisements are on', async () => {
    await openAdvertisements();
    fireEvent.click(button('Reklam Alanı Ekle'));
    expect(screen.getByRole('region', { name: 'Reklam Alanı #2' })).toBeTruthy();
    await save();
    expect(alertText('error-alert')).toContain('Aktif reklam alanlarında klasör yolu zorunludur.');
    expect(fake.count('save_player_setting')).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Reklamlar' }));
    await save();
    expect(lastForm()).toMatchObject({ advertisiment_active: false });
    expect(lastForm().advertisiment.map((rule) => [rule.active, rule.every_song_count, rule.folder_path])).toEqual([
      [true, 3, '/reklam/Şirket'],
      [true, 1, ''],
    ]);
  });

  it('removes rules without confirmation', async () => {
    await openAdvertisements();
    fireEvent.click(within(screen.getByRole('region', { name: 'Reklam Alanı #1' })).getByRole('button', { name: 'Bu Alanı Sil' }));
    expect(screen.getByText('Henüz reklam alanı yok.')).toBeTruthy();
    await save();
    expect(lastForm().advertisiment).toEqual([]);
  });
});

describe('announcement tab', () => {
  const openAnnouncements = async (handlers = {}) => {
    await open(handlers);
    tab('Anonslar');
  };
  const card = (n) => screen.getByRole('region', { name: `Anons Alanı #${n}` });

  it('shows a stored time with seconds and shows its file', async () => {
    await openAnnouncements();
    expect(within(card(1)).getByLabelText('Anons Saati').value).toBe('07:30:00');
    expect(within(card(1)).getByText('Çalma sayısı: 4')).toBeTruthy();
    fireEvent.click(within(card(1)).getByRole('button', { name: 'Göster' }));
    await settle();
    expect(fake.argsOf('show_file_in_folder')).toEqual([{ filePath: '/anons/açılış.mp3' }]);
  });

  it('sends a new rule with its defaults and the chosen file', async () => {
    await openAnnouncements({ select_file: () => '/anons/kapanış.mp3' });
    fireEvent.click(button('Anons Alanı Ekle'));
    fireEvent.click(within(card(2)).getByRole('button', { name: 'Seç' }));
    await settle();
    expect(within(card(2)).getByLabelText('Anons Dosyası').value).toBe('/anons/kapanış.mp3');
    await save();
    expect(lastForm().announcements[1]).toEqual({
      id: expect.stringMatching(/^ann-\d{13}-\d{1,5}$/),
      active: true,
      announcement_type: 'single',
      play_mode: 'after_track',
      file_path: '/anons/kapanış.mp3',
      exact_time: '00:00:00',
      repeat_start_hour: 10,
      repeat_end_time: '00:00:00',
      fired_count: 0,
    });
  });

  it('a repeating rule asks for its hours and clamps the start hour', async () => {
    await openAnnouncements();
    fireEvent.change(within(card(1)).getByLabelText('Anons Tipi'), { target: { value: 'repeat' } });
    expect(within(card(1)).queryByLabelText('Anons Saati')).toBeNull();
    fireEvent.change(within(card(1)).getByLabelText('Başlangıç Saati'), { target: { value: '30' } });
    expect(within(card(1)).getByLabelText('Başlangıç Saati').value).toBe('23');
    fireEvent.change(within(card(1)).getByLabelText('Çalma Şekli'), { target: { value: 'immediate' } });
    await save();
    expect(lastForm().announcements[0]).toMatchObject({ announcement_type: 'repeat', play_mode: 'immediate', repeat_start_hour: 23, repeat_end_time: '00:00:00' });
  });
});
