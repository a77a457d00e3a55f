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
    // The page's tests, and those of the lint rule that keeps its layers apart (eslint/).
    include: ['src/**/*.test.{ts,tsx}', 'eslint/**/*.test.js'],
    environment: 'node',
    // The suite may run beside builds and end-to-end tests on two cores, where a test of very
    // long lines has been seen to take 7.4 s, past the default of 5 s. The limits are there to
    // catch a hang, not to measure speed.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    benchmark: { include: ['bench/**/*.bench.{ts,tsx}'] },
  },
});
