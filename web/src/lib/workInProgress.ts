// What a restart of the program would throw away right now: code typed into the editor, or a
// script the page is following. The Evaluate page reports it; the update watcher asks before it
// restarts on its own. Page script thread only.

export interface WorkInProgress {
  /** The editor holds any text. */
  hasCode: boolean;
  /** A run is going on (from Ctrl+R until its end). */
  isRunning: boolean;
}

const NOTHING: WorkInProgress = { hasCode: false, isRunning: false };

let current = NOTHING;

/**
 * Replaces what the page holds. Returns a function that withdraws this report again (for an
 * effect's clean-up), so a page that goes away leaves nothing behind.
 */
export function reportWork(work: WorkInProgress): () => void {
  const report = { ...work };
  current = report;
  return () => {
    if (current === report) current = NOTHING;
  };
}

/** True when a restart now would lose typed code or a running script. */
export function hasWorkInProgress(): boolean {
  return current.hasCode || current.isRunning;
}
