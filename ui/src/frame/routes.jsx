import { BridgeCheck } from '../screens/BridgeCheck.jsx';
import { MainScreen } from '../screens/MainScreen.jsx';
import { BlackListScreen } from '../screens/blackList/BlackListScreen.jsx';
import { DirectoriesScreen } from '../screens/directories/DirectoriesScreen.jsx';
import { PlayerListScreen } from '../screens/playerList/PlayerListScreen.jsx';
import { PlayerSettingScreen } from '../screens/playerSetting/PlayerSettingScreen.jsx';
import { SettingsScreen } from '../screens/settings/SettingsScreen.jsx';

// Every window loads the same page; the path chooses the screen. Any other path shows which
// route and bridge the window got.
export const ROUTES = [
  { path: '/', element: <MainScreen /> },
  { path: '/playerList', element: <PlayerListScreen /> },
  { path: '/directories', element: <DirectoriesScreen /> },
  { path: '/player-setting/:playerId', element: <PlayerSettingScreen /> },
  // Without a player id the screen reports the id as invalid.
  { path: '/player-setting', element: <PlayerSettingScreen /> },
  { path: '/settings', element: <SettingsScreen /> },
  { path: '/black-list', element: <BlackListScreen /> },
  { path: '*', element: <BridgeCheck /> },
];
