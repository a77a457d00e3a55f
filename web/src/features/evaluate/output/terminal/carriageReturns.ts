// Backspaces and carriage returns on one line of a run's output: what it becomes before its
// escape sequences are read (escapeSequences.ts).
//
// The rules are those the output panel has always followed when it rendered the whole output
// with ansi-to-react (which runs Jupyter's backspace rule, then escape-carriage, then anser):
//
// 1. Backspaces: every character but a line feed that stands before a backspace goes, together
//    with the backspace, pass after pass until none is left ("abcd\b\b\bX" gives "abcX").
// 2. Carriage returns: before a line feed they vanish; elsewhere each piece of the line is
//    written over the line from its start ("loading...\rdone" gives "doneing..."). Carriage
//    returns at the end of the line that is still open wait for more text and stay.
//
// Both only ever look at one line, so a line that has its line feed is final.
//
// One deliberate difference: a carriage return right before U+2028 or U+2029 is treated the way
// the whole-text rendering treated it only when some other line of the output had a carriage
// return followed by ordinary text (that made it take more passes over the whole text), which
// no line-by-line reading can know. Here each line is taken on its own.

// eslint-disable-next-line no-control-regex -- a backspace (\x08) is what this rule takes out
const BACKSPACE_PAIR = /[^\n]\x08/g;

/** Jupyter's backspace rule on one line. */
export function applyBackspaces(line: string): string {
  if (!line.includes('\b')) return line;
  let text = line;
  for (;;) {
    const next = text.replace(BACKSPACE_PAIR, '');
    if (next.length === text.length) return text;
    text = next;
  }
}

/**
 * Carriage returns on one line. `complete`: the line has its line feed, so carriage returns at
 * its end vanish; on the open line they stay, since the next text may still overwrite it.
 */
export function applyCarriageReturns(line: string, complete: boolean): string {
  if (!line.includes('\r')) return line;
  let end = line.length;
  while (end > 0 && line.charCodeAt(end - 1) === 13) end--;
  if (SEPARATOR.test(line)) return carriageReturnPasses(complete ? line.slice(0, end) : line);
  const trailing = complete ? '' : line.slice(end);
  // Each piece is written over the line from its start, so a column shows the last piece that
  // reaches it. Walking from the last piece back, each longer one adds its remaining columns.
  const pieces = line.slice(0, end).split(/\r+/);
  let text = '';
  for (let i = pieces.length - 1; i >= 0; i--) {
    if (pieces[i].length > text.length) text += pieces[i].slice(text.length);
  }
  return text + trailing;
}

const SEPARATOR = /[\u2028\u2029]/;

/**
 * escape-carriage's own passes. Its regular expression has the m flag, so right after U+2028 or
 * U+2029 a carriage return begins a line of its own and what follows it is not written over the
 * start; slow, but such lines are rare.
 */
function carriageReturnPasses(line: string): string {
  let text = line;
  while (/\r./.test(text)) {
    text = text.replace(/^([^\r\n]*)\r+([^\r\n]+)/gm, (_, base: string, insert: string) => insert + base.slice(insert.length));
  }
  return text;
}

/** A line as escape-sequence parsing sees it. */
export const cookLine = (raw: string, complete: boolean) => applyCarriageReturns(applyBackspaces(raw), complete);
