// The notice shown when the program must end with no page left to say why (a relaunch after a
// restart that fails): a modal error dialog on the real display, with the title and the text,
// that keeps the program until the user closes it. The probe shows it as the app does, after a
// GTK main loop of its own has ended. Without a display the text still reaches standard error.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startDisplay } from './support/display.mjs';
import { person } from './support/person.mjs';

const PROBE = process.env.MAVLIN_FATAL_NOTICE_PROBE;
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/fatal-notice');
const TITLE = 'Mavlin could not restart';
const TEXT = 'Mavlin closed to restart, but could not start again: No such file or directory (os error 2)';

function startProbe(env) {
  const child = spawn(PROBE, [TITLE, TEXT], { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((done) => child.on('exit', (code, signal) => done({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

// `promise`, or a failure naming `what` after `ms` (a bound against a hang).
function within(promise, ms, what) {
  let timer;
  const late = new Promise((_, failed) => (timer = setTimeout(() => failed(new Error(what)), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Dark text on a light dialog, read with OCR.
function readDialog(display, windowId) {
  const shot = join(artifacts, '.dialog.png');
  execFileSync('import', ['-window', windowId, shot], { env: { ...process.env, DISPLAY: display } });
  execFileSync('convert', [shot, '-colorspace', 'Gray', '-resize', '300%', shot]);
  return execFileSync('tesseract', [shot, '-', '--psm', '3'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

test('the notice is a dialog that holds the program until it is closed', async (t) => {
  const screen = await startDisplay();
  t.after(() => screen.stop());
  const user = person(screen.display, artifacts);
  const probe = startProbe({ DISPLAY: screen.display });
  t.after(() => probe.child.exitCode === null && probe.child.kill('SIGKILL'));

  await user.waitForWindow(TITLE);
  const windowId = execFileSync('xdotool', ['search', '--onlyvisible', '--name', TITLE],
    { encoding: 'utf8', env: { ...process.env, DISPLAY: screen.display } }).trim().split('\n')[0];
  user.screenshot('notice');
  const text = readDialog(screen.display, windowId).replace(/\s+/g, ' ');
  assert.match(text, /could not restart/, `the title on the dialog; read: ${text}`);
  assert.match(text, /could not start again/, `the text on the dialog; read: ${text}`);
  assert.match(probe.stderr(), new RegExp(`${TITLE}: ${TEXT.replace(/[()]/g, '\\$&')}`), 'a copy on standard error');

  // It waits for the user: still there after a while.
  await sleep(1500);
  assert.equal(probe.child.exitCode, null, 'the program ended before the notice was closed');

  execFileSync('xdotool', ['windowfocus', '--sync', windowId, 'key', 'Return'],
    { env: { ...process.env, DISPLAY: screen.display }, stdio: 'ignore' });
  const { code } = await within(probe.exited, 15000, 'the program did not end after the notice was closed');
  assert.equal(code, 0);
});

test('without a display the notice goes to standard error and the program ends', async () => {
  const probe = startProbe({ DISPLAY: '', WAYLAND_DISPLAY: '' });
  const { code } = await within(probe.exited, 15000, 'the program hung without a display');
  assert.equal(code, 0);
  assert.match(probe.stderr(), new RegExp(`${TITLE}: ${TEXT.replace(/[()]/g, '\\$&')}`));
});
