import { describe, expect, it } from 'vitest';
import { clipLine, drawnWidth, DRAWN_COLUMNS, REST_NOTE_COLUMNS } from './longLines';
import type { Line } from '../terminal/line';

const red = { color: 'rgb(187, 0, 0)' };
const bold = { fontWeight: 'bold' };

describe('clipLine', () => {
  it.each<[string, Line, number, { line: Line; drawnLength: number; hidden: number }]>([
    ['a short line stays whole', 'hello', 10, { line: 'hello', drawnLength: 5, hidden: 0 }],
    ['a line of exactly the limit stays whole', 'x'.repeat(10), 10, { line: 'x'.repeat(10), drawnLength: 10, hidden: 0 }],
    ['a longer one is cut at the limit', 'x'.repeat(25), 10, { line: 'x'.repeat(10), drawnLength: 10, hidden: 15 }],
    ['wide characters take two columns', '日本語日本語', 5, { line: '日本', drawnLength: 2, hidden: 4 }],
    ['a tab reaches the next multiple of 8', 'ab\tcdefgh', 9, { line: 'ab\tc', drawnLength: 4, hidden: 5 }],
    // "👻" is two code units and two columns; the cut never splits it, and it counts as one
    // character in what is left.
    ['a surrogate pair is never split', 'abcd👻efgh', 5, { line: 'abcd', drawnLength: 4, hidden: 5 }],
    [
      'spans: cut inside one, the later ones dropped, styles kept',
      [
        { text: 'aaaa', style: red },
        { text: 'bbbbbb', style: bold },
        { text: 'cccc', style: red },
      ],
      7,
      { line: [{ text: 'aaaa', style: red }, { text: 'bbb', style: bold }], drawnLength: 7, hidden: 7 },
    ],
    [
      'spans: a cut at a span boundary leaves no empty span',
      [
        { text: 'aaaa', style: red },
        { text: 'bbbb', style: bold },
      ],
      4,
      { line: [{ text: 'aaaa', style: red }], drawnLength: 4, hidden: 4 },
    ],
  ])('%s', (_, line, maxColumns, expected) => {
    expect(clipLine(line, maxColumns)).toEqual(expected);
  });

  it('draws at most the default limit of a line of millions of characters, and counts the rest', () => {
    const line = 'ab'.repeat(1_500_000);
    const drawn = clipLine(line);
    expect(drawn.line).toBe(line.slice(0, DRAWN_COLUMNS));
    expect(drawn.hidden).toBe(3_000_000 - DRAWN_COLUMNS);
  });

  it('returns the very line when it is drawn whole, so that rows compare equal', () => {
    const spans = [{ text: 'x'.repeat(100), style: red }];
    expect(clipLine(spans).line).toBe(spans);
  });
});

it('the rows box is never wider than a drawn line and its note', () => {
  expect(drawnWidth(80)).toBe(80);
  expect(drawnWidth(3_000_000)).toBe(DRAWN_COLUMNS + REST_NOTE_COLUMNS);
});
