// The editor's language server in the real app under Xvfb, used as a person would: a type error
// is underlined and counted, `console.lo` offers `log`, and a server killed while keys are
// typed loses none of them and comes back. Screenshots land in $MAVLIN_ARTIFACTS
// (test-artifacts/language by default).
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { waitFor } from './support/display.mjs';
import { isAlive } from './support/person.mjs';
import { launchApp } from './support/session.mjs';

const executable = process.env.MAVLIN_APP;
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/language');

// Where things are in the 800 x 600 window at the screen's corner (no window manager).
const EDITOR = [450, 150];
// The first lines of the editor, and the room below them where the completion list opens.
const FIRST_LINES = { x: 172, y: 0, width: 620, height: 60 };
const BELOW_FIRST_LINE = { x: 172, y: 20, width: 500, height: 220 };
// The editor's lower right corner, where the problems are counted (the output panel is closed).
const EDITOR_CORNER = { x: 560, y: 540, width: 240, height: 60 };
// The type checker warms up on the first request: on a loaded machine that takes long.
const SERVER_MS = 180000;

// The `deno lsp` child of the app, if one runs.
function languageServerOf(appPid) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(appPid)], { encoding: 'utf8' }).trim();
  for (const [pid, comm] of out ? out.split('\n').map((l) => l.trim().split(/\s+/)) : []) {
    if (comm !== 'deno') continue;
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes('lsp')) return Number(pid);
    } catch {
      // ended meanwhile
    }
  }
  return null;
}

// The pixels of a region as [r, g, b] triples, read from the screen.
async function pixels(display, { x, y, width, height }) {
  const { stdout } = await promisify(execFile)('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'txt:-'],
    { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', maxBuffer: 64 << 20 });
  return [...stdout.matchAll(/#([0-9A-Fa-f]{6})/g)].map(([, hex]) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)));
}

// A lint error's underline is drawn in #dd1111; the red of keywords (#ff7b72), even blended into
// the background at a glyph's edge, keeps far more green and blue.
const isUnderlineRed = ([r, g, b]) => r > 140 && g < 60 && b < 60;
const countRed = async (display, region) => (await pixels(display, region)).filter(isUnderlineRed).length;

// Reads the text in a region of the screen with OCR: the region enlarged, then everything
// brighter than `threshold` as black on white. Light text on the dark editor and white text on
// the completion list's blue selection both come out; so does the pink of the problems badge
// with a lower threshold.
async function readRegion(display, { x, y, width, height }, threshold = '65%') {
  const env = { ...process.env, DISPLAY: display };
  const shot = join(artifacts, '.ocr-language.png');
  await promisify(execFile)('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, shot], { env });
  await promisify(execFile)('convert', [shot, '-colorspace', 'Gray', '-resize', '400%', '-threshold', threshold, '-negate', shot]);
  const { stdout } = await promisify(execFile)('tesseract', [shot, '-', '--psm', '6'], { encoding: 'utf8' });
  return stdout;
}

async function clearEditor(user) {
  await user.click(...EDITOR);
  await user.key('ctrl+a');
  await user.key('BackSpace');
  await user.key('Escape');
}

test('type errors, completions, and a language server that dies while keys are typed', { timeout: 900000 }, async (t) => {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const { app, user, screen, logHas } = await launchApp(executable, artifacts, t);
  const display = screen.display;

  await waitFor(() => true);
  assert.equal(languageServerOf(app.child.pid), null, 'no language server before the first edit');

  // A type error is underlined, and counted in the corner.
  await user.click(...EDITOR);
  await user.type('const n: number = "x"');
  await user.key('Escape');
  await waitFor(() => languageServerOf(app.child.pid), { what: 'the language server to start' });
  await waitFor(async () => (await countRed(display, FIRST_LINES)) >= 3, { timeoutMs: SERVER_MS, intervalMs: 500, what: 'the type error to be underlined' });
  user.screenshot('1-type-error');
  await waitFor(async () => /1 problem\b/.test(await readRegion(display, EDITOR_CORNER, '35%')),
    { timeoutMs: SERVER_MS, intervalMs: 1000, what: '"1 problem" in the corner' });

  // Types console.lo into an empty editor until the completion list offers log.
  const typeAndWaitForLog = async (what) => {
    await clearEditor(user);
    await user.type('console.lo');
    await waitFor(async () => {
      if (/\blog\b/.test(await readRegion(display, BELOW_FIRST_LINE))) return true;
      await user.key('ctrl+space');
      return false;
    }, { timeoutMs: SERVER_MS, intervalMs: 2000, what });
  };

  // console.lo offers log. The first completion may outlast the request's time-out while the
  // checker warms up; a person asks again with Ctrl+Space.
  await typeAndWaitForLog('the completion list to offer log');
  user.screenshot('2-completion');
  await user.key('Escape');

  // The server is killed while keys are typed: every key arrives, and the server comes back.
  await clearEditor(user);
  const first = languageServerOf(app.child.pid);
  assert.ok(first, 'the language server runs');
  // A program that prints what was typed: if any key were lost, the line would differ. (Brackets
  // and quotes close themselves and are stepped over when typed; no key here accepts a completion.)
  const words = 'every key arrives while the server is down '.repeat(6).trim();
  const text = `console.log("${words}")`;
  const typing = promisify(execFile)('xdotool', ['type', '--delay', '25', text], { env: { ...process.env, DISPLAY: display } });
  await new Promise((done) => setTimeout(done, 1500));
  process.kill(first, 'SIGKILL');
  await typing;
  await waitFor(() => !isAlive(first), { what: 'the killed server to be gone' });
  await user.key('Escape');
  await user.key('ctrl+r');
  await logHas(`DENO OUT: ${words}`, 'the typed program to print every word');
  user.screenshot('3-typed-through');

  const second = await waitFor(() => {
    const pid = languageServerOf(app.child.pid);
    return pid && pid !== first ? pid : null;
  }, { timeoutMs: 60000, what: 'the language server to come back' });
  await logHas('starting it again', 'the restart in the log');

  await typeAndWaitForLog('a completion from the restarted server');
  user.screenshot('4-completion-after-restart');
  assert.equal(languageServerOf(app.child.pid), second, 'one server, the restarted one');
});
