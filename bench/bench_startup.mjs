// Start-up of the real app against a bare web view (bare_webview: one window of the same size
// serving an index.html and one small module script through a custom URI scheme, nothing
// else), both under one Xvfb, started alternately so that the load of a shared machine falls
// on both alike. Prints medians, minima and maxima, and the ratios app / bare, of:
//   - first paint: from spawn until the screen shows the sidebar's colour in the sidebar AND
//     grey placeholder text in the editor's first line. The app's page document is empty
//     (React builds everything), so this is the frame in which the editor itself (CodeMirror
//     with its placeholder) and the layout have reached the screen; a skeleton without the
//     editor does not show it.
//   - keys: from spawn until a typed key shows in the editor. From spawn on, every 40 ms, the
//     probe clicks into the editor's first line (alternately at two places, so that no two
//     clicks make a double click) and types "1" (XTEST, as xdotool does);
//     the time is when the first "1" shows on the screen, in the code colour #79c0ff that no
//     placeholder, caret or skeleton has. Only a working editor passes this.
//   - memory: the summed PSS of the process and all its descendants (the host, WebKit's web
//     and network processes; Deno processes left out) 3 s after spawn, or when the editor took keys if that is later
//     (on a loaded machine a page may not be up at 3 s). PSS shares libraries among all that
//     map them, so it drops while other WebKit programs run on the machine; the private
//     memory (USS: pages no other process maps) is printed beside it and does not.
// The screen is watched by startup_probe (C, XGetImage every 4 ms), which reports times on
// CLOCK_MONOTONIC, the clock of process.hrtime, so they are measured from the spawn here.
// Beside each time ratio it prints the spread the machine's load alone gives it: where the
// middle 90 % of the ratio falls when the same rounds are drawn again at random.
// Each start gets its own temporary HOME and XDG folders, so no state carries over.
// No assertions: it prints figures.
//
// Usage: node bench/bench_startup.mjs [build/bin] [runs per side, default 12] [--compare <app>]
//          [--floor <folder>]
//   (bin holds mavlin_test_app, bare_webview and startup_probe: cmake --build <dir> --target
//   bench_startup, which adds --floor web/dist-floor). --compare adds another build of the app
//   (an executable with deno and preload.ts beside it) to the rotation, to compare two builds
//   under the same load. --floor adds bare_webview serving that folder: the floor page
//   (web/bench/floor, npm run build:floor), React and the editor as the app sets it up and
//   nothing of the app, so the figures show what the app's libraries alone cost.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';

import { startDisplay } from '../tests/e2e/support/display.mjs';
import { commandOf, descendants, pssKiB } from '../tests/e2e/support/memory.mjs';

// An option's value ("--name value"), taken out of the arguments; null when it is not given.
const args = process.argv.slice(2);
function option(name) {
  const at = args.indexOf(name);
  if (at < 0) return null;
  const [, value] = args.splice(at, 2);
  return resolve(value);
}
const compared = option('--compare');
const floor = option('--floor');
const bin = resolve(args[0] ?? 'build/bin');
const runs = Number(args[1] ?? 12);
// Each kind of start: the program and its arguments.
const programs = { app: [join(bin, 'mavlin_test_app')], bare: [join(bin, 'bare_webview')] };
if (floor) programs.floor = [join(bin, 'bare_webview'), floor];
if (compared) programs.compared = [compared];
const kinds = Object.keys(programs);
const MEMORY_AT_MS = 3000;

// Summed PSS and private memory (MiB) of a process and its descendants, without Deno processes
// (scripts, the language server typing may start): the app and its web view only.
function memoryMiB(pid) {
  let pss = 0;
  let uss = 0;
  for (const each of descendants(pid)) {
    if (commandOf(each) === 'deno') continue;
    pss += pssKiB(each);
    try {
      const rollup = readFileSync(`/proc/${each}/smaps_rollup`, 'utf8');
      for (const field of ['Private_Clean', 'Private_Dirty'])
        uss += Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    } catch {
      // the process has gone
    }
  }
  return { pss: pss / 1024, uss: uss / 1024 };
}

function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'mavlin-startup-'));
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
  };
  for (const [key, folder] of Object.entries(env)) if (key !== 'HOME') mkdirSync(folder, { mode: 0o700 });
  return { home, env };
}

// The probe: one process for the whole bench, told "go" right after each spawn.
function startProbe(display) {
  const probe = spawn(join(bin, 'startup_probe'), [], {
    env: { ...process.env, DISPLAY: display },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: probe.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : queued.push(line)));
  const next = () => (queued.length ? Promise.resolve(queued.shift()) : new Promise((r) => waiting.push(r)));
  return {
    next,
    go: () => probe.stdin.write('go\n'),
    async stop() {
      probe.stdin.end('quit\n');
      await new Promise((r) => (probe.exitCode !== null ? r() : probe.on('exit', r)));
    },
  };
}

async function measure(kind, display, probe) {
  const { home, env } = freshHome();
  const start = process.hrtime.bigint();
  const [program, ...programArgs] = programs[kind];
  const child = spawn(program, programArgs, { env: { ...process.env, DISPLAY: display, ...env }, stdio: 'ignore' });
  probe.go();
  let ended = null;
  const exited = new Promise((r) => child.on('exit', (code, signal) => r((ended = { code, signal }))));
  const result = { windowMs: NaN, paintMs: NaN, keysMs: NaN };
  for (;;) {
    const [what, ns] = (await probe.next()).split(' ');
    if (what === 'done') break;
    const ms = Number(BigInt(ns) - start) / 1e6;
    if (what === 'window') result.windowMs = ms;
    if (what === 'paint') result.paintMs = ms;
    if (what === 'keys') result.keysMs = ms;
  }
  const sinceStart = Number(process.hrtime.bigint() - start) / 1e6;
  if (sinceStart < MEMORY_AT_MS) await sleep(MEMORY_AT_MS - sinceStart);
  const memory = memoryMiB(child.pid);
  // A program that has already ended has no memory to measure: the start counts as failed.
  result.pssMiB = ended ? NaN : memory.pss;
  result.ussMiB = ended ? NaN : memory.uss;
  if (ended) console.error(`${kind}: ended before its memory was measured (${JSON.stringify(ended)})`);
  child.kill('SIGTERM');
  const gone = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
  if (!gone) {
    child.kill('SIGKILL');
    await exited;
  }
  rmSync(home, { recursive: true, force: true });
  await sleep(300);  // let the web processes go before the next start
  return result;
}

const stats = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return { median: NaN, min: NaN, max: NaN, n: 0 };
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return { median, min: sorted[0], max: sorted[sorted.length - 1], n: sorted.length };
};
const show = (s, unit, digits = 0) =>
  `${s.median.toFixed(digits)} ${unit} (min ${s.min.toFixed(digits)}, max ${s.max.toFixed(digits)}, n ${s.n})`;

const screen = await startDisplay();
const probe = startProbe(screen.display);
const results = Object.fromEntries(kinds.map((kind) => [kind, []]));
try {
  if ((await probe.next()) !== 'ready') throw new Error('the screen probe did not start');
  // One start of each first, not counted: the system's file cache takes in every program.
  for (const kind of kinds) await measure(kind, screen.display, probe);
  for (let i = 0; i < runs; i++) {
    for (const kind of i % 2 ? [...kinds].reverse() : kinds) {
      const result = await measure(kind, screen.display, probe);
      results[kind].push(result);
      console.error(`${kind} #${results[kind].length}: window ${result.windowMs.toFixed(0)} ms, paint ${result.paintMs.toFixed(0)} ms, keys ` +
        `${result.keysMs.toFixed(0)} ms, PSS ${result.pssMiB.toFixed(1)} MiB, private ${result.ussMiB.toFixed(1)} MiB`);
    }
  }
} finally {
  await probe.stop();
  await screen.stop();
}

const summary = {};
for (const kind of kinds) {
  summary[kind] = {
    window: stats(results[kind].map((r) => r.windowMs)),
    paint: stats(results[kind].map((r) => r.paintMs)),
    keys: stats(results[kind].map((r) => r.keysMs)),
    pss: stats(results[kind].map((r) => r.pssMiB)),
    uss: stats(results[kind].map((r) => r.ussMiB)),
  };
}
const label = { app: 'app', bare: 'bare', floor: `floor (${floor})`, compared: `compared (${compared})` };
const bare = summary.bare;
console.log(`start-up, ${runs} starts each, alternating, medians (min, max):`);
for (const kind of kinds) {
  const s = summary[kind];
  console.log(`  ${label[kind]}:`);
  console.log(`    window mapped                  ${show(s.window, 'ms')}`);
  console.log(`    first paint (sidebar + editor) ${show(s.paint, 'ms')}`);
  console.log(`    editor takes keys              ${show(s.keys, 'ms')}`);
  console.log(`    PSS, all processes             ${show(s.pss, 'MiB', 1)}`);
  console.log(`    private memory, all processes  ${show(s.uss, 'MiB', 1)}`);
}
// How far a time ratio can move with the machine's load alone: the ratio of medians over the
// same rounds drawn again at random (with replacement, each round's two starts together, as
// they ran side by side), 2,000 times with a fixed seed; prints where the middle 90 % fall.
function ratioSpread(kind, field) {
  let seed = 0x6d61766c;
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const rounds = results[kind].map((each, i) => [each[field], results.bare[i][field]]);
  const ratios = [];
  for (let draw = 0; draw < 2000; draw++) {
    const picked = rounds.map(() => rounds[Math.floor(random() * rounds.length)]);
    ratios.push(stats(picked.map(([a]) => a)).median / stats(picked.map(([, b]) => b)).median);
  }
  ratios.sort((a, b) => a - b);
  return `${ratios[100].toFixed(2)}-${ratios[1899].toFixed(2)}`;
}

for (const kind of kinds.filter((k) => k !== 'bare')) {
  const s = summary[kind];
  console.log(`  ratios ${kind} / bare: first paint ${(s.paint.median / bare.paint.median).toFixed(2)}, ` +
    `keys ${(s.keys.median / bare.keys.median).toFixed(2)} ` +
    `(${kind} keys / bare first paint ${(s.keys.median / bare.paint.median).toFixed(2)}), ` +
    `PSS ${(s.pss.median / bare.pss.median).toFixed(2)}, private ${(s.uss.median / bare.uss.median).toFixed(2)}`);
  console.log(`    the same rounds redrawn at random: first paint ${ratioSpread(kind, 'paintMs')}, ` +
    `keys ${ratioSpread(kind, 'keysMs')} (middle 90 %)`);
}
