// Client side of the host bridge: commands go out as JSON messages, events come back in batches.
// See docs/architecture.md, "Wire protocol".

type Transport = { postMessage(message: string): Promise<unknown> };

type Reply = { ok: true; value: unknown } | { ok: false; error: string };

export type BatchItem =
  | ['e', string, unknown]
  | ['e', string, unknown, number]
  | ['l', string, string, number]
  | ['c', number, unknown];

export interface HostEvent<T> {
  event: string;
  /** The event id the host gave this listener. */
  id: number;
  payload: T;
  /** The process id of the run that sent the event; absent for events that belong to no run. */
  run?: number;
}

export type EventCallback<T> = (event: HostEvent<T>) => void;
export type UnlistenFn = () => void;

interface Listener {
  callbackId: number;
  /** Known once the host has answered the listen call. */
  eventId: number | null;
  handler: EventCallback<unknown>;
  /** Lines sent together reach the handler as one event holding their joined text. */
  joinLines: boolean;
}

export interface ListenOptions {
  /**
   * For events whose payloads are lines of text: consecutive lines of one run that arrive
   * together come as one event whose payload is their texts joined, in order. The handler must
   * then take any number of lines at once.
   */
  joinLines?: boolean;
}

interface HostGlobals {
  webkit?: { messageHandlers?: { mavlin?: Transport } };
  __mavlin_ipc?: { deliver(batch: unknown): Promise<void> };
}

const host = globalThis as unknown as HostGlobals;

// Callback ids and channel ids come from one counter, so an id never names two things.
let lastId = 0;
const nextId = () => ++lastId;

const listeners = new Map<string, Listener[]>();
const channels = new Map<number, Channel<unknown>>();

function describe(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function parseReply(raw: unknown): Reply | null {
  if (typeof raw !== 'string') return null;
  let reply: unknown;
  try {
    reply = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof reply !== 'object' || reply === null) return null;
  const { ok, value, error } = reply as Record<string, unknown>;
  if (ok === true && 'value' in reply) return { ok, value };
  if (ok === false && typeof error === 'string') return { ok, error };
  return null;
}

/**
 * Runs a host command. Resolves with the command's value; rejects with the host's error text
 * (a plain string, not an Error), or with a string of our own when the bridge itself fails.
 */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const transport = host.webkit?.messageHandlers?.mavlin;
    if (!transport || typeof transport.postMessage !== 'function') {
      reject(`Cannot run ${cmd}: the Mavlin host bridge is not available`);
      return;
    }
    let reply: Promise<unknown>;
    try {
      reply = Promise.resolve(transport.postMessage(JSON.stringify({ cmd, args })));
    } catch (error) {
      reject(`Cannot run ${cmd}: ${describe(error)}`);
      return;
    }
    reply.then(
      (raw) => {
        const parsed = parseReply(raw);
        if (!parsed) reject(`Malformed reply to ${cmd}: ${String(raw).slice(0, 200)}`);
        else if (parsed.ok) resolve(parsed.value as T);
        else reject(parsed.error);
      },
      (error) => reject(`Cannot run ${cmd}: ${describe(error)}`),
    );
  });
}

/**
 * Subscribes to a host event. The handler is in place before the host is asked, so nothing the
 * host sends after it has registered us can be missed; `id` is -1 until the host has answered.
 */
export async function listen<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  const listener: Listener = {
    callbackId: nextId(),
    eventId: null,
    handler: handler as EventCallback<unknown>,
    joinLines: options.joinLines === true,
  };
  // A list of listeners is replaced, never changed in place: a delivery can go through the list
  // it started with while a handler unlistens.
  const remove = () => {
    const list = listeners.get(event);
    if (!list?.includes(listener)) return false;
    const rest = list.filter((l) => l !== listener);
    if (rest.length === 0) listeners.delete(event);
    else listeners.set(event, rest);
    return true;
  };
  listeners.set(event, [...(listeners.get(event) ?? []), listener]);

  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: listener.callbackId,
    });
  } catch (error) {
    remove();
    throw error;
  }
  listener.eventId = eventId;

  return () => {
    if (remove()) {
      // Nobody waits for this answer; a failure only means the host had already forgotten us.
      invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
    }
  };
}

/** A progress channel: pass it inside invoke args and the host streams messages to `onmessage`. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor() {
    this.id = nextId();
    channels.set(this.id, this as Channel<unknown>);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

function callListener(listener: Listener, event: string, payload: unknown, run: number | undefined) {
  const id = listener.eventId ?? -1;
  try {
    listener.handler(run === undefined ? { event, id, payload } : { event, id, payload, run });
  } catch (error) {
    console.error(`Mavlin bridge: a handler of "${event}" failed`, error);
  }
}

/** `lines` cut after each line feed; the last piece may have none. */
function eachLine(lines: string, callback: (line: string) => void) {
  let start = 0;
  for (let feed = lines.indexOf('\n'); feed >= 0 && feed + 1 < lines.length; feed = lines.indexOf('\n', start)) {
    callback(lines.slice(start, feed + 1));
    start = feed + 1;
  }
  callback(start === 0 ? lines : lines.slice(start));
}

function deliverItem(item: unknown) {
  if (!Array.isArray(item) || (item.length !== 3 && item.length !== 4)) {
    console.error('Mavlin bridge: malformed item from the host', item);
    return;
  }
  const [kind, target, payload] = item;
  const run: unknown = item[3];
  // Lists are replaced, never changed in place (see `listen`), so a handler that unlistens does
  // not make us skip the next one. A run streams thousands of lines per batch: nothing here is
  // copied.
  if (kind === 'e' && typeof target === 'string' && (item.length === 3 || typeof run === 'number')) {
    for (const listener of listeners.get(target) ?? []) callListener(listener, target, payload, run as number | undefined);
  } else if (kind === 'l' && typeof target === 'string' && typeof payload === 'string' && typeof run === 'number') {
    for (const listener of listeners.get(target) ?? []) {
      if (listener.joinLines) callListener(listener, target, payload, run);
      else eachLine(payload, (line) => callListener(listener, target, line, run));
    }
  } else if (kind === 'c' && typeof target === 'number' && item.length === 3) {
    const channel = channels.get(target);
    if (!channel) return;
    try {
      channel.onmessage(payload);
    } catch (error) {
      console.error(`Mavlin bridge: channel ${target} handler failed`, error);
    }
  } else {
    console.error('Mavlin bridge: malformed item from the host', item);
  }
}

/**
 * Settles at the page's next frame, which draws what a batch brought. A page that draws nothing
 * (hidden) is not waited for, nor one whose frame has not come after 100 ms, so a run's output
 * never waits on the screen.
 */
function nextFrame(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/**
 * Takes a batch from the host. The host sends nothing more until the promise has settled, at
 * the next frame: a flood of output comes at most a batch a frame, and the page draws between
 * batches.
 */
function deliver(batch: unknown): Promise<void> {
  if (!Array.isArray(batch)) {
    console.error('Mavlin bridge: the host delivered something that is not a batch', batch);
    return Promise.resolve();
  }
  for (const item of batch) deliverItem(item);
  return nextFrame();
}

host.__mavlin_ipc = { deliver };
