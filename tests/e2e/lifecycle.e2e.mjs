// Runs end with the app and with Stop, and survive a visit to Settings: the real app under Xvfb
// with the real Deno, driven with xdotool; results read from the process table, the log file
// and the clipboard. Screenshots land in $MAVLIN_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { waitFor } from './support/display.mjs';
import { commandOf, descendants } from './support/memory.mjs';
import { denoChildren, isAlive, stopAndWait } from './support/person.mjs';
import { launchApp } from './support/session.mjs';

const executable = process.env.MAVLIN_APP;
assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/lifecycle');
const closeWindowScript = join(dirname(fileURLToPath(import.meta.url)), 'support', 'close_window.py');

// Where things are in the 800 x 600 window at the screen's corner (no window manager).
const EDITOR = [450, 150];
const OUTPUT_BOX = [480, 480];
const STOP_BUTTON = [270, 377];
const EVALUATE_ENTRY = [60, 28];
const SETTINGS_ENTRY = [60, 578];
const SIDEBAR = [60, 300];

// Deadlines are liveness limits for a loaded machine; how fast things happen is a bench figure.
const ENDS_WITHIN_MS = 15000;

const TICKER = 'let n = 0; setInterval(() => console.log("ti" + "ck-" + n++), 200);';

// A plain child and one in a session of its own (setsid), which no process group reaches; each
// sleeps for a time that names this test run, so that they are found by their arguments.
const tag = String(process.pid);
const PLAIN = `3${tag.slice(-4).padStart(4, '0')}1`;
const LONER = `3${tag.slice(-4).padStart(4, '0')}2`;
const CHILDREN = `new Deno.Command("sleep", { args: ["${PLAIN}"] }).spawn(); ` +
  `new Deno.Command("setsid", { args: ["sleep", "${LONER}"] }).spawn(); `;

// Live processes whose command line is `sleep <seconds>` (Deno names the program by its path).
function sleepers(seconds) {
  const out = execFileSync('ps', ['-e', '-o', 'pid=,stat=,args='], { encoding: 'utf8' });
  return out.split('\n').map((line) => line.trim().split(/\s+/))
    .filter(([, stat, command, argument, more]) => /(^|\/)sleep$/.test(command ?? '') && argument === seconds &&
      more === undefined && !stat.startsWith('Z'))
    .map(([pid]) => Number(pid));
}

async function childrenRun() {
  for (const seconds of [PLAIN, LONER])
    await waitFor(() => sleepers(seconds).length === 1, { timeoutMs: ENDS_WITHIN_MS, what: `sleep ${seconds} to run` });
}

async function childrenGone(when) {
  for (const seconds of [PLAIN, LONER])
    await waitFor(() => sleepers(seconds).length === 0, { timeoutMs: ENDS_WITHIN_MS, what: `sleep ${seconds} to end ${when}` });
}

const launch = (t, name) => launchApp(executable, join(artifacts, name), t);

async function runCode(user, code) {
  await user.click(...EDITOR);
  await user.key('ctrl+a');
  await user.type(code);
  await user.key('ctrl+r');
}

const endings = {
  'the window is closed': ({ screen }) =>
    execFileSync('/usr/bin/python3', [closeWindowScript, screen.display, 'Mavlin'], { stdio: 'inherit' }),
  'the app gets SIGTERM': ({ app }) => app.child.kill('SIGTERM'),
  'the app gets SIGKILL': ({ app }) => app.child.kill('SIGKILL'),
};

for (const [ending, end] of Object.entries(endings)) {
  test(`a running script ends when ${ending}`, async (t) => {
    const session = await launch(t, ending.replaceAll(' ', '-'));
    const { app, user, log, logHas } = session;
    await runCode(user, CHILDREN + TICKER);
    await logHas('DENO OUT: tick-2', 'the script to tick');
    const [deno] = denoChildren(app.child.pid);
    assert.ok(deno, 'the script runs under the app');
    await childrenRun();
    user.screenshot('running');

    end(session);
    const exited = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r(null), ENDS_WITHIN_MS))]);
    assert.ok(exited, 'the app exits');
    await waitFor(() => !isAlive(deno), { timeoutMs: ENDS_WITHIN_MS, what: 'the Deno process to end with the app' });
    await childrenGone('with the app');
    if (!ending.includes('SIGKILL')) {
      assert.equal(exited.code, 0, `exit status (stderr: ${app.output.stderr})`);
      assert.match(log(), /\[mavlin::host\]\[INFO\] ended 1 running script at exit/);
      // The children held the run's pipes; the app did not wait for them.
      assert.doesNotMatch(log(), /not reaped within/);
    }
  });
}

test('Stop ends the script and the processes it started', async (t) => {
  const { app, user, log, logHas } = await launch(t, 'stop-children');
  await runCode(user, CHILDREN + 'const c = new Deno.Command("sleep", { args: ["60"] }).spawn(); ' +
    'console.log("child-" + "pid " + c.pid); setInterval(() => {}, 1000);');
  await logHas('DENO OUT: child-pid ', 'the script to start its child');
  const grandchild = Number(log().match(/DENO OUT: child-pid (\d+)/)[1]);
  const [deno] = denoChildren(app.child.pid);
  assert.ok(isAlive(grandchild) && deno, 'the script and its child run');
  await childrenRun();

  assert.ok(await stopAndWait(user, STOP_BUTTON, deno, ENDS_WITHIN_MS), 'Stop ends the script');
  await waitFor(() => !isAlive(grandchild), { timeoutMs: ENDS_WITHIN_MS, what: 'the script\'s child to end' });
  await childrenGone('after Stop');
  user.screenshot('stopped');
});

// The app's threads, and its children that have ended but were not reaped.
function threadsOf(pid) {
  return execFileSync('ps', ['-o', 'nlwp=', '-p', String(pid)], { encoding: 'utf8' }).trim();
}
function zombieChildren(pid) {
  const out = execFileSync('ps', ['-o', 'stat=', '--ppid', String(pid)], { encoding: 'utf8' });
  return out.split('\n').filter((stat) => stat.trim().startsWith('Z')).length;
}

test('runs whose child in its own session holds their output end with Deno, and leave nothing', async (t) => {
  const { app, user, log, logHas } = await launch(t, 'held-output');
  const runs = 20;
  const code = `new Deno.Command("setsid", { args: ["sleep", "${LONER}"], stdout: "inherit", stderr: "inherit" }).spawn().unref(); ` +
    'console.log("he" + "ld-" + Date.now());';
  const ended = () => (log().match(/DENO OUT: held-/g) ?? []).length;

  // The first run starts the pools and caches that stay; the threads are counted after it.
  await runCode(user, code);
  await logHas('DENO OUT: held-', 'the first run');
  await waitFor(() => denoChildren(app.child.pid).length === 0, { timeoutMs: ENDS_WITHIN_MS, what: 'the first run to end' });
  const threadsBefore = Number(threadsOf(app.child.pid));

  for (let run = 2; run <= runs; run++) {
    await user.key('ctrl+r');
    await waitFor(() => ended() >= run, { timeoutMs: ENDS_WITHIN_MS, what: `run ${run} to print` });
  }
  await waitFor(() => denoChildren(app.child.pid).length === 0 && sleepers(LONER).length === 0,
    { timeoutMs: ENDS_WITHIN_MS, what: 'every run and its child to end' });
  user.screenshot('after-runs');
  assert.equal(zombieChildren(app.child.pid), 0, 'no ended process is left unreaped');
  // The pump threads of the runs have ended; a worker or two started late may remain.
  const threadsAfter = Number(threadsOf(app.child.pid));
  assert.ok(threadsAfter <= threadsBefore + 2, `threads went from ${threadsBefore} to ${threadsAfter}`);
});

test('a visit to Settings keeps the code, the output and the run', async (t) => {
  const { app, user, log, logHas } = await launch(t, 'settings-round-trip');
  await runCode(user, TICKER);
  await logHas('DENO OUT: tick-2', 'the script to tick');
  await user.type(' // more');  // typed after the run: one step for undo to take back
  const [deno] = denoChildren(app.child.pid);
  user.screenshot('1-before');

  await user.click(...SETTINGS_ENTRY);
  await user.key('ctrl+r');  // on Settings, Ctrl+R starts nothing
  await user.key('ctrl+s');
  const ticksBefore = (log().match(/DENO OUT: tick-/g) ?? []).length;
  await logHas(`DENO OUT: tick-${ticksBefore + 2}`, 'the script to go on ticking while Settings shows');
  user.screenshot('2-settings');
  assert.deepEqual(denoChildren(app.child.pid), [deno], 'no new run was started from Settings');

  await user.click(...EVALUATE_ENTRY);
  await sleep(500);  // the page gives the editor its focus back
  user.screenshot('3-back');
  await user.click(...OUTPUT_BOX);
  const page = await user.copyAll();
  assert.match(page, /tick-\d+\s+tick-\d+/, 'the output is still shown');

  await user.click(...EDITOR);
  const code = await user.copyAll();
  assert.ok(code.includes(TICKER + ' // more'), `the code is as it was (got ${JSON.stringify(code)})`);
  await user.key('ctrl+z');
  assert.equal((await user.copyAll()).trim(), TICKER, 'undo history survives the visit');

  // The run is still the page's: Stop ends it.
  assert.ok(await stopAndWait(user, STOP_BUTTON, deno, ENDS_WITHIN_MS), 'Stop ends the run');
});

test('a replaced run never shows in, or ends, the run that replaced it', async (t) => {
  const { app, user, logHas } = await launch(t, 'replaced-run');
  await runCode(user, 'let i = 0; setInterval(() => { for (let k = 0; k < 5; k++) console.log("ol" + "d-" + i++); }, 50);');
  await logHas('DENO OUT: old-50', 'the first run to print');
  const [first] = denoChildren(app.child.pid);

  await runCode(user, 'console.log("ne" + "w-start"); setTimeout(() => console.log("ne" + "w-end"), 60000);');
  await logHas('DENO OUT: new-start', 'the second run');
  await waitFor(() => !isAlive(first), { timeoutMs: ENDS_WITHIN_MS, what: 'the first run to end' });
  const [second] = denoChildren(app.child.pid);
  assert.ok(second && second !== first);

  await user.click(...OUTPUT_BOX);
  const shown = await user.copyAll();
  assert.match(shown, /new-start/);
  assert.doesNotMatch(shown, /old-/, 'nothing of the replaced run is shown');
  user.screenshot('replaced');

  // Had the old run's "eval-gone" ended the new one in the page, Stop would do nothing now.
  assert.ok(await stopAndWait(user, STOP_BUTTON, second, ENDS_WITHIN_MS), 'Stop ends the second run');
});

// The page's web process (WebKit names it "WebKitWebProcess"; the kernel keeps 15 characters).
function webProcessOf(appPid) {
  return descendants(appPid).find((pid) => commandOf(pid) === 'WebKitWebProces') ?? null;
}

test('a page whose web process keeps dying is reloaded twice, then the app says so and closes with the message', async (t) => {
  const session = await launch(t, 'web-process-lost');
  const { app, user, screen, log, logHas } = session;
  const countReloads = () => log().split('reloading the page').length - 1;

  // Two ends: each time the page comes back, painted.
  for (let end = 1; end <= 2; end++) {
    const web = webProcessOf(app.child.pid);
    assert.ok(web, 'the page has a web process');
    process.kill(web, 'SIGKILL');
    await waitFor(() => countReloads() === end, { timeoutMs: ENDS_WITHIN_MS, what: `reload ${end}` });
    await waitFor(() => {
      const now = webProcessOf(app.child.pid);
      return now && now !== web;
    }, { timeoutMs: ENDS_WITHIN_MS, what: `a new web process after end ${end}` });
    // The window empties when the new process takes over, then shows the page again.
    await waitFor(() => user.pixel(...SIDEBAR) !== '#171717', { timeoutMs: ENDS_WITHIN_MS, intervalMs: 20, what: `the window to empty after end ${end}` });
    await waitFor(() => user.pixel(...SIDEBAR) === '#171717', { timeoutMs: 30000, what: `the page back after end ${end}` });
  }

  // The third end within the budget: no new web process, a message instead of a reload loop.
  process.kill(webProcessOf(app.child.pid), 'SIGKILL');
  await logHas('the page is not reloaded', 'the app to give up on the page');
  await sleep(2000);
  assert.equal(countReloads(), 2, 'no reload after the third end');
  assert.equal(webProcessOf(app.child.pid), null, 'no web process started again');
  user.screenshot('page-lost');
  assert.ok(isAlive(app.child.pid), 'the app itself keeps running');

  // The dialog's Close button spans its bottom edge; closing the dialog ends the app.
  const env = { ...process.env, DISPLAY: screen.display };
  const [dialog] = execFileSync('xdotool', ['search', '--name', 'The page cannot be shown'], { env, encoding: 'utf8' }).trim().split('\n');
  const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', dialog], { env, encoding: 'utf8' });
  const [x, y, width, height] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((key) => Number(geometry.match(new RegExp(`^${key}=(\\d+)`, 'm'))[1]));
  await user.click(x + Math.round(width / 2), y + height - 12);
  const exited = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r(null), ENDS_WITHIN_MS))]);
  assert.deepEqual(exited, { code: 0, signal: null }, 'closing the dialog ends the app');
});
