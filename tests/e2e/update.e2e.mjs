// Self-update in the real app under Xvfb, against a real HTTPS update service on 127.0.0.1.
//
// The build tree holds the app twice, as 0.1.0 and as 0.2.0, both pointed at this test's
// service and trusting this tree's test root and signing key (MAVLIN_TEST_KEYS). Each test
// copies 0.1.0 into a program folder of its own (with deno and preload.ts beside it), serves a
// manifest announcing 0.2.0 and the 0.2.0 executable signed by the real minisign, and watches
// what a user would see. Screenshots land in $MAVLIN_ARTIFACTS.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { readLog, waitFor } from './support/display.mjs';
import { isAlive } from './support/person.mjs';
import { launchApp } from './support/session.mjs';

const OLD = process.env.MAVLIN_UPDATE_OLD;
const NEW = process.env.MAVLIN_UPDATE_NEW;
const KEYS = process.env.MAVLIN_TEST_KEYS;
const PORT = Number(process.env.MAVLIN_UPDATE_TEST_PORT ?? 47631);
const artifacts = resolve(process.env.MAVLIN_ARTIFACTS ?? 'test-artifacts/update');
const SERVER = fileURLToPath(new URL('../support/https_server.py', import.meta.url));

const EDITOR = [450, 150];
const SETTINGS_ENTRY = [60, 578];
const SIDEBAR = [60, 300];
const MAIN_AREA_RECT = [170, 0, 630, 600];
const TOASTS_RECT = [400, 380, 400, 220];

const run = (command, args, options = {}) => execFileSync(command, args, { encoding: 'utf8', ...options });

// A certificate for 127.0.0.1 signed by the build tree's test root.
function serverCertificate(folder) {
  const key = join(folder, 'server.key');
  const request = join(folder, 'server.csr');
  const cert = join(folder, 'server.pem');
  const extensions = join(folder, 'server.ext');
  writeFileSync(extensions, 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  run('openssl', ['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key,
    '-out', request, '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
  run('openssl', ['x509', '-req', '-in', request, '-CA', join(KEYS, 'root.pem'), '-CAkey', join(KEYS, 'root.key'),
    '-CAcreateserial', '-out', cert, '-days', '2', '-extfile', extensions], { stdio: 'ignore' });
  return { cert, key };
}

// The 0.2.0 executable as an update: the file, its signature (base64 of the .minisig file).
function signedUpdate(folder) {
  const file = join(folder, 'mavlin-0.2.0');
  copyFileSync(NEW, file);
  run('minisign', ['-S', '-s', join(KEYS, 'update.key'), '-m', file, '-x', `${file}.minisig`], { stdio: 'ignore' });
  return { file, signature: readFileSync(`${file}.minisig`).toString('base64') };
}

// A program folder holding 0.1.0 as "mavlin", with the runtime beside it.
function programFolder(root) {
  const folder = join(root, 'program');
  run('mkdir', ['-p', folder]);
  copyFileSync(OLD, join(folder, 'mavlin'));
  run('chmod', ['755', join(folder, 'mavlin')]);
  for (const name of ['deno', 'preload.ts']) copyFileSync(join(dirname(OLD), name), join(folder, name));
  run('chmod', ['755', join(folder, 'deno')]);
  return folder;
}

// Marks an executable as installed by a Debian package, with the packaging step's own tool.
function markAsDebianPackage(path) {
  run(process.env.MAVLIN_MARK_INSTALLER, [path, 'DEB']);
}

// A signature by the release key, but of another file than the one served.
function signatureOfAnotherFile(folder) {
  const other = join(folder, 'another-file');
  writeFileSync(other, 'not the update\n');
  run('minisign', ['-S', '-s', join(KEYS, 'update.key'), '-m', other, '-x', `${other}.minisig`], { stdio: 'ignore' });
  return readFileSync(`${other}.minisig`).toString('base64');
}

// The update service: a manifest announcing 0.2.0 and the signed executable, sent slowly
// enough to be watched (and typed into) while it downloads. `signature` replaces the
// executable's own in the manifest.
async function startService(t, root, { pieceDelayMs, signature }) {
  const { cert, key } = serverCertificate(root);
  const update = signedUpdate(root);
  if (signature) update.signature = signature;
  const manifest = {
    version: 'v0.2.0',
    notes: 'Faster output',
    pub_date: '2026-12-16T10:00:00+02:00',
    platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${PORT}/download/mavlin-0.2.0`, signature: update.signature } },
  };
  const routes = join(root, 'routes.json');
  writeFileSync(routes, JSON.stringify({
    '/updatemanifests/latest.json': { body: JSON.stringify(manifest), headers: { 'Content-Type': 'application/json' } },
    '/download/mavlin-0.2.0': { body_file: update.file, piece_size: 1 << 20, piece_delay_ms: pieceDelayMs },
  }));
  const log = join(root, 'requests.jsonl');
  const server = spawn('python3', [SERVER, '--routes', routes, '--cert', cert, '--key', key, '--port', String(PORT),
    '--log', log], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((done) => server.on('exit', done));
  t.after(async () => {
    server.kill('SIGTERM');
    await exited;
  });
  await new Promise((ready, failed) => {
    server.stdout.once('data', ready);
    server.once('exit', () => failed(new Error(`the update service could not listen on ${PORT}`)));
  });
  const requests = () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  return { update, requests };
}

// The app processes running from `folder`, found by their executable's path.
function appsIn(folder) {
  try {
    return run('pgrep', ['-f', `^${join(folder, 'mavlin')}`]).trim().split('\n').map(Number).filter(Boolean);
  } catch {
    return [];
  }
}

function workspace(t) {
  const root = mkdtempSync(join(tmpdir(), 'mavlin-update-'));
  t.after(() => {
    for (const pid of appsIn(join(root, 'program'))) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    run('chmod', ['-R', 'u+w', root]);  // a test may have made the program folder read-only
    rmSync(root, { recursive: true, force: true });
  });
  return root;
}

const header = (request, name) => request.headers.find(([key]) => key.toLowerCase() === name)?.[1];

test('finds 0.2.0, shows its progress, replaces itself and comes back as 0.2.0', async (t) => {
  const root = workspace(t);
  const folder = programFolder(root);
  const service = await startService(t, root, { pieceDelayMs: 250 });
  const { app, user, dataHome } = await launchApp(join(folder, 'mavlin'), artifacts, t);

  await waitFor(() => /Downloading update\.\.\. \d+\.\d\d%/.test(user.readScreen(...TOASTS_RECT)),
    { timeoutMs: 30000, intervalMs: 300, what: 'the download progress toast' });
  user.screenshot('update-1-downloading');
  // Nothing typed, nothing running: the app restarts on its own into the new version.
  const { code } = await Promise.race([app.exited, sleep(120000).then(() => ({ code: 'still running' }))]);
  assert.equal(code, 0, 'the old version ended with 0 to restart');
  assert.deepEqual(readFileSync(join(folder, 'mavlin')), readFileSync(NEW), 'the executable was replaced by 0.2.0');
  const [restarted] = await waitFor(() => {
    const found = appsIn(folder);
    return found.length ? found : null;
  }, { what: 'the restarted app' }).catch((error) => {
    // What the old version and whatever it started wrote is all there is to go on.
    throw new Error(`${error.message}\nstandard error of 0.1.0:\n${app.output.stderr.slice(-4000)}\nlog:\n${readLog(dataHome).slice(-4000)}`);
  });
  t.after(() => isAlive(restarted) && process.kill(restarted, 'SIGKILL'));
  await user.waitForWindow('Mavlin');
  await waitFor(() => user.pixel(...SIDEBAR) === '#171717', { what: 'the restarted app to paint' });
  user.screenshot('update-2-restarted');
  await user.click(...SETTINGS_ENTRY);
  await waitFor(() => /\b0\.2\.0\b/.test(user.readScreen(...MAIN_AREA_RECT)), { timeoutMs: 20000, what: 'the version 0.2.0' });
  user.screenshot('update-3-settings-0.2.0');

  const log = readLog(dataHome);
  assert.match(log, /installed version 0\.2\.0/);
  const requests = service.requests();
  const downloads = requests.filter((r) => r.path === '/download/mavlin-0.2.0');
  assert.equal(downloads.length, 1, 'downloaded once');
  assert.equal(header(downloads[0], 'user-agent'), 'mavlin-updater/0.1.0');
  assert.equal(header(downloads[0], 'accept'), 'application/octet-stream');
  const checks = requests.filter((r) => r.path === '/updatemanifests/latest.json');
  assert.equal(checks.length, 2, 'each version checked once at its start');
  assert.equal(header(checks[0], 'accept'), 'application/json');
  assert.equal(header(checks[1], 'user-agent'), 'mavlin-updater/0.2.0');
});

test('with code typed before the download ends, waits for "Restart now"', async (t) => {
  const root = workspace(t);
  const folder = programFolder(root);
  await startService(t, root, { pieceDelayMs: 400 });
  const { app, user } = await launchApp(join(folder, 'mavlin'), artifacts, t);
  await user.click(...EDITOR);
  await user.type('console.log("keep me")');

  const [toastText] = await waitFor(() => {
    const text = user.readScreen(...TOASTS_RECT).replace(/\s+/g, ' ');
    return /Restart now/.test(text) ? [text] : null;
  }, { timeoutMs: 90000, intervalMs: 500, what: '"Restart now"' });
  user.screenshot('update-4-restart-now');
  assert.match(toastText, /installed\. Restart to use it\./, 'the toast says the update is installed');
  assert.doesNotMatch(toastText, /Restarting/, 'and not that the app is restarting');
  assert.deepEqual(readFileSync(join(folder, 'mavlin')), readFileSync(NEW), 'the update is installed');
  await sleep(3000);
  assert.equal(app.child.exitCode, null, 'the app waits for the user');
  assert.deepEqual(appsIn(folder), [app.child.pid], 'and no second instance started');
});

test('a release signed for another file fails with a toast and a log record, and replaces nothing', async (t) => {
  const root = workspace(t);
  const folder = programFolder(root);
  const service = await startService(t, root, { pieceDelayMs: 0, signature: signatureOfAnotherFile(root) });
  const { app, user, log, logHas } = await launchApp(join(folder, 'mavlin'), artifacts, t);

  const [toastText] = await waitFor(() => {
    const text = user.readScreen(...TOASTS_RECT).replace(/\s+/g, ' ');
    return /Update failed/.test(text) ? [text] : null;
  }, { timeoutMs: 60000, intervalMs: 300, what: 'the "Update failed" toast' });
  user.screenshot('update-5-failed');
  assert.match(toastText, /Update failed: The signature verification failed/);
  assert.doesNotMatch(toastText, /Restarting|installed/, 'nothing says the update went on');

  await logHas('failed to download update 0.2.0: The signature verification failed', 'the failure in the log');
  assert.match(log(), /\[mavlin::updater\]\[ERROR\] failed to download update 0\.2\.0: The signature verification failed\n/);
  assert.equal(service.requests().filter((r) => r.path === '/download/mavlin-0.2.0').length, 1, 'downloaded once');
  assert.deepEqual(readFileSync(join(folder, 'mavlin')), readFileSync(OLD), 'the program is still 0.1.0');
  await sleep(3000);
  assert.equal(app.child.exitCode, null, 'the app keeps running');
  assert.deepEqual(appsIn(folder), [app.child.pid], 'and did not restart');
  assert.doesNotMatch(log(), /installed version/);
});

test('an installation marked as a Debian package downloads nothing', async (t) => {
  const root = workspace(t);
  const folder = programFolder(root);
  markAsDebianPackage(join(folder, 'mavlin'));
  const service = await startService(t, root, { pieceDelayMs: 0 });
  const { dataHome, logHas } = await launchApp(join(folder, 'mavlin'), artifacts, t);
  await logHas('updates for this installation come from its package manager', 'the reason in the log');
  await sleep(1000);
  assert.deepEqual(service.requests(), [], 'the update service was never asked');
  assert.doesNotMatch(readLog(dataHome), /installed version/);
});

// The user may not write the program folder. Root may write any folder, so as root the app
// runs as the unprivileged user "nobody" (setpriv), with its data folder open to it.
test('a program folder the user may not write downloads nothing', async (t) => {
  const root = workspace(t);
  const folder = programFolder(root);
  const service = await startService(t, root, { pieceDelayMs: 0 });
  run('chmod', ['755', root]);
  run('chmod', ['555', folder]);
  let executable = join(folder, 'mavlin');
  if (process.getuid?.() === 0) {
    executable = join(root, 'as-nobody.sh');
    writeFileSync(executable, `#!/bin/sh\nchmod 777 "$XDG_DATA_HOME"\n` +
      `HOME="$XDG_DATA_HOME" exec setpriv --reuid=65534 --regid=65534 --clear-groups ${join(folder, 'mavlin')}\n`);
    run('chmod', ['755', executable]);
  }
  const { logHas } = await launchApp(executable, artifacts, t);
  await logHas('the program folder is not writable', 'the reason in the log');
  await sleep(1000);
  assert.deepEqual(service.requests(), [], 'the update service was never asked');
});
