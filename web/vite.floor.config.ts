import { mergeConfig } from 'vite';
import base from './vite.config';

// The start-up bench's floor page (bench/floor), built with the app's build options into
// dist-floor/, which bench/bare_webview serves from that folder.
export default mergeConfig(base, {
  root: 'bench/floor',
  build: { outDir: '../../dist-floor' },
});
