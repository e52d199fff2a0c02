import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge.js';
import { renderPage, settle } from '../shared/renderPage.jsx';

const zoneA = { id: 84211, device_key: 'zonea__2ch__48000hz', name: 'Zone A', channels: 2, sample_rate: 48000, is_default: true, is_connected: true };
const zoneB = { id: 51337, device_key: 'zoneb__1ch__44100hz', name: 'Zone B', channels: 1, sample_rate: 44100, is_default: false, is_connected: false };
const kafe = {
  id: 'zonea__2ch__48000hz-1',
  app_region_and_player_id: 842111,
  player_name: 'Kafe Üst Kat',
  channel_mode: 'L',
  device_key: zoneA.device_key,
  name: 'Zone A',
  channels: 2,
  sample_rate: 48000,
  is_default: true,
  is_connected: true,
  player_formules: 'A,B',
  player_formules_follow: { A: 4, B: 2 },
  advertisiment_active: true,
  advertisiment: [{ id: 'adv-1', active: true, folder_path: '/reklam', song_counter: 3 }],
  announcement_active: true,
  announcements: [{ id: 'ann-1', active: true, file_path: '/anons.mp3', fired_count: 9 }],
};
const bahce = { ...kafe, id: 'zoneb__1ch__44100hz-0', app_region_and_player_id: 513370, player_name: 'Bahçe', channel_mode: 'LR', device_key: zoneB.device_key, name: 'Zone B', channels: 1, is_connected: false };
const document = { audio_outputs: [zoneA, zoneB], players: [kafe, bahce], directories: [], black_lists: [] };

let fake;
let errors;
const open = async (handlers = {}) => {
  fake = installFakeBridge({ get_player_list_config: () => document, ...handlers });
  await renderPage('/playerList');
};
const button = (name) => screen.getByRole('button', { name });
const lines = () => screen.getAllByRole('row').slice(1);
const alertText = (testId) => screen.queryByTestId(testId)?.textContent ?? null;

beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('player list screen', () => {
  it('shows the outputs and one line per player, padded to two per output', async () => {
    await open();
    expect(fake.commands()).toEqual(['get_player_list_config']);
    expect(screen.getByTestId('output-count').textContent).toBe('Bulunan ses kartı: 1 / 2');
    expect(lines()).toHaveLength(4);
    expect(screen.getByLabelText('Player adı 1').value).toBe('Kafe Üst Kat');
    const outputChoice = screen.getByLabelText('Ses kartı 2');
    expect([...outputChoice.options].map((option) => option.textContent)).toEqual([
      'Ses kartı seçiniz',
      'Zone A',
      'Zone B - Bağlı değil',
    ]);
    expect([...screen.getByLabelText('Channel mode 1').options].map((o) => o.textContent)).toEqual(['Channel mode seçiniz', 'L', 'R', 'LR']);
    expect([...screen.getByLabelText('Channel mode 3').options].map((o) => o.textContent)).toEqual(['Channel mode seçiniz']);
    // The line of an output that is not connected is faded; the blank lines have no delete.
    expect(lines()[1].hasAttribute('data-faded')).toBe(true);
    expect(lines()[0].hasAttribute('data-faded')).toBe(false);
    expect(within(lines()[2]).getByText('-')).toBeTruthy();
  });

  it.each([
    ['loading', null, 'Ses kartı verileri alınamadı.', 'get_audio_outputs error:'],
    ['scanning', 'Ses Kartlarını Tara', 'Ses kartları taranırken hata oluştu.', 'scan_and_save_audio_outputs error:'],
  ])('shows its own text when %s fails', async (_, click, text, log) => {
    const failing = () => {
      throw 'JSON okunamadı';
    };
    await open(click ? { scan_and_save_audio_outputs: failing } : { get_player_list_config: failing });
    if (click) {
      fireEvent.click(button(click));
      await settle();
    }
    expect(alertText('error-alert')).toContain(text);
    expect(alertText('error-alert')).not.toContain('JSON okunamadı');
    expect(errors).toHaveBeenCalledWith(log, 'JSON okunamadı');
  });

  it('shows an empty table text without outputs and players', async () => {
    await open({ get_player_list_config: () => ({}) });
    expect(screen.getByText('Ses kartı bulunamadı.')).toBeTruthy();
    expect(screen.getByTestId('output-count').textContent).toBe('Bulunan ses kartı: 0 / 0');
  });

  it('scans the outputs and rebuilds the lines', async () => {
    await open({ scan_and_save_audio_outputs: () => ({ audio_outputs: [zoneA], players: [] }) });
    fireEvent.click(button('Ses Kartlarını Tara'));
    await settle();
    expect(fake.commands()).toEqual(['get_player_list_config', 'scan_and_save_audio_outputs']);
    expect(lines()).toHaveLength(2);
    expect(screen.getByLabelText('Player adı 1').value).toBe('');
  });

  it('refuses a half-filled line by its number and sends nothing', async () => {
    await open();
    fireEvent.change(screen.getByLabelText('Player adı 3'), { target: { value: 'Teras' } });
    fireEvent.click(button('Kaydet'));
    await settle();
    expect(alertText('error-alert')).toContain('Satır 3: Player adı, ses kartı ve channel mode zorunludur.');
    expect(fake.count('save_player_list')).toBe(0);
    // Editing a line clears the error.
    fireEvent.change(screen.getByLabelText('Player adı 3'), { target: { value: '' } });
    expect(alertText('error-alert')).toBeNull();
  });

  it('empties the channel mode when the new output does not offer it', async () => {
    await open();
    fireEvent.change(screen.getByLabelText('Ses kartı 1'), { target: { value: zoneB.device_key } });
    expect(screen.getByLabelText('Channel mode 1').value).toBe('');
    fireEvent.change(screen.getByLabelText('Channel mode 1'), { target: { value: 'LR' } });
    fireEvent.change(screen.getByLabelText('Ses kartı 1'), { target: { value: zoneA.device_key } });
    expect(screen.getByLabelText('Channel mode 1').value).toBe('LR');
  });

  it('saves the list unchanged with every stored setting and shows the answer', async () => {
    const saved = { ...document, players: [kafe] };
    await open({ save_player_list: () => saved });
    fireEvent.click(button('Kaydet'));
    await settle();
    const [{ players }] = fake.argsOf('save_player_list');
    expect(players.map((player) => player.id)).toEqual([kafe.id, bahce.id]);
    for (const key of ['advertisiment', 'announcements', 'advertisiment_active', 'announcement_active', 'player_formules_follow']) {
      expect(players[0][key]).toEqual(kafe[key]);
    }
    expect(alertText('success-alert')).toContain('Kayıt başarıyla yapıldı.');
    expect(lines()).toHaveLength(4);
    // The green alert closes.
    fireEvent.click(within(screen.getByTestId('success-alert')).getByRole('button'));
    expect(alertText('success-alert')).toBeNull();
  });

  it.each([
    ['a text', 'players-config-updated emit hatası: kapalı', 'players-config-updated emit hatası: kapalı'],
    ['no text', new Error('bridge gone'), 'Kayıt sırasında hata oluştu.'],
  ])('shows the right text when the save fails with %s', async (_, failure, text) => {
    await open({
      save_player_list: () => {
        throw failure;
      },
    });
    fireEvent.click(button('Kaydet'));
    await settle();
    expect(alertText('error-alert')).toBe(`Hata${text}`);
    expect(errors).toHaveBeenCalledWith('save_player_list error:', failure);
  });

  it('deletes a player after the confirmation', async () => {
    await open({ delete_player_by_region_id: () => ({ ...document, players: [bahce] }) });
    fireEvent.click(within(lines()[0]).getByRole('button', { name: 'Sil' }));
    expect(screen.getByText('Ses kartını silmek istediğinize emin misiniz?')).toBeTruthy();
    fireEvent.click(button('Evet'));
    await settle();
    expect(fake.argsOf('delete_player_by_region_id')).toEqual([{ appRegionAndPlayerId: 842111 }]);
    expect(screen.queryByText('Ses kartını silmek istediğinize emin misiniz?')).toBeNull();
    expect(alertText('success-alert')).toContain('Ses kartı tanımı silindi.');
    expect(screen.getByLabelText('Player adı 1').value).toBe('Bahçe');
  });

  it('keeps the dialog open with the back end text when the deletion fails', async () => {
    await open({
      delete_player_by_region_id: () => {
        throw 'Silinecek player bulunamadı. app_region_and_player_id=513370';
      },
    });
    fireEvent.click(within(lines()[1]).getByRole('button', { name: 'Sil' }));
    fireEvent.click(button('Evet'));
    await settle();
    expect(alertText('error-alert')).toContain('Silinecek player bulunamadı. app_region_and_player_id=513370');
    expect(screen.getByText('Ses kartını silmek istediğinize emin misiniz?')).toBeTruthy();
    fireEvent.click(button('Hayır'));
    expect(screen.queryByText('Ses kartını silmek istediğinize emin misiniz?')).toBeNull();
  });
});

describe('player list screen while a save or a deletion runs', () => {
  // Two clicks before React draws the busy screen: a disabled button cannot refuse the second.
  const doubleClick = (element) =>
    act(() => {
      element.click();
      element.click();
    });
  const pending = () => {
    const answer = {};
    answer.handler = () =>
      new Promise((resolve) => {
        answer.give = resolve;
      });
    return answer;
  };

  it('holds every line and button and sends one save for a double click', async () => {
    const answer = pending();
    await open({ save_player_list: answer.handler });
    doubleClick(button('Kaydet'));
    await settle();
    expect(fake.count('save_player_list')).toBe(1);
    for (let n = 1; n <= 4; n += 1) {
      expect(screen.getByLabelText(`Player adı ${n}`).readOnly).toBe(true);
      expect(screen.getByLabelText(`Ses kartı ${n}`).disabled).toBe(true);
      expect(screen.getByLabelText(`Channel mode ${n}`).disabled).toBe(true);
    }
    for (const name of ['Kaydediliyor...', 'Ses Kartlarını Tara']) expect(button(name).disabled).toBe(true);
    expect(within(lines()[0]).getByRole('button', { name: 'Sil' }).disabled).toBe(true);

    answer.give(document);
    await settle();
    expect(alertText('success-alert')).toContain('Kayıt başarıyla yapıldı.');
    expect(screen.getByLabelText('Player adı 1').readOnly).toBe(false);
    expect(screen.getByLabelText('Ses kartı 1').disabled).toBe(false);
    expect(button('Kaydet').disabled).toBe(false);
  });

  it('sends one deletion for a double click on "Evet"', async () => {
    const answer = pending();
    await open({ delete_player_by_region_id: answer.handler });
    fireEvent.click(within(lines()[0]).getByRole('button', { name: 'Sil' }));
    doubleClick(button('Evet'));
    await settle();
    expect(fake.count('delete_player_by_region_id')).toBe(1);
    expect(screen.getByLabelText('Player adı 2').readOnly).toBe(true);
    answer.give({ ...document, players: [bahce] });
    await settle();
    expect(fake.argsOf('delete_player_by_region_id')).toEqual([{ appRegionAndPlayerId: 842111 }]);
    expect(alertText('success-alert')).toContain('Ses kartı tanımı silindi.');
    expect(alertText('error-alert')).toBeNull();
  });
});
