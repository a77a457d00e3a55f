// The Evaluate page's run state as a pure state machine.
//
// The host's events ("eval-out", "eval-err", "eval-gone") carry no process id, so the page can
// only tell whose events they are by never having two of its processes alive at once:
//
// - A new run starts only when nothing the page started is still alive. Ctrl+R during a run
//   queues the run, stops the tracked process with kill_pid and waits for its "eval-gone"
//   before clearing the output and invoking eval_js. Everything that arrives before that
//   "eval-gone" belongs to the old run (and is cleared with it); everything after it belongs to
//   the new one.
// - Ctrl+R while eval_js has not answered only queues the run. When the answer comes, that
//   process is stopped like any other, so no process is left running untracked.
// - An "eval-gone" that arrives before the eval_js answer ends the run being started: the answer
//   then opens the panel but leaves the run ended.
// - The wait for "eval-gone" after a stop is bounded (`GONE_WAIT_MS`). If it runs out, the old
//   process is given up on: the page stops tracking it and swallows the one "eval-gone" it still
//   owes, so that it cannot end the next run. Its late output, if any, cannot be told apart.
//
// `step` returns the next state and the effects for the caller to perform; the caller reports
// their results back as events (`started`, `killed`, ...).

export const GONE_WAIT_MS = 2000;

export interface RunState {
  /** The editor text. */
  code: string;
  /** All output of the current run, in arrival order. */
  output: string;
  /** The tracked process; null when there is none or it has been stopped. */
  pid: number | null;
  /** The tracked process has started and its "eval-gone" has not arrived. */
  isRunning: boolean;
  isOutputOpen: boolean;
  /** False once the code has been edited after the run started. */
  isOutputFresh: boolean;

  /** eval_js has been invoked and has not answered. */
  starting: boolean;
  /** "eval-gone" arrived while starting: the process being started has already ended. */
  endedEarly: boolean;
  /** The pid whose kill_pid call is in flight. */
  stopping: number | null;
  /** Code of a run waiting for the tracked process to end. */
  queued: string | null;
  /** Token of the armed bound on the wait for "eval-gone", if any. */
  waitToken: number | null;
  lastToken: number;
  /** "eval-gone" events still owed by processes the page gave up on. */
  strays: number;
}

export type RunEvent =
  | { type: 'edit'; code: string }
  | { type: 'run' }
  | { type: 'stop' }
  | { type: 'collapse' }
  | { type: 'output'; text: string }
  | { type: 'gone' }
  | { type: 'started'; pid: number }
  | { type: 'startFailed'; error: unknown }
  | { type: 'killed'; pid: number }
  | { type: 'killFailed'; pid: number; error: unknown }
  | { type: 'waitExpired'; token: number };

export type Effect =
  | { type: 'eval'; code: string }
  | { type: 'kill'; pid: number }
  | { type: 'wait'; token: number; ms: number }
  | { type: 'killError'; error: unknown };

export interface Step {
  state: RunState;
  effects: Effect[];
}

export const initialRunState: RunState = {
  code: '',
  output: '',
  pid: null,
  isRunning: false,
  isOutputOpen: false,
  isOutputFresh: true,
  starting: false,
  endedEarly: false,
  stopping: null,
  queued: null,
  waitToken: null,
  lastToken: 0,
  strays: 0,
};

const done = (state: RunState, ...effects: Effect[]): Step => ({ state, effects });

/** Clears the output and asks the host for a new process. Only called when none of ours lives. */
function begin(s: RunState, code: string): Step {
  return done(
    {
      ...s,
      output: '',
      isOutputFresh: true,
      starting: true,
      endedEarly: false,
      stopping: null,
      queued: null,
      waitToken: null,
    },
    { type: 'eval', code },
  );
}

/** Bounds the wait for the stopped process's "eval-gone" before the queued run starts. */
function armWait(s: RunState): Step {
  if (s.queued === null || !s.isRunning || s.waitToken !== null) return done(s);
  const token = s.lastToken + 1;
  return done({ ...s, lastToken: token, waitToken: token }, { type: 'wait', token, ms: GONE_WAIT_MS });
}

export function step(s: RunState, event: RunEvent): Step {
  switch (event.type) {
    case 'edit':
      return done({ ...s, code: event.code, isOutputFresh: false });

    case 'collapse':
      return done({ ...s, isOutputOpen: false });

    case 'output':
      return done({ ...s, output: s.output + event.text });

    case 'run': {
      if (s.starting) return done({ ...s, queued: s.code });
      if (!s.isRunning) return begin(s, s.code);
      const queuedState = { ...s, queued: s.code };
      if (s.stopping !== null) return done(queuedState); // the kill answer arms the wait
      if (s.pid !== null) {
        return done({ ...queuedState, stopping: s.pid }, { type: 'kill', pid: s.pid });
      }
      return armWait(queuedState); // already stopped, its "eval-gone" is on its way
    }

    case 'stop':
      if (s.pid === null || s.stopping !== null) return done(s);
      return done({ ...s, stopping: s.pid }, { type: 'kill', pid: s.pid });

    case 'killed': {
      const next = {
        ...s,
        stopping: s.stopping === event.pid ? null : s.stopping,
        pid: s.pid === event.pid ? null : s.pid,
      };
      return armWait(next);
    }

    case 'killFailed': {
      const next = { ...s, stopping: s.stopping === event.pid ? null : s.stopping };
      const armed = armWait(next);
      return done(armed.state, { type: 'killError', error: event.error }, ...armed.effects);
    }

    case 'waitExpired': {
      if (event.token !== s.waitToken || s.queued === null) return done(s);
      const abandoned = {
        ...s,
        pid: null,
        isRunning: false,
        strays: s.strays + 1,
      };
      return begin(abandoned, s.queued);
    }

    case 'gone': {
      if (s.strays > 0) return done({ ...s, strays: s.strays - 1 });
      if (s.starting) return done({ ...s, endedEarly: true });
      if (!s.isRunning) return done(s); // a process this page does not track
      const ended = { ...s, isRunning: false, pid: null, stopping: null, waitToken: null };
      return ended.queued !== null ? begin(ended, ended.queued) : done(ended);
    }

    case 'started': {
      if (!s.starting) return done(s);
      if (s.endedEarly) {
        const ended = { ...s, starting: false, endedEarly: false, isOutputOpen: true };
        return ended.queued !== null ? begin(ended, ended.queued) : done(ended);
      }
      const running = { ...s, starting: false, pid: event.pid, isRunning: true, isOutputOpen: true };
      if (running.queued === null) return done(running);
      return done({ ...running, stopping: event.pid }, { type: 'kill', pid: event.pid });
    }

    case 'startFailed': {
      if (!s.starting) return done(s);
      // Nothing was started; the panel and the indicator keep what they showed.
      const idle = { ...s, starting: false, endedEarly: false };
      return idle.queued !== null ? begin(idle, idle.queued) : done(idle);
    }
  }
}
