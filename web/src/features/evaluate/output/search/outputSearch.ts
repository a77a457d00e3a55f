// Finding text in the whole kept output (not only the rows drawn), for the output's search bar.
//
// Matches are found in each line's text as shown, ignoring case, and never across lines; an
// empty query finds nothing. Matches of one line do not overlap ("aa" is found twice in
// "aaaa", not three times).

export interface Match {
  /** The line, counted from the oldest kept one. */
  line: number;
  /** Where the match begins and ends in the line's text (UTF-16 code units). */
  from: number;
  to: number;
}

/** The lines to search: `count` of them, line `i` being `textOf(i)`. */
export interface SearchableLines {
  readonly count: number;
  textOf(i: number): string;
}

/** Every match of `query` in the lines, in order. */
export function findMatches(lines: SearchableLines, query: string): Match[] {
  const matches: Match[] = [];
  if (query === '') return matches;
  const needle = query.toLowerCase();
  // Lower-casing can change a text's length (a few characters, such as "İ"); matches are then
  // looked for in the line as it is, so that their places stay true.
  const sameLength = needle.length === query.length;
  for (let line = 0; line < lines.count; line++) {
    const text = lines.textOf(line);
    if (text.length < needle.length) continue;
    let haystack = text.toLowerCase();
    let wanted = needle;
    if (!sameLength || haystack.length !== text.length) {
      haystack = text;
      wanted = query;
    }
    for (let at = haystack.indexOf(wanted); at >= 0; at = haystack.indexOf(wanted, at + wanted.length)) {
      matches.push({ line, from: at, to: at + wanted.length });
    }
  }
  return matches;
}

/** The match after (`forward`) or before the current one, going round at either end. */
export function stepMatch(current: number, count: number, forward: boolean): number {
  if (count === 0) return -1;
  if (current < 0) return forward ? 0 : count - 1;
  return (current + (forward ? 1 : count - 1)) % count;
}

/**
 * Where the current match is once the matches have been found again: the same match if it is
 * still there (lines that left the top shift every line number by `droppedSince`), else the
 * first one at or after it, else the last one.
 */
export function keepMatch(previous: Match | null, droppedSince: number, matches: Match[]): number {
  if (matches.length === 0) return -1;
  if (previous === null) return 0;
  const line = previous.line - droppedSince;
  const at = matches.findIndex((m) => m.line > line || (m.line === line && m.from >= previous.from));
  return at < 0 ? matches.length - 1 : at;
}

/** "3 of 12", "0 of 0". */
export const matchCountText = (current: number, count: number) => `${count === 0 ? 0 : current + 1} of ${count}`;

/** Pieces of a line's spans cut at match boundaries: `mark` is 0 (none), 1 (a match) or 2 (the current one). */
export interface MarkedPiece<S> {
  text: string;
  style: S;
  mark: 0 | 1 | 2;
}

/**
 * Cuts the spans of a line (text and style each) where the marks begin and end. `marks` are
 * sorted, do not overlap, and lie within the line.
 */
export function markSpans<S>(
  spans: readonly { text: string; style: S }[],
  marks: readonly { from: number; to: number; current: boolean }[],
): MarkedPiece<S>[] {
  const pieces: MarkedPiece<S>[] = [];
  let offset = 0;
  let m = 0;
  for (const span of spans) {
    const end = offset + span.text.length;
    let at = offset;
    while (at < end) {
      while (m < marks.length && marks[m].to <= at) m++;
      const mark = marks[m];
      let to: number;
      let kind: 0 | 1 | 2 = 0;
      if (mark && mark.from <= at) {
        to = Math.min(end, mark.to);
        kind = mark.current ? 2 : 1;
      } else {
        to = Math.min(end, mark ? mark.from : end);
      }
      pieces.push({ text: span.text.slice(at - offset, to - offset), style: span.style, mark: kind });
      at = to;
    }
    offset = end;
  }
  return pieces;
}
