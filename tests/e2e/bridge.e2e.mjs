// The real host in a real WebKitGTK window under Xvfb, serving a page that drives the command
// bridge and the event channel (web/e2e-page). The page reports through the log file and exits.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';

import { freshDataHome, readLog, startApp, startDisplay } from './support/display.mjs';

const executable = process.argv[2] ?? process.env.MAVLIN_BRIDGE_E2E;

test('the page sees every event in order, and the log holds the runner records', async (t) => {
  assert.ok(executable, 'pass the path of mavlin_bridge_e2e');
  const screen = await startDisplay();
  t.after(() => screen.stop());
  const dataHome = freshDataHome();
  t.after(() => rmSync(dataHome, { recursive: true, force: true }));

  const app = startApp(executable, { display: screen.display, dataHome });
  const timeout = setTimeout(() => app.child.kill('SIGKILL'), 90000);
  const { code, signal } = await app.exited;
  clearTimeout(timeout);

  const log = readLog(dataHome);
  const resultLine = log.split('\n').find((line) => line.includes('E2E RESULT '));
  assert.ok(resultLine, `the page reported no result; exit ${code ?? signal}\nstderr:\n${app.output.stderr}\nlog tail:\n${log.slice(-2000)}`);
  const result = JSON.parse(resultLine.slice(resultLine.indexOf('E2E RESULT ') + 'E2E RESULT '.length));
  assert.deepEqual(result.failures, [], 'checks made inside the page');
  assert.ok(result.checks > 10);
  assert.equal(code, 0, 'the app exits with the code the page asked for');

  // Records as the logging service writes them, in UTC, for lines of both streams.
  const record = /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[mavlin_lib::jsrunner\]\[INFO\] DENO (OUT|ERR): (.*)$/;
  const records = log.split('\n').map((line) => line.match(record)).filter(Boolean);
  assert.ok(records.some((m) => m[1] === 'OUT' && m[2] === 'line 0'));
  assert.ok(records.some((m) => m[1] === 'OUT' && m[2] === 'line 2999'));
  assert.ok(records.some((m) => m[1] === 'ERR' && m[2] === 'err 19'));
  // The same records went to standard output.
  assert.match(app.output.stdout, /\[mavlin_lib::jsrunner\]\[INFO\] DENO OUT: line 1234\n/);
});
