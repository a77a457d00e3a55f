// The Evaluate page's run state as a pure state machine.
//
// Every event of a run ("eval-out", "eval-err", "eval-gone") carries `run`, the process id that
// eval_js answered for that run. The page tracks one process at a time and lets only its events
// through; everything else belongs to a run the page has already left behind and is ignored.
//
// - Ctrl+R during a run stops the tracked process with kill_pid and at once clears the output and
//   invokes eval_js for the new code. The old run's late output and its "eval-gone" carry the old
//   pid, so they reach neither the new output nor the new run's end.
// - A short script may send events before eval_js has answered. While the answer is outstanding,
//   arriving events are kept in a buffer of that start; the answer applies those whose `run` is
//   the answered pid, in arrival order, and drops the rest.
// - Ctrl+R while eval_js has not answered only queues the code (the latest text wins). The
//   answered process is then stopped and the queued run started, so no process is left running
//   untracked. Stop in that window cancels the queued run and stops the answered process.
// - kill_pid goes only to a process whose "eval-gone" has not arrived, and only once: after
//   "eval-gone" the host has reaped the process and its pid may already name another one.
// - Stop sends kill_pid for the tracked pid once; the run ends when its "eval-gone" arrives. A
//   failed kill is reported and Stop can be tried again.
// - An event without `run` comes from a host that does not send it; it counts as the current
//   run's.
// - How the run ended (`end`) is settled by its "eval-gone": "stopped" when the page had asked
//   for the stop, "killed" when the host's "eval-ended" (which comes just before "eval-gone")
//   names a signal, else the exit code and the duration the host measured. A run replaced by
//   Ctrl+R counts as stopped; its end shows only if the new run does not start.
//
// The output itself is not part of the state: a run may print millions of lines. The machine
// asks for it to be cleared (`clear`, when a run begins) and extended (`append`, for each line of
// the tracked run) through effects, in the order the events came, and leaves the state object
// as it was for a line, so that a line costs no copy of anything.
//
// `step` returns the next state and the effects for the caller to perform; the caller reports
// their results back as events (`started`, `startFailed`, `killFailed`).

import { runEnd, type HostRunEnd, type RunEnd } from './runEnd';

export interface RunState {
  /** The editor text. */
  code: string;
  /** The tracked process; null while none is known or once its "eval-gone" has arrived. */
  pid: number | null;
  /** A run is going on: from Ctrl+R until its "eval-gone", or until its start failed. */
  isRunning: boolean;
  isOutputOpen: boolean;
  /** False once the code has been edited after the run started. */
  isOutputFresh: boolean;

  /** eval_js has been invoked and has not answered. */
  starting: boolean;
  /** Events that arrived while starting, in arrival order; sorted out by the answer. Grows in
   *  place (see `step`); every start makes a new one. */
  early: RunOutput[];
  /** Code to run once the pending eval_js has answered (its process is stopped first). */
  queued: string | null;
  /** Stop was pressed while starting: the answered process is to be stopped at once. */
  stopOnStart: boolean;
  /** kill_pid has been sent for the tracked process. */
  killSent: boolean;
  /** The host's "eval-ended" of the tracked run, once it has come. */
  ended: HostRunEnd | null;
  /** How the last run ended; shown while no run goes on. Null before the first end. */
  end: RunEnd | null;
}

/** What a run sends: a line of output, or its end. `run` is absent when the host omits it. */
export type RunOutput =
  | { type: 'output'; text: string; run?: number }
  | { type: 'ended'; end: HostRunEnd; run?: number }
  | { type: 'gone'; code?: number; run?: number };

export type RunEvent =
  | { type: 'edit'; code: string }
  | { type: 'run' }
  | { type: 'stop' }
  | { type: 'collapse' }
  | RunOutput
  | { type: 'started'; pid: number }
  | { type: 'startFailed'; error: unknown }
  | { type: 'killFailed'; pid: number; error: unknown };

export type Effect =
  | { type: 'clear' }
  | { type: 'append'; text: string }
  | { type: 'eval'; code: string }
  | { type: 'kill'; pid: number }
  | { type: 'killError'; error: unknown };

export interface Step {
  state: RunState;
  effects: Effect[];
}

export const initialRunState: RunState = {
  code: '',
  pid: null,
  isRunning: false,
  isOutputOpen: false,
  isOutputFresh: true,
  starting: false,
  early: [],
  queued: null,
  stopOnStart: false,
  killSent: false,
  ended: null,
  end: null,
};

const done = (state: RunState, ...effects: Effect[]): Step => ({ state, effects });

/**
 * Clears the output and asks the host for a new process; the tracked one, if any, is let go.
 * `replaced`: a process is left behind, stopped.
 */
function begin(s: RunState, code: string, replaced: boolean, ...before: Effect[]): Step {
  return done(
    {
      ...s,
      isOutputFresh: true,
      pid: null,
      isRunning: true,
      starting: true,
      early: [],
      queued: null,
      stopOnStart: false,
      killSent: false,
      ended: null,
      end: replaced ? { kind: 'stopped' } : null,
    },
    ...before,
    { type: 'clear' },
    { type: 'eval', code },
  );
}

/** Whether an event of `run` belongs to the tracked process. */
const ours = (s: RunState, run: number | undefined) => run === undefined || run === s.pid;

/** Applies an event of the tracked run. */
function apply(s: RunState, event: RunOutput): Step {
  if (event.type === 'output') return done(s, { type: 'append', text: event.text });
  if (!s.isRunning) return done(s);
  if (event.type === 'ended') return done({ ...s, ended: event.end });
  const end = runEnd(s.killSent, s.ended, event.code);
  return done({ ...s, isRunning: false, pid: null, killSent: false, ended: null, end });
}

export function step(s: RunState, event: RunEvent): Step {
  switch (event.type) {
    case 'edit':
      return done({ ...s, code: event.code, isOutputFresh: false });

    case 'collapse':
      return done({ ...s, isOutputOpen: false });

    case 'output':
    case 'ended':
    case 'gone':
      if (s.starting) {
        // Appended in place, the one exception to a pure step: a flood that comes before the
        // answer must not copy the buffer for every line. Each start gets a new array.
        s.early.push(event);
        return done(s);
      }
      return ours(s, event.run) ? apply(s, event) : done(s);

    case 'run':
      if (s.starting) return done({ ...s, queued: s.code });
      if (s.pid !== null && !s.killSent) return begin(s, s.code, true, { type: 'kill', pid: s.pid });
      return begin(s, s.code, s.pid !== null);

    case 'stop':
      if (s.starting) return done({ ...s, queued: null, stopOnStart: true });
      if (s.pid === null || s.killSent) return done(s);
      return done({ ...s, killSent: true }, { type: 'kill', pid: s.pid });

    case 'killFailed': {
      const error: Effect = { type: 'killError', error: event.error };
      if (event.pid !== s.pid) return done(s, error);
      return done({ ...s, killSent: false }, error);
    }

    case 'started': {
      if (!s.starting) return done(s);
      const pid = event.pid;
      if (s.queued !== null) {
        // A process whose "eval-gone" is already in has been reaped; its pid may name another.
        const ended = s.early.some((e) => e.type === 'gone' && (e.run === undefined || e.run === pid));
        return ended ? begin(s, s.queued, true) : begin(s, s.queued, true, { type: 'kill', pid });
      }

      let next: RunState = {
        ...s,
        pid,
        isOutputOpen: true,
        starting: false,
        early: [],
        stopOnStart: false,
      };
      const effects: Effect[] = [];
      for (const early of s.early) {
        if (!ours(next, early.run)) continue;
        const applied = apply(next, early);
        next = applied.state;
        effects.push(...applied.effects);
      }
      if (!s.stopOnStart || next.pid === null) return done(next, ...effects);
      return done({ ...next, killSent: true }, ...effects, { type: 'kill', pid });
    }

    case 'startFailed': {
      if (!s.starting) return done(s);
      // Nothing was started. The panel keeps what it showed; the events that came meanwhile
      // belong to runs the page has left.
      const idle = { ...s, isRunning: false, starting: false, early: [], stopOnStart: false };
      return idle.queued !== null ? begin(idle, idle.queued, false) : done(idle);
    }
  }
}
