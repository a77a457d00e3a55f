import { mergeConfig, type Plugin } from 'vite';
import base from './vite.config';

// The app's page with the frame recorder of bench/frameRecorder.ts running before it, built into
// dist-frames/ for the frame bench's app (mavlin_frames_app). Nothing else differs.
const recorder: Plugin = {
  name: 'mavlin-frame-recorder',
  transformIndexHtml: {
    order: 'pre',
    handler: () => [{ tag: 'script', attrs: { type: 'module', src: '/bench/frameRecorder.ts' }, injectTo: 'head-prepend' }],
  },
};

export default mergeConfig(base, {
  plugins: [recorder],
  build: { outDir: 'dist-frames' },
});
