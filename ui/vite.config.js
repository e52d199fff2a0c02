import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// One script and one style sheet under /assets/, with fixed names: the program embeds them.
export default defineConfig({
  plugins: [react()],
  build: {
    cssCodeSplit: false,
    assetsInlineLimit: 0,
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
