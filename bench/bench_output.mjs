// Prints figures for output in the real app (real WebKitGTK window under Xvfb, real Deno):
//  1. 1,000,000 console.log lines: time from Ctrl+R until the last line is on screen, against
//     the same Deno writing the same lines into a pipe without Mavlin (ratio);
//  2. an endless `console.log(i++)` flood: the summed PSS of the app and its web view's
//     processes at 10 s and 60 s (MAVLIN_FLOOD_SECONDS shortens it);
//  3. how fast the app ends a running script when its window closes or it gets SIGTERM;
//  4. how long a key typed into the editor takes to show, and how soon Stop ends the run, during
//     an endless flood and during output with a new 24-bit colour for every character (one line
//     of 200,000 such characters, twenty such lines, an endless flood of 200-character lines);
//  5. the endless flood, output that never ends its line (a megabyte a row), and the endless
//     flood with a colour for every character: the page's longest animation frame and its frames over 10 s of each,
//     and how soon Stop ends the run;
//  6. the summed PSS of the endless flood with a colour for every character, beside the plain
//     flood's (2).
// The last line is a green block; it is "on screen" once a green pixel shows in the output box.
// output_probe watches the box every 2 ms and also prints the longest time the box stood
// still while the lines streamed, from the first yellow number on (what reached the screen:
// the page's frames, the host's drawing of them and the X server's). The million lines run in
// mavlin_frames_app, the app whose page also measures its own animation frames
// (web/bench/frameRecorder.ts) and shows the longest as a colour this bench reads back.
// Usage: node bench/bench_output.mjs [build/bin]   (cmake --build <dir> --target bench_output)
// MAVLIN_BENCH_ONLY=keys,memory (a comma-separated choice of million, end, keys, frames and
// memory) runs only those parts: keys is 4, frames 5, memory 2 and 6.
import { execFileSync, spawn } from 'node:child_process';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { waitFor } from '../tests/e2e/support/display.mjs';
import { COLOURED_FLOOD, ONE_COLOURED_LINE, PLAIN_FLOOD, TWENTY_COLOURED_LINES } from '../tests/e2e/support/flood_scripts.mjs';
import { appPssMiB, descendants, statFields } from '../tests/e2e/support/memory.mjs';
import { denoChildren, isAlive } from '../tests/e2e/support/person.mjs';
import { launchApp } from '../tests/e2e/support/session.mjs';

const bin = resolve(process.argv[2] ?? 'build/bin');
const deno = join(bin, 'deno');
const closeWindow = fileURLToPath(new URL('../tests/e2e/support/close_window.py', import.meta.url));
const OUTPUT_BOX = [186, 403, 598, 180];  // x, y, width, height
const EDITOR = [450, 150];
const STOP_BUTTON = [270, 377];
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

// A rectangle of the screen (by default the output box), watched by output_probe for changes
// from the first pixel of `linesColour` on and for the first pixel of `lastColour`.
function watchOutput(display, { box = OUTPUT_BOX, lastColour = '00bb00', linesColour = 'bbbb00' } = {}) {
  const probe = spawn(join(bin, 'output_probe'), [...box, lastColour, linesColour], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: probe.stdout })[Symbol.asyncIterator]();
  const next = async () => (await lines.next()).value ?? 'gone';
  return {
    ready: next(),
    go: () => probe.stdin.write('go\n'),
    async result() {
      const [what, seen, , changes, , longest] = (await next()).split(' ');
      probe.stdin.end('quit\n');
      if (what !== 'seen') throw new Error(`#${lastColour} never showed`);
      return { seenNs: BigInt(seen), changes: Number(changes), longestMs: Number(longest) };
    },
  };
}

// The app's standard output goes to /dev/null, as when a desktop launcher starts it: the app
// logs every line of a run there, and a slow reader of that pipe (a terminal, or this process)
// would hold the run up and be measured instead of the app.
const launch = (app = 'mavlin_test_app') => launchApp(join(bin, app), '/tmp/mavlin-bench', null, { discardOutput: true });

// The frame recorder's figures: the longest gap between the page's animation frames since the
// output showed its first line, and the number of frames since (counted every 100 ms).
const RECORDER_SQUARES = { longest: [787, 3], frames: [795, 3] };
function pageFrames(user) {
  const read = ([x, y]) => {
    const colour = user.pixel(x, y);
    if (!colour.startsWith('#10')) throw new Error(`no frame recorder at ${x},${y} (${colour})`);
    return parseInt(colour.slice(3), 16);
  };
  return { longestMs: read(RECORDER_SQUARES.longest), frames: read(RECORDER_SQUARES.frames) };
}

// CPU time (clock ticks) used so far by a process and its descendants.
function treeTicks(root) {
  let ticks = 0;
  for (const pid of descendants(root)) {
    const fields = statFields(pid);  // null: gone meanwhile
    if (fields) ticks += Number(fields[11]) + Number(fields[12]);  // user and system time
  }
  return ticks;
}

// Typing wakes the editor's language server, which checks the code for a few seconds and would
// take a core from the run being measured: waits until the app and its children have used less
// than a tenth of a core for a second (at most 20 s).
async function settle(pid) {
  const deadline = Date.now() + 20000;
  let quietSince = Date.now();
  let last = treeTicks(pid);
  while (Date.now() < deadline && Date.now() - quietSince < 1000) {
    await sleep(250);
    const now = treeTicks(pid);
    if (now - last > 3) quietSince = Date.now();  // 100 ticks a second: 3 in 250 ms is 12 %
    last = now;
  }
}

// A started app with `code` typed into its editor, settled and ready for Ctrl+R.
async function withCode(code, app) {
  const session = await launch(app);
  await session.user.click(...EDITOR);
  await session.user.type(code);
  await settle(session.app.child.pid);
  return session;
}

async function millionLines() {
  const session = await withCode(script, 'mavlin_frames_app');
  const { user, screen } = session;
  const probe = watchOutput(screen.display);
  await probe.ready;
  const start = process.hrtime.bigint();
  probe.go();
  await user.key('ctrl+r');
  const { seenNs, changes, longestMs } = await probe.result();
  const page = pageFrames(user);
  user.screenshot('million-lines');
  await session.close();
  return { ms: Number(seenNs - start) / 1e6, changes, longestMs, page };
}

async function flood(code = PLAIN_FLOOD) {
  const session = await withCode(code);
  const { app, user } = session;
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
  const session = await withCode('setInterval(() => console.log("tick"), 100)');
  const { app, user, screen } = session;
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

// A person typing while a script writes: from a key press until its digit (#79c0ff in the
// editor's theme) shows on a fresh line of the editor, five times from `firstAfterMs` on; then
// how soon Stop ends the run.
async function keysDuring(code, firstAfterMs = 4000) {
  const session = await withCode(code);
  const { app, user, screen } = session;
  await user.key('ctrl+r');
  const [child] = await waitFor(() => {
    const found = denoChildren(app.child.pid);
    return found.length ? found : null;
  }, { what: 'the script to start' });
  await sleep(firstAfterMs);
  const times = [];
  for (let line = 2; line <= 6; line++) {
    await user.key('ctrl+End');
    await user.key('Return');
    await sleep(1500);
    const probe = watchOutput(screen.display, { box: [172, Math.round(4 + 22.4 * (line - 1)), 300, 20], lastColour: '79c0ff', linesColour: '000001' });
    await probe.ready;
    const start = process.hrtime.bigint();
    probe.go();
    await user.key('8');
    times.push(Math.round(Number((await probe.result()).seenNs - start) / 1e6));
  }
  user.screenshot('keys-during-output');
  const start = process.hrtime.bigint();
  await user.click(...STOP_BUTTON);
  await waitFor(() => !isAlive(child), { timeoutMs: 60000, intervalMs: 2, what: 'the script to end' });
  const stopMs = Number(process.hrtime.bigint() - start) / 1e6;
  await session.close();
  return { times, stopMs };
}

// The page's frames while `code` writes for 10 s (measured by the page itself, in
// mavlin_frames_app), then how soon Stop ends the run.
async function framesDuring(code) {
  const session = await withCode(code, 'mavlin_frames_app');
  const { app, user } = session;
  await user.key('ctrl+r');
  const [child] = await waitFor(() => {
    const found = denoChildren(app.child.pid);
    return found.length ? found : null;
  }, { what: 'the script to start' });
  await sleep(10000);
  const page = pageFrames(user);
  const start = process.hrtime.bigint();
  await user.click(...STOP_BUTTON);
  await waitFor(() => !isAlive(child), { timeoutMs: 30000, intervalMs: 2, what: 'the script to end' });
  const stopMs = Number(process.hrtime.bigint() - start) / 1e6;
  user.screenshot('frames-during-output');
  await session.close();
  return { ...page, stopMs };
}

async function millionLinesFigures() {
  const raw = [];
  for (let i = 0; i < 3; i++) raw.push(await rawDenoMs());
  raw.sort((a, b) => a - b);
  const shown = [];
  for (let i = 0; i < 3; i++) shown.push(await millionLines());
  shown.sort((a, b) => a.ms - b.ms);
  const ms = shown.map((each) => Math.round(each.ms));
  console.log(`1,000,000 lines: Ctrl+R to the last line on screen ${ms[1]} ms (median of 3: ${ms.join(', ')}); ` +
    `raw Deno into a pipe ${Math.round(raw[1])} ms; ratio ${(ms[1] / raw[1]).toFixed(2)}`);
  console.log(`  longest time the output box stood still while they streamed: ${shown.map((each) => `${each.longestMs} ms`).join(', ')} ` +
    `(${shown.map((each) => each.changes).join(', ')} changes seen)`);
  console.log(`  the page's longest animation frame meanwhile, measured in the page: ${shown.map((each) => `${each.page.longestMs} ms`).join(', ')} ` +
    `(${shown.map((each) => each.page.frames).join(', ')} frames)`);
}

async function endFigures() {
  for (const how of ['close', 'SIGTERM']) {
    const times = [];
    for (let i = 0; i < 3; i++) times.push(await endWithApp(how));
    times.sort((a, b) => a - b);
    console.log(`script gone after ${how === 'close' ? 'the window closes' : 'SIGTERM'}: ${times[1].toFixed(1)} ms (median of 3)`);
  }
}

// The plain flood first, so that its figure, taken in the same sitting, shows how loaded the
// machine was for the coloured ones.
async function keyFigures() {
  for (const [what, code, firstAfterMs] of [
    ['an endless flood', 'let i = 0; while (true) console.log({ i: i++, s: "x" })', 4000],
    ['one line of 200,000 true colours', ONE_COLOURED_LINE, 1000],
    ['twenty lines of 200,000 true colours', TWENTY_COLOURED_LINES, 1000],
    ['an endless flood with a true colour for every character', COLOURED_FLOOD, 4000],
  ]) {
    const { times, stopMs } = await keysDuring(code, firstAfterMs);
    console.log(`${what}: a key typed meanwhile shows after ${[...times].sort((a, b) => a - b)[2]} ms (median of 5: ${times.join(', ')}); ` +
      `Stop ends the run after ${Math.round(stopMs)} ms`);
  }
}

// The endless flood, writes of 1,000 bytes without a line feed (the text goes on onto new rows),
// and the endless flood with a true colour for every character: the page's frames over 10 s of
// each, then Stop.
async function frameFigures() {
  for (const [what, code] of [
    ['an endless flood', PLAIN_FLOOD],
    ['output without line feeds', 'const x = new TextEncoder().encode("x".repeat(1000)); while (true) Deno.stdout.writeSync(x)'],
    ['an endless flood with a true colour for every character', COLOURED_FLOOD],
  ]) {
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await framesDuring(code));
    console.log(`${what}, 10 s: the page's longest animation frame ${runs.map((each) => `${each.longestMs} ms`).join(', ')} ` +
      `(${runs.map((each) => each.frames).join(', ')} frames); Stop ends the run after ${runs.map((each) => `${Math.round(each.stopMs)} ms`).join(', ')}`);
  }
}

async function memoryFigures() {
  const memory = await flood();
  console.log(`endless flood, summed PSS of the app and its web view: ${Object.entries(memory).map(([s, m]) => `${m} MiB at ${s} s`).join(', ')}`);
  const colouredMemory = await flood(COLOURED_FLOOD);
  console.log(`endless flood with a true colour for every character, the same: ${Object.entries(colouredMemory).map(([s, m]) => `${m} MiB at ${s} s`).join(', ')} ` +
    `(${(colouredMemory[FLOOD_SECONDS] / memory[FLOOD_SECONDS]).toFixed(2)} times the plain flood's at ${FLOOD_SECONDS} s)`);
}

const parts = { million: millionLinesFigures, end: endFigures, keys: keyFigures, frames: frameFigures, memory: memoryFigures };
const only = process.env.MAVLIN_BENCH_ONLY?.split(',').map((part) => part.trim()) ?? Object.keys(parts);
for (const part of only) {
  if (!parts[part]) throw new Error(`MAVLIN_BENCH_ONLY: no part "${part}" (${Object.keys(parts).join(', ')})`);
}
for (const [name, part] of Object.entries(parts)) if (only.includes(name)) await part();
