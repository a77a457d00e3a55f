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
    const box = document.querySelector('pre')?.getBoundingClientRect();
    if (!box) return undefined;
    return document.elementFromPoint(box.x + 30, box.y + 16 + 10)?.closest('div.h-5')?.textContent;
  });
  return row.jsonValue();
};

/** Resolves once the output box has been at the end for a few frames with `line` at its bottom. */
const waitAtEnd = (page, line, timeout = 30_000) =>
  page.waitForFunction(
    (text) => {
      // The panel comes in a chunk of its own: right after a run starts it may not be there yet.
      const pre = document.querySelector('pre');
      if (!pre) return false;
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
    assert.equal((await calls(page, 'plugin:event|listen')).length, 4); // eval-out, eval-err, eval-ended, eval-gone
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

  it('after Stop, what the run wrote before it ended comes in undrawn, and its end shows the last line at once', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await waitPanelHeight(page, 250);
    await page.evaluate((run) => window.__fakeHost.stream(run, 100), pid);
    await page.waitForFunction(() => document.querySelector('pre')?.textContent.includes('line 99'));
    await page.getByTitle('Stop process').click();
    await page.waitForFunction(() => window.__fakeHost.commands('kill_pid').length === 1);

    // The frames in which the rows change from now on.
    await page.evaluate(() => {
      window.__rowFrames = 0;
      let counted = false;
      new MutationObserver(() => {
        if (counted) return;
        counted = true;
        requestAnimationFrame(() => {
          counted = false;
          window.__rowFrames++;
        });
      }).observe(document.querySelector('pre'), { childList: true, subtree: true, characterData: true });
    });
    // The backlog in small batches, each sent once the page has settled the last, at its next frame.
    const started = Date.now();
    await page.evaluate((run) => window.__fakeHost.stream(run, 20_000, { from: 100, batchBytes: 16 * 1024, paced: true }), pid);
    const elapsed = Date.now() - started;
    const rowFrames = await page.evaluate(() => window.__rowFrames);
    // Drawing every batch would change them in about one frame a batch (14 batches); a backlog
    // after Stop changes them at most every half second.
    assert.ok(rowFrames <= Math.ceil(elapsed / 500), `the rows changed in ${rowFrames} frames within ${elapsed} ms`);
    assert.equal(await spinner(page).count(), 1, 'still running');

    await emit(page, ['eval-gone', 137, pid]);
    await page.waitForFunction(() => document.querySelector('[data-run-end]')?.textContent === 'stopped');
    const box = await outputBox(page);
    assert.ok(box.scrollTop + box.clientHeight >= box.scrollHeight - 1, 'at the end');
    assert.match(await page.locator('pre').textContent(), /line 20099$/);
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
    assert.equal(await page.getByTitle('Stop process').isDisabled(), true, 'nothing tracked any more');
    await page.getByTitle('Stop process').click({ force: true });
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
    assert.equal(await page.getByTitle('Stop process').isDisabled(), true);
    await page.getByTitle('Stop process').click({ force: true });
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
    // The panel opens with an animation; until it stands still the box moves under the pointer.
    await waitPanelHeight(page, 250);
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

  it('follows a stream with the same row elements, refilled, instead of new ones every frame', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await waitPanelHeight(page, 250);
    await emit(page, ...numbered(pid, 0, 100));
    await waitAtEnd(page, 'line 99');
    const before = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('pre div.h-5')];
      rows.forEach((row) => (row.dataset.seen = ''));
      return rows.length;
    });
    // A batch a frame, as the host sends a flood.
    for (let from = 100; from < 5100; from += 1000) await emit(page, ...numbered(pid, from, 1000));
    await waitAtEnd(page, 'line 5099');
    const fresh = await page.evaluate(() => {
      const box = document.querySelector('pre').getBoundingClientRect();
      const inView = [...document.querySelectorAll('pre div.h-5')].filter((row) => {
        const { top, bottom } = row.getBoundingClientRect();
        return bottom > box.top && top < box.bottom;
      });
      return inView.filter((row) => row.dataset.seen === undefined).length;
    });
    assert.equal(fresh, 0, 'the rows in view are the elements drawn before, refilled');
    assert.equal((await outputRows(page)).at(-1), 'line 5099');
    // A flood passing by is drawn without the rows above the view; they come back once it rests.
    await page.waitForFunction((count) => document.querySelectorAll('pre div.h-5').length === count, before);
    await close(page);
  });

  it('keeps a selection of rows in view while the output goes on', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    // The panel opens with an animation; until it stands still the box moves under the pointer.
    await waitPanelHeight(page, 250);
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

  it('shows a key before the output that came with it', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await waitPanelHeight(page, 250);
    // The output's first frame after Ctrl+R is the one that waits for it.
    await emit(page, ...numbered(pid, 0, 3));
    await waitAtEnd(page, 'line 2');
    // Whether each of the next three frames shows the line delivered now, when a key went to the
    // editor just before (or at every frame).
    const framesShowing = (keys) =>
      page.evaluate(
        async ({ run, keys, line }) => {
          const press = () => document.querySelector('.cm-content').dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', bubbles: true }));
          if (keys !== 'none') press();
          window.__mavlin_ipc.deliver([['e', 'eval-out', `${line}\n`, run]]);
          const seen = [];
          for (let i = 0; i < 3; i++) {
            await new Promise((resolve) => requestAnimationFrame(resolve));
            seen.push(document.querySelector('pre').textContent.includes(line));
            if (keys === 'every frame') press();
          }
          return seen;
        },
        { run: pid, keys, line: `after ${keys}` },
      );
    assert.deepEqual(await framesShowing('none'), [true, true, true]);
    assert.deepEqual(await framesShowing('one'), [false, true, true]);
    // Keys held down repeat at every frame of a loaded machine: the output waits one frame at most.
    assert.deepEqual(await framesShowing('every frame'), [false, true, true]);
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

// ---- the output panel's everyday tools -------------------------------------------------------

const runEnd = (page) => page.locator('[data-run-end]');

/** Replaces the clipboard's writeText: what the page writes is kept in window.__written. */
const catchClipboard = (page) =>
  page.evaluate(() => {
    window.__written = [];
    navigator.clipboard.writeText = async (text) => {
      window.__written.push(text);
    };
  });

/** Keeps the text of every copy event as it leaves the page (after the page's own handlers). */
const catchCopies = (page) =>
  page.evaluate(() => {
    window.__copies = [];
    document.addEventListener('copy', (event) =>
      window.__copies.push({
        // What the page put there; empty when it left the copy to the web view (the selection).
        data: event.clipboardData.getData('text/plain'),
        byPage: event.defaultPrevented,
        selection: getSelection().toString(),
      }),
    );
  });

describe('output panel', () => {
  it('names how the run ended beside "Output": exit code and duration, stopped, killed', async () => {
    const page = await openApp();
    const stopButton = page.getByTitle('Stop process');

    let pid = await runCode(page);
    await waitPanelHeight(page, 250);
    assert.equal(await stopButton.isDisabled(), false, 'Stop works while a run goes on');
    assert.equal(await runEnd(page).count(), 0, 'nothing to say while the run goes on');
    await emit(page, ['eval-out', 'hi\n', pid], ['eval-ended', { code: 3, ms: 120, signal: null }, pid], ['eval-gone', 3, pid]);
    await runEnd(page).waitFor();
    assert.equal(await runEnd(page).textContent(), 'exit 3 · 120 ms');
    assert.equal(await stopButton.isDisabled(), true, 'Stop is off while nothing runs');
    // Quiet: small grey text right after the heading.
    assert.equal(await style(runEnd(page), 'fontSize'), '12px');
    assert.equal(await style(runEnd(page), 'color'), 'oklch(0.708 0 0)'); // neutral-400
    const headingBox = await heading(page).boundingBox();
    const endBox = await runEnd(page).boundingBox();
    assert.ok(endBox.x > headingBox.x + headingBox.width && endBox.x - (headingBox.x + headingBox.width) < 12);

    pid = await runCode(page, 2);
    await runEnd(page).waitFor({ state: 'detached' });
    await stopButton.click();
    await emit(page, ['eval-ended', { code: 137, ms: 4250, signal: 9 }, pid], ['eval-gone', 137, pid]);
    await page.waitForFunction(() => document.querySelector('[data-run-end]')?.textContent === 'stopped');

    pid = await runCode(page, 3);
    await emit(page, ['eval-ended', { code: 143, ms: 125000, signal: 15 }, pid], ['eval-gone', 143, pid]);
    await page.waitForFunction(() => document.querySelector('[data-run-end]')?.textContent === 'killed');

    pid = await runCode(page, 4);
    await emit(page, ['eval-ended', { code: 0, ms: 125000, signal: null }, pid], ['eval-gone', 0, pid]);
    await page.waitForFunction(() => document.querySelector('[data-run-end]')?.textContent === 'exit 0 · 2 min 5 s');
    assert.equal((await calls(page, 'kill_pid')).length, 1);
    await close(page);
  });

  it('Clear, Ctrl+L in the editor and Ctrl+L in the output empty it while the run goes on', async () => {
    const page = await openApp();
    await typeInEditor(page, 'x');
    const pid = await runCode(page);
    await emit(page, ['eval-out', '\u001b[32mgreen from here\n', pid]);
    await page.getByText('green from here').waitFor();

    await page.getByTitle('Clear output').click();
    await page.waitForFunction(() => document.querySelectorAll('pre div.h-5').length === 0);
    await emit(page, ['eval-out', 'after clear\n', pid]);
    await page.getByText('after clear').waitFor();
    assert.equal(await style(page.locator('pre span', { hasText: 'after clear' }), 'color'), 'rgb(0, 187, 0)', 'colours carry on');

    await page.click('.cm-content');
    await page.keyboard.press('Control+l');
    await page.waitForFunction(() => document.querySelectorAll('pre div.h-5').length === 0);
    assert.equal(await editorText(page), 'x', 'the editor kept its text');
    assert.equal(await page.evaluate(() => getSelection().toString()), '', 'the editor did not select its line');

    await emit(page, ['eval-out', 'then more\n', pid]);
    await page.getByText('then more').waitFor();
    await page.locator('pre').click();
    await page.keyboard.press('Control+l');
    await page.waitForFunction(() => document.querySelectorAll('pre div.h-5').length === 0);
    await emit(page, ['eval-out', 'still running\n', pid]);
    await page.getByText('still running').waitFor();

    assert.deepEqual(await calls(page, 'kill_pid'), []);
    assert.equal(await spinner(page).count(), 1);
    await close(page);
  });

  it('Copy and Ctrl+A, Ctrl+C take the whole kept output as shown, not only the drawn rows', async () => {
    const page = await openApp();
    await catchClipboard(page);
    await catchCopies(page);
    const pid = await runCode(page);
    await emit(
      page,
      ['eval-out', '\u001b[31mred\u001b[0m text\n', pid],
      ['eval-out', 'loading...\rdone\n', pid],
      ['eval-out', 'abc\bd\n', pid],
      ...numbered(pid, 0, 500),
      ['eval-out', 'open 50%\r60%', pid],
    );
    await waitAtEnd(page, '60%n 50%');
    const expected = ['red text', 'doneing...', 'abd', ...Array.from({ length: 500 }, (_, i) => `line ${i}`), '60%n 50%'].join('\n');
    assert.ok((await outputRows(page)).length < 60, 'only some rows are drawn');

    await page.getByTitle('Copy output').click();
    await page.waitForFunction(() => window.__written.length === 1);
    assert.equal(await page.evaluate(() => window.__written[0]), expected);

    // Ctrl+A in the output selects the output, not the page; Ctrl+C copies all of it.
    await page.locator('pre').click();
    await page.keyboard.press('Control+a');
    const selection = await page.evaluate(() => {
      const s = getSelection();
      const pre = document.querySelector('pre');
      return {
        text: s.toString(),
        inBox: pre.contains(s.getRangeAt(0).commonAncestorContainer),
        nav: s.containsNode(document.querySelector('nav'), true),
        editor: s.containsNode(document.querySelector('.cm-editor'), true),
      };
    });
    assert.equal(selection.inBox, true);
    assert.equal(selection.nav, false);
    assert.equal(selection.editor, false);
    assert.match(selection.text, /line 499\n60%n 50%$/);
    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => window.__copies.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__copies[0].data), expected);

    // A selection of the user's own copies what it covers.
    await page.evaluate(() => {
      const row = [...document.querySelectorAll('pre div.h-5')].at(-2);
      getSelection().selectAllChildren(row);
    });
    await page.keyboard.press('Control+c');
    await page.waitForFunction(() => window.__copies.length === 2);
    assert.deepEqual(await page.evaluate(() => window.__copies[1]), { data: '', byPage: false, selection: 'line 499' });
    await close(page);
  });

  it('says so in a toast when the output cannot be copied', async () => {
    const page = await openApp();
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
      document.execCommand = () => false;
    });
    const pid = await runCode(page);
    await emit(page, ['eval-out', 'x\n', pid]);
    await page.getByTitle('Copy output').click();
    const toast = page.locator('[role="status"]');
    await toast.waitFor();
    assert.equal(await toast.innerText(), 'Could not copy the output: Write permission denied.');
    await close(page);
  });

  it('Ctrl+F in the output searches all of it: "n of m", Enter and Shift+Enter step and scroll, Escape closes', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    const lines = Array.from({ length: 2000 }, (_, i) => ['eval-out', i % 500 === 7 ? `\u001b[33mline ${i} Needle\u001b[0m\n` : `line ${i}\n`, pid]);
    await emit(page, ...lines);
    await waitAtEnd(page, 'line 1999');

    await page.locator('pre').click();
    await page.keyboard.press('Control+f');
    const bar = page.getByRole('search');
    const input = page.getByLabel('Find in output');
    await input.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Find in output');
    // The editor's dark colours.
    assert.equal(await style(bar, 'backgroundColor'), 'rgb(22, 27, 34)');
    assert.equal(await style(input, 'backgroundColor'), 'rgb(13, 17, 23)');
    assert.equal(await style(input, 'color'), 'rgb(201, 209, 217)');

    await page.keyboard.type('needle');
    await bar.getByText('1 of 4').waitFor();
    const current = page.locator('mark[data-current]');
    await current.waitFor();
    assert.equal(await current.textContent(), 'Needle');
    assert.equal(await current.locator('xpath=ancestor::div[contains(@class,"h-5")]').textContent(), 'line 7 Needle');
    const inView = async () => {
      const box = await page.locator('pre').boundingBox();
      const mark = await current.boundingBox();
      return mark.y >= box.y && mark.y + mark.height <= box.y + box.height;
    };
    assert.ok(await inView(), 'the first match is scrolled into view');

    await page.keyboard.press('Enter');
    await bar.getByText('2 of 4').waitFor();
    await page.waitForFunction(() => document.querySelector('mark[data-current]')?.closest('div.h-5')?.textContent === 'line 507 Needle');
    assert.ok(await inView());
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.press('Shift+Enter');
    await bar.getByText('4 of 4').waitFor();
    await page.waitForFunction(() => document.querySelector('mark[data-current]')?.closest('div.h-5')?.textContent === 'line 1507 Needle');
    assert.ok(await inView());

    // Output that comes meanwhile is searched too.
    await emit(page, ['eval-out', 'a late needle\n', pid]);
    await bar.getByText('4 of 5').waitFor();

    await page.keyboard.press('Escape');
    await bar.waitFor({ state: 'detached' });
    assert.equal(await page.locator('mark').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'PRE');
    await close(page);
  });

  it('the search bar never hides the match it is at, even in the top row at the right', async () => {
    const page = await openApp();
    const pid = await runCode(page);
    await page.waitForFunction(() => document.querySelector('pre')?.firstElementChild);
    // As many columns as the box shows, the match in the last of them, in the first row.
    const columns = await page.locator('pre').evaluate((pre) => {
      const probe = document.createElement('span');
      probe.textContent = 'x'.repeat(100);
      pre.firstElementChild.append(probe);
      const width = probe.getBoundingClientRect().width / 100;
      probe.remove();
      return Math.floor((pre.clientWidth - 32) / width);
    });
    await emit(page, ['eval-out', `${'.'.repeat(columns - 6)}Needle\nsecond\n`, pid]);
    await waitAtEnd(page, 'second');

    await page.locator('pre').click();
    await page.keyboard.press('Control+f');
    await page.getByLabel('Find in output').waitFor();
    await page.keyboard.type('needle');
    await page.getByRole('search').getByText('1 of 1').waitFor();
    const [bar, mark, box] = await Promise.all(
      [page.getByRole('search'), page.locator('mark[data-current]'), page.locator('pre')].map((each) => each.boundingBox()),
    );
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    assert.ok(!overlaps(bar, mark), `the bar (${JSON.stringify(bar)}) leaves the match (${JSON.stringify(mark)}) in sight`);
    assert.ok(mark.x >= box.x && mark.x + mark.width <= box.x + box.width && mark.y >= box.y && mark.y + mark.height <= box.y + box.height);
    await close(page);
  });

  it('a line of millions of characters draws its start and a count of the rest; Copy and search still reach all of it', async () => {
    const page = await openApp();
    await catchClipboard(page);
    const pid = await runCode(page);
    const long = `${'ab'.repeat(1_500_000)}TAIL`;
    await emit(page, ['eval-out', `\u001b[32m${long}\u001b[0m\n`, pid], ['eval-out', 'next\n', pid]);
    await waitAtEnd(page, 'next');

    const row = page.locator('pre div.h-5').first();
    const note = row.locator('span.select-none');
    assert.equal(await note.textContent(), '\u2026 2,950,004 more characters');
    const drawn = await row.evaluate((element) => element.firstElementChild.textContent);
    assert.equal(drawn, long.slice(0, 50_000));
    assert.equal(await row.evaluate((element) => getComputedStyle(element.firstElementChild).color), 'rgb(0, 187, 0)');
    const { scrollWidth } = await page.locator('pre').evaluate((pre) => ({ scrollWidth: pre.scrollWidth }));
    assert.ok(scrollWidth < 50_100 * 10, `the box is ${scrollWidth} px wide`);

    await page.getByTitle('Copy output').click();
    await page.waitForFunction(() => window.__written.length === 1);
    assert.equal(await page.evaluate(() => window.__written[0]), `${long}\nnext`);

    // A match in the part not drawn marks the note, and the box scrolls sideways to it.
    await page.locator('pre').click();
    await page.keyboard.press('Control+f');
    await page.getByLabel('Find in output').waitFor();
    await page.keyboard.type('tail');
    await page.getByRole('search').getByText('1 of 1').waitFor();
    await page.waitForFunction(() => document.querySelector('mark[data-current]')?.textContent?.startsWith('\u2026 2,950,004'));
    const [box, mark] = [await page.locator('pre').boundingBox(), await page.locator('mark[data-current]').boundingBox()];
    assert.ok(mark.x >= box.x && mark.x + mark.width <= box.x + box.width, 'the note is in view');
    await close(page);
  });

  it('Ctrl+Enter runs as Ctrl+R does, and inserts nothing in the editor', async () => {
    const page = await openApp();
    await typeInEditor(page, 'console.log(1)');
    await page.keyboard.press('Control+Enter');
    await page.waitForFunction(() => window.__fakeHost.pids.length === 1);
    assert.deepEqual(await calls(page, 'eval_js'), [{ code: 'console.log(1)' }]);
    assert.equal(await editorText(page), 'console.log(1)');
    assert.equal((await lastKey(page, 'Enter')).prevented, true);
    const [pid] = await page.evaluate(() => window.__fakeHost.pids);

    // During a run it replaces it, as Ctrl+R does.
    await page.keyboard.press('Control+Enter');
    await page.waitForFunction(() => window.__fakeHost.pids.length === 2);
    assert.deepEqual(await calls(page, 'kill_pid'), [{ pid }]);
    assert.equal(await editorText(page), 'console.log(1)');
    await close(page);
  });

  it('⌘+Enter runs on macOS', async () => {
    const page = await openApp({ platform: 'MacIntel' });
    await typeInEditor(page, 'a');
    await page.keyboard.press('Meta+Enter');
    await page.waitForFunction(() => window.__fakeHost.pids.length === 1);
    assert.equal(await editorText(page), 'a');
    await close(page);
  });

  it('resizes by its top edge, with the pointer or the arrow keys, keeps the size and fits the window', async () => {
    const page = await openApp();
    let pid = await runCode(page);
    await waitPanelHeight(page, 250);
    const splitter = page.getByRole('separator', { name: 'Resize output' });
    assert.equal(await style(splitter, 'cursor'), 'row-resize');
    // The box is as high as ever at the default height.
    assert.equal((await outputBox(page)).clientHeight, 180);

    const edge = await splitter.boundingBox();
    await page.mouse.move(edge.x + 300, edge.y + edge.height / 2);
    await page.mouse.down();
    await page.mouse.move(edge.x + 300, edge.y + edge.height / 2 - 100, { steps: 8 });
    await page.mouse.up();
    await waitPanelHeight(page, 350);
    assert.equal((await outputBox(page)).clientHeight, 280, 'the box grows with the panel');

    await splitter.focus();
    await page.keyboard.press('ArrowDown');
    await waitPanelHeight(page, 330);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await waitPanelHeight(page, 370);
    assert.equal(await splitter.getAttribute('aria-valuenow'), '370');

    // Never so high that the editor has fewer than four lines.
    await page.keyboard.press('Home');
    await waitPanelHeight(page, VIEWPORT.height - 98);
    const editor = await page.locator('.cm-editor').boundingBox();
    assert.ok(editor.height >= 4 * 22.4 + 8 - 1, `editor ${editor.height} px`);
    await page.keyboard.press('End');
    await waitPanelHeight(page, 96);
    await page.mouse.move(edge.x + 300, VIEWPORT.height - 96 + 3);
    await page.mouse.down();
    await page.mouse.move(edge.x + 300, VIEWPORT.height - 96 + 3 - 204, { steps: 4 });
    await page.mouse.up();
    await waitPanelHeight(page, 300);

    // Kept across collapsing and the next run.
    await emit(page, ['eval-gone', 0, pid]);
    await page.getByTitle('Collapse Output').click();
    await panel(page).waitFor({ state: 'detached' });
    await runCode(page, 2);
    await waitPanelHeight(page, 300);

    // A smaller window clamps it; a bigger one gives the chosen size back.
    await page.setViewportSize({ width: VIEWPORT.width, height: 350 });
    await waitPanelHeight(page, 350 - 98);
    await page.setViewportSize(VIEWPORT);
    await waitPanelHeight(page, 300);
    await close(page);
  });

  it('keeps every heading button inside a narrow window, the run end shortened instead', async () => {
    const page = await openApp();
    // Each whole inside the panel, and what a click at its middle reaches.
    const headingFits = async (titles) => {
      const box = await panel(page).boundingBox();
      for (const title of titles) {
        const button = page.getByTitle(title);
        const found = await button.boundingBox();
        const where = `${title} at ${found.x}..${found.x + found.width}, panel ${box.x}..${box.x + box.width}`;
        assert.ok(found.width >= 30 && found.x >= box.x && found.x + found.width <= box.x + box.width - 8, where);
        const onTop = await button.evaluate((element, [x, y]) => element.contains(document.elementFromPoint(x, y)),
          [found.x + found.width / 2, found.y + found.height / 2]);
        assert.ok(onTop, `${title} is covered`);
      }
    };
    const buttons = ['Stop process', 'Copy output', 'Clear output', 'Collapse Output'];

    await page.setViewportSize({ width: 420, height: 320 });
    const pid = await runCode(page);
    await page.waitForTimeout(400); // the panel's opening slide
    await headingFits(buttons);

    await page.setViewportSize({ width: 480, height: 320 });
    await emit(page, ['eval-ended', { code: 0, ms: 125000, signal: null }, pid], ['eval-gone', 0, pid]);
    await runEnd(page).waitFor();
    await headingFits(buttons);
    // Shortened, with the whole text a hover away.
    const shown = await runEnd(page).evaluate((e) => ({ width: e.clientWidth, needs: e.scrollWidth }));
    assert.ok(shown.width >= 20 && shown.width < shown.needs, JSON.stringify(shown));
    assert.equal(await runEnd(page).getAttribute('title'), 'exit 0 · 2 min 5 s');

    // Narrower still, the buttons win.
    await page.setViewportSize({ width: 420, height: 320 });
    await headingFits(buttons);
    await close(page);
  });

  it('opens at less than 250 px where the window would leave the editor fewer than four lines', async () => {
    const page = await openApp();
    await page.setViewportSize({ width: VIEWPORT.width, height: 300 });
    await runCode(page);
    // The size chosen in the test before lasts only as long as its page.
    await waitPanelHeight(page, 300 - 98);
    await close(page);
  });
});

describe('editor panels and tooltips', () => {
  it('draws the search panel in the dark theme', async () => {
    const page = await openApp();
    await typeInEditor(page, 'const a = 1;');
    await page.keyboard.press('Control+f');
    const panelBox = page.locator('.cm-panels');
    await panelBox.waitFor();
    assert.equal(await style(panelBox, 'backgroundColor'), 'rgb(22, 27, 34)');
    assert.equal(await style(panelBox, 'color'), 'rgb(201, 209, 217)');
    const field = page.locator('.cm-search .cm-textfield[name=replace]'); // the search field has the focus
    assert.equal(await style(field, 'backgroundColor'), 'rgb(13, 17, 23)');
    assert.equal(await style(field, 'color'), 'rgb(201, 209, 217)');
    assert.equal(await style(field, 'borderTopColor'), 'rgb(48, 54, 61)');
    const button = page.locator('.cm-search .cm-button').first();
    assert.equal(await style(button, 'backgroundColor'), 'rgb(33, 38, 45)');
    assert.equal(await style(button, 'backgroundImage'), 'none');
    assert.equal(await style(button, 'color'), 'rgb(201, 209, 217)');
    assert.equal(await style(page.locator('.cm-search label').first(), 'color'), 'rgb(201, 209, 217)');
    await close(page);
  });
});
