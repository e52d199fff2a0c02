import { COMMANDS } from '../../commands.js';

// The filter text of a search: trimmed and lower-cased.
export const filterTextOf = (search) => search.trim().toLowerCase();

// Entries whose name or path contains the filter text, in list order.
export function filterEntries(entries, filter) {
  if (!filter) return entries;
  return entries.filter(
    (entry) =>
      (entry.file_name ?? '').toLowerCase().includes(filter) || (entry.file_path ?? '').toLowerCase().includes(filter),
  );
}

export const CONFIRMATIONS = Object.freeze({
  remove: {
    title: 'Black Listten Çıkar',
    text: 'Bu dosyayı kara listeden çıkarmak istediğine emin misin?',
    color: 'orange',
    command: COMMANDS.remove_black_list_item,
    success: 'Dosya kara listeden çıkarıldı.',
  },
  delete: {
    title: 'Dosyayı Sil',
    text: 'Bu dosyayı hem kara listeden hem de bulunduğu dizinden silmek istediğine emin misin?',
    color: 'red',
    command: COMMANDS.delete_black_list_item,
    success: 'Dosya kara listeden çıkarıldı ve diskten silindi.',
  },
});

export const emptyListText = (filter) =>
  filter ? 'Aradığın kritere uygun dosya bulunamadı.' : 'Kara listede dosya bulunmuyor.';
