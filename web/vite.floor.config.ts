import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The start-up bench's floor page (bench/floor), built into dist-floor/ with the app's build
// options that bear on start-up, served by bench/bare_webview from that folder.
export default defineConfig({
  root: 'bench/floor',
  base: './',
  plugins: [react()],
  build: {
    outDir: '../../dist-floor',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { charset: 'ascii' } },
  },
});
