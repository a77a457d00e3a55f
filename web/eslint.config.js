// Lint for everything in web/ (`npm run lint`): ESLint's and typescript-eslint's recommended
// rules, React's rules of hooks, and the page's layers (eslint/layers.js): a feature never
// imports another feature, lib/ and components/ import no feature and not app/, and only app/
// (with main.tsx) composes the features.
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import page from './eslint/layers.js';

export default defineConfig([
  globalIgnores(['dist*/', 'node_modules/', 'test-results/']),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    // As tsc's noUnusedParameters: a parameter named with a leading "_" is there for its place.
    rules: { '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }] },
  },
  {
    // React code only: the browser tests' useBrowser() is a test helper, not a hook.
    files: ['src/**/*.{ts,tsx}', 'bench/**/*.{ts,tsx}'],
    extends: [reactHooks.configs.flat.recommended],
  },
  {
    // The page and what runs in a browser beside it.
    files: ['src/**', 'e2e-page/**', 'bench/floor/**', 'bench/*.ts', 'bench/*.tsx'],
    languageOptions: { globals: globals.browser },
  },
  {
    // Node scripts; the browser tests also hand functions to the page and hold the fake host.
    files: ['test-browser/**', 'bench/*.mjs', 'eslint/**', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['src/**'],
    plugins: { page },
    rules: { 'page/layers': ['error', { src: fileURLToPath(new URL('./src', import.meta.url)) }] },
  },
]);
