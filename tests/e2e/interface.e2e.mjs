// The real app under Xvfb, used as a person would: keys and clicks through xdotool, results read
// from the log file, the process table, the clipboard and the screen. Screenshots of each step land in
// $MAVLIN_ARTIFACTS (build/test-artifacts/interface by default).
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { test } from 'node:test';

import { freshDataHome, readLog, startApp, startDisplay, waitFor } from './support/display.mjs';
import { denoChildren, isAlive, person } from './support/person.mjs';
import { launchApp } from './support/session.mjs';

const executable = process.env.MAVLIN_APP;
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/interface');

// Where things are in the 800 x 600 window, which sits at the screen's corner (no window manager).
const EDITOR = [450, 150];
const OUTPUT_BOX = [480, 480];
const SETTINGS_ENTRY = [60, 578];
const SIDEBAR = [60, 300];
const MAIN_AREA_RECT = [170, 0, 630, 600];

const isDark = (hex) => [1, 3, 5].every((i) => parseInt(hex.slice(i, i + 2), 16) < 0x30);

test('write, run, replace a running script, and read the version', async (t) => {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const screen = await startDisplay();
  const dataHome = freshDataHome();
  const app = startApp(executable, { display: screen.display, dataHome });
  const user = person(screen.display, artifacts);
  t.after(async () => {
    user.screenshot('last');
    app.child.kill('SIGTERM');
    await app.exited;
    await screen.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });
  const logHas = (text, what) => waitFor(() => readLog(dataHome).includes(text), { timeoutMs: 30000, what });

  // The window is dark from the moment it maps, before the page paints: never a white flash.
  await user.waitForWindow('Mavlin');
  const firstLook = user.pixel(400, 300);
  assert.ok(isDark(firstLook), `the window starts dark (saw ${firstLook})`);

  // The page has painted once the sidebar shows its dark grey.
  await waitFor(() => user.pixel(...SIDEBAR) === '#171717', { timeoutMs: 30000, what: 'the page to paint' });
  user.screenshot('1-started');

  // Type a script and run it.
  await user.click(...EDITOR);
  await user.type('console.log("hel" + "lo from the editor")');
  await user.key('ctrl+r');
  await logHas('DENO OUT: hello from the editor', 'the first run');
  user.screenshot('2-first-run');

  // A script that never ends, replaced by a second Ctrl+R.
  await user.click(...EDITOR);
  await user.key('ctrl+a');
  await user.type('let n = 0; setInterval(() => console.log("ti" + "ck-" + n++), 100);');
  await user.key('ctrl+r');
  await logHas('DENO OUT: tick-3', 'the long run to tick');
  const [longRun] = denoChildren(app.child.pid);
  assert.ok(longRun, 'the long run is a child of the app');
  user.screenshot('3-long-run');

  await user.key('ctrl+a');
  await user.type('console.log("sec" + "ond run")');
  await user.key('ctrl+r');
  await logHas('DENO OUT: second run', 'the second run');
  await waitFor(() => !isAlive(longRun), { timeoutMs: 10000, what: 'the first Deno process to end' });
  user.screenshot('4-replaced');

  await user.click(...OUTPUT_BOX);
  const shown = await user.copyAll();
  assert.match(shown, /second run/, 'the second run is shown');
  assert.doesNotMatch(shown, /tick-/, 'nothing of the replaced run is shown');
  assert.deepEqual(denoChildren(app.child.pid), [], 'no Deno process is left running');

  // The keys that reload a browser page leave the page as it is: the output is still there.
  await user.click(...EDITOR);
  await user.key('F5');
  await user.key('ctrl+shift+r');
  await user.key('ctrl+r');  // runs the script again, which also proves the page is the same one
  await waitFor(() => readLog(dataHome).split('DENO OUT: second run').length === 3, { what: 'the rerun' });
  await user.click(...OUTPUT_BOX);
  assert.match(await user.copyAll(), /second run/, 'the page was not reloaded');

  // The Settings page answers the version.
  // Its text cannot be selected, so it is read off the screen.
  await user.click(...SETTINGS_ENTRY);
  await waitFor(() => /\b0\.1\.0\b/.test(user.readScreen(...MAIN_AREA_RECT)), { timeoutMs: 15000, what: 'the version' });
  user.screenshot('5-settings');
});

test('a child writing to descriptor 3 loses nothing, and a broken deno.json left behind stops no run', async (t) => {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const { user, dataHome, log, logHas } = await launchApp(executable, artifacts, t);

  // The console channel is the run's own: a child that writes to descriptor 3 reaches nothing,
  // and what the script prints afterwards, on both streams, shows.
  await user.click(...EDITOR);
  await user.type('new Deno.Command("sh", { args: ["-c", "echo x >&3"] }).outputSync(); ' +
    'console.log("af" + "ter"); console.error("e" + "rr")');
  await user.key('ctrl+r');
  await logHas('DENO ERR: err', 'the descriptor-3 script to print on standard error');
  user.screenshot('6-descriptor-3');
  await user.click(...OUTPUT_BOX);
  const shown = await user.copyAll();
  assert.match(shown, /^after$/m, 'standard output shows');
  assert.match(shown, /^err$/m, 'standard error shows');
  assert.match(log(), /DENO OUT: after/);
  assert.doesNotMatch(log(), /Malformed console channel/, 'nothing reached the channel');

  // A script leaves a broken deno.json in its working folder, the scratch folder: the next run
  // runs all the same.
  await user.click(...EDITOR);
  await user.key('ctrl+a');
  await user.type('Deno.writeTextFileSync("deno.json", "{ bro" + "ken"); console.log("wr" + "ote it")');
  await user.key('ctrl+r');
  await logHas('DENO OUT: wrote it', 'the run that writes deno.json');
  assert.equal(readFileSync(join(dataHome, 'js.mavlin', 'scratch', 'deno.json'), 'utf8'), '{ broken');
  await user.key('ctrl+a');
  await user.type('console.log("still " + "runs")');
  await user.key('ctrl+r');
  await logHas('DENO OUT: still runs', 'a run after the broken deno.json');
  user.screenshot('7-after-broken-deno-json');
  await user.click(...OUTPUT_BOX);
  const after = await user.copyAll();
  assert.match(after, /^still runs$/m);
  assert.doesNotMatch(after, /deserializing|config file/i, 'Deno read no configuration file');
});
