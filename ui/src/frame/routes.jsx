import { BridgeCheck } from '../screens/BridgeCheck.jsx';
import { MainScreen } from '../screens/MainScreen.jsx';

// Every window loads the same page; the path chooses the screen. Page windows whose screens
// are not built yet show which route and bridge they got.
export const ROUTES = [
  { path: '/', element: <MainScreen /> },
  { path: '*', element: <BridgeCheck /> },
];

// The page window of one player's settings.
export const playerSettingWindow = (playerId) => ({
  key: `player-setting-${playerId}`,
  title: 'Player Ayarları',
  options: { url: `/player-setting/${encodeURIComponent(String(playerId))}`, width: 1000, height: 600 },
});
