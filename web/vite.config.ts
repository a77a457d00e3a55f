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
    // One script file: the host serves a fixed set of files and the page loads them all anyway.
    chunkSizeWarningLimit: 2048,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    benchmark: { include: ['bench/**/*.bench.{ts,tsx}'] },
  },
});
