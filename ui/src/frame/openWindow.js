import { windows } from '../bridge.js';

const DEFAULT_WIDTH = 900;
const DEFAULT_HEIGHT = 560;

// A window object by label; its operations go through the bridge, so it is valid before the
// window exists.
const windowByLabel = (label) => ({
  label,
  show: () => windows().show(label),
  unminimize: () => windows().unminimize(label),
  setFocus: () => windows().focus(label),
});

const raise = async (win) => {
  await win.show();
  await win.unminimize();
  await win.setFocus();
};

// Opens the page window of `key`, or raises it when it is open already (it keeps its state).
// Gives the window back at once; creation is reported on the console when it completes.
export async function openWindow(key, title, options = {}) {
  const label = `page-${key}`;
  try {
    const existing = await windows().find(label);
    if (existing) {
      await raise(existing);
      return existing;
    }
    const created = windows().create(label, {
      url: options.url,
      title,
      width: options.width ?? DEFAULT_WIDTH,
      height: options.height ?? DEFAULT_HEIGHT,
      x: 50,
      y: 50,
      resizable: true,
    });
    created.then(
      async (win) => {
        console.log('Pencere oluşturuldu:', label, options.url);
        try {
          await raise(win);
        } catch (error) {
          console.error('Pencere show/focus hatası:', error);
        }
      },
      (error) => console.error('Pencere oluşturma hatası:', label, error),
    );
    return windowByLabel(label);
  } catch (error) {
    console.error('openWindow genel hata:', error);
    throw error;
  }
}

// The page window of one player's settings.
export const playerSettingWindow = (playerId) => ({
  key: `player-setting-${playerId}`,
  title: 'Player Ayarları',
  options: { url: `/player-setting/${encodeURIComponent(String(playerId))}`, width: 1000, height: 600 },
});
