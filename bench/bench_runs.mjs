// Prints two figures for the real host in a real WebKitGTK window under Xvfb:
//  1. a one-line script: time from invoking eval_js to "eval-gone" in the page, against running
//     the same Deno command line directly (ratio; 1.0 would mean the host adds nothing);
//  2. a script printing 200,000 lines: lines per second that reach the page, against Deno
//     writing the same lines to /dev/null;
//  3. during an endless flood: how long a command and kill_pid take to answer at the bridge,
//     and how long until the stopped run's "eval-gone" reaches the page.
// Usage: node bench/bench_runs.mjs [build/bin]
import { spawn } from 'node:child_process';
import { openSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { freshDataHome, startApp, startDisplay, waitFor } from '../tests/e2e/support/display.mjs';

const bin = resolve(process.argv[2] ?? 'build/bin');
const deno = join(bin, 'deno');
const args = ['--quiet', 'run', '-A', '--no-prompt', '--preload', join(bin, 'preload.ts'), '--node-modules-dir=auto', '--', '-'];

function runDeno(code, stdout) {
  return new Promise((done, failed) => {
    const start = process.hrtime.bigint();
    const child = spawn(deno, args, { stdio: ['pipe', stdout, 'ignore'] });
    if (stdout === 'pipe') child.stdout.resume();
    child.on('error', failed);
    child.on('exit', () => done(Number(process.hrtime.bigint() - start) / 1e6));
    child.stdin.end(code);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const direct = [];
for (let i = 0; i < 15; i++) direct.push(await runDeno('console.log("hi")', 'pipe'));
const devNull = openSync('/dev/null', 'w');
const floodCode = 'for (let i = 0; i < 200000; i++) console.log("line " + i);';
const directFloodMs = median([await runDeno(floodCode, devNull), await runDeno(floodCode, devNull), await runDeno(floodCode, devNull)]);

const screen = await startDisplay();
const dataHome = freshDataHome();
const app = startApp(join(bin, 'mavlin_bridge_e2e'), { display: screen.display, dataHome, env: { MAVLIN_E2E_MODE: 'bench' } });
try {
  // From standard output: the floods fill the log file to its per-session limit.
  const line = await waitFor(() => app.output.stdout.split('\n').find((l) => l.includes('BENCH RESULT ')), {
    timeoutMs: 300000,
    what: 'the bench page',
  });
  const page = JSON.parse(line.slice(line.indexOf('BENCH RESULT ') + 'BENCH RESULT '.length));
  const directMs = median(direct);
  console.log(`one-line script: eval_js to eval-gone ${page.oneLineMedianMs.toFixed(1)} ms (median of 15); ` +
    `Deno directly ${directMs.toFixed(1)} ms; ratio ${(page.oneLineMedianMs / directMs).toFixed(2)}`);
  console.log(`200,000 lines: ${Math.round(page.floodLines / (page.floodMs / 1000))} lines/s reach the page ` +
    `(${page.floodLines} lines in ${page.floodMs.toFixed(0)} ms); Deno to /dev/null ` +
    `${Math.round(200000 / (directFloodMs / 1000))} lines/s (${directFloodMs.toFixed(0)} ms)`);
  console.log(`during an endless flood: a command answers in ${page.commandDuringFloodMedianMs.toFixed(1)} ms ` +
    `(median of 20, longest ${page.commandDuringFloodMaxMs.toFixed(1)} ms); kill_pid answers in ` +
    `${page.killPidDuringFloodMs.toFixed(1)} ms and the run's eval-gone reaches the page ${page.killToGoneMs.toFixed(0)} ms after it`);
} finally {
  app.child.kill('SIGTERM');
  await app.exited;
  await screen.stop();
}
