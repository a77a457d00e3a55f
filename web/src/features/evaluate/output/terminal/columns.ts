// How many monospace columns a display line takes.

import type { Line } from './line';

/** East Asian wide characters, which take two columns. */
function isWide(c: number) {
  return (
    (c >= 0x1100 && c <= 0x115f) ||
    (c >= 0x2e80 && c <= 0xa4cf) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xfe30 && c <= 0xfe4f) ||
    (c >= 0xff00 && c <= 0xff60) ||
    (c >= 0xffe0 && c <= 0xffe6)
  );
}

/**
 * How many monospace columns a line takes: tabs reach the next multiple of 8, East Asian wide
 * characters take two. An estimate for the box's scroll width; the rows draw the text themselves.
 */
export function lineColumns(line: Line): number {
  if (typeof line === 'string') return textColumns(line, 0, line.length, 0);
  let columns = 0;
  for (let i = 0; i < line.length; i++) columns = textColumns(line[i].text, 0, line[i].text.length, columns);
  return columns;
}

/** Where the text from `from` to `to` ends when it starts at column `columns`. */
export function textColumns(text: string, from: number, to: number, columns: number): number {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 9) columns += 8 - (columns % 8);
    else columns += c >= 0x1100 && isWide(c) ? 2 : 1;
  }
  return columns;
}
