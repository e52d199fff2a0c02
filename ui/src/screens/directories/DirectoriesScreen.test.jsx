import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../../testing/fakeBridge.js';
import { renderPage, settle } from '../shared/renderPage.jsx';
import { directoriesToSave, removeDirectory } from './DirectoriesScreen.rules.js';

let fake;
const open = async (handlers = {}) => {
  fake = installFakeBridge({
    get_directories_config: () => [
      { formula: 'A', path: '/müzik/Akşam' },
      { formula: 'B', path: '/müzik/Öğle' },
    ],
    save_directories: ({ directories }) => directories,
    ...handlers,
  });
  await renderPage('/directories');
};
const button = (name) => screen.getByRole('button', { name });
const lines = () => screen.getAllByRole('row');
const formula = (n) => screen.getByLabelText(`Formül ${n}`);
const path = (n) => screen.getByLabelText(`Dizin ${n}`);
const alertText = (testId) => screen.queryByTestId(testId)?.textContent ?? null;
const sil = (n) => within(lines()[n - 1]).getByRole('button', { name: 'Sil' });

// An answer that the test gives when it wants to.
function later() {
  let give;
  const promise = new Promise((resolve) => {
    give = resolve;
  });
  return { handler: () => promise, give };
}

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('directory rules', () => {
  it.each([
    ['a formula without a path', [{ formula: 'A', path: '/a' }, { formula: 'B', path: ' ' }], 'Satır 2: Formül ve dizin zorunlu.'],
    ['a path without a formula', [{ formula: '', path: '/a' }], 'Satır 1: Formül ve dizin zorunlu.'],
  ])('refuses %s by its line number', (_, rows, message) => {
    expect(() => directoriesToSave(rows)).toThrow(message);
  });

  it('drops empty lines and trims the rest', () => {
    expect(directoriesToSave([{ formula: ' ', path: '' }, { formula: ' A ', path: ' /a b ' }])).toEqual([{ formula: 'A', path: '/a b' }]);
  });

  it('removing keeps the edits on screen and saves only complete lines', () => {
    const rows = [{ formula: 'A', path: '/a' }, { formula: ' B ', path: '/b ' }, { formula: 'C', path: '' }];
    expect(removeDirectory(rows, 0)).toEqual({
      remaining: [{ formula: ' B ', path: '/b ' }, { formula: 'C', path: '' }],
      toSave: [{ formula: 'B', path: '/b' }],
    });
    expect(removeDirectory([{ formula: 'A', path: '/a' }], 0)).toEqual({ remaining: [{ formula: '', path: '' }], toSave: [] });
  });
});

describe('directories screen', () => {
  it('lists the folders with their formulas', async () => {
    await open();
    expect(screen.getByText('Dizin Yönetimi')).toBeTruthy();
    expect(lines()).toHaveLength(2);
    expect([formula(1).value, path(1).value, formula(2).value]).toEqual(['A', '/müzik/Akşam', 'B']);
    expect(path(1).readOnly).toBe(true);
  });

  it('shows one blank line for an empty list', async () => {
    await open({ get_directories_config: () => [] });
    expect(lines()).toHaveLength(1);
    expect([formula(1).value, path(1).value]).toEqual(['', '']);
    expect(alertText('error-alert')).toBeNull();
  });

  it('shows its own text and no line when the list cannot be read', async () => {
    await open({ get_directories_config: () => { throw 'okunamadı'; } });
    expect(alertText('error-alert')).toBe('Dizinler alınamadı.');
    expect(screen.queryAllByRole('row')).toHaveLength(0);
  });

  it('chooses a folder, keeps it on cancel, and shows a non-blank one', async () => {
    const answers = ['/müzik/Yeni Klasör', null];
    await open({ select_directory: () => answers.shift() });
    fireEvent.click(within(lines()[1]).getByRole('button', { name: 'Seç' }));
    await settle();
    expect(path(2).value).toBe('/müzik/Yeni Klasör');
    fireEvent.click(within(lines()[1]).getByRole('button', { name: 'Seç' }));
    await settle();
    expect(path(2).value).toBe('/müzik/Yeni Klasör');
    fireEvent.click(within(lines()[1]).getByRole('button', { name: 'Göster' }));
    await settle();
    expect(fake.argsOf('open_directory')).toEqual([{ path: '/müzik/Yeni Klasör' }]);
  });

  it('does not show a blank path', async () => {
    await open({ get_directories_config: () => [{ formula: 'A', path: '   ' }] });
    fireEvent.click(button('Göster'));
    await settle();
    expect(fake.count('open_directory')).toBe(0);
  });

  it('saves the lines trimmed and refuses a half line by number', async () => {
    await open();
    fireEvent.click(button('Satır Ekle'));
    fireEvent.click(button('Satır Ekle'));
    fireEvent.change(formula(4), { target: { value: 'C' } });
    fireEvent.click(button('Kaydet'));
    await settle();
    expect(alertText('error-alert')).toBe('Satır 4: Formül ve dizin zorunlu.');
    expect(fake.count('save_directories')).toBe(0);

    fireEvent.change(formula(4), { target: { value: '' } });
    fireEvent.change(formula(1), { target: { value: ' A2 ' } });
    fireEvent.click(button('Kaydet'));
    await settle();
    expect(fake.argsOf('save_directories')).toEqual([
      {
        directories: [
          { formula: 'A2', path: '/müzik/Akşam' },
          { formula: 'B', path: '/müzik/Öğle' },
        ],
      },
    ]);
    expect(alertText('success-alert')).toBe('Kayıt başarılı');
    // The lines become the answer: the empty ones are gone.
    expect(lines()).toHaveLength(2);
  });

  it('shows the fixed text when the save fails', async () => {
    await open({ save_directories: () => { throw 'JSON yazılamadı: disk dolu'; } });
    fireEvent.click(button('Kaydet'));
    await settle();
    expect(alertText('error-alert')).toBe('Kayıt sırasında hata oluştu.');
  });

  it('deletes a line at once and saves the others', async () => {
    await open();
    fireEvent.change(formula(2), { target: { value: 'B2' } });
    fireEvent.click(within(lines()[0]).getByRole('button', { name: 'Sil' }));
    await settle();
    expect(fake.argsOf('save_directories')).toEqual([{ directories: [{ formula: 'B2', path: '/müzik/Öğle' }] }]);
    expect(lines()).toHaveLength(1);
    expect(formula(1).value).toBe('B2');
    expect(alertText('success-alert')).toBe('Dizin kaydı silindi.');

    fireEvent.click(button('Sil'));
    await settle();
    expect(fake.argsOf('save_directories')[1]).toEqual({ directories: [] });
    expect(lines()).toHaveLength(1);
    expect(formula(1).value).toBe('');
  });

  it('keeps the lines when the deletion fails', async () => {
    await open({ save_directories: () => { throw 'x'; } });
    fireEvent.click(within(lines()[0]).getByRole('button', { name: 'Sil' }));
    await settle();
    expect(alertText('error-alert')).toBe('Silme sırasında hata oluştu.');
    expect(lines()).toHaveLength(2);
  });
});

describe('directories screen while a save or a deletion runs', () => {
  it('holds the lines and the buttons that change them, and frees them with the answer', async () => {
    const answer = later();
    await open({ save_directories: answer.handler });
    fireEvent.click(button('Kaydet'));
    await settle();
    expect([formula(1).readOnly, formula(2).readOnly]).toEqual([true, true]);
    for (const name of ['Kaydet', 'Satır Ekle']) expect(button(name).disabled).toBe(true);
    for (const line of lines()) {
      expect(within(line).getByRole('button', { name: 'Seç' }).disabled).toBe(true);
      expect(within(line).getByRole('button', { name: 'Sil' }).disabled).toBe(true);
    }
    // An edit that reaches the screen anyway is refused: the answer would overwrite it.
    fireEvent.change(formula(1), { target: { value: 'A9' } });
    expect(formula(1).value).toBe('A');

    answer.give([{ formula: 'A', path: '/müzik/Akşam' }, { formula: 'B', path: '/müzik/Öğle' }]);
    await settle();
    expect(alertText('success-alert')).toBe('Kayıt başarılı');
    expect(formula(1).readOnly).toBe(false);
    expect(button('Kaydet').disabled).toBe(false);
    fireEvent.change(formula(1), { target: { value: 'A9' } });
    expect(formula(1).value).toBe('A9');
  });

  it('sends one deletion for two clicks that come before the screen is drawn again', async () => {
    const answer = later();
    await open({ save_directories: answer.handler });
    const button1 = sil(1);
    act(() => {
      button1.click();
      button1.click();
    });
    answer.give([]);
    await settle();
    expect(fake.argsOf('save_directories')).toEqual([{ directories: [{ formula: 'B', path: '/müzik/Öğle' }] }]);
    expect(lines()).toHaveLength(1);
    expect(formula(1).value).toBe('B');
  });

  it("ignores the second click of a double click that lands on the next line's \"Sil\"", async () => {
    await open();
    fireEvent.click(sil(1), { detail: 1 });
    await settle();
    expect(formula(1).value).toBe('B');
    fireEvent.click(sil(1), { detail: 2 });
    await settle();
    expect(fake.count('save_directories')).toBe(1);
    expect(formula(1).value).toBe('B');
    // A click of its own deletes again.
    fireEvent.click(sil(1), { detail: 1 });
    await settle();
    expect(fake.count('save_directories')).toBe(2);
  });
});
