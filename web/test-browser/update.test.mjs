// The update toasts and the restart of the built page (web/dist) in Debian's Chromium, with the
// fake host offering an update and the test feeding the download's progress by hand.
// Build first: npm run build. This file builds nothing.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { FAKE_HOST, VIEWPORT, useBrowser } from './browser.mjs';

const READY_TEXT = 'Update downloaded! Restarting to install...';
const INSTALLED_TEXT = 'Update 0.2.0 installed. Restart to use it.';

const OFFER = {
  rid: 7,
  currentVersion: '0.1.0',
  version: '0.2.0',
  date: '2026-12-01T10:00:00Z',
  body: 'Fixes',
  rawJson: { version: 'v0.2.0', notes: 'Fixes' },
};


const browser = await useBrowser();

// ---- helpers ---------------------------------------------------------------------------------

/**
 * Opens the app with the fake host answering the check with `update`. Every text a toast shows
 * is kept in window.__toastTexts in the order it first appeared, so that a short-lived toast is
 * seen however slowly the test looks.
 */
async function openApp(update) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.errors = errors;
  await page.addInitScript({ path: FAKE_HOST });
  await page.addInitScript((offer) => {
    window.__fakeHost.update = offer;
    window.__toastTexts = [];
    const note = () => {
      for (const status of document.querySelectorAll('[role="status"]')) {
        if (!window.__toastTexts.includes(status.textContent)) window.__toastTexts.push(status.textContent);
      }
    };
    new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true });
  }, update);
  await page.goto(browser.url);
  await page.waitForFunction(() => ['eval-out', 'eval-err', 'eval-gone'].every((e) => window.__fakeHost.listening(e)));
  return page;
}

async function close(page) {
  assert.deepEqual(page.errors, [], 'the page threw');
  await page.close();
}

const calls = (page, cmd) => page.evaluate((c) => window.__fakeHost.commands(c), cmd);

const waitDownload = (page) => page.waitForFunction(() => window.__fakeHost.download !== null);

const send = (page, ...messages) => page.evaluate((m) => window.__fakeHost.sendDownload(...m), messages);

const started = (contentLength) => ({ event: 'Started', data: { contentLength } });
const progress = (chunkLength) => ({ event: 'Progress', data: { chunkLength } });
const FINISHED = { event: 'Finished' };

/** The toast message that reads exactly `text`. */
const toastWith = (page, text) => page.locator('[role="status"]').and(page.getByText(text, { exact: true }));

const style = (locator, prop) => locator.evaluate((el, p) => getComputedStyle(el)[p], prop);

/** Asserts that a toast card sits in the bottom-right corner, 16 px from the window's edges. */
async function assertBottomRight(page, message) {
  await page.waitForTimeout(400); // enter animation
  const card = message.locator('xpath=..');
  const box = await card.boundingBox();
  assert.ok(Math.abs(box.x + box.width - (VIEWPORT.width - 16)) <= 1, `right edge ${box.x + box.width}`);
  assert.ok(Math.abs(box.y + box.height - (VIEWPORT.height - 16)) <= 1, `bottom edge ${box.y + box.height}`);
  assert.equal(await style(card, 'backgroundColor'), 'rgb(33, 33, 33)');
}

async function typeInEditor(page, text) {
  await page.click('.cm-content');
  await page.keyboard.type(text);
}

// ---- the journey ----------------------------------------------------------------------------

describe('update', () => {
  it('shows nothing when there is no update, after one check', async () => {
    const page = await openApp(null);
    await page.waitForFunction(() => window.__fakeHost.commands('plugin:updater|check').length === 1);
    await page.waitForTimeout(200);
    assert.deepEqual(await calls(page, 'plugin:updater|check'), [{}]);
    assert.deepEqual(await calls(page, 'plugin:updater|download_and_install'), []);
    assert.deepEqual(await page.evaluate(() => window.__toastTexts), []);
    await close(page);
  });

  it('counts the download up in the bottom-right corner and restarts 1000 ms after the installation', async () => {
    const page = await openApp(OFFER);
    await waitDownload(page);
    assert.deepEqual(await calls(page, 'plugin:updater|check'), [{}]);
    const [download] = await calls(page, 'plugin:updater|download_and_install');
    assert.equal(download.rid, 7);
    assert.match(download.onEvent, /^__CHANNEL__:\d+$/);
    await page.waitForFunction(() => window.__toastTexts.includes('Updating to 0.2.0...'));

    await send(page, started(2000));
    await toastWith(page, 'Downloading update...').waitFor();
    await send(page, progress(850));
    const downloading = toastWith(page, 'Downloading update... 42.50%');
    await downloading.waitFor();
    await assertBottomRight(page, downloading);
    await send(page, progress(1350));
    await toastWith(page, 'Downloading update... 110.00%').waitFor();
    assert.equal(await page.locator('[role="status"]').filter({ hasText: 'Downloading update' }).count(), 1);

    await send(page, FINISHED);
    const ready = toastWith(page, READY_TEXT);
    await ready.waitFor();
    await page.locator('[role="status"]').filter({ hasText: 'Downloading update' }).waitFor({ state: 'detached' });
    await assertBottomRight(page, ready);
    assert.deepEqual(await calls(page, 'plugin:process|restart'), []);

    await page.evaluate(() => window.__fakeHost.finishDownload());
    await page.waitForFunction(() => window.__fakeHost.commands('plugin:process|restart').length === 1);
    const waited = await page.evaluate(
      () => window.__fakeHost.calls.find((c) => c.cmd === 'plugin:process|restart').at - window.__fakeHost.download.answeredAt,
    );
    assert.ok(waited >= 999, `restart ${waited} ms after the installation`);
    assert.deepEqual(await calls(page, 'plugin:process|restart'), [{}]);
    assert.equal(await page.getByRole('button', { name: 'Restart now' }).count(), 0);

    assert.deepEqual(await page.evaluate(() => window.__toastTexts), [
      'Updating to 0.2.0...',
      'Downloading update...',
      'Downloading update... 42.50%',
      'Downloading update... 110.00%',
      READY_TEXT,
    ]);
    await close(page);
  });

  for (const [what, prepare] of [
    ['code is typed', (page) => typeInEditor(page, 'let kept = 1;')],
    [
      'a script runs',
      async (page) => {
        await page.click('.cm-content');
        await page.keyboard.press('Control+r');
        await page.waitForFunction(() => window.__fakeHost.pids.length === 1);
      },
    ],
  ]) {
    it(`waits for "Restart now" when ${what}`, async () => {
      const page = await openApp(OFFER);
      await waitDownload(page);
      await prepare(page);
      const editorBefore = await page.locator('.cm-content').textContent();
      await send(page, started(null), progress(500), progress(500));
      await toastWith(page, 'Downloading update... 0.00%').waitFor();
      await send(page, FINISHED);
      await page.evaluate(() => window.__fakeHost.finishDownload());

      const button = page.getByRole('button', { name: 'Restart now' });
      await button.waitFor();
      assert.deepEqual(await calls(page, 'plugin:process|restart'), []);

      // The installed text, the button beside it on the same line, in the toasts' own colours.
      const text = page.getByText(INSTALLED_TEXT, { exact: true });
      const textBox = await text.boundingBox();
      const buttonBox = await button.boundingBox();
      assert.ok(buttonBox.x >= textBox.x + textBox.width, 'the button is right of the text');
      assert.ok(buttonBox.y < textBox.y + textBox.height && textBox.y < buttonBox.y + buttonBox.height, 'on one line');
      assert.equal(await style(button, 'color'), 'rgb(240, 240, 240)');
      assert.equal(await style(button, 'borderTopColor'), 'rgb(48, 54, 61)');
      assert.equal(await style(button, 'borderTopLeftRadius'), '5px');
      await assertBottomRight(page, page.locator('[role="status"]').filter({ has: button }));

      // Reached with the keyboard: the toast area comes right before the sidebar in the document.
      await page.locator('nav > div.flex-1').click();
      await page.keyboard.press('Shift+Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Restart now');
      await page.waitForTimeout(200);
      assert.deepEqual(await calls(page, 'plugin:process|restart'), [], 'nothing restarts by itself');

      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.__fakeHost.commands('plugin:process|restart').length === 1);
      assert.equal(await page.locator('.cm-content').textContent(), editorBefore);
      assert.deepEqual(await calls(page, 'kill_pid'), []);
      assert.equal((await page.evaluate(() => window.__toastTexts)).at(-1), `${INSTALLED_TEXT}Restart now`);
      await close(page);
    });
  }
});
