// An endless flood of output in the real app under Xvfb: the window stays usable, memory stays
// flat and bounded, and Stop ends the run; output with a colour for every character leaves a
// key typed into the editor and Stop working. The memory samples are printed and saved with the
// screenshots in $MAVLIN_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { waitFor } from './support/display.mjs';
import { COLOURED_FLOOD, ONE_COLOURED_LINE, PLAIN_FLOOD, TWENTY_COLOURED_LINES } from './support/flood_scripts.mjs';
import { appPssMiB, commandOf, descendants, pssKiB } from './support/memory.mjs';
import { denoChildren, isAlive, stopAndWait } from './support/person.mjs';
import { launchApp } from './support/session.mjs';

const executable = process.env.MAVLIN_APP;
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/flood');
const FLOOD_SECONDS = Number(process.env.MAVLIN_FLOOD_SECONDS ?? 60);

const EDITOR = [450, 150];
const STOP_BUTTON = [270, 377];
/** The level of the plain flood's memory (median of its second half, MiB), once its test ran. */
let plainFloodMiB = null;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// The app started with `code` typed into its editor and run: its session and the script's pid.
// Standard output goes to /dev/null, as when a desktop launcher starts the app: the app logs
// every line of the run there, and this process reading that pipe would slow the run down and
// measure its own reading (the kept output would still be filling at 30 s).
async function startFlood(t, code) {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const session = await launchApp(executable, artifacts, t, { discardOutput: true });
  await session.user.click(...EDITOR);
  await session.user.type(code);
  await session.user.key('ctrl+r');
  const [deno] = await waitFor(() => {
    const children = denoChildren(session.app.child.pid);
    return children.length ? children : null;
  }, { what: 'the flood to start' });
  return { ...session, deno };
}

test('an endless console.log flood keeps memory flat and can be stopped', async (t) => {
  const { app, user, deno } = await startFlood(t, PLAIN_FLOOD);

  // The web process collects its whole heap every time (what keeps its memory flat); the script
  // does not inherit the setting.
  const collectorOption = (pid) =>
    readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter((entry) => entry.startsWith('JSC_useGenerationalGC='));
  const webProcesses = descendants(app.child.pid).filter((pid) => commandOf(pid).startsWith('WebKitWebProc'));
  assert.deepEqual(webProcesses.map(collectorOption), [['JSC_useGenerationalGC=false']]);
  assert.deepEqual(collectorOption(deno), []);

  const samples = [];
  const started = Date.now();
  while (Date.now() - started < FLOOD_SECONDS * 1000) {
    await sleep(1000);
    samples.push({ seconds: Math.round((Date.now() - started) / 1000), pssMiB: Math.round(appPssMiB(app.child.pid)) });
  }
  user.screenshot('flooding');
  writeFileSync(join(artifacts, 'memory.json'), JSON.stringify(samples, null, 2));
  console.log('summed PSS of the app and its web view (MiB):', JSON.stringify(samples));

  assert.ok(isAlive(deno), 'the flood was still running');
  assert.ok(await stopAndWait(user, STOP_BUTTON, deno), 'Stop ends the flood');
  user.screenshot('stopped');
  // Flat from the middle of the flood to its end: the level of the third quarter and of the last
  // (the median of each 15-second window's samples) are within 10 % of each other, and the
  // whole stays under 1.5 GiB. A store that kept growing, or garbage that outlived the
  // collector, raises the median of every later window and fails this. Single samples are not
  // held to it: the web process's collector makes a sawtooth whose peaks stand 50-100 MiB above
  // the floor for a few seconds, and the windows' means depended on how many peaks each caught
  // (with means, a run on a clean clone failed this once).
  const within = (from, to) => samples.filter((s) => s.seconds >= from && s.seconds <= to).map((s) => s.pssMiB);
  const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
  const third = median(within(FLOOD_SECONDS / 2, FLOOD_SECONDS * 0.75));
  const last = median(within(FLOOD_SECONDS * 0.75, FLOOD_SECONDS));
  plainFloodMiB = median(within(FLOOD_SECONDS / 2, FLOOD_SECONDS));
  const secondHalf = within(FLOOD_SECONDS / 2, FLOOD_SECONDS);
  const spread = Math.max(...secondHalf.map((v) => Math.abs(v - mean(secondHalf)))) / mean(secondHalf);
  console.log(`levels ${third.toFixed(0)} -> ${last.toFixed(0)} MiB; samples within ${(100 * spread).toFixed(1)} % of their mean`);
  const highest = Math.max(...samples.map((s) => s.pssMiB));
  assert.ok(highest < 1.5 * 1024, `under 1.5 GiB throughout (${highest} MiB at most)`);
  assert.ok(Math.abs(last - third) <= 0.1 * third,
    `level from ${FLOOD_SECONDS / 2} s to ${FLOOD_SECONDS} s within 10 % (${third.toFixed(0)} -> ${last.toFixed(0)} MiB)`);
  app.child.kill('SIGTERM');
  await app.exited;
});

// Output that never ends its line: the host used to hold all of it while it waited for a line
// feed (gigabytes within a minute), and then could not let the run be stopped.
test('an endless flood without line feeds keeps the host and the web view bounded and can be stopped', async (t) => {
  const { app, user, deno } = await startFlood(
    t,
    'const x = new TextEncoder().encode("x".repeat(1000)); while (true) Deno.stdout.writeSync(x)',
  );

  const samples = [];
  const started = Date.now();
  while (Date.now() - started < 30_000) {
    await sleep(1000);
    const host = Math.round(pssKiB(app.child.pid) / 1024);
    samples.push({ seconds: Math.round((Date.now() - started) / 1000), hostMiB: host, allMiB: Math.round(appPssMiB(app.child.pid)) });
  }
  user.screenshot('flooding-without-line-feeds');
  console.log('PSS of the host, and of the app with its web view (MiB):', JSON.stringify(samples));
  // The host keeps at most a megabyte of an unfinished line per stream; the page keeps at most
  // 256 MiB of text.
  assert.ok(Math.max(...samples.map((s) => s.hostMiB)) < 300, 'the host stays small');
  assert.ok(Math.max(...samples.map((s) => s.allMiB)) < 1.5 * 1024, 'the whole stays under 1.5 GiB');
  assert.ok(isAlive(deno), 'the flood was still running');
  assert.ok(await stopAndWait(user, STOP_BUTTON, deno, 30000), 'Stop ends the flood');
  user.screenshot('stopped-without-line-feeds');
});

// ---- output with a colour for every character ----------------------------------------------------

// Generous limits for a loaded machine: the bench measures the real figures.
const KEY_LIMIT_MS = 2000;
const STOP_LIMIT_MS = 5000;

// A digit typed on a fresh second line of the editor is drawn in the theme's number colour.
const NUMBER_COLOUR = '#79c0ff';
const SECOND_EDITOR_LINE = [172, 26, 300, 20];  // x, y, width, height

function regionHas(display, [x, y, width, height], colour) {
  const text = execFileSync('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'txt:-'], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
    maxBuffer: 16 * 1024 * 1024,
  });
  return text.toLowerCase().includes(colour);
}

// Types a digit on a new line of the editor while the output comes in: how long until it shows
// (ms), or null if not within `limitMs`.
async function keyShows(screen, user, limitMs) {
  await user.key('ctrl+End');
  await user.key('Return');
  await sleep(500);
  assert.ok(!regionHas(screen.display, SECOND_EDITOR_LINE, NUMBER_COLOUR), 'the new line is empty before the key');
  const start = Date.now();
  await user.key('8');
  while (Date.now() - start < limitMs) {
    if (regionHas(screen.display, SECOND_EDITOR_LINE, NUMBER_COLOUR)) return Date.now() - start;
    await sleep(20);
  }
  return null;
}

// Clicks Stop once: how long until the run's Deno has ended (ms), or null if not within `limitMs`.
async function stopTime(user, deno, limitMs) {
  const start = Date.now();
  await user.click(...STOP_BUTTON);
  while (Date.now() - start < limitMs) {
    if (!isAlive(deno)) return Date.now() - start;
    await sleep(20);
  }
  return null;
}

for (const [what, code, keyAfterMs] of [
  ['one line of 200,000 true colours', ONE_COLOURED_LINE, 3000],
  ['twenty lines of 200,000 true colours', TWENTY_COLOURED_LINES, 8000],
]) {
  test(`${what}: a key typed meanwhile shows and Stop works`, async (t) => {
    const { screen, user, deno } = await startFlood(t, code);
    await sleep(keyAfterMs);
    const keyMs = await keyShows(screen, user, KEY_LIMIT_MS);
    user.screenshot(`${what.replaceAll(' ', '-')}`);
    assert.ok(keyMs !== null, `the key shows within ${KEY_LIMIT_MS} ms`);
    assert.ok(isAlive(deno), 'the script was still running');
    const stopMs = await stopTime(user, deno, STOP_LIMIT_MS);
    console.log(`${what}: key shown after ${keyMs} ms, run ended ${stopMs} ms after Stop`);
    assert.ok(stopMs !== null, `Stop ends the run within ${STOP_LIMIT_MS} ms`);
  });
}

test('an endless flood with a colour for every character: keys and Stop work, memory within twice the plain flood\'s', async (t) => {
  const { app, screen, user, deno } = await startFlood(t, COLOURED_FLOOD);
  const seconds = Math.max(20, FLOOD_SECONDS / 2);
  const samples = [];
  const started = Date.now();
  while (Date.now() - started < seconds * 1000) {
    await sleep(1000);
    samples.push({ seconds: Math.round((Date.now() - started) / 1000), pssMiB: Math.round(appPssMiB(app.child.pid)) });
  }
  writeFileSync(join(artifacts, 'coloured-memory.json'), JSON.stringify(samples, null, 2));
  console.log('coloured flood, summed PSS of the app and its web view (MiB):', JSON.stringify(samples));
  const keyMs = await keyShows(screen, user, KEY_LIMIT_MS);
  user.screenshot('coloured-flood');
  assert.ok(keyMs !== null, `the key shows within ${KEY_LIMIT_MS} ms`);
  assert.ok(isAlive(deno), 'the flood was still running');
  const stopMs = await stopTime(user, deno, STOP_LIMIT_MS);
  console.log(`coloured flood: key shown after ${keyMs} ms, run ended ${stopMs} ms after Stop`);
  assert.ok(stopMs !== null, `Stop ends the flood within ${STOP_LIMIT_MS} ms`);

  // The level of its second half (the median, as for the plain flood) against the plain flood's.
  const level = median(samples.filter((s) => s.seconds >= seconds / 2).map((s) => s.pssMiB));
  console.log(`coloured flood level ${level} MiB; plain flood level ${plainFloodMiB ?? 'not measured'} MiB`);
  assert.ok(Math.max(...samples.map((s) => s.pssMiB)) < 1.5 * 1024, 'under 1.5 GiB throughout');
  if (plainFloodMiB !== null) {
    assert.ok(level <= 2 * plainFloodMiB, `within twice the plain flood's level (${level} vs ${plainFloodMiB} MiB)`);
  }
});
