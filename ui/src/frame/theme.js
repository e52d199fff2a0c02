import { createTheme } from '@mantine/core';

// A dark red-orange accent on the dark scheme.
export const theme = createTheme({
  primaryColor: 'ember',
  primaryShade: { dark: 7 },
  colors: {
    ember: [
      '#fff0e9',
      '#ffdcd0',
      '#fbb8a0',
      '#f6916c',
      '#f17043',
      '#ee5b28',
      '#ed4f18',
      '#c9400e',
      '#b33709',
      '#9c2c03',
    ],
  },
  // A named face rather than the desktop's: resolving the desktop's font costs the first
  // layout tens of milliseconds, and on Debian it is this face.
  fontFamily: '"DejaVu Sans", "Noto Sans", sans-serif',
  defaultRadius: 'md',
});
