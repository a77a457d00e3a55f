import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, invoke, listen } from './bridge';

type Call = { cmd: string; args: Record<string, unknown> };
type Answer = (call: Call) => unknown;

const g = globalThis as unknown as {
  webkit?: unknown;
  __mavlin_ipc: { deliver(batch: unknown): Promise<void> };
};

let calls: Call[] = [];
let raw: string[] = [];

/** Installs a transport whose replies come from `answer` (already encoded, or thrown). */
function installHost(answer: Answer) {
  calls = [];
  raw = [];
  g.webkit = {
    messageHandlers: {
      mavlin: {
        postMessage(message: string) {
          raw.push(message);
          const call = JSON.parse(message) as Call;
          calls.push(call);
          return Promise.resolve().then(() => answer(call));
        },
      },
    },
  };
}

const ok = (value: unknown) => JSON.stringify({ ok: true, value });
const fail = (error: string) => JSON.stringify({ ok: false, error });

/** A host that answers listen with increasing event ids and everything else with null. */
function eventHost() {
  let nextEventId = 100;
  installHost(({ cmd }) => (cmd === 'plugin:event|listen' ? ok(nextEventId++) : ok(null)));
}

const deliver = (batch: unknown) => g.__mavlin_ipc.deliver(batch);

async function settle(promise: Promise<unknown>) {
  try {
    return { value: await promise };
  } catch (error) {
    return { error };
  }
}

afterEach(() => {
  delete g.webkit;
  vi.restoreAllMocks();
});

describe('invoke', () => {
  it('sends {cmd, args} as one JSON string, with empty args by default', async () => {
    installHost(() => ok(1));
    await invoke('plugin:app|version');
    await invoke('eval_js', { code: 'console.log("\\u001b[31m")' });
    expect(raw[0]).toBe('{"cmd":"plugin:app|version","args":{}}');
    expect(calls[1]).toEqual({ cmd: 'eval_js', args: { code: 'console.log("\\u001b[31m")' } });
  });

  it.each([
    ['a number', 4242],
    ['null', null],
    ['false', false],
    ['zero', 0],
    ['an object', { version: '0.2.0', rawJson: { a: [1] } }],
  ])('resolves with the value when it is %s', async (_, value) => {
    installHost(() => ok(value));
    await expect(invoke('x')).resolves.toEqual(value);
  });

  it('rejects with the error string itself, not an Error', async () => {
    installHost(() => fail('Failed to open process'));
    const { error } = await settle(invoke('kill_pid', { pid: 1 }));
    expect(error).toBe('Failed to open process');
  });

  it.each<[string, () => void]>([
    ['the transport is missing', () => delete g.webkit],
    ['the reply promise rejects', () => {
      g.webkit = { messageHandlers: { mavlin: { postMessage: () => Promise.reject(new Error('x')) } } };
    }],
    ['postMessage itself throws', () => {
      g.webkit = { messageHandlers: { mavlin: { postMessage: () => { throw new TypeError('bad'); } } } };
    }],
    ['the reply is not a string', () => installHost(() => ({ ok: true, value: 1 }))],
    ['the reply is not JSON', () => installHost(() => '{ok: true')],
    ['the reply is JSON null', () => installHost(() => 'null')],
    ['the reply is an array', () => installHost(() => '[true, 1]')],
    ['ok is true but there is no value', () => installHost(() => '{"ok":true}')],
    ['ok is false but there is no error text', () => installHost(() => '{"ok":false,"error":3}')],
    ['ok is missing', () => installHost(() => '{"value":1}')],
  ])('rejects with a descriptive string when %s', async (_, setup) => {
    setup();
    const { error } = await settle(invoke('eval_js', { code: '' }));
    expect(typeof error).toBe('string');
    expect(error).toMatch(/eval_js/);
  });

  it('rejects when the args cannot be encoded, instead of throwing', async () => {
    installHost(() => ok(null));
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const { error } = await settle(invoke('eval_js', cyclic));
    expect(typeof error).toBe('string');
    expect(calls).toHaveLength(0);
  });
});

describe('listen', () => {
  beforeEach(eventHost);

  it('registers with the host and passes the answered event id to the handler', async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<string>('eval-out', (e) => seen.push(e));
    expect(calls[0].cmd).toBe('plugin:event|listen');
    expect(calls[0].args).toEqual({
      event: 'eval-out',
      target: { kind: 'Any' },
      handler: expect.any(Number),
    });
    deliver([['e', 'eval-out', 'hi\n']]);
    expect(seen).toEqual([{ event: 'eval-out', id: 100, payload: 'hi\n' }]);
    expect(seen[0]).not.toHaveProperty('run');
    unlisten();
  });

  it('passes the run that an event item carries as its fourth element', async () => {
    const seen: unknown[] = [];
    const unlisten = await listen('eval-gone', (e) => seen.push(e));
    deliver([['e', 'eval-gone', 137, 4242], ['e', 'eval-gone', 0, 0]]);
    expect(seen).toEqual([
      { event: 'eval-gone', id: 100, payload: 137, run: 4242 },
      { event: 'eval-gone', id: 100, payload: 0, run: 0 },
    ]);
    unlisten();
  });

  it('hands lines sent together one event per line, or joined to a listener that asks for that', async () => {
    const each: unknown[] = [];
    const joined: unknown[] = [];
    const unlistenEach = await listen<string>('eval-out', (e) => each.push([e.payload, e.run]));
    const unlistenJoined = await listen<string>('eval-out', (e) => joined.push([e.payload, e.run]), { joinLines: true });
    deliver([
      ['l', 'eval-out', 'a\n\nb\r\n', 7],
      ['l', 'eval-out', 'c\nlast without feed', 7],
      ['e', 'eval-out', 'single\n', 8],
    ]);
    expect(each).toEqual([
      ['a\n', 7],
      ['\n', 7],
      ['b\r\n', 7],
      ['c\n', 7],
      ['last without feed', 7],
      ['single\n', 8],
    ]);
    expect(joined).toEqual([
      ['a\n\nb\r\n', 7],
      ['c\nlast without feed', 7],
      ['single\n', 8],
    ]);
    unlistenEach();
    unlistenJoined();
  });

  it('gives every listener of an event its own id, in registration order, and no other event', async () => {
    const seen: string[] = [];
    const a = await listen('eval-out', (e) => seen.push(`a${e.id}:${e.payload}`));
    const b = await listen('eval-out', (e) => seen.push(`b${e.id}:${e.payload}`));
    const c = await listen('eval-err', (e) => seen.push(`c${e.id}:${e.payload}`));
    expect(calls[0].args.handler).not.toBe(calls[1].args.handler);
    deliver([['e', 'eval-out', 1], ['e', 'eval-gone', 0], ['e', 'eval-out', 2]]);
    expect(seen).toEqual(['a100:1', 'b101:1', 'a100:2', 'b101:2']);
    [a, b, c].forEach((u) => u());
  });

  it('unlisten drops the handler at once, tells the host once, and leaves the others', async () => {
    const seen: string[] = [];
    const a = await listen('eval-gone', () => seen.push('a'));
    const b = await listen('eval-gone', () => seen.push('b'));
    a();
    deliver([['e', 'eval-gone', 0]]); // before the host has answered the unlisten
    a();
    await Promise.resolve();
    expect(seen).toEqual(['b']);
    const unlistens = calls.filter((c) => c.cmd === 'plugin:event|unlisten');
    expect(unlistens).toEqual([{ cmd: 'plugin:event|unlisten', args: { event: 'eval-gone', eventId: 100 } }]);
    b();
  });

  it('a handler that unlistens itself does not make the next one miss the event', async () => {
    const seen: string[] = [];
    const first = await listen('tick', () => {
      seen.push('first');
      first();
    });
    const second = await listen('tick', () => seen.push('second'));
    deliver([['e', 'tick', null]]);
    deliver([['e', 'tick', null]]);
    expect(seen).toEqual(['first', 'second', 'second']);
    second();
  });

  it('rejects with the host error and keeps no handler when the host refuses', async () => {
    installHost(() => fail('Command plugin:event|listen not allowed by ACL'));
    const handler = vi.fn();
    const { error } = await settle(listen('eval-out', handler));
    expect(error).toBe('Command plugin:event|listen not allowed by ACL');
    deliver([['e', 'eval-out', 'x']]);
    expect(handler).not.toHaveBeenCalled();
  });

  it('does not swallow an unlisten failure as an unhandled rejection', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    const unlisten = await listen('x', () => {});
    installHost(() => fail('no such listener'));
    unlisten();
    await new Promise((r) => setTimeout(r, 10));
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
  });
});

describe('deliver', () => {
  beforeEach(eventHost);

  // The host sends the next batch once the answer to this one settles: at the page's next frame,
  // at once while the page is hidden, and after 100 ms if no frame comes.
  it('answers a promise that settles at the next frame, at once when hidden, or after 100 ms', async () => {
    const frames: (() => void)[] = [];
    const page = globalThis as unknown as { requestAnimationFrame?: unknown; document?: { visibilityState: string } };
    page.requestAnimationFrame = (callback: () => void) => frames.push(callback);
    page.document = { visibilityState: 'visible' };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const seen: unknown[] = [];
      const unlisten = await listen('eval-out', (e) => seen.push(e.payload));
      let settled = false;
      void deliver([['e', 'eval-out', 'a\n', 1]]).then(() => (settled = true));
      expect(seen).toEqual(['a\n']);  // handed on at once; only the answer waits
      await vi.advanceTimersByTimeAsync(50);
      expect(settled).toBe(false);
      frames.shift()!();
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(true);

      settled = false;
      void deliver([['e', 'eval-out', 'b\n', 1]]).then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(99);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(settled).toBe(true);  // no frame came

      page.document.visibilityState = 'hidden';
      frames.length = 0;
      settled = false;
      void deliver([['e', 'eval-out', 'c\n', 1]]).then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(true);
      expect(frames).toEqual([]);
      unlisten();
    } finally {
      vi.useRealTimers();
      delete page.requestAnimationFrame;
      delete page.document;
    }
  });

  it('delivers events and channel messages in batch order, past failing handlers and bad items', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const order: string[] = [];
    const channel = new Channel<{ event: string }>();
    channel.onmessage = (m) => order.push(`c:${m.event}`);
    const bad = await listen('eval-out', () => {
      throw new Error('handler bug');
    });
    const good = await listen<string>('eval-out', (e) => order.push(`out:${e.payload}`));
    const gone = await listen<number>('eval-gone', (e) => order.push(`gone:${e.payload}`));

    const malformed = [
      'garbage',
      ['x', 1, 2],
      ['e', 'eval-out'],
      ['e', 'eval-out', 'run is not a number', '7'],
      ['e', 'eval-out', 'too long', 7, 8],
      ['c', channel.id, { event: 'run on a channel' }, 7],
      ['l', 'eval-out', 'lines without a run\n'],
      ['l', 'eval-out', 42, 7],
    ];
    deliver([
      ['c', channel.id, { event: 'Started' }],
      ['e', 'eval-out', 'a', 7],
      ...malformed,
      ['c', 987654, 'unknown channel'],
      ['e', 'eval-out', 'b'],
      ['c', channel.id, { event: 'Finished' }],
      ['e', 'eval-gone', 137, 7],
    ]);
    deliver({ not: 'a batch' });

    expect(order).toEqual(['c:Started', 'out:a', 'out:b', 'c:Finished', 'gone:137']);
    const reported = errors.mock.calls.filter(([text]) => text === 'Mavlin bridge: malformed item from the host');
    expect(reported.map(([, item]) => item)).toEqual(malformed);
    [bad, good, gone].forEach((u) => u());
  });

  it('a throwing channel handler does not stop later items', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = new Channel();
    broken.onmessage = () => {
      throw new Error('x');
    };
    const fine = new Channel<number>();
    const got: number[] = [];
    fine.onmessage = (n) => got.push(n);
    deliver([['c', broken.id, 0], ['c', fine.id, 1], ['c', broken.id, 2], ['c', fine.id, 3]]);
    expect(got).toEqual([1, 3]);
  });
});

describe('Channel', () => {
  it('serialises to its marker inside invoke args, with ids that never repeat', async () => {
    installHost(() => ok(null));
    const a = new Channel();
    const b = new Channel();
    expect(a.id).not.toBe(b.id);
    await invoke('plugin:updater|download_and_install', { onEvent: a, rid: 3 });
    expect(raw[0]).toBe(
      `{"cmd":"plugin:updater|download_and_install","args":{"onEvent":"__CHANNEL__:${a.id}","rid":3}}`,
    );
  });

  it('receives nothing before a handler is set, without failing', () => {
    const channel = new Channel();
    expect(() => deliver([['c', channel.id, 1]])).not.toThrow();
  });
});
