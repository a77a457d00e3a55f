// A page that exercises the command bridge and the event channel from inside the real web view.
// It reports what it saw as one log record ("E2E RESULT {...}") through the logging service and
// then asks the host to exit; the end-to-end test reads the record from the log file.
//
// With MAVLIN_E2E_MODE=bench in the app's environment (read through a Deno run, since the host
// itself reads no environment) it measures instead and reports "BENCH RESULT {...}".
// With MAVLIN_E2E_MODE=boundary it checks what the page may reach and then shows links and a
// drop zone for tests/e2e/boundary.e2e.mjs to click and drop onto (see boundary()).
import { invoke, listen } from '../src/lib/bridge';

type Seen = { event: string; payload: unknown };

const failures: string[] = [];
let checks = 0;
function check(condition: boolean, what: string) {
  checks += 1;
  if (!condition) failures.push(what);
}

const seen: Seen[] = [];
let onGone: ((code: number) => void) | null = null;

function nextGone(timeoutMs: number): Promise<number | 'timeout'> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve('timeout'), timeoutMs);
    onGone = (code) => {
      clearTimeout(timer);
      resolve(code);
    };
  });
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
    return '(resolved)';
  } catch (error) {
    return error;
  }
}

// Lines on both streams, in order, with text that JSON must escape.
const LINES = 3000;
const special = 'q"uote\\back\u0001ctl \u001b[31mred\u001b[0m é';
const streamingScript = `
for (let i = 0; i < ${LINES}; i++) console.log("line " + i);
for (let i = 0; i < 20; i++) console.error("err " + i);
console.log(${JSON.stringify(special)});
`;

async function checkStreaming() {
  seen.length = 0;
  const gone = nextGone(30000);
  const pid = await invoke<number>('eval_js', { code: streamingScript });
  check(typeof pid === 'number' && pid > 0, `eval_js answered a process id (${pid})`);
  const code = await gone;
  check(code === 0, `eval-gone 0 after a clean run (got ${code})`);

  const out = seen.filter((s) => s.event === 'eval-out').map((s) => s.payload);
  const err = seen.filter((s) => s.event === 'eval-err').map((s) => s.payload);
  const expectedOut = [...Array.from({ length: LINES }, (_, i) => `line ${i}\n`), `${special}\n`];
  const expectedErr = Array.from({ length: 20 }, (_, i) => `err ${i}\n`);
  check(JSON.stringify(out) === JSON.stringify(expectedOut), `stdout lines arrive whole and in order (${out.length})`);
  check(JSON.stringify(err) === JSON.stringify(expectedErr), `stderr lines arrive whole and in order (${err.length})`);
  check(seen[seen.length - 1]?.event === 'eval-gone', 'eval-gone is the last event of the run');
}

async function checkKill() {
  seen.length = 0;
  let ticked: () => void = () => {};
  const firstTick = new Promise<void>((resolve) => (ticked = resolve));
  const watcher = setInterval(() => {
    if (seen.some((s) => s.event === 'eval-out')) ticked();
  }, 20);
  const gone = nextGone(20000);
  const pid = await invoke<number>('eval_js', { code: 'setInterval(() => console.log("tick"), 20);' });
  await firstTick;
  clearInterval(watcher);
  const answer = await invoke('kill_pid', { pid });
  check(answer === null, `kill_pid answers null (got ${JSON.stringify(answer)})`);
  const code = await gone;
  check(code === 137, `a killed run ends with eval-gone 137 (got ${code})`);
}

async function checkErrors() {
  const cases: Array<[string, Promise<unknown>, string]> = [
    ['unknown command', invoke('nope'), 'Command nope not found'],
    ['case differs', invoke('EVAL_JS', { code: '' }), 'Command EVAL_JS not found'],
    [
      'missing code',
      invoke('eval_js', {}),
      'invalid args `code` for command `eval_js`: command eval_js missing required key code',
    ],
    [
      'code of the wrong type',
      invoke('eval_js', { code: 5 }),
      'invalid args `code` for command `eval_js`: invalid type: integer `5`, expected a string',
    ],
    ['refused service command', invoke('plugin:window|set_title', { value: 'x' }), 'Command plugin:window|set_title not allowed by ACL'],
    ['pid 0', invoke('kill_pid', { pid: 0 }), 'Failed to open process'],
  ];
  for (const [what, promise, expected] of cases) {
    const got = await rejection(promise);
    check(got === expected, `${what}: rejected with ${JSON.stringify(expected)} (got ${JSON.stringify(got)})`);
  }
  const negative = await rejection(invoke('kill_pid', { pid: -1 }));
  check(
    typeof negative === 'string' && negative.startsWith('invalid args `pid` for command `kill_pid`: '),
    `negative pid is an argument error (got ${JSON.stringify(negative)})`,
  );
  check((await invoke('plugin:app|version')) === '0.1.0', 'plugin:app|version answers 0.1.0');

  // Raw messages that the bridge client would never send still get an answer.
  const transport = (window as unknown as { webkit: { messageHandlers: { mavlin: { postMessage(m: unknown): Promise<string> } } } })
    .webkit.messageHandlers.mavlin;
  for (const raw of ['{not json', '[]', '{"cmd": 3}', 42]) {
    const reply = await Promise.race([
      transport.postMessage(raw),
      new Promise((resolve) => setTimeout(() => resolve('timeout'), 5000)),
    ]);
    let parsed: { ok?: boolean };
    try {
      parsed = JSON.parse(String(reply));
    } catch {
      parsed = {};
    }
    check(parsed.ok === false, `malformed message ${JSON.stringify(raw)} is answered with an error (got ${String(reply)})`);
  }
}

async function runToEnd(code: string): Promise<number> {
  seen.length = 0;
  const gone = nextGone(120000);
  await invoke<number>('eval_js', { code });
  const exit = await gone;
  if (exit === 'timeout') throw new Error('run did not end');
  return exit;
}

async function mode(): Promise<string> {
  await runToEnd('console.log(Deno.env.get("MAVLIN_E2E_MODE") ?? "checks")');
  const line = seen.find((s) => s.event === 'eval-out')?.payload;
  return typeof line === 'string' ? line.trim() : 'checks';
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function bench() {
  const oneLine: number[] = [];
  for (let i = 0; i < 15; i++) {
    const start = performance.now();
    await runToEnd('console.log("hi")');
    oneLine.push(performance.now() - start);
  }
  const LINES_FLOOD = 200000;
  const start = performance.now();
  await runToEnd(`for (let i = 0; i < ${LINES_FLOOD}; i++) console.log("line " + i);`);
  const floodMs = performance.now() - start;
  const received = seen.filter((s) => s.event === 'eval-out').length;

  // Commands during an endless flood: how long the bridge takes to answer one, and to stop it.
  seen.length = 0;
  const gone = nextGone(60000);
  const floodPid = await invoke<number>('eval_js', { code: 'let i = 0; while (true) console.log("line " + i++);' });
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const answers: number[] = [];
  for (let i = 0; i < 20; i++) {
    const asked = performance.now();
    await invoke('plugin:app|version');
    answers.push(performance.now() - asked);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const killAsked = performance.now();
  await invoke('kill_pid', { pid: floodPid });
  const killMs = performance.now() - killAsked;
  await gone;
  const stoppedMs = performance.now() - killAsked;

  const result = {
    oneLineMedianMs: median(oneLine),
    floodLines: received,
    floodMs,
    commandDuringFloodMedianMs: median(answers),
    commandDuringFloodMaxMs: Math.max(...answers),
    killPidDuringFloodMs: killMs,
    killToGoneMs: stoppedMs,
  };
  await invoke('plugin:log|log', { level: 3, message: `BENCH RESULT ${JSON.stringify(result)}` });
  await invoke('plugin:process|exit', { code: 0 });
}

// The boundary page. Everything it reports goes to the log, as "BOUNDARY ..." records:
//   READY {token}              once per page load (a second one means the page was replaced)
//   CHECKS {json}              the bridge checks: refused and granted commands
//   SCRIPTED DONE {token}      after a script tried to navigate away, submit a form and open a
//                              window, without a user's gesture
//   ALIVE {token} {n}          every 200 ms while the page is in place
//   EVENT {type} {detail}      drops and clicks that reach the page
// It never exits; the test ends the app.
async function boundary() {
  const token = Math.random().toString(36).slice(2, 10);
  const log = (message: string) => invoke('plugin:log|log', { level: 3, message: `BOUNDARY ${message}` });
  await log(`READY ${token}`);

  const expectations: Array<[string, Promise<unknown>, unknown]> = [
    ['refused set_title', rejection(invoke('plugin:window|set_title', { value: 'x' })), 'Command plugin:window|set_title not allowed by ACL'],
    ['granted title', invoke('plugin:window|title'), 'Mavlin'],
    // This build has no update endpoint: the check reaches the updater, which says so.
    ['updater check', rejection(invoke('plugin:updater|check')), 'Updater does not have any endpoints set.'],
    ['spawn the sidecar', rejection(invoke('plugin:shell|spawn', { program: 'bin/deno', args: ['--version'] })), 'Command plugin:shell|spawn is not supported by Mavlin'],
    ['spawn another program', rejection(invoke('plugin:shell|spawn', { program: '/bin/sh', args: ['-c', 'id'] })), 'program not allowed on the configured shell scope: /bin/sh'],
    ['open a file url', rejection(invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })), 'Not allowed to open url file:///etc/passwd'],
    ['bundle type', invoke('plugin:app|bundle_type'), null],
  ];
  for (const [what, promise, expected] of expectations) {
    const got = await promise;
    check(got === expected, `${what}: ${JSON.stringify(expected)} (got ${JSON.stringify(got)})`);
  }
  await log(`CHECKS ${JSON.stringify({ pass: failures.length === 0, checks, failures })}`);

  document.body.innerHTML = `
    <style>
      body { margin: 0; background: #000; color: #fff; font: 16px monospace; }
      .box { position: absolute; width: 360px; height: 80px; display: flex; align-items: center;
             justify-content: center; background: #222; color: #8cf; }
      #drop { position: absolute; left: 20px; top: 300px; width: 760px; height: 280px; background: #131; }
    </style>
    <a id="link" class="box" style="left: 20px; top: 20px" href="https://example.com/clicked">link</a>
    <a id="blank" class="box" style="left: 420px; top: 20px" href="mailto:someone@example.com" target="_blank">mail</a>
    <a id="refused" class="box" style="left: 20px; top: 120px" href="file:///etc/passwd">file</a>
    <a id="ctrl" class="box" style="left: 420px; top: 120px" href="https://example.com/ctrl">ctrl</a>
    <div id="drop">drop zone</div>`;
  for (const type of ['drop', 'click']) {
    document.addEventListener(type, (event) => {
      const target = (event.target as HTMLElement | null)?.id ?? '';
      const data = (event as DragEvent).dataTransfer;
      const detail = data ? `${target} ${JSON.stringify([...data.types])}` : target;
      void log(`EVENT ${type} ${detail}`);
    });
  }

  // What a script may try on its own, one after the other (a new navigation would cancel one
  // still pending); none of it may take the page away or open anything.
  const pause = () => new Promise((resolve) => setTimeout(resolve, 400));
  location.href = 'http://example.invalid/';
  await pause();
  const form = document.createElement('form');
  form.action = 'https://example.com/form';
  form.method = 'get';
  document.body.append(form);
  form.submit();
  await pause();
  window.open('https://example.com/popup', '_blank');
  await pause();
  (document.getElementById('link') as HTMLAnchorElement).click();
  await pause();
  location.href = 'mavlin://localhost/index.html#same-page';
  await pause();
  await log(`SCRIPTED DONE ${token}`);

  let beat = 0;
  setInterval(() => void log(`ALIVE ${token} ${++beat}`), 200);
}

async function main() {
  for (const event of ['eval-out', 'eval-err', 'eval-gone']) {
    await listen<unknown>(event, (e) => {
      seen.push({ event: e.event, payload: e.payload });
      if (event === 'eval-gone') onGone?.(e.payload as number);
    });
  }
  const chosen = await mode();
  if (chosen === 'bench') return bench();
  if (chosen === 'boundary') return boundary();
  const steps: Array<[string, () => Promise<void>]> = [
    ['streaming', checkStreaming],
    ['kill', checkKill],
    ['errors', checkErrors],
  ];
  for (const [name, step] of steps) {
    try {
      await step();
    } catch (error) {
      failures.push(`${name} threw ${JSON.stringify(error instanceof Error ? error.message : error)}`);
    }
  }
  const summary = { pass: failures.length === 0, checks, failures };
  document.getElementById('status')!.textContent = JSON.stringify(summary, null, 2);
  await invoke('plugin:log|log', { level: 3, message: `E2E RESULT ${JSON.stringify(summary)}` });
  await invoke('plugin:process|exit', { code: 0 });
}

void main();
