import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The bridge check page of the end-to-end tests: e2e-page/index.html with the real bridge client,
// built like the app page (relative URLs) into dist-e2e/.
export default defineConfig({
  base: './',
  root: resolve(import.meta.dirname, 'e2e-page'),
  publicDir: false,
  build: {
    outDir: resolve(import.meta.dirname, 'dist-e2e'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
});
