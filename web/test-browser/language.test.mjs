// The editor's language server features in Debian's Chromium, with a fake language server
// behind the fake host: lsp_document and lsp_send are answered in the page, and the server's
// messages come back as "lsp-message" events, as the host sends them. Build first: npm run build.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { FAKE_HOST, useBrowser } from './browser.mjs';

const browser = await useBrowser();

// A small language server: full-text sync, `log`/`error` as completions, and an error wherever
// the text assigns a string to a number. `__lsp.dead = true` makes it answer nothing.
function installFakeServer() {
  const lsp = { dead: false, sent: [], text: '', uri: null };
  window.__lsp = lsp;
  const reply = (message) =>
    setTimeout(() => !lsp.dead && window.__mavlin_ipc.deliver([['e', 'lsp-message', JSON.stringify(message)]]), 5);
  const position = (offset) => {
    const before = lsp.text.slice(0, offset).split('\n');
    return { line: before.length - 1, character: before.at(-1).length };
  };
  const publish = () => {
    const diagnostics = [];
    for (const match of lsp.text.matchAll(/: number = ("[^"]*")/g)) {
      const start = match.index + match[0].indexOf(match[1]);
      diagnostics.push({
        range: { start: position(start), end: position(start + match[1].length) },
        severity: 1,
        message: `Type 'string' is not assignable to type 'number'.`,
      });
      // A hint, as TypeScript gives for an unused variable: never shown nor counted.
      diagnostics.push({ range: { start: position(0), end: position(1) }, severity: 4, message: 'unused' });
    }
    reply({ jsonrpc: '2.0', method: 'textDocument/publishDiagnostics', params: { uri: lsp.uri, diagnostics } });
  };
  const handle = (message) => {
    lsp.sent.push(message.method ?? `response ${message.id}`);
    switch (message.method) {
      case 'initialize':
        return reply({
          jsonrpc: '2.0',
          id: message.id,
          result: { capabilities: { textDocumentSync: 1, completionProvider: { triggerCharacters: ['.'] }, hoverProvider: true } },
        });
      case 'textDocument/didOpen':
        lsp.uri = message.params.textDocument.uri;
        lsp.text = message.params.textDocument.text;
        return publish();
      case 'textDocument/didChange':
        lsp.text = message.params.contentChanges.at(-1).text;
        return publish();
      case 'textDocument/completion':
        return reply({
          jsonrpc: '2.0',
          id: message.id,
          result: [
            { label: 'log', kind: 2, detail: '(method) Console.log(...data: any[]): void' },
            { label: 'error', kind: 2 },
          ],
        });
      default:
        if (message.id !== undefined && message.method) reply({ jsonrpc: '2.0', id: message.id, result: null });
    }
  };
  const bridge = window.webkit.messageHandlers.mavlin;
  const post = bridge.postMessage.bind(bridge);
  bridge.postMessage = (raw) => {
    const { cmd, args } = JSON.parse(raw);
    if (cmd === 'lsp_document') {
      window.__fakeHost.calls.push({ cmd, args, at: performance.now() });
      return Promise.resolve(JSON.stringify({ ok: true, value: { rootUri: 'file:///scratch/', documentUri: 'file:///scratch/editor-7.ts' } }));
    }
    if (cmd === 'lsp_send') {
      window.__fakeHost.calls.push({ cmd, args, at: performance.now() });
      handle(JSON.parse(args.message));
      return Promise.resolve(JSON.stringify({ ok: true, value: null }));
    }
    return post(raw);
  };
}

async function openApp() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  page.errors = errors;
  await page.addInitScript({ path: FAKE_HOST });
  await page.addInitScript(installFakeServer);
  await page.goto(browser.url);
  await page.waitForFunction(() => window.__fakeHost?.listening('eval-gone'));
  return page;
}

async function close(page) {
  assert.deepEqual(page.errors, [], 'the page threw');
  await page.close();
}

const lspCalls = (page) =>
  page.evaluate(() => window.__fakeHost.calls.filter((c) => c.cmd.startsWith('lsp_')).map((c) => c.cmd));
const editorText = (page) => page.evaluate(() => document.querySelector('.cm-content').innerText.replace(/\u00a0/g, ' '));
const summary = (page) =>
  page.evaluate(() => {
    const element = document.querySelector('.cm-problems-summary');
    return element && !element.hidden ? element.textContent : '';
  });

describe('language server in the editor', () => {
  it('starts with the first edit, completes from the server and follows the dark theme', async () => {
    const page = await openApp();
    await page.waitForTimeout(300);
    assert.deepEqual(await lspCalls(page), [], 'nothing reaches the server before the user edits');
    await page.click('.cm-content');
    await page.keyboard.type('console.lo');
    await page.waitForFunction(() => window.__lsp.sent.includes('initialize'));
    await page.waitForSelector('.cm-tooltip-autocomplete li');
    const labels = await page.$$eval('.cm-tooltip-autocomplete li', (items) => items.map((item) => item.textContent));
    assert.ok(labels.some((label) => label.startsWith('log')), `log is offered: ${labels}`);
    const look = await page.$eval('.cm-tooltip-autocomplete', (element) => {
      const style = getComputedStyle(element);
      return { background: style.backgroundColor, border: style.borderTopColor };
    });
    assert.deepEqual(look, { background: 'rgb(13, 17, 23)', border: 'rgb(48, 54, 61)' });
    // The list takes Enter only once it has been open for 75 ms (CodeMirror's interactionDelay,
    // so that a list that pops up under a typing hand is not accepted by accident); a person
    // reads it first, and so does the test.
    await page.waitForTimeout(150);
    await page.keyboard.press('Enter');
    assert.equal(await editorText(page), 'console.log');
    await close(page);
  });

  it('underlines a type error, counts it in the corner, and forgets it once fixed', async () => {
    const page = await openApp();
    await page.click('.cm-content');
    await page.keyboard.type('const n: number = "x"');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.cm-lintRange-error');
    await page.waitForFunction(() => document.querySelector('.cm-problems-summary')?.textContent === '1 problem');
    assert.equal(await page.$eval('.cm-lintRange-error', (e) => e.textContent), '"x"');
    assert.equal(await page.$$eval('.cm-lintRange-hint', (e) => e.length), 0, 'hints are not drawn');
    const corner = await page.$eval('.cm-problems-summary', (element) => {
      const box = element.getBoundingClientRect();
      const editor = element.closest('.cm-editor').getBoundingClientRect();
      return { right: editor.right - box.right, bottom: editor.bottom - box.bottom };
    });
    assert.ok(corner.right >= 0 && corner.right < 40 && corner.bottom >= 0 && corner.bottom < 40, JSON.stringify(corner));

    await page.keyboard.press('Enter');
    await page.keyboard.type('const m: number = "y"');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('.cm-problems-summary')?.textContent === '2 problems');

    // Running is not held back by problems.
    await page.keyboard.press('Control+r');
    await page.waitForFunction(() => window.__fakeHost.pids.length === 1);

    await page.keyboard.press('Control+a');
    await page.keyboard.type('const n: number = 1');
    await page.waitForFunction(() => document.querySelector('.cm-problems-summary')?.hidden === true);
    assert.equal(await page.$$eval('.cm-lintRange-error', (e) => e.length), 0);
    await close(page);
  });

  it('types on unhindered when the server answers nothing, and drops the features when the host gives up', async () => {
    const page = await openApp();
    await page.click('.cm-content');
    await page.keyboard.type('1');
    await page.waitForFunction(() => window.__lsp.sent.includes('textDocument/didOpen'));
    await page.evaluate(() => (window.__lsp.dead = true));
    const text = 'const value = Deno.readTextFileSync("x.txt"); console.log(value.length)';
    await page.keyboard.press('Control+a');
    await page.keyboard.type(text);
    assert.equal(await editorText(page), text, 'every key arrived');

    await page.evaluate(() => (window.__lsp.dead = false));
    await page.keyboard.press('Control+a');
    await page.keyboard.type('const n: number = "x"');
    await page.waitForFunction(() => document.querySelector('.cm-problems-summary')?.textContent === '1 problem');
    await page.evaluate(() =>
      window.__mavlin_ipc.deliver([['e', 'lsp-state', { state: 'stopped', message: 'The language server stays off' }]]),
    );
    await page.waitForFunction(() => document.querySelector('.cm-problems-summary')?.hidden === true);
    assert.equal(await page.$$eval('.cm-lintRange-error', (e) => e.length), 0);
    const sent = await page.evaluate(() => window.__lsp.sent.length);
    await page.keyboard.type(' + 1');
    await page.waitForTimeout(800);
    assert.equal(await page.evaluate(() => window.__lsp.sent.length), sent, 'nothing more is sent');
    assert.equal(await summary(page), '');
    await close(page);
  });

  it('initializes the server again when the host restarted it', async () => {
    const page = await openApp();
    await page.click('.cm-content');
    await page.keyboard.type('let a = 1');
    await page.waitForFunction(() => window.__lsp.sent.includes('textDocument/didOpen'));
    await page.evaluate(() => {
      window.__lsp.sent.length = 0;
      window.__mavlin_ipc.deliver([['e', 'lsp-state', { state: 'restarted' }]]);
    });
    await page.waitForFunction(() => ['initialize', 'initialized', 'textDocument/didOpen'].every((m) => window.__lsp.sent.includes(m)));
    assert.deepEqual(await page.evaluate(() => window.__lsp.sent.slice(0, 3)), ['initialize', 'initialized', 'textDocument/didOpen']);
    await close(page);
  });
});
