// Prints figures for output in the real app (real WebKitGTK window under Xvfb, real Deno):
//  1. 1,000,000 console.log lines: time from Ctrl+R until the last line is on screen, against
//     the same Deno writing the same lines into a pipe without Mavlin (ratio);
//  2. an endless `console.log(i++)` flood: the summed PSS of the app and its web view's
//     processes at 10 s and 60 s (MAVLIN_FLOOD_SECONDS shortens it);
//  3. how fast the app ends a running script when its window closes or it gets SIGTERM.
// The last line is a green block; it is "on screen" once a green pixel shows in the output box.
// Usage: node bench/bench_output.mjs [build/bin]
import { execFile, execFileSync, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { waitFor } from '../tests/e2e/support/display.mjs';
import { appPssMiB } from '../tests/e2e/support/memory.mjs';
import { denoChildren, isAlive } from '../tests/e2e/support/person.mjs';
import { launchApp } from '../tests/e2e/support/session.mjs';

const bin = resolve(process.argv[2] ?? 'build/bin');
const deno = join(bin, 'deno');
const closeWindow = fileURLToPath(new URL('../tests/e2e/support/close_window.py', import.meta.url));
const OUTPUT_BOX = '598x180+186+403';
const EDITOR = [450, 150];
const LINES = 1_000_000;
const FLOOD_SECONDS = Number(process.env.MAVLIN_FLOOD_SECONDS ?? 60);
const script = `for (let i = 0; i < ${LINES}; i++) console.log(i); console.log("\\x1b[42m" + " ".repeat(30) + "\\x1b[0m")`;

function rawDenoMs() {
  return new Promise((done, failed) => {
    const start = process.hrtime.bigint();
    const child = spawn(deno, ['--quiet', 'run', '-A', '--no-prompt', '-'], { stdio: ['pipe', 'pipe', 'ignore'] });
    child.stdout.resume();
    child.on('error', failed);
    child.on('exit', () => done(Number(process.hrtime.bigint() - start) / 1e6));
    child.stdin.end(script);
  });
}

// Asynchronous, so that this process stays responsive while the screen is read.
async function greenInOutput(display) {
  const { stdout } = await promisify(execFile)('import', ['-window', 'root', '-crop', OUTPUT_BOX, '-depth', '8', 'txt:-'],
    { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', maxBuffer: 64 << 20 });
  return stdout.includes('#00BB00');
}

// The app's standard output goes to /dev/null, as when a desktop launcher starts it: the app
// logs every line of a run there, and a slow reader of that pipe (a terminal, or this process)
// would hold the run up and be measured instead of the app.
const launch = () => launchApp(join(bin, 'mavlin_test_app'), '/tmp/mavlin-bench', null, { discardOutput: true });

async function millionLines() {
  const session = await launch();
  const { user, screen } = session;
  await user.click(...EDITOR);
  await user.type(script);
  const start = Date.now();
  await user.key('ctrl+r');
  await waitFor(() => greenInOutput(screen.display), { timeoutMs: 600000, intervalMs: 20, what: 'the last line' });
  const ms = Date.now() - start - 150;  // user.key waits 150 ms after the key
  user.screenshot('million-lines');
  await session.close();
  return ms;
}

async function flood() {
  const session = await launch();
  const { app, user } = session;
  await user.click(...EDITOR);
  await user.type('let i = 0; while (true) console.log(i++)');
  await user.key('ctrl+r');
  const start = Date.now();
  const samples = {};
  for (const at of [10, FLOOD_SECONDS]) {
    await sleep(Math.max(0, at * 1000 - (Date.now() - start)));
    samples[at] = Math.round(appPssMiB(app.child.pid));
  }
  await session.close();
  return samples;
}

async function endWithApp(how) {
  const session = await launch();
  const { app, user, screen } = session;
  await user.click(...EDITOR);
  await user.type('setInterval(() => console.log("tick"), 100)');
  await user.key('ctrl+r');
  const [child] = await waitFor(() => {
    const found = denoChildren(app.child.pid);
    return found.length ? found : null;
  }, { what: 'the script to start' });
  const start = process.hrtime.bigint();
  if (how === 'close') execFileSync('/usr/bin/python3', [closeWindow, screen.display, 'Mavlin']);
  else app.child.kill('SIGTERM');
  await waitFor(() => !isAlive(child), { timeoutMs: 30000, intervalMs: 2, what: 'the script to end' });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  await app.exited;
  await session.close();
  return ms;
}

const raw = [];
for (let i = 0; i < 3; i++) raw.push(await rawDenoMs());
raw.sort((a, b) => a - b);
const shown = [];
for (let i = 0; i < 3; i++) shown.push(await millionLines());
shown.sort((a, b) => a - b);
console.log(`1,000,000 lines: Ctrl+R to the last line on screen ${shown[1]} ms (median of 3: ${shown.join(', ')}); ` +
  `raw Deno into a pipe ${Math.round(raw[1])} ms; ratio ${(shown[1] / raw[1]).toFixed(2)}`);
for (const how of ['close', 'SIGTERM']) {
  const times = [];
  for (let i = 0; i < 3; i++) times.push(await endWithApp(how));
  times.sort((a, b) => a - b);
  console.log(`script gone after ${how === 'close' ? 'the window closes' : 'SIGTERM'}: ${times[1].toFixed(1)} ms (median of 3)`);
}
const memory = await flood();
console.log(`endless flood, summed PSS of the app and its web view: ${Object.entries(memory).map(([s, m]) => `${m} MiB at ${s} s`).join(', ')}`);
