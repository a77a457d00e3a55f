// How much of a very long line the output view draws.
//
// A web view lays out and paints a line's whole text whenever it draws its row, so one line of
// a few hundred thousand characters holds up the frame it first shows in by a tenth of a second
// and more (about a second for a million), and past some two million characters WebKit draws
// nothing at all: the row stays empty. So a row draws at most the first DRAWN_COLUMNS columns of
// its line and says how many characters follow. Only the drawing stops there: the store keeps
// the whole line, Copy and select-all copy it whole, and the output's search finds text in the
// part not drawn (see `RestOfLine` in OutputView).

import { lineLength, PLAIN, type Line, type Span } from '../terminal/line';
import { textColumns } from '../terminal/columns';

/** Columns of a line that its row draws. */
export const DRAWN_COLUMNS = 50_000;

/** Room, in columns, for the note that follows a line drawn in part ("… 1,234,567 more characters"). */
export const REST_NOTE_COLUMNS = 40;

export interface DrawnLine {
  /** What the row draws: the whole line, or its first DRAWN_COLUMNS columns. */
  readonly line: Line;
  /** How many UTF-16 code units of the line are drawn (offsets from here on are not). */
  readonly drawnLength: number;
  /** Characters (code points) that are not drawn; 0 when the whole line is. */
  readonly hidden: number;
  /**
   * Colour changes of the line that are not shown, since it has more spans than a line keeps
   * (see `MAX_LINE_SPANS`); absent when there are none.
   */
  readonly merged?: number;
}

export const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
export const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** Code points in `text` from `from` on. */
function codePoints(text: string, from: number): number {
  let count = 0;
  for (let i = from; i < text.length; i++) {
    const code = text.charCodeAt(i);
    count++;
    if (isHighSurrogate(code) && i + 1 < text.length) {
      if (isLowSurrogate(text.charCodeAt(i + 1))) i++;
    }
  }
  return count;
}

/**
 * Where text starting at column `columns` must be cut to end at `maxColumns` or before: the
 * offset of the first code unit that would cross it, moved back off a surrogate pair's second
 * half, or -1 when all of it fits.
 */
function cutOffset(text: string, columns: number, maxColumns: number): number {
  for (let i = 0; i < text.length; i++) {
    columns = textColumns(text, i, i + 1, columns);
    if (columns > maxColumns) return i > 0 && isHighSurrogate(text.charCodeAt(i - 1)) ? i - 1 : i;
  }
  return -1;
}

/**
 * The part of `line` its row draws (see the top of this file). `line` may be only the head of a
 * longer line, one code unit longer than `maxColumns` at least (every code unit takes a column
 * or more, so the cut falls inside it); `after` is then the number of characters that follow it.
 * `merged`: the line's colour changes that are not shown, for the row's note.
 */
export function clipLine(line: Line, maxColumns = DRAWN_COLUMNS, after = 0, merged = 0): DrawnLine {
  const drawn = clipText(line, maxColumns, after);
  return merged > 0 ? { ...drawn, merged } : drawn;
}

function clipText(line: Line, maxColumns: number, after: number): DrawnLine {
  const length = lineLength(line);
  // A code unit takes at most a tab's 8 columns: short lines need no counting.
  if (length * 8 <= maxColumns && after === 0) return { line, drawnLength: length, hidden: 0 };
  const spans: readonly Span[] = typeof line === 'string' ? [{ text: line, style: PLAIN }] : line;

  let columns = 0;
  let offset = 0;
  for (let s = 0; s < spans.length; s++) {
    const { text, style } = spans[s];
    const cut = cutOffset(text, columns, maxColumns);
    if (cut < 0) {
      columns = textColumns(text, 0, text.length, columns);
      offset += text.length;
      continue;
    }
    let hidden = codePoints(text, cut) + after;
    for (let rest = s + 1; rest < spans.length; rest++) hidden += codePoints(spans[rest].text, 0);
    const head = text.slice(0, cut);
    const drawn: Span[] = spans.slice(0, s);
    if (head !== '') drawn.push({ text: head, style });
    return {
      line: typeof line === 'string' ? head : drawn,
      drawnLength: offset + cut,
      hidden,
    };
  }
  return { line, drawnLength: length, hidden: after };
}

/** The width, in columns, of the rows' box for output whose widest line has `widest` columns. */
export const drawnWidth = (widest: number) => Math.min(widest, DRAWN_COLUMNS + REST_NOTE_COLUMNS);
