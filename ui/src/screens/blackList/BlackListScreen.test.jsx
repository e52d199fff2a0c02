import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, renderHook, screen, within } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge.js';
import { renderPage, settle } from '../shared/renderPage.jsx';
import { filterEntries } from './BlackListScreen.rules.js';
import { useFilterText } from './useFilterText.js';

const entries = [
  { file_name: 'Gökyüzü.mp3', file_path: '/müzik/Akşam/Gökyüzü.mp3' },
  { file_name: 'Şarkı Söyle.flac', file_path: '/müzik/Öğle/Şarkı Söyle.flac' },
  { file_name: 'ISTANBUL.mp3', file_path: '/müzik/Öğle/ISTANBUL.mp3' },
  { file_name: 'yalnız.wav' },
];

let fake;
const open = async (handlers = {}) => {
  fake = installFakeBridge({ get_black_lists: () => entries, ...handlers });
  await renderPage('/black-list');
};
const names = () => screen.queryAllByRole('row').slice(1).map((row) => row.querySelector('.black-list-name').textContent);
const alertText = (testId) => screen.queryByTestId(testId)?.textContent ?? null;
const line = (n) => screen.getAllByRole('row')[n];
const click = async (name, within_ = screen) => {
  fireEvent.click(within_.getByRole('button', { name }));
  await settle();
};

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('filter', () => {
  it.each([
    ['', [0, 1, 2, 3]],
    ['öğle', [1, 2]],
    ['gökyüzü', [0]],
    ['.mp3', [0, 2]],
    ['yalnız', [3]],
    ['xyz', []],
  ])('%j lists entries %j', (filter, expected) => {
    expect(filterEntries(entries, filter)).toEqual(expected.map((index) => entries[index]));
  });

  it('takes the text 500 ms after the last change, trimmed and lower-cased, once', () => {
    vi.useFakeTimers();
    const seen = [];
    const { rerender } = renderHook(({ search }) => {
      const filter = useFilterText(search);
      seen.push(filter);
      return filter;
    }, { initialProps: { search: '' } });
    for (const search of ['Ş', 'Şa', 'Şar']) {
      rerender({ search });
      act(() => vi.advanceTimersByTime(200));
    }
    rerender({ search: ' ŞarK ' });
    act(() => vi.advanceTimersByTime(499));
    expect(seen.at(-1)).toBe('');
    act(() => vi.advanceTimersByTime(1));
    expect([...new Set(seen)]).toEqual(['', 'şark']);
  });
});

describe('black list screen', () => {
  beforeEach(() => {
    vi.useFakeTimers({ shouldAdvanceTime: false, toFake: ['setTimeout', 'clearTimeout'] });
  });

  it('lists the entries and filters them after the pause', async () => {
    await open();
    expect(screen.getByText('Black Lists')).toBeTruthy();
    expect(names()).toEqual(['Gökyüzü.mp3', 'Şarkı Söyle.flac', 'ISTANBUL.mp3', 'yalnız.wav']);
    expect(line(2).textContent).toContain('/müzik/Öğle/Şarkı Söyle.flac');
    fireEvent.change(screen.getByPlaceholderText('Şarkı, Dosya ismi ara...'), { target: { value: 'ÖĞLE' } });
    expect(names()).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(names()).toEqual(['Şarkı Söyle.flac', 'ISTANBUL.mp3']);
    expect(line(1).querySelector('.black-list-number').textContent).toBe('1');

    fireEvent.change(screen.getByPlaceholderText('Şarkı, Dosya ismi ara...'), { target: { value: 'yok böyle' } });
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.getByText('Aradığın kritere uygun dosya bulunamadı.')).toBeTruthy();

    await click('Temizle');
    expect(screen.getByPlaceholderText('Şarkı, Dosya ismi ara...').value).toBe('');
    expect(screen.queryByRole('button', { name: 'Temizle' })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(names()).toHaveLength(4);
  });

  it('says so when the list is empty, and reloads on "Yenile"', async () => {
    const answers = [null, [entries[0]]];
    await open({ get_black_lists: () => answers.shift() });
    expect(screen.getByText('Kara listede dosya bulunmuyor.')).toBeTruthy();
    await click('Yenile');
    expect(names()).toEqual(['Gökyüzü.mp3']);
  });

  it('shows the back end text when loading fails', async () => {
    await open({ get_black_lists: () => { throw 'JSON okunamadı: satır 3'; } });
    expect(alertText('error-alert')).toBe('JSON okunamadı: satır 3');
  });

  it('removes an entry after the confirmation', async () => {
    await open({ remove_black_list_item: () => entries.slice(1) });
    await click('Black Listten Çıkar', within(line(1)));
    expect(screen.getByRole('dialog', { name: 'Black Listten Çıkar' })).toBeTruthy();
    expect(screen.getByText('Bu dosyayı kara listeden çıkarmak istediğine emin misin?')).toBeTruthy();
    await click('Evet');
    expect(fake.argsOf('remove_black_list_item')).toEqual([{ fileName: 'Gökyüzü.mp3' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(alertText('success-alert')).toBe('Dosya kara listeden çıkarıldı.');
    expect(names()).toHaveLength(3);
  });

  it('keeps the deletion dialog open on the same entry when the back end refuses', async () => {
    const answers = [() => { throw 'Dosya silinemedi: Permission denied'; }, () => entries.slice(0, 1)];
    await open({ delete_black_list_item: () => answers.shift()() });
    await click('Sil', within(line(2)));
    expect(screen.getByRole('dialog', { name: 'Dosyayı Sil' })).toBeTruthy();
    expect(screen.getByText('Bu dosyayı hem kara listeden hem de bulunduğu dizinden silmek istediğine emin misin?')).toBeTruthy();
    await click('Evet');
    expect(alertText('error-alert')).toBe('Dosya silinemedi: Permission denied');
    expect(screen.getByRole('dialog', { name: 'Dosyayı Sil' })).toBeTruthy();
    await click('Evet');
    expect(fake.argsOf('delete_black_list_item')).toEqual([{ fileName: 'Şarkı Söyle.flac' }, { fileName: 'Şarkı Söyle.flac' }]);
    expect(alertText('error-alert')).toBeNull();
    expect(alertText('success-alert')).toBe('Dosya kara listeden çıkarıldı ve diskten silindi.');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('sends one deletion for a double click on "Evet" and holds the dialog while it runs', async () => {
    let give;
    await open({ delete_black_list_item: () => new Promise((resolve) => { give = resolve; }) });
    await click('Sil', within(line(1)));
    const evet = screen.getByRole('button', { name: 'Evet' });
    // Both clicks before React draws the busy dialog: the disabled button cannot refuse the second.
    act(() => {
      evet.click();
      evet.click();
    });
    await settle();
    expect(fake.count('delete_black_list_item')).toBe(1);
    expect(evet.disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Hayır' }).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Yenile' }).disabled).toBe(true);
    give(entries.slice(1));
    await settle();
    expect(fake.argsOf('delete_black_list_item')).toEqual([{ fileName: 'Gökyüzü.mp3' }]);
    expect(names()).toHaveLength(3);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes the dialog on "Hayır" without a command', async () => {
    await open();
    await click('Sil', within(line(1)));
    await click('Hayır');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(fake.count('delete_black_list_item')).toBe(0);
  });

  it('shows a file in its folder and reports a failure beside the success text', async () => {
    const answers = [() => entries.slice(1), () => null, () => { throw 'Dosya bulunamadı.'; }];
    await open({ remove_black_list_item: () => answers.shift()(), show_file_in_folder: () => answers.shift()() });
    await click('Black Listten Çıkar', within(line(1)));
    await click('Evet');
    await click('Dosyayı Göster', within(line(1)));
    expect(alertText('error-alert')).toBeNull();
    await click('Dosyayı Göster', within(line(2)));
    expect(fake.argsOf('show_file_in_folder')).toEqual([
      { filePath: '/müzik/Öğle/Şarkı Söyle.flac' },
      { filePath: '/müzik/Öğle/ISTANBUL.mp3' },
    ]);
    expect(alertText('error-alert')).toBe('Dosya bulunamadı.');
    expect(alertText('success-alert')).toBe('Dosya kara listeden çıkarıldı.');
  });
});
