// Prints figures for the editor's language server (deno lsp) in the real app under Xvfb:
//  1. time from typing the "." of `Deno.` to the completion list on screen, the first time (the
//     server starts and its type checker warms up) and warm (median of 5);
//  2. the language server's memory (PSS) after a 500-line file is pasted into the editor and
//     checked, and idle before it.
// The list is "on screen" once its selected entry's blue (#1f6feb) shows below the first line;
// the screen is read every ~50-100 ms, which bounds the resolution.
// Usage: node bench/bench_language.mjs [build/bin]
import { execFile, execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';

import { waitFor } from '../tests/e2e/support/display.mjs';
import { pssKiB } from '../tests/e2e/support/memory.mjs';
import { launchApp } from '../tests/e2e/support/session.mjs';

const bin = resolve(process.argv[2] ?? 'build/bin');
const EDITOR = [450, 150];
const BELOW_FIRST_LINE = '500x220+172+20';

function languageServerOf(appPid) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(appPid)], { encoding: 'utf8' }).trim();
  for (const [pid, comm] of out ? out.split('\n').map((l) => l.trim().split(/\s+/)) : []) {
    if (comm === 'deno' && readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes('lsp')) return Number(pid);
  }
  return null;
}

const { app, user, screen, close } = await launchApp(join(bin, 'mavlin_test_app'), '/tmp/mavlin-bench-language', null, { discardOutput: true });
const env = { ...process.env, DISPLAY: screen.display };

async function listShown() {
  const { stdout } = await promisify(execFile)('import', ['-window', 'root', '-crop', BELOW_FIRST_LINE, '-depth', '8', 'txt:-'],
    { env, encoding: 'utf8', maxBuffer: 64 << 20 });
  return stdout.includes('#1F6FEB');
}

async function clear() {
  await user.click(...EDITOR);
  await user.key('ctrl+a');
  await user.key('BackSpace');
  await user.key('Escape');
}

// Types `Deno` and then the dot; answers the milliseconds from the dot to the list.
async function timeCompletion(timeoutMs) {
  await clear();
  await user.type('Deno');
  await user.key('Escape');
  const start = performance.now();
  execFileSync('xdotool', ['type', '.'], { env });
  await waitFor(listShown, { timeoutMs, intervalMs: 10, what: 'the completion list' });
  return performance.now() - start;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  const first = await timeCompletion(300000);
  const warm = [];
  for (let i = 0; i < 5; i++) warm.push(await timeCompletion(60000));
  console.log(`completion after "Deno.": first ${first.toFixed(0)} ms (server start and type checker warm-up included); ` +
    `warm ${median(warm).toFixed(0)} ms (median of 5: ${warm.map((w) => w.toFixed(0)).join(', ')})`);

  const server = languageServerOf(app.child.pid);
  await clear();
  await sleep(5000);
  const idle = pssKiB(server) / 1024;
  const file = Array.from({ length: 500 }, (_, i) =>
    i % 5 === 0 ? `// part ${i / 5}` : `export function f${i}(a: number, b: string): string { return b.repeat(a) + ${i}; }`).join('\n');
  const paste = spawn('xclip', ['-selection', 'clipboard'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  paste.stdin.end(file);
  await sleep(500);
  await user.click(...EDITOR);
  await user.key('ctrl+v');
  // Checked once its diagnostics are in; give it time to settle, then measure.
  await sleep(15000);
  const loaded = pssKiB(server) / 1024;
  console.log(`deno lsp memory (PSS): ${idle.toFixed(1)} MiB with an empty document after the completions; ` +
    `${loaded.toFixed(1)} MiB after a 500-line file`);
  paste.kill();
} finally {
  await close();
}
