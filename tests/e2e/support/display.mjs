// A private X display for tests that open real windows: starts Xvfb on a free display number
// and stops it when the test is done. Works the same with or without a desktop session.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export async function startDisplay({ width = 1280, height = 800 } = {}) {
  for (let attempt = 0; attempt < 20; attempt++) {
    const number = 100 + Math.floor(Math.random() * 800);
    if (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) continue;
    const server = spawn('Xvfb', [`:${number}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let failed = false;
    server.on('exit', () => (failed = true));
    for (let wait = 0; wait < 100 && !failed; wait++) {
      if (existsSync(`/tmp/.X11-unix/X${number}`)) {
        return {
          display: `:${number}`,
          async stop() {
            server.kill('SIGTERM');
            await new Promise((resolve) => (server.exitCode !== null ? resolve() : server.on('exit', resolve)));
          },
        };
      }
      await sleep(50);
    }
    server.kill('SIGKILL');
  }
  throw new Error('could not start Xvfb');
}

// A fresh per-user data folder, so the app's log file is the test's own.
export function freshDataHome() {
  return mkdtempSync(join(tmpdir(), 'mavlin-e2e-'));
}

export function logFile(dataHome) {
  return join(dataHome, 'js.mavlin', 'logs', 'Mavlin.log');
}

export function readLog(dataHome) {
  const file = logFile(dataHome);
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

// Starts the app on `display` with its own data folder; collects the last megabyte of its
// standard output (unless `discardOutput` sends it to /dev/null: a flood logs every line there)
// and of its standard error.
export function startApp(executable, { display, dataHome, env = {}, discardOutput = false }) {
  const child = spawn(executable, [], {
    env: { ...process.env, DISPLAY: display, XDG_DATA_HOME: dataHome, ...env },
    stdio: ['ignore', discardOutput ? 'ignore' : 'pipe', 'pipe'],
  });
  const output = { stdout: '', stderr: '' };
  const keep = (text) => (text.length > 1 << 20 ? text.slice(-(1 << 20)) : text);
  child.stdout?.on('data', (chunk) => (output.stdout = keep(output.stdout + chunk)));
  child.stderr.on('data', (chunk) => (output.stderr = keep(output.stderr + chunk)));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, output, exited };
}

export async function waitFor(predicate, { timeoutMs = 30000, intervalMs = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await predicate();
    if (value) return value;
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}`);
}
