import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { kitStylesCheck } from './build-support/kitStyles.js';

// One script and one style sheet under /assets/, with fixed names: the program embeds them.
export default defineConfig({
  plugins: [react(), kitStylesCheck()],
  // Plain ASCII: one character outside Latin-1 makes the script engine hold and scan the whole
  // script as two-byte text.
  esbuild: { charset: 'ascii' },
  build: {
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // One script: nothing to preload.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test-setup.js'],
    // A screen test drives many renders; on a loaded two-core machine five seconds is not enough.
    testTimeout: 30000,
  },
});
