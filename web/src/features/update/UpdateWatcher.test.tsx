// The update watcher against a fake host behind the real bridge client (commands go out as JSON,
// progress comes back through __mavlin_ipc.deliver on the page's channel) and a fake toaster
// that keeps what react-hot-toast would show.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isValidElement, type ReactNode } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import type { DownloadProgress, UpdateDescription } from './updateCommands';
import { reportWork } from '../../lib/workInProgress';
import { FAILED_TOAST_MS, READY_TEXT, RESTART_DELAY_MS, UpdateWatcher, watchForUpdate } from './UpdateWatcher';

// ---- a toaster that remembers ----------------------------------------------------------------

interface FakeToast {
  id: string;
  type: 'success' | 'loading' | 'error';
  message: ReactNode;
  duration: number | undefined;
  visible: boolean;
}

const toaster = vi.hoisted(() => {
  const toasts = new Map<string, FakeToast>();
  let lastId = 0;
  // Like react-hot-toast: an id that is already there changes that toast in place.
  const show = (type: FakeToast['type']) => (message: ReactNode, options: { id?: string; duration?: number } = {}) => {
    const id = options.id ?? `toast-${++lastId}`;
    toasts.set(id, { id, type, message, duration: options.duration, visible: true });
    return id;
  };
  return {
    toasts,
    reset() {
      toasts.clear();
      lastId = 0;
    },
    api: {
      success: show('success'),
      loading: show('loading'),
      error: show('error'),
      dismiss(id?: string) {
        if (id === undefined) throw new Error('toast.dismiss() without an id dismisses every toast');
        const shown = toasts.get(id);
        if (shown) shown.visible = false;
      },
    },
  };
});

vi.mock('react-hot-toast', () => ({ default: toaster.api }));

// React's StrictMode in development: mount, unmount, mount again, all effects each time.
vi.mock('react', async (importOriginal) => ({
  ...(await importOriginal<typeof import('react')>()),
  useEffect(effect: () => void | (() => void)) {
    const cleanup = effect();
    if (typeof cleanup === 'function') cleanup();
    effect();
  },
}));

/** The text of a message, with the labels of its buttons kept apart. */
function read(node: ReactNode, into = { text: '', buttons: [] as string[] }) {
  if (typeof node === 'string' || typeof node === 'number') into.text += String(node);
  else if (Array.isArray(node)) node.forEach((child) => read(child, into));
  else if (isValidElement<{ children?: ReactNode }>(node)) {
    if (node.type === 'button') into.buttons.push(read(node.props.children).text);
    else read(node.props.children, into);
  }
  return into;
}

/** The visible toasts, oldest first. */
const visible = () =>
  [...toaster.toasts.values()]
    .filter((t) => t.visible)
    .map((t) => ({ type: t.type, ...read(t.message), duration: t.duration }));

/** The button of a toast's message, for pressing it. */
function buttonOf(node: ReactNode): { onClick(): void } | undefined {
  if (Array.isArray(node)) return node.map(buttonOf).find(Boolean);
  if (!isValidElement<{ children?: ReactNode; onClick?: () => void }>(node)) return undefined;
  if (node.type === 'button') return node.props as { onClick(): void };
  return buttonOf(node.props.children);
}

// ---- a host behind the bridge ----------------------------------------------------------------

type Call = { cmd: string; args: Record<string, unknown> };

const g = globalThis as unknown as {
  webkit?: unknown;
  __mavlin_ipc: { deliver(batch: unknown): void };
};

const ok = (value: unknown) => JSON.stringify({ ok: true, value });
const fail = (error: string) => JSON.stringify({ ok: false, error });

let calls: Call[] = [];
let checkReply = ok(null);
let restartReply = ok(null);
/** The download_and_install the page is waiting for. */
let download: { channel: number; answer(reply: string): void } | null = null;

function installHost() {
  calls = [];
  checkReply = ok(null);
  restartReply = ok(null);
  download = null;
  g.webkit = {
    messageHandlers: {
      mavlin: {
        postMessage(message: string) {
          const call = JSON.parse(message) as Call;
          calls.push(call);
          switch (call.cmd) {
            case 'plugin:updater|check':
              return Promise.resolve(checkReply);
            case 'plugin:updater|download_and_install':
              return new Promise<string>((answer) => {
                const channel = Number(/^__CHANNEL__:(\d+)$/.exec(String(call.args.onEvent))![1]);
                download = { channel, answer };
              });
            case 'plugin:process|restart':
              return Promise.resolve(restartReply);
            default:
              return Promise.resolve(fail(`Command ${call.cmd} not found`));
          }
        },
      },
    },
  };
}

const commands = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const restarts = () => commands('plugin:process|restart').length;

/** Lets every answer and callback that is due run; timers stay where they are. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

const offer = (version = '0.2.0', rid = 7): UpdateDescription => ({
  rid,
  currentVersion: '0.1.0',
  version,
  date: '2026-12-01T10:00:00Z',
  body: 'Fixes',
  rawJson: { version: `v${version}` },
});

const started = (contentLength?: number | null): DownloadProgress =>
  contentLength === undefined ? ({ event: 'Started', data: {} } as DownloadProgress) : { event: 'Started', data: { contentLength } };
const progress = (chunkLength: number): DownloadProgress => ({ event: 'Progress', data: { chunkLength } });
const FINISHED: DownloadProgress = { event: 'Finished' };

/** Starts a watch against an update on offer; resolves once the download has been asked for. */
async function startUpdate(description = offer()) {
  checkReply = ok(description);
  const done = watchForUpdate();
  await settle();
  expect(download, 'download_and_install was invoked').not.toBeNull();
  const { channel, answer } = download!;
  return {
    done,
    send: (...messages: DownloadProgress[]) => g.__mavlin_ipc.deliver(messages.map((m) => ['c', channel, m])),
    /** Answers download_and_install (null: installed) and lets the page take the answer. */
    finish: async (reply = ok(null)) => {
      answer(reply);
      await settle();
    },
  };
}

const TEXT_AFTER_FINISHED = [{ type: 'success', text: READY_TEXT, buttons: [], duration: Infinity }];

let withdrawWork = () => {};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  toaster.reset();
  installHost();
});

afterEach(() => {
  withdrawWork();
  withdrawWork = () => {};
  vi.useRealTimers();
  delete g.webkit;
});

// ---- the check -------------------------------------------------------------------------------

describe('the check', () => {
  it('asks once, without options, and shows nothing when there is no update', async () => {
    await watchForUpdate();
    expect(calls).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(toaster.toasts.size).toBe(0);
    expect(calls).toHaveLength(1);
  });

  it('shows nothing and downloads nothing when the check fails', async () => {
    checkReply = fail('Could not fetch a valid release JSON from the remote');
    await watchForUpdate();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(toaster.toasts.size).toBe(0);
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:updater|check']);
  });

  it('runs one check per page load although StrictMode runs the effect twice', async () => {
    UpdateWatcher();
    UpdateWatcher(); // even a second mount
    await settle();
    expect(commands('plugin:updater|check')).toEqual([{}]);
  });
});

// ---- the download ----------------------------------------------------------------------------

describe('the download', () => {
  it('announces the version and downloads the offered update on a channel', async () => {
    await startUpdate(offer('1.4.0-beta.2', 31));
    expect(visible()).toEqual([{ type: 'success', text: 'Updating to 1.4.0-beta.2...', buttons: [], duration: undefined }]);
    expect(commands('plugin:updater|download_and_install')).toEqual([{ rid: 31, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) }]);
  });

  it('shows a loading toast without end when the download starts', async () => {
    const update = await startUpdate();
    update.send(started(2000));
    expect(visible()).toEqual([
      { type: 'success', text: 'Updating to 0.2.0...', buttons: [], duration: undefined },
      { type: 'loading', text: 'Downloading update...', buttons: [], duration: Infinity },
    ]);
  });

  it.each([
    ['a part of the announced size', 2000, [850], ['42.50']],
    ['tiny pieces', 3, [1, 1, 1], ['33.33', '66.67', '100.00']],
    ['more than announced, not limited', 1000, [600, 600, 1000], ['60.00', '120.00', '220.00']],
    ['no announced size (null)', null, [500, 500], ['0.00', '0.00']],
    ['no announced size (absent)', undefined, [500], ['0.00']],
    ['an announced size of 0', 0, [10], ['0.00']],
  ] as const)('counts in hundredths of a percent: %s', async (_, contentLength, chunks, percents) => {
    const update = await startUpdate();
    update.send(started(contentLength));
    const downloadToast = [...toaster.toasts.keys()].at(-1);
    for (const [i, chunk] of chunks.entries()) {
      update.send(progress(chunk));
      const loading = [...toaster.toasts.values()].filter((t) => t.type === 'loading');
      expect(loading.map((t) => [t.id, t.message, t.duration, t.visible])).toEqual([
        [downloadToast, `Downloading update... ${percents[i]}%`, Infinity, true],
      ]);
    }
  });

  it('shows its own progress toast when pieces come without a start', async () => {
    const update = await startUpdate();
    update.send(progress(100), progress(100));
    expect(visible().filter((t) => t.type === 'loading')).toEqual([
      { type: 'loading', text: 'Downloading update... 0.00%', buttons: [], duration: Infinity },
    ]);
  });

  it('at the end dismisses both toasts and says it is restarting, without end', async () => {
    const update = await startUpdate();
    update.send(started(100), progress(60), progress(40), FINISHED);
    expect(visible()).toEqual(TEXT_AFTER_FINISHED);
    expect(toaster.toasts.size).toBe(3);
    expect(restarts()).toBe(0);
  });

  it('at the end of a download without progress toast dismisses only the first one', async () => {
    const update = await startUpdate();
    update.send(FINISHED); // an empty body: no Started, no Progress
    expect(visible()).toEqual(TEXT_AFTER_FINISHED);
  });
});

// ---- the restart -----------------------------------------------------------------------------

describe('the restart', () => {
  it('comes 1000 ms after the installation has answered when nothing would be lost', async () => {
    const update = await startUpdate();
    update.send(started(10), progress(10), FINISHED);
    await vi.advanceTimersByTimeAsync(5000); // the installation takes its time
    expect(restarts()).toBe(0);
    await update.finish();
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS - 1);
    expect(restarts()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(commands('plugin:process|restart')).toEqual([{}]);
    await update.done;
    expect(visible()).toEqual(TEXT_AFTER_FINISHED);
  });

  it.each([
    // what failed, the events before it, the host's message, the toast it reached (an index
    // into the toasts shown, oldest first; none: a new one)
    ['the request', [], '`Download request failed with status: 404 Not Found`', undefined],
    [
      'a download refused by its announced size',
      [],
      'GET https://updates.example/x failed: the response is larger than the limit of 512 MiB: it announces 2147483648 bytes',
      undefined,
    ],
    ['a stalled download', [started(1000), progress(250)], 'GET https://updates.example/x failed: no data arrived for 60 s', 1],
    ['a download without Started', [progress(250)], 'GET https://updates.example/x failed: the response is larger than the limit of 512 MiB', 1],
    ['the verification', [started(10), progress(10), FINISHED], 'The signature verification failed', 2],
    ['the installation', [FINISHED], "refused archive entry `../mavlin`: an update archive holds no folders", 1],
  ] as const)('after a failure of %s: no restart, and the toast it reached says why', async (_, messages, error, reached) => {
    const update = await startUpdate();
    update.send(...messages);
    const shownIds = [...toaster.toasts.keys()];
    await update.finish(fail(error));
    await update.done;

    const failure = { type: 'error', text: `Update failed: ${error}`, buttons: [], duration: FAILED_TOAST_MS };
    expect(visible()).toEqual([failure]);
    const failedId = [...toaster.toasts.values()].find((t) => t.type === 'error')!.id;
    if (reached === undefined) expect(shownIds).not.toContain(failedId);
    else expect(failedId).toBe(shownIds[reached]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(restarts()).toBe(0);
  });

  it('never says the update is installed or restarting once it has failed', async () => {
    withdrawWork = reportWork({ hasCode: true, isRunning: false });
    const update = await startUpdate();
    update.send(started(10), progress(10), FINISHED);
    await update.finish(fail('The signature verification failed'));
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS * 10);
    const texts = [...toaster.toasts.values()].filter((t) => t.visible).map((t) => read(t.message).text);
    expect(texts).toEqual(['Update failed: The signature verification failed']);
  });

  it('shows nothing when it fails', async () => {
    restartReply = fail('event loop gone');
    const update = await startUpdate();
    update.send(FINISHED);
    await update.finish();
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS);
    await update.done;
    expect(restarts()).toBe(1);
    expect(visible()).toEqual(TEXT_AFTER_FINISHED);
  });

  it.each([
    ['code in the editor', { hasCode: true, isRunning: false }],
    ['a running script', { hasCode: false, isRunning: true }],
    ['both', { hasCode: true, isRunning: true }],
  ])('waits for "Restart now" while there is %s', async (_, work) => {
    const update = await startUpdate();
    update.send(started(10), progress(10), FINISHED);
    const readyToast = [...toaster.toasts.keys()].at(-1);
    withdrawWork = reportWork(work);
    await update.finish();
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS);
    await update.done;
    expect(restarts()).toBe(0);

    // The same toast, now saying what is done, with the button beside it.
    expect(visible()).toEqual([
      { type: 'success', text: 'Update 0.2.0 installed. Restart to use it.', buttons: ['Restart now'], duration: Infinity },
    ]);
    const message = toaster.toasts.get(readyToast!)!.message;
    expect(renderToStaticMarkup(message)).toMatch(/<button type="button" class="[^"]*">Restart now<\/button>/);

    // Nothing else restarts, not even once there is nothing left to lose.
    withdrawWork();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(restarts()).toBe(0);

    buttonOf(message)!.onClick();
    expect(commands('plugin:process|restart')).toEqual([{}]);
  });

  it('is decided when it is due: code typed after the installation still keeps it waiting', async () => {
    const update = await startUpdate();
    update.send(FINISHED);
    await update.finish();
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS - 1);
    withdrawWork = reportWork({ hasCode: true, isRunning: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(restarts()).toBe(0);
    expect(visible()[0].buttons).toEqual(['Restart now']);
  });

  it('is decided when it is due: code removed during the download restarts as usual', async () => {
    const update = await startUpdate();
    withdrawWork = reportWork({ hasCode: true, isRunning: true });
    update.send(FINISHED);
    withdrawWork = reportWork({ hasCode: false, isRunning: false });
    await update.finish();
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS);
    expect(restarts()).toBe(1);
    expect(visible()[0].buttons).toEqual([]);
  });

  it('"Restart now" that fails shows nothing and can be pressed again', async () => {
    restartReply = fail('event loop gone');
    withdrawWork = reportWork({ hasCode: true, isRunning: false });
    const update = await startUpdate();
    update.send(FINISHED);
    await update.finish();
    await vi.advanceTimersByTimeAsync(RESTART_DELAY_MS);
    const button = buttonOf(toaster.toasts.get([...toaster.toasts.keys()].at(-1)!)!.message)!;
    button.onClick();
    await settle();
    button.onClick();
    await settle();
    expect(restarts()).toBe(2);
    expect(visible()).toHaveLength(1);
  });
});
