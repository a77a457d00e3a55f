// Memory of a process tree, read from /proc: the summed proportional set size (PSS) of a
// process and its descendants, leaving out the ones a filter rejects (the scripts' Deno
// processes, when what is measured is the app itself).
import { readdirSync, readFileSync } from 'node:fs';

// The fields of /proc/<pid>/stat after the command name (the state first), or null once the
// process has gone. The name may hold spaces and parentheses, so it ends at the last ")".
export function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

function parentOf(pid) {
  const fields = statFields(pid);
  return fields ? Number(fields[1]) : null;
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

export function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    found.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return found;
}

export function pssKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(rollup.match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// The app and its web view's processes, without the scripts it runs.
export function appPssMiB(appPid) {
  const pids = descendants(appPid).filter((pid) => commandOf(pid) !== 'deno');
  return pids.reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024;
}
