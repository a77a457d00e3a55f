import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The host serves dist/ under its own URI scheme, so every URL in the page is relative.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // Every file, fonts and logo included, stays a file under assets/ for the host's asset table.
    assetsInlineLimit: 0,
    // The entry chunk holds what the first paint needs; parts loaded later (import()) get
    // chunks of their own under assets/, which the asset table serves like every other file.
    chunkSizeWarningLimit: 2048,
    // The web view knows <link rel="modulepreload">: no polyfill in the page.
    modulePreload: { polyfill: false },
    // Scripts in plain ASCII (other characters escaped): JavaScriptCore then keeps each source in
    // one byte per character, not two, and scans it on its faster 8-bit path.
    rolldownOptions: { output: { charset: 'ascii' } },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    benchmark: { include: ['bench/**/*.bench.{ts,tsx}'] },
  },
});
