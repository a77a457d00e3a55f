// How a run ended, as the output panel's heading names it: "exit 3 · 120 ms", "stopped" or
// "killed".

/** The end of the run the page tracked. */
export type RunEnd =
  /** The process exited (or ended in a way the host could not tell); `ms` from spawn to reap, when known. */
  | { kind: 'exit'; code: number; ms: number | null }
  /** The page asked for it to end: Stop, or a Ctrl+R that replaced it. */
  | { kind: 'stopped' }
  /** A signal the page did not ask for ended it (another program, the system). */
  | { kind: 'killed' };

/** What the host says in "eval-ended": `signal` is null unless a signal ended the process. */
export interface HostRunEnd {
  code: number;
  ms: number;
  signal: number | null;
}

/** Reads an "eval-ended" payload; null when it is not one. */
export function parseHostRunEnd(payload: unknown): HostRunEnd | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { code, ms, signal } = payload as Record<string, unknown>;
  if (typeof code !== 'number' || typeof ms !== 'number' || !(signal === null || typeof signal === 'number')) return null;
  return { code, ms, signal };
}

/**
 * The end of a run from what is known when its "eval-gone" arrives: whether the page had asked
 * for a stop, the host's "eval-ended" (if it came) and the exit code of "eval-gone" (if any).
 */
export function runEnd(stopRequested: boolean, ended: HostRunEnd | null, goneCode: number | undefined): RunEnd {
  if (stopRequested) return { kind: 'stopped' };
  if (ended?.signal != null) return { kind: 'killed' };
  return { kind: 'exit', code: ended?.code ?? goneCode ?? -1, ms: ended?.ms ?? null };
}

/**
 * A duration for people: "120 ms" below a second, "4.2 s" below ten seconds, "42 s" below a
 * minute, "2 min 5 s" below an hour, then "1 h 5 min". Each unit is cut, not rounded, so a
 * value never shows the next unit early ("59.9 s" is "59 s", not "60 s").
 */
export function formatDuration(ms: number): string {
  const whole = Math.max(0, Math.floor(ms));
  if (whole < 1000) return `${whole} ms`;
  if (whole < 10_000) return `${(Math.floor(whole / 100) / 10).toFixed(1)} s`;
  const seconds = Math.floor(whole / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return seconds % 60 === 0 ? `${minutes} min` : `${minutes} min ${seconds % 60} s`;
  const hours = Math.floor(minutes / 60);
  return minutes % 60 === 0 ? `${hours} h` : `${hours} h ${minutes % 60} min`;
}

/** The heading's words for an end. */
export function describeRunEnd(end: RunEnd): string {
  switch (end.kind) {
    case 'stopped':
      return 'stopped';
    case 'killed':
      return 'killed';
    case 'exit':
      return end.ms === null ? `exit ${end.code}` : `exit ${end.code} · ${formatDuration(end.ms)}`;
  }
}
