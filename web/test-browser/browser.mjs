// The built page (web/dist) served on 127.0.0.1 and one headless Debian Chromium for a test
// file: `useBrowser()` registers the set-up and the clean-up with node:test and answers a
// handle whose `context` and `url` are ready inside the tests.
import { after, before } from 'node:test';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { assertBuilt, serve } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const DIST = resolve(here, '../dist');
export const FAKE_HOST = join(here, 'fake-host.js');
export const VIEWPORT = { width: 1000, height: 700 };

/** Debian's Chromium, headless, with a profile of its own in `profile` (a fresh folder). */
export function launchChromium(profile, { viewport = VIEWPORT, extraArgs = [] } = {}) {
  return chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

export async function useBrowser() {
  // Fails the whole file at once, with a clear message, when there is no build to test.
  await assertBuilt(DIST);
  const handle = { context: null, url: null };
  let server;
  let profile;
  before(async () => {
    server = await serve(DIST);
    handle.url = server.url;
    profile = await mkdtemp(join(tmpdir(), 'mavlin-chromium-'));
    handle.context = await launchChromium(profile);
  });
  after(async () => {
    await handle.context?.close();
    await server?.close();
    if (profile) await rm(profile, { recursive: true, force: true });
  });
  return handle;
}
