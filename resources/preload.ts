// Loaded by Deno before every script that Mavlin runs (it is passed with --preload).
//
// It makes what the script prints reach the host in the order it was printed, quickly, and
// exactly as a terminal would show it. The host gives every run a fourth pipe, the console
// channel, and names its descriptor in MAVLIN_CONSOLE_FD. Here everything the script prints,
// through `console` and through Deno.stdout / Deno.stderr alike, is gathered into one buffer
// and written to that channel in frames (their layout: docs/architecture.md, "Wire protocol").
//
// One pipe keeps the order that two pipes cannot, and gathering turns the one system call
// Deno makes per console call into one per 64 KiB.
//
// The channel is the run's alone: the descriptor the host handed it on is marked close-on-exec,
// so the processes the script starts do not inherit it. Whatever else reaches the channel (a
// script writing to it through /proc) cannot break it: the host shows such bytes as output and
// finds the next frame by its mark.
//
// The text is Deno's own: the methods of `console` (still Deno's console object) are those of
// a new instance of Deno's Console class, which formats exactly as Deno's does (colours
// included: the host sets FORCE_COLOR) and differs only in where it sends the text.
//
// When output leaves the buffer: at once if nothing left it for 16 ms; otherwise with the
// first write after that, at the end of the current event-loop task, when 64 KiB are waiting,
// and before the process ends (Deno.exit, an uncaught error, an unhandled rejection, the
// "unload" event). What Deno itself writes to the real standard error (its report of an
// uncaught error) comes after everything printed before it: the buffer is emptied first, and
// the host reads the channel before the other pipes.
//
// If anything needed for this is missing or fails while it is set up, Deno prints as it would
// without this file.

/** A frame's tag: standard output or standard error. */
type Tag = 0x6f | 0x65;
const OUT: Tag = 0x6f; // 'o'
const ERR: Tag = 0x65; // 'e'

/** A piece of the buffer is written once this many bytes are waiting. */
const BUFFER_SIZE = 64 * 1024;
/** A write goes out at once when the buffer was last emptied longer ago than this. */
const QUIET_MS = 16;
const HEADER_SIZE = 6;
/** The first byte of every frame. */
const FRAME_MARK = 0xff;
/** Text up to this many characters is tried as ASCII before it is encoded. */
const SHORT_TEXT = 256;

interface DenoInternals {
  Console?: new (print: (message: string, level: number) => void) => Console;
  core?: {
    // (callback, delay, args, repeat, keeps the process alive, a system timer)
    createTimer?: (callback: () => void, delay: number, args: undefined, repeat: boolean, refed: boolean,
      system: boolean) => unknown;
  };
}

/** The console channel, opened anew, and the descriptor the host handed it on. */
interface Channel {
  file: Deno.FsFile;
  inherited: number;
}

/** fcntl's command that sets a descriptor's flags, and its one flag (Linux). */
const F_SETFD = 2;
const FD_CLOEXEC = 1;

/**
 * Marks the descriptor the channel was inherited on close-on-exec. Deno opens its own files so,
 * but this one it inherited as it was, and every process the script starts would inherit it in
 * turn: a child writing to it (`sh -c "echo x >&3"`) would put its bytes between the frames.
 * Deno has no call for this; libc's fcntl has, through Deno's FFI (the run has every
 * permission). fcntl takes variable arguments, declared here as three fixed ones: on x86-64 and
 * ARM64 Linux a variadic int is passed like a fixed one (x86-64's callee reads %al only to choose
 * whether to save vector registers). The call is made on Deno's blocking thread pool
 * (`nonblocking`): a direct call would first have Deno compile a call stub, which costs more of
 * the run's start (3 to 8 ms against about 2 ms, measured on 2 busy cores). The script starts
 * only once this module's top-level await is done. Answers whether it is marked.
 */
async function keepFromChildren(fd: number): Promise<boolean> {
  for (const name of ["libc.so.6", "libc.so"]) {
    let libc: {
      symbols: { fcntl: (fd: number, command: number, flags: number) => Promise<number> };
      close: () => void;
    };
    try {
      libc = Deno.dlopen(name, { fcntl: { parameters: ["i32", "i32", "i32"], result: "i32", nonblocking: true } });
    } catch {
      continue;
    }
    try {
      return (await libc.symbols.fcntl(fd, F_SETFD, FD_CLOEXEC)) === 0;
    } finally {
      libc.close();
    }
  }
  return false;
}

/** Opens the console channel for writing, or answers null when there is none to use. */
function openChannel(): Channel | null {
  const fd = Number(Deno.env.get("MAVLIN_CONSOLE_FD") ?? "x");
  // Never a standard stream; and only the write end of a pipe: anything else at that number
  // (Deno's own descriptors, when the host gave none) is not ours to write frames into.
  if (!Number.isInteger(fd) || fd < 3) return null;
  // The channel is found through Linux's /proc. Elsewhere (on Windows the number is a handle,
  // which Deno cannot open) the script prints through Deno's own console, on its two pipes.
  if (Deno.build.os !== "linux") return null;
  try {
    const path = `/proc/self/fd/${fd}`;
    if (!/^pipe:\[[0-9]+\]$/.test(Deno.readLinkSync(path))) return null;
    const flags = /^flags:\s*([0-7]+)$/m.exec(Deno.readTextFileSync(`/proc/self/fdinfo/${fd}`));
    const access = flags ? parseInt(flags[1], 8) & 3 : 0; // O_ACCMODE
    if (access !== 1 && access !== 2) return null; // O_WRONLY, O_RDWR
    // Opened anew, the pipe is ours with settings of our own: blocking, closed on exec.
    return { file: Deno.openSync(path, { write: true }), inherited: fd };
  } catch {
    // No /proc, or nothing at that number: no channel, and the script runs as it would without.
    return null;
  }
}

/** Sets the channel up; answers the descriptor it was inherited on, or null when there is none. */
function setUp(): number | null {
  // Workers print through their own console; only the main script's output is gathered here.
  if (typeof Window === "undefined" || !(globalThis instanceof Window)) return null;
  // OpenTelemetry may capture or replace the console; it is left to do so.
  if (Deno.env.get("OTEL_DENO")) return null;
  const internals = (Deno as unknown as Record<symbol, DenoInternals>)[
    (Deno as unknown as { internal: symbol }).internal
  ];
  const DenoConsole = internals?.Console;
  if (typeof DenoConsole !== "function") return null;

  const channel = openChannel();
  if (channel === null) return null;
  try {
    install(channel.file, DenoConsole, internals.core);
  } catch {
    try {
      channel.file.close();
    } catch {
      // Nothing more to undo.
    }
    return channel.inherited;
  }
  // The run's own processes have no use for the number: the channel is ours.
  Deno.env.delete("MAVLIN_CONSOLE_FD");
  return channel.inherited;
}

function install(
  channel: Deno.FsFile,
  DenoConsole: NonNullable<DenoInternals["Console"]>,
  core: DenoInternals["core"],
): void {
  // Taken now, so a script that replaces them (fake timers, say) does not change how its
  // output leaves. Deno's setTimeout is loaded on first use, which costs a few milliseconds,
  // so its getter is kept and only called if Deno's own timers are not there.
  const now = Date.now;
  let createTimer = core?.createTimer;
  const timeoutGetter = Object.getOwnPropertyDescriptor(globalThis, "setTimeout")?.get;
  const originalSetTimeout = timeoutGetter ? undefined : globalThis.setTimeout;
  const encoder = new TextEncoder();
  const stdout = Deno.stdout;
  const stderr = Deno.stderr;
  const realStdoutWriteSync = stdout.writeSync.bind(stdout);
  const realStderrWriteSync = stderr.writeSync.bind(stderr);
  const realStdoutClose = stdout.close.bind(stdout);
  const realStderrClose = stderr.close.bind(stderr);
  const realExit = Deno.exit;

  const buffer = new Uint8Array(BUFFER_SIZE);
  let used = 0; // bytes of `buffer` in use, headers included
  let frameStart = -1; // where the open frame's header is, or -1
  let frameTag: Tag = OUT;
  let lastFlush = -Infinity;
  let timerPending = false;
  // Set while the process may end before a timer could run: every write then goes out at once.
  let immediate = false;
  // Once the channel fails (the host is gone), output goes where Deno would have put it.
  let broken = false;

  function writeAll(bytes: Uint8Array): void {
    let offset = 0;
    while (offset < bytes.length) offset += channel.writeSync(bytes.subarray(offset));
  }

  function closeFrame(): void {
    if (frameStart < 0) return;
    const length = used - frameStart - HEADER_SIZE;
    buffer[frameStart + 2] = length & 0xff;
    buffer[frameStart + 3] = (length >>> 8) & 0xff;
    buffer[frameStart + 4] = (length >>> 16) & 0xff;
    buffer[frameStart + 5] = (length >>> 24) & 0xff;
    frameStart = -1;
  }

  // What could not reach the channel goes to the real streams, frame by frame.
  function fallBack(bytes: Uint8Array): void {
    let at = 0;
    while (at + HEADER_SIZE <= bytes.length) {
      const length = bytes[at + 2] | (bytes[at + 3] << 8) | (bytes[at + 4] << 16) | (bytes[at + 5] << 24);
      const piece = bytes.subarray(at + HEADER_SIZE, at + HEADER_SIZE + length);
      try {
        if (bytes[at + 1] === OUT) realStdoutWriteSync(piece);
        else realStderrWriteSync(piece);
      } catch {
        // Nowhere left to print.
      }
      at += HEADER_SIZE + length;
    }
  }

  function flush(): void {
    lastFlush = now();
    if (used === 0) return;
    closeFrame();
    const pending = buffer.subarray(0, used);
    used = 0;
    if (!broken) {
      try {
        writeAll(pending);
        return;
      } catch {
        broken = true;
      }
    }
    fallBack(pending);
  }

  function openFrame(tag: Tag): void {
    if (frameStart >= 0 && frameTag === tag) return;
    closeFrame();
    if (BUFFER_SIZE - used <= HEADER_SIZE) flush();
    frameStart = used;
    frameTag = tag;
    buffer[used] = FRAME_MARK;
    buffer[used + 1] = tag;
    used += HEADER_SIZE;
  }

  // Runs `task` on the next turn of the event loop, without keeping the process alive for it.
  function soon(task: () => void): void {
    if (typeof createTimer === "function") {
      try {
        createTimer(task, 0, undefined, false, false, true);
        return;
      } catch {
        createTimer = undefined;
      }
    }
    const setTimer = (timeoutGetter?.call(globalThis) ?? originalSetTimeout) as typeof setTimeout;
    // Deno's setTimeout answers a Node-style Timeout; a number in older versions.
    const timer = setTimer(task, 0) as unknown;
    if (typeof timer === "number") Deno.unrefTimer(timer);
    else (timer as { unref?: () => void })?.unref?.();
  }

  // Called after every write: sends the buffer now or makes sure it is sent soon.
  function settle(): void {
    const time = now();
    if (immediate || time - lastFlush > QUIET_MS || time < lastFlush) {
      flush();
      return;
    }
    if (timerPending) return;
    timerPending = true;
    // The end of the current task: the timer runs once the script yields to the event loop.
    soon(() => {
      timerPending = false;
      flush();
    });
  }

  function writeText(tag: Tag, text: string): void {
    // Most lines are short and ASCII (colour codes included): copied by hand, they cost a
    // fraction of encodeInto, which wants a new view of the buffer each time.
    const length = text.length;
    if (length <= SHORT_TEXT) {
      openFrame(tag);
      if (length <= BUFFER_SIZE - used) {
        let i = 0;
        for (; i < length; i++) {
          const code = text.charCodeAt(i);
          if (code > 0x7f) break;
          buffer[used + i] = code;
        }
        if (i === length) {
          used += length;
          settle();
          return;
        }
      }
    }
    let rest = text;
    for (;;) {
      openFrame(tag);
      const { read, written } = encoder.encodeInto(rest, buffer.subarray(used));
      used += written;
      if (read === rest.length) break;
      rest = rest.slice(read);
      flush();
    }
    settle();
  }

  function writeBytes(tag: Tag, bytes: Uint8Array): void {
    let offset = 0;
    while (offset < bytes.length) {
      openFrame(tag);
      const take = Math.min(bytes.length - offset, BUFFER_SIZE - used);
      buffer.set(bytes.subarray(offset, offset + take), used);
      used += take;
      offset += take;
      if (offset < bytes.length) flush();
    }
    settle();
  }

  // Deno's global console prints with `core.print(message, level > 1)`: levels 2 (warn),
  // 3 (error, assert) and 4 (trace) go to standard error.
  const print = (message: string, level: number) => writeText(level > 1 ? ERR : OUT, message);
  const gathering = new DenoConsole(print) as unknown as Record<string, unknown>;
  // Deno's console object itself stays (node:console hands out the same object), and its
  // methods become those of `gathering`: bound functions named after their keys, as Deno's are
  // (groupCollapsed too, which is group itself in the class).
  //
  // Deno's methods also report every call to V8's console, for an inspector to show. No
  // inspector is attached to a run, and that report costs about as much as the formatting
  // itself, so these leave it out.
  const denoConsole = globalThis.console as unknown as Record<string, unknown>;
  const methods: [string, unknown][] = [];
  for (const key of Object.keys(gathering)) {
    const method = gathering[key];
    const own = Object.getOwnPropertyDescriptor(denoConsole, key);
    if (typeof method !== "function" || !own?.writable) continue;
    const bound = method.bind(gathering);
    Object.defineProperty(bound, "name", { value: key });
    methods.push([key, bound]);
  }
  // A group's label goes through the log method of Deno's console object, whatever it is by
  // then (a script may have replaced it), as in Deno's console.
  gathering.log = (...args: unknown[]) => (denoConsole.log as (...args: unknown[]) => void)(...args);

  function redirect(tag: Tag, realWriteSync: (p: Uint8Array) => number, realClose: () => void) {
    let closed = false;
    let writable: WritableStream<Uint8Array> | undefined;
    const writeSync = (p: Uint8Array): number => {
      // Anything but bytes gets Deno's own answer (a TypeError), as does a closed stream.
      if (closed || broken || !(p instanceof Uint8Array)) {
        flush();
        return realWriteSync(p);
      }
      writeBytes(tag, p);
      return p.byteLength;
    };
    return {
      writeSync,
      write: (p: Uint8Array): Promise<number> => {
        try {
          return Promise.resolve(writeSync(p));
        } catch (error) {
          return Promise.reject(error);
        }
      },
      close: (): void => {
        flush();
        closed = true;
        realClose();
      },
      writable: (): WritableStream<Uint8Array> =>
        writable ??= new WritableStream<Uint8Array>({
          write(chunk) {
            if (!(chunk instanceof Uint8Array)) throw new TypeError("expected typed ArrayBufferView");
            writeSync(chunk);
          },
          close: flush,
          abort: flush,
        }),
    };
  }
  const out = redirect(OUT, realStdoutWriteSync, realStdoutClose);
  const err = redirect(ERR, realStderrWriteSync, realStderrClose);

  // Everything is ready. The console goes first: should Deno refuse it, nothing has changed
  // yet (assigning writable properties of a plain object does not fail halfway).
  for (const [key, method] of methods) denoConsole[key] = method;
  for (const [stream, redirected] of [[stdout, out], [stderr, err]] as const) {
    Object.defineProperties(stream, {
      writeSync: { value: redirected.writeSync, writable: true, configurable: true },
      write: { value: redirected.write, writable: true, configurable: true },
      close: { value: redirected.close, writable: true, configurable: true },
      writable: { get: redirected.writable, configurable: true },
    });
  }
  // From here on output goes through the channel. What follows makes it leave in time; a part
  // of it that fails must not undo the rest.

  // The process may end right after these (Deno then exits, or prints its report of the error
  // and exits) with no turn of the event loop left: the buffer is emptied, and whatever is
  // printed meanwhile (by "unload" listeners, or "error" listeners added after this one) goes
  // out at once. If the process goes on after all (a listener called preventDefault), the next
  // turn of the event loop brings gathering back. The events themselves are left as they are.
  const mayEnd = () => {
    flush();
    immediate = true;
    soon(() => {
      immediate = false;
    });
  };
  globalThis.addEventListener("error", mayEnd);
  globalThis.addEventListener("unhandledrejection", mayEnd);
  globalThis.addEventListener("unload", () => {
    flush();
    immediate = true;
  });
  try {
    Deno.exit = function exit(code?: number): never {
      mayEnd();
      return realExit(code);
    } as typeof Deno.exit;
  } catch {
    // "unload" still comes before the exit.
  }

  // A child that inherits standard output writes there itself, possibly while this thread
  // waits for it (outputSync): what was printed before it starts is sent first. Deno.Command
  // is loaded on first use, so it is wrapped then.
  const wrapCommand = (Command: unknown) => {
    const prototype = (Command as { prototype?: Record<string, unknown> } | undefined)?.prototype;
    for (const name of ["spawn", "output", "outputSync"]) {
      const start = prototype?.[name];
      if (typeof start !== "function" || !Object.getOwnPropertyDescriptor(prototype, name)?.configurable) continue;
      Object.defineProperty(prototype, name, {
        value: {
          [name](this: unknown, ...args: unknown[]) {
            flush();
            return start.apply(this, args);
          },
        }[name],
      });
    }
  };
  try {
    const command = Object.getOwnPropertyDescriptor(Deno, "Command");
    if (command?.get && command.configurable) {
      const get = command.get;
      let wrapped = false;
      Object.defineProperty(Deno, "Command", {
        get() {
          const Command = get.call(this);
          if (!wrapped) {
            wrapped = true;
            try {
              wrapCommand(Command);
            } catch {
              // Children then start as they would.
            }
          }
          return Command;
        },
        set: command.set,
        enumerable: command.enumerable,
        configurable: true,
      });
    } else if (command) {
      wrapCommand(command.value);
    }
  } catch {
    // Children then start as they would.
  }
}

let inherited: number | null = null;
try {
  inherited = setUp();
} catch {
  // Deno's own console stays.
}
// Before the script runs, so no child of it can have taken the descriptor.
if (inherited !== null) {
  try {
    await keepFromChildren(inherited);
  } catch {
    // No FFI: the channel works all the same, and the host copes with what children write.
  }
}

export {};
