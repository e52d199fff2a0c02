import { MantineProvider } from '@mantine/core';
import { BrowserRouter, Route, Routes } from 'react-router';
import { BridgeCheck } from '../screens/BridgeCheck.jsx';

// The root of every window: the component kit in the dark scheme and the path router.
export function AppRoot({ router: Router = BrowserRouter, routerProps = {} }) {
  return (
    <MantineProvider defaultColorScheme="dark" forceColorScheme="dark">
      <Router {...routerProps}>
        <Routes>
          <Route path="*" element={<BridgeCheck />} />
        </Routes>
      </Router>
    </MantineProvider>
  );
}
