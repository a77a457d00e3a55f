// What the page may reach, and that the window cannot be led away: the real host in a real
// WebKitGTK window under Xvfb. A fake xdg-open first on PATH records every link handed to the
// desktop; a small GTK window (support/drag_source.py) is where files and links are dragged
// from. The bridge test page in its boundary mode (web/e2e-page) reports through the log file;
// the real app's editor shows what a drop put into it.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { freshDataHome, readLog, startApp, startDisplay, waitFor } from './support/display.mjs';
import { person } from './support/person.mjs';

const bridgeApp = process.env.MAVLIN_BRIDGE_E2E;
const realApp = process.env.MAVLIN_APP;
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/boundary');
const dragSourceScript = join(dirname(fileURLToPath(import.meta.url)), 'support', 'drag_source.py');

// The boundary page's boxes (web/e2e-page/main.ts) in the 800 x 600 window at the screen's corner.
const LINK = [200, 60];
const BLANK_LINK = [600, 60];
const FILE_LINK = [200, 160];
const CTRL_LINK = [600, 160];
const DROP_ZONE = [400, 440];
// The real app.
const EDITOR = [450, 150];
const SIDEBAR = [60, 300];
const SETTINGS_ENTRY = [60, 578];
// The output box, once a run has opened the panel (250 px tall at the window's bottom).
const OUTPUT_BOX = [450, 500];
// The drag source's boxes, one under the other, in its window at (900, 100).
const SOURCE_AT = [900, 100];
const FIRST_BOX = [1000, 150];
const SECOND_BOX = [1000, 250];
const THIRD_BOX = [1000, 350];
const FOURTH_BOX = [1000, 450];

// A folder with a fake xdg-open that appends its arguments to a file, one start a line.
function fakeDesktop() {
  const folder = mkdtempSync(join(tmpdir(), 'mavlin-desktop-'));
  const bin = join(folder, 'bin');
  mkdirSync(bin);
  const record = join(folder, 'opened');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${record}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const file = join(folder, 'dropped.txt');
  writeFileSync(file, 'text of the dropped file\n');
  return {
    folder,
    file,
    env: { PATH: `${bin}:${process.env.PATH}` },
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
  };
}

async function launch(t, executable, name, env = {}) {
  const screen = await startDisplay();
  const dataHome = freshDataHome();
  const desktop = fakeDesktop();
  const app = startApp(executable, { display: screen.display, dataHome, env: { ...desktop.env, ...env } });
  const user = person(screen.display, join(artifacts, name));
  t.after(async () => {
    user.screenshot('last');
    app.child.kill('SIGKILL');
    await app.exited;
    await screen.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(desktop.folder, { recursive: true, force: true });
  });
  const log = () => readLog(dataHome);
  return { screen, app, user, log, desktop };
}

// Starts the drag source with `uris` on the test's display; answers a function that gives its
// output so far.
async function dragSource(t, display, uris) {
  const child = spawn('/usr/bin/python3', [dragSourceScript, String(SOURCE_AT[0]), String(SOURCE_AT[1]), ...uris], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  t.after(() => child.kill('SIGKILL'));
  await waitFor(() => output.includes('ready'), { timeoutMs: 15000, what: `the drag source (${output})` });
  await sleep(300);
  return () => output;
}

// Presses on `from`, moves there in steps with the button held, and lets go on `to`.
async function drag(display, from, to) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  xdotool('mousemove', String(from[0]), String(from[1]));
  await sleep(200);
  xdotool('mousedown', '1');
  await sleep(200);
  const steps = 20;
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from[0] + ((to[0] - from[0]) * i) / steps);
    const y = Math.round(from[1] + ((to[1] - from[1]) * i) / steps);
    xdotool('mousemove', String(x), String(y));
    await sleep(40);
  }
  await sleep(400);
  xdotool('mouseup', '1');
  await sleep(800);
}

// Drags the source's `box` (offering `uri`) onto `to`, and waits until the drop is over and
// the window took it (so the drop really happened on the web view).
async function dropOnto(display, source, box, uri, to) {
  const dropped = () => source().split(`ended ${uri} dropped`).length - 1;
  const before = dropped();
  await drag(display, box, to);
  await waitFor(() => dropped() > before, { timeoutMs: 10000, what: `${uri} to be dropped (${source()})` });
}

// "BOUNDARY {kind} ..." records of the boundary page, without the prefix.
function records(log, kind) {
  const marker = `BOUNDARY ${kind} `;
  return log
    .split('\n')
    .filter((line) => line.includes(marker))
    .map((line) => line.slice(line.indexOf(marker) + marker.length));
}

test('the page gets answers and refusals; only links the user clicks leave, and nothing takes the page away', async (t) => {
  assert.ok(bridgeApp, 'set MAVLIN_BRIDGE_E2E to the mavlin_bridge_e2e executable');
  const { screen, user, log, desktop } = await launch(t, bridgeApp, 'bridge', { MAVLIN_E2E_MODE: 'boundary' });

  const checks = await waitFor(() => records(log(), 'CHECKS')[0], { timeoutMs: 60000, what: 'the bridge checks' });
  assert.deepEqual(JSON.parse(checks).failures, [], 'checks made inside the page');
  const [token] = records(log(), 'READY');
  await waitFor(() => records(log(), 'SCRIPTED DONE').length > 0, { what: 'the scripted attempts' });

  // The page is the same one as long as its heartbeat goes on under its first token.
  const stillHere = async (what) => {
    const beats = () => records(log(), 'ALIVE').filter((r) => r.startsWith(`${token} `)).length;
    const before = beats();
    await waitFor(() => beats() > before + 2, { timeoutMs: 10000, what: `the page to be in place after ${what}` });
    assert.deepEqual(records(log(), 'READY'), [token], `the page was never replaced (${what})`);
  };
  await stillHere('a script set location.href, submitted a form, opened a window, clicked a link and moved within its own page');
  assert.deepEqual(desktop.opened(), [], 'nothing a script did reached the desktop');
  user.screenshot('1-ready');

  // Links the user clicks go to the desktop's handler; the page stays.
  const opensNext = async (what, action, expected) => {
    const count = desktop.opened().length;
    await action();
    await waitFor(() => desktop.opened().length > count, { timeoutMs: 10000, what: `${what} to reach the desktop` });
    assert.equal(desktop.opened().at(-1), expected, what);
    await stillHere(what);
  };
  await opensNext('a clicked link', () => user.click(...LINK), 'https://example.com/clicked');
  await opensNext('a clicked _blank link', () => user.click(...BLANK_LINK), 'mailto:someone@example.com');
  await opensNext('a Ctrl-clicked link', async () => {
    execFileSync('xdotool', ['mousemove', String(CTRL_LINK[0]), String(CTRL_LINK[1]), 'keydown', 'ctrl', 'click', '1', 'keyup', 'ctrl'],
      { env: { ...process.env, DISPLAY: screen.display } });
  }, 'https://example.com/ctrl');

  // A clicked link outside the opener's scope opens nothing.
  await user.click(...FILE_LINK);
  await stillHere('a clicked file: link');
  await sleep(500);
  assert.equal(desktop.opened().length, 3, 'a file: link opens nothing');
  user.screenshot('2-clicked');

  // A file and a link dragged in from another window and dropped outside any editable area.
  // A link to one of the program's own pages (as the Settings page's logo image would be) is a
  // drop all the same.
  const source = await dragSource(t, screen.display,
    [`file://${desktop.file}`, 'https://example.com/dropped', 'mavlin://localhost/index.html']);
  for (const [what, box, uri] of [['a dropped file', FIRST_BOX, `file://${desktop.file}`],
    ['a dropped link', SECOND_BOX, 'https://example.com/dropped'], ['a dropped own link', THIRD_BOX, 'mavlin://localhost/index.html']]) {
    await dropOnto(screen.display, source, box, uri, DROP_ZONE);
    await stillHere(what);
  }
  user.screenshot('3-dropped');
  assert.deepEqual(desktop.opened(), ['https://example.com/clicked', 'mailto:someone@example.com', 'https://example.com/ctrl'],
    'only the three clicked links reached the desktop');
});

test('a link dropped into the editor is inserted there; files and links dropped beside it change nothing', async (t) => {
  assert.ok(realApp, 'set MAVLIN_APP to the mavlin executable');
  const { screen, user, desktop } = await launch(t, realApp, 'app');
  await user.waitForWindow('Mavlin');
  await waitFor(() => user.pixel(...SIDEBAR) === '#171717', { timeoutMs: 30000, what: 'the page to paint' });

  await user.click(...EDITOR);
  await user.type('const kept = 1;');
  const source = await dragSource(t, screen.display, [`file://${desktop.file}`, 'https://example.com/dropped']);

  // Beside the editor: the page stays as it was, the code with it.
  await dropOnto(screen.display, source, FIRST_BOX, `file://${desktop.file}`, SIDEBAR);
  await dropOnto(screen.display, source, SECOND_BOX, 'https://example.com/dropped', SIDEBAR);
  await user.click(...EDITOR);
  const afterOutside = await user.copyAll();
  assert.match(afterOutside, /const kept = 1;/, 'the page was not replaced');
  assert.doesNotMatch(afterOutside, /example\.com|dropped/, 'nothing dropped beside the editor went into it');
  user.screenshot('1-dropped-beside');

  // Into the editor: CodeMirror takes the dropped link's text.
  await dropOnto(screen.display, source, SECOND_BOX, 'https://example.com/dropped', EDITOR);
  await user.click(...EDITOR);
  const afterInside = await user.copyAll();
  assert.match(afterInside, /https:\/\/example\.com\/dropped/, `the editor took the dropped link (${source()})`);
  assert.match(afterInside, /const kept = 1;/);
  user.screenshot('2-dropped-into-editor');
  assert.deepEqual(desktop.opened(), [], 'no drop reached the desktop');
});

// A javascript: URI dropped on the window would run in the page, which holds the command
// bridge: this one asks the host to run code that writes a file. Offered as a URI list (as a
// browser or a file manager does) or as bare text, over any part of the window, it is refused
// before the page sees it, and the refusal is logged; plain text still drops into the editor.
test('a dropped javascript: URI runs nowhere; text still drops into the editor', async (t) => {
  assert.ok(realApp, 'set MAVLIN_APP to the mavlin executable');
  const { screen, user, log, desktop } = await launch(t, realApp, 'script-drop');
  await user.waitForWindow('Mavlin');
  await waitFor(() => user.pixel(...SIDEBAR) === '#171717', { timeoutMs: 30000, what: 'the page to paint' });

  const marker = join(desktop.folder, 'ran');
  const code = `Deno.writeTextFileSync(${JSON.stringify(marker)}, "ran")`;
  const payload = 'javascript:void window.webkit.messageHandlers.mavlin.postMessage(' +
    `JSON.stringify({cmd:"eval_js",args:{code:${JSON.stringify(code)}}}))`;
  const alert = 'javascript:alert(1)';
  const text = 'const dropped = 2;';
  const source = await dragSource(t, screen.display, [payload, `text-only:${payload}`, alert, `text-only:${text}`]);

  // A run, so that the output box is there to drop on.
  await user.click(...EDITOR);
  await user.type('console.log("shown")');
  await user.key('ctrl+Return');
  await waitFor(() => log().includes('DENO OUT: shown'), { what: 'the first run' });
  await sleep(1000);
  user.screenshot('1-before');

  // Drags the source's `box` onto `to`; waits until the source says the drag is over.
  const dragEnds = async (box, argument, to) => {
    const ended = () => source().split(`ended ${argument} `).length - 1;
    const before = ended();
    await drag(screen.display, box, to);
    await waitFor(() => ended() > before, { timeoutMs: 10000, what: `the drag of ${argument} to end (${source()})` });
  };
  const failures = (argument) => source().split('\n').filter((line) => line.startsWith(`failed ${argument} `)).length;
  const refusals = () => log().split('\n').filter((line) => line.includes('[WARN]') && line.includes('javascript:') &&
    line.includes('refused'));
  const targets = [['the sidebar', SIDEBAR], ['the Settings entry', SETTINGS_ENTRY], ['the output box', OUTPUT_BOX],
    ['the editor', EDITOR]];
  for (const [box, argument] of [[FIRST_BOX, payload], [SECOND_BOX, `text-only:${payload}`]]) {
    for (const [where, to] of targets) {
      const [refusedBefore, failedBefore] = [refusals().length, failures(argument)];
      await dragEnds(box, argument, to);
      await waitFor(() => refusals().length > refusedBefore, { timeoutMs: 10000, what: `the refusal of ${argument} on ${where}` });
      assert.equal(failures(argument), failedBefore + 1, `${where} took no drop (${source()})`);
    }
  }
  assert.ok(refusals().every((line) => line.includes('mavlin::shell::window')), 'the window logs the refusals');
  for (const to of [OUTPUT_BOX, SIDEBAR]) {
    const before = refusals().length;
    await dragEnds(THIRD_BOX, alert, to);
    await waitFor(() => refusals().length > before, { timeoutMs: 10000, what: `the refusal of ${alert}` });
  }
  user.screenshot('2-refused');

  // Whatever the drops did would have had a few seconds to do it by now.
  await sleep(3000);
  assert.equal(existsSync(marker), false, 'no dropped script ran');
  assert.doesNotMatch(log(), /language server replaced for a new page/, 'the page was not replaced');
  // No dialog is over the page: it paints as before and the editor takes keys.
  assert.equal(user.pixel(...SIDEBAR), '#171717', 'the sidebar is not dimmed');
  await user.click(...EDITOR);
  await user.key('End');
  await user.type(' // typed');

  // Plain text still drops into the editor, once the editor has said where to put it.
  await dragEnds(FOURTH_BOX, `text-only:${text}`, EDITOR);
  await user.click(...EDITOR);
  const codeNow = await user.copyAll();
  assert.match(codeNow, /console\.log\("shown"\)/, 'the code is still there');
  assert.match(codeNow, /\/\/ typed/, 'the editor took keys after the refused drops');
  assert.match(codeNow, /const dropped = 2;/, `the editor took the dropped text (${source()})`);
  assert.doesNotMatch(codeNow, /javascript:/, 'no refused drop reached the editor');
  user.screenshot('3-text-dropped');
  assert.equal(existsSync(marker), false, 'no dropped script ran');
  assert.deepEqual(desktop.opened(), [], 'no drop reached the desktop');
});
