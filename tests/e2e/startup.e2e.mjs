// Start-up failures of the real executable: a log folder that cannot be made ends the program
// with status 101 and a message on standard error, before any window opens.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

const executable = process.env.MAVLIN_APP;

test('a log folder that cannot be created ends start-up with status 101', (t) => {
  assert.ok(executable, 'set MAVLIN_APP to the mavlin executable');
  const folder = mkdtempSync(join(tmpdir(), 'mavlin-startup-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const blocker = join(folder, 'not-a-folder');
  writeFileSync(blocker, '');

  const result = spawnSync(executable, [], {
    env: { ...process.env, XDG_DATA_HOME: blocker, DISPLAY: '' },
    encoding: 'utf8',
    timeout: 30000,
  });
  assert.equal(result.status, 101, result.stderr);
  assert.match(result.stderr, /error while running Mavlin application: failed to set up service log: cannot create log folder/);
});
