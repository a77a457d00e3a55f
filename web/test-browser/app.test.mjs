// The built page (web/dist) in Debian's Chromium, with a fake host standing in for the bridge.
// Build first: npm run build. This file builds nothing.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { assertBuilt, serve } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(here, '../dist');
const FAKE_HOST = join(here, 'fake-host.js');
const VIEWPORT = { width: 1000, height: 700 };
const PLACEHOLDER = (key) => `// Type your TypeScript code here\n// Press ${key} + R to run`;
const TOAST_TEXT = 'Mavlins are ephemeral 👻\nIf you want to keep your code, copy it somewhere safe!';

// Fails the whole file at once, with a clear message, when there is no build to test.
await assertBuilt(DIST);

let server;
let context;
let profile;

before(async () => {
  server = await serve(DIST);
  profile = await mkdtemp(join(tmpdir(), 'mavlin-chromium-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: VIEWPORT,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
});

after(async () => {
  await context?.close();
  await server?.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

// ---- helpers ---------------------------------------------------------------------------------

/** Opens the app with the fake host; resolves once the Evaluate page listens to the runner. */
async function openApp({ platform } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.errors = errors;
  if (platform) {
    await page.addInitScript((value) => {
      Object.defineProperty(Navigator.prototype, 'platform', { get: () => value });
    }, platform);
  }
  await page.addInitScript({ path: FAKE_HOST });
  // Keeps, for each key press, whether the page stopped the web view's own action.
  await page.addInitScript(() => {
    window.__keys = [];
    window.addEventListener('keydown', (e) => {
      setTimeout(() => window.__keys.push({ key: e.key, prevented: e.defaultPrevented }));
    });
    window.__loadMark = Math.random();
  });
  await page.goto(server.url);
  await waitListening(page);
  page.loadMark = await page.evaluate(() => window.__loadMark);
  return page;
}

async function close(page) {
  assert.deepEqual(page.errors, [], 'the page threw');
  await page.close();
}

const waitListening = (page) =>
  page.waitForFunction(() => ['eval-out', 'eval-err', 'eval-gone'].every((e) => window.__fakeHost?.listening(e)));

const calls = (page, cmd) => page.evaluate((c) => window.__fakeHost.commands(c), cmd);

const emit = (page, ...items) =>
  page.evaluate((batch) => window.__mavlin_ipc.deliver(batch.map(([event, payload]) => ['e', event, payload])), items);

/** The editor's document: the text of its lines, without the placeholder. */
const editorText = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.cm-line')]
      .map((line) =>
        [...line.childNodes]
          .filter((node) => !node.classList?.contains('cm-placeholder'))
          .map((node) => node.textContent)
          .join(''),
      )
      .join('\n'),
  );

async function typeInEditor(page, text) {
  await page.click('.cm-content');
  await page.keyboard.type(text);
}

/** Ctrl+R, and waits until the fake host has been asked for run number `n`. */
async function runCode(page, n = 1) {
  await page.keyboard.press('Control+r');
  await page.waitForFunction((count) => window.__fakeHost.commands('eval_js').length >= count, n);
}

const panel = (page) => page.locator('div.shrink-0.overflow-hidden');
const heading = (page) => page.locator('h2', { hasText: 'Output' });
const spinner = (page) => page.locator('svg.animate-spin');

async function waitPanelHeight(page, height) {
  await page.waitForFunction(
    (h) => {
      const el = document.querySelector('div.shrink-0.overflow-hidden');
      return el && Math.abs(el.getBoundingClientRect().height - h) < 0.5;
    },
    height,
  );
}

async function lastKey(page, key) {
  await page.waitForFunction((k) => window.__keys.some((e) => e.key === k), key);
  return page.evaluate((k) => window.__keys.filter((e) => e.key === k).at(-1), key);
}

async function assertNotReloaded(page) {
  assert.equal(await page.evaluate(() => window.__loadMark), page.loadMark, 'the page was reloaded');
}

const style = (locator, prop) => locator.evaluate((el, p) => getComputedStyle(el)[p], prop);

// ---- the shell -------------------------------------------------------------------------------

describe('shell', () => {
  it('keeps the sidebar at 170 px at any width, with Settings at the bottom edge', async () => {
    const page = await openApp();
    for (const width of [640, 1400]) {
      await page.setViewportSize({ width, height: 600 });
      const aside = await page.locator('aside').boundingBox();
      const main = await page.locator('main').boundingBox();
      const settings = await page.getByText('Settings', { exact: true }).boundingBox();
      assert.equal(aside.width, 170);
      assert.deepEqual([main.x, main.width, main.height], [170, width - 170, 600]);
      assert.ok(Math.abs(settings.y + settings.height - 600) <= 13, 'Settings entry sits at the bottom');
    }
    assert.equal(
      await page.locator('nav a').first().getAttribute('class'),
      'flex flex-row hover:bg-neutral-800 select-none items-center gap-2 bg-neutral-800 font-semibold px-4 py-4',
    );
    assert.equal(await page.locator('nav a').first().getAttribute('href'), null);
    await close(page);
  });

  it('uses Roboto Mono only in the editor and the output box', async () => {
    const page = await openApp();
    assert.match(await style(page.locator('.cm-scroller'), 'fontFamily'), /^"?Roboto Mono/);
    assert.doesNotMatch(await style(page.locator('nav a').first(), 'fontFamily'), /Roboto Mono/);
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(0, 0, 0)');
    await close(page);
  });

  it('switching pages drops the Evaluate state and its subscriptions; Settings shows the version', async () => {
    const page = await openApp();
    await typeInEditor(page, 'while (true) {}');
    await runCode(page);
    await emit(page, ['eval-out', 'tick\n']);
    await page.getByText('tick').waitFor();

    await page.getByText('Settings', { exact: true }).click();
    await page.getByText('0.1.0', { exact: true }).waitFor();
    const unlistened = (await calls(page, 'plugin:event|unlisten')).map((a) => a.event).sort();
    assert.deepEqual(unlistened, ['eval-err', 'eval-gone', 'eval-out']);
    assert.deepEqual(await calls(page, 'kill_pid'), [], 'leaving the page does not stop the script');

    const logo = page.getByAltText('Mavlin Logo');
    const box = await logo.boundingBox();
    assert.equal(box.height, 96);
    assert.ok(Math.abs(box.width - (96 * 1452) / 411) < 1, `logo width ${box.width}`);
    assert.equal(await page.locator('div.mt-4.text-neutral-400').textContent(), '0.1.0');

    // Settings handles no keys.
    await page.keyboard.press('Control+r');
    await page.keyboard.press('Control+s');
    await lastKey(page, 's');
    assert.equal((await calls(page, 'eval_js')).length, 1);
    assert.equal(await page.locator('[role="status"]').count(), 0);

    await page.getByText('Evaluate', { exact: true }).click();
    await page.waitForFunction(() => window.__fakeHost.commands('plugin:event|listen').length === 6);
    await waitListening(page);
    assert.equal(await editorText(page), '');
    assert.equal(await panel(page).count(), 0);
    await close(page);
  });

  it('leaves the version line empty when the host cannot answer', async () => {
    const page = await openApp();
    await page.evaluate(() => (window.__fakeHost.failures['plugin:app|version'] = 'nope'));
    await page.getByText('Settings', { exact: true }).click();
    await page.getByText('About').waitFor();
    await page.waitForFunction(() => window.__fakeHost.commands('plugin:app|version').length === 1);
    await page.waitForTimeout(50);
    assert.equal(await page.locator('div.mt-4.text-neutral-400').textContent(), '');
    await close(page);
  });
});

// ---- the Evaluate page -----------------------------------------------------------------------

describe('Evaluate page', () => {
  for (const [platform, key] of [
    ['Linux x86_64', 'Ctrl'],
    ['Win32', 'Ctrl'],
    ['MacIntel', '⌘'],
    ['iPad', '⌘'],
  ]) {
    it(`names ${key} in the placeholder on ${platform}`, async () => {
      const page = await openApp({ platform });
      assert.equal(await page.locator('.cm-content').getAttribute('aria-placeholder'), PLACEHOLDER(key));
      assert.equal(await page.locator('.cm-placeholder').textContent(), PLACEHOLDER(key));
      await close(page);
    });
  }

  it('Ctrl+R on an empty editor runs "" without reloading or typing anything', async () => {
    const page = await openApp();
    await page.click('.cm-content');
    await runCode(page);
    assert.deepEqual(await calls(page, 'eval_js'), [{ code: '' }]);
    assert.equal((await lastKey(page, 'r')).prevented, true);
    assert.equal(await editorText(page), '');
    await assertNotReloaded(page);
    await close(page);
  });

  it('Ctrl+Shift+R and F5 neither run nor reload', async () => {
    const page = await openApp();
    await typeInEditor(page, 'x');
    await page.keyboard.press('Control+Shift+R');
    await page.keyboard.press('F5');
    assert.equal((await lastKey(page, 'R')).prevented, true);
    assert.equal((await lastKey(page, 'F5')).prevented, true);
    assert.deepEqual(await calls(page, 'eval_js'), []);
    assert.equal(await editorText(page), 'x');
    await assertNotReloaded(page);
    await close(page);
  });

  it('opens the panel, fills it from both streams, follows the end and stops the indicator on eval-gone', async () => {
    const page = await openApp();
    await typeInEditor(page, 'console.log(1)');
    await runCode(page);
    assert.deepEqual(await calls(page, 'eval_js'), [{ code: 'console.log(1)' }]);
    await waitPanelHeight(page, 250);
    assert.equal(
      await panel(page).getAttribute('class'),
      'shrink-0 overflow-hidden border-t border-neutral-800 bg-neutral-900 text-white',
    );
    await spinner(page).waitFor();

    const lines = Array.from({ length: 40 }, (_, i) => ['eval-out', `line ${i}\n`]);
    await emit(page, ['eval-out', '\u001b[31mred\u001b[0m\n'], ['eval-err', 'from stderr\n'], ...lines);
    const pre = page.locator('pre');
    await pre.getByText('line 39').waitFor();
    assert.equal(await style(pre.locator('span', { hasText: 'red' }), 'color'), 'rgb(187, 0, 0)');
    assert.equal(await style(pre.locator('span', { hasText: 'from stderr' }), 'color'), 'rgb(255, 255, 255)');
    assert.match(await style(pre, 'fontFamily'), /^"?Roboto Mono/);
    await page.waitForFunction(() => {
      const box = document.querySelector('pre');
      return box.scrollHeight > box.clientHeight && box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
    });

    await emit(page, ['eval-gone', 0]);
    await spinner(page).waitFor({ state: 'detached' });
    assert.equal(await panel(page).count(), 1, 'the panel stays after the end');
    await close(page);
  });

  it('Stop kills the answered process; the indicator waits for eval-gone', async () => {
    const page = await openApp();
    await runCode(page);
    await waitPanelHeight(page, 250);
    const [pid] = await page.evaluate(() => window.__fakeHost.pids);
    await page.getByTitle('Stop process').click();
    await page.waitForFunction(() => window.__fakeHost.commands('kill_pid').length === 1);
    assert.deepEqual(await calls(page, 'kill_pid'), [{ pid }]);
    await page.waitForTimeout(100);
    assert.equal(await spinner(page).count(), 1);
    await emit(page, ['eval-gone', 1]);
    await spinner(page).waitFor({ state: 'detached' });
    await page.getByTitle('Stop process').click(); // nothing tracked any more
    await page.waitForTimeout(50);
    assert.equal((await calls(page, 'kill_pid')).length, 1);
    await close(page);
  });

  it('Ctrl+R during a run stops it, waits for its end, then clears the output and runs again', async () => {
    const page = await openApp();
    await typeInEditor(page, 'a');
    await runCode(page);
    await emit(page, ['eval-out', 'first run\n']);
    await page.getByText('first run').waitFor();
    await page.keyboard.press('Control+r');
    await page.waitForFunction(() => window.__fakeHost.commands('kill_pid').length === 1);
    await page.waitForTimeout(50);
    assert.equal((await calls(page, 'eval_js')).length, 1, 'waits for the old eval-gone');
    await emit(page, ['eval-out', 'late\n'], ['eval-gone', 137]);
    await page.waitForFunction(() => window.__fakeHost.commands('eval_js').length === 2);
    await emit(page, ['eval-out', 'second run\n']);
    await page.getByText('second run').waitFor();
    assert.equal(await page.locator('pre').innerText(), 'second run\n');
    await spinner(page).waitFor();
    await close(page);
  });

  it('Collapse hides the panel without stopping the run', async () => {
    const page = await openApp();
    await runCode(page);
    await waitPanelHeight(page, 250);
    await page.getByTitle('Collapse Output').click();
    await panel(page).waitFor({ state: 'detached' });
    await emit(page, ['eval-out', 'still running\n']);
    await page.waitForTimeout(100);
    assert.equal(await panel(page).count(), 0);
    assert.deepEqual(await calls(page, 'kill_pid'), []);
    await close(page);
  });

  it('strikes the heading through after an edit, until the next run', async () => {
    const page = await openApp();
    await typeInEditor(page, 'a');
    await runCode(page);
    await heading(page).waitFor();
    assert.equal(await heading(page).getAttribute('class'), 'text-sm mr-1 transition-all');
    await page.keyboard.type('b');
    await page.waitForFunction(() => document.querySelector('h2').classList.contains('line-through'));
    assert.equal(await heading(page).getAttribute('class'), 'text-sm mr-1 transition-all line-through opacity-50');
    assert.equal(await style(heading(page), 'textDecorationLine'), 'line-through');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('h2')).opacity === '0.5');

    await emit(page, ['eval-gone', 0]);
    await runCode(page, 2);
    assert.deepEqual((await calls(page, 'eval_js')).at(-1), { code: 'ab' });
    await page.waitForFunction(() => !document.querySelector('h2').classList.contains('line-through'));
    await close(page);
  });

  it('Ctrl+S shows one more toast per press, in the bottom-right corner', async () => {
    const page = await openApp();
    await typeInEditor(page, 'x');
    await page.keyboard.press('Control+s');
    await page.keyboard.press('Control+s');
    const toasts = page.locator('[role="status"]');
    await page.waitForFunction(() => document.querySelectorAll('[role="status"]').length === 2);
    assert.equal((await lastKey(page, 's')).prevented, true);
    assert.equal(await toasts.first().innerText(), TOAST_TEXT);
    assert.equal(await editorText(page), 'x');

    await page.waitForTimeout(400); // enter animation
    const card = toasts.first().locator('xpath=..'); // the newest, at the bottom
    const box = await card.boundingBox();
    assert.ok(Math.abs(box.x + box.width - (VIEWPORT.width - 16)) <= 1, `right edge ${box.x + box.width}`);
    assert.ok(Math.abs(box.y + box.height - (VIEWPORT.height - 16)) <= 1, `bottom edge ${box.y + box.height}`);
    assert.equal(await style(card, 'backgroundColor'), 'rgb(33, 33, 33)');
    assert.equal(await style(card, 'borderTopColor'), 'rgb(48, 54, 61)');
    await close(page);
  });
});

// ---- the editor's own look -------------------------------------------------------------------

describe('editor', () => {
  it('keeps the selection colour without focus and is transparent over the main area', async () => {
    const page = await openApp();
    await typeInEditor(page, 'const answer = 42;');
    await page.keyboard.press('Control+a');
    const selection = page.locator('.cm-selectionBackground').first();
    await selection.waitFor();
    assert.equal(await style(selection, 'backgroundColor'), 'rgb(0, 61, 115)');
    await page.evaluate(() => document.activeElement.blur());
    await page.waitForFunction(() => !document.querySelector('.cm-editor').classList.contains('cm-focused'));
    assert.equal(await style(page.locator('.cm-selectionBackground').first(), 'backgroundColor'), 'rgb(0, 61, 115)');
    assert.equal(await style(page.locator('.cm-editor'), 'backgroundColor'), 'rgba(0, 0, 0, 0)');
    await close(page);
  });

  it('draws completion tooltips in the editor font and colours', async () => {
    const page = await openApp();
    await typeInEditor(page, 'const value = 1;\nval');
    const tooltip = page.locator('.cm-tooltip-autocomplete');
    await tooltip.waitFor();
    assert.equal(await style(tooltip, 'backgroundColor'), 'rgb(13, 17, 23)');
    assert.equal(await style(tooltip, 'borderTopColor'), 'rgb(48, 54, 61)');
    assert.equal(await style(tooltip, 'borderTopWidth'), '1px');
    assert.equal(await style(tooltip, 'color'), 'rgb(201, 209, 217)');
    assert.equal(await style(tooltip, 'fontSize'), '14px');
    assert.match(await style(tooltip, 'fontFamily'), /^"?Roboto Mono"?, monospace$/);
    const chosen = tooltip.locator('li[aria-selected]');
    assert.equal(await style(chosen, 'backgroundColor'), 'rgb(31, 111, 235)');
    assert.equal(await style(chosen, 'color'), 'rgb(255, 255, 255)');
    await close(page);
  });
});
