// The built page (web/dist) in Debian's Chromium, with a fake host standing in for the bridge.
// Build first: npm run build. This file builds nothing.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { FAKE_HOST, VIEWPORT, useBrowser } from './browser.mjs';

const PLACEHOLDER = (key) => `// Type your TypeScript code here\n// Press ${key} + R to run`;
const TOAST_TEXT = 'Mavlins are ephemeral 👻\nIf you want to keep your code, copy it somewhere safe!';


const browser = await useBrowser();

// ---- helpers ---------------------------------------------------------------------------------

/** Opens the app with the fake host; resolves once the Evaluate page listens to the runner. */
async function openApp({ platform } = {}) {
  const page = await browser.context.newPage();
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
  await page.goto(browser.url);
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

/** Delivers events in one batch; an item is [event, payload, run], the run being a pid. */
const emit = (page, ...items) =>
  page.evaluate((batch) => window.__mavlin_ipc.deliver(batch.map((item) => ['e', ...item])), items);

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

/** Ctrl+R; waits until the fake host has answered run number `n` and resolves with its pid. */
async function runCode(page, n = 1) {
  await page.keyboard.press('Control+r');
  await page.waitForFunction((count) => window.__fakeHost.pids.length >= count, n);
  return page.evaluate((count) => window.__fakeHost.pids[count - 1], n);
}

const goTo = (page, name) => page.getByText(name, { exact: true }).click();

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

/** The texts of the output rows in the document: only those in view and a few around them are. */
const outputRows = (page) =>
  page.evaluate(() => [...document.querySelectorAll('pre > div > div.h-5')].map((row) => row.textContent));

/** The output box's scroll state. */
const outputBox = (page) =>
  page.evaluate(() => {
    const pre = document.querySelector('pre');
    return { scrollTop: pre.scrollTop, scrollHeight: pre.scrollHeight, clientHeight: pre.clientHeight };
  });

/** The text of the row at the top edge of the output box's content, once one is drawn there. */
const topRow = async (page) => {
  const row = await page.waitForFunction(() => {
    const box = document.querySelector('pre').getBoundingClientRect();
    return document.elementFromPoint(box.x + 30, box.y + 16 + 10)?.closest('div.h-5')?.textContent;
  });
  return row.jsonValue();
};

/** Resolves once the output box has been at the end for a few frames with `line` at its bottom. */
const waitAtEnd = (page, line, timeout = 30_000) =>
  page.waitForFunction(
    (text) => {
      const pre = document.querySelector('pre');
      const last = [...pre.querySelectorAll('div.h-5')].at(-1);
      const ok =
        last?.textContent === text &&
        pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 1 &&
        last.getBoundingClientRect().bottom <= pre.getBoundingClientRect().bottom;
      window.__atEndFrames = ok ? (window.__atEndFrames ?? 0) + 1 : 0;
      return window.__atEndFrames >= 3;
    },
    line,
    { polling: 'raf', timeout },
  );

/** Waits until the output box has stopped scrolling (a wheel scroll is animated); its position. */
async function scrollSettled(page) {
  for (let last = -1; ; ) {
    const { scrollTop } = await outputBox(page);
    if (scrollTop === last) return scrollTop;
    last = scrollTop;
    await page.waitForTimeout(150);
  }
}

const numbered = (pid, from, count) =>
  Array.from({ length: count }, (_, i) => ['eval-out', `line ${from + i}\n`, pid]);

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

  it('keeps the Evaluate page as it was across a visit to Settings, which shows the version', async () => {
    const page = await openApp();
    await typeInEditor(page, 'while (true) {}');
    const pid = await runCode(page);
    await emit(page, ['eval-out', 'tick\n', pid]);
    await page.getByText('tick').waitFor();

    await goTo(page, 'Settings');
    await page.getByText('0.1.0', { exact: true }).waitFor();
    assert.equal(await page.locator('.cm-editor').isVisible(), false);
    const logo = page.getByAltText('Mavlin Logo');
    const box = await logo.boundingBox();
    assert.equal(box.height, 96);
    assert.ok(Math.abs(box.width - (96 * 1452) / 411) < 1, `logo width ${box.width}`);
    assert.equal(await page.locator('div.mt-4.text-neutral-400').textContent(), '0.1.0');
    await emit(page, ['eval-out', 'tock\n', pid]); // the run goes on while the page is hidden

    await goTo(page, 'Evaluate');
    await page.locator('.cm-editor').waitFor({ state: 'visible' });
    assert.equal(await page.getByAltText('Mavlin Logo').count(), 0);
    assert.equal(await editorText(page), 'while (true) {}');
    assert.deepEqual(await outputRows(page), ['tick', 'tock']);
    await waitPanelHeight(page, 250);
    assert.equal(await spinner(page).count(), 1);
    assert.deepEqual(await calls(page, 'plugin:event|unlisten'), []);
    assert.equal((await calls(page, 'plugin:event|listen')).length, 3);
    assert.deepEqual(await calls(page, 'kill_pid'), [], 'leaving the page does not stop the script');

    // The editor has the focus back, with the undo history of the text typed before the visit.
    await page.waitForFunction(() => document.activeElement?.classList.contains('cm-content'));
    for (let i = 0; i < 20 && (await editorText(page)) !== ''; i++) await page.keyboard.press('Control+z');
    assert.equal(await editorText(page), '');
    await page.keyboard.press('Control+Shift+z');
    assert.notEqual(await editorText(page), '');

    await page.getByTitle('Stop process').click();
    await page.waitForFunction(() => window.__fakeHost.commands('kill_pid').length === 1);
    assert.deepEqual(await calls(page, 'kill_pid'), [{ pid }]);
    await emit(page, ['eval-gone', 137, pid]);
    await spinner(page).waitFor({ state: 'detached' });
    await close(page);
  });

  it('Ctrl+R and Ctrl+S do nothing on Settings and work again back on Evaluate', async () => {
    const page = await openApp();
    await typeInEditor(page, 'x');
    const pid = await runCode(page);
    await goTo(page, 'Settings');
    await page.getByText('About').waitFor();

    await page.keyboard.press('Control+r');
    await page.keyboard.press('Control+s');
    assert.equal((await lastKey(page, 's')).prevented, false);
    assert.equal((await lastKey(page, 'r')).prevented, true, 'the reload guard holds everywhere');
    await page.waitForTimeout(100);
    assert.equal((await calls(page, 'eval_js')).length, 1);
    assert.deepEqual(await calls(page, 'kill_pid'), []);
    assert.equal(await page.locator('[role="status"]').count(), 0);
    await assertNotReloaded(page);

    await goTo(page, 'Evaluate');
    await page.keyboard.press('Control+s');
    await page.locator('[role="status"]').waitFor();
    await runCode(page, 2);
    assert.deepEqual(await calls(page, 'kill_pid'), [{ pid }]);
    await close(page);
  });

  it('the editor keeps its scroll position and places clicks right after coming back', async () => {
    const page = await openApp();
    await page.click('.cm-content');
    await page.keyboard.insertText(Array.from({ length: 400 }, (_, i) => `line ${i}`).join('\n'));
    await page.evaluate(() => (document.querySelector('.cm-scroller').scrollTop = 4000));
    const lineAt = (y) =>
      page.evaluate((dy) => {
        const box = document.querySelector('.cm-scroller').getBoundingClientRect();
        return document.elementFromPoint(box.x + 30, box.y + dy)?.closest('.cm-line')?.textContent;
      }, y);
    await page.waitForFunction(() => document.querySelector('.cm-scroller').scrollTop === 4000);
    const topLine = await lineAt(100);
    assert.match(topLine, /^line [1-9]\d+$/);

    await goTo(page, 'Settings');
    await page.getByText('About').waitFor();
    await goTo(page, 'Evaluate');
    await page.locator('.cm-editor').waitFor({ state: 'visible' });
    assert.equal(await lineAt(100), topLine);

    const box = await page.locator('.cm-scroller').boundingBox();
    await page.mouse.click(box.x + 300, box.y + 100); // beyond the end of the line
    await page.keyboard.type('!');
    assert.equal(await lineAt(100), `${topLine}!`);
    await close(page);
  });

  it('leaves the version line empty when the host cannot answer', async () => {
    const page = await openApp();
    await page.evaluate(() => (window.__fakeHost.failures['plugin:app|version'] = 'nope'));
    await goTo(page, 'Settings');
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
    const pid = await runCode(page);
    assert.deepEqual(await calls(page, 'eval_js'), [{ code: 'console.log(1)' }]);
    await waitPanelHeight(page, 250);
    assert.equal(
      await panel(page).getAttribute('class'),
      'shrink-0 overflow-hidden border-t border-neutral-800 bg-neutral-900 text-white',
    );
    await spinner(page).waitFor();

    await emit(page, ...numbered(pid, 0, 40), ['eval-out', '\u001b[31mred\u001b[0m\n', pid], ['eval-err', 'from stderr\n', pid]);
    const pre = page.locator('pre');
    await pre.getByText('from stderr').waitFor();
    assert.equal(await style(pre.locator('span', { hasText: 'red' }), 'color'), 'rgb(187, 0, 0)');
    assert.equal(await style(pre.locator('span', { hasText: 'from stderr' }), 'color'), 'rgb(255, 255, 255)');
    assert.match(await style(pre, 'fontFamily'), /^"?Roboto Mono/);
    await page.waitForFunction(() => {
      const box = document.querySelector('pre');
      return box.scrollHeight > box.clientHeight && box.scrollTop + box.clientHeight >= box.scrollHeight - 1;
    });

    await emit(page, ['eval-gone', 0, pid]);
    await spinner(page).waitFor({ state: 'detached' });
    assert.equal(await panel(page).count(), 1, 'the panel stays after the end');
    await close(page);
  });

  it('Stop kills the answered process; the indicator waits for eval-gone', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await waitPanelHeight(page, 250);
    await page.getByTitle('Stop process').click();
    await page.waitForFunction(() => window.__fakeHost.commands('kill_pid').length === 1);
    assert.deepEqual(await calls(page, 'kill_pid'), [{ pid }]);
    await page.waitForTimeout(100);
    assert.equal(await spinner(page).count(), 1);
    await emit(page, ['eval-gone', 137, pid]);
    await spinner(page).waitFor({ state: 'detached' });
    await page.getByTitle('Stop process').click(); // nothing tracked any more
    await page.waitForTimeout(50);
    assert.equal((await calls(page, 'kill_pid')).length, 1);
    await close(page);
  });

  it('Ctrl+R during a run stops it and starts the new code at once; the old run cannot reach the new one', async () => {
    const page = await openApp();
    await typeInEditor(page, 'a');
    const oldPid = await runCode(page);
    await emit(page, ['eval-out', 'first run\n', oldPid]);
    await page.getByText('first run').waitFor();

    await page.keyboard.type('b');
    const newPid = await runCode(page, 2);
    assert.deepEqual(await calls(page, 'kill_pid'), [{ pid: oldPid }]);
    assert.deepEqual((await calls(page, 'eval_js')).at(-1), { code: 'ab' });
    await emit(page, ['eval-out', 'late\n', oldPid], ['eval-out', 'second run\n', newPid], ['eval-gone', 137, oldPid]);
    await page.getByText('second run').waitFor();
    await page.waitForTimeout(100);
    assert.deepEqual(await outputRows(page), ['second run']);
    assert.equal(await spinner(page).count(), 1, 'the old eval-gone does not end the new run');

    await emit(page, ['eval-gone', 0, newPid]);
    await spinner(page).waitFor({ state: 'detached' });
    assert.equal((await calls(page, 'kill_pid')).length, 1);
    await close(page);
  });

  it('shows the events a short script sends before eval_js answers, and only its own', async () => {
    const page = await openApp();
    await page.evaluate(() => {
      window.__fakeHost.early = [['eval-out', 'stale\n', 1], ['eval-out', 'quick\n'], ['eval-gone', 0]];
    });
    await runCode(page);
    await page.locator('pre').getByText('quick').waitFor();
    await waitPanelHeight(page, 250);
    assert.deepEqual(await outputRows(page), ['quick']);
    await spinner(page).waitFor({ state: 'detached' });
    await page.getByTitle('Stop process').click();
    await page.waitForTimeout(50);
    assert.deepEqual(await calls(page, 'kill_pid'), [], 'nothing left to stop');
    await close(page);
  });

  it('Collapse hides the panel without stopping the run', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await waitPanelHeight(page, 250);
    await page.getByTitle('Collapse Output').click();
    await panel(page).waitFor({ state: 'detached' });
    await emit(page, ['eval-out', 'still running\n', pid]);
    await page.waitForTimeout(100);
    assert.equal(await panel(page).count(), 0);
    assert.deepEqual(await calls(page, 'kill_pid'), []);
    await close(page);
  });

  it('strikes the heading through after an edit, until the next run', async () => {
    const page = await openApp();
    await typeInEditor(page, 'a');
    const pid = await runCode(page);
    await heading(page).waitFor();
    assert.equal(await heading(page).getAttribute('class'), 'text-sm mr-1 transition-all');
    await page.keyboard.type('b');
    await page.waitForFunction(() => document.querySelector('h2').classList.contains('line-through'));
    assert.equal(await heading(page).getAttribute('class'), 'text-sm mr-1 transition-all line-through opacity-50');
    assert.equal(await style(heading(page), 'textDecorationLine'), 'line-through');
    await page.waitForFunction(() => getComputedStyle(document.querySelector('h2')).opacity === '0.5');

    await emit(page, ['eval-gone', 0, pid]);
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

// ---- a long output --------------------------------------------------------------------------

describe('output box', () => {
  it('streams a million lines in host-sized batches; a scroll up during the stream stays put; the end shows', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await waitPanelHeight(page, 250);
    await page.evaluate((run) => {
      window.__streaming = window.__fakeHost.stream(run, 1_000_000);
    }, pid);

    // Partway through, the user turns the wheel up over the box: the stream goes on under it.
    await page.waitForFunction(() => window.__fakeHost.streamed >= 200_000, null, { timeout: 120_000 });
    const box = await page.locator('pre').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -1000);
    const scrolledTo = await scrollSettled(page);
    const line = await topRow(page);
    assert.match(line, /^line \d+$/);
    await page.waitForFunction((n) => window.__fakeHost.streamed >= n, Number(line.slice(5)) + 200_000, {
      timeout: 120_000,
    });
    assert.equal((await outputBox(page)).scrollTop, scrolledTo);
    assert.equal(await topRow(page), line);

    // Back at the end (the scroll bar dragged down), the box follows again to the last line.
    await page.evaluate(() => {
      const pre = document.querySelector('pre');
      pre.scrollTop = pre.scrollHeight;
    });
    await page.evaluate(() => window.__streaming);
    await waitAtEnd(page, 'line 999999', 120_000);
    const { scrollHeight } = await outputBox(page);
    assert.equal(scrollHeight, 1_000_000 * 20 + 32);
    const rows = await outputRows(page);
    assert.ok(rows.length < 40, `${rows.length} rows in the document`);

    // Past a million lines the oldest leave; a paused box keeps showing the same lines.
    await page.evaluate(() => (document.querySelector('pre').scrollTop = 10_000_000));
    await page.waitForFunction(() => document.querySelector('pre').scrollTop === 10_000_000);
    const middle = await topRow(page);
    await page.evaluate((run) => window.__fakeHost.stream(run, 100_000, { from: 1_000_000 }), pid);
    await page.waitForFunction(() => document.querySelector('pre').scrollTop === 10_000_000 - 99_999 * 20);
    assert.equal(await topRow(page), middle);
    await page.evaluate(() => (document.querySelector('pre').scrollTop = 0));
    await page.waitForFunction(() => document.querySelector('pre div.h-5')?.textContent === '… 100,000 earlier lines dropped');
    assert.equal((await outputRows(page))[1], 'line 100000');
    await close(page);
  });

  it('is where it was after a visit to Settings: paused in place, or following to the end', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await emit(page, ...numbered(pid, 0, 100));
    await waitAtEnd(page, 'line 99');
    await page.evaluate(() => (document.querySelector('pre').scrollTop = 400));
    await page.waitForFunction(() => document.querySelector('pre div.h-5')?.textContent === 'line 9');
    const line = await topRow(page);

    await goTo(page, 'Settings');
    await page.getByText('About').waitFor();
    await emit(page, ...numbered(pid, 100, 100));
    await page.waitForTimeout(100);
    await goTo(page, 'Evaluate');
    await page.locator('pre').waitFor({ state: 'visible' });
    await page.waitForTimeout(100);
    assert.equal((await outputBox(page)).scrollTop, 400);
    assert.equal(await topRow(page), line);

    await page.evaluate(() => {
      const pre = document.querySelector('pre');
      pre.scrollTop = pre.scrollHeight;
    });
    await waitAtEnd(page, 'line 199');
    await goTo(page, 'Settings');
    await page.getByText('About').waitFor();
    await emit(page, ...numbered(pid, 200, 100));
    await goTo(page, 'Evaluate');
    await waitAtEnd(page, 'line 299');
    await close(page);
  });

  it('keeps a selection of rows in view while the output goes on', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await emit(page, ...numbered(pid, 0, 30));
    await waitAtEnd(page, 'line 29');
    const box = await page.locator('pre').boundingBox();
    const y = box.y + 16 + 10;
    await page.mouse.move(box.x + 16 + 1, y);
    await page.mouse.down();
    await page.mouse.move(box.x + 16 + 200, y + 40, { steps: 5 });
    await page.mouse.up();
    const selected = await page.evaluate(() => getSelection().toString());
    // Two or three row boundaries, depending on where the rows sit under the pointer.
    assert.match(selected, /^line 2\d(\nline 2\d){2,3}$/);
    const { scrollTop } = await outputBox(page);

    await emit(page, ...numbered(pid, 30, 50));
    await page.waitForTimeout(150);
    assert.equal(await page.evaluate(() => getSelection().toString()), selected);
    assert.equal((await outputBox(page)).scrollTop, scrollTop);

    // Once the selection is gone, the box catches up with the end.
    await page.evaluate(() => getSelection().removeAllRanges());
    await emit(page, ...numbered(pid, 80, 1));
    await waitAtEnd(page, 'line 80');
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
