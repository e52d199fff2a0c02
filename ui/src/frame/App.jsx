import { MantineProvider } from '@mantine/core';
import { ModalsProvider } from '@mantine/modals';
import { Notifications } from '@mantine/notifications';
import { BrowserRouter, useRoutes } from 'react-router';
import { ROUTES } from './routes.jsx';
import { theme } from './theme.js';

function RoutedScreen() {
  return useRoutes(ROUTES);
}

// The root of every window: the component kit in the dark scheme, its modal manager and
// notification host, and the path router.
export function AppRoot({ router: Router = BrowserRouter, routerProps = {} }) {
  return (
    <MantineProvider theme={theme} defaultColorScheme="dark" forceColorScheme="dark">
      <ModalsProvider>
        <Notifications />
        <Router {...routerProps}>
          <RoutedScreen />
        </Router>
      </ModalsProvider>
    </MantineProvider>
  );
}
